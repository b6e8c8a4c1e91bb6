/*
 * Builds XM, IT and S3M modules in memory, each with the header fields and tables needed to carry
 * one instrument or sample file. Each builder checks the input's size, fills a zeroed header,
 * copies the file's bytes in and returns the vector. XM chains its parts by their sizes, whereas
 * IT and S3M hold positions within the module, so those two builders compute or rewrite pointers
 * for the place where the file lands. The little-endian writers index bytes that already exist, so
 * the vector is sized before each write.
 */
#include "support/instrumentModules.h"

#include <cstring>

namespace {

void put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The top byte is widened to unsigned first, since 128 or more shifted left by 24 does not fit a
// signed int.
uint32_t get32(const uint8_t* bytes) { return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24; }

// The 208 body bytes end at 274, 22 bytes short of the sample count at 296; the sample headers
// start at 298.
constexpr size_t xiHeader = 298, xiBodyAt = 66, xiBody = 208, xiCountAt = 296;
constexpr size_t itiHeader = 554, itsHeader = 80, itiCountAt = 30, itsDataAt = 72;
constexpr size_t s3iHeader = 80;

} // namespace

std::vector<uint8_t> xmModuleAroundXi(const uint8_t* xi, size_t size)
{
    if (size < xiHeader) return {};
    // The module header (60 bytes, then 276 counted from offset 60), one
    // empty pattern of 64 rows, the instrument.
    std::vector<uint8_t> module(60 + 276, 0);
    std::memcpy(module.data(), "Extended Module: xi holder", 26);
    module[37] = 0x1a;
    std::memcpy(module.data() + 38, "tarnwick test", 13);
    put16(module, 58, 0x0104);
    put32(module, 60, 276);
    put16(module, 64, 1);    // song length
    put16(module, 68, 2);    // channels
    put16(module, 70, 1);    // patterns
    put16(module, 72, 1);    // instruments
    put16(module, 74, 1);    // linear periods
    put16(module, 76, 6);
    put16(module, 78, 125);
    const size_t pattern = module.size();
    module.resize(pattern + 9, 0);
    // The pattern is its 9-byte header alone, so the instrument starts at 336 + 9 = 345.
    put32(module, pattern, 9);
    put16(module, pattern + 5, 64);  // rows; packed size 0: empty

    const uint16_t samples = static_cast<uint16_t>(xi[xiCountAt] | xi[xiCountAt + 1] << 8);
    const size_t instrument = module.size();
    module.resize(instrument + 263, 0);
    put32(module, instrument, 263);
    std::memcpy(module.data() + instrument + 4, xi + 21, 22);
    put16(module, instrument + 27, samples);
    put32(module, instrument + 29, 40);
    std::memcpy(module.data() + instrument + 33, xi + xiBodyAt, xiBody);
    // What follows the XI header, sample headers and then data, is already in XM order and goes in
    // unchanged.
    module.insert(module.end(), xi + xiHeader, xi + size);
    return module;
}

std::vector<uint8_t> itModuleAroundIti(const uint8_t* iti, size_t size)
{
    if (size < itiHeader) return {};
    const uint32_t samples = iti[itiCountAt];
    // The first check makes the count byte readable; this one keeps the pointer loop below inside
    // the file. Two samples need 554 + 160 = 714 bytes.
    if (size < itiHeader + samples * itsHeader) return {};
    constexpr size_t header = 192, orders = 1;
    const size_t table = header + orders;
    // With two samples this is 193 + 4 + 8 = 205, which puts their headers at 759 and 839.
    const size_t instrumentAt = table + 4 + 4 * samples;
    std::vector<uint8_t> module(instrumentAt, 0);
    std::memcpy(module.data(), "IMPM", 4);
    std::memcpy(module.data() + 4, "iti holder", 10);
    put16(module, 32, orders);
    put16(module, 34, 1);                           // instruments
    put16(module, 36, static_cast<uint16_t>(samples));
    put16(module, 40, 0x0214);
    put16(module, 42, 0x0214);
    put16(module, 44, 0x0001 | 0x0004 | 0x0008);    // stereo, instruments, linear slides
    module[48] = 128;
    module[49] = 48;
    module[50] = 6;
    module[51] = 125;
    module[52] = 128;
    for (int channel = 0; channel < 64; ++channel) {
        module[64 + channel] = 32;
        module[128 + channel] = 64;
    }
    module[header] = 255;
    put32(module, table, static_cast<uint32_t>(instrumentAt));
    for (uint32_t i = 0; i < samples; ++i) put32(module, table + 4 + 4 * i, static_cast<uint32_t>(instrumentAt + itiHeader + itsHeader * i));
    module.insert(module.end(), iti, iti + size);
    for (uint32_t i = 0; i < samples; ++i) {
        const size_t at = instrumentAt + itiHeader + itsHeader * i + itsDataAt;
        // An ITI counts its data offsets from its own start, so each grows by the bytes now in
        // front: 714 becomes 919 when the file lies at 205.
        put32(module, at, static_cast<uint32_t>(get32(module.data() + at) + instrumentAt));
    }
    return module;
}

std::vector<uint8_t> s3mModuleAroundS3i(const uint8_t* s3i, size_t size)
{
    if (size < s3iHeader) return {};
    // Header, two orders (the pattern, the end), one instrument and one
    // pattern parapointer; the pattern, then the instrument and its data on
    // paragraph boundaries.
    std::vector<uint8_t> module(96 + 2 + 2 + 2, 0);
    std::memcpy(module.data(), "s3i holder", 10);
    module[28] = 0x1a;
    module[29] = 16;
    put16(module, 32, 2);
    put16(module, 34, 1);
    put16(module, 36, 1);
    put16(module, 40, 0x1320);
    put16(module, 42, 2);        // unsigned samples
    std::memcpy(module.data() + 44, "SCRM", 4);
    module[48] = 64;
    module[49] = 6;
    module[50] = 125;
    module[51] = 0xb0;
    for (int channel = 0; channel < 32; ++channel) module[64 + channel] = channel < 4 ? static_cast<uint8_t>(channel) : 255;
    module[96] = 0;
    module[97] = 255;
    // Parapointers count 16-byte units, so 102 rounds up to 112 for the pattern, whose 66 bytes
    // end at 178, and the instrument goes to 192.
    module.resize((module.size() + 15) & ~size_t(15), 0);
    const size_t pattern = module.size();
    // A zero byte ends a row, so 64 of them make 64 empty rows. The length word counts its own two
    // bytes.
    module.resize(pattern + 2 + 64, 0);
    put16(module, pattern, 2 + 64);
    module.resize((module.size() + 15) & ~size_t(15), 0);
    const size_t instrument = module.size();
    put16(module, 98, static_cast<uint16_t>(instrument / 16));
    put16(module, 100, static_cast<uint16_t>(pattern / 16));
    module.insert(module.end(), s3i, s3i + size);
    // The data directly follows the 80-byte header, itself five paragraphs, so it stays aligned:
    // (192 + 80) / 16 = 17. The number is 24 bits wide, with its high byte at 13 and its low word
    // at 14.
    const size_t data = (instrument + s3iHeader) / 16;
    module[instrument + 13] = static_cast<uint8_t>(data >> 16);
    put16(module, instrument + 14, static_cast<uint16_t>(data));
    return module;
}
