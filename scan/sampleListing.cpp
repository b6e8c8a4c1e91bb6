// The ripper's listing: recognises the format and hands the module to its walk.
#include "scan/sampleListing.h"

#include <cstring>

#include "scan/listingWalk.h"
#include "scan/moduleFormats.h"

namespace {

// Finds the module in the image and walks it into `sink`.
bool listInto(const uint8_t* bytes, uint32_t size, ModuleListing& listing, ListingSink& sink)
{
    // Until a package is found, the module is the whole image: offset 0 and all `size` bytes.
    // Filling the record first means that a false return still leaves listedNone and zero counts
    // for the caller.
    listing = ModuleListing{listedNone, false, 0, size, 0, 0, 0, false};
    if (!bytes) return false;
    if (umxPackage.recognise(bytes, size)) {
        PackageSpan span{};
        if (!umxPackage.findModule(bytes, size, span)) return false;
        listing.inPackage = true;
        listing.moduleOffset = span.offset;
        listing.moduleBytes = span.bytes;
    }
    // From here on the recognisers and the walk see only the module's own span, so their offsets
    // count from its first byte.
    const uint8_t* module = bytes + listing.moduleOffset;
    const ModuleFormat* format = listingFormatFor(module, listing.moduleBytes);
    if (!format) return false;
    listing.format = format->listed;
    // The walk does the counting in `sink`, so the totals below can be copied only once it has
    // returned.
    listing.slots = format->list(module, listing.moduleBytes, sink);
    listing.found = sink.found;
    listing.pastEnd = sink.pastEnd;
    listing.tablesCut = sink.tablesCut;
    return true;
}

} // namespace

bool listModuleSamples(const uint8_t* bytes, uint32_t size, ModuleListing& listing, ListedSample* samples,
                       uint32_t capacity)
{
    // A null `samples` forces the capacity to 0, which also keeps the offset loop below from
    // running.
    ListingSink sink{samples, samples ? capacity : 0, 0};
    if (!listInto(bytes, size, listing, sink)) return false;
    // The walks count from the module's start; the caller reads the whole image.
    const uint32_t written = sink.found < sink.capacity ? sink.found : sink.capacity;
    // With 40 samples found and room for 32, only the 32 written entries are moved.
    for (uint32_t i = 0; i < written; ++i) samples[i].descriptor.dataOffset += listing.moduleOffset;
    return true;
}

uint32_t listModuleInstruments(const uint8_t* bytes, uint32_t size, ModuleInstrument* instruments, uint32_t capacity)
{
    ModuleListing listing{};
    ListingSink sink{nullptr, 0, 0};
    sink.instrumentsWanted = true;
    sink.instruments = instruments;
    sink.instrumentCapacity = instruments ? capacity : 0;
    if (!listInto(bytes, size, listing, sink)) return 0;
    return sink.instrumentsFound;
}

ModuleInstrument sampleInstrument(uint32_t slot, const char* name)
{
    ModuleInstrument instrument{};
    instrument.slot = slot;
    // At most 26 bytes are copied into the zeroed 27-byte field, so a longer name is cut and still
    // ends in a zero.
    std::strncpy(instrument.name, name ? name : "", instrumentNameBytes - 1);
    for (int key = 0; key < instrumentNotes; ++key) instrument.keymap[key] = InstrumentKey{static_cast<uint8_t>(key), 0, static_cast<uint16_t>(slot)};
    instrument.globalVolume = 128;
    // 32 is the centre of 0..64; `defaultPanOn` stays false.
    instrument.defaultPan = 32;
    instrument.pitchPanCentre = middleCNote;
    return instrument;
}

const char* listedFormatName(uint8_t format)
{
    const ModuleFormat* row = formatByListed(format);
    return row ? row->name : "";
}
