// What the stand-in sound library reads from a module or a WAVE image: the
// format, the title, the play length by a fixed rule, the PCM layout.
// Portable: no Win32.
#pragma once
#include <cstdint>
#include <vector>

enum class SongFormat { none, mo3, it, xm, s3m, mtm, mod, umx };

constexpr uint32_t songTitleBytes = 32;       // the longest title field is 28 bytes
constexpr uint32_t umxSignature = 0x9E2A83C1; // first four bytes of a package
constexpr uint32_t packedSongLengthMs = 60000; // MO3 bodies are not unpacked

struct SongFacts {
    SongFormat format;
    char title[songTitleBytes];          // the title field up to its first zero
    double msPerRow;                     // initial speed x 2500 / initial tempo
    std::vector<uint32_t> orderStartRow; // row of the song at which each played order starts
    uint32_t totalRows;                  // rows of every played order
    double lengthMs;                     // by the rule; packed formats: packedSongLengthMs
};

// Recognises the module at the start of `bytes` and fills `facts`; false
// (format none) when it is none of the seven formats.
bool readSongFacts(const uint8_t* bytes, uint32_t size, SongFacts& facts);

struct WaveFacts {
    uint32_t sampleRate;
    uint32_t channels;
    uint32_t bitsPerSample;
    uint32_t blockAlign;
    uint32_t dataOffset; // sample data inside the image
    uint32_t dataBytes;  // cut to the image's end and to whole frames
};

// Parses a RIFF/WAVE image with PCM data; false when it is not one.
bool readWaveFacts(const uint8_t* bytes, uint32_t size, WaveFacts& facts);
