// The loader's reasons for an empty image: the size rule every reader of a
// module file shares, and a text for each reason.
#include "loader/moduleLoader.h"

LoadFailure moduleFileSizeFailure(uint64_t sizeBytes)
{
    if (sizeBytes == 0) return LoadFailure::empty;
    if (sizeBytes >= 0xFFFFFFFFull) return LoadFailure::tooLarge;
    return LoadFailure::none;
}

const char* loadFailureText(LoadFailure failure)
{
    switch (failure) {
    case LoadFailure::none: return "";
    case LoadFailure::noPath: return "no file was named";
    case LoadFailure::cannotOpen: return "the file cannot be opened";
    case LoadFailure::empty: return "the file is empty";
    case LoadFailure::tooLarge: return "the file is 4 GiB or larger";
    case LoadFailure::cannotRead: return "the file cannot be read whole";
    case LoadFailure::noMemory: return "not enough memory to read it";
    case LoadFailure::cannotUnpack: return "the archive cannot be unpacked (damaged, encrypted, or holding nothing to play)";
    case LoadFailure::noMemoryToUnpack: return "not enough memory to unpack it";
    }
    return "";
}
