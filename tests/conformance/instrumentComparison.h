// One instrument as libxmp loads it from a module, held against the same
// instrument as libxmp loads it from the tool's instrument file inside a
// minimal module: keymap, envelopes, fade-out, the samples each key plays
// (points, loops, volume, pan, tuning, vibrato) and IT's note actions,
// filter and variation.
#pragma once
#include <string>
#include <vector>

#include <xmp.h>

// A module loaded by libxmp from memory, released with it.
struct LoadedModule {
    xmp_context context = nullptr;
    const xmp_module* module = nullptr;
    LoadedModule() = default;
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule();
    // False when libxmp does not load it. libxmp zeroes the last frames of a
    // compressed IT sample that ends a module loaded from memory, so the
    // bytes go through a scratch file `scratch`.
    bool load(const std::vector<uint8_t>& bytes, const std::string& scratch);
};

// A module as libxmp loads it, and a copy of it with every loop flag
// cleared: libxmp rewrites the frames from a loop's end on, so the points
// are compared on the copies.
struct LoadedPair {
    const xmp_module* module;
    const xmp_module* withoutLoops;
};

// Which keys and fields the copy's format keeps.
enum class InstrumentKind { xi, iti };

// What differs between instrument `index` of `source` and the first
// instrument of `copy`; empty when nothing does. A key that plays a sample
// of no points plays nothing. XI keeps XM's 96 keys only.
std::string compareInstrument(const LoadedPair& source, int index, const LoadedPair& copy, InstrumentKind kind);

// True when instrument `index` of `module` plays no sample with points.
bool instrumentIsSilent(const xmp_module& module, int index);
