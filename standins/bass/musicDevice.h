// The simulated sound device's side of a music played directly in music
// mode: rendered audio kept ahead of the frame being heard, and the gain
// that volume and pan put on what is heard. Portable: no Win32.
#pragma once
#include <cstdint>
#include <vector>

#include "standins/bass/musicRenderer.h"

struct DeviceBuffer {
    std::vector<uint8_t> bytes; // rendered frames from `first` on
    uint64_t first = 0;         // song frame of the first buffered frame
    bool ended = false;         // the renderer has reached the end of the pass
};

uint64_t deviceBufferEnd(const DeviceBuffer& buffer, uint32_t frameBytes);
// Renders into the buffer until it reaches frame `until` or the song ends.
// An empty buffer starts at the frame the renderer is at (where a seek landed).
void renderAhead(DeviceBuffer& buffer, MusicRenderer* renderer, uint32_t frameBytes, uint64_t until);
// Forgets the frames before `frame`, which have been heard.
void dropHeard(DeviceBuffer& buffer, uint32_t frameBytes, uint64_t frame);
// Copies `frames` buffered frames from song frame `from` (inside the buffer)
// with the gain of a channel volume and a master volume (0..100, more counts
// as 100) and a pan (-100 left .. 100 right, stereo only).
void copyHeard(const DeviceBuffer& buffer, uint8_t* out, uint64_t from, uint32_t frames, const MusicFormat& format,
               int volume, int masterVolume, int pan);
