// The sample settings of each format's header.
#include "scan/sampleSettings.h"

namespace {

// Turns the raw bytes of a sample header into SampleSettings on one set of scales. Each format's
// reader starts from defaultSampleSettings with the caller's middle C rate, then overwrites the
// fields its header stores. The readers check no length, so the caller must pass a complete
// header. XM's vibrato is converted separately by xmVibrato and handed to xmSampleSettings.
constexpr uint8_t fullVolume = 64;

uint8_t volumeOf(uint8_t stored) { return stored > fullVolume ? fullVolume : stored; }

// IT sample header.
constexpr uint32_t itGlobalVolumeAt = 17;
constexpr uint32_t itVolumeAt = 19;
constexpr uint32_t itPanAt = 47;          // bits 0..6 the pan 0..64, bit 7 on
constexpr uint32_t itVibratoSpeedAt = 76; // speed, depth, rate, wave
constexpr uint8_t itPanOn = 0x80;

// XM sample header.
constexpr uint32_t xmVolumeAt = 12;
constexpr uint32_t xmFinetuneAt = 13;
constexpr uint32_t xmPanAt = 15;
constexpr uint32_t xmRelativeNoteAt = 16;

// S3M and MOD keep the volume only; MOD and MTM a finetune nibble.
constexpr uint32_t s3mVolumeAt = 28;
constexpr uint32_t modFinetuneAt = 24;
constexpr uint32_t modVolumeAt = 25;
constexpr uint32_t mtmFinetuneAt = 34;
constexpr uint32_t mtmVolumeAt = 35;

// The low nibble is a signed four-bit number and the high one is ignored: 7 gives 112, 8 gives
// -128 and 15 gives -16, so the result always fits int8_t.
int8_t nibbleFinetune(uint8_t stored)
{
    const int value = stored & 0x0f;
    return static_cast<int8_t>((value >= 8 ? value - 16 : value) * 16);
}

} // namespace

SampleVibrato xmVibrato(uint8_t type, uint8_t sweep, uint8_t depth, uint8_t rate)
{
    // XM numbers its waves sine, square, ramp down, ramp up.
    static const uint8_t waves[4] = {vibratoSine, vibratoSquare, vibratoRampDown, vibratoRampUp};
    SampleVibrato vibrato{};
    // The mask keeps the index inside the four-entry table whatever the file stores.
    vibrato.wave = waves[type & 3];
    vibrato.speed = rate;
    // Doubling converts to IT's depth unit. From 128 up the product would no longer fit a byte
    // (256 would wrap to 0), so it is held at 255.
    vibrato.depth = static_cast<uint8_t>(depth > 127 ? 255 : depth * 2);
    vibrato.sweep = sweep;
    // Needs the doubled depth set above: a stored depth of 8 becomes 16, and with a sweep of 32
    // the rate is (4096 + 31) / 32 = 128.
    vibrato.rate = vibratoRateOfSweep(vibrato.depth, sweep);
    return vibrato;
}

SampleSettings itSampleSettings(const uint8_t* header, uint32_t c5Speed)
{
    SampleSettings settings = defaultSampleSettings(c5Speed);
    settings.volume = volumeOf(header[itVolumeAt]);
    settings.globalVolume = volumeOf(header[itGlobalVolumeAt]);
    const uint8_t pan = header[itPanAt] & 0x7f;
    // Held to 64 before scaling, so a stored 32 gives 128 (centre) and 100 gives 256, which is why
    // the field is 16 bits wide.
    settings.pan = static_cast<uint16_t>((pan > 64 ? 64 : pan) * 4);
    settings.panOn = (header[itPanAt] & itPanOn) != 0;
    SampleVibrato& vibrato = settings.vibrato;
    vibrato.speed = header[itVibratoSpeedAt];
    vibrato.depth = header[itVibratoSpeedAt + 1];
    vibrato.rate = header[itVibratoSpeedAt + 2];
    vibrato.wave = header[itVibratoSpeedAt + 3] & 3;
    // Works out the field IT does not store, from the depth and rate just read: 16 and 128 give
    // 256 * 16 / 128 = 32 ticks.
    vibrato.sweep = vibratoSweepOfRate(vibrato.depth, vibrato.rate);
    return settings;
}

SampleSettings xmSampleSettings(const uint8_t* header, const SampleVibrato& vibrato, uint32_t c5Speed)
{
    SampleSettings settings = defaultSampleSettings(c5Speed);
    settings.volume = volumeOf(header[xmVolumeAt]);
    // Kept unscaled, so an XM pan ends at 255 and never reaches the model's 256.
    settings.pan = header[xmPanAt];
    settings.panOn = true;
    settings.finetune = static_cast<int8_t>(header[xmFinetuneAt]);
    settings.relativeNote = static_cast<int8_t>(header[xmRelativeNoteAt]);
    settings.tuningStored = true;
    settings.vibrato = vibrato;
    return settings;
}

SampleSettings s3mSampleSettings(const uint8_t* header, uint32_t c5Speed)
{
    SampleSettings settings = defaultSampleSettings(c5Speed);
    settings.volume = volumeOf(header[s3mVolumeAt]);
    return settings;
}

SampleSettings modSampleSettings(const uint8_t* header, uint32_t c5Speed)
{
    SampleSettings settings = defaultSampleSettings(c5Speed);
    settings.volume = volumeOf(header[modVolumeAt]);
    settings.finetune = nibbleFinetune(header[modFinetuneAt]);
    return settings;
}

SampleSettings mtmSampleSettings(const uint8_t* header, uint32_t c5Speed)
{
    SampleSettings settings = defaultSampleSettings(c5Speed);
    settings.volume = volumeOf(header[mtmVolumeAt]);
    settings.finetune = nibbleFinetune(header[mtmFinetuneAt]);
    return settings;
}
