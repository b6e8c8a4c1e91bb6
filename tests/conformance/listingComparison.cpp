// The comparison of the ripper's listing with libxmp 4.5. Each way in which
// the two may rightly differ is a reason in the table below, taken only
// when its condition holds; every other difference is a failure.
#include "conformance/listingComparison.h"

#include <xmp.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/byteReader.h"
#include "samples/decodeSample.h"
#include "scan/sampleListing.h"

namespace {

// Holds a module's listing against what libxmp loads and sorts the differences into explained ones
// and failures. compareListing reads the file, lists its samples, writes a copy with the loops
// cleared to the scratch directory and loads that copy with libxmp, while decode works on the
// untouched bytes. Samples are paired by slot number, differs names the first mismatch, and a
// Reason is attached only after its own condition has been tested. Results gather in the caller's
// ListingTally, which listingSummary turns into one line.
struct Reason {
    const char* key;
    const char* text;
};

const Reason shortItSample = {"it-length-le-1",
                              "libxmp gives an IT sample of 1 frame no data; the file stores that frame and it is listed"};
const Reason cutAtEnd = {"cut-at-end-of-file",
                         "the sample's data runs past the end of the file: libxmp keeps the length the header claims "
                         "and fills the rest with silence; the listing keeps the whole frames that are there"};
const Reason mtmWideFlag = {"mtm-16bit-from-module-byte",
                             "libxmp takes an MTM sample's 16-bit bit from the module header's attribute byte, which "
                             "the format leaves unused, instead of the sample's own attribute byte: it loads a 16-bit "
                             "sample as 8-bit data of twice the length"};
const Reason modInPackageShift = {"mod-in-package-read-late",
                                  "libxmp 4.5, after looking for a FlexTrax tag behind a MOD stored in a package, returns "
                                  "to its place plus the package's offset, so it reads every sample that many bytes late"};
// Feeds only the legend: compareListing refers to the reasons by name, so a new one has to be
// added here as well or its key shows up in the summary without an explanation.
const Reason* const reasons[] = {&shortItSample, &cutAtEnd, &mtmWideFlag, &modInPackageShift};

// A file that cannot be opened gives an empty vector rather than an error, so it surfaces later as
// a listing that takes no format.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ------------------------------------------------------------------ loops
// libxmp rewrites the frames behind a loop's end, so it loads a copy with
// every loop switched off. The sample headers are found here by the formats'
// own tables, written apart from the listing's walks.

void clearLoopsIt(std::vector<uint8_t>& m, uint32_t base, uint32_t size)
{
    const uint8_t* p = m.data() + base;
    // The sample pointers follow the 192-byte header, the order list (one byte per order) and the
    // instrument pointers (four bytes each): 10 orders and 2 instruments put the table at 192 + 10
    // + 8 = 210.
    uint64_t table = 192ull + peekU16le(p, size, 32) + 4ull * peekU16le(p, size, 34);
    for (uint32_t i = 0; i < peekU16le(p, size, 36); ++i) {
        uint64_t h = peekU32le(p, size, table + 4ull * i);
        // The upper four flag bits are the loop and sustain loop switches and their ping-pong
        // variants. The lower four, among them 16-bit and stereo, must survive or libxmp would
        // read the data differently: 0x53 becomes 0x03.
        if (h + 18 < size) m[base + h + 18] &= 0x0F;
    }
}

void clearLoopsS3m(std::vector<uint8_t>& m, uint32_t base, uint32_t size)
{
    const uint8_t* p = m.data() + base;
    uint64_t table = 96ull + peekU16le(p, size, 32);
    for (uint32_t i = 0; i < peekU16le(p, size, 34); ++i) {
        // The table holds paragraph numbers, so an entry of 0x0010 means a header at byte 256 of
        // the module and its flag byte at 287. Only bit 0, the loop switch, is cleared there; the
        // stereo and 16-bit bits stay.
        uint64_t h = 16ull * peekU16le(p, size, table + 2ull * i);
        if (h + 31 < size) m[base + h + 31] &= 0xFE;
    }
}

void clearLoopsXm(std::vector<uint8_t>& m, uint32_t base, uint32_t size)
{
    const uint8_t* p = m.data() + base;
    uint16_t version = peekU16le(p, size, 58);
    uint32_t patterns = peekU16le(p, size, 70), instruments = peekU16le(p, size, 72);
    // The header size at 60 counts from its own position, so the usual 276 puts the first block
    // behind the header at 336.
    uint64_t cursor = 60ull + peekU32le(p, size, 60);
    auto skipPatterns = [&] {
        for (uint32_t i = 0; i < patterns && cursor < size; ++i)
            cursor += uint64_t(peekU32le(p, size, cursor)) + peekU16le(p, size, cursor + (version <= 0x0102 ? 6 : 7));
    };
    // From version 0x0104 on the patterns come before the instruments and have to be stepped over
    // first. Older files have the instruments directly behind the header, so the walk can start
    // there and never needs the patterns.
    if (version >= 0x0104) skipPatterns();
    for (uint32_t i = 0; i < instruments && cursor < size; ++i) {
        uint32_t count = peekU16le(p, size, cursor + 27);
        uint64_t stride = count ? std::max<uint32_t>(40, peekU32le(p, size, cursor + 29)) : 0;
        uint64_t header = cursor + peekU32le(p, size, cursor);
        uint64_t data = 0;
        for (uint32_t s = 0; s < count; ++s, header += stride) {
            // Clears the two loop type bits only. The 16-bit and stereo bits (0x30) stay as they
            // were, which the packing test two lines below still depends on.
            if (header + 14 < size) m[base + header + 14] &= 0xFC;
            uint32_t length = peekU32le(p, size, header);
            // A 0xAD in the reserved byte of an 8-bit mono sample marks 4-bit ADPCM: a 16-byte
            // table, then two frames per byte. A length of 101 thus takes 16 + 51 = 67 bytes. A
            // wrong sum here would misplace the following instruments.
            data += (peekU8(p, size, header + 17) == 0xAD && !(peekU8(p, size, header + 14) & 0x30)) ? 16 + (length + 1) / 2 : length;
        }
        // The inner loop has left `header` just behind the last sample header. From version 0x0104
        // on the data of the instrument's samples lies there, before the next instrument; in older
        // files the next instrument follows at once.
        cursor = header + (version >= 0x0104 ? data : 0);
    }
}

// MOD, Soundtracker: repeat start 0 and a repeat of one word; MTM: no loop.
void clearLoopsFixed(std::vector<uint8_t>& m, uint32_t base, uint32_t size, uint32_t first, uint32_t stride,
                     uint32_t count, uint32_t loopAt, bool modRepeat)
{
    for (uint32_t i = 0; i < count; ++i) {
        // For a MOD this gives 20 + 26 = 46 for the first sample and 76 for the second. Offsets
        // only grow with `i`, so the first one that does not fit ends the walk.
        uint64_t h = uint64_t(first) + uint64_t(stride) * i + loopAt;
        if (!spanInside(h, modRepeat ? 4 : 8, size)) break;
        std::memset(m.data() + base + h, 0, modRepeat ? 4 : 8);
        // The repeat length is a big-endian word, so its low byte is the fourth of the four just
        // zeroed. One word is how a MOD says that a sample has no loop.
        if (modRepeat) m[base + h + 3] = 1;
    }
}

std::vector<uint8_t> loopFree(const std::vector<uint8_t>& file, const ModuleListing& listing)
{
    // Works on a copy of the whole file, package included, and changes bytes in place without
    // moving any, so offsets stay valid and `file` remains the original that decode reads.
    std::vector<uint8_t> m = file;
    const uint32_t base = listing.moduleOffset, size = listing.moduleBytes;
    switch (listing.format) {
    case listedIt: clearLoopsIt(m, base, size); break;
    case listedS3m: clearLoopsS3m(m, base, size); break;
    case listedXm: clearLoopsXm(m, base, size); break;
    case listedMod: clearLoopsFixed(m, base, size, 20, 30, 31, 26, true); break;
    case listedSoundtracker: clearLoopsFixed(m, base, size, 20, 30, 15, 26, true); break;
    case listedMtm: clearLoopsFixed(m, base, size, 66, 37, peekU8(m.data() + base, size, 30), 26, false); break;
    default: break;
    }
    return m;
}

// ------------------------------------------------------------------ samples

struct Decoded {
    SampleDescriptor descriptor;
    uint32_t listedLength;
    std::vector<uint8_t> pcm;
};

// The length is noted before decoding because decodeSample works on this copy of the descriptor
// and may shorten it. A `descriptor.length` below `listedLength` is how compareListing later
// recognises a sample cut by the end of the file.
Decoded decode(const std::vector<uint8_t>& file, const ListedSample& listed)
{
    Decoded out{listed.descriptor, listed.descriptor.length, {}};
    const uint32_t size = static_cast<uint32_t>(file.size());
    const uint32_t offset = out.descriptor.dataOffset;
    // A data offset behind the end of the file leaves nothing available, and the pointer passed on
    // then falls back to the start of the file instead of pointing outside the buffer.
    const uint32_t available = offset < size ? size - offset : 0;
    // Four bytes per frame is the widest case, 16-bit stereo. The buffer is trimmed afterwards to
    // the real frame size and the decoded length: 100 frames of 8-bit mono reserve 400 bytes and
    // keep 100.
    const uint64_t bytes = 4ull * out.descriptor.length;
    if (bytes > (512ull << 20)) return out;
    std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
    decodeSample(out.descriptor, file.data() + (offset < size ? offset : 0), available, buffer.data());
    const uint32_t frame = ((out.descriptor.flags & sampleFlag16Bit) ? 2u : 1u) * ((out.descriptor.flags & sampleFlagStereo) ? 2u : 1u);
    buffer.resize(std::min<size_t>(buffer.size(), size_t(out.descriptor.length) * frame));
    out.pcm = std::move(buffer);
    return out;
}

// Our frames are interleaved, libxmp's lie in one block per channel, hence the separate positions.
// With 16-bit stereo, left frame 3 is at byte (3 * 2 + 0) * 2 = 12 on our side and at byte 6 in
// libxmp's data.
bool sameFrames(const Decoded& ours, const xmp_sample& xs, uint32_t frames, uint32_t stride, uint32_t first, uint32_t xmpFirst)
{
    const uint32_t width = (ours.descriptor.flags & sampleFlag16Bit) ? 2 : 1;
    for (uint32_t f = 0; f < frames; ++f)
        if (std::memcmp(ours.pcm.data() + (f * stride + first) * width, xs.data + (xmpFirst + f) * width, width) != 0) return false;
    return true;
}

// Zero bytes are silence in libxmp's sample data at either width. When `from` is not below the
// sample's length there is nothing to check and the answer is true.
bool silentFrom(const xmp_sample& xs, uint32_t from, uint32_t width)
{
    for (uint64_t i = uint64_t(from) * width; i < uint64_t(xs.len) * width; ++i)
        if (xs.data[i] != 0) return false;
    return true;
}

// The first difference between our sample and libxmp's, empty when none.
std::string differs(uint8_t format, const Decoded& ours, const xmp_sample& xs)
{
    const SampleDescriptor& d = ours.descriptor;
    const bool wide = d.flags & sampleFlag16Bit, stereo = d.flags & sampleFlagStereo;
    if (wide != ((xs.flg & XMP_SAMPLE_16BIT) != 0)) return "resolution";
    // libxmp keeps XM stereo as one sample of twice the length and of IT and
    // S3M stereo only the left block.
    const bool xmStereo = stereo && format == listedXm;
    const uint64_t frames = xmStereo ? 2ull * d.length : d.length;
    // Must come before the frame comparison, which walks our length and relies on libxmp's data
    // being just as long. A stereo XM sample of 100 frames is expected as 200.
    if (uint64_t(xs.len) != frames) return "length " + std::to_string(frames) + ", libxmp " + std::to_string(xs.len);
    if (!xs.data) return "libxmp holds no data";
    if (xmStereo) {
        // The left channel is held against libxmp's first `d.length` frames and the right one
        // against the block that starts at `d.length`.
        if (!sameFrames(ours, xs, d.length, 2, 0, 0) || !sameFrames(ours, xs, d.length, 2, 1, d.length)) return "frames";
        return "";
    }
    return sameFrames(ours, xs, d.length, stereo ? 2 : 1, 0, 0) ? "" : "frames";
}

std::string baseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void compareListing(const std::string& path, const std::string& scratch, ListingTally& tally)
{
    const std::vector<uint8_t> file = readFile(path);
    const std::string name = baseName(path);
    const uint32_t size = static_cast<uint32_t>(file.size());
    ModuleListing listing{};
    // Called with no room for entries, the listing only reports how many samples it found; the
    // second call below fills a vector of that size.
    if (!listModuleSamples(file.data(), size, listing, nullptr, 0)) {
        tally.failures.push_back(name + ": the listing takes no format");
        return;
    }
    std::vector<ListedSample> listed(listing.found);
    listModuleSamples(file.data(), size, listing, listed.data(), listing.found);
    ++tally.modules;
    tally.formats[std::string(listedFormatName(listing.format)) + (listing.inPackage ? " in umx" : "")] += 1;

    const std::string copyPath = scratch + "/loop-free-" + name;
    {
        // The inner scope closes the stream, so the copy is completely written before libxmp opens
        // it by name.
        const std::vector<uint8_t> copy = loopFree(file, listing);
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

    // Explained differences clear this too, so a module can count as not identical without adding
    // a failure.
    bool identical = true;
    std::vector<bool> seen(listed.size(), false);
    for (int i = 0; i < mod->smp; ++i) {
        const xmp_sample& xs = mod->xxs[i];
        // Listing slots count from 1, libxmp's sample array from 0. The first entry with the slot
        // is the one compared; further ones are a failure in themselves.
        const uint32_t slot = static_cast<uint32_t>(i + 1);
        const std::string where = name + " #" + std::to_string(slot);
        int found = -1, times = 0;
        for (size_t k = 0; k < listed.size(); ++k)
            if (listed[k].slot == slot) { found = found < 0 ? int(k) : found; ++times; }
        if (times > 1) { tally.failures.push_back(where + ": listed " + std::to_string(times) + " times"); identical = false; }
        const bool libxmpHolds = xs.len > 0 && xs.data;
        // An unlisted slot matters only if libxmp has data for it. An empty slot on both sides is
        // agreement and is not counted as compared.
        if (found < 0) {
            if (libxmpHolds) {
                ++tally.samplesCompared;
                tally.failures.push_back(where + ": not listed (libxmp length " + std::to_string(xs.len) + ")");
                identical = false;
            }
            continue;
        }
        seen[size_t(found)] = true;
        ++tally.samplesCompared;
        const Decoded ours = decode(file, listed[size_t(found)]);
        if (!libxmpHolds) {
            // True when the data, read `moduleOffset` bytes too late, would run past the end of
            // the file. With data at 5000, a module offset of 300 and a length of 1000, a file of
            // 6200 bytes qualifies because 6300 exceeds it.
            const bool readLate = listing.format == listedMod && listing.inPackage &&
                                  uint64_t(ours.descriptor.dataOffset) + listing.moduleOffset + ours.listedLength > size;
            const Reason* reason = listing.format == listedIt && ours.listedLength <= 1 ? &shortItSample
                                   : readLate                                           ? &modInPackageShift
                                                                                        : nullptr;
            if (reason) {
                tally.explained[reason->key] += 1;
                tally.notes.push_back(where + ": " + reason->key);
            } else {
                tally.failures.push_back(where + ": listed (length " + std::to_string(ours.listedLength) + "), libxmp holds no data");
            }
            identical = false;
            continue;
        }
        const std::string difference = differs(listing.format, ours, xs);
        if (difference.empty()) continue;
        identical = false;
        const uint32_t width = (ours.descriptor.flags & sampleFlag16Bit) ? 2 : 1;
        const bool cut = ours.descriptor.length < ours.listedLength;
        const Reason* reason = nullptr;
        if (cut && uint64_t(xs.len) == ours.listedLength * ((ours.descriptor.flags & sampleFlagStereo) && listing.format == listedXm ? 2u : 1u)) {
            // The frames that are there must agree, and libxmp's rest be silence.
            Decoded there = ours;
            xmp_sample shorter = xs;
            // Shortens a copy of libxmp's record to the frames we decoded, so that differs can
            // compare just those. With 100 frames listed and 74 present, frames 0 to 73 must match
            // and libxmp's frames 74 to 99 must be zero.
            shorter.len = static_cast<int>(there.descriptor.length);
            if (differs(listing.format, there, shorter).empty() && silentFrom(xs, there.descriptor.length, width))
                reason = &cutAtEnd;
        }
        // The resolution mismatch alone is not enough: libxmp's length must be exactly double,
        // 1000 for our 500, and byte 31 of the module header must be zero. Otherwise the
        // difference stays a failure.
        if (!reason && listing.format == listedMtm && (ours.descriptor.flags & sampleFlag16Bit) &&
            !(xs.flg & XMP_SAMPLE_16BIT) && uint64_t(xs.len) == 2ull * ours.descriptor.length &&
            peekU8(file.data() + listing.moduleOffset, listing.moduleBytes, 31) == 0)
            reason = &mtmWideFlag;
        if (!reason && listing.format == listedMod && listing.inPackage) {
            // libxmp's frames are the stored bytes `moduleOffset` further on.
            const uint64_t late = uint64_t(ours.descriptor.dataOffset) + listing.moduleOffset;
            // Since `late` lies inside the file and libxmp holds at least one byte here, the loop
            // compares something before `shifted` can stand. It stops at the end of the file,
            // beyond which there are no stored bytes to hold against.
            bool shifted = !(xs.flg & XMP_SAMPLE_16BIT) && late < size;
            for (int f = 0; shifted && f < xs.len && late + f < size; ++f) shifted = xs.data[f] == file[late + f];
            if (shifted) reason = &modInPackageShift;
        }
        if (reason) {
            tally.explained[reason->key] += 1;
            tally.notes.push_back(where + ": " + reason->key);
        } else {
            tally.failures.push_back(where + " \"" + std::string(ours.descriptor.name) + "\" code " +
                                     std::to_string(ours.descriptor.formatCode) + ": " + difference);
        }
    }
    // Catches entries that no libxmp slot claimed, for example one whose number is above
    // `mod->smp`.
    for (size_t k = 0; k < listed.size(); ++k) {
        if (seen[k]) continue;
        identical = false;
        tally.failures.push_back(name + " #" + std::to_string(listed[k].slot) + ": listed, but libxmp has no such sample");
    }
    if (identical) ++tally.identical;
    // `mod` and the sample records belong to the context, so they may be released only now that
    // the tally has its own strings.
    xmp_release_module(context);
    xmp_free_context(context);
    std::remove(copyPath.c_str());
}

std::string listingDifferenceLegend()
{
    std::string out;
    for (const Reason* reason : reasons) out += std::string("  ") + reason->key + ": " + reason->text + "\n";
    return out;
}

std::string listingSummary(const ListingTally& tally)
{
    std::ostringstream line;
    // Starting with 100.0 keeps the division in floating point: 7 of 9 modules give 77.8. A run
    // without modules reports 0.0 instead of dividing by zero.
    const double percent = tally.modules ? 100.0 * tally.identical / tally.modules : 0.0;
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.1f", percent);
    line << "listing against libxmp: " << tally.identical << " of " << tally.modules << " modules identical (" << figure
         << " %), " << tally.samplesCompared << " samples compared; formats:";
    for (const auto& [format, count] : tally.formats) line << " " << format << " " << count;
    line << "; explained:";
    if (tally.explained.empty()) line << " none";
    for (const auto& [key, count] : tally.explained) line << " " << key << " " << count;
    line << "; " << tally.failures.size() << " failures";
    return line.str();
}
