// Modules that no reader of our own takes, read by libxmp. libxmp runs in a
// child process of the tool (isolatedReader.h): this side's reading runs
// there and hands back a report, which the tool reads back with bounds
// checks and makes into the job's module.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One sample as libxmp holds it: 8- or 16-bit signed mono frames (16-bit in
// little-endian order), its loop, and the rate its note and finetune give.
struct LibxmpSample {
    uint32_t number;      // libxmp's sample number, from 1
    std::string name;
    uint32_t frames;
    uint32_t loopStart, loopEnd;
    uint8_t loopKind;     // a LoopKind
    bool sixteenBit;
    uint32_t rate;
    const uint8_t* data;  // its frames, inside the report it was read from
    uint32_t dataBytes;
};

struct LibxmpModule {
    std::string format;   // what libxmp calls the format
    std::string title;
    std::vector<LibxmpSample> samples;  // those with frames, in libxmp's order
};

// Reads the module with libxmp in this process and writes the report.
// False when libxmp does not take it; `reason` then says what libxmp said.
// With `spillPath`, a module libxmp does not take from memory is written
// there and offered again as a file, which libxmp unpacks when it is packed
// (the caller removes the file).
bool readWithLibxmp(const uint8_t* bytes, uint32_t size, std::vector<uint8_t>& report, std::string& reason,
                    const char* spillPath = nullptr);

// Reads a report back. False, with the reason, when it is damaged. The
// samples' data point into `report`, which must outlive `module`.
bool parseLibxmpReport(const std::vector<uint8_t>& report, LibxmpModule& module, std::string& reason);

// The version of libxmp linked in, as "4.5.0".
std::string libxmpVersionText();
