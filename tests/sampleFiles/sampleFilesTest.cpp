// The sample file writers, each file read back by a reader that shares no
// code with them: libsndfile (frames, rate, points, the loops through its
// instrument query) and its sndfile-info (no error or warning) for WAVE,
// AIFF, FLAC and 8SVX; the flac tools for what FLAC keeps beside the points;
// libxmp for ITS, loaded as the sample of a minimal IT module.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <xmp.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sampleFiles/aiffFile.h"
#include "sampleFiles/eightSvxFile.h"
#include "sampleFiles/flacFile.h"
#include "sampleFiles/itsFile.h"
#include "sampleFiles/waveFile.h"
#include "support/itsModule.h"
#include "support/testFiles.h"

namespace {

// The writers get this text as the tool's name, and the tests look for it as WAVE's software
// string and FLAC's ENCODER tag. The AIFF test spells the same words out in its expected comment,
// so the two must change together.
constexpr const char* toolName = "tarnwick 9.8.7";

// One sound and the loops it carries. `what` also becomes the scratch file's name and the test's
// name, both with punctuation replaced or dropped, so two cases must differ in their letters or
// digits. A loop's end is exclusive: {1000, 5000} on 5000 frames runs to the last one.
struct SampleCase {
    const char* what;
    uint32_t frames;
    uint8_t channels, bits;
    uint32_t rate;
    SampleLoop loop, sustainLoop;
    const char* name;
    const char* songName;
};

// GoogleTest finds this by argument lookup and prints the case's description in its messages;
// without it a failing parameter would show as raw bytes.
void PrintTo(const SampleCase& c, std::ostream* out) { *out << c.what; }

// The zero start and end matter beside the kind: the ITS test compares the header's sustain fields
// with them directly, so a sample without a sustain loop must have 0 in both.
const SampleLoop noLoop = {0, 0, loopNone, {}};

// Lengths odd and even, loops that end before and at the sample's end, the
// full range of point values (the generator sweeps them), empty names.
const SampleCase sampleCases[] = {
    {"8-bit mono, odd length, forward loop inside", 1001, 1, 8, 8363, {100, 900, loopForward, {}}, noLoop, "snare  ", "odd song"},
    {"16-bit mono, ping-pong loop to the end", 5000, 1, 16, 44100, {1000, 5000, loopPingPong, {}}, noLoop, "bass", "song"},
    {"8-bit stereo, odd length, no loop", 333, 2, 8, 22050, noLoop, noLoop, "left and right", "stereo song"},
    {"16-bit stereo, loop and sustain loop", 7000, 2, 16, 32000, {2000, 7000, loopForward, {}}, {500, 1500, loopPingPong, {}}, "pad",
     "two loops"},
    {"8-bit mono, sustain loop only", 4000, 1, 8, 16726, noLoop, {10, 3000, loopForward, {}}, "held", "held song"},
    {"8-bit mono, no names, no loop", 64, 1, 8, 8000, noLoop, noLoop, "", ""},
    {"16-bit mono, a rate outside FLAC's subset", 1000, 1, 16, 88024, noLoop, noLoop, "fast", "song"},
};

// Points that run through every value of their width and jump about.
std::vector<uint8_t> pointsFor(const SampleCase& c)
{
    const size_t count = static_cast<size_t>(c.frames) * c.channels;
    std::vector<uint8_t> bytes(count * (c.bits / 8));
    // A fixed seed gives the same points on each run, so a mismatch reported at some index can be
    // reproduced.
    uint32_t state = 12345;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        // Every third point is a ramp whose two bytes are equal, cut to 16 bits: i = 3 gives
        // 0x0303. In 8 bits the ramp takes 256 different values over the first 768 points, as 3
        // shares no factor with 256. The points between come from the generator's upper half.
        const uint16_t value = static_cast<uint16_t>(i % 3 == 0 ? i * 257 : state >> 16);
        if (c.bits == 8) {
            bytes[i] = static_cast<uint8_t>(value);
        } else {
            // 16-bit points are stored low byte first, the order in which `asShort` puts them
            // together again.
            bytes[2 * i] = static_cast<uint8_t>(value);
            bytes[2 * i + 1] = static_cast<uint8_t>(value >> 8);
        }
    }
    return bytes;
}

// Keeps the source bytes alive beside the sample that refers to them. The sample is made from the
// address of the storage of `points`, so that vector must not be resized, nor the fixture copied
// and the original dropped, while a writer still needs the sample.
struct Fixture {
    std::vector<uint8_t> points;
    DecodedSample sample;
    explicit Fixture(const SampleCase& c) : points(pointsFor(c))
    {
        sample = DecodedSample{points.data(), c.frames, c.channels, c.bits, c.rate, c.loop, c.sustainLoop, c.name, c.songName, toolName};
    }
    // Point `index` as libsndfile reads it into 16 bits.
    int16_t asShort(size_t index) const
    {
        // Points are signed. An 8-bit one fills the upper byte of the 16-bit value: 0x7F becomes
        // 32512 and 0x80 becomes -32768.
        if (sample.bits == 8) return static_cast<int16_t>(static_cast<int8_t>(points[index]) * 256);
        return static_cast<int16_t>(points[2 * index] | (points[2 * index + 1] << 8));
    }
};

// Turns whatever is neither a letter nor a digit into an underscore. The commands put paths in
// single quotes, and one description holds an apostrophe ("FLAC's"), which would end the quoting
// early.
std::string scratchName(const SampleCase& c, const char* extension)
{
    std::string name;
    for (const char* p = c.what; *p; ++p) name += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return name + "." + extension;
}

// Copies the file's bytes out to disk and returns the path, so a test can release the built file
// and let the readers work from the copy.
std::string saved(const SampleFile& file, const std::string& name)
{
    return writeScratchFile(name, std::vector<uint8_t>(file.bytes, file.bytes + file.size));
}

// Runs a shell command and returns what it prints on both output streams. Failure is reported
// inside the text, so a caller that expects "" also notices a command that fails without a word.
std::string commandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "cannot run " + command;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // This is the raw wait status, not the exit code: with the usual encoding an exit code of 1
    // shows as 256. The callers only look for the words, not the number.
    const int status = pclose(pipe);
    if (status != 0) out += "\n(exit status " + std::to_string(status) + ")";
    return out;
}

// libsndfile notes every odd-sized "data" chunk, also one that RIFF's pad
// byte follows as the format asks (its own writer makes such files): the
// one line that is no fault of the file.
const char* const oddDataNote = "*** 'data' chunk should be an even number of bytes in length.\n";

// sndfile-info's words for what it finds wrong in a file.
void expectCleanInfo(const std::string& path)
{
    std::string info = commandOutput("sndfile-info '" + path + "'");
    // The line is blanked before the search below, because a directory or case name could itself
    // contain one of the sought words.
    const size_t fileLine = info.find("File : ");  // the path, whatever words it holds
    if (fileLine != std::string::npos) info.erase(fileLine, info.find('\n', fileLine) - fileLine);
    // One note is taken out, the first. A second one would leave its "***" behind and fail the
    // check.
    const size_t note = info.find(oddDataNote);
    if (note != std::string::npos) info.erase(note, std::strlen(oddDataNote));
    // The words lack their first letter so that "Error" and "error" both match. "(exit status" is
    // the mark `commandOutput` adds, which makes a missing or failing tool count as a complaint.
    for (const char* sign : {"rror", "arning", "nknown", "hould", "esync", "denied", "***", "(exit status"})
        EXPECT_EQ(info.find(sign), std::string::npos) << "sndfile-info on " << path << ":\n" << info;
}

// What libsndfile reports about one file. The defaults are what a failed open leaves: no frames,
// no instrument and empty strings, which the comparisons that follow can still read.
struct ReadBack {
    // libsndfile wants the format field to be 0 when a file is opened for reading, which the empty
    // braces provide.
    SF_INFO info{};
    std::vector<int16_t> points;
    bool hasInstrument = false;
    SF_INSTRUMENT instrument{};
    std::string title, software, album, comment;
};

ReadBack readBack(const std::string& path)
{
    ReadBack back;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &back.info);
    if (!file) {
        // The failure is recorded without a fatal assertion, since those return nothing and cannot
        // stand in a function with a result. With no handle to ask, the null argument fetches the
        // error of the last failed open.
        ADD_FAILURE() << "libsndfile cannot open " << path << ": " << sf_strerror(nullptr);
        return back;
    }
    // The buffer needs room for frames times channels points, while the read call below counts in
    // frames.
    back.points.resize(static_cast<size_t>(back.info.frames) * back.info.channels);
    EXPECT_EQ(sf_readf_short(file, back.points.data(), back.info.frames), back.info.frames);
    back.hasInstrument = sf_command(file, SFC_GET_INSTRUMENT, &back.instrument, sizeof back.instrument) == SF_TRUE;
    // A string the file lacks comes back as null and is treated as "", so a case with empty names
    // passes whether the writer leaves the text out or stores it empty. The copy is needed because
    // libsndfile owns the text and the file is closed below.
    auto text = [&](int kind) { const char* value = sf_get_string(file, kind); return std::string(value ? value : ""); };
    back.title = text(SF_STR_TITLE);
    back.software = text(SF_STR_SOFTWARE);
    back.album = text(SF_STR_ALBUM);
    back.comment = text(SF_STR_COMMENT);
    sf_close(file);
    return back;
}

// Compares the points one by one after making sure that both sides have the same shape.
void expectPoints(const Fixture& f, const ReadBack& back)
{
    // These two must stop the function: the loop indexes the source by the number of points read
    // back, and a longer file would run past the source's end. The stop ends this helper, not the
    // calling test.
    ASSERT_EQ(back.info.frames, f.sample.frames);
    ASSERT_EQ(back.info.channels, f.sample.channels);
    EXPECT_EQ(back.info.samplerate, static_cast<int>(f.sample.rate));
    // Counts all mismatches but prints the first three, so a file that is wrong throughout doesn't
    // bury the log.
    size_t wrong = 0;
    for (size_t i = 0; i < back.points.size(); ++i)
        if (back.points[i] != f.asShort(i) && wrong++ < 3) ADD_FAILURE() << "point " << i << ": " << back.points[i] << ", not " << f.asShort(i);
    EXPECT_EQ(wrong, 0u);
}

// The value expected for a name read back: trailing spaces go, inner ones stay, so "snare  "
// becomes "snare" and "left and right" is unchanged.
std::string trimmed(const char* text)
{
    std::string out = text;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

void expectLoop(const SF_INSTRUMENT& instrument, int index, const SampleLoop& loop, int mode)
{
    // Checked first because the array has a fixed size and entries from `loop_count` on hold
    // nothing the file said.
    ASSERT_LT(index, instrument.loop_count);
    EXPECT_EQ(instrument.loops[index].mode, mode) << "loop " << index;
    EXPECT_EQ(instrument.loops[index].start, loop.start) << "loop " << index;
    EXPECT_EQ(instrument.loops[index].end, loop.end) << "loop " << index;
}

// A missing loop would also come out as forward, so callers test for loopNone before they ask.
int sndfileMode(const SampleLoop& loop) { return loop.kind == loopPingPong ? SF_LOOP_ALTERNATING : SF_LOOP_FORWARD; }

class SampleFiles : public testing::TestWithParam<SampleCase> {};

TEST_P(SampleFiles, WaveReadsBackWithItsNamesAndTheSmplLoops)
{
    const SampleCase& c = GetParam();
    Fixture f(c);
    // The same sound is written without and with the loop chunk. The two extensions keep the files
    // apart on disk.
    for (bool smpl : {false, true}) {
        SCOPED_TRACE(smpl ? "with smpl" : "without smpl");
        SampleFile file{};
        ASSERT_EQ(buildWaveFile(f.sample, WaveOptions{smpl}, file).status, sampleFileBuilt);
        const std::string path = saved(file, scratchName(c, smpl ? "smpl.wav" : "wav"));
        EXPECT_EQ(file.size % 2, 0u) << "the data chunk's pad byte";
        releaseSampleFile(file);
        expectCleanInfo(path);
        const ReadBack back = readBack(path);
        expectPoints(f, back);
        EXPECT_EQ(back.title, trimmed(c.name));
        EXPECT_EQ(back.album, c.songName);
        EXPECT_EQ(back.software, toolName);
        // With the option on, an instrument is expected even from a sample without loops, which
        // then has a loop count of 0.
        EXPECT_EQ(back.hasInstrument, smpl);
        if (!smpl) continue;
        EXPECT_EQ(back.instrument.basenote, 60);
        // Counts the loops that exist, the ordinary one first. The sample with two has 2000 to
        // 7000 at index 0 and 500 to 1500 at index 1; the one with a sustain loop alone has that
        // loop at index 0.
        int index = 0;
        for (const SampleLoop& loop : {c.loop, c.sustainLoop})
            if (loop.kind != loopNone) expectLoop(back.instrument, index++, loop, sndfileMode(loop));
        EXPECT_EQ(back.instrument.loop_count, index);
    }
}

// The INST chunk's play mode of its sustain (0) or release (1) loop, read
// from the file: libsndfile reports every looping mode as forward.
uint16_t aiffPlayMode(const SampleFile& file, int which)
{
    // Starts behind the 12 bytes of form header and type, and goes on while a whole 8-byte chunk
    // header still fits.
    for (uint32_t at = 12; at + 8 <= file.size;) {
        const uint32_t size = (file.bytes[at + 4] << 24) | (file.bytes[at + 5] << 16) | (file.bytes[at + 6] << 8) | file.bytes[at + 7];
        if (std::memcmp(file.bytes + at, "INST", 4) == 0) {
            // Past the chunk header (8 bytes) come 8 bytes of key, velocity and gain fields, then
            // 6 bytes for each loop, its play mode first. The release loop's mode is therefore 22
            // bytes after the chunk's start.
            const uint8_t* mode = file.bytes + at + 8 + 8 + 6 * which;
            return static_cast<uint16_t>((mode[0] << 8) | mode[1]);
        }
        // An odd-sized chunk is followed by a pad byte its size leaves out: a body of 5 bytes
        // moves the position on by 14.
        at += 8 + size + (size & 1);
    }
    // No chunk was found. The value equals neither of the modes the test expects (1 and 2), so the
    // comparison fails.
    return 0xFFFF;
}

TEST_P(SampleFiles, AiffReadsBackWithSustainAndReleaseLoops)
{
    const SampleCase& c = GetParam();
    Fixture f(c);
    SampleFile file{};
    ASSERT_EQ(buildAiffFile(f.sample, file).status, sampleFileBuilt);
    const std::string path = saved(file, scratchName(c, "aiff"));
    expectCleanInfo(path);
    const ReadBack back = readBack(path);
    expectPoints(f, back);
    EXPECT_EQ(back.title, trimmed(c.name));
    ASSERT_TRUE(back.hasInstrument);
    EXPECT_EQ(back.instrument.basenote, 60);
    // Held: the sustain loop, or the loop when there is no other; released: the loop.
    const SampleLoop held = c.sustainLoop.kind != loopNone ? c.sustainLoop : c.loop;
    // A sample with one ordinary loop gets it twice, as sustain and as release, and the count ends
    // at 2. With a sustain loop alone the second turn is skipped and the count ends at 1.
    int index = 0;
    for (const SampleLoop& loop : {held, c.loop}) {
        if (loop.kind == loopNone) continue;
        expectLoop(back.instrument, index, loop, SF_LOOP_FORWARD);
        EXPECT_EQ(aiffPlayMode(file, index), loop.kind == loopPingPong ? 2 : 1) << "INST loop " << index;
        ++index;
    }
    EXPECT_EQ(back.instrument.loop_count, index);
    // With an empty song name the whole first clause is expected to be absent, not left with empty
    // quotes.
    const std::string song = *c.songName ? std::string("from the song '") + c.songName + "', " : "";
    EXPECT_EQ(back.comment, song + "written by tarnwick 9.8.7");
    // Released this late because `aiffPlayMode` reads the bytes in memory, not the saved copy.
    releaseSampleFile(file);
}

TEST_P(SampleFiles, FlacIsBitExactAndKeepsTheWaveChunksAndLoopTags)
{
    const SampleCase& c = GetParam();
    Fixture f(c);
    SampleFile flac{}, wave{};
    ASSERT_EQ(buildFlacFile(f.sample, FlacOptions{flacDefaultLevel, true}, flac).status, sampleFileBuilt);
    // The WAVE file needs its loop chunk as well: the decoded FLAC file is compared with it byte
    // for byte further down.
    ASSERT_EQ(buildWaveFile(f.sample, WaveOptions{true}, wave).status, sampleFileBuilt);
    const std::string path = saved(flac, scratchName(c, "flac"));
    const std::string wavePath = saved(wave, scratchName(c, "wave-of-flac.wav"));
    releaseSampleFile(flac);
    releaseSampleFile(wave);
    expectCleanInfo(path);
    const ReadBack back = readBack(path);
    expectPoints(f, back);
    EXPECT_EQ(back.title, trimmed(c.name));
    EXPECT_EQ(back.album, c.songName);

    // The flac tool checks the stream (and its MD5), and rebuilds from the
    // kept chunks the very WAVE file the WAVE writer makes.
    EXPECT_EQ(commandOutput("flac -s -t '" + path + "'"), "");
    const std::string decoded = path + ".decoded.wav";
    // Judged by the exit status alone, so a remark printed by the tool does no harm here; the
    // comparison of the two files decides.
    EXPECT_EQ(commandOutput("flac -s -f -d --keep-foreign-metadata -o '" + decoded + "' '" + path + "'").find("exit status"), std::string::npos);
    EXPECT_EQ(readWholeFile(decoded), readWholeFile(wavePath));

    const std::string tags = commandOutput("metaflac --export-tags-to=- '" + path + "'");
    // The tags describe the ordinary loop: 100 to 900 gives LOOPSTART=100 and LOOPLENGTH=800. For
    // a sample without one, even if it has a sustain loop, the text that must be absent is the one
    // with 0.
    const bool looped = c.loop.kind != loopNone;
    EXPECT_EQ(tags.find("LOOPSTART=" + std::to_string(c.loop.start) + "\n") != std::string::npos, looped) << tags;
    EXPECT_EQ(tags.find("LOOPLENGTH=" + std::to_string(c.loop.end - c.loop.start) + "\n") != std::string::npos, looped) << tags;
    EXPECT_NE(tags.find(std::string("ENCODER=") + toolName), std::string::npos) << tags;
}

TEST_P(SampleFiles, EightSvxKeepsTheVoiceUpToTheLoopEndAndSaysWhatChanged)
{
    const SampleCase& c = GetParam();
    Fixture f(c);
    SampleFile file{};
    const SampleFileResult result = buildEightSvxFile(f.sample, file);
    ASSERT_EQ(result.status, sampleFileBuilt);
    const std::string path = saved(file, scratchName(c, "8svx"));
    // libsndfile has no instrument for 8SVX: the one-shot and repeat parts
    // from VHDR, the first chunk, big-endian.
    auto u32be = [&](uint32_t at) { return static_cast<uint32_t>(file.bytes[at] << 24 | file.bytes[at + 1] << 16 | file.bytes[at + 2] << 8 | file.bytes[at + 3]); };
    // The form header and type take 12 bytes and the chunk's own header 8 more, so its fields
    // start at 20: the one-shot length, then the repeat length at 24.
    ASSERT_EQ(std::memcmp(file.bytes + 12, "VHDR", 4), 0);
    const uint32_t oneShot = u32be(20), repeat = u32be(24);
    releaseSampleFile(file);
    expectCleanInfo(path);
    const ReadBack back = readBack(path);

    // The format has one loop. The ordinary loop wins, and the sustain loop serves when it is the
    // sole one.
    const SampleLoop loop = c.loop.kind != loopNone ? c.loop : c.sustainLoop;
    // What lies behind the loop's end is dropped: 1001 frames with a loop up to 900 leave 900.
    const uint32_t frames = loop.kind != loopNone ? loop.end : c.frames;
    // libsndfile reads the body to the end of the file: after an odd-sized
    // body, IFF's pad byte comes as one more (silent) point.
    ASSERT_EQ(back.info.frames, frames + (frames & 1));
    if (frames & 1) {
        EXPECT_EQ(back.points[frames], 0);
    }
    ASSERT_EQ(back.info.channels, 1);
    EXPECT_EQ(back.info.samplerate, static_cast<int>(c.rate > 65535 ? 65535 : c.rate));
    for (uint32_t frame = 0; frame < frames; ++frame) {
        int32_t value = f.asShort(static_cast<size_t>(frame) * c.channels);
        // Stereo is averaged at 16 bits and rounded down, and the upper byte is taken afterwards.
        // Left 100 and right 51 in 8 bits give 25600 + 13056, halved 19328, whose upper byte is
        // 75, read back as 19200.
        if (c.channels == 2) value = (value + f.asShort(static_cast<size_t>(frame) * 2 + 1)) >> 1;
        const int16_t expected = static_cast<int16_t>((value >> 8) * 256);
        ASSERT_EQ(back.points[frame], expected) << "frame " << frame;
    }
    // The expected report is built from the case alone. The 16-bit stereo sample with two loops
    // gives three bits: lowered to 8 bits, mixed to mono, sustain loop dropped. Nothing is cut
    // there, as its loop ends on the last frame.
    uint8_t changes = 0;
    if (c.bits == 16) changes |= changeLoweredTo8Bit;
    if (c.channels == 2) changes |= changeMixedToMono;
    if (c.rate > 65535) changes |= changeRateLimited;
    if (frames < c.frames) changes |= changeCutAtLoopEnd;
    if (c.loop.kind != loopNone && c.sustainLoop.kind != loopNone) changes |= changeSustainLoopDropped;
    if (loop.kind == loopPingPong) changes |= changePingPongAsForward;
    EXPECT_EQ(result.changes, changes);
    // Without a loop the whole sound is the one-shot part and the repeat length is 0.
    EXPECT_EQ(oneShot, loop.kind != loopNone ? loop.start : frames);
    EXPECT_EQ(repeat, loop.kind != loopNone ? loop.end - loop.start : 0);
}

TEST_P(SampleFiles, ItsLoadsThroughLibxmpWithItsFramesAndLoop)
{
    const SampleCase& c = GetParam();
    Fixture f(c);
    SampleFile file{};
    ASSERT_EQ(buildItsFile(f.sample, "SAMPLE.ITS", file).status, sampleFileBuilt);
    // The header is followed by the points and by nothing else, so the size is exact.
    ASSERT_EQ(file.size, itsHeaderBytes + f.points.size());
    // Reading the name as a C string also demands a zero byte directly after it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.bytes) + 4), "SAMPLE.ITS");
    // The sustain loop, which libxmp does not keep, from the header itself.
    EXPECT_EQ(itsField(file.bytes, 64), c.sustainLoop.start);
    EXPECT_EQ(itsField(file.bytes, 68), c.sustainLoop.end);
    EXPECT_EQ(itsField(file.bytes, 60), c.rate);
    std::vector<uint8_t> module = itModuleAround(file.bytes, file.size);
    releaseSampleFile(file);

    xmp_context context = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(context, module.data(), static_cast<long>(module.size())), 0);
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    ASSERT_EQ(info.mod->smp, 1);
    const xmp_sample& xs = info.mod->xxs[0];
    // The expected name is cut to 25 characters. The present cases are all shorter, so the cut
    // matters once a longer name is added.
    EXPECT_EQ(std::string(info.mod->xxi[0].name), trimmed(c.name).substr(0, 25));
    EXPECT_EQ(xs.len, static_cast<int>(c.frames));
    EXPECT_EQ((xs.flg & XMP_SAMPLE_16BIT) != 0, c.bits == 16);
    EXPECT_EQ((xs.flg & XMP_SAMPLE_LOOP) != 0, c.loop.kind != loopNone);
    if (c.loop.kind != loopNone) {
        EXPECT_EQ(xs.lps, static_cast<int>(c.loop.start));
        EXPECT_EQ(xs.lpe, static_cast<int>(c.loop.end));
        EXPECT_EQ((xs.flg & XMP_SAMPLE_LOOP_BIDIR) != 0, c.loop.kind == loopPingPong);
    }
    // libxmp keeps the left channel of a stereo sample: the block IT stores
    // first. After a loop's end it writes frames of its own, for its
    // interpolation.
    const uint32_t kept = c.loop.kind != loopNone ? c.loop.end : c.frames;
    for (uint32_t frame = 0; frame < kept; ++frame) {
        // The source is interleaved and the loaded sample holds one channel, so the source is
        // indexed by point (the left one of the frame) and the loaded data by frame.
        const size_t point = static_cast<size_t>(frame) * c.channels;
        const int16_t expected = f.asShort(point);
        const int16_t got = c.bits == 8 ? static_cast<int16_t>(static_cast<int8_t>(xs.data[frame]) * 256)
                                        : static_cast<int16_t>(xs.data[2 * frame] | (xs.data[2 * frame + 1] << 8));
        ASSERT_EQ(got, expected) << "frame " << frame;
    }
    // The module goes first, then the context that held it. The sample reference above points into
    // the module and ends its use here.
    xmp_release_module(context);
    xmp_free_context(context);
}

// GoogleTest wants unique test names without spaces or punctuation, so the description is reduced
// to its letters and digits: "8bitmonooddlengthforwardloopinside".
INSTANTIATE_TEST_SUITE_P(Cases, SampleFiles, testing::ValuesIn(sampleCases),
                         [](const testing::TestParamInfo<SampleCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// A sample whose file passes 32 bits is refused before any point is read
// (the data pointer is null), by every writer.
TEST(SampleFilesLimits, AFileThatWouldPass4GiBIsRefusedUnread)
{
    // The points would take 4294967280 × 2 × 2 = 17179869120 bytes, about 16 GiB. A size worked
    // out in 32 bits would wrap round and hide that.
    const DecodedSample huge{nullptr, 0xFFFFFFF0u, 2, 16, 8363, noLoop, noLoop, "big", "song", toolName};
    SampleFile file{};
    EXPECT_EQ(buildWaveFile(huge, WaveOptions{true}, file).status, sampleFileTooLarge);
    EXPECT_EQ(buildAiffFile(huge, file).status, sampleFileTooLarge);
    EXPECT_EQ(buildItsFile(huge, nullptr, file).status, sampleFileTooLarge);
    EXPECT_EQ(buildFlacFile(huge, FlacOptions{flacDefaultLevel, true}, file).status, sampleFileTooLarge);
    EXPECT_EQ(file.bytes, nullptr);
}

// Rates the formats cannot hold are lowered to their largest, and said so.
TEST(SampleFilesLimits, RatesAboveAFormatsLargestAreLoweredAndReported)
{
    std::vector<uint8_t> points(100, 0x10);
    // Two million exceeds what either format below can store, so both must lower it.
    const DecodedSample fast{points.data(), 100, 1, 8, 2000000, noLoop, noLoop, "fast", "song", toolName};
    SampleFile file{};
    SampleFileResult result = buildEightSvxFile(fast, file);
    // The bit is masked out, so other changes reported for the same file don't disturb the check.
    EXPECT_EQ(result.changes & changeRateLimited, changeRateLimited);
    std::string path = saved(file, "fast.8svx");
    releaseSampleFile(file);
    EXPECT_EQ(readBack(path).info.samplerate, 65535);

    result = buildFlacFile(fast, FlacOptions{flacDefaultLevel, false}, file);
    ASSERT_EQ(result.status, sampleFileBuilt);
    EXPECT_EQ(result.changes & changeRateLimited, changeRateLimited);
    path = saved(file, "fast.flac");
    releaseSampleFile(file);
    EXPECT_EQ(readBack(path).info.samplerate, static_cast<int>(flacLargestRate));
    EXPECT_EQ(commandOutput("flac -s -t '" + path + "'"), "");
}

// Vorbis comments are UTF-8: a name's bytes above 127 are kept as Latin-1.
TEST(SampleFilesLimits, FlacTagsKeepHighBytesAsLatin1)
{
    std::vector<uint8_t> points(10, 0);
    const DecodedSample sample{points.data(), 10, 1, 8, 8363, noLoop, noLoop, "caf\xe9", "na\xefve", toolName};
    SampleFile file{};
    ASSERT_EQ(buildFlacFile(sample, FlacOptions{flacDefaultLevel, false}, file).status, sampleFileBuilt);
    const std::string path = saved(file, "latin1.flac");
    releaseSampleFile(file);
    // The option keeps metaflac from converting the tags to the terminal's character set, so the
    // bytes compared are those in the file.
    const std::string tags = commandOutput("metaflac --no-utf8-convert --export-tags-to=- '" + path + "'");
    // The single byte 0xE9 must come out as the UTF-8 pair C3 A9, and 0xEF in the album as C3 AF.
    EXPECT_NE(tags.find("TITLE=caf\xc3\xa9\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("ALBUM=na\xc3\xafve\n"), std::string::npos) << tags;
}

} // namespace
