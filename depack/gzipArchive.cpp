/*
 * Unpacks a gzip file by walking its members in a loop: parse the header, inflate the data onto
 * the shared output block, check the trailer, then look for another member right behind it. The
 * count of packed bytes that inflating took is what locates the trailer, since gzip stores no
 * packed size. The output block, its ceiling and the report's count carry over from member to
 * member, so the limit applies to the joined output. Describing a file runs only the header step,
 * on the first member.
 */
#include "depack/gzipArchive.h"

#include <zlib.h>

#include "base/byteReader.h"
#include "depack/archiveFormats.h"
#include "depack/depack.h"

namespace {

// gzip header.
constexpr uint32_t gzipFixedBytes = 10;           // magic, method, flags, time, extra flags, system
constexpr uint32_t gzipTrailerBytes = 8;          // CRC, size modulo 2^32
constexpr uint8_t gzipHeaderCrc = 0x02;
constexpr uint8_t gzipExtra = 0x04;
constexpr uint8_t gzipName = 0x08;
constexpr uint8_t gzipComment = 0x10;
constexpr uint8_t gzipReservedFlags = 0xE0;

// Skips a zero-terminated field of the gzip header; false when it runs off the end.
bool skipZeroTerminated(ByteReader& reader)
{
    while (canRead(reader, 1))
        if (readU8(reader) == 0) return true;
    return false;
}

// The header of the gzip member at `offset`; `dataOffset` is where its
// deflate stream starts.
bool readGzipHeader(const uint8_t* source, uint32_t sourceBytes, uint32_t offset, uint32_t& dataOffset)
{
    ByteReader header = makeReader(source, sourceBytes, offset);
    uint8_t magic0 = readU8(header);
    uint8_t magic1 = readU8(header);
    uint8_t method = readU8(header);
    uint8_t flags = readU8(header);
    // Four bytes are read by now, so six of the fixed ten must remain before they are skipped.
    if (header.failed || !canRead(header, gzipFixedBytes - 4)) return false;
    header.position += gzipFixedBytes - 4;   // modification time, extra flags, system
    // A reserved flag could announce a field this parser cannot skip, which would misplace the
    // data start, so it is refused.
    if (magic0 != gzipMagic0 || magic1 != gzipMagic1 || method != methodDeflated || (flags & gzipReservedFlags))
        return false;
    // The optional fields have a fixed order in the file: extra, name, comment, header CRC. These
    // tests must keep it.
    if (flags & gzipExtra) {
        uint16_t extraBytes = readU16le(header);
        if (header.failed || !canRead(header, extraBytes)) return false;
        header.position += extraBytes;
    }
    if ((flags & gzipName) && !skipZeroTerminated(header)) return false;
    if ((flags & gzipComment) && !skipZeroTerminated(header)) return false;
    if (flags & gzipHeaderCrc) {
        // Measured before the stored CRC is read, as that CRC covers only the bytes ahead of it.
        // With just the name "a.mod" the header is 10 + 6 = 16 bytes, the CRC sits at 16 and the
        // data starts at 18.
        uint32_t headerBytes = header.position - offset;
        uint16_t stated = readU16le(header);
        // The header CRC is the low 16 bits of a CRC-32.
        if (header.failed || stated != (crc32(0L, source + offset, headerBytes) & 0xFFFF)) return false;
    }
    dataOffset = header.position;
    return true;
}

} // namespace

namespace {

UnpackOutcome inflateOutcome(InflateEnd end)
{
    switch (end) {
    case InflateEnd::streamEnd: return UnpackOutcome::unpacked;
    case InflateEnd::overCeiling: return UnpackOutcome::overLimit;
    case InflateEnd::noMemory: return UnpackOutcome::noMemory;
    case InflateEnd::broken: break;
    }
    return UnpackOutcome::damaged;
}

} // namespace

UnpackOutcome unpackGzip(const uint8_t* source, uint32_t sourceBytes, GrowingBlock& block, ArchiveReport& report)
{
    block.ceiling = depackLimitBytes;
    uint32_t offset = 0;
    for (;;) {
        uint32_t dataOffset = 0, consumed = 0;
        if (!readGzipHeader(source, sourceBytes, offset, dataOffset)) return UnpackOutcome::damaged;
        // Earlier members' output stays in the block, so this member's CRC and size are taken from
        // here on.
        uint32_t memberStart = block.size;
        // The file's last four bytes are the one member's size when nothing
        // follows it; for the first member only a hint, checked like any.
        uint32_t claimed = offset == 0 ? peekU32le(source, sourceBytes, sourceBytes - 4) : 0;
        InflateEnd end = inflateOnto(source + dataOffset, sourceBytes - dataOffset, block,
                                     firstBlockHint(claimed, sourceBytes - dataOffset), consumed);
        if (end != InflateEnd::streamEnd) return inflateOutcome(end);
        // Data at 18 that took 100 packed bytes puts the trailer at 118 and a possible next member
        // at 126.
        uint32_t trailer = dataOffset + consumed;
        if (!spanInside(trailer, gzipTrailerBytes, sourceBytes)) return UnpackOutcome::damaged;
        uint32_t memberBytes = block.size - memberStart;
        // The member's start is kept as an offset because the block may move when it grows.
        if (peekU32le(source, sourceBytes, trailer) != crc32(0L, block.bytes + memberStart, memberBytes) ||
            peekU32le(source, sourceBytes, trailer + 4) != memberBytes)
            return UnpackOutcome::damaged;
        ++report.files;
        offset = trailer + gzipTrailerBytes;
        // Both magic bytes commit the loop to another member; if that one is damaged, the whole
        // file is refused.
        bool another = peekU8(source, sourceBytes, offset) == gzipMagic0 && peekU8(source, sourceBytes, offset + 1) == gzipMagic1;
        if (!another) break;
    }
    // A file whose members are all empty passes every check yet has nothing to hand over.
    return block.size > 0 ? UnpackOutcome::unpacked : UnpackOutcome::nothingInside;
}

UnpackOutcome describeGzip(const uint8_t* source, uint32_t sourceBytes)
{
    uint32_t dataOffset = 0;
    return readGzipHeader(source, sourceBytes, 0, dataOffset) ? UnpackOutcome::unpacked : UnpackOutcome::damaged;
}
