// Natively the depacking library is linked in; the Windows tool uses
// depackor.dll from its own folder, as the release package lays it out, so
// that the tool and the plug-in unpack with the same library.
#include "cli/toolDepack.h"

#include "base/byteReader.h"
#include "cli/toolFiles.h"
#include "cli/wideText.h"
#include "base/heapBlock.h"
#include "depack/archiveFormats.h"

#ifdef _WIN32
#include <mutex>
#include <windows.h>
#else
#include "depack/depack.h"
#endif

bool looksPacked(const uint8_t* bytes, uint32_t size)
{
    return startsLikeZip(bytes, size) || startsLikeGzip(bytes, size);
}

namespace {

#ifdef _WIN32
// The library's one function: source, source size, query flag, destination.
typedef DWORD(__stdcall* DepackFunction)(const void* source, DWORD sourceBytes, DWORD queryOnly, void* destination);

DepackFunction depacker()
{
    static std::once_flag once;
    static DepackFunction function = nullptr;
    std::call_once(once, [] {
        HMODULE library = LoadLibraryW(wideText(joinPath(programFolder(), "depackor.dll")).c_str());
        if (library) function = reinterpret_cast<DepackFunction>(reinterpret_cast<void*>(GetProcAddress(library, "Do")));
    });
    return function;
}

uint32_t unpackedSize(const uint8_t* bytes, uint32_t size) { return depacker()(bytes, size, 1, nullptr); }
uint32_t unpackInto(const uint8_t* bytes, uint32_t size, uint8_t* into) { return depacker()(bytes, size, 0, into); }
#else
uint32_t unpackedSize(const uint8_t* bytes, uint32_t size) { return depackedSize(bytes, size); }
uint32_t unpackInto(const uint8_t* bytes, uint32_t size, uint8_t* into) { return depackInto(bytes, size, into); }
#endif

} // namespace

bool depackModuleImage(ModuleImage& image, std::string& reason)
{
    if (!looksPacked(image.bytes, image.size)) return true;
#ifdef _WIN32
    if (!depacker()) {
        releaseModule(image);
        reason = "it is packed, and depackor.dll, which unpacks it, is not beside tarnwick.exe";
        return false;
    }
#endif
    uint32_t size = unpackedSize(image.bytes, image.size);
    uint8_t* block = size ? static_cast<uint8_t*>(obtainBlock(size)) : nullptr;
    bool ok = block && unpackInto(image.bytes, image.size, block) == size;
    if (!ok) {
        reason = size == 0 ? "the archive cannot be unpacked (damaged, encrypted, or holding nothing to play)" : "not enough memory to unpack it";
        releaseBlock(block);
        releaseModule(image);
        return false;
    }
    releaseModule(image);
    image = ModuleImage{block, size};
    return true;
}
