// The comparison with libxmp 4.5. Everything in which libxmp and our
// scanner/decoder legitimately differ is handled in this file, each case
// with its reason in the table of known differences below; everything else
// must match exactly.
#include "conformance/libxmpComparison.h"

#include <xmp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/byteReader.h"
#include "base/heapBlock.h"
#include "conformance/moduleCorpus.h"
#include "samples/decodeSample.h"
#include "scan/scanModule.h"

namespace {

// ------------------------------------------------------------------
// Known differences. A sample whose comparison differs counts as one of
// these only when the condition of the reason holds for it; otherwise the
// difference is a failure.
struct KnownDifference {
    const char* key;
    const char* reason;
};

const KnownDifference itNoDataForShortSample = {
    "it-length-le-1", "libxmp gives IT samples of length 1 or less no data; the scanner lists every non-zero length"};
const KnownDifference cutAtEndOfFile = {
    "cut-at-end-of-file",
    "the sample's data runs past the end of the file: libxmp keeps what is there at the length the header "
    "claims, the decoder decodes the whole frames that are there and lowers the length to them"};
const KnownDifference xmOddSixteenBit = {
    "xm-16bit-odd-length", "an XM 16-bit sample with an odd byte length: libxmp drops the odd byte"};
const KnownDifference stereoLeftOnly = {
    "stereo-left-block-only",
    "libxmp has no stereo samples and keeps only the left block of an IT or S3M stereo sample: only the left "
    "channel is compared"};
const KnownDifference s3mParapointerHighByte = {
    "s3m-parapointer-high-byte", "design: the S3M scanner ignores the high byte of the data parapointer"};
const KnownDifference s3mLowWordZero = {
    "s3m-length-low-word-0", "design: an S3M sample whose length has a low word of 0 is not listed"};
const KnownDifference s3mFullName = {
    "s3m-name-28th-byte", "design: an S3M name keeps 27 of its 28 bytes; libxmp keeps all 28"};

const KnownDifference modAdpcmLayout = {
    "mod-adpcm-layout",
    "design: MOD samples are laid end to end by their byte length (twice the length word), also behind an "
    "ADPCM-packed sample whose stored block is shorter, so the samples after one sit elsewhere than libxmp reads them"};

const KnownDifference* const knownDifferences[] = {
    &itNoDataForShortSample, &cutAtEndOfFile, &xmOddSixteenBit, &stereoLeftOnly,
    &s3mParapointerHighByte, &s3mLowWordZero, &s3mFullName,     &modAdpcmLayout,
};

// Facts about libxmp that every comparison below takes into account:
// - It rewrites frames from a loop's end on (and unrolls ping-pong loops), so
//   it loads a copy of the file with every loop flag cleared (withoutLoops).
//   That also keeps its handling of invalid loops (dropped or clamped) out
//   of the comparison.
// - Its sample buffer begins 4 guard bytes before `data`; exactly `len`
//   frames from `data` on are compared.
// - All its data is mono and signed, 16-bit samples in native byte order;
//   XM stereo is one mono sample of twice the length, left block first.
// - It is loaded from a file: loading from memory zeroes the last frames of a
//   compressed IT sample that ends the file.
// - It keeps IT and S3M rates only as transpose plus finetune (1/1536 of an
//   octave, truncated), so those rates agree within 0.05 %.
// - It alters names: cut at the first zero, bytes outside printable ASCII
//   turned into '.', trailing blanks stripped, IT names cut to 25
//   characters; for MOD, S3M and IT in sample mode the name is on the
//   instrument of the same number.

// ------------------------------------------------------------------

struct OurSample {
    SampleDescriptor descriptor;   // as the decoder left it
    uint32_t listedLength;          // length before decoding
    std::vector<uint8_t> pcm;       // the decoded bytes
    bool dataPastEnd;               // the stored form needs bytes beyond the image
};

uint64_t storedBytesNeeded(uint8_t formatCode, uint64_t length)
{
    switch (formatCode) {
    case 3: return 16 + (length + 1) / 2;
    case 4: case 5: case 6: case 8: case 9: case 10: return 2 * length;
    case 12: case 13: case 14: return 4 * length;
    case 16: case 18: case 20: case 22: return 0;   // unknown before decoding
    default: return length;
    }
}

uint32_t frameBytes(uint8_t flags)
{
    return ((flags & sampleFlag16Bit) ? 2u : 1u) * ((flags & sampleFlagStereo) ? 2u : 1u);
}

// Scans an exactly-sized copy of the file and decodes every listed sample.
std::vector<OurSample> scanAndDecode(const std::vector<uint8_t>& file, uint32_t& count)
{
    std::vector<OurSample> out;
    uint32_t size = static_cast<uint32_t>(file.size());
    uint8_t* block = static_cast<uint8_t*>(obtainBlock(size));
    if (!block) return out;
    std::memcpy(block, file.data(), size);
    SampleTable table = {};
    count = scanImage(table, ModuleImage{block, size});
    for (uint32_t i = 0; i < count; ++i) {
        OurSample sample{};
        sample.descriptor = *table.descriptorRefs[i];
        sample.listedLength = sample.descriptor.length;
        uint32_t offset = sample.descriptor.dataOffset;
        uint64_t rest = offset < size ? size - offset : 0;
        uint64_t bufferBytes = 4ull * sample.descriptor.length;
        sample.dataPastEnd = storedBytesNeeded(sample.descriptor.formatCode, sample.descriptor.length) > rest;
        if (bufferBytes > (512u << 20)) {
            out.push_back(sample);   // implausibly long: the length comparison reports it
            continue;
        }
        std::vector<uint8_t> buffer(static_cast<size_t>(bufferBytes));
        uint32_t available = static_cast<uint32_t>(std::min<uint64_t>(bufferBytes, rest));
        decodeSample(sample.descriptor, offset < size ? block + offset : block, available, buffer.data());
        buffer.resize(std::min<size_t>(buffer.size(), size_t(sample.descriptor.length) * frameBytes(sample.descriptor.flags)));
        sample.pcm = std::move(buffer);
        out.push_back(std::move(sample));
    }
    releaseSampleTable(table);
    return out;
}

// The name as libxmp would show it.
std::string libxmpStyleName(const char* name, size_t limit)
{
    std::string out;
    for (size_t i = 0; i < limit && name[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        out += (c >= 32 && c < 127) ? static_cast<char>(c) : '.';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

size_t libxmpNameLimit(ModuleFormat format)
{
    switch (format) {
    case ModuleFormat::it: return 25;
    case ModuleFormat::s3m: return 28;
    default: return 22;
    }
}

const xmp_subinstrument* subinstrumentOf(const xmp_module* mod, int sampleIndex)
{
    for (int i = 0; i < mod->ins; ++i)
        for (int j = 0; j < mod->xxi[i].nsm; ++j)
            if (mod->xxi[i].sub[j].sid == sampleIndex) return &mod->xxi[i].sub[j];
    return nullptr;
}

// libxmp's idea of the rate, and how far ours may lie from it.
bool rateAgrees(ModuleFormat format, uint32_t ours, const xmp_subinstrument* sub, std::string& expected)
{
    if (!sub) {
        expected = "(no instrument refers to the sample)";
        return true;
    }
    double steps = sub->xpo * 128.0 + sub->fin;
    double base = 8363.0;
    // IT, S3M: libxmp keeps the rate in steps of 1/1536 octave, truncated.
    // XM: the tracker halves the finetune (rounding down) before it reaches
    // the period, so the rate moves in steps of 1/768 octave and lies up to
    // one half step (0.045 %) below libxmp's exact value.
    double tolerance = 0.0005;
    if (format == ModuleFormat::mod) {
        // MOD rates come from the PAL clock over the period of middle C
        // (8287 Hz at finetune 0); libxmp's base is 8363 Hz. The period
        // table itself is rounded to whole periods.
        base = 7093789.0 / (2 * 428);
        tolerance = 0.001;
    }
    double rate = base * std::pow(2.0, steps / 1536.0);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", rate);
    expected = text;
    return std::fabs(ours - rate) <= rate * tolerance + 1.0;
}

struct Verdict {
    std::string field;      // first field that differs, empty when none
    std::string expected;
    std::string got;
};

std::string describeFrame(const uint8_t* bytes, uint32_t index, bool sixteen)
{
    int value = sixteen ? int16_t(bytes[2 * index] | (bytes[2 * index + 1] << 8)) : int8_t(bytes[index]);
    return std::to_string(value);
}

// Compares `frames` values of one channel of ours (every `stride`-th value
// from `first`) with libxmp's mono data from `xmpFirst` on.
Verdict comparePcm(const OurSample& ours, const xmp_sample& xs, uint32_t frames, uint32_t first, uint32_t stride,
                   uint32_t xmpFirst)
{
    bool sixteen = (ours.descriptor.flags & sampleFlag16Bit) != 0;
    uint32_t width = sixteen ? 2 : 1;
    for (uint32_t f = 0; f < frames; ++f) {
        uint32_t ourIndex = f * stride + first;
        uint32_t xmpIndex = xmpFirst + f;
        if (std::memcmp(ours.pcm.data() + ourIndex * width, xs.data + xmpIndex * width, width) != 0)
            return {"pcm frame " + std::to_string(f), describeFrame(xs.data, xmpIndex, sixteen),
                    describeFrame(ours.pcm.data(), ourIndex, sixteen)};
    }
    return {};
}

Verdict compareSample(ModuleFormat format, bool instrumentMode, const xmp_module* mod, int xmpIndex,
                      const OurSample& ours)
{
    const xmp_sample& xs = mod->xxs[xmpIndex];
    const SampleDescriptor& d = ours.descriptor;

    const char* xmpName = xs.name;
    bool nameOnInstrument = format == ModuleFormat::mod || format == ModuleFormat::s3m ||
                            (format == ModuleFormat::it && !instrumentMode);
    if (nameOnInstrument) xmpName = xmpIndex < mod->ins ? mod->xxi[xmpIndex].name : "";
    std::string ourName = libxmpStyleName(d.name, libxmpNameLimit(format));
    if (ourName != xmpName) return {"name", std::string("\"") + xmpName + "\"", "\"" + ourName + "\""};

    bool sixteen = (d.flags & sampleFlag16Bit) != 0;
    bool stereo = (d.flags & sampleFlagStereo) != 0;
    if (sixteen != ((xs.flg & XMP_SAMPLE_16BIT) != 0))
        return {"16-bit flag", (xs.flg & XMP_SAMPLE_16BIT) ? "16-bit" : "8-bit", sixteen ? "16-bit" : "8-bit"};

    bool xmStereo = stereo && format == ModuleFormat::xm;
    uint64_t expectedLength = xmStereo ? 2ull * d.length : d.length;
    if (uint64_t(xs.len) != expectedLength)
        return {"length", std::to_string(xs.len), std::to_string(expectedLength) + (xmStereo ? " (2 x stereo)" : "")};

    std::string expectedRate;
    if (!rateAgrees(format, d.rate, subinstrumentOf(mod, xmpIndex), expectedRate))
        return {"rate", expectedRate, std::to_string(d.rate)};

    if (xs.len > 0 && !xs.data) return {"pcm", "(libxmp holds no data)", "decoded data"};
    if (stereo && xmStereo) {
        Verdict left = comparePcm(ours, xs, d.length, 0, 2, 0);
        if (!left.field.empty()) return {"left " + left.field, left.expected, left.got};
        Verdict right = comparePcm(ours, xs, d.length, 1, 2, d.length);
        if (!right.field.empty()) return {"right " + right.field, right.expected, right.got};
        return {};
    }
    return comparePcm(ours, xs, d.length, 0, stereo ? 2 : 1, 0);
}

// Which known difference, if any, explains a differing sample.
const KnownDifference* explain(ModuleFormat format, const std::vector<uint8_t>& file, const TableSample& table,
                               const OurSample& ours, const Verdict& verdict, bool afterModAdpcm)
{
    uint32_t size = static_cast<uint32_t>(file.size());
    if (format == ModuleFormat::it && table.storedLength <= 1) return &itNoDataForShortSample;
    if (ours.dataPastEnd) return &cutAtEndOfFile;
    if (format == ModuleFormat::xm && (ours.descriptor.flags & sampleFlag16Bit) && (table.storedLength & 1))
        return &xmOddSixteenBit;
    if (format == ModuleFormat::s3m && peekU8(file.data(), size, uint64_t(table.headerOffset) + 13) != 0)
        return &s3mParapointerHighByte;
    if (format == ModuleFormat::s3m && verdict.field == "name" && peekU8(file.data(), size, uint64_t(table.headerOffset) + 75) != 0)
        return &s3mFullName;
    if (format == ModuleFormat::mod && afterModAdpcm) return &modAdpcmLayout;
    return nullptr;
}

std::string baseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void count(ComparisonTally& tally, const KnownDifference& difference, const std::string& where)
{
    tally.knownDifferences[difference.key] += 1;
    tally.notes.push_back(where + ": " + difference.key);
}

} // namespace

void compareModule(const std::string& path, const std::string& scratchDirectory, ComparisonTally& tally)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ModuleFormat format = formatBySignature(file);
    std::string name = baseName(path);
    if (format == ModuleFormat::none || file.empty()) {
        tally.failures.push_back(name + ": not a module by its signature");
        return;
    }
    ++tally.modules;

    ModuleLayout layout = readLayout(file, format);
    std::vector<uint32_t> listed = listedHeaderOffsets(file, layout);
    uint32_t count8 = 0;
    std::vector<OurSample> ours = scanAndDecode(file, count8);
    if (count8 != listed.size() % 256 || listed.size() >= 256) {
        tally.failures.push_back(name + ": listed " + std::to_string(count8) + " samples, expected " +
                                 std::to_string(listed.size()));
        return;
    }

    std::string copyPath = scratchDirectory + "/loop-free-" + name;
    {
        std::vector<uint8_t> copy = withoutLoops(file, layout);
        std::ofstream out(copyPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(copy.data()), static_cast<std::streamsize>(copy.size()));
    }
    xmp_context context = xmp_create_context();
    if (xmp_load_module(context, copyPath.c_str()) != 0) {
        tally.failures.push_back(name + ": libxmp does not load it");
        xmp_free_context(context);
        std::remove(copyPath.c_str());
        return;
    }
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    const xmp_module* mod = info.mod;
    if (size_t(mod->smp) != layout.tableSamples.size())
        tally.failures.push_back(name + ": libxmp has " + std::to_string(mod->smp) + " samples, the module's table " +
                                 std::to_string(layout.tableSamples.size()));

    std::vector<bool> matched(listed.size(), false);
    for (size_t i = 0; i < layout.tableSamples.size() && int(i) < mod->smp; ++i) {
        const TableSample& table = layout.tableSamples[i];
        std::string where = name + " libxmp sample " + std::to_string(i + 1);
        size_t k = 0;
        while (k < listed.size() && (matched[k] || listed[k] != table.headerOffset)) ++k;
        if (k == listed.size()) {
            if (mod->xxs[i].len == 0) continue;   // neither side has anything to compare
            if (format == ModuleFormat::s3m && (table.storedLength & 0xFFFF) == 0) {
                ++tally.samplesCompared;
                count(tally, s3mLowWordZero, where);
                continue;
            }
            ++tally.samplesCompared;
            tally.failures.push_back(where + ": not listed (libxmp length " + std::to_string(mod->xxs[i].len) + ")");
            continue;
        }
        matched[k] = true;
        ++tally.samplesCompared;
        ++tally.formatCodes[ours[k].descriptor.formatCode];
        where += " (our #" + std::to_string(k + 1) + ")";
        Verdict verdict = compareSample(format, layout.itInstrumentMode, mod, int(i), ours[k]);
        bool stereoSplit = (ours[k].descriptor.flags & sampleFlagStereo) && format != ModuleFormat::xm;
        if (verdict.field.empty()) {
            if (stereoSplit) {
                count(tally, stereoLeftOnly, where);
            } else {
                ++tally.samplesIdentical;
            }
            continue;
        }
        bool afterModAdpcm = false;
        for (size_t j = 0; j < k; ++j) afterModAdpcm |= ours[j].descriptor.formatCode == 3;
        if (const KnownDifference* difference = explain(format, file, table, ours[k], verdict, afterModAdpcm)) {
            count(tally, *difference, where + " " + verdict.field);
            continue;
        }
        tally.failures.push_back(where + " \"" + ours[k].descriptor.name + "\" code " +
                                 std::to_string(ours[k].descriptor.formatCode) + ": " + verdict.field +
                                 ": expected " + verdict.expected + ", got " + verdict.got);
    }
    for (size_t k = 0; k < listed.size(); ++k) {
        if (matched[k]) continue;
        // Every listed header is one the module's table points at.
        ++tally.samplesCompared;
        tally.failures.push_back(name + " our #" + std::to_string(k + 1) + ": listed, but no sample of libxmp's lies there");
    }
    xmp_release_module(context);
    xmp_free_context(context);
    std::remove(copyPath.c_str());
}

std::string summaryLine(const ComparisonTally& tally)
{
    std::ostringstream line;
    line << "conformance: " << tally.modules << " modules, " << tally.samplesCompared << " samples compared, "
         << tally.samplesIdentical << " identical, known differences:";
    if (tally.knownDifferences.empty()) line << " none";
    bool first = true;
    for (const auto& [key, samples] : tally.knownDifferences) {
        line << (first ? " " : ", ") << key << " " << samples;
        first = false;
    }
    line << "; formats:";
    for (const auto& [code, samples] : tally.formatCodes) line << " " << code << "x" << samples;
    line << "; " << tally.failures.size() << " failures";
    return line.str();
}

std::string knownDifferenceLegend()
{
    std::string out;
    for (const KnownDifference* difference : knownDifferences)
        out += std::string("  ") + difference->key + ": " + difference->reason + "\n";
    return out;
}
