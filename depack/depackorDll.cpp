// depackor.dll: the depacking library's one export around the portable unpacker.
#include <windows.h>

#include "depack/depack.h"

// Source, source size, query flag, destination. With the query flag set it
// returns the output size and writes nothing; with it clear it writes that
// many bytes to the destination. 0 means nothing could be unpacked.
extern "C" DWORD WINAPI Do(const void* source, DWORD sourceBytes, DWORD queryOnly, void* destination)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    if (queryOnly) return depackedSize(bytes, sourceBytes);
    return depackInto(bytes, sourceBytes, static_cast<uint8_t*>(destination));
}
