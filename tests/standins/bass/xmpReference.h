// What libxmp itself renders of a module, called directly, for comparison
// with what the stand-in sound library (and the plug-in on top of it) hands
// out in music mode. Tick by tick: one pass of the song, or a pass that
// seeks part-way as a player does.
#pragma once
#include <xmp.h>

#include <cstdint>
#include <string>
#include <vector>

struct XmpSettings {
    int sampleRate = 44100;
    int channels = 2;
    int bitsPerSample = 16;
    int interpolation = XMP_INTERP_LINEAR;
};

struct XmpSeek {
    uint64_t afterFrames = 0; // frames handed out before the seek; the rest of that tick is dropped
    int seconds = -1;         // -1: no seek
};

// The PCM of one pass (stopping when libxmp begins the next), or of at most
// `maxFrames` frames; empty when libxmp refuses the module.
inline std::vector<uint8_t> xmpRender(const std::vector<uint8_t>& module, const XmpSettings& settings,
                                      XmpSeek seek = XmpSeek{}, uint64_t maxFrames = ~0ull)
{
    std::vector<uint8_t> pcm;
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, module.data(), static_cast<long>(module.size())) != 0) {
        xmp_free_context(context);
        return pcm;
    }
    int format = (settings.channels == 1 ? XMP_FORMAT_MONO : 0) |
                 (settings.bitsPerSample == 8 ? XMP_FORMAT_8BIT | XMP_FORMAT_UNSIGNED : 0);
    const size_t frameBytes = size_t(settings.channels) * settings.bitsPerSample / 8;
    xmp_start_player(context, settings.sampleRate, format);
    xmp_set_player(context, XMP_PLAYER_INTERP, settings.interpolation);
    bool seekPending = seek.seconds >= 0;
    if (seekPending && seek.afterFrames == 0) {
        xmp_seek_time(context, seek.seconds * 1000);
        seekPending = false;
    }
    xmp_frame_info info;
    while (pcm.size() / frameBytes < maxFrames && xmp_play_frame(context) == 0) {
        xmp_get_frame_info(context, &info);
        if (info.loop_count > 0) break;
        const uint8_t* tick = static_cast<const uint8_t*>(info.buffer);
        size_t bytes = size_t(info.buffer_size) / frameBytes * frameBytes;
        if (seekPending && pcm.size() + bytes >= seek.afterFrames * frameBytes) {
            pcm.insert(pcm.end(), tick, tick + (seek.afterFrames * frameBytes - pcm.size()));
            xmp_seek_time(context, seek.seconds * 1000);
            seekPending = false;
            continue;
        }
        pcm.insert(pcm.end(), tick, tick + bytes);
    }
    if (pcm.size() > maxFrames * frameBytes) pcm.resize(maxFrames * frameBytes);
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    return pcm;
}

// The first place two renderings differ, for messages: "identical" or the
// frame and the bytes there.
inline std::string firstDifference(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& got,
                                   size_t frameBytes)
{
    size_t common = expected.size() < got.size() ? expected.size() : got.size();
    for (size_t i = 0; i < common; ++i)
        if (expected[i] != got[i])
            return "first difference at frame " + std::to_string(i / frameBytes) + " (byte " + std::to_string(i) +
                   "): expected " + std::to_string(expected[i]) + ", got " + std::to_string(got[i]);
    if (expected.size() != got.size())
        return "lengths differ: expected " + std::to_string(expected.size()) + " bytes, got " + std::to_string(got.size());
    return "identical";
}
