// libxmp's side of the tool: a module loaded from memory, its samples put
// into a report of our own layout, and that report read back.
#include "cli/libxmpReader.h"

#include <xmp.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "base/byteReader.h"
#include "scan/sampleHeaders.h"
#include "scan/sampleTypes.h"

namespace {

// The parser compares the tag and then the version before it reads anything else, so a change to
// the order or width of the fields has to be made in writer and parser together, with a new
// version number.
constexpr char reportTag[4] = {'T', 'W', 'X', 'R'};
constexpr uint32_t reportVersion = 1;
// A text of the report is never longer than this; libxmp's names are far shorter.
constexpr uint32_t longestText = 1024;

// The value is shifted out low byte first, so the report is the same on a machine of either byte
// order: 258 becomes 02 01 00 00.
void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The length goes first and no terminator is written. Capping it at longestText keeps the writer
// within what ReportReader::text accepts.
void putText(std::vector<uint8_t>& out, const char* text)
{
    const size_t length = strnlen(text, longestText);
    putU32(out, static_cast<uint32_t>(length));
    out.insert(out.end(), text, text + length);
}

// The rate of a sample from the first instrument that plays it: its
// transpose and finetune taken as an XM sample's relative note and finetune.
uint32_t sampleRate(const xmp_module& module, int sample)
{
    // The search stops at the first match, so a sample shared by instruments with different
    // transposes gets the rate of the lowest-numbered one.
    for (int i = 0; i < module.ins; ++i) {
        const xmp_instrument& instrument = module.xxi[i];
        for (int k = 0; k < instrument.nsm; ++k)
            if (instrument.sub && instrument.sub[k].sid == sample) return xmNoteRate(instrument.sub[k].xpo, instrument.sub[k].fin);
    }
    // A sample that no instrument plays gets the rate of a note with no transpose and no finetune.
    return xmNoteRate(0, 0);
}

// The sample's name, or where the format keeps names with the instruments,
// the name of the first instrument that plays it.
const char* sampleName(const xmp_module& module, int sample)
{
    // An empty name counts as none; the pointers returned here belong to the loaded module and end
    // with it.
    if (module.xxs[sample].name[0]) return module.xxs[sample].name;
    for (int i = 0; i < module.ins; ++i) {
        const xmp_instrument& instrument = module.xxi[i];
        for (int k = 0; k < instrument.nsm; ++k)
            if (instrument.sub && instrument.sub[k].sid == sample) return instrument.name;
    }
    return "";
}

bool littleEndian()
{
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// A cursor over the report whose failure sticks: once a read would pass the end, `at` stays put
// and later reads give 0, null or an empty text. A caller can therefore read several fields in a
// row and test `failed` once, before it relies on them.
struct ReportReader {
    const std::vector<uint8_t>& bytes;
    uint64_t at;
    bool failed;

    uint32_t u32()
    {
        if (failed || !spanInside(at, 4, bytes.size())) {
            failed = true;
            return 0;
        }
        const uint32_t value = peekU32le(bytes.data(), static_cast<uint32_t>(bytes.size()), at);
        at += 4;
        return value;
    }
    uint8_t u8()
    {
        if (failed || !spanInside(at, 1, bytes.size())) {
            failed = true;
            return 0;
        }
        return bytes[at++];
    }
    // Hands out a pointer into the report instead of a copy, which is why the report must outlive
    // the samples.
    const uint8_t* pass(uint64_t count)
    {
        if (failed || !spanInside(at, count, bytes.size())) {
            failed = true;
            return nullptr;
        }
        const uint8_t* place = bytes.data() + at;
        at += count;
        return place;
    }
    bool take(uint64_t count, std::vector<uint8_t>& out)
    {
        // The assignment inside the negation records the failure and returns false in one step.
        if (failed || !spanInside(at, count, bytes.size())) return !(failed = true);
        out.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + count));
        at += count;
        return true;
    }
    std::string text()
    {
        const uint32_t length = u32();
        // Failing here, before take, means an overlong length never leads to a copy.
        if (length > longestText) failed = true;
        std::vector<uint8_t> raw;
        if (!take(length, raw)) return std::string();
        return std::string(raw.begin(), raw.end());
    }
};

} // namespace

bool readWithLibxmp(const uint8_t* bytes, uint32_t size, std::vector<uint8_t>& report, std::string& reason, const char* spillPath)
{
    report.clear();
    xmp_context context = xmp_create_context();
    if (!context) {
        reason = "libxmp could not start";
        return false;
    }
    int status = xmp_load_module_from_memory(context, const_cast<uint8_t*>(bytes), static_cast<long>(size));
    if (status == -XMP_ERROR_FORMAT && spillPath) {
        // libxmp unpacks what its depackers know (bzip2, xz, MMCMP, XPK,
        // PowerPacker, LHA, ...) only from a file: the module is given to it once more as one.
        FILE* spill = std::fopen(spillPath, "wb");
        const bool written = spill && std::fwrite(bytes, 1, size, spill) == size;
        // Closing comes before the second load because fclose writes out what fwrite still
        // buffers. If it fails, the status is no longer a format error and the load is skipped.
        if (spill && std::fclose(spill) != 0) status = -XMP_ERROR_SYSTEM;
        if (written && status == -XMP_ERROR_FORMAT) status = xmp_load_module(context, const_cast<char*>(spillPath));
    }
    if (status != 0) {
        reason = status == -XMP_ERROR_FORMAT ? "it is not a module that libxmp reads either"
                 : status == -XMP_ERROR_SYSTEM ? "libxmp ran out of memory or met a system error"
                                               : "libxmp found it damaged";
        xmp_free_context(context);
        return false;
    }
    xmp_module_info info;
    // What info.mod points to belongs to the context, so everything needed from it is copied into
    // the report before the module is released.
    xmp_get_module_info(context, &info);
    const xmp_module& module = *info.mod;

    uint64_t frameBytes = 0;
    for (int s = 0; s < module.smp; ++s)
        if (module.xxs[s].len > 0 && module.xxs[s].data)
            frameBytes += static_cast<uint64_t>(module.xxs[s].len) * ((module.xxs[s].flg & XMP_SAMPLE_16BIT) ? 2 : 1);
    // Besides its frames a sample takes 30 bytes of fixed fields and a name of at most 1024 bytes,
    // so 2048 for each covers both and the vector seldom has to move its frames while growing.
    report.reserve(static_cast<size_t>(frameBytes) + 128 + 2048 * static_cast<size_t>(module.smp));
    report.insert(report.end(), reportTag, reportTag + 4);
    putU32(report, reportVersion);
    putText(report, module.type);
    putText(report, module.name);
    // The count stands before the samples in the report, so it takes a pass of its own. Its
    // condition must match the one that skips samples below, or the parser would expect a
    // different number of records.
    uint32_t withFrames = 0;
    for (int s = 0; s < module.smp; ++s)
        if (module.xxs[s].len > 0 && module.xxs[s].data) ++withFrames;
    putU32(report, withFrames);
    for (int s = 0; s < module.smp; ++s) {
        const xmp_sample& sample = module.xxs[s];
        if (sample.len <= 0 || !sample.data) continue;
        const bool wide = sample.flg & XMP_SAMPLE_16BIT;
        const uint32_t frames = static_cast<uint32_t>(sample.len);
        // The number comes from libxmp's index, not from the count of samples written: if the
        // first slot is empty, the first record carries number 2.
        putU32(report, static_cast<uint32_t>(s + 1));
        putText(report, sampleName(module, s));
        putU32(report, frames);
        // A loop flag with an empty or reversed range counts as no loop, and then start, end and
        // kind are all written as none.
        const bool loops = (sample.flg & XMP_SAMPLE_LOOP) && sample.lpe > sample.lps && sample.lps >= 0;
        putU32(report, loops ? static_cast<uint32_t>(sample.lps) : 0);
        putU32(report, loops ? static_cast<uint32_t>(sample.lpe) : 0);
        report.push_back(!loops ? loopNone : (sample.flg & XMP_SAMPLE_LOOP_BIDIR) ? loopPingPong : loopForward);
        report.push_back(wide ? 16 : 8);
        putU32(report, sampleRate(module, s));
        const uint64_t dataBytes = static_cast<uint64_t>(frames) * (wide ? 2 : 1);
        putU32(report, static_cast<uint32_t>(dataBytes));
        // Marks where this sample's frames begin, so that the byte swap leaves earlier samples and
        // the fields alone.
        const size_t at = report.size();
        report.insert(report.end(), sample.data, sample.data + dataBytes);
        if (wide && !littleEndian()) {
            // libxmp holds 16-bit frames in the machine's order; the report's are little-endian.
            for (size_t f = at; f < report.size(); f += 2) std::swap(report[f], report[f + 1]);
        }
    }
    xmp_release_module(context);
    xmp_free_context(context);
    return true;
}

bool parseLibxmpReport(const std::vector<uint8_t>& report, LibxmpModule& module, std::string& reason)
{
    module = LibxmpModule{};
    ReportReader reader{report, 0, false};
    std::vector<uint8_t> tag;
    // The order matters: take must succeed first, so that the tag holds four bytes when memcmp
    // reads them.
    if (!reader.take(4, tag) || std::memcmp(tag.data(), reportTag, 4) != 0 || reader.u32() != reportVersion) {
        reason = "libxmp's reader gave no report";
        return false;
    }
    module.format = reader.text();
    module.title = reader.text();
    const uint32_t count = reader.u32();
    // The count is only an upper bound for the loop and reserves nothing; a count larger than the
    // report can hold ends at the first failed read.
    for (uint32_t i = 0; i < count && !reader.failed; ++i) {
        LibxmpSample sample{};
        sample.number = reader.u32();
        sample.name = reader.text();
        sample.frames = reader.u32();
        sample.loopStart = reader.u32();
        sample.loopEnd = reader.u32();
        sample.loopKind = reader.u8();
        const uint8_t bits = reader.u8();
        sample.rate = reader.u32();
        sample.dataBytes = reader.u32();
        sample.sixteenBit = bits == 16;
        // The size must agree with the frames, so 3 frames of 16 bits need exactly 6 bytes; the
        // product is taken in 64 bits so that it cannot wrap to a matching value. The pass comes
        // last and moves the cursor only for a record that met the other tests.
        if ((bits != 8 && bits != 16) || sample.loopKind > loopPingPong ||
            static_cast<uint64_t>(sample.frames) * (sample.sixteenBit ? 2 : 1) != sample.dataBytes ||
            !(sample.data = reader.pass(sample.dataBytes))) {
            reader.failed = true;
            break;
        }
        module.samples.push_back(std::move(sample));
    }
    // Bytes left over after the last sample count as damage too. The samples are cleared so that a
    // caller never sees part of a list.
    if (reader.failed || reader.at != report.size()) {
        reason = "libxmp's reader gave a damaged report";
        module.samples.clear();
        return false;
    }
    return true;
}

std::string libxmpVersionText() { return xmp_version; }
