// The parts of the instrument readers that XM and IT share.
#include "scan/instrumentHeaders.h"

#include <cstring>

namespace {

// Cutting the end first and then pulling the start down to it gives start <= end <= last: with
// last 5, a stored 7..9 becomes 5..5, and 4..2 becomes 2..2.
void mendLoop(uint8_t& start, uint8_t& end, uint8_t last, ModuleInstrument& instrument)
{
    // The parameters refer to the envelope's own fields, so the stored pair is kept to tell
    // whether anything changed.
    const uint8_t stored[2] = {start, end};
    if (end > last) end = last;
    if (start > end) start = end;
    if (start != stored[0] || end != stored[1]) instrument.repairs |= repairEnvelopeIndices;
}

} // namespace

// Both bounds must fit in int8_t, or the cast changes the result.
int8_t clampedValue(int value, int low, int high) { return static_cast<int8_t>(value < low ? low : value > high ? high : value); }

int8_t envelopeValue(int value, int kind) { return kind == envelopeVolume ? clampedValue(value, 0, 64) : clampedValue(value, -32, 32); }

void copyInstrumentHeader(const uint8_t* bytes, uint32_t size, uint64_t at, uint8_t* header, uint32_t headerBytes,
                          ModuleInstrument& instrument)
{
    std::memset(header, 0, headerBytes);
    // An offset past the end counts as zero bytes, where the unsigned subtraction would wrap.
    const uint64_t available = at < size ? size - at : 0;
    const uint32_t taken = available < headerBytes ? static_cast<uint32_t>(available) : headerBytes;
    if (taken) std::memcpy(header, bytes + at, taken);
    if (taken < headerBytes) instrument.repairs |= repairCut;
}

// The target needs room for count + 1 bytes; zeros inside the text are copied too.
void copyInstrumentText(char* to, const uint8_t* from, uint32_t count)
{
    std::memcpy(to, from, count);
    to[count] = '\0';
}

void clipPointCount(InstrumentEnvelope& envelope, uint8_t stored, int limit, ModuleInstrument& instrument)
{
    envelope.points = stored;
    if (stored > limit) {
        envelope.points = static_cast<uint8_t>(limit);
        instrument.repairs |= repairEnvelopePoints;
    }
}

// Relies on the final point count, so clipPointCount has to come first.
void mendIndices(InstrumentEnvelope& envelope, ModuleInstrument& instrument)
{
    // Without points the last index is 0, not 255 from a wrapped 0 - 1, so a loop that is on
    // collapses to 0..0.
    const uint8_t last = envelope.points ? static_cast<uint8_t>(envelope.points - 1) : 0;
    if (envelope.flags & envelopeLoop) mendLoop(envelope.loopStart, envelope.loopEnd, last, instrument);
    if (envelope.flags & envelopeSustain) mendLoop(envelope.sustainStart, envelope.sustainEnd, last, instrument);
}
