// Unpacks ZIP and gzip images for the depacking library; anything that is not
// an archive comes back as it is.
#pragma once
#include <cstdint>

// Largest output an archive may unpack to. A member that declares or inflates
// to more is refused.
constexpr uint32_t depackLimitBytes = 256u * 1024u * 1024u;

enum class PackKind { plain, zip, gzip };

// What the source looks like from its first bytes: a ZIP archive, a gzip
// file, or plain data.
PackKind packKindOf(const uint8_t* source, uint32_t sourceBytes);

// What became of an archive: unpacked, or why nothing came out.
enum class UnpackOutcome : uint8_t {
    unpacked,
    notArchive,     // plain data
    damaged,        // headers, sizes or CRC that do not hold
    encrypted,      // the member to unpack is encrypted
    unknownMethod,  // packed by a method other than storing and deflate
    overLimit,      // it declares or inflates to more than depackLimitBytes
    nothingInside,  // no file, or only empty ones
    noMemory,
};

// What an archive holds, for callers that tell a user about it. For ZIP the
// directory's files and the one chosen; gzip has no names to choose by, and
// its members are joined.
struct ArchiveReport {
    PackKind kind;
    UnpackOutcome outcome;
    uint32_t files;            // ZIP: members that are files; gzip: members unpacked
    uint32_t modules;          // ZIP: members named like modules
    uint32_t chosenNameAt;     // ZIP: the chosen member's name, within the source
    uint32_t chosenNameBytes;
    bool chosenByName;         // ZIP: the first member named like a module, else the largest file
};

// An archive's unpacked content in one heap block of its own; `bytes` is
// null and `size` 0 when there is none.
struct UnpackedArchive {
    uint8_t* bytes;
    uint32_t size;
};

// Unpacks an archive in one pass, into a block that grows with the output
// up to depackLimitBytes: the one module of a ZIP archive, or every member of
// a gzip file one after the other (as gzip writes them when files are
// concatenated; zero padding and other bytes after the last member are
// ignored, as gzip ignores them). Empty for plain data and for an archive
// that cannot be unpacked: headers, sizes or CRC that do not hold, an
// encrypted or unknown member, output over depackLimitBytes, nothing inside.
// With a report, says what the archive holds and what became of it.
UnpackedArchive unpackArchive(const uint8_t* source, uint32_t sourceBytes, ArchiveReport* report = nullptr);

// Reads what an archive holds without unpacking anything: for ZIP its
// directory, checked as unpackArchive checks it, with the member it would
// choose; for gzip only that its first header holds. `outcome` is
// `unpacked` when nothing found so far stops the unpacking.
ArchiveReport describeArchive(const uint8_t* source, uint32_t sourceBytes);
void releaseUnpacked(UnpackedArchive& archive);

// The library's two calls, a size query and then the copy.
//
// depackedSize: size of what depackInto writes for this source: the
// source's own size for plain data; for an archive the size of its unpacked
// content, or 0 when unpackArchive refuses it. An archive is unpacked whole,
// once, to check it before its size is reported, and the result is kept for
// the copy that follows.
uint32_t depackedSize(const uint8_t* source, uint32_t sourceBytes);

// Writes the depacked source to `destination`, which must hold
// depackedSize(source, sourceBytes) bytes, and returns that count. The copy
// of the same unchanged source right after its query hands over the kept
// result; any other source is unpacked afresh. Nothing is written when the
// count is 0, and never a byte past it. One result is kept at a time, and any
// call for another source gives it back.
uint32_t depackInto(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination);
