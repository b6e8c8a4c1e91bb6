// Finds a 4-byte tag in a module image, 64 candidate offsets at a time.
#pragma once
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tagSearchDetail {

constexpr long prefetchAheadBytes = 2048;

// Bit k (k < 64) set when p[k + 1] is `second` and p[k + 3] is `fourth`.
// Reads bytes p + 1 .. p + 66.
#if defined(__SSE2__)
inline uint32_t pairMask16(const uint8_t* p, __m128i secondLanes, __m128i fourthLanes)
{
    __m128i seconds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i fourths = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3));
    __m128i both = _mm_and_si128(_mm_cmpeq_epi8(seconds, secondLanes), _mm_cmpeq_epi8(fourths, fourthLanes));
    return static_cast<uint32_t>(_mm_movemask_epi8(both));
}

inline uint64_t candidateMask64(const uint8_t* p, uint8_t second, uint8_t fourth)
{
    const __m128i secondLanes = _mm_set1_epi8(static_cast<char>(second));
    const __m128i fourthLanes = _mm_set1_epi8(static_cast<char>(fourth));
    uint32_t m0 = pairMask16(p, secondLanes, fourthLanes);
    uint32_t m1 = pairMask16(p + 16, secondLanes, fourthLanes);
    uint32_t m2 = pairMask16(p + 32, secondLanes, fourthLanes);
    uint32_t m3 = pairMask16(p + 48, secondLanes, fourthLanes);
    return static_cast<uint64_t>(m0) | static_cast<uint64_t>(m1) << 16 | static_cast<uint64_t>(m2) << 32 |
           static_cast<uint64_t>(m3) << 48;
}
#else
inline uint64_t candidateMask64(const uint8_t* p, uint8_t second, uint8_t fourth)
{
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) mask |= static_cast<uint64_t>((p[k + 1] == second) & (p[k + 3] == fourth)) << k;
    return mask;
}
#endif

} // namespace tagSearchDetail

// Returns the first p in [from, last] whose four bytes p[0..3] equal `tag`, or
// null. The caller guarantees that last[3] lies inside its image. The result
// is the same as comparing at every offset in turn: blocks of 64 offsets are
// filtered on the tag's second and fourth bytes together, and only the offsets
// that pass both are compared in full. The first byte is left out of the
// filter because data full of it ('I' in text and in "IMPI" headers) would
// send most blocks to the full comparison.
inline const uint8_t* findTag(const uint8_t* from, const uint8_t* last, const char tag[4])
{
    using namespace tagSearchDetail;
    const uint8_t second = static_cast<uint8_t>(tag[1]);
    const uint8_t fourth = static_cast<uint8_t>(tag[3]);
    const uint8_t* p = from;
    // A block covers offsets p .. p + 63 and reads bytes up to p + 66, all at
    // most last[3].
    while (p <= last && last - p >= 63) {
        // Ask for the data well ahead: the search streams through images
        // larger than the caches, and the hardware alone falls behind.
        if (last - p > prefetchAheadBytes + 63) __builtin_prefetch(p + prefetchAheadBytes);
        for (uint64_t mask = candidateMask64(p, second, fourth); mask; mask &= mask - 1) {
            const uint8_t* candidate = p + __builtin_ctzll(mask);
            if (std::memcmp(candidate, tag, 4) == 0) return candidate;
        }
        p += 64;
    }
    for (; p <= last; ++p) {
        if (std::memcmp(p, tag, 4) == 0) return p;
    }
    return nullptr;
}
