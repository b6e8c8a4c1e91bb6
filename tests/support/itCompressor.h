// A small Impulse Tracker sample compressor for the tests: it writes streams
// in the block and code-width scheme that the decompressor reads, choosing
// widths with some randomness so that every kind of width change occurs.
#pragma once
#include <cstdint>
#include <vector>

// Bits packed from the least significant end of each byte.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t bitCount = 0;

    void put(uint32_t value, int width)
    {
        for (int i = 0; i < width; ++i) {
            if (bitCount % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1u) bytes.back() |= static_cast<uint8_t>(1u << (bitCount % 8));
            ++bitCount;
        }
    }
};

struct ItCompressOptions {
    bool secondIntegration = false;
    uint32_t seed = 1;
    // Percent of the values that stay at the current width when it can carry
    // them, instead of moving to the narrowest width that can.
    int keepWidthPercent = 70;
    // Percent of width changes that go to a random wider width than needed.
    int widenPercent = 10;
};

std::vector<uint8_t> compressIt8(const std::vector<int8_t>& samples, const ItCompressOptions& options = {});
std::vector<uint8_t> compressIt16(const std::vector<int16_t>& samples, const ItCompressOptions& options = {});
