// Heap blocks for the native build. Small blocks come from calloc. Large ones
// (module images, decoded samples, whole sample files) are mapped from the
// system. A released mapping is kept in a small shared pool for the next
// large block, which spares the page faults of a fresh mapping; what the pool
// has no room for is unmapped at once. So a batch's peak memory follows the
// blocks in use plus the pool's fixed room, not what each thread's allocator
// arena kept of the largest block it ever freed.
#include "base/heapBlock.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/mman.h>

namespace {

// Under AddressSanitizer every block stays on the heap, where overruns are seen.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// From this size on a block is mapped.
constexpr size_t mappedFrom = size_t(256) << 10;

// Each block is preceded by its mapping's length (0 for a heap block), padded
// so the bytes handed out keep the heap's 16-byte alignment.
constexpr size_t headerBytes = 16;

// Released mappings kept for reuse: at most this many, of at most this many bytes in all.
constexpr size_t pooledMost = 32;
constexpr size_t pooledBytesMost = size_t(16) << 20;

struct Mapping {
    uint8_t* start;
    size_t length;
};

struct MappingPool {
    std::mutex lock;
    Mapping kept[pooledMost];
    size_t count = 0;
    size_t bytes = 0;
};

MappingPool& mappingPool()
{
    static MappingPool pool;
    return pool;
}

// The smallest kept mapping of at least `length` bytes, taken out of the pool,
// or null when none is kept.
Mapping takeKept(size_t length)
{
    MappingPool& pool = mappingPool();
    std::lock_guard<std::mutex> held(pool.lock);
    size_t best = pool.count;
    for (size_t i = 0; i < pool.count; ++i) {
        if (pool.kept[i].length >= length && (best == pool.count || pool.kept[i].length < pool.kept[best].length)) best = i;
    }
    if (best == pool.count) return Mapping{nullptr, 0};
    Mapping taken = pool.kept[best];
    pool.kept[best] = pool.kept[--pool.count];
    pool.bytes -= taken.length;
    return taken;
}

// Keeps a released mapping when the pool has room; otherwise it is unmapped.
void keepOrUnmap(Mapping mapping)
{
    {
        MappingPool& pool = mappingPool();
        std::lock_guard<std::mutex> held(pool.lock);
        if (pool.count < pooledMost && mapping.length <= pooledBytesMost - pool.bytes) {
            pool.kept[pool.count++] = mapping;
            pool.bytes += mapping.length;
            return;
        }
    }
    munmap(mapping.start, mapping.length);
}

Mapping obtainMapping(size_t length, bool zeroFilled)
{
    Mapping kept = takeKept(length);
    if (kept.start) {
        if (zeroFilled) std::memset(kept.start, 0, length);
        return kept;
    }
    // A fresh mapping's pages are all about to be written (a file read into
    // it, a sample decoded): made present in one call rather than one fault
    // a page.
    void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped == MAP_FAILED) return Mapping{nullptr, 0};
    return Mapping{static_cast<uint8_t*>(mapped), length};
}

size_t mappedLength(const uint8_t* start)
{
    size_t length;
    std::memcpy(&length, start, sizeof length);
    return length;
}

void* obtainAnyBlock(size_t sizeBytes, bool zeroFilled)
{
    if (sizeBytes == 0 || sizeBytes > SIZE_MAX - headerBytes) return nullptr;
    size_t whole = sizeBytes + headerBytes;
    Mapping block = {nullptr, 0};
    if (!sanitized && sizeBytes >= mappedFrom) block = obtainMapping(whole, zeroFilled);
    if (!block.start) block.start = static_cast<uint8_t*>(zeroFilled ? std::calloc(1, whole) : std::malloc(whole));
    if (!block.start) return nullptr;
    std::memcpy(block.start, &block.length, sizeof block.length);
    return block.start + headerBytes;
}

} // namespace

void* obtainBlock(size_t sizeBytes) { return obtainAnyBlock(sizeBytes, true); }

void* obtainBlockToFill(size_t sizeBytes) { return obtainAnyBlock(sizeBytes, false); }

void releaseBlock(void* block)
{
    if (!block) return;
    uint8_t* start = static_cast<uint8_t*>(block) - headerBytes;
    size_t length = mappedLength(start);
    if (length) keepOrUnmap(Mapping{start, length});
    else std::free(start);
}
