// What the format walkers of the ripper's listing share: where a sample goes.
// Each walker lists the samples of a module of its format that spans the
// whole of its bytes and returns the slots the module declares; offsets are
// from the module's start.
#pragma once
#include <cstdint>

#include "scan/sampleListing.h"

// The caller's output: room for `capacity` samples (none when `samples` is
// null) and the number found so far, also past that room.
struct ListingSink {
    ListedSample* samples;
    uint32_t capacity;
    uint32_t found;
    uint32_t pastEnd = 0;    // of `found`, the samples the file ends before
    bool tablesCut = false;  // the file ends inside the tables: samples they would describe are not known
    // The instruments' room and count the same way, for the formats that
    // have them, when `instrumentsWanted`: a walk of samples reads none.
    bool instrumentsWanted = false;
    ModuleInstrument* instruments = nullptr;
    uint32_t instrumentCapacity = 0;
    uint32_t instrumentsFound = 0;
};

inline void takeListed(ListingSink& sink, const ListedSample& sample)
{
    if (sink.samples && sink.found < sink.capacity) sink.samples[sink.found] = sample;
    ++sink.found;
    if (sample.pastEnd) ++sink.pastEnd;
}

// Takes a described sample of `slot`; an empty slot (a length of 0) is left
// out, and one whose data starts at or past the end of the module
// (`moduleBytes` long) is taken as lying past the end, its data offset the
// module's end (what a table says past the end means nothing, and moved
// with a packaged module it could wrap into the file).
inline void listSample(ListingSink& sink, uint32_t slot, const SampleDescriptor& descriptor, const SampleSettings& settings,
                       uint32_t moduleBytes)
{
    if (descriptor.length == 0) return;
    if (descriptor.dataOffset < moduleBytes) {
        takeListed(sink, ListedSample{slot, descriptor, settings, false});
        return;
    }
    SampleDescriptor pastEnd = descriptor;
    pastEnd.dataOffset = moduleBytes;
    takeListed(sink, ListedSample{slot, pastEnd, settings, true});
}

// Takes `slot` as a sample whose header the file ends before: nothing of it
// but its place is known.
inline void listSlotPastEnd(ListingSink& sink, uint32_t slot)
{
    takeListed(sink, ListedSample{slot, SampleDescriptor{}, SampleSettings{}, true});
}

// Takes an instrument read by a walk.
inline void listInstrument(ListingSink& sink, const ModuleInstrument& instrument)
{
    if (sink.instruments && sink.instrumentsFound < sink.instrumentCapacity) sink.instruments[sink.instrumentsFound] = instrument;
    ++sink.instrumentsFound;
}
