// One sample of a module as the file grab writes: decoded as far as the
// module holds its data, then handed to the writer of the chosen format.
#pragma once
#include <cstdint>
#include <string>

#include "cli/toolLoad.h"
#include "cli/toolOptions.h"
#include "sampleFiles/decodedSample.h"

// The rate a sample stored with a rate of 0 is written at: no file carries
// a rate of 0, and trackers play such a sample at their default rate.
constexpr uint32_t trackerDefaultRate = 8363;

// How much of a sample its module holds.
struct SampleExtent {
    uint32_t frames;         // frames the stored data gives (decoded, or raw bytes' worth)
    uint32_t missingFrames;  // frames the sample's header asks for beyond them
    uint64_t outputBytes;    // bytes of sample data the file will hold, at most
};

// Works out the extent without decoding anything.
SampleExtent sampleExtent(const SampleDescriptor& descriptor, const ModuleImage& image, FileFormat format);

// The same for the files the plug-in's window saves (--as-plugin): its WAVE
// image, header, every point of the sample's length the decoder gives
// (silence where compressed data is cut) and trailer, or the raw bytes.
SampleExtent windowFileExtent(const SampleDescriptor& descriptor, const ModuleImage& image, bool raw);

// The file's bytes for `format`, in `file` (given back with
// releaseSampleFile) or, for raw data, pointing into the module's image.
struct SampleFileBytes {
    SampleFile file;
    const uint8_t* bytes;
    uint32_t size;
    uint8_t changes;  // SampleFileChange bits: what the format could not keep
};

// Builds sample `descriptor`'s file; false with the reason when it cannot
// be built. `fileName` is the file's own name (for ITS's DOS name field).
bool buildSampleFileBytes(const Options& options, const ScannedModule& module, const SampleDescriptor& descriptor,
                          const std::string& fileName, SampleFileBytes& out, std::string& reason);
