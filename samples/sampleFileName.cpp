// File names for saved samples, shared by the plug-in's Grab commands and the
// command-line tool.
#include "samples/sampleFileName.h"

#include <cstdio>
#include <cstring>

void makeSafeSampleName(char* name, size_t capacity)
{
    for (size_t i = 0; i < capacity && name[i]; ++i) {
        if (std::strchr(" \"./:?\\", name[i])) name[i] = '_';
    }
}

bool composeSampleFilePath(char* path, size_t pathBytes, const char* folder, const char* safeName, int number, char separator)
{
    if (pathBytes == 0) return false;
    int written = std::snprintf(path, pathBytes, "%s%c%.*s(%03d).wav", folder, separator, sampleNameBytes, safeName, number);
    if (written < 0 || static_cast<size_t>(written) >= pathBytes) {
        path[0] = '\0';
        return false;
    }
    return true;
}

uint32_t rawSampleBytes(const SampleDescriptor& descriptor, uint32_t imageSize)
{
    if (descriptor.dataOffset >= imageSize) return 0;
    uint32_t stored = imageSize - descriptor.dataOffset;
    return descriptor.length < stored ? descriptor.length : stored;
}
