// The chunks of a RIFF/WAVE file by identifier, for tests that compare the
// parts of files written in different layouts.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The body of the first chunk `id` of the RIFF form in `file`; empty when
// there is none. Chunks are walked by their sizes and pad bytes.
inline std::vector<uint8_t> riffChunk(const std::vector<uint8_t>& file, const char* id)
{
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const uint32_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | static_cast<uint32_t>(file[at + 7]) << 24;
        if (std::memcmp(file.data() + at, id, 4) == 0 && at + 8 + size <= file.size())
            return std::vector<uint8_t>(file.begin() + at + 8, file.begin() + at + 8 + size);
        at += 8 + size + (size & 1);
    }
    return {};
}

// The plug-in's image has its "fmt " chunk at 12 and its data at 44.
inline bool samePcmAsPluginImage(const std::vector<uint8_t>& file, const std::vector<uint8_t>& image)
{
    if (image.size() < 124) return false;
    const uint32_t dataBytes = image[40] | image[41] << 8 | image[42] << 16 | static_cast<uint32_t>(image[43]) << 24;
    return riffChunk(file, "fmt ") == std::vector<uint8_t>(image.begin() + 20, image.begin() + 36) &&
           riffChunk(file, "data") == std::vector<uint8_t>(image.begin() + 44, image.begin() + 44 + dataBytes);
}
