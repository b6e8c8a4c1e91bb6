// Bounds-checked little- and big-endian reads from a module image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// A cursor over a byte block with a sticky failure flag: a read past the end
// yields 0 and sets `failed`, so a header can be decoded field by field and
// checked once afterwards.
struct ByteReader {
    const uint8_t* bytes;
    uint32_t size;
    uint32_t position;
    bool failed;
};

inline ByteReader makeReader(const uint8_t* bytes, uint32_t size, uint32_t position = 0)
{
    return ByteReader{bytes, size, position, false};
}

// True when `count` bytes starting at `offset` lie wholly inside a block of
// `size` bytes. Compared in 64 bits so that a huge field cannot wrap around.
inline bool spanInside(uint64_t offset, uint64_t count, uint64_t size)
{
    return offset <= size && count <= size - offset;
}

inline bool canRead(const ByteReader& reader, uint32_t count)
{
    return spanInside(reader.position, count, reader.size);
}

inline uint8_t peekU8(const uint8_t* bytes, uint32_t size, uint64_t offset)
{
    return spanInside(offset, 1, size) ? bytes[offset] : 0;
}

inline uint16_t peekU16le(const uint8_t* bytes, uint32_t size, uint64_t offset)
{
    if (!spanInside(offset, 2, size)) return 0;
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline uint16_t peekU16be(const uint8_t* bytes, uint32_t size, uint64_t offset)
{
    if (!spanInside(offset, 2, size)) return 0;
    return static_cast<uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

inline uint32_t peekU32le(const uint8_t* bytes, uint32_t size, uint64_t offset)
{
    if (!spanInside(offset, 4, size)) return 0;
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// True when the image holds `tag` (of `length` bytes) at `offset`.
inline bool tagAt(const uint8_t* bytes, uint32_t size, uint64_t offset, const char* tag, uint32_t length)
{
    return spanInside(offset, length, size) && std::memcmp(bytes + offset, tag, length) == 0;
}

inline uint8_t readU8(ByteReader& reader)
{
    if (!canRead(reader, 1)) { reader.failed = true; return 0; }
    return reader.bytes[reader.position++];
}

inline uint16_t readU16le(ByteReader& reader)
{
    if (!canRead(reader, 2)) { reader.failed = true; return 0; }
    uint16_t value = peekU16le(reader.bytes, reader.size, reader.position);
    reader.position += 2;
    return value;
}

inline uint16_t readU16be(ByteReader& reader)
{
    if (!canRead(reader, 2)) { reader.failed = true; return 0; }
    uint16_t value = peekU16be(reader.bytes, reader.size, reader.position);
    reader.position += 2;
    return value;
}

inline uint32_t readU32le(ByteReader& reader)
{
    if (!canRead(reader, 4)) { reader.failed = true; return 0; }
    uint32_t value = peekU32le(reader.bytes, reader.size, reader.position);
    reader.position += 4;
    return value;
}

// Little-endian stores into a caller's block, for builders of file images.
inline void storeU16le(uint8_t* out, uint16_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

inline void storeU32le(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}
