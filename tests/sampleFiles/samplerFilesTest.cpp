// The sampler formats, read and played by programs that share no code with
// the writers: FluidSynth loads each SoundFont (and says nothing against
// it) and renders notes that are held against the source: pitch at the
// root key and an octave up, a loop sounding past the sample's end, an
// unlooped sample stopping, the release heard; libgig's sf2dump reads the
// structure; the SFZ files are parsed here and every region held against
// the bank and the WAVE file it names. The pitch and envelope arithmetic
// is checked against figures worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sampleFiles/samplerConversion.h"
#include "sampleFiles/samplerFit.h"
#include "sampleFiles/sfzFile.h"
#include "sampleFiles/soundFontFile.h"
#include "sampleFiles/waveFile.h"
#include "support/fluidRenderer.h"
#include "support/riffChunks.h"
#include "support/testFiles.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int renderRate = FluidRenderer::rate;
const SampleLoop noLoop = {0, 0, loopNone, {}};
// Delay, attack, hold and decay of 0, full sustain level and a release of 0: a note at a constant
// level that stops with its key. The sounding times measured below then depend on the samples and
// their loops.
const SamplerEnvelope flatEnvelope = {0, 0, 0, 0, 1, 0};

// ---- Pitch ----------------------------------------------------------------

TEST(SamplerPitch, XmRelativeNoteAndFinetuneMoveTheMiddleCRateExactly)
{
    // A relative note counts semitones, and 128 finetune steps make one. So 64 is half a semitone,
    // and a relative note of -1 with finetune -128 lands two semitones down.
    EXPECT_DOUBLE_EQ(xmMiddleCRate(0, 0), 8363.0);
    EXPECT_NEAR(xmMiddleCRate(12, 0), 16726.0, 1e-9);
    EXPECT_NEAR(xmMiddleCRate(-12, 0), 4181.5, 1e-9);
    EXPECT_NEAR(xmMiddleCRate(0, 64), 8363.0 * std::exp2(0.5 / 12), 1e-9);
    EXPECT_NEAR(xmMiddleCRate(-1, -128), 8363.0 * std::exp2(-2.0 / 12), 1e-9);
}

TEST(SamplerPitch, RootKeyAndCentsPlayTheStoredPointsAtTheTrackersMiddleC)
{
    // The distance from the stored rate to the middle-C rate, in semitones, is taken off key 60;
    // the part left over becomes cents. For relative note 5 and finetune 40 it is 5.3125
    // semitones, hence root 55 and 31 cents.
    struct Case {
        double middleCRate;
        uint32_t storedRate;
        uint8_t rootKey;
        int8_t cents;
        bool inRange;
    };
    // At 70 cents the nearer key is a semitone lower and the rest negative: root 59 and -30. From
    // 44100 down to 8363 Hz is -28.78 semitones, hence root 89 and 22 cents. Nine octaves would
    // need root 168, which is held at 127 and reported as out of range, as is a rate of 0.
    const Case cases[] = {
        {8363, 8363, 60, 0, true},                          // the stored rate is the middle-C rate
        {16726, 8363, 48, 0, true},                         // twice as fast: an octave lower root
        {8363, 16726, 72, 0, true},
        {8363 * std::exp2(0.30 / 12), 8363, 60, 30, true},  // 30 cents sharp
        {8363 * std::exp2(0.70 / 12), 8363, 59, -30, true}, // nearer the next semitone
        {xmMiddleCRate(5, 40), 8363, 55, 31, true},         // relative note 5, finetune 40 over 8363 Hz points
        {8363, 44100, 89, 22, true},                        // 44100 Hz points with an 8363 Hz middle C
        {8363, 8363u * 512, 127, 0, false},                 // nine octaves: past the keyboard
        {0, 8363, 60, 0, false},
    };
    for (const Case& c : cases) {
        const SamplerPitch pitch = samplerPitch(c.middleCRate, c.storedRate);
        EXPECT_EQ(pitch.rootKey, c.rootKey) << c.middleCRate << " from " << c.storedRate;
        EXPECT_EQ(pitch.tuneCents, c.cents) << c.middleCRate << " from " << c.storedRate;
        EXPECT_EQ(pitch.inRange, c.inRange) << c.middleCRate << " from " << c.storedRate;
    }
}

// ---- Envelope fit ---------------------------------------------------------

struct EnvelopeCase {
    // A tracker envelope and the stages it should turn into. The sustain and loop members are
    // indexes into `points`, not ticks. The expected sustain is a share of the peak, not of full
    // volume: levels 32 and then 16 give a peak of 0.5 and a sustain of 0.5.
    const char* what;
    std::vector<TrackerEnvelopePoint> points;
    bool enabled;
    int16_t sustainStart, sustainEnd, loopStart, loopEnd;
    // The share of full volume lost per tick once the key is up: 1/50 means silence after 50
    // ticks.
    double fadePerTick;
    bool releaseCuts;
    // Expected, in ticks (a tick is 20 ms) and levels.
    double delay, attack, hold, decay, sustain, release, peak;
    bool approximated;
};

void PrintTo(const EnvelopeCase& c, std::ostream* out) { *out << c.what; }

constexpr double tick = 0.02;
// The longest release expressed in ticks, so that multiplying by the tick in the test gives the
// limit back. It is expected where neither a fade nor the envelope brings the note to silence.
constexpr double forever = samplerLongestReleaseSeconds / tick;
constexpr int16_t none = noEnvelopePoint;

// In the fifth case the level rises over 10 ticks, stays for 10, falls for 20 to 32 of 64 and
// needs 20 more to reach 0: attack 10, hold 10, decay 20, sustain 0.5, release 20. When a fade and
// the envelope's own fall compete, the shorter wins: 40 ticks against 190. A loop is replaced by
// the mean of its levels: 64 and 32 give 0.75.
const EnvelopeCase envelopeCases[] = {
    {"no envelope, a release cuts (XM)", {}, false, none, none, none, none, 0.01, true, 0, 0, 0, 0, 1, 0, 1, false},
    {"no envelope, the fade-out is the release", {}, false, none, none, none, none, 1.0 / 50, false, 0, 0, 0, 0, 1, 50, 1, true},
    {"no envelope and no fade rings on", {}, false, none, none, none, none, 0, false, 0, 0, 0, 0, 1, forever, 1, false},
    {"points present but switched off", {{0, 10}, {5, 0}}, false, none, none, none, none, 0, true, 0, 0, 0, 0, 1, 0, 1, false},
    {"rise, plateau, fall to the sustain point, fall to silence",
     {{0, 0}, {10, 64}, {20, 64}, {40, 32}, {60, 0}}, true, 3, 3, none, none, 0, true,
     0, 10, 10, 20, 0.5, 20, 1, true},
    {"leading silence is the delay", {{0, 0}, {5, 0}, {15, 64}, {25, 48}, {30, 0}}, true, 3, 3, none, none, 0, true,
     5, 10, 0, 10, 0.75, 5, 1, true},
    {"a fade-out that ends before the envelope's fall", {{0, 64}, {10, 64}, {200, 0}}, true, 1, 1, none, none, 1.0 / 40, true,
     0, 0, 10, 0, 1, 40, 1, true},
    {"a peak below full volume is the peak level", {{0, 32}, {10, 16}}, true, 1, 1, none, none, 0, true,
     0, 0, 0, 10, 0.5, forever, 0.5, true},
    {"no sustain: the last point is held, the fade releases", {{0, 64}, {20, 16}}, true, none, none, none, none, 1.0 / 10, true,
     0, 0, 0, 20, 0.25, 10, 1, true},
    {"a loop is held at its mean level and never ends", {{0, 64}, {10, 0}, {20, 64}}, true, none, none, 1, 2, 0, true,
     0, 0, 0, 10, 0.5, forever, 1, true},
    {"an IT sustain loop is held at its mean level", {{0, 64}, {10, 64}, {20, 32}, {30, 0}}, true, 1, 2, none, none, 0, false,
     0, 0, 10, 0, 0.75, 10, 1, true},
    {"ticks that run backwards stand still", {{0, 64}, {10, 32}, {5, 0}}, true, 1, 1, none, none, 0, true,
     0, 0, 0, 10, 0.5, 0, 1, true},
    {"an envelope silent throughout", {{0, 0}, {10, 0}}, true, 1, 1, none, none, 0, true, 0, 0, 0, 0, 0, 0, 0, true},
};

class EnvelopeFit : public testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeFit, StagesFollowTheTrackerEnvelope)
{
    const EnvelopeCase& c = GetParam();
    // The volume refers to the case's own points, which live in the static table and so outlast
    // the call. The first cases pass a count of 0 and must not have a point read.
    const TrackerVolume volume = {{c.points.data(), static_cast<uint8_t>(c.points.size()), c.enabled, c.sustainStart, c.sustainEnd,
                                   c.loopStart, c.loopEnd},
                                  c.fadePerTick, c.releaseCuts, tick};
    const FittedEnvelope fit = fitSamplerEnvelope(volume);
    EXPECT_NEAR(fit.envelope.delaySeconds, c.delay * tick, 1e-9);
    EXPECT_NEAR(fit.envelope.attackSeconds, c.attack * tick, 1e-9);
    EXPECT_NEAR(fit.envelope.holdSeconds, c.hold * tick, 1e-9);
    EXPECT_NEAR(fit.envelope.decaySeconds, c.decay * tick, 1e-9);
    EXPECT_NEAR(fit.envelope.sustainLevel, c.sustain, 1e-9);
    EXPECT_NEAR(fit.envelope.releaseSeconds, c.release * tick, 1e-9);
    EXPECT_NEAR(fit.peakLevel, c.peak, 1e-9);
    EXPECT_EQ(fit.approximated, c.approximated);
}

// Without a name generator the tests are numbered; the description still shows in the messages
// through PrintTo.
INSTANTIATE_TEST_SUITE_P(Cases, EnvelopeFit, testing::ValuesIn(envelopeCases));

// ---- A bank to write ------------------------------------------------------

// Points of a sine with `period` frames, 16-bit or 8-bit, mono or stereo
// (the right channel at half the level, to tell the channels apart).
std::vector<uint8_t> sinePoints(uint32_t frames, uint32_t period, uint8_t bits, uint8_t channels)
{
    std::vector<uint8_t> bytes;
    for (uint32_t f = 0; f < frames; ++f)
        for (uint8_t c = 0; c < channels; ++c) {
            // Full scale is left unused on purpose of the comparison: 0.9 on the left and 0.5 on
            // the right give a ratio the stereo check can recognise. One frame's channels are
            // pushed next to each other.
            const double value = std::sin(2 * pi * f / period) * (c ? 0.5 : 0.9);
            if (bits == 8) {
                bytes.push_back(static_cast<uint8_t>(static_cast<int8_t>(std::lround(value * 127))));
            } else {
                const int16_t word = static_cast<int16_t>(std::lround(value * 32767));
                bytes.push_back(static_cast<uint8_t>(word));
                // The word is shifted as an unsigned value, so the upper byte of a negative point
                // comes straight from its bit pattern.
                bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(word) >> 8));
            }
        }
    return bytes;
}

// A sine and how it is meant to sound. `rate` is the rate stored with the points and `middleCRate`
// the speed at key 60, so the tone heard there is `middleCRate / period`: 22050 / 50 = 441 Hz for
// the first one, 8363 / 100 = 83.63 Hz for the one called "fast points".
struct SourceSample {
    const char* name;
    uint32_t frames, period;
    uint8_t bits, channels;
    uint32_t rate;
    double middleCRate;
    SampleLoop loop, sustainLoop;
    const char* fileName;
};

// Every kind the writers treat apart: 8-bit and 16-bit, stereo, a forward
// loop, a ping-pong loop, a sustain loop alone, both loops, no loop, a
// middle-C rate far from the stored rate, an empty sample.
const SourceSample sourceSamples[] = {
    {"plain sine", 22050, 50, 16, 1, 22050, 22050, noLoop, noLoop, "01 plain sine.wav"},
    {"looped", 2000, 50, 8, 1, 22050, 22050, {1000, 2000, loopForward, {}}, noLoop, "02 looped.wav"},
    {"ping-pong", 1500, 50, 16, 1, 22050, 22050, {1000, 1400, loopPingPong, {}}, noLoop, "03 ping-pong.wav"},
    {"stereo", 4410, 50, 16, 2, 22050, 22050, noLoop, noLoop, "04 stereo.wav"},
    {"held", 3000, 50, 16, 1, 22050, 22050, noLoop, {500, 1000, loopForward, {}}, "05 held.wav"},
    {"two loops", 3000, 50, 8, 1, 22050, 22050, {2000, 3000, loopForward, {}}, {500, 1000, loopPingPong, {}}, "06 two loops.wav"},
    {"fast points", 44100, 100, 16, 1, 44100, 8363, noLoop, noLoop, "07 fast points.wav"},
    {"", 0, 50, 8, 1, 8363, 8363, noLoop, noLoop, "08.wav"},
};
constexpr uint32_t sourceCount = sizeof sourceSamples / sizeof sourceSamples[0];

// The keymap instrument stands right after the one-per-sample instruments, so its index equals
// their number.
constexpr uint32_t keymapInstrument = sourceCount;
constexpr uint32_t keymapProgram = 129;  // bank 1, preset 1: the instrument numbered 130

// Owns everything a bank refers to. The bank points into the sample and instrument vectors, and
// those point into the points and regions. Tests may change an element in place before building,
// and the bank sees it, but they must not resize a vector or use a copy after its original is
// gone.
struct TestBank {
    std::vector<std::vector<uint8_t>> points;
    std::vector<SamplerSample> samples;
    std::vector<std::vector<SamplerRegion>> regions;
    std::vector<SamplerInstrument> instruments;
    SamplerBank bank;

    TestBank()
    {
        // The order of filling matters: the points are complete before a sample takes an address
        // in them, and the regions before an instrument does. The bank comes last, once no vector
        // grows any more.
        for (const SourceSample& s : sourceSamples) points.push_back(sinePoints(s.frames, s.period, s.bits, s.channels));
        for (uint32_t i = 0; i < sourceCount; ++i) {
            const SourceSample& s = sourceSamples[i];
            const DecodedSample sound = {points[i].data(), s.frames, s.channels, s.bits, s.rate, s.loop, s.sustainLoop, s.name, "bank song",
                                         "tarnwick 9.8.7"};
            // Root key and cents come from the code that the pitch tests above check, so a wrong
            // rate in a rendered note points at the SoundFont writer or at `samplerPitch`.
            const SamplerPitch pitch = samplerPitch(s.middleCRate, s.rate);
            samples.push_back(SamplerSample{sound, pitch.rootKey, pitch.tuneCents, s.fileName});
        }
        // One instrument per sample over the whole keyboard, then one with
        // a keymap of three ranges (one shifted an octave) and a pan.
        // The last is the module's instrument 130, past the first bank.
        for (uint32_t i = 0; i < sourceCount; ++i) regions.push_back({SamplerRegion{i, 0, 127, 0, 1.0, 0}});
        // The ranges 0 to 59, 60 to 71 and 72 to 127 leave no gap and don't overlap. They differ
        // in sample, gain and pan, so a mix-up of two regions shows.
        regions.push_back({SamplerRegion{0, 0, 59, 0, 0.5, -0.5}, SamplerRegion{1, 60, 71, 12, 1.0, 0.25},
                           SamplerRegion{2, 72, 127, 0, 0.25, 0.75}});
        // The per-sample instruments carry number 0, for which the structure test expects the
        // position plus 1 as their number. The keymap alone has its own number, 130, far from its
        // position.
        for (uint32_t i = 0; i < regions.size(); ++i)
            instruments.push_back(SamplerInstrument{i == keymapInstrument ? 130u : 0u, i < sourceCount ? sourceSamples[i].name : "keymap", regions[i].data(),
                                                    static_cast<uint32_t>(regions[i].size()), flatEnvelope});
        bank = SamplerBank{"bank song", "tarnwick 9.8.7", samples.data(), static_cast<uint32_t>(samples.size()), instruments.data(),
                           static_cast<uint32_t>(instruments.size())};
    }
};

std::string writeFile(const SampleFile& file, const std::string& name)
{
    return writeScratchFile(name, std::vector<uint8_t>(file.bytes, file.bytes + file.size));
}

// Builds the bank, saves it and returns the path. A failed build gives an empty path, which the
// players then fail to load, so callers stop at their check of `font`. `changes` may be left null
// by callers that don't need the report.
std::string builtSoundFont(const SamplerBank& bank, const std::string& name, uint8_t* changes = nullptr)
{
    SampleFile file = {nullptr, 0};
    const SampleFileResult result = buildSoundFontFile(bank, file);
    EXPECT_EQ(result.status, sampleFileBuilt);
    if (result.status != sampleFileBuilt) return "";
    // The size promised without building must match the bytes produced, for this and each other
    // bank that passes through here.
    EXPECT_EQ(file.size, soundFontFileBytes(bank));
    if (changes) *changes = result.changes;
    const std::string path = writeFile(file, name);
    releaseSampleFile(file);
    return path;
}

// Output and errors come back in one text. A failing command adds "(failed)", the mark the sf2dump
// test looks for.
std::string commandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "cannot run " + command;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    if (pclose(pipe) != 0) out += "\n(failed)";
    return out;
}

// ---- FluidSynth -----------------------------------------------------------

// FluidSynth's rendering of a program: the left channel, the right one
// kept beside it.
struct Synth {
    FluidRenderer renderer;
    int font;
    std::vector<float> lastRight;
    // `renderer` is declared before `font` and is therefore ready when `font` asks whether it
    // loaded. -1 stands for a file that did not load, 0 for one that did.
    explicit Synth(const std::string& path) : renderer(path), font(renderer.loaded() ? 0 : -1) {}
    std::vector<float> render(uint32_t program, const std::vector<FluidNote>& notes, double seconds)
    {
        FluidRendering rendering = renderer.render(program, notes, seconds);
        // Replaced by each rendering, so the right channel has to be read before the next call.
        lastRight = std::move(rendering.right);
        return std::move(rendering.left);
    }
};

// The root mean square of a stretch given in seconds, used as its loudness. The end is held to the
// rendering's length, and an empty stretch gives 0 instead of a division by zero.
double rms(const std::vector<float>& wave, double fromSeconds, double toSeconds)
{
    const size_t from = static_cast<size_t>(fromSeconds * renderRate), to = std::min(wave.size(), static_cast<size_t>(toSeconds * renderRate));
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(wave[i]) * wave[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

// The frequency of a steady tone between two times, from its rising zero
// crossings placed between points.
double frequency(const std::vector<float>& wave, double fromSeconds, double toSeconds)
{
    const size_t from = static_cast<size_t>(fromSeconds * renderRate), to = std::min(wave.size(), static_cast<size_t>(toSeconds * renderRate));
    // -1 means that no crossing has been seen; a real position is never negative.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (wave[i - 1] < 0 && wave[i] >= 0) {
            // A straight line between the two points gives the crossing: -0.25 at index 10 and
            // 0.75 at index 11 cross at 10.25. Whole indexes would be too coarse for the tolerance
            // of 0.3 percent asked below.
            const double at = static_cast<double>(i - 1) + wave[i - 1] / (wave[i - 1] - wave[i]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    // n crossings enclose n - 1 periods. Fewer than two give 0, so silence cannot pass for a tone.
    return crossings > 1 ? (crossings - 1) * renderRate / (last - first) : 0;
}

TEST(SoundFontPlayed, FluidSynthLoadsTheBankWithoutAComplaint)
{
    const TestBank bank;
    const std::string path = builtSoundFont(bank.bank, "bank.sf2");
    Synth synth(path);
    ASSERT_GE(synth.font, 0);
    // Loading alone isn't enough: each preset also plays a short note, among them the one whose
    // sample is empty.
    for (uint32_t preset = 0; preset < sourceCount; ++preset) synth.render(preset, {{60, 0, 0.1}}, 0.2);
    synth.render(keymapProgram, {{60, 0, 0.1}}, 0.2);
    EXPECT_TRUE(synth.renderer.complaints().empty()) << testing::PrintToString(synth.renderer.complaints());
}

TEST(SoundFontPlayed, TheRootKeySoundsTheTrackersMiddleCAndAnOctaveUpDoublesIt)
{
    const TestBank bank;
    Synth synth(builtSoundFont(bank.bank, "pitch.sf2"));
    ASSERT_GE(synth.font, 0);
    // Every sample that lasts a while: middle C plays it at its middle-C rate.
    for (uint32_t i : {0u, 1u, 2u, 6u}) {
        const SourceSample& s = sourceSamples[i];
        const double expected = s.middleCRate / s.period;
        const std::vector<float> c = synth.render(i, {{60, 0, 1}}, 0.12);
        EXPECT_NEAR(frequency(c, 0.02, 0.12), expected, expected * 0.003) << s.name << " at middle C";
        const std::vector<float> up = synth.render(i, {{72, 0, 1}}, 0.12);
        // The window ends earlier because the points run out twice as fast. The tolerance is the
        // same share as at middle C: 0.006 of the base tone is 0.003 of its double.
        EXPECT_NEAR(frequency(up, 0.02, 0.06), 2 * expected, expected * 0.006) << s.name << " an octave up";
        const std::vector<float> down = synth.render(i, {{48, 0, 1}}, 0.12);
        EXPECT_NEAR(frequency(down, 0.02, 0.12), expected / 2, expected * 0.003) << s.name << " an octave down";
    }
    // The keymap: its middle range transposes an octave up.
    const double base = sourceSamples[0].middleCRate / sourceSamples[0].period;
    // The first three samples share the 441 Hz tone, so one base serves for all ranges. Key 48
    // plays an octave down; key 60 sounds 882 Hz through the region's shift of 12; key 72 sounds
    // the same through the key itself.
    EXPECT_NEAR(frequency(synth.render(keymapProgram, {{48, 0, 1}}, 0.12), 0.02, 0.12), base / 2, base * 0.003);
    EXPECT_NEAR(frequency(synth.render(keymapProgram, {{60, 0, 1}}, 0.12), 0.02, 0.06), 2 * base, base * 0.006);
    EXPECT_NEAR(frequency(synth.render(keymapProgram, {{72, 0, 1}}, 0.12), 0.02, 0.06), 2 * base, base * 0.006);
}

TEST(SoundFontPlayed, LoopedSamplesSoundPastTheirEndAndUnloopedOnesStop)
{
    const TestBank bank;
    Synth synth(builtSoundFont(bank.bank, "loops.sf2"));
    ASSERT_GE(synth.font, 0);
    // `instrument` is also the index of its sample, as the bank holds one instrument per sample in
    // the same order.
    struct Case {
        uint32_t instrument;
        bool sounds;  // still sounding at 0.4 s of a held note
    };
    // "looped" lasts 91 ms, "ping-pong" 68 ms, "stereo" 200 ms, "held" and
    // "two loops" 136 ms; each held note lasts a second.
    for (const Case c : {Case{1, true}, Case{2, true}, Case{3, false}, Case{4, true}, Case{5, true}}) {
        // The rendering is shorter than the note, so the key is still down in both windows and no
        // release plays a part.
        const std::vector<float> wave = synth.render(c.instrument, {{60, 0, 1}}, 0.5);
        EXPECT_GT(rms(wave, 0.005, 0.05), 0.05) << sourceSamples[c.instrument].name << " starts";
        if (c.sounds) {
            EXPECT_GT(rms(wave, 0.3, 0.4), 0.05) << sourceSamples[c.instrument].name << " goes on";
            // (A ping-pong loop turns the phase over at each end: its zero crossings do not space evenly.)
            if (c.instrument != 2) {
                // A forward loop here spans whole periods (1000 or 500 frames of a 50-frame sine),
                // so the tone goes on without a jump at 441 Hz.
                EXPECT_NEAR(frequency(wave, 0.3, 0.4), 441, 1) << sourceSamples[c.instrument].name << " keeps its pitch";
            }
        } else {
            EXPECT_LT(rms(wave, 0.3, 0.4), 1e-4) << sourceSamples[c.instrument].name << " has stopped";
        }
    }
    // The sustain loop alone loops while the key is held, and after the
    // release the sample plays out to its end (a release long enough to hear it).
    TestBank slow;
    // The bank points at this element, so the change takes effect in the next build.
    slow.instruments[4].envelope.releaseSeconds = 2;
    Synth slowSynth(builtSoundFont(slow.bank, "sustain.sf2"));
    const std::vector<float> released = slowSynth.render(4, {{60, 0, 0.3}}, 0.6);
    // The key goes up at 0.3 s while the position is inside 500 to 1000. Between 2000 and 2500 of
    // the 3000 frames are left, which last 91 to 113 ms. The sound must therefore still be there
    // up to 0.33 s and be gone by 0.5 s, long before the 2 s release has run.
    EXPECT_GT(rms(released, 0.3, 0.33), 0.05);
    EXPECT_LT(rms(released, 0.5, 0.6), 1e-4);
    // A stereo sample's channels: left at 0.9 and right at 0.5 of full.
    const std::vector<float> left = synth.render(3, {{60, 0, 1}}, 0.1);
    // `lastRight` belongs to the rendering made on the line above. The ratio cancels the
    // synthesizer's own gain.
    EXPECT_NEAR(rms(synth.lastRight, 0.01, 0.09) / rms(left, 0.01, 0.09), 0.5 / 0.9, 0.02);
}

TEST(SoundFontPlayed, TheReleaseIsHeardAndEnds)
{
    TestBank bank;
    // Half a second of release for each instrument, with the other stages as in the flat envelope.
    for (SamplerInstrument& instrument : bank.instruments) instrument.envelope = SamplerEnvelope{0, 0, 0, 0, 1, 0.5};
    Synth synth(builtSoundFont(bank.bank, "release.sf2"));
    ASSERT_GE(synth.font, 0);
    const std::vector<float> wave = synth.render(1, {{60, 0, 0.2}}, 1.0);
    // The level while the key is down is the measure for the limits that follow, so they don't
    // depend on the overall volume.
    const double held = rms(wave, 0.1, 0.2);
    EXPECT_GT(held, 0.05);
    EXPECT_GT(rms(wave, 0.25, 0.3), held * 0.1) << "still heard after the release";
    EXPECT_LT(rms(wave, 0.25, 0.3), held * 0.9) << "quieter than while held";
    // The key goes up at 0.2 s and the release runs until 0.7 s; the window opens a little after
    // that.
    EXPECT_LT(rms(wave, 0.75, 1.0), held * 0.01) << "silent once the release has run";

    bank.instruments[1].envelope.releaseSeconds = 0;
    Synth cut(builtSoundFont(bank.bank, "cut.sf2"));
    // The window opens 20 ms after the key goes up, which leaves the synthesizer a moment to end
    // the voice without failing the test.
    EXPECT_LT(rms(cut.render(1, {{60, 0, 0.2}}, 0.4), 0.22, 0.4), held * 0.01) << "a release of 0 cuts";
}

TEST(SoundFontPlayed, AttackHoldDecaySustainFollowTheEnvelope)
{
    TestBank bank;
    // The stages end at 0.05 s (delay), 0.15 s (attack), 0.25 s (hold) and 0.35 s (decay), and
    // then the level stays at 0.25. The windows below keep clear of these borders. The note lasts
    // 2 s and the rendering 0.8 s, so the release isn't reached.
    bank.instruments[1].envelope = SamplerEnvelope{0.05, 0.1, 0.1, 0.1, 0.25, 0.1};
    Synth synth(builtSoundFont(bank.bank, "stages.sf2"));
    ASSERT_GE(synth.font, 0);
    const std::vector<float> wave = synth.render(1, {{60, 0, 2}}, 0.8);
    const double peak = rms(wave, 0.16, 0.24);
    EXPECT_LT(rms(wave, 0, 0.04), peak * 0.01) << "delay";
    EXPECT_LT(rms(wave, 0.06, 0.1), peak * 0.6) << "attack rising";
    EXPECT_GT(peak, 0.05) << "hold";
    EXPECT_NEAR(rms(wave, 0.5, 0.8) / peak, 0.25, 0.05) << "sustain level";
}

// ---- The file's own structure ---------------------------------------------

struct Chunk {
    std::string id;
    std::vector<uint8_t> body;
};

// RIFF numbers are little-endian. There is no range check: the caller must know that four bytes,
// or two for `u16`, follow the position.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24; }
uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// The chunks of a LIST body (after its type), in order.
std::vector<Chunk> listChunks(const std::vector<uint8_t>& body)
{
    std::vector<Chunk> chunks;
    // The first four bytes are the list's type, not a chunk.
    size_t at = 4;
    while (at + 8 <= body.size()) {
        const uint32_t size = u32(body, at + 4);
        // A chunk that claims more bytes than are left ends the walk, so the caller sees a short
        // list and its check of the count fails.
        if (at + 8 + size > body.size()) break;
        chunks.push_back({std::string(body.begin() + at, body.begin() + at + 4),
                          std::vector<uint8_t>(body.begin() + at + 8, body.begin() + at + 8 + size)});
        // Odd bodies are padded to an even length, and the pad byte isn't counted in the size.
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// Names fill a fixed field of 20 bytes and end at the first zero, or at the field's end when all
// 20 are used.
std::string fixedName(const std::vector<uint8_t>& b, size_t at)
{
    std::string name;
    for (size_t i = 0; i < 20 && b[at + i]; ++i) name += static_cast<char>(b[at + i]);
    return name;
}

TEST(SoundFontStructure, ListsChunksAndTerminalRecordsAsTheFormatOrders)
{
    const TestBank bank;
    uint8_t changes = 0;
    const std::vector<uint8_t> file = readWholeFile(builtSoundFont(bank.bank, "structure.sf2", &changes));
    ASSERT_GT(file.size(), 12u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    // The size in the header leaves out the 8 bytes of the header itself.
    EXPECT_EQ(u32(file, 4), file.size() - 8);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "sfbk");
    // Exactly two changes are expected: the ping-pong loop of "ping-pong" is written out, and "two
    // loops" loses its sustain loop. That sustain loop is ping-pong too, but as it is dropped it
    // adds nothing.
    EXPECT_EQ(changes, changePingPongUnrolled | changeSustainLoopDropped);

    // Three LISTs: INFO, sdta, pdta, and nothing else.
    std::vector<std::vector<uint8_t>> lists;
    std::vector<std::string> types;
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = u32(file, at + 4);
        ASSERT_EQ(std::string(file.begin() + at, file.begin() + at + 4), "LIST");
        ASSERT_LE(at + 8 + size, file.size());
        lists.emplace_back(file.begin() + at + 8, file.begin() + at + 8 + size);
        types.emplace_back(file.begin() + at + 8, file.begin() + at + 12);
        // No pad byte is allowed for. A list of odd size would put the next step off by one, and
        // the check for "LIST" would fail.
        at += 8 + size;
    }
    ASSERT_EQ(types, (std::vector<std::string>{"INFO", "sdta", "pdta"}));

    std::map<std::string, std::vector<uint8_t>> info;
    for (const Chunk& chunk : listChunks(lists[0])) info[chunk.id] = chunk.body;
    // The version as two little-endian words, 2 and 4.
    EXPECT_EQ(info["ifil"], (std::vector<uint8_t>{2, 0, 4, 0}));
    // The length is given so that the closing zero takes part in the comparison; a plain literal
    // would stop before it.
    EXPECT_EQ(std::string(info["isng"].begin(), info["isng"].end()), std::string("EMU8000\0", 8));
    // Nine letters and one zero make an even 10 bytes. A second zero would make the size odd, so
    // none is expected.
    EXPECT_EQ(std::string(info["INAM"].begin(), info["INAM"].end()), std::string("bank song\0\0", 10));
    for (const auto& [id, body] : info) EXPECT_EQ(body.size() % 2, 0u) << id << " has an even size";

    const std::vector<Chunk> pdta = listChunks(lists[2]);
    // The nine chunks in the order the format demands, each with the size of one record. A body
    // that isn't a multiple of it has a broken record.
    const std::vector<std::pair<std::string, size_t>> records = {{"phdr", 38}, {"pbag", 4}, {"pmod", 10}, {"pgen", 4}, {"inst", 22},
                                                                 {"ibag", 4},  {"imod", 10}, {"igen", 4}, {"shdr", 46}};
    ASSERT_EQ(pdta.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(pdta[i].id, records[i].first);
        EXPECT_EQ(pdta[i].body.size() % records[i].second, 0u) << records[i].first;
    }
    const std::vector<uint8_t>& phdr = pdta[0].body;
    // The last record is the terminal one, "EOP", and isn't a preset.
    const size_t presets = phdr.size() / 38 - 1;
    EXPECT_EQ(presets, bank.bank.instrumentCount);
    EXPECT_EQ(fixedName(phdr, presets * 38), "EOP");
    for (size_t p = 0; p < presets; ++p) {
        // Instrument 1 is preset 0 of bank 0. Instrument 130 gives 129, which splits into bank 1
        // and preset 1.
        const uint32_t number = p == keymapInstrument ? 130 : p + 1;
        EXPECT_EQ(u16(phdr, p * 38 + 20), (number - 1) % 128) << "the preset is the instrument's number less 1";
        EXPECT_EQ(u16(phdr, p * 38 + 22), (number - 1) / 128) << "and its bank";
    }
    EXPECT_EQ(fixedName(phdr, 0), "plain sine");
    EXPECT_EQ(fixedName(phdr, 7 * 38), "Instrument 8") << "an empty name is numbered";
    EXPECT_EQ(fixedName(pdta[4].body, pdta[4].body.size() - 22), "EOI");
    EXPECT_EQ(fixedName(pdta[8].body, pdta[8].body.size() - 46), "EOS");
    // Seven samples with points give eight headers, because the stereo one is stored as two. The
    // empty sample has none.
    EXPECT_EQ(pdta[8].body.size() / 46 - 1, 8u) << "7 samples with points, one of them stereo";

    // Every zone's generators start with its key range and end with its sample.
    const std::vector<uint8_t>& ibag = pdta[5].body;
    const std::vector<uint8_t>& igen = pdta[7].body;
    // A zone's generators run from its own index to that of the next record, and the terminal
    // record supplies the end for the last zone. This is why the loop stops one record early.
    for (size_t z = 0; z + 1 < ibag.size() / 4; ++z) {
        const uint16_t first = u16(ibag, z * 4), next = u16(ibag, z * 4 + 4);
        ASSERT_LT(first, next);
        // Generator 43 is the key range and 53 the sample. The format requires the range first and
        // the sample last; a reader may ignore what breaks that order.
        EXPECT_EQ(u16(igen, first * 4), 43) << "zone " << z;
        EXPECT_EQ(u16(igen, (next - 1) * 4), 53) << "zone " << z;
    }
    // The terminal generator record is all zeros.
    EXPECT_EQ(u32(igen, igen.size() - 4), 0u);

    // The points: 8-bit widened, a ping-pong loop followed by itself backwards.
    const std::vector<Chunk> sdta = listChunks(lists[1]);
    ASSERT_EQ(sdta.size(), 1u);
    ASSERT_EQ(sdta[0].id, "smpl");
    const std::vector<uint8_t>& points = sdta[0].body;
    const std::vector<uint8_t>& shdr = pdta[8].body;
    auto point = [&](uint32_t index) { return static_cast<int16_t>(u16(points, 2 * index)); };
    // In a 46-byte sample header the name takes 20 bytes, followed by start, end, loop start and
    // loop end at 20, 24, 28 and 32. They count points from the beginning of the chunk, not from
    // the sample.
    const uint32_t loopedStart = u32(shdr, 46 + 20);
    for (uint32_t f = 0; f < sourceSamples[1].frames; ++f)
        ASSERT_EQ(point(loopedStart + f), static_cast<int8_t>(bank.points[1][f]) * 256) << "frame " << f;
    // Header 2 is the ping-pong sample, as the two before it are mono and take one header each.
    const uint32_t pingStart = u32(shdr, 2 * 46 + 20), pingEnd = u32(shdr, 2 * 46 + 24);
    // 1500 frames with a loop from 1000 to 1400 grow by the 400 mirrored ones. The loop then runs
    // forward from 1000 to 1800, and the 100 frames that followed the old end come after it.
    EXPECT_EQ(pingEnd - pingStart, 1500u + 400u);
    EXPECT_EQ(u32(shdr, 2 * 46 + 28) - pingStart, 1000u);
    EXPECT_EQ(u32(shdr, 2 * 46 + 32) - pingStart, 1800u);
    auto sourceWord = [&](uint32_t f) { return static_cast<int16_t>(bank.points[2][2 * f] | bank.points[2][2 * f + 1] << 8); };
    // The first mirrored point repeats the loop's last frame, 1399, and the last one is frame
    // 1000, from which the forward loop begins again.
    for (uint32_t i = 0; i < 400; ++i) ASSERT_EQ(point(pingStart + 1400 + i), sourceWord(1399 - i)) << "mirrored point " << i;
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(point(pingStart + 1800 + i), sourceWord(1400 + i)) << "the rest after it";
    // The format wants at least 46 zero points behind each sample, so that interpolation past the
    // end doesn't reach into the next one.
    for (uint32_t i = 0; i < 46; ++i) ASSERT_EQ(point(pingEnd + i), 0) << "trailing silence";
}

// sf2dump, libgig's reader, lists what it reads: every sample with its
// rate, root key, correction, points and loop, every instrument's regions
// with their samples and key ranges. All of it is held against the bank.
struct DumpedSample {
    std::string name;
    unsigned rate, pitch, start, end, loopStart, loopEnd;
    int correction;
};
struct DumpedRegion {
    std::string sample;
    unsigned lowKey, highKey;
};

TEST(SoundFontStructure, LibgigReadsTheSamplesAndZonesWritten)
{
    const TestBank bank;
    const std::string dump = commandOutput("sf2dump '" + builtSoundFont(bank.bank, "dumped.sf2") + "'");
    ASSERT_EQ(dump.find("(failed)"), std::string::npos) << dump;
    std::vector<DumpedSample> samples;
    std::vector<std::pair<std::string, std::vector<DumpedRegion>>> instruments;
    // The dump lists samples first, then instruments, then presets. This flag tells which part a
    // line belongs to, as lines in both parts can have the same indent.
    bool inInstruments = false;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        const size_t text = line.find_first_not_of("\t ");
        if (text == std::string::npos) continue;
        const std::string body = line.substr(text);  // text == 1: a sample's or an instrument's own line
        if (body.rfind("Instruments (", 0) == 0) inInstruments = true;
        if (body.rfind("Presets (", 0) == 0) break;
        if (!inInstruments && text == 1 && body.find(" (Depth: ") != std::string::npos) {
            DumpedSample sample = {};
            sample.name = body.substr(0, body.find(" (Depth: "));
            // The depth is matched but not stored; the other three numbers go to the sample.
            std::sscanf(body.c_str() + body.find(" (Depth: "), " (Depth: %*u, SampleRate: %u, Pitch: %u, Pitch Correction: %d", &sample.rate,
                        &sample.pitch, &sample.correction);
            // The points and loop stand on the line right after the sample's own, so that line is
            // consumed here and not seen by the loop.
            std::getline(lines, line);
            std::sscanf(line.c_str(), " Start: %u, End: %u, Start Loop: %u, End Loop: %u", &sample.start, &sample.end, &sample.loopStart,
                        &sample.loopEnd);
            samples.push_back(sample);
        } else if (inInstruments && text == 1 && body.find(" (Instrument bag: ") != std::string::npos) {
            instruments.push_back({body.substr(0, body.find(" (Instrument bag: ")), {}});
        } else if (inInstruments && body.rfind("Sample: ", 0) == 0 && !instruments.empty()) {
            // The name lies between "Sample: " (8 characters) and the comma. The key range follows
            // on the next line, read below; if it didn't match, both keys would stay 0.
            DumpedRegion region = {body.substr(8, body.find(',') - 8), 0, 0};
            std::getline(lines, line);
            std::sscanf(line.c_str(), " Key range=%u-%u", &region.lowKey, &region.highKey);
            instruments.back().second.push_back(region);
        }
    }

    // The samples with points, a stereo one as its two channels.
    std::vector<std::pair<uint32_t, std::string>> expected;
    for (uint32_t i = 0; i < sourceCount; ++i) {
        if (!sourceSamples[i].frames) continue;
        const std::string name = sourceSamples[i].name;
        // Stereo gives two entries with the same source index, left before right, each of them
        // checked against the one source sample.
        if (sourceSamples[i].channels == 2) {
            expected.push_back({i, name + "-L"});
            expected.push_back({i, name + "-R"});
        } else {
            expected.push_back({i, name});
        }
    }
    // Fatal, because the loop below pairs the two lists by position.
    ASSERT_EQ(samples.size(), expected.size()) << dump;
    for (size_t k = 0; k < samples.size(); ++k) {
        const SourceSample& source = sourceSamples[expected[k].first];
        const SamplerSample& sample = bank.samples[expected[k].first];
        const DumpedSample& dumped = samples[k];
        EXPECT_EQ(dumped.name, expected[k].second);
        EXPECT_EQ(dumped.rate, source.rate) << dumped.name;
        EXPECT_EQ(dumped.pitch, sample.rootKey) << dumped.name;
        EXPECT_EQ(dumped.correction, sample.tuneCents) << dumped.name;
        bool sustain = false;
        // The writers' own choice between the two loops is used here, so this test checks how the
        // chosen loop is stored and not which one was chosen.
        const SampleLoop loop = samplerLoop(sample.sound, sustain);
        // The number of frames a written-out ping-pong loop adds: 400 for the loop from 1000 to
        // 1400, 0 for the others. It moves the sample's end and the loop's end but not the loop's
        // start.
        const uint32_t unrolled = loop.kind == loopPingPong ? loop.end - loop.start : 0;
        EXPECT_EQ(dumped.end - dumped.start, source.frames + unrolled) << dumped.name;
        if (loop.kind != loopNone) {
            EXPECT_EQ(dumped.loopStart - dumped.start, loop.start) << dumped.name;
            EXPECT_EQ(dumped.loopEnd - dumped.start, loop.end + unrolled) << dumped.name;
        }
    }
    ASSERT_EQ(instruments.size(), bank.bank.instrumentCount);
    for (uint32_t i = 0; i < bank.bank.instrumentCount; ++i) {
        const SamplerInstrument& instrument = bank.instruments[i];
        std::vector<DumpedRegion> want;
        for (uint32_t r = 0; r < instrument.regionCount; ++r) {
            const SamplerRegion& region = instrument.regions[r];
            const SourceSample& source = sourceSamples[region.sample];
            // A region that plays the empty sample isn't expected in the file, so that instrument
            // has no zones to compare.
            if (!source.frames) continue;
            for (const char* channel : source.channels == 2 ? std::vector<const char*>{"-L", "-R"} : std::vector<const char*>{""})
                want.push_back({std::string(source.name) + channel, region.lowKey, region.highKey});
        }
        ASSERT_EQ(instruments[i].second.size(), want.size()) << instruments[i].first;
        for (size_t r = 0; r < want.size(); ++r) {
            EXPECT_EQ(instruments[i].second[r].sample, want[r].sample) << instruments[i].first;
            EXPECT_EQ(instruments[i].second[r].lowKey, want[r].lowKey) << instruments[i].first;
            EXPECT_EQ(instruments[i].second[r].highKey, want[r].highKey) << instruments[i].first;
        }
    }
}

// ---- SFZ ------------------------------------------------------------------

struct SfzRegion {
    std::map<std::string, std::string> opcodes;  // the group's, then the region's own
};

// Headers and opcodes, comments left out; a region inherits its group's opcodes.
std::vector<SfzRegion> parseSfz(const std::string& text)
{
    std::vector<SfzRegion> regions;
    std::map<std::string, std::string> group;
    // Null until the first header, so an opcode ahead of it is reported instead of being stored
    // nowhere.
    std::map<std::string, std::string>* current = nullptr;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The rest of the line from "//" on goes, which is also why a file name with "//" in it
        // could not be read back. A line that was all comment is then empty and skipped.
        if (const size_t comment = line.find("//"); comment != std::string::npos) line.erase(comment);
        if (line.empty()) continue;
        if (line == "<group>") {
            group.clear();
            current = &group;
        } else if (line == "<region>") {
            // The region starts as a copy of the group's opcodes, and its own lines then overwrite
            // them. The group itself stays as it was for the next region.
            regions.push_back({group});
            // Taken anew after each push, as a growing vector moves its regions and an older
            // pointer would be left behind.
            current = &regions.back().opcodes;
        } else {
            // The first '=' separates name and value, and the value runs to the line's end, so
            // file names with spaces come through whole.
            const size_t equals = line.find('=');
            if (equals == std::string::npos || !current) {
                ADD_FAILURE() << "not an opcode: " << line;
                continue;
            }
            (*current)[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return regions;
}

// The first loop of a WAVE file's "smpl" chunk: type, first and last frame.
struct SmplLoop {
    uint32_t type, start, end;
    bool present;
};

SmplLoop firstSmplLoop(const std::vector<uint8_t>& wave)
{
    const std::vector<uint8_t> smpl = riffChunk(wave, "smpl");
    // The chunk has 36 bytes of header, with the loop count at 28, and 24 bytes per loop. A
    // shorter chunk or a count of 0 means there is no loop to read.
    if (smpl.size() < 36 + 24 || u32(smpl, 28) == 0) return {0, 0, 0, false};
    return {u32(smpl, 36 + 4), u32(smpl, 36 + 8), u32(smpl, 36 + 12), true};
}

TEST(SfzFiles, EveryRegionMatchesTheBankAndTheWaveFileItNames)
{
    const TestBank bank;
    // The WAVE files, with their "smpl" chunk, beside the .sfz files.
    for (const SamplerSample& sample : bank.samples) {
        // These files must exist before the regions are checked, since each region's file is
        // opened by the name the .sfz text gives.
        SampleFile wave = {nullptr, 0};
        ASSERT_EQ(buildWaveFile(sample.sound, WaveOptions{true}, wave).status, sampleFileBuilt);
        writeFile(wave, sample.fileName);
        releaseSampleFile(wave);
    }
    // Guards against a test that passes because it compared nothing.
    uint32_t regionsChecked = 0;
    for (uint32_t i = 0; i < bank.bank.instrumentCount; ++i) {
        SampleFile file = {nullptr, 0};
        const SampleFileResult result = buildSfzFile(bank.bank, i, file);
        ASSERT_EQ(result.status, sampleFileBuilt);
        // Only "two loops" loses something here. SFZ can name an alternating loop, so the
        // ping-pong sample isn't reported as changed, unlike in the SoundFont.
        EXPECT_EQ(result.changes, i == 5 ? changeSustainLoopDropped : 0) << i;
        const std::string text(reinterpret_cast<const char*>(file.bytes), file.size);
        writeFile(file, "instrument " + std::to_string(i) + ".sfz");
        releaseSampleFile(file);

        const std::vector<SfzRegion> regions = parseSfz(text);
        const SamplerInstrument& instrument = bank.instruments[i];
        // The empty sample has no region.
        const uint32_t expected = (i == 7) ? 0 : instrument.regionCount;
        // Fatal, because the regions are paired with the bank's by position.
        ASSERT_EQ(regions.size(), expected) << text;
        for (uint32_t r = 0; r < expected; ++r) {
            const SamplerRegion& source = instrument.regions[r];
            const SamplerSample& sample = bank.samples[source.sample];
            // A copy that may be changed, as looking up a missing opcode with [] inserts an empty
            // value. A number that is missing then makes the conversion throw, which fails the
            // test.
            std::map<std::string, std::string> o = regions[r].opcodes;
            const std::string where = "instrument " + std::to_string(i) + " region " + std::to_string(r);
            EXPECT_EQ(o["sample"], sample.fileName) << where;
            EXPECT_EQ(std::stoi(o["lokey"]), source.lowKey) << where;
            EXPECT_EQ(std::stoi(o["hikey"]), source.highKey) << where;
            EXPECT_EQ(std::stoi(o["pitch_keycenter"]), sample.rootKey) << where;
            EXPECT_EQ(std::stoi(o["tune"]), sample.tuneCents) << where;
            // The opcode may be left out when the region has no shift; absence counts as 0.
            EXPECT_EQ(o.count("transpose") ? std::stoi(o["transpose"]) : 0, source.transpose) << where;
            // The gain becomes decibels: 1.0 is 0 and 0.5 is -6.02. The pan goes from -1..1 to
            // -100..100, so -0.5 is written as -50.
            EXPECT_NEAR(std::stod(o["volume"]), 20 * std::log10(source.gain), 0.01) << where;
            EXPECT_NEAR(std::stod(o["pan"]), source.pan * 100, 0.1) << where;
            // The sustain is a percentage, and the bank's flat envelope has the level 1.
            EXPECT_EQ(std::stod(o["ampeg_sustain"]), 100) << where;

            const std::vector<uint8_t> wave = readWholeFile(testScratchDirectory() + "/" + o["sample"]);
            ASSERT_FALSE(wave.empty()) << where << ": " << o["sample"] << " exists";
            const SmplLoop loop = firstSmplLoop(wave);
            // The text and the WAVE file have to agree: without a loop the file has none in its
            // chunk either. Otherwise a player could follow the one or the other and sound
            // different.
            if (o["loop_mode"] == "no_loop") {
                EXPECT_FALSE(loop.present) << where;
                EXPECT_FALSE(o.count("loop_start")) << where;
            } else {
                ASSERT_TRUE(loop.present) << where;
                // Both give the last frame that is played, so the numbers are compared directly,
                // without the step of 1 from an exclusive end.
                EXPECT_EQ(std::stoul(o["loop_start"]), loop.start) << where;
                EXPECT_EQ(std::stoul(o["loop_end"]), loop.end) << where;
                // Type 1 in the chunk is the alternating loop. Both sides of the comparison are
                // yes or no, so a forward loop must not be marked as alternating.
                EXPECT_EQ(o.count("loop_type") && o["loop_type"] == "alternate", loop.type == 1) << where;
            }
            ++regionsChecked;
        }
    }
    // Seven instruments with one region each and the three ranges of the keymap.
    EXPECT_EQ(regionsChecked, 10u);

    // The loop modes as each sample asks.
    auto loopMode = [&](uint32_t i) {
        // Builds the one instrument again and returns the mode of its first region, or "" if it
        // has none.
        SampleFile file = {nullptr, 0};
        buildSfzFile(bank.bank, i, file);
        const std::vector<SfzRegion> regions = parseSfz(std::string(reinterpret_cast<const char*>(file.bytes), file.size));
        releaseSampleFile(file);
        return regions.empty() ? std::string() : regions[0].opcodes.at("loop_mode");
    };
    EXPECT_EQ(loopMode(0), "no_loop");
    EXPECT_EQ(loopMode(1), "loop_continuous");
    EXPECT_EQ(loopMode(2), "loop_continuous");
    // The sample with a sustain loop alone loops while the key is down; the one with both loops,
    // checked next, keeps the ordinary loop and so goes on after the release.
    EXPECT_EQ(loopMode(4), "loop_sustain");
    EXPECT_EQ(loopMode(5), "loop_continuous");
}

TEST(SfzFiles, TheEnvelopeIsTheGroupsAndNumbersAreWrittenPlainly)
{
    TestBank bank;
    bank.instruments[0].envelope = SamplerEnvelope{0.05, 0.125, 0, 1.5, 0.25, 2};
    SampleFile file = {nullptr, 0};
    ASSERT_EQ(buildSfzFile(bank.bank, 0, file).status, sampleFileBuilt);
    const std::string text(reinterpret_cast<const char*>(file.bytes), file.size);
    releaseSampleFile(file);
    // Searching backwards from position 0 finds a match there or nowhere, so this asks whether the
    // text begins with the line.
    EXPECT_EQ(text.rfind("// Instrument 1 'plain sine' of the song 'bank song', written by tarnwick 9.8.7\n", 0), 0u) << text;
    const std::vector<SfzRegion> regions = parseSfz(text);
    ASSERT_EQ(regions.size(), 1u);
    std::map<std::string, std::string> o = regions[0].opcodes;
    // Compared as text, not as numbers: no trailing zeros, no exponent and no "-0" for a gain of
    // 1. The sustain of 0.25 appears as 25 percent.
    EXPECT_EQ(o["ampeg_delay"], "0.05");
    EXPECT_EQ(o["ampeg_attack"], "0.125");
    EXPECT_EQ(o["ampeg_hold"], "0");
    EXPECT_EQ(o["ampeg_decay"], "1.5");
    EXPECT_EQ(o["ampeg_sustain"], "25");
    EXPECT_EQ(o["ampeg_release"], "2");
    EXPECT_EQ(o["volume"], "0");
}

TEST(SfzFiles, FileNamesThatSfzWouldReadAsSyntaxAreRefused)
{
    // Each name breaks a rule of its own: '=' and '<' look like an opcode or a header, "//" starts
    // a comment, '$' a variable, outer spaces get lost and a line break ends the value. An empty
    // name points at no file.
    for (const char* name : {"a=b.wav", "<region>.wav", "x//y.wav", " lead.wav", "lead.wav ", "$var.wav", "two\nlines.wav", ""})
        EXPECT_FALSE(sfzSafeFileName(name)) << name;
    for (const char* name : {"01 kick.wav", "03 st-01_bass (2).wav", "caf\xc3\xa9.wav"}) EXPECT_TRUE(sfzSafeFileName(name)) << name;
    TestBank bank;
    bank.samples[0].fileName = "01 a=b.wav";
    SampleFile file = {nullptr, 0};
    // One unusable name stops the whole instrument, and no bytes are handed out that would need a
    // release.
    EXPECT_EQ(buildSfzFile(bank.bank, 0, file).status, sampleFileUnsafeName);
    EXPECT_EQ(file.bytes, nullptr);
}

} // namespace

// ---- From the module's instruments ------------------------------------------

namespace {

// An instrument whose keys 0..119 play `slot` at their own note.
ModuleInstrument wholeKeyboard(uint32_t number, uint16_t slot)
{
    // The braces clear everything that isn't set below, so the envelopes are off and there is no
    // fade-out unless a test asks for them.
    ModuleInstrument instrument{};
    instrument.slot = number;
    std::snprintf(instrument.name, sizeof instrument.name, "instrument %u", number);
    for (int key = 0; key < instrumentNotes; ++key) instrument.keymap[key] = InstrumentKey{static_cast<uint8_t>(key), 0, slot};
    // Full volume for an instrument is 128; a test that sets 64 expects half the gain.
    instrument.globalVolume = 128;
    return instrument;
}

SampleSettings settingsWith(uint8_t volume, uint8_t globalVolume, uint16_t pan, bool panOn, uint32_t c5Speed)
{
    // The defaults supply the fields that have no parameter here; tests that need a stored tuning
    // set those fields afterwards.
    SampleSettings settings = defaultSampleSettings(c5Speed);
    settings.volume = volume;
    settings.globalVolume = globalVolume;
    settings.pan = pan;
    settings.panOn = panOn;
    return settings;
}

// In order: whether a release cuts a note that has no envelope, the length of a tick, the first
// and last key of the tracker, and whether a stored relative note and finetune take part in the
// tuning.
const SamplerRules itRules = {false, trackerTickSeconds(125), 0, 119, false};
const SamplerRules xmRules = {true, trackerTickSeconds(125), xmFirstNote, xmFirstNote + xmNotes - 1, true};

} // namespace

TEST(SamplerConversion, KeymapRunsBecomeRegionsWithTheirShiftAndTheKeyboardsEdgesGoOn)
{
    ModuleInstrument instrument = wholeKeyboard(3, 1);
    for (int key = 40; key < 60; ++key) instrument.keymap[key].sample = 2;                                   // a split
    for (int key = 60; key < 72; ++key) instrument.keymap[key].note = static_cast<uint8_t>(key + 12);       // an octave up
    for (int key = 100; key < 110; ++key) instrument.keymap[key].sample = 9;                                 // a slot the module lacks
    // Stands in for the bank's lookup from a module slot to a sample index. -1 means the slot has
    // no sample, and its keys then get no region.
    auto index = [](uint32_t slot) -> int64_t { return slot == 1 ? 0 : slot == 2 ? 1 : -1; };
    const std::vector<SamplerRegion> regions = keymapRegions(instrument, 0, 119, index);
    struct Expected {
        uint32_t sample;
        uint8_t low, high;
        int8_t transpose;
    };
    // Neighbouring keys join while sample and shift stay the same, so 0 to 59 splits at 40 and the
    // octave at 60 to 71 stands alone. Keys 100 to 109 leave a gap that the regions beside it
    // don't fill. Only the last range, which reaches key 119, is drawn out to 127.
    const Expected expected[] = {{0, 0, 39, 0}, {1, 40, 59, 0}, {0, 60, 71, 12}, {0, 72, 99, 0}, {0, 110, 127, 0}};
    // Fatal, as the loop below reads the two lists by the same index.
    ASSERT_EQ(regions.size(), std::size(expected));
    for (size_t i = 0; i < regions.size(); ++i) {
        EXPECT_EQ(regions[i].sample, expected[i].sample) << i;
        EXPECT_EQ(regions[i].lowKey, expected[i].low) << i;
        EXPECT_EQ(regions[i].highKey, expected[i].high) << i;
        EXPECT_EQ(regions[i].transpose, expected[i].transpose) << i;
    }
    // XM's 96 keys: its first and last run on to the sampler's ends; the
    // keys outside them are not the tracker's.
    const std::vector<SamplerRegion> xm = keymapRegions(wholeKeyboard(1, 1), xmFirstNote, xmFirstNote + xmNotes - 1, index);
    ASSERT_EQ(xm.size(), 1u);
    EXPECT_EQ(xm[0].lowKey, 0);
    EXPECT_EQ(xm[0].highKey, 127);
}

TEST(SamplerConversion, VolumesPanPitchAndEnvelopeComeFromTheModel)
{
    std::vector<uint8_t> points(200, 0);
    SampleSettings own = settingsWith(32, 64, 0, true, 8363);            // half volume, hard left
    SampleSettings xm = settingsWith(64, 32, 255, true, 0);              // half global volume, right
    xm.tuningStored = true;
    xm.relativeNote = 12;                                                // an octave up
    xm.finetune = 32;                                                    // and a quarter semitone
    SampleSettings unpanned = settingsWith(64, 64, 128, false, 44100);
    auto decoded = [&](const SampleSettings& settings, uint32_t rate) {
        DecodedSample sample{points.data(), 200, 1, 8, rate, noLoop, noLoop, "s", "song", "tool"};
        // The sample refers to the settings object it was made from, so the settings are named
        // variables that live until the banks are built.
        sample.settings = &settings;
        return sample;
    };
    // The numbers are 1, 2 and 5, with a gap, to tell a number taken from the module from one that
    // is merely counted.
    ModuleInstrument first = wholeKeyboard(1, 1), second = wholeKeyboard(2, 2), third = wholeKeyboard(5, 3);
    third.globalVolume = 64;
    // The third sample has its own pan switched off, so this one is expected to take effect.
    third.defaultPanOn = true;
    third.defaultPan = 48;  // right of centre, 0..64
    // An envelope up in 10 ticks, held at half from tick 30, fading out at 1/64 of full a tick.
    InstrumentEnvelope& envelope = third.envelopes[envelopeVolume];
    envelope.flags = envelopeOn | envelopeSustain;
    envelope.points = 3;
    envelope.point[0] = {0, 0, 0};
    envelope.point[1] = {10, 64, 0};
    envelope.point[2] = {30, 32, 0};
    // An index into the points: the held level is that of the third one, 32 of 64 at tick 30.
    envelope.sustainStart = envelope.sustainEnd = 2;
    third.fadeOut = 512;
    // The slot numbers match those in the three keymaps; each instrument below is given the one
    // sample it plays.
    const InstrumentSample samples[] = {{1, decoded(own, 8363)}, {2, decoded(xm, 16726)}, {3, decoded(unpanned, 44100)}};
    const InstrumentSource sources[] = {{&first, &samples[0], 1}, {&second, &samples[1], 1}, {&third, &samples[2], 1}};

    // IT's release rules, with XM's tuning for the second sample.
    const SamplerRules rules = {false, trackerTickSeconds(125), 0, 119, true};
    ModuleSamplerBank bank;
    buildModuleSamplerBank(sources, 3, rules, "song", "tool", bank);
    ASSERT_EQ(bank.bank.instrumentCount, 3u);
    ASSERT_EQ(bank.bank.sampleCount, 3u);
    EXPECT_EQ(bank.sampleSlots, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(bank.instruments[2].number, 5u) << "presets follow the module's numbers";

    const SamplerRegion& left = bank.instruments[0].regions[0];
    EXPECT_NEAR(left.gain, 0.5, 1e-9);
    // A sample's pan runs from 0 with 128 as the centre: 0 gives -1 and 255 gives 127/128. The
    // instrument's pan has its centre at 32, so 48 gives 16/32 = 0.5.
    EXPECT_NEAR(left.pan, -1, 1e-9);
    EXPECT_EQ(bank.samples[0].rootKey, 60);
    EXPECT_EQ(bank.samples[0].tuneCents, 0);

    const SamplerRegion& right = bank.instruments[1].regions[0];
    EXPECT_NEAR(right.gain, 0.5, 1e-9);
    EXPECT_NEAR(right.pan, 127.0 / 128, 1e-9);
    // 16726 Hz points whose middle C is 8363 Hz moved an octave and 25 cents
    // up: key 60 plays them 25 cents above their rate.
    EXPECT_EQ(bank.samples[1].rootKey, 60);
    // The middle-C rate is 8363 Hz raised by 12.25 semitones. The points are stored at 16726 Hz,
    // which is 12 of them, so a quarter of a semitone remains.
    EXPECT_EQ(bank.samples[1].tuneCents, 25);

    const SamplerRegion& shaped = bank.instruments[2].regions[0];
    EXPECT_NEAR(shaped.gain, 0.5, 1e-9) << "the instrument's global volume";
    EXPECT_NEAR(shaped.pan, 0.5, 1e-9) << "the instrument's pan, the sample setting none";
    EXPECT_EQ(bank.samples[2].rootKey, 60);
    const SamplerEnvelope& stages = bank.instruments[2].envelope;
    EXPECT_NEAR(stages.attackSeconds, 10 * 0.02, 1e-9);
    EXPECT_NEAR(stages.decaySeconds, 20 * 0.02, 1e-9);
    EXPECT_NEAR(stages.sustainLevel, 0.5, 1e-9);
    EXPECT_NEAR(stages.releaseSeconds, 64 * 0.02, 1e-9) << "the fade-out, the envelope holding its level";
    // The change is reported once for the bank, and comes from the third instrument, the one with
    // an envelope.
    EXPECT_EQ(bank.changes, changeEnvelopeApproximated);
    // Without an envelope IT's release rings on; XM's cuts.
    EXPECT_NEAR(bank.instruments[0].envelope.releaseSeconds, samplerLongestReleaseSeconds, 1e-9);
    ModuleSamplerBank cut;
    // The same first instrument under the other rules: its release is now 0, and as nothing had to
    // be approximated no change is reported.
    buildModuleSamplerBank(sources, 1, xmRules, "song", "tool", cut);
    EXPECT_EQ(cut.instruments[0].envelope.releaseSeconds, 0);
    EXPECT_EQ(cut.changes, 0);
    // A MOD's finetune, stored too, is already in its Amiga rate: the rate rules.
    SampleSettings mod = settingsWith(64, 64, 128, false, 8287);
    // The finetune is set to be ignored. Under these rules the rate alone counts, and as it equals
    // the stored rate the result is key 60 and 0 cents.
    mod.tuningStored = true;
    mod.finetune = 16;
    const InstrumentSample amiga[] = {{1, decoded(mod, 8287)}};
    const InstrumentSource modSource[] = {{&first, amiga, 1}};
    ModuleSamplerBank modBank;
    buildModuleSamplerBank(modSource, 1, itRules, "song", "tool", modBank);
    EXPECT_EQ(modBank.samples[0].rootKey, 60);
    EXPECT_EQ(modBank.samples[0].tuneCents, 0);
}

TEST(SamplerConversion, ASampleTwoInstrumentsPlayIsStoredOnce)
{
    std::vector<uint8_t> points(100, 0);
    DecodedSample sound{points.data(), 100, 1, 8, 8363, noLoop, noLoop, "shared", "song", "tool"};
    // Two instruments whose keys all name slot 4, the slot by which the bank is expected to
    // recognise the sample as the same.
    ModuleInstrument a = wholeKeyboard(1, 4), b = wholeKeyboard(2, 4);
    const InstrumentSample samples[] = {{4, sound}};
    const InstrumentSource sources[] = {{&a, samples, 1}, {&b, samples, 1}};
    ModuleSamplerBank bank;
    buildModuleSamplerBank(sources, 2, itRules, "song", "tool", bank);
    EXPECT_EQ(bank.bank.sampleCount, 1u);
    // Both regions have to refer to the one stored sample; a second copy would show up as index 1
    // here and in the count above.
    EXPECT_EQ(bank.instruments[0].regions[0].sample, 0u);
    EXPECT_EQ(bank.instruments[1].regions[0].sample, 0u);
}
