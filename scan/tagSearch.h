// Finds a 4-byte tag in a module image, 64 candidate offsets at a time.
#pragma once
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tagSearchDetail {

constexpr long prefetchAheadBytes = 2048;

// Lane k of the result is all ones when p[k + 1] is `second` and p[k + 3] is
// `fourth` (k < 16). Reads bytes p + 1 .. p + 18.
#if defined(__SSE2__)
typedef __m128i Lanes;
inline Lanes broadcast(uint8_t value) { return _mm_set1_epi8(static_cast<char>(value)); }
inline Lanes pairLanes(const uint8_t* p, Lanes secondLanes, Lanes fourthLanes)
{
    Lanes seconds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    Lanes fourths = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3));
    return _mm_and_si128(_mm_cmpeq_epi8(seconds, secondLanes), _mm_cmpeq_epi8(fourths, fourthLanes));
}
inline Lanes either(Lanes a, Lanes b) { return _mm_or_si128(a, b); }
inline uint32_t laneMask(Lanes lanes) { return static_cast<uint32_t>(_mm_movemask_epi8(lanes)); }
#else
typedef uint8_t Lanes __attribute__((vector_size(16)));
inline Lanes broadcast(uint8_t value)
{
    Lanes lanes;
    std::memset(&lanes, value, sizeof lanes);
    return lanes;
}
inline Lanes pairLanes(const uint8_t* p, Lanes secondLanes, Lanes fourthLanes)
{
    Lanes seconds, fourths;
    std::memcpy(&seconds, p + 1, sizeof seconds);
    std::memcpy(&fourths, p + 3, sizeof fourths);
    return (Lanes)((seconds == secondLanes) & (fourths == fourthLanes));
}
inline Lanes either(Lanes a, Lanes b) { return a | b; }
inline uint32_t laneMask(Lanes lanes)
{
    uint32_t mask = 0;
    for (int lane = 0; lane < 16; ++lane) mask |= static_cast<uint32_t>(lanes[lane] & 1) << lane;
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
    const Lanes secondLanes = broadcast(static_cast<uint8_t>(tag[1]));
    const Lanes fourthLanes = broadcast(static_cast<uint8_t>(tag[3]));
    const uint8_t* p = from;
    // A block covers offsets p .. p + 63 and reads bytes p .. p + 66, all at
    // most last[3]. Most blocks hold no candidate and cost one test.
    while (p <= last && last - p >= 63) {
        // Ask for the data well ahead: the search streams through images
        // larger than the caches, and the hardware alone falls behind.
        if (last - p > prefetchAheadBytes + 63) __builtin_prefetch(p + prefetchAheadBytes);
        Lanes l0 = pairLanes(p, secondLanes, fourthLanes);
        Lanes l1 = pairLanes(p + 16, secondLanes, fourthLanes);
        Lanes l2 = pairLanes(p + 32, secondLanes, fourthLanes);
        Lanes l3 = pairLanes(p + 48, secondLanes, fourthLanes);
        if (laneMask(either(either(l0, l1), either(l2, l3)))) {
            uint64_t mask = static_cast<uint64_t>(laneMask(l0)) | static_cast<uint64_t>(laneMask(l1)) << 16 |
                            static_cast<uint64_t>(laneMask(l2)) << 32 | static_cast<uint64_t>(laneMask(l3)) << 48;
            while (mask) {
                const uint8_t* candidate = p + __builtin_ctzll(mask);
                if (std::memcmp(candidate, tag, 4) == 0) return candidate;
                mask &= mask - 1;
            }
        }
        p += 64;
    }
    for (; p <= last; ++p) {
        if (std::memcmp(p, tag, 4) == 0) return p;
    }
    return nullptr;
}
