// The RIFF "smpl" chunk that samplers and editors read a WAVE file's loops
// and base note from.
#pragma once
#include <cstdint>
#include <vector>

#include "scan/sampleTypes.h"

// The whole chunk (id, size, body) for a sample of `frames` decoded frames
// played at `rate`: the base note is middle C (MIDI note 60), since every
// format's rate is the rate that plays middle C; then the loop and the
// sustain loop, each where there is one, cut to the decoded frames.
std::vector<uint8_t> smplChunk(const SampleDescriptor& descriptor, uint32_t rate, uint32_t frames);

// The parts of a WAVE image with the chunk put between its "fmt " and "data"
// chunks, and the RIFF size in `riffHead` (a copy of the first 36 bytes)
// grown by the chunk's size. `image` is a WAVE image of the builder's layout.
std::vector<std::pair<const uint8_t*, uint32_t>> withChunk(const uint8_t* image, uint32_t size, const std::vector<uint8_t>& chunk,
                                                           uint8_t (&riffHead)[36]);
