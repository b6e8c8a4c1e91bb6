// Fuzz target for the depacking library's unpacker over arbitrary bytes:
// the query and the copy agree, plain data comes back unchanged, an archive
// never unpacks past the limit, and the copy writes nothing past the size
// the query reported (guard bytes after it stay as they were).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "depack/depack.h"

namespace {

constexpr uint8_t guardByte = 0x5A;
constexpr size_t guardBytes = 32;

void require(bool condition)
{
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    uint32_t sourceBytes = static_cast<uint32_t>(size);
    // A copy of the exact length, so that a read past the end is caught.
    std::vector<uint8_t> source(data, data + size);
    const uint8_t* bytes = source.empty() ? reinterpret_cast<const uint8_t*>("") : source.data();

    PackKind kind = packKindOf(bytes, sourceBytes);
    uint32_t outputBytes = depackedSize(bytes, sourceBytes);
    require(depackedSize(bytes, sourceBytes) == outputBytes);
    if (kind == PackKind::plain) require(outputBytes == sourceBytes);
    else require(outputBytes <= depackLimitBytes);

    std::vector<uint8_t> destination(size_t(outputBytes) + guardBytes, guardByte);
    require(depackInto(bytes, sourceBytes, destination.data()) == outputBytes);
    for (size_t i = outputBytes; i < destination.size(); ++i) require(destination[i] == guardByte);
    if (kind == PackKind::plain && outputBytes) require(std::memcmp(destination.data(), bytes, outputBytes) == 0);
    if (outputBytes == 0)
        for (uint8_t byte : destination) require(byte == guardByte);
    if (size) require(std::memcmp(source.data(), data, size) == 0);
    return 0;
}
