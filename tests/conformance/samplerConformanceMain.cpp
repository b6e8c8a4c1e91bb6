// The tool's SoundFont and SFZ instruments of the real-world corpus, held
// against the source modules as libxmp reads them and played by FluidSynth:
// `tarnwick grab --instruments --format sf2` and `--format sfz` over the
// corpus, then for every instrument and every key 0..119 the zone (read by
// libgig) or the region (parsed here, with the WAVE file it names) must
// play the sample libxmp's keymap names, with its points, its loop and its
// pitch; FluidSynth loads each SoundFont without a complaint and renders
// each instrument's first zone at a key and an octave above it, which must
// follow the sample resampled at the pitch libxmp gives, sound past the
// sample's end when looped and stop when not, and fade after a release.
// libxmp reads each module in a child process of its own, under a memory
// and time limit.
//   samplerConformance TOOL CACHE_DIR
// Exits 0 when everything agrees, 1 on any difference, 77 (skipped) when
// the cache holds no module.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SF.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conformance/moduleCorpus.h"
#include "support/fluidRenderer.h"
#include "support/riffChunks.h"

namespace {

namespace fs = std::filesystem;


#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitized = true;
#else
constexpr bool addressSanitized = false;
#endif
#else
constexpr bool addressSanitized = false;
#endif
constexpr int keys = 120;          // the trackers' notes C-0..B-9
constexpr int renderRate = FluidRenderer::rate;
constexpr double pitchToleranceCents = 3;

// ---- The source, as libxmp reads it --------------------------------------

struct XmpSample {
    int32_t len = 0, lps = 0, lpe = 0, flg = 0;
    std::vector<int16_t> frames;  // 8-bit points widened
};

struct XmpSub {
    int32_t sid, xpo, fin;
};

struct XmpInstrument {
    std::vector<XmpSub> subs;
    uint8_t keyIns[keys];
    int8_t keyXpo[keys];
};

struct XmpModule {
    std::vector<XmpInstrument> instruments;
    std::vector<XmpSample> samples;
    double middleCRate = 8363;  // what key 60 plays a sample of no transpose at
};

bool writeAll(int fd, const void* data, size_t bytes)
{
    const char* at = static_cast<const char*>(data);
    while (bytes) {
        const ssize_t n = write(fd, at, bytes);
        if (n <= 0) return false;
        at += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

template <typename T>
bool put(int fd, T value) { return writeAll(fd, &value, sizeof value); }

// In the child: the module's instruments and samples down the pipe.
int describeModule(const std::string& path, int fd)
{
    xmp_context context = xmp_create_context();
    if (xmp_load_module(context, path.c_str()) != 0) return 3;
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    const xmp_module& mod = *info.mod;
    put<int32_t>(fd, mod.ins);
    put<int32_t>(fd, mod.smp);
    for (int i = 0; i < mod.ins; ++i) {
        const xmp_instrument& ins = mod.xxi[i];
        put<int32_t>(fd, ins.nsm);
        for (int s = 0; s < ins.nsm; ++s) {
            put<int32_t>(fd, ins.sub[s].sid);
            put<int32_t>(fd, ins.sub[s].xpo);
            put<int32_t>(fd, ins.sub[s].fin);
        }
        for (int k = 0; k < keys; ++k) {
            put<uint8_t>(fd, ins.map[k].ins);
            put<int8_t>(fd, ins.map[k].xpo);
        }
    }
    for (int s = 0; s < mod.smp; ++s) {
        const xmp_sample& sample = mod.xxs[s];
        put<int32_t>(fd, sample.len);
        put<int32_t>(fd, sample.lps);
        put<int32_t>(fd, sample.lpe);
        put<int32_t>(fd, sample.flg);
        const int32_t bytes = sample.data && sample.len > 0 ? sample.len * ((sample.flg & XMP_SAMPLE_16BIT) ? 2 : 1) : 0;
        put<int32_t>(fd, bytes);
        if (bytes) writeAll(fd, sample.data, static_cast<size_t>(bytes));
    }
    xmp_release_module(context);
    xmp_free_context(context);
    return 0;
}

struct Reader {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    bool failed = false;
    template <typename T>
    T get()
    {
        T value{};
        if (at + sizeof value > bytes.size()) {
            failed = true;
            return value;
        }
        std::memcpy(&value, bytes.data() + at, sizeof value);
        at += sizeof value;
        return value;
    }
};

// libxmp's reading of the module, from a child process; false when libxmp
// cannot load it (or fails on it).
bool loadWithLibxmp(const std::string& path, XmpModule& module)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        // A limit on the address space leaves AddressSanitizer no room for
        // its shadow memory: a sanitized build keeps the time limit only.
        if (!addressSanitized) {
            const rlimit memory = {1u << 30, 1u << 30};
            setrlimit(RLIMIT_AS, &memory);
        }
        alarm(30);
        _exit(describeModule(path, pipeEnds[1]));
    }
    close(pipeEnds[1]);
    Reader reader;
    char buffer[65536];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) reader.bytes.insert(reader.bytes.end(), buffer, buffer + n);
    close(pipeEnds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;

    const int32_t instruments = reader.get<int32_t>(), samples = reader.get<int32_t>();
    if (instruments < 0 || samples < 0 || instruments > 1024 || samples > 4096) return false;
    module.instruments.resize(static_cast<size_t>(instruments));
    for (XmpInstrument& instrument : module.instruments) {
        const int32_t subs = reader.get<int32_t>();
        if (subs < 0 || subs > 256) return false;
        for (int32_t s = 0; s < subs; ++s) {
            XmpSub sub;
            sub.sid = reader.get<int32_t>();
            sub.xpo = reader.get<int32_t>();
            sub.fin = reader.get<int32_t>();
            instrument.subs.push_back(sub);
        }
        for (int k = 0; k < keys; ++k) {
            instrument.keyIns[k] = reader.get<uint8_t>();
            instrument.keyXpo[k] = reader.get<int8_t>();
        }
    }
    module.samples.resize(static_cast<size_t>(samples));
    for (XmpSample& sample : module.samples) {
        sample.len = reader.get<int32_t>();
        sample.lps = reader.get<int32_t>();
        sample.lpe = reader.get<int32_t>();
        sample.flg = reader.get<int32_t>();
        const int32_t bytes = reader.get<int32_t>();
        if (bytes < 0 || reader.at + static_cast<size_t>(bytes) > reader.bytes.size()) return false;
        const uint8_t* data = reader.bytes.data() + reader.at;
        if (sample.flg & XMP_SAMPLE_16BIT) {
            for (int32_t i = 0; i + 1 < bytes; i += 2) sample.frames.push_back(static_cast<int16_t>(data[i] | data[i + 1] << 8));
        } else {
            for (int32_t i = 0; i < bytes; ++i) sample.frames.push_back(static_cast<int16_t>(static_cast<int8_t>(data[i]) * 256));
        }
        reader.at += static_cast<size_t>(bytes);
    }
    return !reader.failed;
}

// The sample instrument `ins` plays at key `key`, or null; its sub-instrument in `sub`.
const XmpSample* keySample(const XmpModule& module, const XmpInstrument& instrument, int key, const XmpSub*& sub)
{
    sub = nullptr;
    const uint8_t ins = instrument.keyIns[key];
    if (ins >= instrument.subs.size()) return nullptr;
    sub = &instrument.subs[ins];
    if (sub->sid < 0 || static_cast<size_t>(sub->sid) >= module.samples.size()) return nullptr;
    const XmpSample& sample = module.samples[static_cast<size_t>(sub->sid)];
    return sample.len > 0 && !sample.frames.empty() ? &sample : nullptr;
}

// The pitch libxmp plays key `key` at, as the rate that plays the points:
// key 60 with no transpose plays a sample at the module's middle-C rate.
double xmpKeyRate(const XmpModule& module, const XmpInstrument& instrument, const XmpSub& sub, int key)
{
    return module.middleCRate * std::exp2((key + instrument.keyXpo[key] + sub.xpo + sub.fin / 128.0 - 60) / 12.0);
}

// libxmp plays MOD modules by the Amiga's PAL clock, whose C (period 428)
// is 8287 Hz; the other formats' middle C is 8363 Hz.
constexpr double palMiddleCRate = 3546895.0 / 428;

// ---- What the tool wrote, as one shape for both formats -------------------

struct Zone {
    int lowKey, highKey;
    int rootKey, cents, transpose;
    uint32_t rate;
    bool looped, pingPong, unrolled;  // unrolled: a ping-pong loop written out forwards and back
    uint32_t loopStart, loopEnd;      // end not included, as the file's points hold it
    bool stereo;
    std::vector<int16_t> frames;      // the (left) points, widened
    std::string what;                 // "zone 3" or "region 2 (01 kick.wav)"
};

// What differs between the zone that plays key `key` and libxmp's sample
// for it; empty when nothing does. The loop and points only with `whole`
// (once for each pair of zone and sample).
std::string compareKey(const Zone& zone, const XmpModule& module, const XmpInstrument& instrument, const XmpSub& sub, const XmpSample& sample,
                       int key, bool whole)
{
    // Pitch: the rate at which the key plays the zone's points.
    const double zoneRate = zone.rate * std::exp2((key + zone.transpose - zone.rootKey) / 12.0 + zone.cents / 1200.0);
    const double cents = 1200.0 * std::log2(zoneRate / xmpKeyRate(module, instrument, sub, key));
    if (std::fabs(cents) > pitchToleranceCents)
        return "key " + std::to_string(key) + " plays " + std::to_string(cents) + " cents off libxmp's pitch";
    if (!whole) return "";

    // Loop.
    const bool looped = (sample.flg & XMP_SAMPLE_LOOP) && sample.lpe > sample.lps;
    const bool bidir = looped && (sample.flg & XMP_SAMPLE_LOOP_BIDIR);
    if (looped != zone.looped) {
        if (!looped && zone.looped && (sample.flg & XMP_SAMPLE_SLOOP)) return "";  // the sustain loop, whose points libxmp 4.5 does not give
        return std::string("libxmp ") + (looped ? "loops" : "does not loop") + " the sample, the file " + (zone.looped ? "does" : "does not");
    }
    const uint32_t length = static_cast<uint32_t>(sample.lpe - sample.lps);
    if (looped) {
        const uint32_t end = static_cast<uint32_t>(sample.lpe) + (zone.unrolled && bidir ? length : 0);
        if (zone.loopStart != static_cast<uint32_t>(sample.lps) || zone.loopEnd != end || (!zone.unrolled && zone.pingPong != bidir))
            return "loop " + std::to_string(zone.loopStart) + "-" + std::to_string(zone.loopEnd) + (zone.pingPong ? " ping-pong" : "") +
                   ", libxmp's " + std::to_string(sample.lps) + "-" + std::to_string(sample.lpe) + (bidir ? " ping-pong" : "");
    }

    // Points: up to the loop's end (libxmp writes frames of its own after it).
    const size_t compared = std::min<size_t>(looped ? static_cast<size_t>(sample.lpe) : sample.frames.size(), sample.frames.size());
    if (zone.frames.size() < compared) return "the file holds " + std::to_string(zone.frames.size()) + " frames, libxmp " + std::to_string(compared);
    for (size_t i = 0; i < compared; ++i)
        if (zone.frames[i] != sample.frames[i])
            return "frame " + std::to_string(i) + ": " + std::to_string(zone.frames[i]) + ", libxmp's " + std::to_string(sample.frames[i]);
    if (zone.unrolled && bidir)
        for (uint32_t i = 0; i < length; ++i)
            if (zone.frames.size() <= sample.lpe + i || zone.frames[sample.lpe + i] != sample.frames[sample.lpe - 1 - i])
                return "the unrolled loop's frame " + std::to_string(i) + " is not the loop's frame backwards";
    return "";
}

struct Tally {
    int modules = 0, unloadable = 0, instruments = 0, zones = 0, keysChecked = 0, rendered = 0, notRendered = 0;
    double lowestCorrelation = 1;
    std::vector<std::string> failures;
};

// Holds every key of one instrument's zones against libxmp's instrument.
void compareInstrument(const std::string& where, const std::vector<Zone>& zones, const XmpModule& module, const XmpInstrument& instrument,
                       Tally& tally)
{
    ++tally.instruments;
    tally.zones += static_cast<int>(zones.size());
    std::set<std::pair<const Zone*, const XmpSample*>> compared;
    for (int key = 0; key < keys; ++key) {
        const Zone* zone = nullptr;
        int covering = 0;
        for (const Zone& z : zones)
            if (z.lowKey <= key && key <= z.highKey) {
                if (!zone) zone = &z;
                ++covering;
            }
        const XmpSub* sub = nullptr;
        const XmpSample* sample = keySample(module, instrument, key, sub);
        if (!sample) {
            if (zone) tally.failures.push_back(where + ": key " + std::to_string(key) + " plays " + zone->what + ", libxmp plays nothing");
            continue;
        }
        if (!zone) {
            tally.failures.push_back(where + ": key " + std::to_string(key) + " plays nothing, libxmp plays sample " + std::to_string(sub->sid + 1));
            continue;
        }
        if (covering > (zone->stereo ? 2 : 1)) tally.failures.push_back(where + ": key " + std::to_string(key) + " is in " + std::to_string(covering) + " zones");
        ++tally.keysChecked;
        const std::string problem = compareKey(*zone, module, instrument, *sub, *sample, key, compared.insert({zone, sample}).second);
        if (!problem.empty()) tally.failures.push_back(where + ", " + zone->what + ": " + problem);
    }
}

// ---- The SoundFont, read by libgig ----------------------------------------

std::vector<int16_t> soundFontFrames(sf2::Sample& sample)
{
    std::vector<int16_t> frames(static_cast<size_t>(std::max<long>(sample.GetTotalFrameCount(), 0)));
    if (frames.empty()) return frames;
    sample.SetPos(0);
    const unsigned long got = sample.Read(frames.data(), frames.size());
    frames.resize(got);
    return frames;
}

// Each preset's zones, by the module's instrument number (preset + 1).
std::map<uint32_t, std::vector<Zone>> soundFontZones(const std::string& path, std::string& problem)
{
    std::map<uint32_t, std::vector<Zone>> out;
    try {
        RIFF::File riff(path);
        sf2::File font(&riff);
        for (int p = 0; p < font.GetPresetCount(); ++p) {
            sf2::Preset* preset = font.GetPreset(p);
            const uint32_t number = preset->Bank * 128u + preset->PresetNum + 1u;
            std::vector<Zone>& zones = out[number];
            for (int r = 0; r < preset->GetRegionCount(); ++r) {
                sf2::Instrument* instrument = preset->GetRegion(r)->pInstrument;
                if (!instrument) continue;
                for (int z = 0; z < instrument->GetRegionCount(); ++z) {
                    sf2::Region* region = instrument->GetRegion(z);
                    sf2::Sample* sample = region->GetSample();
                    if (!sample) continue;
                    if (sample->SampleType == sf2::Sample::RIGHT_SAMPLE) continue;  // its left zone stands for both
                    Zone zone;
                    zone.lowKey = region->loKey;
                    zone.highKey = region->hiKey;
                    zone.rootKey = region->overridingRootKey >= 0 ? region->overridingRootKey : sample->OriginalPitch;
                    zone.cents = static_cast<int8_t>(sample->PitchCorrection) + region->GetFineTune();
                    zone.transpose = region->GetCoarseTune();
                    zone.rate = sample->SampleRate;
                    zone.looped = region->HasLoop;
                    zone.pingPong = false;
                    zone.unrolled = true;
                    zone.loopStart = region->LoopStart;
                    zone.loopEnd = region->LoopEnd;
                    zone.stereo = sample->SampleType == sf2::Sample::LEFT_SAMPLE;
                    zone.frames = soundFontFrames(*sample);
                    zone.what = "zone " + std::to_string(z) + " (" + sample->Name + ")";
                    zones.push_back(zone);
                }
            }
        }
    } catch (RIFF::Exception& e) {
        problem = "libgig cannot read it: " + e.Message;
    }
    return out;
}

// ---- SFZ, parsed here -------------------------------------------------------

uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return at + 4 <= b.size() ? b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24 : 0; }
uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0; }

std::vector<uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The regions of an .sfz file and the instrument number its first line names.
std::vector<Zone> sfzZones(const fs::path& path, uint32_t& number, std::string& problem)
{
    std::ifstream in(path);
    std::vector<std::map<std::string, std::string>> regions;
    std::map<std::string, std::string> group;
    std::map<std::string, std::string>* current = nullptr;
    number = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("// Instrument ", 0) == 0) number = static_cast<uint32_t>(std::strtoul(line.c_str() + 14, nullptr, 10));
        if (const size_t comment = line.find("//"); comment != std::string::npos) line.erase(comment);
        if (line.empty()) continue;
        if (line == "<group>") {
            group.clear();
            current = &group;
        } else if (line == "<region>") {
            regions.push_back(group);
            current = &regions.back();
        } else if (const size_t equals = line.find('='); equals != std::string::npos && current) {
            (*current)[line.substr(0, equals)] = line.substr(equals + 1);
        } else {
            problem = "a line that is no opcode: " + line;
            return {};
        }
    }
    std::vector<Zone> zones;
    for (size_t r = 0; r < regions.size(); ++r) {
        std::map<std::string, std::string>& o = regions[r];
        Zone zone;
        zone.what = "region " + std::to_string(r) + " (" + o["sample"] + ")";
        const std::vector<uint8_t> wave = readFile(path.parent_path() / o["sample"]);
        const std::vector<uint8_t> format = riffChunk(wave, "fmt "), data = riffChunk(wave, "data"), smpl = riffChunk(wave, "smpl");
        if (format.size() < 16) {
            problem = zone.what + ": the WAVE file is missing or has no fmt chunk";
            return {};
        }
        const uint16_t channels = u16(format, 2), bits = u16(format, 14);
        zone.rate = u32(format, 4);
        zone.stereo = channels == 2;
        const size_t frameBytes = static_cast<size_t>(channels) * (bits / 8);
        for (size_t at = 0; frameBytes && at + frameBytes <= data.size(); at += frameBytes)
            zone.frames.push_back(bits == 8 ? static_cast<int16_t>((data[at] - 128) * 256) : static_cast<int16_t>(data[at] | data[at + 1] << 8));
        zone.lowKey = std::stoi(o["lokey"]);
        zone.highKey = std::stoi(o["hikey"]);
        zone.rootKey = std::stoi(o["pitch_keycenter"]);
        zone.cents = std::stoi(o["tune"]);
        zone.transpose = o.count("transpose") ? std::stoi(o["transpose"]) : 0;
        zone.looped = o["loop_mode"] != "no_loop";
        zone.pingPong = o.count("loop_type") && o["loop_type"] == "alternate";
        zone.unrolled = false;
        zone.loopStart = zone.looped ? static_cast<uint32_t>(std::stoul(o["loop_start"])) : 0;
        zone.loopEnd = zone.looped ? static_cast<uint32_t>(std::stoul(o["loop_end"])) + 1 : 0;
        // The region's loop is the WAVE file's first smpl loop.
        const bool smplLoop = smpl.size() >= 60 && u32(smpl, 28) > 0;
        if (smplLoop != zone.looped || (zone.looped && (u32(smpl, 44) != zone.loopStart || u32(smpl, 48) + 1 != zone.loopEnd ||
                                                        (u32(smpl, 40) == 1) != zone.pingPong))) {
            problem = zone.what + ": the region's loop is not the WAVE file's smpl loop";
            return {};
        }
        zones.push_back(zone);
    }
    return zones;
}

// ---- FluidSynth --------------------------------------------------------------

// Both channels of a rendering, mixed.
std::vector<float> mixed(const FluidRendering& rendering)
{
    std::vector<float> out = rendering.left;
    for (size_t i = 0; i < out.size(); ++i) out[i] += rendering.right[i];
    return out;
}

double rms(const std::vector<float>& wave, double from, double to)
{
    const size_t a = static_cast<size_t>(std::max(0.0, from) * renderRate), b = std::min(wave.size(), static_cast<size_t>(to * renderRate));
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += static_cast<double>(wave[i]) * wave[i];
    return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0;
}

// The sample's point at fractional position `at`, through its loop.
double pointAt(const XmpSample& sample, double at)
{
    const bool looped = (sample.flg & XMP_SAMPLE_LOOP) && sample.lpe > sample.lps;
    if (looped && at >= sample.lpe) {
        const double length = sample.lpe - sample.lps;
        if (sample.flg & XMP_SAMPLE_LOOP_BIDIR) {
            const double q = std::fmod(at - sample.lps, 2 * length);
            at = q < length ? sample.lps + q : sample.lpe - 1 - (q - length);
        } else {
            at = sample.lps + std::fmod(at - sample.lps, length);
        }
    }
    const size_t i = static_cast<size_t>(at);
    if (i + 1 >= sample.frames.size()) return i < sample.frames.size() ? sample.frames[i] : 0;
    const double f = at - static_cast<double>(i);
    return sample.frames[i] * (1 - f) + sample.frames[i + 1] * f;
}

// Both signals through the same low-pass filter (two one-pole stages at
// 3 kHz): what is left is the pitch and the shape, not the synthesiser's
// own filter near the top of the band nor the aliasing of a sample played
// faster than the output's rate.
void lowPass(std::vector<double>& signal)
{
    const double a = 1 - std::exp(-2 * 3.14159265358979 * 3000.0 / renderRate);
    for (int pass = 0; pass < 2; ++pass) {
        double y = 0;
        for (double& x : signal) x = y += a * (x - y);
    }
}

// The normalised correlation of the rendering with the sample played at
// `step` points per output frame, over `from`..`to` seconds, both low-passed
// alike; -2 when the window holds too little to tell.
double correlation(const std::vector<float>& wave, const XmpSample& sample, double step, double from, double to)
{
    const size_t a = static_cast<size_t>(from * renderRate), b = std::min(wave.size(), static_cast<size_t>(to * renderRate));
    if (b < a + 200) return -2;
    std::vector<double> x(wave.begin(), wave.begin() + static_cast<std::ptrdiff_t>(b)), y(b);
    for (size_t n = 0; n < b; ++n) y[n] = pointAt(sample, n * step);
    lowPass(x);
    lowPass(y);
    // Segment by segment, so that the envelope's changes of level count
    // for nothing; a pitch off the mark still drifts the later ones apart.
    constexpr size_t segment = 256;
    double together = 0, apart = 0, sampleEnergy = 0;
    for (size_t first = a; first + segment / 2 <= b; first += segment) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t n = first; n < std::min(b, first + segment); ++n) {
            xy += x[n] * y[n];
            xx += x[n] * x[n];
            yy += y[n] * y[n];
        }
        together += xy;
        apart += std::sqrt(xx * yy);
        sampleEnergy += yy;
    }
    if (apart < 1e-9 || sampleEnergy / static_cast<double>(b - a) < 1e4) return -2;  // silence in the window
    return together / apart;
}

// The checks played through FluidSynth for one instrument's first mono zone.
void playInstrument(FluidRenderer& synth, const std::string& where, uint32_t number, const Zone& zone, const XmpInstrument& instrument,
                    const XmpModule& module, double delaySeconds, int sustainCentibels, double releaseSeconds, Tally& tally)
{
    const int key = std::clamp(zone.rootKey - zone.transpose, zone.lowKey, zone.highKey);
    const XmpSub* sub = nullptr;
    const XmpSample* sample = keySample(module, instrument, key, sub);
    if (!sample) return;
    const double step = xmpKeyRate(module, instrument, *sub, key) / renderRate;
    // A sustain loop (whose points libxmp does not give) loops while held too.
    const bool looped = ((sample->flg & XMP_SAMPLE_LOOP) && sample->lpe > sample->lps) || (sample->flg & XMP_SAMPLE_SLOOP);
    const double lengthSeconds = sample->frames.size() / step / renderRate;
    const double start = delaySeconds + 0.004;
    const double window = std::min(0.05, lengthSeconds - start - 0.002);
    bool any = false;
    // The key, then an octave above it (below, when above would play the
    // points faster than the output's rate and fold their top down).
    const int octave = step * 2 <= 1 && key + 12 <= zone.highKey ? 12 : key - 12 >= zone.lowKey ? -12 : 0;
    std::vector<int> shifts = {0};
    if (octave) shifts.push_back(octave);
    for (const int shift : shifts) {
        const double shiftedStep = step * std::exp2(shift / 12.0);
        const double end = start + (shift > 0 ? window / 2 : window);
        const std::vector<float> wave = mixed(synth.render(number - 1, {{key + shift, 0, 5}}, end + 0.01, true));
        const double c = correlation(wave, *sample, shiftedStep, start, end);
        if (c == -2) continue;
        any = true;
        tally.lowestCorrelation = std::min(tally.lowestCorrelation, c);
        // Noise (a hi-hat) played at a fraction of its rate correlates less
        // than a tone, since the synthesiser's interpolation and filter are
        // not ours; a semitone off correlates near 0.
        if (c < 0.8)
            tally.failures.push_back(where + ": key " + std::to_string(key + shift) + " sounds unlike the sample at libxmp's pitch (correlation " +
                                     std::to_string(c) + ")");
    }
    if (!any) {
        ++tally.notRendered;
        return;
    }
    ++tally.rendered;
    // Held well past the sample's end: a loop sounds on, else silence.
    const double past = start + lengthSeconds + 0.05;
    const std::vector<float> held = mixed(synth.render(number - 1, {{key, 0, past + 0.2}}, past + 0.1, true));
    if (!looped && rms(held, past, past + 0.1) > 1e-4)
        tally.failures.push_back(where + ": the unlooped sample still sounds after its end");
    if (looped && sustainCentibels < 600 && rms(held, past, past + 0.1) < 1e-5)
        tally.failures.push_back(where + ": the looped sample falls silent while held");
    // A release of some length is heard after the key is let go, then ends.
    if (looped && sustainCentibels < 600 && releaseSeconds >= 0.05 && releaseSeconds < 5) {
        const double off = std::max(0.3, start + 0.1);
        const std::vector<float> released = mixed(synth.render(number - 1, {{key, 0, off}}, off + releaseSeconds + 0.3, true));
        const double before = rms(released, off - 0.03, off);
        if (before > 1e-4) {
            if (rms(released, off + 0.005, off + 0.025) < before * 0.05)
                tally.failures.push_back(where + ": nothing is heard of the release");
            if (rms(released, off + releaseSeconds + 0.1, off + releaseSeconds + 0.3) > before * 0.02)
                tally.failures.push_back(where + ": the release does not end");
        }
    }
}

// ---- The tool --------------------------------------------------------------

// The tool's standard output with `arguments`; its exit status in `status`.
std::string runTool(const std::string& tool, const std::vector<std::string>& arguments, int& status)
{
    int out[2];
    if (pipe(out) != 0) return "";
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(out[1], STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(out[0]);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    status = -1;
    int raw = 0;
    if (child > 0 && waitpid(child, &raw, 0) == child) status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return text;
}

// A JSON string's text from `at` (just past its opening quote).
std::string jsonString(const std::string& json, size_t at)
{
    std::string out;
    for (; at < json.size() && json[at] != '"'; ++at) {
        if (json[at] == '\\' && at + 1 < json.size()) ++at;
        out += json[at];
    }
    return out;
}

// Each module file of the grab's JSON with the paths of the files it wrote.
std::vector<std::pair<std::string, std::vector<std::string>>> writtenFiles(const std::string& json)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (size_t at = 0; (at = json.find('"', at)) != std::string::npos;) {
        if (json.compare(at, 9, "\"file\": \"") == 0) {
            out.push_back({jsonString(json, at + 9), {}});
            at += 9;
        } else if (json.compare(at, 9, "\"path\": \"") == 0 && !out.empty()) {
            // Only files written whole or as far as their module holds them.
            const std::string path = jsonString(json, at + 9);
            const size_t result = json.find("\"result\": \"", at);
            const std::string outcome = result == std::string::npos ? "" : jsonString(json, result + 11);
            if (outcome == "written" || outcome == "cut short") out.back().second.push_back(path);
            at += 9;
        } else {
            ++at;
        }
    }
    return out;
}

bool endsWith(const std::string& text, const std::string& end) { return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0; }

} // namespace

int main(int argc, char** argv)
{
    CorpusRun run;
    int stopStatus = 0;
    if (!startCorpusRun(argc, argv, "samplerConformance", "sampler", "sampler-corpus", run, stopStatus)) return stopStatus;
    const auto& [tool, cache, corpus, scratch] = run;
    std::error_code ignored;

    Tally soundFonts, sfz;
    std::map<std::string, XmpModule> sources;
    int soundFontFiles = 0, sfzFiles = 0;
    for (const char* format : {"sf2", "sfz"}) {
        Tally& tally = std::strcmp(format, "sf2") ? sfz : soundFonts;
        int status = 0;
        const std::string json = runTool(tool, {"grab", "-j", "1", "--instruments", "--format", format, "--json", "-r", cache + "/tree", "-o",
                                                (scratch / format).string()},
                                         status);
        // Samples that real modules cut short are saved as far as they go, with status 1.
        if (status != 0 && status != 1) {
            std::printf("FAIL   tarnwick grab --instruments --format %s over the corpus exits %d\n", format, status);
            return 1;
        }
        for (const auto& written : writtenFiles(json)) {
            const std::string& module = written.first;
            const std::vector<std::string>& paths = written.second;
            ++tally.modules;
            if (!sources.count(module)) {
                XmpModule source;
                const auto entry = std::find_if(corpus.begin(), corpus.end(), [&](const CorpusModule& m) { return fs::equivalent(m.path, module, ignored); });
                if (entry != corpus.end() && entry->format == ModuleFormat::mod) source.middleCRate = palMiddleCRate;
                if (!loadWithLibxmp(module, source)) {
                    // Nothing to hold its files against: a failure, not a pass.
                    ++tally.unloadable;
                    tally.failures.push_back(module + ": libxmp does not load it (or fails on it)");
                    continue;
                }
                sources[module] = std::move(source);
            }
            const XmpModule& source = sources[module];
            auto instrumentOf = [&](uint32_t number) -> const XmpInstrument* {
                return number >= 1 && number <= source.instruments.size() ? &source.instruments[number - 1] : nullptr;
            };
            if (!std::strcmp(format, "sf2")) {
                int fonts = 0;
                for (const std::string& path : paths) {
                    if (!endsWith(path, ".sf2")) continue;
                    ++fonts;
                    ++soundFontFiles;
                    std::string problem;
                    const std::map<uint32_t, std::vector<Zone>> presets = soundFontZones(path, problem);
                    if (!problem.empty()) {
                        tally.failures.push_back(path + ": " + problem);
                        continue;
                    }
                    FluidRenderer synth(path);
                    if (!synth.loaded()) tally.failures.push_back(path + ": FluidSynth does not load it");
                    RIFF::File riff(path);
                    sf2::File font(&riff);
                    for (int p = 0; p < font.GetPresetCount(); ++p) {
                        sf2::Preset* preset = font.GetPreset(p);
                        const uint32_t number = preset->Bank * 128u + preset->PresetNum + 1u;
                        const XmpInstrument* instrument = instrumentOf(number);
                        const std::string where = path + " instrument " + std::to_string(number);
                        if (!instrument) {
                            tally.failures.push_back(where + ": libxmp has no such instrument");
                            continue;
                        }
                        const std::vector<Zone>& zones = presets.at(number);
                        compareInstrument(where, zones, source, *instrument, tally);
                        if (!synth.loaded()) continue;
                        // The first mono zone, played.
                        for (int r = 0; r < preset->GetRegionCount(); ++r) {
                            sf2::Instrument* inst = preset->GetRegion(r)->pInstrument;
                            for (int z = 0; inst && z < inst->GetRegionCount(); ++z) {
                                sf2::Region* region = inst->GetRegion(z);
                                if (!region->GetSample() || region->GetSample()->SampleType != sf2::Sample::MONO_SAMPLE) continue;
                                const auto zone = std::find_if(zones.begin(), zones.end(), [&](const Zone& candidate) {
                                    return candidate.lowKey == region->loKey && candidate.highKey == region->hiKey;
                                });
                                if (zone == zones.end()) continue;
                                playInstrument(synth, where, number, *zone, *instrument, source, region->GetEG1PreAttackDelay(),
                                               region->GetEG1Sustain(), region->GetEG1Release(), tally);
                                r = preset->GetRegionCount();
                                break;
                            }
                        }
                    }
                    if (!synth.complaints().empty()) tally.failures.push_back(path + ": FluidSynth says " + synth.complaints().front());
                }
                if (fonts != 1) tally.failures.push_back(module + ": " + std::to_string(fonts) + " SoundFonts written");
            } else {
                for (const std::string& path : paths) {
                    if (!endsWith(path, ".sfz")) continue;
                    ++sfzFiles;
                    uint32_t number = 0;
                    std::string problem;
                    const std::vector<Zone> zones = sfzZones(path, number, problem);
                    const XmpInstrument* instrument = instrumentOf(number);
                    if (!problem.empty()) {
                        tally.failures.push_back(path + ": " + problem);
                    } else if (!instrument) {
                        tally.failures.push_back(path + ": libxmp has no instrument " + std::to_string(number));
                    } else {
                        compareInstrument(path, zones, source, *instrument, tally);
                    }
                }
            }
        }
    }
    // The first differences, then how many of each kind (numbers left out).
    std::map<std::string, int> kinds;
    std::ofstream all(scratch / "differences.txt");
    for (const Tally* tally : {&soundFonts, &sfz})
        for (size_t i = 0; i < tally->failures.size(); ++i) {
            all << tally->failures[i] << "\n";
            if (i < 20) std::printf("FAIL   %s\n", tally->failures[i].c_str());
            std::string kind = tally->failures[i].substr(tally->failures[i].rfind(": ") + 2);
            for (char& c : kind)
                if (c >= '0' && c <= '9') c = '#';
            ++kinds[kind];
        }
    for (const auto& [kind, count] : kinds) std::printf("FAIL   %d x %s\n", count, kind.c_str());
    if (!kinds.empty()) std::printf("(every difference is in %s)\n", (scratch / "differences.txt").string().c_str());
    std::printf("SoundFont conformance: %d modules (%d libxmp cannot load), %d SoundFonts, %d instruments, %d zones, %d keys held against "
                "libxmp, %d instruments played by FluidSynth (%d too short or quiet to tell; lowest correlation with the sample at libxmp's "
                "pitch %.3f); %zu differences\n",
                soundFonts.modules, soundFonts.unloadable, soundFontFiles, soundFonts.instruments, soundFonts.zones, soundFonts.keysChecked,
                soundFonts.rendered, soundFonts.notRendered, soundFonts.lowestCorrelation, soundFonts.failures.size());
    std::printf("SFZ conformance: %d modules, %d .sfz files, %d instruments, %d regions, %d keys held against libxmp and the WAVE files; "
                "%zu differences\n",
                sfz.modules, sfzFiles, sfz.instruments, sfz.zones, sfz.keysChecked, sfz.failures.size());
    const bool clean = soundFonts.failures.empty() && sfz.failures.empty() && soundFontFiles > 0 && sfzFiles > 0;
    if (!soundFontFiles || !sfzFiles) std::printf("FAIL   no SoundFont or no SFZ file was written\n");
    if (clean) fs::remove_all(scratch, ignored);
    return clean ? 0 : 1;
}
