// The SFZ writer: one opcode a line, so that a sample's name with blanks
// in it is read whole, and numbers written the same way in every locale.
#include "sampleFiles/sfzFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "sampleFiles/sampleFile.h"

namespace {

// Turns one instrument of a bank into SFZ text: a heading comment, a group with the envelope, then
// a block for each region whose sample is in the bank and has frames. The text grows in one
// string, and the file's memory is obtained once its length is known, so a refused file name ends
// the build with nothing to release. Samples must have their file names before the call, since
// sfzSafeFileName turns down a null or empty one.
constexpr double quietestDecibels = -144, loudestDecibels = 6;

std::string number(double value, int decimals)
{
    char text[64];
    if (!std::isfinite(value)) value = 0;
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    std::string out(text, end);
    // The point is looked for first because without decimals the zeros belong to the number: 100
    // would shrink to 1.
    if (out.find('.') != std::string::npos) {  // 0.2500 -> 0.25, 3.0000 -> 3
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    // A small negative value can round to a bare minus: -0.04 with one decimal is first -0.0, then
    // -0 once stripped.
    return out == "-0" ? "0" : out;
}

// A name for a comment: its stored bytes, control characters as blanks.
std::string commentText(const char* text)
{
    std::string out(text ? text : "", storedTextBytes(text));
    // A line break in a stored name would end the heading comment, and the rest of the name would
    // be read as opcodes.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return out;
}

void opcode(std::string& out, const char* name, const std::string& value)
{
    out += name;
    out += '=';
    out += value;
    out += '\n';
}

// A gain of 1 is 0 dB, 0.5 about -6.02, and 4 is held at 6 instead of 12.04; zero never reaches
// the logarithm.
double decibels(double gain) { return gain > 0 ? std::clamp(20.0 * std::log10(gain), quietestDecibels, loudestDecibels) : quietestDecibels; }

void putRegion(std::string& out, const SamplerSample& sample, const SamplerRegion& region)
{
    out += "\n<region>\n";
    opcode(out, "sample", sample.fileName);
    opcode(out, "lokey", std::to_string(region.lowKey));
    opcode(out, "hikey", std::to_string(region.highKey));
    opcode(out, "pitch_keycenter", std::to_string(sample.rootKey));
    opcode(out, "tune", std::to_string(sample.tuneCents));
    if (region.transpose) opcode(out, "transpose", std::to_string(region.transpose));
    bool sustain = false;
    const SampleLoop loop = samplerLoop(sample.sound, sustain);
    if (loop.kind == loopNone) {
        opcode(out, "loop_mode", "no_loop");
    } else {
        opcode(out, "loop_mode", sustain ? "loop_sustain" : "loop_continuous");
        if (loop.kind == loopPingPong) opcode(out, "loop_type", "alternate");
        opcode(out, "loop_start", std::to_string(loop.start));
        opcode(out, "loop_end", std::to_string(loop.end - 1));  // the loop's last frame, as the WAVE's "smpl" chunk counts
    }
    opcode(out, "volume", number(decibels(region.gain), 2));
    opcode(out, "pan", number(std::clamp(region.pan, -1.0, 1.0) * 100, 1));
}

} // namespace

bool sfzSafeFileName(const char* fileName)
{
    if (!fileName || !*fileName) return false;
    const std::string name(fileName);
    if (name.front() == ' ' || name.back() == ' ' || name.find("//") != std::string::npos) return false;
    // Read as unsigned, the bytes of 128 and above in a UTF-8 name don't count as control
    // characters.
    for (const unsigned char c : name)
        if (c < 32 || c == 127 || c == '=' || c == '<' || c == '>' || c == '$') return false;
    return true;
}

SampleFileResult buildSfzFile(const SamplerBank& bank, uint32_t instrument, SampleFile& file)
{
    file = SampleFile{nullptr, 0};
    if (instrument >= bank.instrumentCount) return {sampleFileTooLarge, 0};
    const SamplerInstrument& source = bank.instruments[instrument];
    std::string out = "// Instrument " + std::to_string(source.number ? source.number : instrument + 1);
    if (storedTextBytes(source.name)) out += " '" + commentText(source.name) + "'";
    if (storedTextBytes(bank.name)) out += " of the song '" + commentText(bank.name) + "'";
    if (storedTextBytes(bank.toolName)) out += ", written by " + commentText(bank.toolName);
    out += "\n\n<group>\n";
    const SamplerEnvelope& envelope = source.envelope;
    opcode(out, "ampeg_delay", number(envelope.delaySeconds, 4));
    opcode(out, "ampeg_attack", number(envelope.attackSeconds, 4));
    opcode(out, "ampeg_hold", number(envelope.holdSeconds, 4));
    opcode(out, "ampeg_decay", number(envelope.decaySeconds, 4));
    opcode(out, "ampeg_sustain", number(std::clamp(envelope.sustainLevel, 0.0, 1.0) * 100, 2));
    opcode(out, "ampeg_release", number(envelope.releaseSeconds, 4));

    uint8_t changes = 0;
    for (uint32_t r = 0; r < source.regionCount; ++r) {
        const SamplerRegion& region = source.regions[r];
        if (region.sample >= bank.sampleCount) continue;
        const SamplerSample& sample = bank.samples[region.sample];
        // Tested before the name, so a sample without frames is left out instead of having its
        // file name refuse the whole instrument.
        if (!sample.sound.frames) continue;
        if (!sfzSafeFileName(sample.fileName)) return {sampleFileUnsafeName, 0};
        // A region written here carries one loop, so a sample that keeps both kinds loses its
        // sustain loop, which the caller learns from the result.
        if (keptLoop(sample.sound).kind != loopNone && keptSustainLoop(sample.sound).kind != loopNone) changes |= changeSustainLoopDropped;
        putRegion(out, sample, region);
    }

    const SampleFileStatus status = obtainSampleFile(out.size(), file);
    if (status != sampleFileBuilt) return {status, 0};
    std::memcpy(file.bytes, out.data(), out.size());
    return {sampleFileBuilt, changes};
}
