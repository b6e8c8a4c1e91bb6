// The sample scan over arbitrary bytes: the driver's two passes through the
// four format scanners, checked against a count pass run here by hand.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/heapBlock.h"
#include "scan/scanModule.h"

namespace {

constexpr size_t maximumInput = 4u << 20;

typedef int32_t (*Scanner)(const uint8_t*, uint32_t);
const Scanner scanners[] = {scanXm, scanIt, scanS3m, scanMod};
enum Format { noFormat = -1, xmFormat = 0, itFormat = 1, s3mFormat = 2, modFormat = 3 };

void require(bool holds)
{
    if (!holds) __builtin_trap();
}

// One pass over the scanners in the driver's order; tells which one took the image.
int32_t runPass(const uint8_t* bytes, uint32_t size, bool countOnly, int& taken)
{
    scanState.countOnly = countOnly;
    scanState.formatRecognised = false;
    int32_t total = 0;
    taken = noFormat;
    for (int i = 0; i < 4; ++i) {
        bool takenBefore = scanState.formatRecognised;
        int32_t found = scanners[i](bytes, size);
        require(found >= 0);
        if (takenBefore) require(found == 0);                  // a taken image is left alone
        if (!scanState.formatRecognised) require(found == 0);  // no count without recognising
        if (!takenBefore && scanState.formatRecognised) taken = i;
        total |= found;
    }
    scanState.countOnly = true;
    scanState.formatRecognised = false;
    return total;
}

bool producedBy(int format, uint8_t code)
{
    switch (format) {
    case xmFormat: return code == 2 || code == 3 || code == 4 || code == 10 || code == 12;
    case itFormat: return code <= 1 || code == 3 || code == 5 || code == 6 || code == 8 || code == 9 || code == 13 ||
                          code == 14 || code == 16 || code == 18 || code == 20 || code == 22;
    case s3mFormat: return code <= 1 || code == 3 || code == 5 || code == 6 || code == 8 || code == 9 || code == 13 || code == 14;
    case modFormat: return code == 0 || code == 3;
    default: return false;
    }
}

// Bytes a MOD sample's data takes, as the scanner lays them end to end.
uint64_t modStoredBytes(const SampleDescriptor& d)
{
    return d.formatCode == 3 ? 16 + (static_cast<uint64_t>(d.length) + 1) / 2 : d.length;
}

void checkDescriptors(int format, uint32_t total)
{
    for (uint32_t i = 0; i < total; ++i) {
        const SampleDescriptor& d = sampleTable.descriptors[i];
        require(sampleTable.descriptorRefs[i] == &d);
        require(d.flags == flagsForFormat(d.formatCode));
        require(producedBy(format, d.formatCode));
        require(std::memchr(d.name, 0, sampleNameBytes) != nullptr);
        if (format == xmFormat && i > 0) require(d.dataOffset >= sampleTable.descriptors[i - 1].dataOffset);
        if (format == modFormat) {
            require(d.length != 0 && d.length % 2 == 0);
            if (i == 0) require(d.dataOffset >= 1084 && (d.dataOffset - 1084) % 256 == 0);
            else require(d.dataOffset == sampleTable.descriptors[i - 1].dataOffset + modStoredBytes(sampleTable.descriptors[i - 1]));
        }
        if (format == s3mFormat) require(d.dataOffset % 16 == 0 && d.dataOffset <= 16u * 0xFFFF);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > maximumInput) return 0;
    releaseSampleTable();
    sampleTable.songMessage[0] = '\0';

    // An exactly sized block, so that the sanitizer catches a read past its end.
    ModuleImage image = {nullptr, 0};
    if (size) {
        image.bytes = static_cast<uint8_t*>(obtainBlock(size));
        if (!image.bytes) return 0;
        std::memcpy(image.bytes, data, size);
        image.size = static_cast<uint32_t>(size);
    }
    const uint32_t imageSize = image.size;

    int format = noFormat;
    const int32_t total = runPass(image.bytes, imageSize, true, format);
    if (format == noFormat) require(total == 0);

    sampleTable.image = image;
    const uint8_t count = scanImage();
    require(!scanState.formatRecognised);
    require(scanState.countOnly);
    require(count == static_cast<uint8_t>(total & 0xFF));
    require(std::memchr(sampleTable.songMessage, 0, songMessageBytes) != nullptr);
    if (format != itFormat) require(sampleTable.songMessage[0] == '\0');

    if (total > 0 && sampleTable.descriptors) {
        checkDescriptors(format, static_cast<uint32_t>(total));
        // A second fill pass by hand finds the same samples and writes the same descriptors.
        std::vector<SampleDescriptor> firstFill(sampleTable.descriptors, sampleTable.descriptors + total);
        int refilled = noFormat;
        require(runPass(image.bytes, imageSize, false, refilled) == total);
        require(refilled == format);
        require(std::memcmp(firstFill.data(), sampleTable.descriptors, firstFill.size() * sizeof(SampleDescriptor)) == 0);
    } else {
        require(sampleTable.descriptors == nullptr && sampleTable.descriptorRefs == nullptr);
    }
    // Scanning leaves the image as it was.
    require(size == 0 || std::memcmp(sampleTable.image.bytes, data, size) == 0);

    releaseSampleTable();
    return 0;
}
