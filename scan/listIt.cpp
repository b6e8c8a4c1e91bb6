// The ripper's IT walk: the sample offset table of the module header.
#include "base/byteReader.h"
#include "scan/listingWalk.h"
#include "scan/instrumentHeaders.h"
#include "scan/sampleHeaders.h"
#include "scan/sampleSettings.h"

namespace {

constexpr uint32_t itOrderCountAt = 32;         // u16
constexpr uint32_t itInstrumentCountAt = 34;    // u16
constexpr uint32_t itSampleCountAt = 36;        // u16
constexpr uint32_t itCompatibleVersionAt = 42;  // u16
constexpr uint32_t itFlagsAt = 44;              // u16, bit 2: the module plays its instruments
constexpr uint16_t itFlagInstruments = 0x04;
constexpr uint16_t itFirstNewInstrumentVersion = 0x0200;  // older modules keep IT 1's instrument layout
constexpr uint32_t itOrdersAt = 192;            // orders, then instrument and sample offsets (u32 each)

constexpr uint32_t itSampleHeaderBytes = 80;
constexpr uint32_t itSampleFlagsAt = 18;  // u8, bit 0: the sample has data
constexpr uint8_t itFlagHasData = 0x01;

} // namespace

uint32_t listItSamples(const uint8_t* bytes, uint32_t size, ListingSink& sink)
{
    const uint32_t orders = peekU16le(bytes, size, itOrderCountAt);
    const uint32_t instruments = peekU16le(bytes, size, itInstrumentCountAt);
    const uint32_t slots = peekU16le(bytes, size, itSampleCountAt);
    const uint16_t compatibleVersion = peekU16le(bytes, size, itCompatibleVersionAt);
    const uint64_t table = itOrdersAt + static_cast<uint64_t>(orders) + 4ull * instruments;

    for (uint32_t slot = 1; slot <= slots; ++slot) {
        const uint64_t entry = table + 4ull * (slot - 1);
        if (!spanInside(entry, 4, size)) break;  // the table itself is cut: no slot after this one
        const uint32_t at = peekU32le(bytes, size, entry);
        // A slot whose header is missing, lies outside the file or says it
        // holds no data is empty.
        if (!spanInside(at, itSampleHeaderBytes, size) || !tagAt(bytes, size, at, "IMPS", 4)) continue;
        const uint8_t* header = bytes + at;
        if (!(header[itSampleFlagsAt] & itFlagHasData)) continue;
        SampleDescriptor descriptor{};
        describeItSample(&descriptor, header, compatibleVersion);
        listSample(sink, slot, descriptor, itSampleSettings(header, descriptor.rate), size);
    }
    sink.sampleSlots = slots;
    if (!(peekU16le(bytes, size, itFlagsAt) & itFlagInstruments)) return slots;
    // The instruments, in instrument mode only: in sample mode the module
    // plays its samples by number and its instrument headers are unused.
    const uint64_t instrumentTable = itOrdersAt + static_cast<uint64_t>(orders);
    const bool oldLayout = compatibleVersion < itFirstNewInstrumentVersion;
    for (uint32_t slot = 1; slot <= instruments; ++slot) {
        const uint64_t entry = instrumentTable + 4ull * (slot - 1);
        if (!spanInside(entry, 4, size)) break;
        ModuleInstrument instrument;
        if (readItInstrument(bytes, size, peekU32le(bytes, size, entry), oldLayout, slot, slots, instrument))
            listInstrument(sink, instrument);
    }
    return slots;
}
