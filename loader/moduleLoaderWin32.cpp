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

} // namespace

ModuleImage loadModule(const char* path)
{
    ModuleImage image = {nullptr, 0};
    DepackFunction depack = findDepacker();
    if (!path) return image;

    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return image;
    DWORD highSize = 0;
    DWORD sizeBytes = GetFileSize(file, &highSize);
    if (sizeBytes == INVALID_FILE_SIZE || highSize != 0 || sizeBytes == 0) {
        CloseHandle(file);
        return image;
    }
    uint8_t* block = static_cast<uint8_t*>(obtainBlock(sizeBytes));
    DWORD readBytes = 0;
    BOOL readOk = block ? ReadFile(file, block, sizeBytes, &readBytes, nullptr) : FALSE;
    CloseHandle(file);
    if (!readOk || readBytes != sizeBytes) {
        releaseBlock(block);
        return image;
    }

    if (depack) {
        DWORD outputBytes = depack(block, sizeBytes, 1, nullptr);
        uint8_t* output = outputBytes ? static_cast<uint8_t*>(obtainBlock(outputBytes)) : nullptr;
        if (output) depack(block, sizeBytes, 0, output);
        releaseBlock(block);
        if (!output) return image;
        block = output;
        sizeBytes = outputBytes;
    }
    image.bytes = block;
    image.size = sizeBytes;
    return image;
}
