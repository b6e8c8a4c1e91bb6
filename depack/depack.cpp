// Unpacks ZIP and gzip images: tells the two apart by their first bytes and
// hands each to its own unpacker. Plain data is not an archive.
#include "depack/depack.h"

#include <cstdlib>

#include "base/byteReader.h"
#include "depack/archiveFormats.h"
#include "depack/gzipArchive.h"
#include "depack/inflateBlock.h"
#include "depack/zipArchive.h"

PackKind packKindOf(const uint8_t* source, uint32_t sourceBytes)
{
    if (!source) return PackKind::plain;
    uint32_t tag = peekU32le(source, sourceBytes, 0);
    if (tag == zipLocalHeaderTag || tag == zipEndRecordTag) return PackKind::zip;
    if (peekU8(source, sourceBytes, 0) == gzipMagic0 && peekU8(source, sourceBytes, 1) == gzipMagic1) return PackKind::gzip;
    return PackKind::plain;
}

UnpackedArchive unpackArchive(const uint8_t* source, uint32_t sourceBytes)
{
    GrowingBlock block = {};
    bool unpacked = false;
    switch (packKindOf(source, sourceBytes)) {
    case PackKind::zip: unpacked = unpackZip(source, sourceBytes, block); break;
    case PackKind::gzip: unpacked = unpackGzip(source, sourceBytes, block); break;
    case PackKind::plain: break;
    }
    if (!unpacked) {
        std::free(block.bytes);
        return UnpackedArchive{nullptr, 0};
    }
    return UnpackedArchive{block.bytes, block.size};
}

void releaseUnpacked(UnpackedArchive& archive)
{
    std::free(archive.bytes);
    archive = UnpackedArchive{nullptr, 0};
}
