// Finds a 4-byte tag in a module image, 16 candidate offsets at a time.
#pragma once
#include <cstdint>
#include <cstring>

// Returns the first p in [from, last] whose four bytes p[0..3] equal `tag`, or
// null. The caller guarantees that last[3] lies inside its image. The result
// is the same as comparing at every offset in turn: blocks of 16 offsets are
// filtered on the tag's first and last byte together (a tag's first byte
// alone is often common, e.g. 'I' in text), and only the offsets that pass
// both are compared in full.
inline const uint8_t* findTag(const uint8_t* from, const uint8_t* last, const char tag[4])
{
    typedef uint8_t Bytes16 __attribute__((vector_size(16)));
    const uint8_t first = static_cast<uint8_t>(tag[0]);
    const uint8_t fourth = static_cast<uint8_t>(tag[3]);
    const Bytes16 firstLanes = {first, first, first, first, first, first, first, first,
                                first, first, first, first, first, first, first, first};
    const Bytes16 fourthLanes = {fourth, fourth, fourth, fourth, fourth, fourth, fourth, fourth,
                                 fourth, fourth, fourth, fourth, fourth, fourth, fourth, fourth};
    const uint8_t* p = from;
    // A block covers offsets p..p+15 and reads bytes p..p+18, all at most last[3].
    while (p <= last && last - p >= 15) {
        Bytes16 heads, tails;
        std::memcpy(&heads, p, sizeof heads);
        std::memcpy(&tails, p + 3, sizeof tails);
        Bytes16 hits = (heads == firstLanes) & (tails == fourthLanes);
        uint64_t halves[2];
        std::memcpy(halves, &hits, sizeof halves);
        if (halves[0] | halves[1]) {
            for (int lane = 0; lane < 16; ++lane) {
                if (p[lane] == first && std::memcmp(p + lane, tag, 4) == 0) return p + lane;
            }
        }
        p += 16;
    }
    for (; p <= last; ++p) {
        if (p[0] == first && std::memcmp(p, tag, 4) == 0) return p;
    }
    return nullptr;
}
