// The depacking library's two calls, a size query and then the copy: an
// archive is unpacked once, for the query, and its result kept for the copy
// that follows it. Plain data is copied unchanged.
#include "depack/depack.h"

#include <cstring>
#include <mutex>

#include <zlib.h>

namespace {

// The result of the last query, kept for the copy that follows it, and the
// source it came from.
struct KeptResult {
    std::mutex lock;
    const uint8_t* source;
    uint32_t sourceBytes;
    uint32_t sourceCrc;
    UnpackedArchive archive;
};

KeptResult& keptResult()
{
    static KeptResult kept;
    return kept;
}

uint32_t crcOf(const uint8_t* source, uint32_t sourceBytes)
{
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), source, sourceBytes));
}

// Gives back the kept result unless it came from this very source.
bool keptMatches(KeptResult& kept, const uint8_t* source, uint32_t sourceBytes)
{
    bool same = kept.archive.bytes && kept.source == source && kept.sourceBytes == sourceBytes &&
                kept.sourceCrc == crcOf(source, sourceBytes);
    if (!same) releaseUnpacked(kept.archive);
    return same;
}

} // namespace

uint32_t depackedSize(const uint8_t* source, uint32_t sourceBytes)
{
    if (!source) return 0;
    KeptResult& kept = keptResult();
    std::lock_guard<std::mutex> hold(kept.lock);
    if (packKindOf(source, sourceBytes) == PackKind::plain) {
        releaseUnpacked(kept.archive);
        return sourceBytes;
    }
    if (keptMatches(kept, source, sourceBytes)) return kept.archive.size;
    kept.archive = unpackArchive(source, sourceBytes);
    kept.source = source;
    kept.sourceBytes = sourceBytes;
    kept.sourceCrc = crcOf(source, sourceBytes);
    return kept.archive.size;
}

uint32_t depackInto(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination)
{
    if (!source || !destination) return 0;
    KeptResult& kept = keptResult();
    std::lock_guard<std::mutex> hold(kept.lock);
    if (packKindOf(source, sourceBytes) == PackKind::plain) {
        releaseUnpacked(kept.archive);
        if (sourceBytes) std::memmove(destination, source, sourceBytes);
        return sourceBytes;
    }
    UnpackedArchive archive = keptMatches(kept, source, sourceBytes) ? kept.archive : unpackArchive(source, sourceBytes);
    kept.archive = UnpackedArchive{nullptr, 0};
    if (archive.size) std::memcpy(destination, archive.bytes, archive.size);
    uint32_t written = archive.size;
    releaseUnpacked(archive);
    return written;
}

