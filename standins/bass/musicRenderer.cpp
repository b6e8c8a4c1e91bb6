// Music rendered by libxmp, tick by tick, handed out in blocks of any size.
//
// How the sound library's load flags map to libxmp:
// - 0x40 (mono) and the init flag 0x1 (8 bits) choose the output format:
//   XMP_FORMAT_MONO, XMP_FORMAT_8BIT with XMP_FORMAT_UNSIGNED (8-bit PCM is
//   unsigned, as in WAVE files).
// - 0x4000 (non-interpolated mixing): XMP_INTERP_NEAREST; otherwise
//   XMP_INTERP_LINEAR, libxmp's default.
// - 0x10 (MOD playback as Fast Tracker 2) and 0x20 (as Pro Tracker 1), for
//   MOD files only: XMP_MODE_FT2 and XMP_MODE_PROTRACKER; otherwise
//   XMP_MODE_AUTO.
// - 0x1 and 0x2 (ramping) and 0x200 and 0x400 (surround) have no
//   counterpart in libxmp: it always ramps volume changes its own way and
//   mixes plain stereo. They change nothing here.
// Everything else keeps libxmp's defaults (stereo separation, amplification,
// its filter), which the comparison tests use too.
#include "standins/bass/musicRenderer.h"

#include <xmp.h>

#include <cstring>
#include <map>

#include "standins/bass/songFacts.h"

namespace {

constexpr uint32_t flagModFastTracker = 0x10;
constexpr uint32_t flagModProTracker = 0x20;
constexpr uint32_t flagNonInterpolated = 0x4000;

} // namespace

struct MusicRenderer {
    xmp_context context = nullptr;
    MusicFormat format{};
    uint32_t frameBytes = 0;
    int xmpFormat = 0;
    int interpolation = XMP_INTERP_LINEAR;
    int mode = XMP_MODE_AUTO;
    char title[XMP_NAME_SIZE + 1] = {};
    uint32_t orders = 0;
    uint64_t lengthFrames = 0;
    std::map<int, uint64_t> orderStartFrame; // first frame of each order in one pass from the start
    std::vector<uint8_t> tick;               // the last tick rendered
    uint32_t tickUsed = 0;                   // of its bytes, handed out already
    uint64_t position = 0;                   // song frame of the next frame handed out
    bool landing = false;                    // a seek happened: the next tick tells where it landed
    bool ended = false;
};

namespace {

bool startPlayer(MusicRenderer& r)
{
    if (xmp_start_player(r.context, static_cast<int>(r.format.sampleRate), r.xmpFormat) != 0) return false;
    xmp_set_player(r.context, XMP_PLAYER_INTERP, r.interpolation);
    if (r.mode != XMP_MODE_AUTO) xmp_set_player(r.context, XMP_PLAYER_MODE, r.mode);
    r.tick.clear();
    r.tickUsed = 0;
    r.position = 0;
    r.landing = false;
    r.ended = false;
    return true;
}

// Renders the next tick; false at the end of the pass (libxmp has begun to
// loop, or stopped).
bool nextTick(MusicRenderer& r)
{
    if (r.ended) return false;
    xmp_frame_info info;
    if (xmp_play_frame(r.context) != 0) {
        r.ended = true;
        return false;
    }
    xmp_get_frame_info(r.context, &info);
    if (info.loop_count > 0) {
        r.ended = true;
        return false;
    }
    if (r.landing) {
        auto at = r.orderStartFrame.find(info.pos);
        if (at != r.orderStartFrame.end()) r.position = at->second;
        r.landing = false;
    }
    const uint8_t* pcm = static_cast<const uint8_t*>(info.buffer);
    uint32_t bytes = info.buffer_size > 0 ? static_cast<uint32_t>(info.buffer_size) : 0;
    bytes -= bytes % r.frameBytes;
    r.tick.assign(pcm, pcm + bytes);
    r.tickUsed = 0;
    return true;
}

// One pass from the start, counting frames and noting where each order starts.
void measure(MusicRenderer& r)
{
    uint64_t frames = 0;
    xmp_frame_info info;
    while (xmp_play_frame(r.context) == 0) {
        xmp_get_frame_info(r.context, &info);
        if (info.loop_count > 0) break;
        r.orderStartFrame.emplace(info.pos, frames);
        frames += static_cast<uint32_t>(info.buffer_size > 0 ? info.buffer_size : 0) / r.frameBytes;
    }
    r.lengthFrames = frames;
}

} // namespace

MusicRenderer* openMusicRenderer(const uint8_t* bytes, uint32_t size, uint32_t loadFlags, const MusicFormat& format)
{
    if (!bytes || size == 0 || format.sampleRate == 0) return nullptr;
    auto* r = new MusicRenderer;
    r->format = format;
    r->frameBytes = format.channels * format.bitsPerSample / 8;
    r->xmpFormat = (format.channels == 1 ? XMP_FORMAT_MONO : 0) |
                   (format.bitsPerSample == 8 ? XMP_FORMAT_8BIT | XMP_FORMAT_UNSIGNED : 0);
    r->interpolation = (loadFlags & flagNonInterpolated) ? XMP_INTERP_NEAREST : XMP_INTERP_LINEAR;
    SongFacts facts;
    bool isMod = readSongFacts(bytes, size, facts) && facts.format == SongFormat::mod;
    if (isMod && (loadFlags & flagModFastTracker)) r->mode = XMP_MODE_FT2;
    if (isMod && (loadFlags & flagModProTracker)) r->mode = XMP_MODE_PROTRACKER;
    r->context = xmp_create_context();
    // libxmp reads the module into its own structures: the caller may free its bytes.
    if (!r->context || xmp_load_module_from_memory(r->context, bytes, static_cast<long>(size)) != 0 || !startPlayer(*r)) {
        closeMusicRenderer(r);
        return nullptr;
    }
    xmp_module_info info;
    xmp_get_module_info(r->context, &info);
    if (info.mod) {
        std::strncpy(r->title, info.mod->name, XMP_NAME_SIZE);
        r->orders = info.mod->len > 0 ? static_cast<uint32_t>(info.mod->len) : 0;
    }
    measure(*r);
    xmp_end_player(r->context);
    if (!startPlayer(*r)) {
        closeMusicRenderer(r);
        return nullptr;
    }
    return r;
}

void closeMusicRenderer(MusicRenderer* renderer)
{
    if (!renderer) return;
    if (renderer->context) {
        int state = xmp_get_player(renderer->context, XMP_PLAYER_STATE);
        if (state >= XMP_STATE_PLAYING) xmp_end_player(renderer->context);
        if (state >= XMP_STATE_LOADED) xmp_release_module(renderer->context);
        xmp_free_context(renderer->context);
    }
    delete renderer;
}

const char* musicRendererTitle(const MusicRenderer* renderer) { return renderer->title; }
uint32_t musicRendererOrders(const MusicRenderer* renderer) { return renderer->orders; }
uint64_t musicRendererLengthFrames(const MusicRenderer* renderer) { return renderer->lengthFrames; }
bool musicRendererEnded(const MusicRenderer* renderer) { return renderer->ended && renderer->tickUsed >= renderer->tick.size(); }
uint64_t musicRendererPosition(const MusicRenderer* renderer) { return renderer->position; }

uint32_t renderMusic(MusicRenderer* renderer, uint8_t* out, uint32_t frames)
{
    MusicRenderer& r = *renderer;
    uint32_t done = 0;
    while (done < frames) {
        if (r.tickUsed >= r.tick.size() && !nextTick(r)) break;
        uint32_t left = static_cast<uint32_t>(r.tick.size() - r.tickUsed) / r.frameBytes;
        uint32_t take = left < frames - done ? left : frames - done;
        std::memcpy(out + size_t(done) * r.frameBytes, r.tick.data() + r.tickUsed, size_t(take) * r.frameBytes);
        r.tickUsed += take * r.frameBytes;
        done += take;
        r.position += take;
    }
    return done;
}

bool seekMusicSeconds(MusicRenderer* renderer, uint32_t seconds)
{
    MusicRenderer& r = *renderer;
    if (uint64_t(seconds) * r.format.sampleRate >= r.lengthFrames && !(seconds == 0 && r.lengthFrames == 0)) return false;
    if (r.ended) {
        // libxmp has wrapped round to its next pass: start a fresh one.
        xmp_end_player(r.context);
        if (!startPlayer(r)) return false;
    }
    xmp_seek_time(r.context, static_cast<int>(seconds * 1000));
    r.tick.clear();
    r.tickUsed = 0;
    r.position = uint64_t(seconds) * r.format.sampleRate;
    r.landing = true;
    return true;
}

bool seekMusicOrder(MusicRenderer* renderer, uint32_t order)
{
    MusicRenderer& r = *renderer;
    if (order >= r.orders) return false;
    if (r.ended) {
        xmp_end_player(r.context);
        if (!startPlayer(r)) return false;
    }
    xmp_set_position(r.context, static_cast<int>(order));
    r.tick.clear();
    r.tickUsed = 0;
    r.landing = true;
    return true;
}
