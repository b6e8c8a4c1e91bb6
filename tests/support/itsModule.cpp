/*
 * Wraps one ITS file in an IT module held in memory, and reads 32-bit fields from an ITS header.
 * The module is a zeroed header, an order list holding just the end mark and one sample offset,
 * with the whole file appended. The instrument flag stays clear, so the file serves as a plain
 * sample.
 */
#include "support/itsModule.h"

#include <cstring>

namespace {

constexpr uint32_t moduleHeaderBytes = 192;
constexpr uint32_t orders = 1;
// 192 + 1 + 4 = 197, also the size of the module before the file is appended.
constexpr uint32_t sampleAt = moduleHeaderBytes + orders + 4;  // after the order list and the one sample pointer
constexpr uint32_t itsHeaderSize = 80;
constexpr uint32_t itsDataPointerAt = 72;

void put16(std::vector<uint8_t>& bytes, uint32_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

std::vector<uint8_t> itModuleAround(const uint8_t* its, size_t size)
{
    std::vector<uint8_t> module(sampleAt, 0);
    std::memcpy(module.data(), "IMPM", 4);
    std::memcpy(module.data() + 4, "its holder", 10);
    put16(module, 32, orders);
    put16(module, 36, 1);        // samples
    put16(module, 40, 0x0214);   // made with
    put16(module, 42, 0x0214);   // compatible with
    put16(module, 44, 0x0009);   // stereo, linear slides
    module[48] = 128;            // global volume
    module[49] = 48;             // mix volume
    module[50] = 6;              // speed
    module[51] = 125;            // tempo
    module[52] = 128;            // separation
    for (int channel = 0; channel < 64; ++channel) {
        module[64 + channel] = 32;   // pan: centre
        module[128 + channel] = 64;  // volume: full
    }
    module[moduleHeaderBytes] = 255;
    put32(module, moduleHeaderBytes + orders, sampleAt);
    module.insert(module.end(), its, its + size);
    // The pointer is replaced, not shifted, so the data must directly follow the header: 197 + 80
    // = 277. A file shorter than its header has no complete pointer field to patch.
    if (size >= itsHeaderSize) put32(module, sampleAt + itsDataPointerAt, sampleAt + itsHeaderSize);
    return module;
}

uint32_t itsField(const uint8_t* its, uint32_t at)
{
    return its[at] | (its[at + 1] << 8) | (its[at + 2] << 16) | (static_cast<uint32_t>(its[at + 3]) << 24);
}
