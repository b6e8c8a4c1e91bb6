// Rendered audio ahead of the simulated device's clock, and its gain.
#include "standins/bass/musicDevice.h"

#include <cstring>

namespace {

constexpr uint32_t renderChunkFrames = 1024;

// Clamps before dividing, so a volume can silence or leave the sound alone but never amplify it:
// -5 gives 0.0, 50 gives 0.5 and 130 gives 1.0.
double percent(int value)
{
    if (value <= 0) return 0.0;
    return value >= 100 ? 1.0 : value / 100.0;
}

} // namespace

uint64_t deviceBufferEnd(const DeviceBuffer& buffer, uint32_t frameBytes)
{
    return buffer.first + buffer.bytes.size() / frameBytes;
}

void renderAhead(DeviceBuffer& buffer, MusicRenderer* renderer, uint32_t frameBytes, uint64_t until)
{
    // Four bytes a frame is the largest format, 16-bit stereo; smaller frames leave part of the
    // chunk unused.
    uint8_t chunk[renderChunkFrames * 4];
    while (!buffer.ended && deviceBufferEnd(buffer, frameBytes) < until) {
        uint32_t got = renderMusic(renderer, chunk, renderChunkFrames);
        // Read after rendering, because a seek's landing frame is only known once the next tick is
        // rendered. renderMusic has already moved the position on by `got`, so that is taken off
        // again.
        if (buffer.bytes.empty()) buffer.first = musicRendererPosition(renderer) - got;
        buffer.bytes.insert(buffer.bytes.end(), chunk, chunk + size_t(got) * frameBytes);
        if (got < renderChunkFrames) buffer.ended = true;
    }
}

void dropHeard(DeviceBuffer& buffer, uint32_t frameBytes, uint64_t frame)
{
    if (frame <= buffer.first) return;
    uint64_t frames = frame - buffer.first;
    // A frame beyond the buffer empties it, and `first` then stops at the old end. With `first`
    // 1000 and 4-byte frames, dropping up to 1500 erases 2000 bytes.
    size_t bytes = frames * frameBytes < buffer.bytes.size() ? size_t(frames * frameBytes) : buffer.bytes.size();
    buffer.bytes.erase(buffer.bytes.begin(), buffer.bytes.begin() + static_cast<std::ptrdiff_t>(bytes));
    buffer.first += bytes / frameBytes;
}

void copyHeard(const DeviceBuffer& buffer, uint8_t* out, uint64_t from, uint32_t frames, const MusicFormat& format,
               int volume, int masterVolume, int pan)
{
    uint32_t frameBytes = format.channels * format.bitsPerSample / 8;
    const uint8_t* in = buffer.bytes.data() + (from - buffer.first) * frameBytes;
    double gain = percent(volume) * percent(masterVolume);
    double left = gain, right = gain;
    // Pan only lowers the opposite side: at 50 the left gain is halved and the right keeps its
    // full gain.
    if (format.channels == 2 && pan > 0) left *= (100 - (pan > 100 ? 100 : pan)) / 100.0;
    if (format.channels == 2 && pan < 0) right *= (100 + (pan < -100 ? -100 : pan)) / 100.0;
    if (left == 1.0 && right == 1.0) {
        std::memcpy(out, in, size_t(frames) * frameBytes);
        return;
    }
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t ch = 0; ch < format.channels; ++ch) {
            double g = ch == 0 ? left : right;
            size_t at = size_t(f) * frameBytes + ch * (format.bitsPerSample / 8);
            if (format.bitsPerSample == 8) {
                // Unsigned 8-bit silence is 128, so the gain scales the distance from it: 228 at
                // gain 0.5 becomes 128 + 50 = 178.
                out[at] = static_cast<uint8_t>(128 + static_cast<int>((in[at] - 128) * g));
            } else {
                // Samples are stored low byte first, and the cast to 16 bits restores the sign: FF
                // FF reads as -1.
                int16_t value = static_cast<int16_t>(in[at] | (in[at + 1] << 8));
                int16_t scaled = static_cast<int16_t>(value * g);
                out[at] = static_cast<uint8_t>(scaled & 0xFF);
                out[at + 1] = static_cast<uint8_t>((static_cast<uint16_t>(scaled) >> 8) & 0xFF);
            }
        }
    }
}
