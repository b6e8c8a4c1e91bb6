// The sample scan over arbitrary bytes: the driver's two passes of the
// format's scanner, checked against the four scanners run here by hand.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/heapBlock.h"
#include "scan/moduleFormats.h"
#include "scan/scanModule.h"

namespace {

constexpr size_t maximumInput = 4u << 20;

const FormatScanner scanners[] = {scanXm, scanIt, scanS3m, scanMod};
enum Format { noFormat = -1, xmFormat = 0, itFormat = 1, s3mFormat = 2, modFormat = 3 };

void require(bool holds)
{
    if (!holds) __builtin_trap();
}

bool recognises(int format, const uint8_t* bytes, uint32_t size)
{
    switch (format) {
    case xmFormat: return isXmImage(bytes, size);
    case itFormat: return isItImage(bytes, size);
    case s3mFormat: return isS3mImage(bytes, size);
    default: return modImageChannels(bytes, size) != 0;
    }
}

// Every scanner on its own, in the driver's order: none counts an image its
// format does not recognise, and the first that recognises it is the
// driver's. Returns that one's count in a pass of `pass`'s kind.
int32_t runPass(const uint8_t* bytes, uint32_t size, ScanPass& pass, int& taken)
{
    int32_t total = 0;
    taken = noFormat;
    for (int i = 0; i < 4; ++i) {
        ScanPass alone = pass;
        if (taken != noFormat) alone = ScanPass{};  // only the driver's scanner writes
        int32_t found = scanners[i](bytes, size, alone);
        require(found >= 0);
        if (!recognises(i, bytes, size)) require(found == 0);
        if (taken == noFormat && recognises(i, bytes, size)) {
            taken = i;
            total = found;
        }
    }
    require(scannerFor(bytes, size) == (taken == noFormat ? nullptr : scanners[taken]));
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

void checkDescriptors(const SampleTable& sampleTable, int format, uint32_t total)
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
    ScanPass count = {};
    const int32_t total = runPass(image.bytes, imageSize, count, format);
    if (format == noFormat) require(total == 0);

    SampleTable sampleTable = {};
    const uint8_t scanned = scanImage(sampleTable, image);
    require(scanned == static_cast<uint8_t>(total & 0xFF));
    require(std::memchr(sampleTable.songMessage, 0, songMessageBytes) != nullptr);
    if (format != itFormat) require(sampleTable.songMessage[0] == '\0');

    if (total > 0 && sampleTable.descriptors) {
        checkDescriptors(sampleTable, format, static_cast<uint32_t>(total));
        // A second fill pass by hand, without the tag memory, finds the same
        // samples and writes the same descriptors.
        std::vector<SampleDescriptor> firstFill(sampleTable.descriptors, sampleTable.descriptors + total);
        int refilled = noFormat;
        ScanPass fill = {sampleTable.descriptors, sampleTable.descriptorRefs, static_cast<uint32_t>(total), nullptr, nullptr};
        require(runPass(image.bytes, imageSize, fill, refilled) == total);
        require(refilled == format);
        require(std::memcmp(firstFill.data(), sampleTable.descriptors, firstFill.size() * sizeof(SampleDescriptor)) == 0);
    } else {
        require(sampleTable.descriptors == nullptr && sampleTable.descriptorRefs == nullptr);
    }
    // Scanning leaves the image as it was.
    require(size == 0 || std::memcmp(sampleTable.image.bytes, data, size) == 0);

    releaseSampleTable(sampleTable);
    return 0;
}
