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
    if (startsLikeZip(source, sourceBytes)) return PackKind::zip;
    if (startsLikeGzip(source, sourceBytes)) return PackKind::gzip;
    return PackKind::plain;
}

UnpackedArchive unpackArchive(const uint8_t* source, uint32_t sourceBytes, ArchiveReport* report)
{
    ArchiveReport own = {};
    // The unpackers get a report to write to even when the caller passes none. It is cleared first
    // because they add to its counts.
    ArchiveReport& told = report ? *report : own;
    told = ArchiveReport{};
    told.kind = packKindOf(source, sourceBytes);
    told.outcome = UnpackOutcome::notArchive;
    // Zeroed, so the first allocation grows from a null pointer and freeing an untouched block
    // does nothing.
    GrowingBlock block = {};
    switch (told.kind) {
    case PackKind::zip: told.outcome = unpackZip(source, sourceBytes, block, told); break;
    case PackKind::gzip: told.outcome = unpackGzip(source, sourceBytes, block, told); break;
    case PackKind::plain: break;
    }
    // A failure can come after output was produced, say at a second gzip member with a bad CRC;
    // that output is dropped here, not handed over in part.
    if (told.outcome != UnpackOutcome::unpacked) {
        std::free(block.bytes);
        return UnpackedArchive{nullptr, 0};
    }
    // The heap block now belongs to the caller, who gives it back through releaseUnpacked.
    return UnpackedArchive{block.bytes, block.size};
}

ArchiveReport describeArchive(const uint8_t* source, uint32_t sourceBytes)
{
    ArchiveReport report = {};
    report.kind = packKindOf(source, sourceBytes);
    report.outcome = UnpackOutcome::notArchive;
    switch (report.kind) {
    case PackKind::zip: report.outcome = describeZip(source, sourceBytes, report); break;
    // This call takes no report, so `files` stays 0 for gzip here.
    case PackKind::gzip: report.outcome = describeGzip(source, sourceBytes); break;
    case PackKind::plain: break;
    }
    return report;
}

void releaseUnpacked(UnpackedArchive& archive)
{
    // Clearing the fields afterwards makes a second release harmless.
    std::free(archive.bytes);
    archive = UnpackedArchive{nullptr, 0};
}
