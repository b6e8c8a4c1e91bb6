// File names for saved samples, shared by the plug-in's Grab commands and the
// command-line tool.
#include "samples/sampleFileName.h"

#include <cstdio>
#include <cstring>

// Turns a sample's name into a usable file name in two steps: makeSafeSampleName cleans it in
// place, then composeSampleFilePath joins it to folder, number and extension without checking it
// again.
bool forbiddenInFileName(unsigned char c)
{
    return c < 0x20 || c == 0x7F || std::strchr("<>:\"/\\|?*", c) != nullptr;
}

void makeSafeSampleName(char* name, size_t capacity)
{
    for (size_t i = 0; i < capacity && name[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (forbiddenInFileName(c) || c == ' ' || c == '.') name[i] = '_';
    }
}

bool composeSampleFilePath(char* path, size_t pathBytes, const char* folder, const char* safeName, int number,
                           char separator, const char* extension)
{
    if (pathBytes == 0) return false;
    // Folder "out", '/', "kick", 7 and ".wav" give "out/kick(007).wav", 17 characters, so
    // pathBytes must be at least 18.
    int written = std::snprintf(path, pathBytes, "%s%c%.*s(%03d)%s", folder, separator, sampleNameBytes, safeName,
                                number, extension);
    if (written < 0 || static_cast<size_t>(written) >= pathBytes) {
        path[0] = '\0';
        return false;
    }
    return true;
}
