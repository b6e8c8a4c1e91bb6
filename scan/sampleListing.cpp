// The ripper's listing: recognises the format and hands the module to its walk.
#include "scan/sampleListing.h"

#include <cstring>

#include "scan/listingWalk.h"
#include "scan/moduleFormats.h"

namespace {

// In the order that keeps apart what two formats could share: signatures
// at the start first, then the S3M one at 44, the MOD tag at 1080, and the
// Soundtracker layout, which has no signature, last.
uint8_t recognise(const uint8_t* bytes, uint32_t size)
{
    if (isXmImage(bytes, size)) return listedXm;
    if (isItImage(bytes, size)) return listedIt;
    if (isMtmImage(bytes, size)) return listedMtm;
    if (isS3mImage(bytes, size)) return listedS3m;
    if (modTagChannels(bytes, size) != 0) return listedMod;
    if (isSoundtrackerImage(bytes, size)) return listedSoundtracker;
    return listedNone;
}

uint32_t walk(uint8_t format, const uint8_t* bytes, uint32_t size, ListingSink& sink)
{
    switch (format) {
    case listedIt: return listItSamples(bytes, size, sink);
    case listedXm: return listXmSamples(bytes, size, sink);
    case listedS3m: return listS3mSamples(bytes, size, sink);
    case listedMod: return listModSamples(bytes, size, sink);
    case listedSoundtracker: return listSoundtrackerSamples(bytes, size, sink);
    case listedMtm: return listMtmSamples(bytes, size, sink);
    default: return 0;
    }
}

// Finds the module in the image and walks it into `sink`.
bool listInto(const uint8_t* bytes, uint32_t size, ModuleListing& listing, ListingSink& sink)
{
    listing = ModuleListing{listedNone, false, 0, size, 0, 0};
    if (!bytes) return false;
    if (isUmxImage(bytes, size)) {
        PackageSpan span{};
        if (!findPackagedModule(bytes, size, span)) return false;
        listing.inPackage = true;
        listing.moduleOffset = span.offset;
        listing.moduleBytes = span.bytes;
    }
    listing.format = recognise(bytes + listing.moduleOffset, listing.moduleBytes);
    if (listing.format == listedNone) return false;
    listing.slots = walk(listing.format, bytes + listing.moduleOffset, listing.moduleBytes, sink);
    listing.found = sink.found;
    return true;
}

} // namespace

bool listModuleSamples(const uint8_t* bytes, uint32_t size, ModuleListing& listing, ListedSample* samples,
                       uint32_t capacity)
{
    ListingSink sink{samples, samples ? capacity : 0, 0};
    if (!listInto(bytes, size, listing, sink)) return false;
    // The walks count from the module's start; the caller reads the whole image.
    const uint32_t written = sink.found < sink.capacity ? sink.found : sink.capacity;
    for (uint32_t i = 0; i < written; ++i) samples[i].descriptor.dataOffset += listing.moduleOffset;
    return true;
}

uint32_t listModuleInstruments(const uint8_t* bytes, uint32_t size, ModuleInstrument* instruments, uint32_t capacity)
{
    ModuleListing listing{};
    ListingSink sink{nullptr, 0, 0};
    sink.instruments = instruments;
    sink.instrumentCapacity = instruments ? capacity : 0;
    if (!listInto(bytes, size, listing, sink)) return 0;
    return sink.instrumentsFound;
}

ModuleInstrument sampleInstrument(uint32_t slot, const char* name)
{
    ModuleInstrument instrument{};
    instrument.slot = slot;
    std::strncpy(instrument.name, name ? name : "", instrumentNameBytes - 1);
    for (int key = 0; key < instrumentNotes; ++key) instrument.keymap[key] = InstrumentKey{static_cast<uint8_t>(key), 0, static_cast<uint16_t>(slot)};
    instrument.globalVolume = 128;
    instrument.defaultPan = 32;
    instrument.pitchPanCentre = middleCNote;
    return instrument;
}

const char* listedFormatName(uint8_t format)
{
    switch (format) {
    case listedIt: return "it";
    case listedXm: return "xm";
    case listedS3m: return "s3m";
    case listedMod: return "mod";
    case listedSoundtracker: return "mod15";
    case listedMtm: return "mtm";
    default: return "";
    }
}
