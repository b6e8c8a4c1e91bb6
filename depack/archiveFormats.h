// What the two archive formats share with the code that tells them apart:
// their signatures and the compression methods they name.
#pragma once
#include <cstdint>

#include "base/byteReader.h"

constexpr uint32_t zipLocalHeaderTag = 0x04034b50;  // "PK\3\4", the first member's header
constexpr uint32_t zipEndRecordTag = 0x06054b50;    // "PK\5\6", the end record of an empty archive
constexpr uint8_t gzipMagic0 = 0x1F;
constexpr uint8_t gzipMagic1 = 0x8B;

// A ZIP archive starts with its first member's header, or, empty, with the
// end record; a gzip file with its two magic bytes.
inline bool startsLikeZip(const uint8_t* bytes, uint32_t size)
{
    if (!bytes) return false;
    const uint32_t tag = peekU32le(bytes, size, 0);
    return tag == zipLocalHeaderTag || tag == zipEndRecordTag;
}

inline bool startsLikeGzip(const uint8_t* bytes, uint32_t size)
{
    return bytes && peekU8(bytes, size, 0) == gzipMagic0 && peekU8(bytes, size, 1) == gzipMagic1;
}

constexpr uint16_t methodStored = 0;
constexpr uint16_t methodDeflated = 8;
