// Impulse Tracker modules: the layout, the sample header's decoding, the
// plug-in's scanner (the "IMPS" headers found by searching the whole image,
// listed where the sample offset table points at them) and the ripper's walk
// (the module header's sample offset table).
#include <cstring>

#include "base/byteReader.h"
#include "scan/listingWalk.h"
#include "scan/moduleFormats.h"
#include "scan/sampleHeaders.h"
#include "scan/scanModule.h"

namespace {

// Module header.
constexpr uint32_t itMinimumImage = 60;
constexpr uint32_t itTitleAt = 4;               // 26 bytes
constexpr uint32_t itTitleBytes = 26;
constexpr uint32_t itOrderCountAt = 32;         // u16
constexpr uint32_t itInstrumentCountAt = 34;    // u16
constexpr uint32_t itSampleCountAt = 36;        // u16
constexpr uint32_t itCompatibleVersionAt = 42;  // u16, the tracker version the file needs
constexpr uint32_t itMessageLengthAt = 54;      // u16
constexpr uint32_t itMessageOffsetAt = 56;      // u32, from the start of the file
constexpr uint32_t itOrdersAt = 192;            // orders, then instrument and sample offsets (u32 each)
constexpr uint32_t itScheme215Version = 0x215;

// Sample header: 80 bytes, of which the first 76 are read. The search stops
// where a header's last 3 bytes would be missing, so every field read lies inside.
constexpr uint32_t itSampleHeaderBytes = 80;
constexpr uint32_t itSampleSearchSpan = 79;
constexpr uint32_t itSampleFlagsAt = 18;    // u8: bit 0 has data, 1 16-bit, 2 stereo, 3 compressed
constexpr uint32_t itSampleNameAt = 20;     // 26 bytes
constexpr uint32_t itSampleNameBytes = 26;
constexpr uint32_t itSampleConvertAt = 46;  // u8: bit 0 signed, bit 2 delta-coded compression
constexpr uint32_t itSampleLengthAt = 48;   // u32, in samples
constexpr uint32_t itSampleLoopAt = 52;     // u32 start, u32 end (exclusive), in samples
constexpr uint32_t itSampleRateAt = 60;     // u32, middle-C rate
constexpr uint32_t itSampleSustainAt = 64;  // u32 start, u32 end (exclusive), in samples
constexpr uint32_t itSampleDataAt = 72;     // u32, data offset from the start of the file

constexpr uint8_t itFlagHasData = 0x01;
constexpr uint8_t itFlag16Bit = 0x02;
constexpr uint8_t itFlagStereo = 0x04;
constexpr uint8_t itFlagCompressed = 0x08;
constexpr uint8_t itFlagLoop = 0x10;
constexpr uint8_t itFlagSustain = 0x20;
constexpr uint8_t itFlagPingPongLoop = 0x40;
constexpr uint8_t itFlagPingPongSustain = 0x80;
constexpr uint8_t itConvertSigned = 0x01;
constexpr uint8_t itConvertDelta = 0x04;

void copySongMessage(const uint8_t* bytes, uint32_t size, char* songMessage)
{
    if (!songMessage) return;
    uint32_t length = peekU16le(bytes, size, itMessageLengthAt);
    uint32_t offset = peekU32le(bytes, size, itMessageOffsetAt);
    if (length > songMessageBytes - 1) length = songMessageBytes - 1;
    // Nothing is copied unless every byte to be copied lies in the image.
    if (!spanInside(offset, length, size)) return;
    std::memcpy(songMessage, bytes + offset, length);
    songMessage[length] = '\0';
}

uint8_t itFormatCode(uint8_t sampleFlags, uint8_t convertFlags, uint16_t compatibleVersion)
{
    // Some writers set every flag bit on ADPCM samples.
    if (sampleFlags == 0xFF) return formatAdpcm4;
    uint8_t base = (convertFlags & itConvertSigned) ? 0 : 1;
    bool scheme215 = compatibleVersion >= itScheme215Version && (convertFlags & itConvertDelta);
    if (sampleFlags & itFlag16Bit) {
        if (sampleFlags & itFlagCompressed) return scheme215 ? formatItCompressed16Scheme215 : formatItCompressed16;
        return static_cast<uint8_t>(base + 5 + ((sampleFlags & itFlagStereo) ? 8 : 0));
    }
    if (sampleFlags & itFlagCompressed) return scheme215 ? formatItCompressed8Scheme215 : formatItCompressed8;
    return static_cast<uint8_t>(base + ((sampleFlags & itFlagStereo) ? 8 : 0));
}

// An IT sample header of 80 bytes, in a module that needs tracker version
// `compatibleVersion`. The data offset is taken as stored.
void describeItSample(SampleDescriptor* descriptor, const uint8_t* header, uint16_t compatibleVersion)
{
    const uint32_t span = itSampleSearchSpan;
    descriptor->length = peekU32le(header, span, itSampleLengthAt);
    descriptor->dataOffset = peekU32le(header, span, itSampleDataAt);
    descriptor->rate = peekU32le(header, span, itSampleRateAt);
    std::memcpy(descriptor->name, header + itSampleNameAt, itSampleNameBytes);
    std::memset(descriptor->name + itSampleNameBytes, 0, sampleNameBytes - itSampleNameBytes);
    descriptor->formatCode = itFormatCode(header[itSampleFlagsAt], header[itSampleConvertAt], compatibleVersion);
    descriptor->flags = flagsForFormat(descriptor->formatCode);

    // Flags 0xFF mark ADPCM storage, not loops.
    const uint8_t sampleFlags = header[itSampleFlagsAt];
    if (sampleFlags == 0xFF) return;
    const uint32_t length = descriptor->length;
    uint8_t kind = !(sampleFlags & itFlagLoop) ? loopNone : (sampleFlags & itFlagPingPongLoop) ? loopPingPong : loopForward;
    descriptor->loop = sampleLoop(kind, peekU32le(header, span, itSampleLoopAt), peekU32le(header, span, itSampleLoopAt + 4), length);
    kind = !(sampleFlags & itFlagSustain) ? loopNone : (sampleFlags & itFlagPingPongSustain) ? loopPingPong : loopForward;
    descriptor->sustainLoop =
        sampleLoop(kind, peekU32le(header, span, itSampleSustainAt), peekU32le(header, span, itSampleSustainAt + 4), length);
}

// The ripper's walk: the sample offset table behind the orders and the
// instrument offsets, one slot per entry.
uint32_t listItSamples(const uint8_t* bytes, uint32_t size, ListingSink& sink)
{
    const uint32_t orders = peekU16le(bytes, size, itOrderCountAt);
    const uint32_t instruments = peekU16le(bytes, size, itInstrumentCountAt);
    const uint32_t slots = peekU16le(bytes, size, itSampleCountAt);
    const uint16_t compatibleVersion = peekU16le(bytes, size, itCompatibleVersionAt);
    const uint64_t table = itOrdersAt + static_cast<uint64_t>(orders) + 4ull * instruments;

    for (uint32_t slot = 1; slot <= slots; ++slot) {
        const uint64_t entry = table + 4ull * (slot - 1);
        if (!spanInside(entry, 4, size)) {  // the table itself is cut: no slot after this one is known
            sink.tablesCut = true;
            break;
        }
        const uint32_t at = peekU32le(bytes, size, entry);
        // A slot whose header is missing or says it holds no data is empty;
        // one whose header the file ends before lies past the end.
        if (at != 0 && !spanInside(at, itSampleHeaderBytes, size)) {
            listSlotPastEnd(sink, slot);
            continue;
        }
        if (!spanInside(at, itSampleHeaderBytes, size) || !tagAt(bytes, size, at, "IMPS", 4)) continue;
        const uint8_t* header = bytes + at;
        if (!(header[itSampleFlagsAt] & itFlagHasData)) continue;
        SampleDescriptor descriptor{};
        describeItSample(&descriptor, header, compatibleVersion);
        listSample(sink, slot, descriptor, size);
    }
    return slots;
}

const char* const itExtensions[] = {"it", nullptr};
const char* const itPackedExtensions[] = {"itz", "it.gz", "itgz", nullptr};

} // namespace

bool isItImage(const uint8_t* bytes, uint32_t size)
{
    return size >= itMinimumImage && tagAt(bytes, size, 0, "IMPM", 4);
}

int32_t scanIt(const uint8_t* bytes, uint32_t size, ScanPass& pass)
{
    if (!isItImage(bytes, size)) return 0;

    copySongMessage(bytes, size, pass.songMessage);
    uint16_t compatibleVersion = peekU16le(bytes, size, itCompatibleVersionAt);

    if (size < itSampleSearchSpan) return 0;
    const uint64_t sampleTableAt = itOrdersAt + static_cast<uint64_t>(peekU16le(bytes, size, itOrderCountAt)) +
                                   4ull * peekU16le(bytes, size, itInstrumentCountAt);
    TablePlaces samples;
    if (!readTablePlaces(samples, bytes, size, sampleTableAt, peekU16le(bytes, size, itSampleCountAt), 4, 1)) return 0;
    if (samples.count == 0) return 0;  // no header can count
    int32_t count = 0;
    // Offsets o with o + 79 <= size. findSampleTag visits exactly the offsets whose
    // four bytes are "IMPS", as a comparison at every offset would (the fill
    // pass is handed the places the count pass found).
    const uint8_t* lastHeader = bytes + (size - itSampleSearchSpan);
    const uint8_t* from = bytes;
    while (const uint8_t* header = findSampleTag(pass, from, lastHeader, "IMPS")) {
        from = header + 1;
        if (!tablePointsAt(samples, static_cast<uint32_t>(header - bytes))) continue;
        if (peekU32le(header, itSampleSearchSpan, itSampleLengthAt) == 0) continue;
        if (SampleDescriptor* descriptor = describeSample(pass, count)) describeItSample(descriptor, header, compatibleVersion);
        ++count;
    }
    releaseTablePlaces(samples);
    return count;
}

extern const ModuleFormat itModuleFormat = {
    listedIt, "it", "IT", "IT", itExtensions, itPackedExtensions, isItImage, listItSamples, true,
    {itTitleAt, itTitleBytes}, {itMessageLengthAt, itMessageOffsetAt}, isItImage, scanIt,
};
