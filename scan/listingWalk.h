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
};

// Takes a described sample of `slot` when its data starts inside the module
// (`moduleBytes` long); an empty slot is left out.
inline void listSample(ListingSink& sink, uint32_t slot, const SampleDescriptor& descriptor, uint32_t moduleBytes)
{
    if (descriptor.length == 0 || descriptor.dataOffset >= moduleBytes) return;
    if (sink.samples && sink.found < sink.capacity) sink.samples[sink.found] = ListedSample{slot, descriptor};
    ++sink.found;
}
