// The ripper's XM walk: the module's own header, pattern and instrument
// sizes as stored, in the order of the file's version.
#include "base/byteReader.h"
#include "scan/listingWalk.h"
#include "scan/instrumentHeaders.h"
#include "scan/sampleHeaders.h"
#include "scan/sampleSettings.h"

namespace {

constexpr uint32_t xmVersionAt = 58;          // u16: 0x0102, 0x0103 or 0x0104
constexpr uint32_t xmHeaderSizeAt = 60;       // u32, counted from this field
constexpr uint32_t xmPatternCountAt = 70;     // u16
constexpr uint32_t xmInstrumentCountAt = 72;  // u16
constexpr uint16_t xmVersionPatternsFirst = 0x0104;
constexpr uint16_t xmVersionByteRows = 0x0102;

// Pattern header: its length, packing byte, rows (a byte in 1.02, a word
// later), then the packed data size.
constexpr uint32_t xmPatternLengthAt = 0;        // u32
constexpr uint32_t xmPatternPackedAt = 7;        // u16
constexpr uint32_t xmPatternPackedAtByteRows = 6;

// Instrument header: its size, the sample count and the size of each
// sample header that follows the instrument header.
constexpr uint32_t xmInstrumentSizeAt = 0;          // u32
constexpr uint32_t xmInstrumentSampleCountAt = 27;  // u16
constexpr uint32_t xmInstrumentSampleHeaderAt = 29; // u32, only when the count is not 0
constexpr uint32_t xmSampleHeaderBytes = 40;

struct XmWalk {
    const uint8_t* bytes;
    uint32_t size;
    uint32_t slot;      // sample headers met so far, the empty ones included
    bool ended;         // a header reached past the end of the file
};

uint64_t skipPatterns(XmWalk& walk, uint64_t cursor, uint32_t patterns, uint16_t version)
{
    const uint32_t packedAt = version <= xmVersionByteRows ? xmPatternPackedAtByteRows : xmPatternPackedAt;
    for (uint32_t p = 0; p < patterns; ++p) {
        if (!spanInside(cursor, packedAt + 2, walk.size)) {
            walk.ended = true;
            return cursor;
        }
        cursor += peekU32le(walk.bytes, walk.size, cursor + xmPatternLengthAt) +
                  static_cast<uint64_t>(peekU16le(walk.bytes, walk.size, cursor + packedAt));
    }
    return cursor;
}

// Walks the instruments from `cursor`. With `dataCursor` null each
// instrument's data follows its sample headers (1.04); otherwise the data
// of every instrument lies from *dataCursor on, behind the patterns (1.02,
// 1.03). With `sink` null nothing is listed: the walk only finds its end.
uint64_t walkInstruments(XmWalk& walk, uint64_t cursor, uint32_t instruments, uint64_t* dataCursor, ListingSink* sink)
{
    const uint8_t* bytes = walk.bytes;
    const uint32_t size = walk.size;
    for (uint32_t i = 0; i < instruments && !walk.ended; ++i) {
        if (!spanInside(cursor, xmInstrumentSampleCountAt + 2, size)) {
            walk.ended = true;
            break;
        }
        const uint64_t headerSize = peekU32le(bytes, size, cursor + xmInstrumentSizeAt);
        const uint32_t samples = peekU16le(bytes, size, cursor + xmInstrumentSampleCountAt);
        // A sample header size below the 40 bytes of the fields is taken as 40.
        uint64_t stride = samples ? peekU32le(bytes, size, cursor + xmInstrumentSampleHeaderAt) : 0;
        if (stride < xmSampleHeaderBytes) stride = xmSampleHeaderBytes;
        const uint64_t firstHeader = cursor + headerSize;
        uint64_t headersEnd = firstHeader;
        uint64_t data = dataCursor ? *dataCursor : firstHeader + stride * samples;
        const SampleVibrato vibrato = xmInstrumentVibrato(bytes, size, cursor);
        if (sink) {
            ModuleInstrument instrument;
            readXmInstrument(bytes, size, cursor, i + 1, walk.slot + 1, static_cast<uint16_t>(samples), instrument);
            listInstrument(*sink, instrument);
        }

        for (uint32_t k = 0; k < samples; ++k) {
            const uint64_t at = firstHeader + stride * k;
            if (!spanInside(at, xmSampleHeaderBytes, size)) {
                walk.ended = true;
                break;
            }
            headersEnd = at + stride;
            const uint8_t* header = bytes + at;
            const uint32_t slot = ++walk.slot;
            const uint64_t stored = xmStoredBytes(header);
            if (sink && stored > 0) {
                SampleDescriptor descriptor{};
                describeXmSample(&descriptor, header, data);
                listSample(*sink, slot, descriptor, xmSampleSettings(header, vibrato, descriptor.rate), size);
            }
            data += stored;
        }
        if (dataCursor) {
            *dataCursor = data;
            cursor = samples ? headersEnd : firstHeader;
        } else {
            cursor = samples ? data : firstHeader;
        }
    }
    return cursor;
}

} // namespace

uint32_t listXmSamples(const uint8_t* bytes, uint32_t size, ListingSink& sink)
{
    const uint16_t version = peekU16le(bytes, size, xmVersionAt);
    const uint32_t patterns = peekU16le(bytes, size, xmPatternCountAt);
    const uint32_t instruments = peekU16le(bytes, size, xmInstrumentCountAt);
    const uint64_t afterHeader = xmHeaderSizeAt + static_cast<uint64_t>(peekU32le(bytes, size, xmHeaderSizeAt));

    XmWalk walk{bytes, size, 0, false};
    if (version >= xmVersionPatternsFirst) {
        const uint64_t instrumentsAt = skipPatterns(walk, afterHeader, patterns, version);
        if (!walk.ended) walkInstruments(walk, instrumentsAt, instruments, nullptr, &sink);
        return walk.slot;
    }
    // Older files keep the instruments first, then the patterns, then the
    // data of all samples in instrument order: find where the instruments
    // end, pass over the patterns, then walk the instruments again.
    uint64_t notYetKnown = 0;
    const uint64_t patternsAt = walkInstruments(walk, afterHeader, instruments, &notYetKnown, nullptr);
    const uint32_t slots = walk.slot;
    uint64_t dataCursor = skipPatterns(walk, patternsAt, patterns, version);
    if (walk.ended) return slots;  // the data lies behind patterns the file does not hold
    walk.slot = 0;
    walkInstruments(walk, afterHeader, instruments, &dataCursor, &sink);
    return slots;
}
