// Writes the seed inputs of the scan fuzz target into the given folder:
//   makeScanCorpus fuzz/corpus/Scan
// One small module of each scanned format, made with the fixture builders,
// with samples of several storage forms so that fuzzing starts deep.
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/itBuilder.h"
#include "fixtures/modBuilder.h"
#include "fixtures/s3mBuilder.h"
#include "fixtures/xmBuilder.h"

namespace {

// Builds four small modules in memory, one per format, and writes each as a seed file into the
// folder named on the command line. Each seed function fills a plan, and the matching fixture
// builder turns it into a byte image, which goes to disk in binary mode. The folder must already
// exist, since opening a file does not create it.
bool writeSeed(const std::string& folder, const std::string& name, const ByteImage& image)
{
    std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) { std::perror(path.c_str()); return false; }
    bool written = std::fwrite(image.bytes.data(), 1, image.size(), file) == image.size();
    // Closing comes first in the condition, so the file is closed even after a short write, and an
    // error while flushing also counts as failure.
    return std::fclose(file) == 0 && written;
}

ByteImage seedIt()
{
    ItModulePlan plan;
    plan.compatibleVersion = 0x215;
    plan.message = "seed message";
    const uint8_t flags[] = {0x01, 0x03, 0x05, 0x0B};
    // Four samples result, alike in everything but their flags.
    for (uint8_t f : flags) {
        ItSamplePlan sample;
        sample.flags = f;
        sample.convert = 0x05;
        sample.length = 8;
        plan.samples.push_back(sample);
    }
    return buildItImage(plan);
}

ByteImage seedXm()
{
    XmModulePlan plan;
    plan.patterns = {XmPatternPlan{9, 8}};
    XmInstrumentPlan small;
    small.headerSize = 29;
    XmInstrumentPlan instrument;
    XmSamplePlan plain;
    plain.lengthField = 8;
    XmSamplePlan wide = plain;
    wide.type = 0x10;
    XmSamplePlan adpcm = plain;
    adpcm.reserved = 0xAD;
    XmSamplePlan empty = plain;
    empty.lengthField = 0;
    // The zero-length sample sits between filled ones, so the list continues after it.
    instrument.samples = {plain, empty, wide, adpcm};
    plan.instruments = {small, instrument};
    return buildXmImage(plan);
}

ByteImage seedS3m()
{
    S3mModulePlan plan;
    const uint8_t flags[] = {0x00, 0x04, 0x06};
    for (uint8_t f : flags) {
        S3mSamplePlan sample;
        sample.flags = f;
        sample.length = 8;
        plan.samples.push_back(sample);
    }
    // Becomes the fourth sample, told apart by its packing field while its flags keep the plan's
    // default.
    S3mSamplePlan adpcm;
    adpcm.packing = 4;
    adpcm.length = 8;
    plan.samples.push_back(adpcm);
    return buildS3mImage(plan);
}

ByteImage seedMod()
{
    ModModulePlan plan;
    plan.orders = {0, 1};
    ModSamplePlan plain;
    // Counted in two-byte words: 4 words make 8 bytes.
    plain.lengthWords = 4;
    ModSamplePlan adpcm = plain;
    adpcm.name = "ADPCM seed";
    ModSamplePlan empty = plain;
    empty.lengthWords = 0;
    plan.samples = {plain, empty, adpcm, plain};
    return buildModImage(plan);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeScanCorpus FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The first failure skips the remaining seeds, but files already written stay.
    bool ok = writeSeed(folder, "seed.it", seedIt()) && writeSeed(folder, "seed.xm", seedXm()) &&
              writeSeed(folder, "seed.s3m", seedS3m()) && writeSeed(folder, "seed.mod", seedMod());
    return ok ? 0 : 1;
}
