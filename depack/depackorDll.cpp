// depackor.dll: the depacking library's one export around the portable unpacker.
#include <windows.h>

#include "depack/depack.h"
#include "depack/depackorCall.h"

// The export as depackorCall.h describes it.
extern "C" DWORD WINAPI Do(const void* source, DWORD sourceBytes, DWORD queryOnly, void* destination)
{
    static_assert(sizeof(DWORD) == 4, "the export's words are 32 bits");
    const DepackFunction matches = Do;
    (void)matches;
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    if (queryOnly) return depackedSize(bytes, sourceBytes);
    return depackInto(bytes, sourceBytes, static_cast<uint8_t*>(destination));
}
