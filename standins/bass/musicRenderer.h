// The stand-in sound library's music mode: a module rendered for real by
// libxmp, one pass of the song, in the format the library was initialised
// for. Portable: no Win32.
#pragma once
#include <cstdint>
#include <vector>

struct MusicRenderer;

struct MusicFormat {
    uint32_t sampleRate;
    uint32_t channels;      // 1 or 2
    uint32_t bitsPerSample; // 8 (unsigned, as WAVE keeps it) or 16 (signed)
};

// Loads a copy of the module and measures one pass of it. Load flags that
// have a counterpart in libxmp choose it (see musicRenderer.cpp). Null when
// libxmp refuses the bytes.
MusicRenderer* openMusicRenderer(const uint8_t* bytes, uint32_t size, uint32_t loadFlags, const MusicFormat& format);
void closeMusicRenderer(MusicRenderer* renderer);

// libxmp's module name, zero-terminated, valid while the renderer lives.
const char* musicRendererTitle(const MusicRenderer* renderer);
// Orders of the song.
uint32_t musicRendererOrders(const MusicRenderer* renderer);
// Frames of one pass from the start.
uint64_t musicRendererLengthFrames(const MusicRenderer* renderer);

// Renders up to `frames` frames into `out` and returns how many it wrote:
// fewer only at the end of the pass, 0 once it has ended.
uint32_t renderMusic(MusicRenderer* renderer, uint8_t* out, uint32_t frames);
bool musicRendererEnded(const MusicRenderer* renderer);
// The frame of the song the next rendered frame belongs to (from the start
// of the pass, and after a seek from where it landed).
uint64_t musicRendererPosition(const MusicRenderer* renderer);

// Moves to second `seconds` as libxmp seeks: to the start of the order that
// plays at that time. Whatever was rendered and not yet handed out is
// dropped. False, moving nothing, when the second lies past the end.
bool seekMusicSeconds(MusicRenderer* renderer, uint32_t seconds);
// Moves to the start of order `order`; false for an order past the end.
bool seekMusicOrder(MusicRenderer* renderer, uint32_t order);
