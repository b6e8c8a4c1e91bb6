// Module loader for Windows: one unshared read of the whole file, then the
// depacking library's Do when that library is present.
#include <windows.h>

#include "base/heapBlock.h"
#include "depack/depackorCall.h"
#include "loader/moduleLoader.h"

namespace {

// Looked up afresh on every load, where the system finds libraries; a
// library once found stays loaded.
DepackFunction findDepacker()
{
    HMODULE library = LoadLibraryA(depackorFileName);
    if (!library) return nullptr;
    return reinterpret_cast<DepackFunction>(reinterpret_cast<void*>(GetProcAddress(library, depackorEntryName)));
}

ModuleImage failed(LoadFailure why, LoadFailure& failure)
{
    failure = why;
    return ModuleImage{nullptr, 0};
}

} // namespace

ModuleImage loadModule(const char* path, LoadFailure& failure)
{
    DepackFunction depack = findDepacker();
    if (!path) return failed(LoadFailure::noPath, failure);

    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed(LoadFailure::cannotOpen, failure);
    // A failed query also reads as 0xFFFFFFFF bytes, which the size rule refuses.
    DWORD highSize = 0;
    DWORD lowSize = GetFileSize(file, &highSize);
    LoadFailure sizeFailure = moduleFileSizeFailure((static_cast<uint64_t>(highSize) << 32) | lowSize);
    if (sizeFailure != LoadFailure::none) {
        CloseHandle(file);
        return failed(sizeFailure, failure);
    }
    DWORD sizeBytes = lowSize;
    uint8_t* block = static_cast<uint8_t*>(obtainBlock(sizeBytes));
    DWORD readBytes = 0;
    BOOL readOk = block ? ReadFile(file, block, sizeBytes, &readBytes, nullptr) : FALSE;
    CloseHandle(file);
    if (!block) return failed(LoadFailure::noMemory, failure);
    if (!readOk || readBytes != sizeBytes) {
        releaseBlock(block);
        return failed(LoadFailure::cannotRead, failure);
    }

    if (depack) {
        DWORD outputBytes = depack(block, sizeBytes, 1, nullptr);
        uint8_t* output = outputBytes ? static_cast<uint8_t*>(obtainBlock(outputBytes)) : nullptr;
        if (output) depack(block, sizeBytes, 0, output);
        releaseBlock(block);
        if (!output) return failed(outputBytes ? LoadFailure::noMemoryToUnpack : LoadFailure::cannotUnpack, failure);
        block = output;
        sizeBytes = outputBytes;
    }
    failure = LoadFailure::none;
    return ModuleImage{block, sizeBytes};
}

ModuleImage loadModule(const char* path)
{
    LoadFailure ignored = LoadFailure::none;
    return loadModule(path, ignored);
}
