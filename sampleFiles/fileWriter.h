// A cursor that writes a file image into a block of known size, with a
// sticky failure flag: a write past the end writes nothing and sets
// `failed`, so a writer lays out its chunks field by field and checks once.
#pragma once
#include <cstdint>
#include <cstring>

struct FileWriter {
    uint8_t* bytes;
    uint32_t size;
    uint32_t position;
    bool failed;
};

inline FileWriter makeWriter(uint8_t* bytes, uint32_t size) { return FileWriter{bytes, size, 0, false}; }

// Room for `count` more bytes; marks the writer failed when there is none.
inline bool reserve(FileWriter& writer, uint64_t count)
{
    if (writer.failed || count > writer.size - writer.position) {
        writer.failed = true;
        return false;
    }
    return true;
}

inline void putBytes(FileWriter& writer, const void* from, uint32_t count)
{
    if (!reserve(writer, count)) return;
    if (count) std::memcpy(writer.bytes + writer.position, from, count);
    writer.position += count;
}

// Chunks of RIFF and IFF files start on even offsets: a chunk of odd length
// is followed by one pad byte.
constexpr uint64_t paddedBytes(uint64_t bytes) { return bytes + (bytes & 1); }

// A four-character chunk or form identifier.
inline void putTag(FileWriter& writer, const char* tag) { putBytes(writer, tag, 4); }

inline void putU8(FileWriter& writer, uint8_t value) { putBytes(writer, &value, 1); }

inline void putU16le(FileWriter& writer, uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    putBytes(writer, bytes, 2);
}

inline void putU32le(FileWriter& writer, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 24)};
    putBytes(writer, bytes, 4);
}

inline void putU16be(FileWriter& writer, uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    putBytes(writer, bytes, 2);
}

inline void putU32be(FileWriter& writer, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value)};
    putBytes(writer, bytes, 4);
}

// `count` zero bytes (pads, reserved fields).
inline void putZeros(FileWriter& writer, uint32_t count)
{
    if (!reserve(writer, count)) return;
    std::memset(writer.bytes + writer.position, 0, count);
    writer.position += count;
}

// The next `count` bytes, for a caller that fills them itself (sample data);
// null, and the writer failed, when they do not fit.
inline uint8_t* takeBytes(FileWriter& writer, uint32_t count)
{
    if (!reserve(writer, count)) return nullptr;
    uint8_t* at = writer.bytes + writer.position;
    writer.position += count;
    return at;
}

// A text chunk of IFF (big-endian size): the text without a zero byte, then
// the pad. Nothing for an empty text.
constexpr uint32_t iffTextChunkBytes(uint32_t length) { return length ? static_cast<uint32_t>(8 + paddedBytes(length)) : 0; }

inline void putIffTextChunk(FileWriter& writer, const char* tag, const char* text, uint32_t length)
{
    if (!length) return;
    putTag(writer, tag);
    putU32be(writer, length);
    putBytes(writer, text, length);
    putZeros(writer, length & 1);
}
