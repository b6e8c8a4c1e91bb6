// The scan driver: two passes over one image through the four format scanners.
#include "scan/scanModule.h"

#include <cstring>

#include "base/heapBlock.h"

SampleTable sampleTable = {};
ScanState scanState = {true, false};

namespace {

// Entries in the arrays of the current scan; the fill pass never writes past it.
uint32_t allocatedEntries = 0;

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

// Every failure ends here: no arrays, nothing listed, the image still held
// (releaseSampleTable gives it back), the scan state as outside a scan.
uint8_t failScan()
{
    releaseBlock(sampleTable.descriptors);
    releaseBlock(sampleTable.descriptorRefs);
    sampleTable.descriptors = nullptr;
    sampleTable.descriptorRefs = nullptr;
    allocatedEntries = 0;
    scanState.countOnly = true;
    scanState.formatRecognised = false;
    sampleTable.count = 0;
    return 0;
}

} // namespace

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
    int32_t total = runScanners(sampleTable.image);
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
    runScanners(sampleTable.image);

    scanState.countOnly = true;
    scanState.formatRecognised = false;
    sampleTable.count = static_cast<uint8_t>(total & 0xFF);
    return sampleTable.count;
}

void releaseSampleTable()
{
    releaseBlock(sampleTable.descriptors);
    releaseBlock(sampleTable.descriptorRefs);
    sampleTable.descriptors = nullptr;
    sampleTable.descriptorRefs = nullptr;
    allocatedEntries = 0;
    sampleTable.count = 0;
    releaseModule(sampleTable.image);
}
