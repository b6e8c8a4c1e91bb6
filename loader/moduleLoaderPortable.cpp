// Module loader for the native build: reads the file whole with stdio.
// The native build has no depacking library, so images are the file's bytes.
#include <sys/stat.h>

#include <cstdio>

#include "base/heapBlock.h"
#include "loader/moduleLoader.h"

namespace {

ModuleImage failed(LoadFailure why, LoadFailure& failure)
{
    failure = why;
    return ModuleImage{nullptr, 0};
}

// Reads the open file whole into a block of its own.
ModuleImage readOpenFile(std::FILE* file, LoadFailure& failure)
{
    // stdio opens a folder too; only a regular file is a module file.
    struct stat status = {};
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return failed(LoadFailure::cannotOpen, failure);
    long sizeBytes = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) sizeBytes = std::ftell(file);
    if (sizeBytes < 0 || std::fseek(file, 0, SEEK_SET) != 0) return failed(LoadFailure::cannotRead, failure);
    LoadFailure sizeFailure = moduleFileSizeFailure(static_cast<uint64_t>(sizeBytes));
    if (sizeFailure != LoadFailure::none) return failed(sizeFailure, failure);

    const size_t size = static_cast<size_t>(sizeBytes);
    uint8_t* block = static_cast<uint8_t*>(obtainBlock(size));
    if (!block) return failed(LoadFailure::noMemory, failure);
    if (std::fread(block, 1, size, file) != size) {
        releaseBlock(block);
        return failed(LoadFailure::cannotRead, failure);
    }
    failure = LoadFailure::none;
    return ModuleImage{block, static_cast<uint32_t>(size)};
}

} // namespace

ModuleImage loadModule(const char* path, LoadFailure& failure)
{
    if (!path) return failed(LoadFailure::noPath, failure);
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return failed(LoadFailure::cannotOpen, failure);
    ModuleImage image = readOpenFile(file, failure);
    std::fclose(file);
    return image;
}

ModuleImage loadModule(const char* path)
{
    LoadFailure ignored = LoadFailure::none;
    return loadModule(path, ignored);
}
