// FluidSynth rendering a SoundFont headless, for the tests that hold what a
// sampler plays against the source: a synthesiser of its own for each
// rendering (one that is reset keeps something of a voice it ended), and
// every warning or error FluidSynth gives, collected.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FluidNote {
    int key;
    double onSeconds, offSeconds;  // velocity 127
};

struct FluidRendering {
    std::vector<float> left, right;  // at FluidRenderer::rate, whole blocks of 64 frames
};

class FluidRenderer {
public:
    static constexpr int rate = 44100;
    // Loads the SoundFont once to see that it loads; renderings load it again,
    // reading only the samples of the preset they select.
    explicit FluidRenderer(const std::string& path);
    ~FluidRenderer();
    FluidRenderer(const FluidRenderer&) = delete;
    FluidRenderer& operator=(const FluidRenderer&) = delete;

    bool loaded() const { return loaded_; }
    // What FluidSynth warned of or failed at, since the SoundFont was loaded.
    const std::vector<std::string>& complaints() const { return complaints_; }

    // `seconds` of program `program` (bank program / 128, preset program %
    // 128) playing `notes`, without reverb or chorus; `linear` for linear
    // interpolation instead of FluidSynth's default.
    FluidRendering render(uint32_t program, const std::vector<FluidNote>& notes, double seconds, bool linear = false);

private:
    std::string path_;
    void* settings_;
    bool loaded_ = false;
    std::vector<std::string> complaints_;
};
