// What the two archive formats share with the code that tells them apart:
// their signatures and the compression methods they name.
#pragma once
#include <cstdint>

constexpr uint32_t zipLocalHeaderTag = 0x04034b50;  // "PK\3\4", the first member's header
constexpr uint32_t zipEndRecordTag = 0x06054b50;    // "PK\5\6", the end record of an empty archive
constexpr uint8_t gzipMagic0 = 0x1F;
constexpr uint8_t gzipMagic1 = 0x8B;

constexpr uint16_t methodStored = 0;
constexpr uint16_t methodDeflated = 8;
