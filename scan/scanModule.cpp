// The scan driver: two passes of the format's scanner over one image, the
// places of the count pass's tag search kept for the fill pass.
#include "scan/scanModule.h"

#include <algorithm>
#include <cstring>

#include "base/byteReader.h"
#include "base/heapBlock.h"
#include "scan/moduleFormats.h"
#include "scan/tagSearch.h"

namespace {

constexpr uint32_t prefetchPlacesAhead = 8;
// A header lies around its tag: the S3M tag ends its 80-byte header, the IT
// tag begins it.
constexpr uintptr_t prefetchHeaderReach = 64;

void recordTags(TagMemory& memory)
{
    memory.mode = TagMemory::recording;
    memory.count = 0;
    memory.next = 0;
    memory.moreFound = false;
}

// Every failure ends here: no arrays, nothing listed, the image still held.
uint8_t failScan(SampleTable& table)
{
    releaseSampleArrays(table);
    return 0;
}

} // namespace

FormatScanner scannerFor(const uint8_t* bytes, uint32_t size)
{
    const ModuleFormat* format = pluginFormatFor(bytes, size);
    return format ? format->scan : nullptr;
}

const uint8_t* findSampleTag(ScanPass& pass, const uint8_t* from, const uint8_t* last, const char tag[4])
{
    if (!pass.tags) return findTag(from, last, tag);
    TagMemory& memory = *pass.tags;
    if (memory.mode == TagMemory::replaying && std::memcmp(memory.tag, tag, 4) == 0) {
        // The places come back in the order found; the scanner asks for the
        // next one from just after the last, so none lies before `from`.
        while (memory.next < memory.count && memory.places[memory.next] < from) ++memory.next;
        if (memory.next < memory.count) {
            // The places lie far apart in an image larger than the caches:
            // ask for the headers a few places ahead while this one is read.
            if (memory.next + prefetchPlacesAhead < memory.count) {
                const uintptr_t ahead = reinterpret_cast<uintptr_t>(memory.places[memory.next + prefetchPlacesAhead]);
                __builtin_prefetch(reinterpret_cast<const void*>(ahead - prefetchHeaderReach));
                __builtin_prefetch(reinterpret_cast<const void*>(ahead));
                __builtin_prefetch(reinterpret_cast<const void*>(ahead + prefetchHeaderReach));
            }
            const uint8_t* place = memory.places[memory.next++];
            return place <= last ? place : nullptr;
        }
        return memory.moreFound ? findTag(from, last, tag) : nullptr;
    }
    const uint8_t* place = findTag(from, last, tag);
    if (memory.mode == TagMemory::recording && place) {
        if (memory.count == 0) std::memcpy(memory.tag, tag, 4);
        if (memory.count < rememberedTagCapacity && std::memcmp(memory.tag, tag, 4) == 0) memory.places[memory.count++] = place;
        else memory.moreFound = true;
    }
    return place;
}

bool readTablePlaces(TablePlaces& places, const uint8_t* bytes, uint32_t size, uint64_t tableAt, uint32_t entries,
                     uint32_t width, uint32_t scale)
{
    places = TablePlaces{nullptr, 0, 0};
    const uint64_t fit = tableAt < size ? (size - tableAt) / width : 0;
    const uint32_t inside = static_cast<uint32_t>(std::min<uint64_t>(entries, fit));
    if (inside == 0) return true;
    places.offsets = static_cast<uint32_t*>(obtainBlock(sizeof(uint32_t) * static_cast<size_t>(inside)));
    if (!places.offsets) return false;
    for (uint32_t i = 0; i < inside; ++i) {
        const uint64_t entry = tableAt + static_cast<uint64_t>(width) * i;
        const uint64_t pointer = width == 2 ? peekU16le(bytes, size, entry) : peekU32le(bytes, size, entry);
        const uint64_t offset = pointer * scale;
        // A pointer past what an offset can say points at no header.
        places.offsets[i] = offset <= UINT32_MAX ? static_cast<uint32_t>(offset) : UINT32_MAX;
    }
    std::sort(places.offsets, places.offsets + inside);
    places.count = static_cast<uint32_t>(std::unique(places.offsets, places.offsets + inside) - places.offsets);
    return true;
}

bool tablePointsAt(TablePlaces& places, uint32_t offset)
{
    while (places.next < places.count && places.offsets[places.next] < offset) ++places.next;
    return places.next < places.count && places.offsets[places.next] == offset;
}

void releaseTablePlaces(TablePlaces& places)
{
    releaseBlock(places.offsets);
    places = TablePlaces{nullptr, 0, 0};
}

SampleDescriptor* describeSample(ScanPass& pass, int32_t index)
{
    if (!pass.descriptors || index < 0 || static_cast<uint32_t>(index) >= pass.capacity) return nullptr;
    SampleDescriptor* descriptor = &pass.descriptors[index];
    pass.descriptorRefs[index] = descriptor;
    return descriptor;
}

uint8_t scanImage(SampleTable& table, const ModuleImage& image)
{
    releaseSampleArrays(table);
    table.image = image;
    table.songMessage[0] = '\0';
    const FormatScanner scanner = scannerFor(image.bytes, image.size);
    if (!scanner) return failScan(table);

    // The tag memory is the scan's own: scans of other tables may run at once.
    TagMemory tags;
    recordTags(tags);
    ScanPass count = {nullptr, nullptr, 0, table.songMessage, &tags};
    const int32_t total = scanner(image.bytes, image.size, count);
    if (total <= 0) return failScan(table);

    uint64_t descriptorBytes = static_cast<uint64_t>(total) * sizeof(SampleDescriptor);
    uint64_t refBytes = static_cast<uint64_t>(total) * sizeof(SampleDescriptor*);
    if (descriptorBytes <= SIZE_MAX && refBytes <= SIZE_MAX) {
        table.descriptors = static_cast<SampleDescriptor*>(obtainBlock(static_cast<size_t>(descriptorBytes)));
        table.descriptorRefs = static_cast<SampleDescriptor**>(obtainBlock(static_cast<size_t>(refBytes)));
    }
    if (!table.descriptors || !table.descriptorRefs) {
        // Nothing to fill into: no descriptor is written and nothing is listed.
        return failScan(table);
    }

    tags.mode = TagMemory::replaying;
    tags.next = 0;
    ScanPass fill = {table.descriptors, table.descriptorRefs, static_cast<uint32_t>(total), table.songMessage, &tags};
    scanner(image.bytes, image.size, fill);

    table.count = static_cast<uint8_t>(total & 0xFF);
    table.entries = static_cast<uint32_t>(total);
    return table.count;
}

void releaseSampleArrays(SampleTable& table)
{
    releaseBlock(table.descriptors);
    releaseBlock(table.descriptorRefs);
    table.descriptors = nullptr;
    table.descriptorRefs = nullptr;
    table.count = 0;
    table.entries = 0;
}

void releaseSampleTable(SampleTable& table)
{
    releaseSampleArrays(table);
    releaseModule(table.image);
}
