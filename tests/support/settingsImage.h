// Settings files for the tests, laid out field by field at the file's own
// offsets: written out here rather than taken from the codec, so that the
// codec and the plug-in are checked against the layout itself.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/byteImage.h"

// Every fixed field of the file, the defaults where not set, and the viewer
// command that fills the rest of the file (no terminating zero).
struct SettingsFields {
    uint32_t musicFlags = 0x202000;
    uint32_t sampleRate = 44100;
    uint8_t bitsPerSample = 16;
    uint32_t deviceFlags = 0;
    uint8_t channels = 2;
    uint8_t directMode = 0;
    uint8_t useExternalViewer = 0;
    std::string command;
};

inline std::vector<uint8_t> settingsImage(const SettingsFields& fields)
{
    ByteImage image;
    image.putU32le(0, fields.musicFlags);
    image.putU32le(4, fields.sampleRate);
    image.putU8(8, fields.bitsPerSample);
    image.putU32le(9, fields.deviceFlags);
    image.putU8(13, fields.channels);
    image.putU8(14, fields.directMode);
    image.putU8(15, fields.useExternalViewer);
    image.ensure(16);
    image.putText(16, fields.command);
    return image.bytes;
}
