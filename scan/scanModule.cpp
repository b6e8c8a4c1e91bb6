// The scan driver: two passes over one image through the four format scanners.
#include "scan/scanModule.h"

#include <cstring>

#include "base/heapBlock.h"
#include "scan/tagSearch.h"

SampleTable sampleTable = {};
ScanState scanState = {true, false};

namespace {

// Entries in the arrays of the current scan; the fill pass never writes past it.
uint32_t allocatedEntries = 0;

// Where the count pass found the sample header tags, for the fill pass. A
// module has a few hundred headers at most; an image with more tags than
// this (a damaged or a hostile one) has the fill pass search on past the
// last place kept, which gives the same places, only slower.
constexpr uint32_t rememberedTagCapacity = 4096;

constexpr uint32_t prefetchPlacesAhead = 8;
// A header lies around its tag: the S3M tag ends its 80-byte header, the IT
// tag begins it.
constexpr uintptr_t prefetchHeaderReach = 64;

struct TagMemory {
    enum Mode { searching, recording, replaying } mode;
    char tag[4];
    const uint8_t* places[rememberedTagCapacity];
    uint32_t count;     // places kept
    uint32_t next;      // the next place the fill pass is handed
    bool moreFound;     // the count pass found places beyond those kept
};
TagMemory tagMemory = {};

void recordTags()
{
    tagMemory.mode = TagMemory::recording;
    tagMemory.count = 0;
    tagMemory.next = 0;
    tagMemory.moreFound = false;
}

int32_t runScanners(const ModuleImage& image)
{
    scanState.formatRecognised = false;
    // At most one scanner takes the image, so OR gives that scanner's count.
    int32_t total = 0;
    total |= scanXm(image.bytes, image.size);
    total |= scanIt(image.bytes, image.size);
    total |= scanS3m(image.bytes, image.size);
    total |= scanMod(image.bytes, image.size);
    return total;
}

// The descriptor arrays given back; the table lists nothing.
void releaseDescriptors()
{
    releaseBlock(sampleTable.descriptors);
    releaseBlock(sampleTable.descriptorRefs);
    sampleTable.descriptors = nullptr;
    sampleTable.descriptorRefs = nullptr;
    allocatedEntries = 0;
    sampleTable.count = 0;
    sampleTable.entries = 0;
}

// Every failure ends here: no arrays, nothing listed, the image still held
// (releaseSampleTable gives it back), the scan state as outside a scan.
uint8_t failScan()
{
    releaseDescriptors();
    scanState.countOnly = true;
    scanState.formatRecognised = false;
    return 0;
}

} // namespace

const uint8_t* findSampleTag(const uint8_t* from, const uint8_t* last, const char tag[4])
{
    TagMemory& memory = tagMemory;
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

SampleDescriptor* describeSample(int32_t index)
{
    if (scanState.countOnly || index < 0 || static_cast<uint32_t>(index) >= allocatedEntries) return nullptr;
    SampleDescriptor* descriptor = &sampleTable.descriptors[index];
    sampleTable.descriptorRefs[index] = descriptor;
    return descriptor;
}

uint8_t scanImage()
{
    scanState.countOnly = true;
    recordTags();
    int32_t total = runScanners(sampleTable.image);
    tagMemory.mode = TagMemory::searching;
    if (total <= 0) return failScan();

    uint64_t descriptorBytes = static_cast<uint64_t>(total) * sizeof(SampleDescriptor);
    uint64_t refBytes = static_cast<uint64_t>(total) * sizeof(SampleDescriptor*);
    if (descriptorBytes > SIZE_MAX || refBytes > SIZE_MAX) return failScan();
    sampleTable.descriptors = static_cast<SampleDescriptor*>(obtainBlock(static_cast<size_t>(descriptorBytes)));
    sampleTable.descriptorRefs = static_cast<SampleDescriptor**>(obtainBlock(static_cast<size_t>(refBytes)));
    if (!sampleTable.descriptors || !sampleTable.descriptorRefs) {
        // Nothing to fill into: no descriptor is written and nothing is listed.
        return failScan();
    }
    allocatedEntries = static_cast<uint32_t>(total);

    scanState.countOnly = false;
    tagMemory.mode = TagMemory::replaying;
    tagMemory.next = 0;
    runScanners(sampleTable.image);
    tagMemory.mode = TagMemory::searching;

    scanState.countOnly = true;
    scanState.formatRecognised = false;
    sampleTable.count = static_cast<uint8_t>(total & 0xFF);
    sampleTable.entries = allocatedEntries;
    return sampleTable.count;
}

void releaseSampleTable()
{
    releaseDescriptors();
    releaseModule(sampleTable.image);
}
