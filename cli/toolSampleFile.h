// One sample of a module as the file grab writes: decoded as far as the
// module holds its data, then handed to the writer of the chosen format.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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

// The samples an instrument's file holds, in the file's order, and how
// much of them the module holds.
struct InstrumentPlan {
    FileFormat format;            // xi or iti
    std::vector<uint32_t> slots;  // the module's sample slots; 0 is a silent sample of no frames
    SampleExtent extent;          // its samples' frames, missing frames and bytes, summed
    uint32_t keptSamples;         // samples with frames in the module
    uint32_t droppedSamples;      // samples past the format's limit, left out with their keys
};

// Plans instrument `instrument`'s file in `format`. XI files keep an XM
// instrument's own samples as stored, the empty ones too, so that its keys
// keep their numbers; otherwise the file holds the samples its keys play,
// in slot order, and for XI, whose keys each play a sample, a silent one
// first for the keys that play nothing.
InstrumentPlan planInstrument(const ScannedModule& module, const ModuleInstrument& instrument, FileFormat format);

// Builds the instrument's file; false with the reason when it cannot be built.
bool buildInstrumentFileBytes(const ScannedModule& module, const ModuleInstrument& instrument, const InstrumentPlan& plan,
                              const std::string& fileName, SampleFileBytes& out, std::string& reason);

// The samples a sampler's files of some instruments hold: each slot their
// keys play once, in slot order, and how much of them the module holds
// (`extent.outputBytes` as a SoundFont stores them: 16-bit, a ping-pong
// loop written out).
struct SamplerPlan {
    std::vector<uint32_t> slots;
    SampleExtent extent;
};
SamplerPlan planSampler(const ScannedModule& module, const std::vector<const ModuleInstrument*>& instruments);

// The instruments' SoundFont, one preset each; false with the reason when it
// cannot be built. `changes` also says when an envelope was approximated.
bool buildSoundFontBytes(const ScannedModule& module, const std::vector<const ModuleInstrument*>& instruments, SampleFileBytes& out,
                         std::string& reason);

// The instrument's .sfz text, its regions naming the WAVE files
// `waveNames` gives for each slot (relative to the .sfz file).
bool buildSfzBytes(const ScannedModule& module, const ModuleInstrument& instrument, const std::vector<std::pair<uint32_t, std::string>>& waveNames,
                   SampleFileBytes& out, std::string& reason);
