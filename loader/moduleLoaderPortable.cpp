// Module loader for the native build: reads the file whole with stdio.
// The native build has no depacking library, so images are the file's bytes.
#include <cstdio>

#include "base/heapBlock.h"
#include "loader/moduleLoader.h"

ModuleImage loadModule(const char* path)
{
    ModuleImage image = {nullptr, 0};
    if (!path) return image;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return image;
    long sizeBytes = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) sizeBytes = std::ftell(file);
    if (sizeBytes <= 0 || static_cast<unsigned long>(sizeBytes) > 0xFFFFFFFFul || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return image;
    }
    uint8_t* block = static_cast<uint8_t*>(obtainBlock(static_cast<size_t>(sizeBytes)));
    if (block && std::fread(block, 1, static_cast<size_t>(sizeBytes), file) == static_cast<size_t>(sizeBytes)) {
        image.bytes = block;
        image.size = static_cast<uint32_t>(sizeBytes);
    } else {
        releaseBlock(block);
    }
    std::fclose(file);
    return image;
}
