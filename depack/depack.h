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

// Size of what depackInto writes for this source: the source's own size for
// plain data; for an archive the size of the module inside, or 0 when the
// archive cannot be unpacked (headers, sizes or CRC that do not hold, an
// encrypted or unknown member, output over depackLimitBytes). An archive is
// unpacked whole to check its CRC before its size is reported.
uint32_t depackedSize(const uint8_t* source, uint32_t sourceBytes);

// Writes the depacked source to `destination`, which must hold
// depackedSize(source, sourceBytes) bytes, and returns that count. Nothing is
// written when that count is 0, and never a byte past it.
uint32_t depackInto(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination);
