#include "depack/zipArchive.h"

#include <cstring>

#include <zlib.h>

#include "base/byteReader.h"
#include "depack/archiveFormats.h"
#include "depack/depack.h"

namespace {

// ZIP records, all little-endian (the signatures of an archive's start are
// in archiveFormats.h).
constexpr uint32_t centralHeaderTag = 0x02014b50; // "PK\1\2"
constexpr uint32_t descriptorTag = 0x08074b50;    // "PK\7\8", optional before a data descriptor
constexpr uint32_t localHeaderBytes = 30;
constexpr uint32_t centralHeaderBytes = 46;
constexpr uint32_t endRecordBytes = 22;
constexpr uint32_t descriptorBytes = 12;          // CRC, packed size, unpacked size
constexpr uint32_t longestEndComment = 0xFFFF;
constexpr uint16_t flagEncrypted = 0x0001;
constexpr uint16_t flagDescriptor = 0x0008;       // CRC and sizes follow the data
constexpr uint16_t flagStrongEncryption = 0x0040;
constexpr uint16_t zip64Entries = 0xFFFF;         // a field that defers to a ZIP64 record
constexpr uint32_t zip64Value = 0xFFFFFFFF;
constexpr uint32_t zip64EndTag = 0x06064b50;      // "PK\6\6"
constexpr uint32_t zip64LocatorTag = 0x07064b50;  // "PK\6\7"
constexpr uint32_t zip64EndBytes = 56;
constexpr uint32_t zip64LocatorBytes = 20;
constexpr uint16_t zip64ExtraId = 0x0001;         // extra field holding the 64-bit values
constexpr uint32_t wideDescriptorBytes = 20;      // CRC, then 64-bit packed and unpacked sizes

// The stored data of the one member to unpack and what its headers promise.
struct PackedMember {
    uint32_t dataOffset;    // first byte of the stored data in the source
    uint32_t packedBytes;   // bytes of stored data
    uint32_t unpackedBytes; // bytes it must unpack to
    uint32_t crc;           // CRC-32 of the unpacked bytes
    uint16_t method;        // methodStored or methodDeflated
};

// One central directory entry, field by field.
struct CentralEntry {
    uint16_t flags;
    uint16_t method;
    uint32_t crc;
    uint32_t packedBytes;
    uint32_t unpackedBytes;
    uint16_t nameBytes;
    uint16_t extraBytes;
    uint16_t commentBytes;
    uint16_t firstDisk;
    uint32_t localOffset;
    uint32_t nameOffset;    // where the name lies in the source
};

bool isModuleName(const uint8_t* name, uint32_t nameBytes)
{
    static const char* const extensions[] = {"mod", "s3m", "xm", "it", "mtm", "umx", "mo3"};
    uint32_t dot = nameBytes;
    for (uint32_t i = nameBytes; i > 0; --i) {
        uint8_t c = name[i - 1];
        if (c == '/' || c == '\\') break;
        if (c == '.') { dot = i - 1; break; }
    }
    if (dot == nameBytes) return false;
    uint32_t extensionBytes = nameBytes - dot - 1;
    for (const char* extension : extensions) {
        if (std::strlen(extension) != extensionBytes) continue;
        bool same = true;
        for (uint32_t i = 0; i < extensionBytes && same; ++i) {
            uint8_t c = name[dot + 1 + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
            same = c == static_cast<uint8_t>(extension[i]);
        }
        if (same) return true;
    }
    return false;
}

bool isDirectoryName(const uint8_t* name, uint32_t nameBytes)
{
    return nameBytes > 0 && (name[nameBytes - 1] == '/' || name[nameBytes - 1] == '\\');
}

uint32_t peekLow32Of64(const uint8_t* source, uint32_t limit, uint64_t offset, bool& fits)
{
    fits = spanInside(offset, 8, limit) && peekU32le(source, limit, offset + 4) == 0;
    return peekU32le(source, limit, offset);
}

// Looks for the ZIP64 extra field among the extra fields at `extraOffset` and
// replaces each of `fields` that holds zip64Value, in order, by its next
// 64-bit value. Fails when the extra fields run out of their span, when a
// marked field has no value, or when a value does not fit in 32 bits.
// `present` tells whether a ZIP64 extra field was there at all.
bool resolveZip64(const uint8_t* source, uint32_t limit, uint64_t extraOffset, uint32_t extraBytes,
                  uint32_t* const* fields, int fieldCount, bool& present)
{
    present = false;
    if (!spanInside(extraOffset, extraBytes, limit)) return false;
    uint64_t extraEnd = extraOffset + extraBytes;
    uint64_t valuesOffset = 0, valuesEnd = 0;
    for (uint64_t at = extraOffset; at + 4 <= extraEnd;) {
        uint16_t id = peekU16le(source, limit, at);
        uint16_t bytes = peekU16le(source, limit, at + 2);
        if (at + 4 + bytes > extraEnd) return false;
        if (id == zip64ExtraId && !present) {
            present = true;
            valuesOffset = at + 4;
            valuesEnd = valuesOffset + bytes;
        }
        at += 4 + bytes;
    }
    for (int i = 0; i < fieldCount; ++i) {
        if (*fields[i] != zip64Value) continue;
        bool fits = false;
        if (!present || valuesOffset + 8 > valuesEnd) return false;
        *fields[i] = peekLow32Of64(source, limit, valuesOffset, fits);
        if (!fits) return false;
        valuesOffset += 8;
    }
    return true;
}

// The end of central directory record: the last one whose comment reaches
// exactly to the end of the source. Returns false when there is none.
bool findEndRecord(const uint8_t* source, uint32_t sourceBytes, uint32_t& endOffset)
{
    if (sourceBytes < endRecordBytes) return false;
    uint32_t offset = sourceBytes - endRecordBytes;
    uint32_t lowest = offset > longestEndComment ? offset - longestEndComment : 0;
    for (;;) {
        if (peekU32le(source, sourceBytes, offset) == zipEndRecordTag &&
            uint64_t(offset) + endRecordBytes + peekU16le(source, sourceBytes, offset + 20) == sourceBytes) {
            endOffset = offset;
            return true;
        }
        if (offset == lowest) return false;
        --offset;
    }
}

// Writers that stream put a ZIP64 end record and its locator between the
// central directory and the end record. When the locator is there, both must
// hold, their values replace the end record's (which must agree or defer to
// them), and the directory must end where the ZIP64 end record starts.
bool readZip64End(const uint8_t* source, uint32_t endOffset, uint32_t& entries, uint32_t& centralBytes,
                  uint32_t& centralOffset, uint32_t& directoryEnd, bool& present)
{
    directoryEnd = endOffset;
    present = false;
    if (endOffset < zip64LocatorBytes) return true;
    uint32_t locator = endOffset - zip64LocatorBytes;
    if (peekU32le(source, endOffset, locator) != zip64LocatorTag) return true;
    present = true;
    bool fits = false;
    uint32_t record = peekLow32Of64(source, endOffset, locator + 8, fits);
    if (!fits || peekU32le(source, endOffset, locator + 4) != 0 || peekU32le(source, endOffset, locator + 16) != 1)
        return false;
    if (!spanInside(record, zip64EndBytes, locator) || peekU32le(source, locator, record) != zip64EndTag) return false;
    uint32_t recordBytes = peekLow32Of64(source, locator, record + 4, fits);
    if (!fits || uint64_t(record) + 12 + recordBytes != locator) return false;
    if (peekU32le(source, locator, record + 16) != 0 || peekU32le(source, locator, record + 20) != 0) return false;
    bool fitsHere = false, fitsTotal = false, fitsBytes = false, fitsOffset = false;
    uint32_t here = peekLow32Of64(source, locator, record + 24, fitsHere);
    uint32_t total = peekLow32Of64(source, locator, record + 32, fitsTotal);
    uint32_t bytes = peekLow32Of64(source, locator, record + 40, fitsBytes);
    uint32_t offset = peekLow32Of64(source, locator, record + 48, fitsOffset);
    if (!fitsHere || !fitsTotal || !fitsBytes || !fitsOffset || here != total) return false;
    if ((entries != zip64Entries && entries != total) || (centralBytes != zip64Value && centralBytes != bytes) ||
        (centralOffset != zip64Value && centralOffset != offset))
        return false;
    entries = total;
    centralBytes = bytes;
    centralOffset = offset;
    directoryEnd = record;
    return true;
}

CentralEntry readCentralEntry(ByteReader& reader)
{
    CentralEntry entry = {};
    reader.position += 8;                    // tag, versions made by and needed
    entry.flags = readU16le(reader);
    entry.method = readU16le(reader);
    reader.position += 4;                    // modification time and date
    entry.crc = readU32le(reader);
    entry.packedBytes = readU32le(reader);
    entry.unpackedBytes = readU32le(reader);
    entry.nameBytes = readU16le(reader);
    entry.extraBytes = readU16le(reader);
    entry.commentBytes = readU16le(reader);
    entry.firstDisk = readU16le(reader);
    reader.position += 6;                    // internal and external attributes
    entry.localOffset = readU32le(reader);
    entry.nameOffset = reader.position;
    return entry;
}

// A data descriptor at `offset` that repeats the entry's CRC and sizes; its
// sizes are 64-bit when the local header carries a ZIP64 extra field.
bool descriptorMatches(const uint8_t* source, uint32_t limit, uint64_t offset, const CentralEntry& entry, bool wide)
{
    if (!spanInside(offset, wide ? wideDescriptorBytes : descriptorBytes, limit)) return false;
    if (peekU32le(source, limit, offset) != entry.crc) return false;
    if (!wide)
        return peekU32le(source, limit, offset + 4) == entry.packedBytes &&
               peekU32le(source, limit, offset + 8) == entry.unpackedBytes;
    bool packedFits = false, unpackedFits = false;
    return peekLow32Of64(source, limit, offset + 4, packedFits) == entry.packedBytes && packedFits &&
           peekLow32Of64(source, limit, offset + 12, unpackedFits) == entry.unpackedBytes && unpackedFits;
}

// Checks the chosen member's local header and data descriptor against its
// central entry and works out where its data lies. Data may not reach into
// the central directory.
bool locateZipMember(const uint8_t* source, uint32_t centralOffset, const CentralEntry& entry, PackedMember& member)
{
    ByteReader local = makeReader(source, centralOffset, entry.localOffset);
    uint32_t tag = readU32le(local);
    local.position += 2;                     // version needed
    uint16_t flags = readU16le(local);
    uint16_t method = readU16le(local);
    local.position += 4;                     // modification time and date
    uint32_t crc = readU32le(local);
    uint32_t packedBytes = readU32le(local);
    uint32_t unpackedBytes = readU32le(local);
    uint16_t nameBytes = readU16le(local);
    uint16_t extraBytes = readU16le(local);
    if (local.failed || tag != zipLocalHeaderTag) return false;
    uint32_t* const wideFields[] = {&unpackedBytes, &packedBytes};
    bool wide = false;
    if (!resolveZip64(source, centralOffset, uint64_t(local.position) + nameBytes, extraBytes, wideFields, 2, wide))
        return false;
    if (method != entry.method || ((flags ^ entry.flags) & (flagEncrypted | flagDescriptor | flagStrongEncryption)) != 0)
        return false;
    if (nameBytes != entry.nameBytes || !spanInside(local.position, nameBytes, centralOffset) ||
        std::memcmp(source + local.position, source + entry.nameOffset, nameBytes) != 0)
        return false;
    uint64_t dataOffset = uint64_t(local.position) + nameBytes + extraBytes;
    if (!spanInside(dataOffset, entry.packedBytes, centralOffset)) return false;

    if (flags & flagDescriptor) {
        // Writers that stream leave the local fields zero; any they fill must agree.
        if ((crc && crc != entry.crc) || (packedBytes && packedBytes != entry.packedBytes) ||
            (unpackedBytes && unpackedBytes != entry.unpackedBytes))
            return false;
        // The descriptor follows the data, with or without its tag.
        uint64_t descriptorOffset = dataOffset + entry.packedBytes;
        bool described = descriptorMatches(source, centralOffset, descriptorOffset, entry, wide) ||
                         (peekU32le(source, centralOffset, descriptorOffset) == descriptorTag &&
                          descriptorMatches(source, centralOffset, descriptorOffset + 4, entry, wide));
        if (!described) return false;
    } else if (crc != entry.crc || packedBytes != entry.packedBytes || unpackedBytes != entry.unpackedBytes) {
        return false;
    }

    member.dataOffset = static_cast<uint32_t>(dataOffset);
    member.packedBytes = entry.packedBytes;
    member.unpackedBytes = entry.unpackedBytes;
    member.crc = entry.crc;
    member.method = method;
    return true;
}

// Walks the whole central directory, refusing it unless every entry lies
// inside it and it ends exactly where the end record says, and picks the
// first member named like a module, else the largest file; counts the files
// and the modules among them for the report.
UnpackOutcome findZipMember(const uint8_t* source, uint32_t sourceBytes, PackedMember& member, ArchiveReport& report)
{
    constexpr UnpackOutcome damaged = UnpackOutcome::damaged;
    uint32_t endOffset = 0;
    if (!findEndRecord(source, sourceBytes, endOffset)) return damaged;
    ByteReader end = makeReader(source, sourceBytes, endOffset + 4);
    uint16_t disk = readU16le(end);
    uint16_t centralDisk = readU16le(end);
    uint16_t entriesHere = readU16le(end);
    uint32_t entries = readU16le(end);
    uint32_t centralBytes = readU32le(end);
    uint32_t centralOffset = readU32le(end);
    if (end.failed || disk != 0 || centralDisk != 0 || entriesHere != entries) return damaged;
    uint32_t directoryEnd = endOffset;
    bool zip64End = false;
    if (!readZip64End(source, endOffset, entries, centralBytes, centralOffset, directoryEnd, zip64End)) return damaged;
    // Without ZIP64 records the fields are taken as they stand: 0xFFFF is a
    // true count of 65,535 entries (writers use the record only above it),
    // and an offset or size of 0xFFFFFFFF cannot meet the checks below.
    if (uint64_t(centralOffset) + centralBytes != directoryEnd) return damaged;

    ByteReader central = makeReader(source, directoryEnd, centralOffset);
    bool found = false, foundModule = false;
    CentralEntry chosen = {};
    for (uint32_t i = 0; i < entries; ++i) {
        if (!canRead(central, centralHeaderBytes) || peekU32le(source, directoryEnd, central.position) != centralHeaderTag)
            return damaged;
        CentralEntry entry = readCentralEntry(central);
        uint64_t trailing = uint64_t(entry.nameBytes) + entry.extraBytes + entry.commentBytes;
        if (central.failed || !spanInside(central.position, trailing, directoryEnd)) return damaged;
        central.position += static_cast<uint32_t>(trailing);
        uint32_t* const wideFields[] = {&entry.unpackedBytes, &entry.packedBytes, &entry.localOffset};
        bool wide = false;
        if (!resolveZip64(source, directoryEnd, uint64_t(entry.nameOffset) + entry.nameBytes, entry.extraBytes, wideFields, 3, wide))
            return damaged;
        if (entry.firstDisk != 0) return damaged;
        if (!spanInside(entry.localOffset, uint64_t(localHeaderBytes) + entry.nameBytes + entry.packedBytes, centralOffset))
            return damaged;

        const uint8_t* name = source + entry.nameOffset;
        if (isDirectoryName(name, entry.nameBytes)) continue;
        ++report.files;
        const bool module = isModuleName(name, entry.nameBytes);
        if (module) ++report.modules;
        if (foundModule) continue;
        if (module) {
            chosen = entry;
            found = foundModule = true;
        } else if (!found || entry.unpackedBytes > chosen.unpackedBytes) {
            chosen = entry;
            found = true;
        }
    }
    if (central.position != directoryEnd) return damaged;
    if (!found) return UnpackOutcome::nothingInside;
    report.chosenNameAt = chosen.nameOffset;
    report.chosenNameBytes = chosen.nameBytes;
    report.chosenByName = foundModule;
    if (chosen.flags & (flagEncrypted | flagStrongEncryption)) return UnpackOutcome::encrypted;
    if (!locateZipMember(source, centralOffset, chosen, member)) return damaged;
    if (member.unpackedBytes > depackLimitBytes) return UnpackOutcome::overLimit;
    if (member.unpackedBytes == 0) return UnpackOutcome::nothingInside;
    if (member.method != methodStored && member.method != methodDeflated) return UnpackOutcome::unknownMethod;
    return UnpackOutcome::unpacked;
}

} // namespace

UnpackOutcome unpackZip(const uint8_t* source, uint32_t sourceBytes, GrowingBlock& block, ArchiveReport& report)
{
    PackedMember member = {};
    UnpackOutcome found = findZipMember(source, sourceBytes, member, report);
    if (found != UnpackOutcome::unpacked) return found;
    const uint8_t* packed = source + member.dataOffset;
    block.ceiling = member.unpackedBytes;
    if (member.method == methodStored) {
        if (member.packedBytes != member.unpackedBytes) return UnpackOutcome::damaged;
        if (!makeRoom(block, member.unpackedBytes)) return UnpackOutcome::noMemory;
        std::memcpy(block.bytes, packed, member.packedBytes);
        block.size = member.packedBytes;
    } else {
        uint32_t consumed = 0;
        InflateEnd end = inflateOnto(packed, member.packedBytes, block, firstBlockHint(member.unpackedBytes, member.packedBytes), consumed);
        // Output past the declared size is a size that does not hold.
        if (end == InflateEnd::noMemory) return UnpackOutcome::noMemory;
        if (end != InflateEnd::streamEnd || consumed != member.packedBytes) return UnpackOutcome::damaged;
    }
    if (block.size != member.unpackedBytes || crc32(0L, block.bytes, block.size) != member.crc) return UnpackOutcome::damaged;
    return UnpackOutcome::unpacked;
}

UnpackOutcome describeZip(const uint8_t* source, uint32_t sourceBytes, ArchiveReport& report)
{
    PackedMember member = {};
    return findZipMember(source, sourceBytes, member, report);
}
