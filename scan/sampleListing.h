// The ripper's scan: each format's own sample tables, followed as the format
// defines them, every sample numbered by its slot in the module.
#pragma once
#include <cstdint>

#include "scan/moduleInstrument.h"
#include "scan/sampleTypes.h"

// The formats the listing reads.
enum ListedFormat : uint8_t {
    listedNone = 0,
    listedIt,
    listedXm,
    listedS3m,
    listedMod,           // 31 samples, with a tracker's tag
    listedSoundtracker,  // 15 samples, no tag
    listedMtm,
    listedIceTracker,    // 31 samples, 4-channel tracks ("MTN\0", "IT10")
};

// One sample with data in the file.
struct ListedSample {
    uint32_t slot;                // the module's own sample number, from 1
    SampleDescriptor descriptor;  // offsets from the start of the whole image
    SampleSettings settings;      // what the header says about how it plays
    bool pastEnd;                 // the file ends before the sample: its header or its data lie past the end
};

// What a listing found besides the samples.
struct ModuleListing {
    uint8_t format;          // a ListedFormat, listedNone when no format takes the image
    bool inPackage;          // the module lies inside an Unreal package (UMX)
    uint32_t moduleOffset;   // where the module starts in the image
    uint32_t moduleBytes;    // how long it is
    uint32_t slots;          // the sample slots the module declares
    uint32_t found;          // the samples with data, also those past `capacity`
    uint32_t pastEnd;        // of them, the ones the file ends before (listed with `pastEnd`)
    bool tablesCut;          // the file ends inside the sample tables themselves
};

// Lists the samples of the module in the image, in slot order, through the
// module's own tables: IT by its sample offset table, S3M by its instrument
// parapointers, XM by its stored header sizes (versions 1.02 to 1.04), MOD
// by its tag or the Soundtracker layout, MTM by its sample headers, and the
// module inside an Unreal package. A slot that holds no data (no header, a
// length of 0) is not listed. A slot whose header or data the file ends
// before (a cut file) is listed with `pastEnd` set, as far as its header
// describes it, so that no sample of a damaged file goes unnamed; data cut
// by the end of the file is listed as stored, for the decoder to take what
// is there. Writes the first `capacity` samples to `samples`,
// which may be null to count only; reads nothing outside the image and
// allocates nothing. Returns false when no format takes the image.
bool listModuleSamples(const uint8_t* bytes, uint32_t size, ModuleListing& listing, ListedSample* samples,
                       uint32_t capacity);

// Lists the instruments of the module in the image, in slot order: XM's
// instrument headers, and IT's when the module plays its instruments (an
// IT module in sample mode, like S3M, MOD and MTM, has none, and gives 0).
// Each key refers to the sample slots listModuleSamples numbers. A damaged
// header is mended as its `repairs` bits say. Writes the first `capacity`
// instruments to `instruments`, which may be null to count only; reads
// nothing outside the image and allocates nothing. Returns the instruments
// found, also those past `capacity`.
uint32_t listModuleInstruments(const uint8_t* bytes, uint32_t size, ModuleInstrument* instruments, uint32_t capacity);

// The instrument a module without instruments gives its sample `slot`
// named `name` (zero-terminated): the sample over the whole keyboard, each
// key at its own note, no envelope.
ModuleInstrument sampleInstrument(uint32_t slot, const char* name);

// The format's short name: "it", "xm", "s3m", "mod", "mod15", "mtm", "ice"; "" for none.
const char* listedFormatName(uint8_t format);
