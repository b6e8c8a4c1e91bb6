// Writes the seed inputs of the sample fuzz targets (decoder, IT
// decompression, WAV image builder) into the given corpus folder:
//   makeSampleCorpus fuzz/corpus
// Seeds are valid inputs of every storage form, made with the test
// compressor, so that fuzzing starts from streams that decode deep.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/itCompressor.h"

namespace {

// Set once by main before the seed writers run; writeSeed builds its paths from it.
std::string root;

void writeSeed(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string directory = root + "/" + folder;
    // The result is ignored because the folder usually exists after the first seed. If it could
    // not be made, the fopen below fails and reports the path.
    mkdir(directory.c_str(), 0755);
    std::string path = directory + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) { std::perror(path.c_str()); return; }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Low byte first, the order in which the fuzz targets put bytes 1 to 3 together: 16400 (0x4010)
// becomes 10 40 00.
void putLength24(std::vector<uint8_t>& bytes, uint32_t length)
{
    bytes.push_back(static_cast<uint8_t>(length));
    bytes.push_back(static_cast<uint8_t>(length >> 8));
    bytes.push_back(static_cast<uint8_t>(length >> 16));
}

std::vector<int8_t> wave8(uint32_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<int8_t> samples(count);
    // The noise spans -4 to 4, so the peak of 94 stays inside int8_t.
    for (uint32_t i = 0; i < count; ++i) samples[i] = static_cast<int8_t>(90 * std::sin(i * 0.02) + static_cast<int>(random() % 9) - 4);
    return samples;
}

std::vector<int16_t> wave16(uint32_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<int16_t> samples(count);
    // Noise of -256 to 256 on a 20000 peak reaches at most 20256, which fits int16_t.
    for (uint32_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(20000 * std::sin(i * 0.01) + static_cast<int>(random() % 513) - 256);
    return samples;
}

std::vector<uint8_t> compressed(bool sixteenBit, bool scheme215, uint32_t count, uint32_t seed)
{
    ItCompressOptions options;
    options.secondIntegration = scheme215;
    options.seed = seed;
    return sixteenBit ? compressIt16(wave16(count, seed), options) : compressIt8(wave8(count, seed), options);
}

void itDecompressSeeds()
{
    for (int kind = 0; kind < 4; ++kind) {
        // Same bits as byte 0 of the IT decompression target, so kind itself can be stored as that
        // byte: kind 2 is 8-bit with the second integration.
        bool sixteenBit = kind & 1, scheme215 = kind & 2;
        // The larger counts go just past one IT block, 16384 points at 16 bits or 32768 at 8. The
        // target takes the count modulo its bound plus one, so with the default 4096 a count of
        // 16400 decodes as 12 points, and only a build with a raised bound crosses the block.
        for (uint32_t count : {300u, sixteenBit ? 16400u : 32800u}) {
            std::vector<uint8_t> input = {static_cast<uint8_t>(kind)};
            putLength24(input, count);
            std::vector<uint8_t> stream = compressed(sixteenBit, scheme215, count, count + kind);
            input.insert(input.end(), stream.begin(), stream.end());
            writeSeed("ItDecompress", "kind" + std::to_string(kind) + "-" + std::to_string(count), input);
            // Keeps the four header bytes and the full count but drops the end of the stream, so
            // the readers run out of data midway.
            input.resize(input.size() * 2 / 3);
            writeSeed("ItDecompress", "kind" + std::to_string(kind) + "-" + std::to_string(count) + "-cut", input);
        }
    }
}

void decodeSeeds()
{
    std::mt19937 random(3);
    const uint8_t codes[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 18, 20, 22, 7, 200};
    for (uint8_t code : codes) {
        uint32_t length = 64;
        std::vector<uint8_t> input = {code};
        putLength24(input, length);
        input.push_back(0xFF);  // every flag bit set before the call
        std::vector<uint8_t> stored;
        // Codes 20 and 22 are the 16-bit streams, 18 and 22 those with the second integration. The
        // upper bound keeps code 200 among the random bytes.
        if (code >= 16 && code <= 22) stored = compressed(code >= 20, code == 18 || code == 22, length, code);
        else {
            // Four bytes per point covers 16-bit stereo, and the extra 16 the table ahead of ADPCM
            // data, so the length of 64 need not be lowered.
            stored.resize(4 * length + 16);
            for (uint8_t& byte : stored) byte = static_cast<uint8_t>(random());
        }
        input.insert(input.end(), stored.begin(), stored.end());
        writeSeed("Decode", "code" + std::to_string(code), input);
    }
}

void wavImageSeeds()
{
    std::mt19937 random(4);
    const uint8_t codes[] = {0, 1, 3, 5, 8, 9, 13, 16, 18, 20, 22};
    for (uint8_t code : codes) {
        uint32_t length = 100;
        std::vector<uint8_t> input = {code};
        putLength24(input, length);
        for (int i = 0; i < 4; ++i) input.push_back(static_cast<uint8_t>(22050 >> (8 * i)));
        input.push_back(16);  // data offset 16 in the module image
        input.push_back(0);
        std::string title = "seed song " + std::to_string(code);
        // The target reads a fixed 42-byte header, 10 bytes and then this field; without the
        // padding the module image would start too early.
        title.resize(32, '\0');
        input.insert(input.end(), title.begin(), title.end());
        std::vector<uint8_t> module(16, 0);
        std::vector<uint8_t> stored;
        if (code >= 16) stored = compressed(code >= 20, code == 18 || code == 22, length, code);
        else {
            stored.resize(4 * length);
            for (uint8_t& byte : stored) byte = static_cast<uint8_t>(random());
        }
        module.insert(module.end(), stored.begin(), stored.end());
        input.insert(input.end(), module.begin(), module.end());
        writeSeed("WavImage", "code" + std::to_string(code), input);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeSampleCorpus CORPUS_FOLDER\n");
        return 2;
    }
    root = argv[1];
    // mkdir makes one level only, so the root has to exist before writeSeed adds folders under it.
    mkdir(root.c_str(), 0755);
    itDecompressSeeds();
    decodeSeeds();
    wavImageSeeds();
    return 0;
}
