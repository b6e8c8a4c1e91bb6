// The FluidSynth renderer of the sampler tests.
#include "support/fluidRenderer.h"

#include <fluidsynth.h>

namespace {

// Renders notes through a SoundFont into memory, block by block. The constructor tries the font in
// a throwaway synthesiser and keeps the settings, from which each rendering builds its own. Log
// messages go through one shared pointer, aimed at the renderer last constructed or last asked to
// render.
constexpr int block = 64;  // FluidSynth's own block; a rendering starts on one

std::vector<std::string>* collecting = nullptr;

void collect(int level, const char* message, void*)
{
    if (collecting) collecting->push_back(std::to_string(level) + ": " + message);
}

} // namespace

FluidRenderer::FluidRenderer(const std::string& path) : path_(path)
{
    collecting = &complaints_;
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN}) fluid_set_log_function(level, collect, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", rate);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setnum(settings, "synth.gain", 1.0);
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    settings_ = settings;
    fluid_synth_t* synth = new_fluid_synth(settings);
    loaded_ = fluid_synth_sfload(synth, path_.c_str(), 0) >= 0;
    delete_fluid_synth(synth);
}

FluidRenderer::~FluidRenderer()
{
    delete_fluid_settings(static_cast<fluid_settings_t*>(settings_));
    // Another renderer may have taken over the log since; its list then stays connected.
    if (collecting == &complaints_) collecting = nullptr;
}

FluidRendering FluidRenderer::render(uint32_t program, const std::vector<FluidNote>& notes, double seconds, bool linear)
{
    FluidRendering out;
    collecting = &complaints_;
    fluid_synth_t* synth = new_fluid_synth(static_cast<fluid_settings_t*>(settings_));
    const int font = fluid_synth_sfload(synth, path_.c_str(), 0);
    // The caller gets empty channels, with any logged reason in the complaints.
    if (font < 0) {
        delete_fluid_synth(synth);
        return out;
    }
    // Program 129, for example, selects bank 1, preset 1.
    fluid_synth_program_select(synth, 0, font, program / 128, program % 128);
    if (linear) fluid_synth_set_interp_method(synth, 0, FLUID_INTERP_LINEAR);
    // Rounds up to whole blocks: 0.01 seconds is 441 frames, which becomes 7 blocks, 448 frames.
    const int total = (static_cast<int>(seconds * rate) + block - 1) / block * block;
    out.left.assign(static_cast<size_t>(total), 0);
    out.right.assign(static_cast<size_t>(total), 0);
    for (int at = 0; at < total; at += block) {
        for (const FluidNote& note : notes) {
            const int on = static_cast<int>(note.onSeconds * rate), off = static_cast<int>(note.offSeconds * rate);
            // Events take effect at the start of the block that holds their frame: a note-on at
            // frame 100 is sent before frames 64 to 127 are written. One at or past the total is
            // not sent.
            if (on >= at && on < at + block) fluid_synth_noteon(synth, 0, note.key, 127);
            if (off >= at && off < at + block) fluid_synth_noteoff(synth, 0, note.key);
        }
        fluid_synth_write_float(synth, block, out.left.data(), at, 1, out.right.data(), at, 1);
    }
    delete_fluid_synth(synth);
    return out;
}
