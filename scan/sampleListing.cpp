// The ripper's listing: recognises the format and hands the module to its walk.
#include "scan/sampleListing.h"

#include "scan/listingWalk.h"
#include "scan/moduleFormats.h"

bool listModuleSamples(const uint8_t* bytes, uint32_t size, ModuleListing& listing, ListedSample* samples,
                       uint32_t capacity)
{
    listing = ModuleListing{listedNone, false, 0, size, 0, 0, 0, false};
    if (!bytes) return false;
    if (umxPackage.recognise(bytes, size)) {
        PackageSpan span{};
        if (!umxPackage.findModule(bytes, size, span)) return false;
        listing.inPackage = true;
        listing.moduleOffset = span.offset;
        listing.moduleBytes = span.bytes;
    }
    const uint8_t* module = bytes + listing.moduleOffset;
    const ModuleFormat* format = listingFormatFor(module, listing.moduleBytes);
    if (!format) return false;
    listing.format = format->listed;

    ListingSink sink{samples, samples ? capacity : 0, 0, 0, false};
    listing.slots = format->list(module, listing.moduleBytes, sink);
    listing.found = sink.found;
    listing.pastEnd = sink.pastEnd;
    listing.tablesCut = sink.tablesCut;
    // The walks count from the module's start; the caller reads the whole image.
    const uint32_t written = sink.found < sink.capacity ? sink.found : sink.capacity;
    for (uint32_t i = 0; i < written; ++i) samples[i].descriptor.dataOffset += listing.moduleOffset;
    return true;
}

const char* listedFormatName(uint8_t format)
{
    const ModuleFormat* row = formatByListed(format);
    return row ? row->name : "";
}
