// Finding real modules by content and reading their own sample tables.
#include "conformance/moduleCorpus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/byteReader.h"

namespace {

// The 31 headers of 30 bytes from offset 20 end at 950, before the tag at 1080, so a file long
// enough to show its tag also holds its whole sample table.
constexpr uint32_t modTagOffset = 1080;
constexpr uint32_t modSampleHeaders = 31;
constexpr uint32_t modFirstHeader = 20;
constexpr uint32_t modHeaderBytes = 30;

const char* const modTags[] = {"M.K.", "M!K!", "M&K!", "FLT4", "FLT8", "4CHN", "6CHN", "8CHN",
                               "CD81", "OKTA", "OCTA"};

uint32_t sizeOf(const std::vector<uint8_t>& bytes) { return static_cast<uint32_t>(bytes.size()); }

// Reads four bytes with no length check, so the caller must first make sure they lie inside the
// file. The first digit of a two-digit count may not be 0: "10CH" matches, "08CH" does not.
bool isModTag(const uint8_t* tag)
{
    for (const char* known : modTags)
        if (std::memcmp(tag, known, 4) == 0) return true;
    // "xxCH" and "xxCN": a channel count in two digits.
    return tag[0] >= '1' && tag[0] <= '9' && tag[1] >= '0' && tag[1] <= '9' && tag[2] == 'C' &&
           (tag[3] == 'H' || tag[3] == 'N');
}

// The sample pointers follow the 192-byte header, one byte per order and four bytes per instrument
// pointer: 10 orders and 2 instruments put them at 192 + 10 + 8 = 210. The pointers themselves are
// taken as they stand, so a headerOffset may lie beyond the file and users of the table must check
// it.
std::vector<TableSample> itTable(const std::vector<uint8_t>& b)
{
    const uint8_t* p = b.data();
    uint32_t size = sizeOf(b);
    uint32_t orders = peekU16le(p, size, 32);
    uint32_t instruments = peekU16le(p, size, 34);
    uint32_t samples = peekU16le(p, size, 36);
    uint64_t table = 192ull + orders + 4ull * instruments;
    std::vector<TableSample> out;
    for (uint32_t i = 0; i < samples && spanInside(table + 4ull * i, 4, size); ++i) {
        uint32_t header = peekU32le(p, size, table + 4ull * i);
        // Widened before adding, so that a pointer near 4 GiB cannot wrap round to the file's
        // start.
        out.push_back({header, peekU32le(p, size, uint64_t(header) + 48)});
    }
    return out;
}

// Like itTable, but with 16-bit pointers that count units of 16 bytes: a stored 0x0012 means
// offset 288. Every instrument slot gets an entry, sample or not; listedHeaderOffsets later drops
// those without the "SCRS" mark.
std::vector<TableSample> s3mTable(const std::vector<uint8_t>& b)
{
    const uint8_t* p = b.data();
    uint32_t size = sizeOf(b);
    uint32_t orders = peekU16le(p, size, 32);
    uint32_t instruments = peekU16le(p, size, 34);
    uint64_t table = 96ull + orders;
    std::vector<TableSample> out;
    for (uint32_t i = 0; i < instruments && spanInside(table + 2ull * i, 2, size); ++i) {
        uint32_t header = 16u * peekU16le(p, size, table + 2ull * i);
        out.push_back({header, peekU32le(p, size, uint64_t(header) + 16)});
    }
    return out;
}

// The XM walk by the file's own size fields (module header size, pattern
// header lengths, instrument header sizes, sample header sizes).
std::vector<TableSample> xmTable(const std::vector<uint8_t>& b)
{
    const uint8_t* p = b.data();
    uint32_t size = sizeOf(b);
    uint32_t patterns = peekU16le(p, size, 70);
    uint32_t instruments = peekU16le(p, size, 72);
    // The module header's size field lies at 60 and counts from itself, so a stored 276 puts the
    // first pattern at 336.
    uint64_t cursor = 60ull + peekU32le(p, size, 60);
    for (uint32_t i = 0; i < patterns && spanInside(cursor, 9, size); ++i)
        cursor += uint64_t(peekU32le(p, size, cursor)) + peekU16le(p, size, cursor + 7);
    std::vector<TableSample> out;
    for (uint32_t i = 0; i < instruments && spanInside(cursor, 29, size); ++i) {
        uint32_t instrumentBytes = peekU32le(p, size, cursor);
        uint32_t count = peekU16le(p, size, cursor + 27);
        uint32_t headerBytes = count ? peekU32le(p, size, cursor + 29) : 0;
        uint64_t header = cursor + instrumentBytes;
        // All sample headers of an instrument come first, then all their data. An instrument at
        // 1000 of 263 bytes with two 40-byte sample headers has them at 1263 and 1303, and its
        // data starts at 1343.
        uint64_t data = header + uint64_t(count) * headerBytes;
        for (uint32_t s = 0; s < count; ++s, header += headerBytes) {
            // A header past the end of the file still gets an entry, with length 0, so the samples
            // keep their numbers.
            uint32_t length = spanInside(header, 4, size) ? peekU32le(p, size, header) : 0;
            out.push_back({static_cast<uint32_t>(std::min<uint64_t>(header, UINT32_MAX)), length});
            data += length;
        }
        // Only after adding up every sample's length is the next instrument's position known, so
        // one wrong length shifts all that follow.
        cursor = data;
    }
    return out;
}

// Lengths are big-endian counts of 16-bit words: a stored 0x0100 gives 512 bytes. Unused slots
// stay in the table with length 0.
std::vector<TableSample> modTable(const std::vector<uint8_t>& b)
{
    std::vector<TableSample> out;
    for (uint32_t i = 0; i < modSampleHeaders; ++i) {
        uint32_t header = modFirstHeader + modHeaderBytes * i;
        out.push_back({header, 2u * peekU16be(b.data(), sizeOf(b), header + 22)});
    }
    return out;
}

} // namespace

const char* formatName(ModuleFormat format)
{
    switch (format) {
    case ModuleFormat::xm: return "XM";
    case ModuleFormat::it: return "IT";
    case ModuleFormat::s3m: return "S3M";
    case ModuleFormat::mod: return "MOD";
    default: return "none";
    }
}

// The first match wins. The MOD tag comes last because the other formats may hold any bytes at
// 1080.
ModuleFormat formatBySignature(const std::vector<uint8_t>& bytes)
{
    const uint8_t* p = bytes.data();
    uint32_t size = sizeOf(bytes);
    if (tagAt(p, size, 0, "Extended Module", 15)) return ModuleFormat::xm;
    if (tagAt(p, size, 0, "IMPM", 4)) return ModuleFormat::it;
    if (tagAt(p, size, 44, "SCRM", 4)) return ModuleFormat::s3m;
    if (spanInside(modTagOffset, 4, size) && isModTag(p + modTagOffset)) return ModuleFormat::mod;
    return ModuleFormat::none;
}

std::vector<CorpusModule> findModules(const std::string& root)
{
    namespace fs = std::filesystem;
    std::vector<CorpusModule> found;
    std::error_code error;
    if (!fs::is_directory(root, error)) return found;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        // Just enough to reach the end of the MOD tag, the signature that lies deepest.
        std::vector<uint8_t> head(modTagOffset + 4);
        in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
        // Cut to what was really read, so that a short file is not judged by zero padding; one
        // that cannot be opened ends up empty and matches nothing.
        head.resize(static_cast<size_t>(in.gcount()));
        ModuleFormat format = formatBySignature(head);
        if (format != ModuleFormat::none) found.push_back({it->path().string(), format});
    }
    std::sort(found.begin(), found.end(), [](const CorpusModule& a, const CorpusModule& b) { return a.path < b.path; });
    return found;
}

ModuleLayout readLayout(const std::vector<uint8_t>& bytes, ModuleFormat format)
{
    ModuleLayout layout;
    layout.format = format;
    switch (format) {
    case ModuleFormat::it:
        layout.tableSamples = itTable(bytes);
        // Bit 2 of the IT flags word at 44 tells instrument mode from sample mode.
        layout.itInstrumentMode = (peekU16le(bytes.data(), sizeOf(bytes), 44) & 0x04) != 0;
        break;
    case ModuleFormat::s3m: layout.tableSamples = s3mTable(bytes); break;
    case ModuleFormat::xm: layout.tableSamples = xmTable(bytes); break;
    case ModuleFormat::mod: layout.tableSamples = modTable(bytes); break;
    default: break;
    }
    return layout;
}

std::vector<uint32_t> listedHeaderOffsets(const std::vector<uint8_t>& bytes, const ModuleLayout& layout)
{
    const uint8_t* p = bytes.data();
    uint32_t size = sizeOf(bytes);
    std::vector<uint32_t> out;
    // IT and S3M: the headers a byte search finds, in file order, that the
    // module's own table points at.
    std::set<uint32_t> named;
    // A set, so that two table entries pointing at one header still list it once.
    for (const TableSample& sample : layout.tableSamples) named.insert(sample.headerOffset);
    if (layout.format == ModuleFormat::it) {
        for (uint64_t o = 0; o + 79 <= size; ++o)
            if (tagAt(p, size, o, "IMPS", 4) && peekU32le(p, size, o + 48) != 0 && named.count(uint32_t(o))) out.push_back(uint32_t(o));
    } else if (layout.format == ModuleFormat::s3m) {
        for (uint64_t o = 0; o + 80 <= size; ++o)
            if (tagAt(p, size, o + 76, "SCRS", 4) && peekU16le(p, size, o + 16) != 0 && named.count(uint32_t(o))) out.push_back(uint32_t(o));
    } else {
        // XM headers whose offset was clamped have length 0 and drop out here.
        for (const TableSample& sample : layout.tableSamples)
            if (sample.storedLength != 0) out.push_back(sample.headerOffset);
    }
    return out;
}

std::vector<uint8_t> withoutLoops(const std::vector<uint8_t>& bytes, const ModuleLayout& layout)
{
    std::vector<uint8_t> copy = bytes;
    uint32_t size = sizeOf(copy);
    auto clearBits = [&](uint64_t offset, uint8_t bits) {
        // Offsets come from the file's own table, so those outside the copy are ignored.
        if (offset < size) copy[offset] &= static_cast<uint8_t>(~bits);
    };
    for (const TableSample& sample : layout.tableSamples) {
        uint64_t h = sample.headerOffset;
        switch (layout.format) {
        // The low four bits describe the stored data and must survive: 0xB3 becomes 0x03.
        case ModuleFormat::it: clearBits(h + 18, 0xF0); break;  // loop, sustain loop, their ping-pong bits
        case ModuleFormat::s3m: clearBits(h + 31, 0x01); break; // loop
        // The 16-bit flag shares this byte and stays: 0x11 becomes 0x10.
        case ModuleFormat::xm: clearBits(h + 14, 0x03); break;  // loop type
        case ModuleFormat::mod:
            // Repeat start 0 and repeat length of one word: the tracker's "no loop".
            if (spanInside(h + 26, 4, size)) {
                copy[h + 26] = copy[h + 27] = copy[h + 28] = 0;
                copy[h + 29] = 1;
            }
            break;
        default: break;
        }
    }
    return copy;
}

// Sets `status` only when it returns false. The scratch folder is deleted, not created again, so
// the caller makes it before writing there. A usage error or a skipped run returns earlier and
// leaves an old scratch folder as it was.
bool startCorpusRun(int argc, char** argv, const char* program, const char* what, const char* scratchName, CorpusRun& run, int& status)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TOOL CACHE_DIR\n", program);
        status = 2;
        return false;
    }
    run.tool = argv[1];
    run.cache = argv[2];
    run.modules = findModules(run.cache + "/tree");
    if (run.modules.empty()) {
        std::printf("!!! %s conformance SKIPPED: no real-world module in %s/tree\n", what, run.cache.c_str());
        status = corpusSkipped;
        return false;
    }
    // Made absolute so that the path still holds if the working directory changes.
    run.scratch = std::filesystem::absolute(run.cache) / scratchName;
    std::error_code ignored;
    std::filesystem::remove_all(run.scratch, ignored);
    return true;
}
