// A job's module: its file read whole, unpacked when packed, and scanned,
// with a copy of every sample descriptor it holds.
#pragma once
#include <string>
#include <vector>

#include "base/moduleImage.h"
#include "cli/toolDepack.h"
#include "cli/toolJob.h"
#include "scan/moduleInstrument.h"
#include "scan/sampleTypes.h"

// How the samples are found: by default through each format's own tables,
// numbered by the module's slots; as the plug-in's Song information window
// lists them (its scanners, numbered in the order found).
enum class ScanPath { moduleTables, plugin };

struct ScannedModule {
    ModuleImage image = {nullptr, 0};
    std::vector<SampleDescriptor> samples;
    std::vector<uint32_t> numbers;      // the number each sample is listed and saved under
    std::vector<SampleSettings> settings; // each sample's own settings, beside `samples` (the module's own tables only)
    uint8_t listedFormat = 0;           // the ListedFormat of the module's own tables; 0 for the plug-in's scanners
    uint32_t tempo = 125;               // the module's initial tempo, beats per minute
    const char* scanPathText = "";      // which scan listed them, for the listing
    std::string songMessage;
    std::string formatText;
    char songName[songNameBytes] = {};
    PackedSource packedSource;          // the archive it came from, if any
    uint64_t moduleBytes = 0;           // the module's own bytes, unpacked: the output budget counts from them
    bool readByLibxmp = false;          // the image holds libxmp's frames, not the module
    uint32_t fileBytes = 0;             // the file's size, packed or not
    std::vector<bool> pastEnd;          // per sample: the file ends before it (its header or its data)
    bool tablesCut = false;             // the file ends inside its sample tables
};

// The samples the file ends before, as "19-42" or "3, 7-9"; empty for none.
std::string pastEndText(const ScannedModule& module);

// The module's instruments (XM, IT in instrument mode), or, for a module
// without them, one for each listed sample, that sample over the whole
// keyboard.
std::vector<ModuleInstrument> moduleInstruments(const ScannedModule& module);

// Where a module from a ZIP archive came from, for the listing's header:
// "'a.it', the first of 3 modules in the archive"; empty for other files.
std::string packedSourceText(const PackedSource& source);

// The scan text of a module libxmp read.
const char* libxmpScanText();

// Loads, unpacks and scans the job's file. Through the module tables, a
// file that no format of our own takes is read by libxmp in a child process
// (isolatedReader.h). False, with the reason in the
// result, when there is nothing to work on.
bool loadJob(const Job& job, ScanPath path, ScannedModule& module, JobResult& result, bool verbose);

// The index into `samples` of the sample listed as `number`, or -1.
long sampleIndex(const ScannedModule& module, uint32_t number);

// Keeps only the samples listed as `numbers` (--only), in the module's order.
// False, with the first number the module lacks in `missing`, when one is
// not there; the module is then left as it was.
bool keepOnlySamples(ScannedModule& module, const std::vector<uint32_t>& numbers, uint32_t& missing);
