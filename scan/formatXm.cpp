// FastTracker 2 modules: the layout, the sample header's decoding, the
// plug-in's scanner (header, patterns and instruments walked to place each
// sample's data) and the ripper's walk (the sizes as stored, in the order
// of the file's version).
#include <cstring>

#include "base/byteReader.h"
#include "scan/instrumentHeaders.h"
#include "scan/listingWalk.h"
#include "scan/moduleFormats.h"
#include "scan/sampleHeaders.h"
#include "scan/scanModule.h"

namespace {

// Module header.
constexpr uint32_t xmSignatureBytes = 15;      // "Extended Module"
constexpr uint32_t xmTitleAt = 17;
constexpr uint32_t xmTitleBytes = 20;
constexpr uint32_t xmTempoAt = 78;              // u16, the default tempo in beats per minute
constexpr uint32_t xmVersionAt = 58;           // u16: 0x0102, 0x0103 or 0x0104
constexpr uint32_t xmHeaderSizeAt = 60;        // u32, counted from this field
constexpr uint32_t xmPatternCountAt = 70;      // u16
constexpr uint32_t xmInstrumentCountAt = 72;   // u16
constexpr uint32_t xmModuleHeaderBytes = 74;   // read up to the instrument count
// The plug-in's patterns start after the usual 276-byte header that follows
// byte 60; the header's own size field is not used for this.
constexpr uint32_t xmFirstPatternAt = 336;

// Pattern header: its own length, packing byte, rows (a byte in 1.02, a
// word later), then the packed data size.
constexpr uint32_t xmPatternHeaderBytes = 9;
constexpr uint32_t xmPatternLengthAt = 0;        // u32
constexpr uint32_t xmPatternPackedAt = 7;        // u16
constexpr uint32_t xmPatternPackedAtByteRows = 6;

// Instrument header: its size H, the sample count S and the size of each
// sample header that follows the instrument header. The plug-in takes an
// instrument below 263 bytes as one without samples; at 263 or more its
// sample headers start exactly 263 bytes in, whatever H says.
constexpr uint32_t xmInstrumentHeaderBytes = 29;
constexpr uint32_t xmInstrumentSizeAt = 0;          // u32, H
constexpr uint32_t xmInstrumentSampleCountAt = 27;  // u16, S
constexpr uint32_t xmInstrumentSampleHeaderAt = 29; // u32, only when S is not 0
constexpr uint32_t xmInstrumentWithSamples = 263;

// Sample header, 40 bytes of fields.
constexpr uint32_t xmSampleHeaderBytes = 40;
constexpr uint32_t xmSampleLengthAt = 0;     // u32, L: bytes (samples for ADPCM)
constexpr uint32_t xmSampleLoopAt = 4;       // u32 start, u32 length, in the units of L
constexpr uint32_t xmSampleFinetuneAt = 13;  // s8
constexpr uint32_t xmSampleTypeAt = 14;      // u8
constexpr uint32_t xmSampleRelativeAt = 16;  // s8, relative note
constexpr uint32_t xmSampleReservedAt = 17;  // u8, 0xAD marks ADPCM
constexpr uint32_t xmSampleNameAt = 18;      // 22 bytes
constexpr uint32_t xmSampleNameBytes = 22;

constexpr uint8_t xmTypeLoopMask = 0x03;  // 1 forward, 2 (or 3) ping-pong
constexpr uint8_t xmType16Bit = 0x10;
constexpr uint8_t xmTypeStereo = 0x20;
constexpr uint8_t xmReservedAdpcm = 0xAD;

// One octave of linear-frequency rates: entry i is 16726 * 2^(i / 768) rounded
// down, except entries 188 and 703, which lie less than 0.001 below the next
// integer and take it.
constexpr int32_t xmRateTableEntries = 768;
constexpr uint16_t xmRateTable[xmRateTableEntries] = {
    16726, 16741, 16756, 16771, 16786, 16801, 16816, 16832, 16847, 16862, 16877, 16892,
    16908, 16923, 16938, 16953, 16969, 16984, 16999, 17015, 17030, 17046, 17061, 17076,
    17092, 17107, 17123, 17138, 17154, 17169, 17185, 17200, 17216, 17231, 17247, 17262,
    17278, 17293, 17309, 17325, 17340, 17356, 17372, 17387, 17403, 17419, 17435, 17450,
    17466, 17482, 17498, 17513, 17529, 17545, 17561, 17577, 17593, 17608, 17624, 17640,
    17656, 17672, 17688, 17704, 17720, 17736, 17752, 17768, 17784, 17800, 17816, 17832,
    17848, 17865, 17881, 17897, 17913, 17929, 17945, 17962, 17978, 17994, 18010, 18027,
    18043, 18059, 18075, 18092, 18108, 18124, 18141, 18157, 18174, 18190, 18206, 18223,
    18239, 18256, 18272, 18289, 18305, 18322, 18338, 18355, 18372, 18388, 18405, 18421,
    18438, 18455, 18471, 18488, 18505, 18521, 18538, 18555, 18572, 18588, 18605, 18622,
    18639, 18656, 18672, 18689, 18706, 18723, 18740, 18757, 18774, 18791, 18808, 18825,
    18842, 18859, 18876, 18893, 18910, 18927, 18944, 18961, 18978, 18995, 19013, 19030,
    19047, 19064, 19081, 19099, 19116, 19133, 19150, 19168, 19185, 19202, 19220, 19237,
    19254, 19272, 19289, 19306, 19324, 19341, 19359, 19376, 19394, 19411, 19429, 19446,
    19464, 19482, 19499, 19517, 19534, 19552, 19570, 19587, 19605, 19623, 19640, 19658,
    19676, 19694, 19711, 19729, 19747, 19765, 19783, 19801, 19819, 19836, 19854, 19872,
    19890, 19908, 19926, 19944, 19962, 19980, 19998, 20016, 20034, 20052, 20071, 20089,
    20107, 20125, 20143, 20161, 20179, 20198, 20216, 20234, 20252, 20271, 20289, 20307,
    20326, 20344, 20362, 20381, 20399, 20418, 20436, 20455, 20473, 20492, 20510, 20529,
    20547, 20566, 20584, 20603, 20621, 20640, 20659, 20677, 20696, 20715, 20733, 20752,
    20771, 20790, 20808, 20827, 20846, 20865, 20884, 20902, 20921, 20940, 20959, 20978,
    20997, 21016, 21035, 21054, 21073, 21092, 21111, 21130, 21149, 21168, 21187, 21206,
    21226, 21245, 21264, 21283, 21302, 21322, 21341, 21360, 21379, 21399, 21418, 21437,
    21457, 21476, 21496, 21515, 21534, 21554, 21573, 21593, 21612, 21632, 21651, 21671,
    21690, 21710, 21730, 21749, 21769, 21789, 21808, 21828, 21848, 21867, 21887, 21907,
    21927, 21946, 21966, 21986, 22006, 22026, 22046, 22066, 22086, 22105, 22125, 22145,
    22165, 22185, 22205, 22226, 22246, 22266, 22286, 22306, 22326, 22346, 22366, 22387,
    22407, 22427, 22447, 22468, 22488, 22508, 22528, 22549, 22569, 22590, 22610, 22630,
    22651, 22671, 22692, 22712, 22733, 22753, 22774, 22794, 22815, 22836, 22856, 22877,
    22897, 22918, 22939, 22960, 22980, 23001, 23022, 23043, 23063, 23084, 23105, 23126,
    23147, 23168, 23189, 23210, 23230, 23251, 23272, 23293, 23315, 23336, 23357, 23378,
    23399, 23420, 23441, 23462, 23483, 23505, 23526, 23547, 23568, 23590, 23611, 23632,
    23654, 23675, 23696, 23718, 23739, 23761, 23782, 23804, 23825, 23847, 23868, 23890,
    23911, 23933, 23954, 23976, 23998, 24019, 24041, 24063, 24084, 24106, 24128, 24150,
    24172, 24193, 24215, 24237, 24259, 24281, 24303, 24325, 24347, 24369, 24391, 24413,
    24435, 24457, 24479, 24501, 24523, 24545, 24567, 24590, 24612, 24634, 24656, 24679,
    24701, 24723, 24746, 24768, 24790, 24813, 24835, 24857, 24880, 24902, 24925, 24947,
    24970, 24992, 25015, 25038, 25060, 25083, 25105, 25128, 25151, 25174, 25196, 25219,
    25242, 25265, 25287, 25310, 25333, 25356, 25379, 25402, 25425, 25448, 25471, 25494,
    25517, 25540, 25563, 25586, 25609, 25632, 25655, 25678, 25702, 25725, 25748, 25771,
    25795, 25818, 25841, 25864, 25888, 25911, 25935, 25958, 25981, 26005, 26028, 26052,
    26075, 26099, 26123, 26146, 26170, 26193, 26217, 26241, 26264, 26288, 26312, 26336,
    26359, 26383, 26407, 26431, 26455, 26479, 26502, 26526, 26550, 26574, 26598, 26622,
    26646, 26670, 26695, 26719, 26743, 26767, 26791, 26815, 26839, 26864, 26888, 26912,
    26937, 26961, 26985, 27010, 27034, 27058, 27083, 27107, 27132, 27156, 27181, 27205,
    27230, 27254, 27279, 27304, 27328, 27353, 27378, 27402, 27427, 27452, 27477, 27502,
    27526, 27551, 27576, 27601, 27626, 27651, 27676, 27701, 27726, 27751, 27776, 27801,
    27826, 27851, 27876, 27902, 27927, 27952, 27977, 28003, 28028, 28053, 28078, 28104,
    28129, 28155, 28180, 28205, 28231, 28256, 28282, 28307, 28333, 28359, 28384, 28410,
    28435, 28461, 28487, 28513, 28538, 28564, 28590, 28616, 28642, 28667, 28693, 28719,
    28745, 28771, 28797, 28823, 28849, 28875, 28901, 28927, 28953, 28980, 29006, 29032,
    29058, 29084, 29111, 29137, 29163, 29190, 29216, 29242, 29269, 29295, 29322, 29348,
    29375, 29401, 29428, 29454, 29481, 29507, 29534, 29561, 29587, 29614, 29641, 29668,
    29694, 29721, 29748, 29775, 29802, 29829, 29856, 29883, 29910, 29937, 29964, 29991,
    30018, 30045, 30072, 30099, 30126, 30154, 30181, 30208, 30235, 30263, 30290, 30317,
    30345, 30372, 30400, 30427, 30454, 30482, 30509, 30537, 30565, 30592, 30620, 30647,
    30675, 30703, 30731, 30758, 30786, 30814, 30842, 30870, 30897, 30925, 30953, 30981,
    31009, 31037, 31065, 31093, 31121, 31149, 31178, 31206, 31234, 31262, 31290, 31319,
    31347, 31375, 31403, 31432, 31460, 31489, 31517, 31546, 31574, 31602, 31631, 31660,
    31688, 31717, 31745, 31774, 31803, 31832, 31860, 31889, 31918, 31947, 31975, 32004,
    32033, 32062, 32091, 32120, 32149, 32178, 32207, 32236, 32265, 32295, 32324, 32353,
    32382, 32411, 32441, 32470, 32499, 32529, 32558, 32587, 32617, 32646, 32676, 32705,
    32735, 32764, 32794, 32823, 32853, 32883, 32912, 32942, 32972, 33002, 33031, 33061,
    33091, 33121, 33151, 33181, 33211, 33241, 33271, 33301, 33331, 33361, 33391, 33421,
};

uint32_t xmSampleRate(int8_t relativeNote, int8_t finetune)
{
    // rate = 8363 * 2^((4608 - period) / 768), evaluated through the octave
    // table and a shift; the period wraps as the tracker's 16-bit value does.
    uint32_t noteSteps = static_cast<uint32_t>(relativeNote + 48) & 0xFF;
    uint32_t fineSteps = static_cast<uint32_t>(finetune + 128) / 2;
    uint16_t period = static_cast<uint16_t>(7744u - 64u * noteSteps - fineSteps);
    int32_t x = 7680 - static_cast<int32_t>(period);
    if (x < 0 || x >= 8 * xmRateTableEntries) return 0;
    return (4u * xmRateTable[x % xmRateTableEntries]) >> (7 - x / xmRateTableEntries);
}

} // namespace

uint32_t xmNoteRate(int32_t relativeNote, int32_t finetune)
{
    // The same steps of 1/768 octave as above without the tracker's 16-bit
    // period: octaves below the table's halve its rates, octaves above double them.
    const int32_t x = 64 * (relativeNote + 47) + (finetune + 128) / 2;
    const int32_t octave = x >= 0 ? x / xmRateTableEntries : -((-x + xmRateTableEntries - 1) / xmRateTableEntries);
    const uint64_t entry = 4u * static_cast<uint64_t>(xmRateTable[x - octave * xmRateTableEntries]);
    if (octave <= 7) {
        const int32_t shift = 7 - octave;
        return shift >= 64 ? 0 : static_cast<uint32_t>(entry >> shift);
    }
    const int32_t shift = octave - 7;
    return shift >= 32 || (entry << shift) > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(entry << shift);
}

namespace {

uint8_t xmFormatCode(uint8_t type, uint8_t reserved)
{
    bool wide = type & xmType16Bit;
    bool stereo = type & xmTypeStereo;
    if (wide && stereo) return formatDelta16Stereo;
    if (wide) return formatDelta16;
    if (stereo) return formatDelta8Stereo;
    return reserved == xmReservedAdpcm ? formatAdpcm4 : formatDelta8;
}

// Frames for the length field L: ADPCM headers count samples, the others bytes.
uint32_t xmLengthFrames(uint8_t formatCode, uint32_t lengthField)
{
    switch (formatCode) {
    case formatDelta16:
    case formatDelta8Stereo: return lengthField / 2;
    case formatDelta16Stereo: return lengthField / 4;
    default: return lengthField;
    }
}

// Bytes the data of the sample of this 40-byte header takes in the file:
// how far the walks move past it.
uint64_t xmStoredBytes(const uint8_t* header)
{
    uint32_t lengthField = peekU32le(header, xmSampleHeaderBytes, xmSampleLengthAt);
    if (xmFormatCode(header[xmSampleTypeAt], header[xmSampleReservedAt]) == formatAdpcm4)
        return adpcmStoredBytes(lengthField);
    return lengthField;
}

// Offsets past 4 GiB lie outside every image; keep them at the largest value
// instead of letting them wrap back into the image.
uint32_t clampedOffset(uint64_t offset)
{
    return offset > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(offset);
}

// Which rates a relative note gives: the plug-in's (0 outside -48..+47,
// where its 16-bit period leaves the table) or the whole range's.
enum class NoteRange { plugin, whole };

// An XM sample header of 40 bytes whose data lies at `dataOffset`.
void describeXmSample(SampleDescriptor* descriptor, const uint8_t* header, uint64_t dataOffset, NoteRange range)
{
    uint32_t lengthField = peekU32le(header, xmSampleHeaderBytes, xmSampleLengthAt);
    uint8_t formatCode = xmFormatCode(header[xmSampleTypeAt], header[xmSampleReservedAt]);
    descriptor->length = xmLengthFrames(formatCode, lengthField);
    const int8_t relativeNote = static_cast<int8_t>(header[xmSampleRelativeAt]);
    const int8_t finetune = static_cast<int8_t>(header[xmSampleFinetuneAt]);
    descriptor->rate = range == NoteRange::whole ? xmNoteRate(relativeNote, finetune) : xmSampleRate(relativeNote, finetune);
    descriptor->dataOffset = clampedOffset(dataOffset);
    std::memcpy(descriptor->name, header + xmSampleNameAt, xmSampleNameBytes);
    std::memset(descriptor->name + xmSampleNameBytes, 0, sampleNameBytes - xmSampleNameBytes);
    descriptor->formatCode = formatCode;
    descriptor->flags = flagsForFormat(formatCode);
    const uint8_t loopType = header[xmSampleTypeAt] & xmTypeLoopMask;
    const uint32_t loopStart = xmLengthFrames(formatCode, peekU32le(header, xmSampleHeaderBytes, xmSampleLoopAt));
    const uint32_t loopFrames = xmLengthFrames(formatCode, peekU32le(header, xmSampleHeaderBytes, xmSampleLoopAt + 4));
    const uint64_t loopEnd = static_cast<uint64_t>(loopStart) + loopFrames;
    descriptor->loop = sampleLoop(loopType == 0 ? loopNone : loopType == 1 ? loopForward : loopPingPong, loopStart,
                                  clampedOffset(loopEnd), descriptor->length);
}

// Walks one instrument with samples at `instrumentAt`: its S sample headers
// (as many as lie wholly inside the image), then their data in header order.
// Counts from `count` on and returns the cursor behind the data; sets
// `truncated` when a sample header would reach past the image's end.
uint64_t walkInstrumentSamples(ScanPass& pass, const uint8_t* bytes, uint32_t size, uint64_t instrumentAt, uint32_t sampleHeaders,
                               int32_t& count, bool& truncated)
{
    const uint64_t firstHeader = instrumentAt + xmInstrumentWithSamples;
    uint64_t headersInside = firstHeader <= size ? (size - firstHeader) / xmSampleHeaderBytes : 0;
    truncated = headersInside < sampleHeaders;
    if (!truncated) headersInside = sampleHeaders;

    // The data follows the last header read. Rather than keep a list of
    // lengths, the headers are visited again for the data: no limit on the
    // number of samples and nothing to allocate.
    uint64_t dataCursor = firstHeader + headersInside * xmSampleHeaderBytes;
    for (uint64_t k = 0; k < headersInside; ++k) {
        const uint8_t* header = bytes + firstHeader + k * xmSampleHeaderBytes;
        if (peekU32le(header, xmSampleHeaderBytes, xmSampleLengthAt) == 0) continue;  // no data, not listed
        if (SampleDescriptor* descriptor = describeSample(pass, count)) describeXmSample(descriptor, header, dataCursor, NoteRange::plugin);
        ++count;
        dataCursor += xmStoredBytes(header);
    }
    return dataCursor;
}

// The ripper's walk: versions 1.04 and later keep each instrument's data
// behind its sample headers, 1.02 and 1.03 all data behind the patterns.
constexpr uint16_t xmVersionPatternsFirst = 0x0104;
constexpr uint16_t xmVersionByteRows = 0x0102;

// The instrument header's fields (offsets from its start): 33 bytes of
// head, then, in an instrument with samples, 208 bytes of keymap,
// envelopes and vibrato.
constexpr uint32_t xmInstrumentHeadBytes = 33;
constexpr uint32_t xmInstrumentBodyBytes = 208;
constexpr uint32_t xmNameAt = 4;
constexpr uint32_t xmNameBytes = 22;
constexpr uint32_t xmKeymapAt = 33;            // 96 sample numbers, of the instrument's own samples
constexpr uint32_t xmVolumePointsAt = 129;     // 12 points of tick, value (u16 each)
constexpr uint32_t xmPanPointsAt = 177;
constexpr uint32_t xmPointCountsAt = 225;      // volume, pan
constexpr uint32_t xmVolumeSustainAt = 227;    // sustain point, loop start, loop end; then the same for pan
constexpr uint32_t xmPanSustainAt = 230;
constexpr uint32_t xmEnvelopeTypesAt = 233;    // volume, pan: bit 0 on, bit 1 sustain, bit 2 loop
constexpr uint32_t xmVibratoAt = 235;          // type, sweep, depth, rate
constexpr uint32_t xmFadeOutAt = 239;          // u16
constexpr uint8_t xmEnvelopeOn = 0x01, xmEnvelopeSustain = 0x02, xmEnvelopeLoop = 0x04;
constexpr uint8_t xmVibratoDepthMax = 15, xmVibratoRateMax = 63;

constexpr uint8_t xmSampleVolumeAt = 12;
constexpr uint8_t xmSamplePanAt = 15;

uint8_t volumeOf(uint8_t stored) { return stored > 64 ? 64 : stored; }

SampleVibrato xmVibrato(uint8_t type, uint8_t sweep, uint8_t depth, uint8_t rate)
{
    // XM numbers its waves sine, square, ramp down, ramp up.
    static const uint8_t waves[4] = {vibratoSine, vibratoSquare, vibratoRampDown, vibratoRampUp};
    SampleVibrato vibrato{};
    vibrato.wave = waves[type & 3];
    vibrato.speed = rate;
    vibrato.depth = static_cast<uint8_t>(depth > 127 ? 255 : depth * 2);
    vibrato.sweep = sweep;
    vibrato.rate = vibratoRateOfSweep(vibrato.depth, sweep);
    return vibrato;
}

SampleSettings xmSampleSettings(const uint8_t* header, const SampleVibrato& vibrato, uint32_t c5Speed)
{
    SampleSettings settings = defaultSampleSettings(c5Speed);
    settings.volume = volumeOf(header[xmSampleVolumeAt]);
    settings.pan = header[xmSamplePanAt];
    settings.panOn = true;
    settings.finetune = static_cast<int8_t>(header[xmSampleFinetuneAt]);
    settings.relativeNote = static_cast<int8_t>(header[xmSampleRelativeAt]);
    settings.tuningStored = true;
    settings.vibrato = vibrato;
    return settings;
}

void readXmEnvelope(const uint8_t* header, uint32_t pointsAt, uint8_t count, const uint8_t* loop, uint8_t type, int kind,
                    InstrumentEnvelope& envelope, ModuleInstrument& instrument)
{
    envelope.flags = static_cast<uint8_t>(((type & xmEnvelopeOn) ? envelopeOn : 0) | ((type & xmEnvelopeSustain) ? envelopeSustain : 0) |
                                          ((type & xmEnvelopeLoop) ? envelopeLoop : 0));
    clipPointCount(envelope, count, xmEnvelopePointsMax, instrument);
    envelope.sustainStart = envelope.sustainEnd = loop[0];
    envelope.loopStart = loop[1];
    envelope.loopEnd = loop[2];
    const int offset = kind == envelopePanning ? 32 : 0;
    for (int i = 0; i < envelope.points; ++i) {
        const uint8_t* point = header + pointsAt + 4 * i;
        envelope.point[i].tick = static_cast<uint16_t>(point[0] | point[1] << 8);
        envelope.point[i].value = envelopeValue(static_cast<int>(point[2] | point[3] << 8) - offset, kind);
    }
    mendIndices(envelope, instrument);
}

void readXmInstrument(const uint8_t* bytes, uint32_t size, uint64_t at, uint32_t slot, uint32_t firstSample, uint16_t samples,
                      ModuleInstrument& instrument)
{
    instrument = ModuleInstrument{};
    constexpr uint32_t fields = xmInstrumentHeadBytes + xmInstrumentBodyBytes;
    uint8_t header[fields];
    copyInstrumentHeader(bytes, size, at, header, fields, instrument);
    instrument.slot = slot;
    copyInstrumentText(instrument.name, header + xmNameAt, xmNameBytes);
    instrument.firstSample = samples ? firstSample : 0;
    instrument.ownSamples = samples;
    instrument.globalVolume = 128;
    instrument.defaultPan = 32;
    instrument.pitchPanCentre = middleCNote;
    // A header too short for its fields (trackers that strip instruments
    // write one) holds only the head: the body reads as zeros.
    const uint32_t stored = peekU32le(header, fields, xmInstrumentSizeAt);
    if (stored < fields) {
        std::memset(header + xmInstrumentHeadBytes, 0, xmInstrumentBodyBytes);
        instrument.repairs &= static_cast<uint8_t>(~repairCut);
        if (!spanInside(at, stored < xmInstrumentHeadBytes ? stored : xmInstrumentHeadBytes, size)) instrument.repairs |= repairCut;
    }
    for (int note = 0; note < xmNotes; ++note) {
        const uint8_t own = header[xmKeymapAt + note];
        uint16_t sample = 0;
        if (samples && own < samples) sample = static_cast<uint16_t>(firstSample + own);
        else if (samples) instrument.repairs |= repairMissingSample;
        const uint8_t key = static_cast<uint8_t>(xmFirstNote + note);
        instrument.keymap[key] = InstrumentKey{key, 0, sample};
    }
    for (int key = 0; key < instrumentNotes; ++key)
        if (key < xmFirstNote || key >= xmFirstNote + xmNotes) instrument.keymap[key] = InstrumentKey{static_cast<uint8_t>(key), 0, 0};
    readXmEnvelope(header, xmVolumePointsAt, header[xmPointCountsAt], header + xmVolumeSustainAt, header[xmEnvelopeTypesAt],
                   envelopeVolume, instrument.envelopes[envelopeVolume], instrument);
    readXmEnvelope(header, xmPanPointsAt, header[xmPointCountsAt + 1], header + xmPanSustainAt, header[xmEnvelopeTypesAt + 1],
                   envelopePanning, instrument.envelopes[envelopePanning], instrument);
    // FastTracker 2's vibrato depth goes to 15, its rate to 63.
    uint8_t depth = header[xmVibratoAt + 2], rate = header[xmVibratoAt + 3];
    if (depth > xmVibratoDepthMax || rate > xmVibratoRateMax) instrument.repairs |= repairVibrato;
    if (depth > xmVibratoDepthMax) depth = xmVibratoDepthMax;
    if (rate > xmVibratoRateMax) rate = xmVibratoRateMax;
    instrument.vibrato = xmVibrato(header[xmVibratoAt], header[xmVibratoAt + 1], depth, rate);
    instrument.fadeOut = peekU16le(header, fields, xmFadeOutAt);
}

SampleVibrato xmInstrumentVibrato(const uint8_t* bytes, uint32_t size, uint64_t at)
{
    const uint32_t stored = peekU32le(bytes, size, at + xmInstrumentSizeAt);
    if (stored < xmInstrumentHeadBytes + xmInstrumentBodyBytes || !spanInside(at + xmVibratoAt, 4, size)) return SampleVibrato{};
    const uint8_t* vibrato = bytes + at + xmVibratoAt;
    return xmVibrato(vibrato[0], vibrato[1], vibrato[2] > xmVibratoDepthMax ? xmVibratoDepthMax : vibrato[2],
                     vibrato[3] > xmVibratoRateMax ? xmVibratoRateMax : vibrato[3]);
}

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
        if (sink && sink->instrumentsWanted) {
            // The instrument owns the sample headers the file holds; a key
            // of one that the end of the file cuts off plays nothing.
            uint32_t inside = 0;
            while (inside < samples && spanInside(firstHeader + stride * inside, xmSampleHeaderBytes, size)) ++inside;
            ModuleInstrument instrument;
            readXmInstrument(bytes, size, cursor, i + 1, walk.slot + 1, static_cast<uint16_t>(inside), instrument);
            if (inside < samples) instrument.repairs |= repairCut;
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
                describeXmSample(&descriptor, header, data, NoteRange::whole);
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
        sink.tablesCut = walk.ended;
        return walk.slot;
    }
    // Older files keep the instruments first, then the patterns, then the
    // data of all samples in instrument order: find where the instruments
    // end, pass over the patterns, then walk the instruments again.
    uint64_t notYetKnown = 0;
    const uint64_t patternsAt = walkInstruments(walk, afterHeader, instruments, &notYetKnown, nullptr);
    const uint32_t slots = walk.slot;
    uint64_t dataCursor = skipPatterns(walk, patternsAt, patterns, version);
    if (walk.ended) {  // the data lies behind patterns the file does not hold
        sink.tablesCut = true;
        return slots;
    }
    walk.slot = 0;
    walkInstruments(walk, afterHeader, instruments, &dataCursor, &sink);
    sink.tablesCut = walk.ended;
    return slots;
}

const char* const xmExtensions[] = {"xm", nullptr};
const char* const xmPackedExtensions[] = {"xmz", "xm.gz", "xmgz", nullptr};

} // namespace

bool isXmImage(const uint8_t* bytes, uint32_t size)
{
    return tagAt(bytes, size, 0, "Extended Module", xmSignatureBytes);
}

int32_t scanXm(const uint8_t* bytes, uint32_t size, ScanPass& pass)
{
    if (!isXmImage(bytes, size)) return 0;
    if (size < xmModuleHeaderBytes) return 0;

    const uint32_t patterns = peekU16le(bytes, size, xmPatternCountAt);
    const uint32_t instruments = peekU16le(bytes, size, xmInstrumentCountAt);
    // 64 bits: the size fields can carry the cursor far past any image.
    uint64_t cursor = xmFirstPatternAt;
    int32_t count = 0;

    for (uint32_t p = 0; p < patterns; ++p) {
        if (!spanInside(cursor, xmPatternHeaderBytes, size)) return count;
        uint64_t headerLength = peekU32le(bytes, size, cursor + xmPatternLengthAt);
        uint64_t packedSize = peekU16le(bytes, size, cursor + xmPatternPackedAt);
        cursor += headerLength + packedSize;
    }

    for (uint32_t i = 0; i < instruments; ++i) {
        if (!spanInside(cursor, xmInstrumentHeaderBytes, size)) return count;
        uint32_t headerSize = peekU32le(bytes, size, cursor + xmInstrumentSizeAt);
        uint32_t sampleHeaders = peekU16le(bytes, size, cursor + xmInstrumentSampleCountAt);
        if (headerSize < xmInstrumentWithSamples) {
            cursor += headerSize;  // no sample headers and no data, whatever S says
            continue;
        }
        bool truncated = false;
        cursor = walkInstrumentSamples(pass, bytes, size, cursor, sampleHeaders, count, truncated);
        if (truncated) return count;
    }
    return count;
}

extern const ModuleFormat xmModuleFormat = {
    listedXm, "xm", "XM", "XM", xmExtensions, xmPackedExtensions, isXmImage, xmSignatureBytes, listXmSamples, true,
    {xmTitleAt, xmTitleBytes}, {0, 0}, isXmImage, scanXm, {xmTempoAt, 2},
};
