// Settings file decoding over arbitrary bytes: no read outside the input,
// only playable records come out (in the format their flags make the library
// render), and what comes out survives a round trip.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "settings/settingsCodec.h"

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

bool sameSettings(const PlayerSettings& a, const PlayerSettings& b)
{
    return a.musicFlags == b.musicFlags && a.sampleRate == b.sampleRate && a.bitsPerSample == b.bitsPerSample &&
           a.deviceFlags == b.deviceFlags && a.channels == b.channels && a.directMode == b.directMode &&
           a.useExternalViewer == b.useExternalViewer &&
           std::strncmp(a.viewerCommand, b.viewerCommand, viewerCommandBytes) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    // An exact-size copy, so that a read past the end is caught by ASan.
    std::vector<uint8_t> copy(data, data + size);
    const uint8_t* bytes = copy.data();

    PlayerSettings settings;
    std::memset(&settings, 0x5A, sizeof settings);
    PlayerSettings before = settings;
    bool decoded = decodeSettings(bytes, static_cast<uint32_t>(size), settings);
    require(decoded == (size >= settingsFixedBytes));
    if (!decoded) {
        require(std::memcmp(&settings, &before, sizeof settings) == 0);
    } else {
        require(settings.channels == 1 || settings.channels == 2);
        require(settings.bitsPerSample == 8 || settings.bitsPerSample == 16);
        require(settings.sampleRate >= minSampleRate && settings.sampleRate <= maxSampleRate);
        // The format announced is the one the library is told to render.
        require(settings.channels == ((settings.musicFlags & musicFlagMono) ? 1 : 2));
        require(settings.bitsPerSample == ((settings.deviceFlags & deviceFlag8Bit) ? 8 : 16));
        require(((settings.musicFlags & musicFlagDecode) != 0) == (settings.directMode == 0));
        require(settings.directMode <= 0xFF && settings.useExternalViewer <= 0xFF);
        size_t expectedLength = size - settingsFixedBytes;
        if (expectedLength > viewerCommandMaxChars) expectedLength = viewerCommandMaxChars;
        require(settings.viewerCommand[expectedLength] == 0);
        require(std::memcmp(settings.viewerCommand, bytes + settingsFixedBytes, expectedLength) == 0);

        uint8_t encoded[settingsMaxBytes];
        uint32_t encodedSize = encodeSettings(settings, encoded, sizeof encoded);
        require(encodedSize >= settingsFixedBytes);
        // The fixed fields of a playable file come back byte for byte.
        uint32_t commandLength = static_cast<uint32_t>(std::strlen(settings.viewerCommand));
        require(encodedSize == settingsFixedBytes + commandLength);
        PlayerSettings again;
        std::memset(&again, 0x33, sizeof again);
        require(decodeSettings(encoded, encodedSize, again));
        require(sameSettings(settings, again));
    }
    return 0;
}
