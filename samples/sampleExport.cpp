// Saving one listed sample: its bytes, then the checked write.
#include "samples/sampleExport.h"

#include "samples/storedBytes.h"
#include "samples/wavImage.h"

// Raw output points into the table's image and is not the caller's to free; WAVE output points
// into `image`, which the caller must keep until the bytes are used.
bool sampleExportBytes(SampleDescriptor& descriptor, const SampleTable& table, bool raw, WavImage& image,
                       const uint8_t*& bytes, uint32_t& count)
{
    if (raw) {
        // A plain 8-bit mono sample of 500 points at offset 1000 in a 1200-byte image gives 200. A
        // count of 0 still succeeds, with null bytes.
        count = storedSampleBytes(descriptor, table.image);
        bytes = count ? table.image.bytes + descriptor.dataOffset : nullptr;
        return true;
    }
    count = buildWavImage(descriptor, table, image);
    bytes = image.bytes;
    return count != 0 && bytes != nullptr;
}

ExportFileResult saveSample(const char* path, SampleDescriptor& descriptor, const SampleTable& table, bool raw, bool replace)
{
    ExportFile file;
    ExportFileResult outcome = beginExportFile(file, path);
    if (outcome.status != exportFileDone) return outcome;
    return completeSampleFile(file, path, descriptor, table, raw, replace);
}

ExportFileResult completeSampleFile(ExportFile& file, const char* path, SampleDescriptor& descriptor, const SampleTable& table,
                                    bool raw, bool replace)
{
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
    // Must start empty: buildWavImage releases whatever block it is handed before building.
    WavImage image = {nullptr, 0};
    if (!sampleExportBytes(descriptor, table, raw, image, bytes, count)) {
        abandonExportFile(file);
        return {exportFileNoImage, 0};
    }
    ExportFileResult outcome = writeExportFile(file, bytes, count);
    // Released before the outcome is tested, so a failed write frees the image too; `bytes` may
    // dangle from here.
    releaseWavImage(image);
    if (outcome.status != exportFileDone) {
        abandonExportFile(file);
        return outcome;
    }
    return finishExportFile(file, path, replace);
}
