// Unreal packages: the ripper finds the module stored in a music object
// through the package's export table.
#include "base/byteReader.h"
#include "scan/listingWalk.h"
#include "scan/moduleFormats.h"

namespace {

constexpr uint32_t umxHeaderBytes = 36;
constexpr uint32_t umxVersionAt = 4;        // u16, then the licensee's u16
constexpr uint32_t umxExportCountAt = 20;   // u32
constexpr uint32_t umxExportTableAt = 24;   // u32, offset of the export table
// A music object's data starts with a few fields of its own (the format's
// name, a size) before the module; the module begins within this reach.
constexpr uint32_t umxModuleReach = 64;
// More exports than this lie in no music package; the walk stops there.
constexpr uint32_t umxMostExports = 4096;
constexpr uint32_t compactIndexBytes = 5;
// Exports name their package from this version on.
constexpr uint16_t umxVersionWithPackage = 60;

// The package's variable-length numbers: the first byte holds the sign
// (bit 7), a continuation bit (bit 6) and 6 bits of value; every further
// byte a continuation bit and 7 bits.
int64_t readCompactIndex(ByteReader& reader)
{
    const uint8_t first = readU8(reader);
    int64_t value = first & 0x3F;
    bool more = first & 0x40;
    for (uint32_t shift = 6, i = 1; more && i < compactIndexBytes; ++i, shift += 7) {
        const uint8_t next = readU8(reader);
        value |= static_cast<int64_t>(next & 0x7F) << shift;
        more = next & 0x80;
    }
    return (first & 0x80) ? -value : value;
}

// True when a module of a format that packages hold starts at `bytes`.
bool holdsModule(const uint8_t* bytes, uint32_t size)
{
    for (const ModuleFormat* const* row = moduleFormats; *row; ++row)
        if ((*row)->inPackages && (*row)->recognise(bytes, size)) return true;
    return false;
}

// The module in the data of one export, found at the first offset within
// reach that starts one.
bool moduleInObject(const uint8_t* bytes, uint32_t size, uint64_t objectAt, uint64_t objectBytes, PackageSpan& span)
{
    if (objectBytes == 0 || !spanInside(objectAt, objectBytes, size)) return false;
    for (uint64_t k = 0; k < umxModuleReach && k < objectBytes; ++k) {
        const uint32_t at = static_cast<uint32_t>(objectAt + k);
        const uint32_t length = static_cast<uint32_t>(objectBytes - k);
        if (holdsModule(bytes + at, length)) {
            span = PackageSpan{at, length};
            return true;
        }
    }
    return false;
}

bool findPackagedModule(const uint8_t* bytes, uint32_t size, PackageSpan& span)
{
    if (!isUmxImage(bytes, size)) return false;
    const uint16_t version = peekU16le(bytes, size, umxVersionAt);
    const uint32_t exports = peekU32le(bytes, size, umxExportCountAt);
    ByteReader reader = makeReader(bytes, size, peekU32le(bytes, size, umxExportTableAt));
    for (uint32_t i = 0; i < exports && i < umxMostExports; ++i) {
        readCompactIndex(reader);   // class
        readCompactIndex(reader);   // super class
        if (version >= umxVersionWithPackage) readU32le(reader);  // package
        readCompactIndex(reader);   // object name
        readU32le(reader);          // object flags
        const int64_t objectBytes = readCompactIndex(reader);
        const int64_t objectAt = objectBytes > 0 ? readCompactIndex(reader) : 0;
        if (reader.failed) return false;
        if (objectBytes > 0 && objectAt >= 0 &&
            moduleInObject(bytes, size, static_cast<uint64_t>(objectAt), static_cast<uint64_t>(objectBytes), span))
            return true;
    }
    return false;
}

const char* const umxExtensions[] = {"umx", nullptr};

} // namespace

bool isUmxImage(const uint8_t* bytes, uint32_t size)
{
    static const char packageTag[4] = {'\xC1', '\x83', '\x2A', '\x9E'};
    return size >= umxHeaderBytes && tagAt(bytes, size, 0, packageTag, 4);
}

extern const PackageFormat umxPackage = {"umx", "UMX", umxExtensions, isUmxImage, umxHeaderBytes, findPackagedModule};
