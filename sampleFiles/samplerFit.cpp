// The pitch and envelope arithmetic between a tracker and a sampler.
#include "sampleFiles/samplerFit.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double xmBaseRate = 8363.0;  // an XM sample with relative note and finetune 0
constexpr double fullEnvelopeLevel = 64.0;

// The tick of point `index`, never before the one ahead of it: a damaged
// envelope that runs backwards is taken as standing still there.
uint32_t pointTick(const TrackerEnvelope& envelope, int index)
{
    uint32_t tick = 0;
    for (int i = 0; i <= index; ++i) tick = std::max<uint32_t>(tick, envelope.points[i].tick);
    return tick;
}

double pointLevel(const TrackerEnvelope& envelope, int index)
{
    return std::min<double>(envelope.points[index].value, fullEnvelopeLevel) / fullEnvelopeLevel;
}

// The mean level over points first..last, weighted by the time each
// segment lasts (the points' own mean when they share one tick).
double meanLevel(const TrackerEnvelope& envelope, int first, int last)
{
    if (first >= last) return pointLevel(envelope, first);
    double area = 0, ticks = 0;
    for (int i = first; i < last; ++i) {
        const double span = pointTick(envelope, i + 1) - pointTick(envelope, i);
        area += span * (pointLevel(envelope, i) + pointLevel(envelope, i + 1)) / 2;
        ticks += span;
    }
    if (ticks == 0) {
        for (int i = first; i <= last; ++i) area += pointLevel(envelope, i);
        return area / (last - first + 1);
    }
    return area / ticks;
}

bool validPoint(int16_t index, int count) { return index >= 0 && index < count; }

} // namespace

double xmMiddleCRate(int8_t relativeNote, int8_t finetune)
{
    return xmBaseRate * std::exp2((relativeNote + finetune / 128.0) / 12.0);
}

SamplerPitch samplerPitch(double middleCRate, uint32_t storedRate)
{
    if (!(middleCRate > 0) || storedRate == 0) return {samplerMiddleC, 0, false};
    // Key 60 must sound the points `middleCRate / storedRate` faster than
    // stored, which the root key r and cents c give as 2^((60 - r) / 12 + c / 1200).
    const double cents = 1200.0 * std::log2(middleCRate / storedRate);
    const double semitones = std::round(cents / 100.0);
    const double key = samplerMiddleC - semitones;
    SamplerPitch pitch;
    pitch.inRange = key >= 0 && key <= samplerHighestKey;
    pitch.rootKey = static_cast<uint8_t>(std::clamp(key, 0.0, static_cast<double>(samplerHighestKey)));
    pitch.tuneCents = static_cast<int8_t>(std::clamp(std::round(cents - 100.0 * semitones), -50.0, 50.0));
    return pitch;
}

FittedEnvelope fitSamplerEnvelope(const TrackerVolume& volume)
{
    const TrackerEnvelope& envelope = volume.envelope;
    const double tick = volume.tickSeconds;
    const double fadeSeconds = volume.fadePerTick > 0 ? tick / volume.fadePerTick : 0;
    FittedEnvelope fit = {{0, 0, 0, 0, 1, 0}, 1, false};

    const int count = envelope.points ? envelope.pointCount : 0;
    if (!envelope.enabled || count == 0) {
        // A constant level while held; the release is the fade-out, a cut,
        // or (neither) a note that rings on.
        if (volume.releaseCuts) return fit;
        fit.envelope.releaseSeconds = fadeSeconds > 0 ? std::min(fadeSeconds, samplerLongestReleaseSeconds) : samplerLongestReleaseSeconds;
        fit.approximated = fadeSeconds > 0;
        return fit;
    }
    fit.approximated = true;

    // The held part: up to the sustain's start, else the loop's start, else
    // the last point; its level the sustain's or the loop's mean.
    int held = count - 1, heldEnd = count - 1;
    double heldLevel = pointLevel(envelope, count - 1);
    bool endless = false;  // the envelope never reaches its end while a note sounds
    if (validPoint(envelope.sustainStart, count)) {
        held = envelope.sustainStart;
        heldEnd = validPoint(envelope.sustainEnd, count) ? std::max<int>(held, envelope.sustainEnd) : held;
        heldLevel = meanLevel(envelope, held, heldEnd);
    } else if (validPoint(envelope.loopStart, count)) {
        held = envelope.loopStart;
        heldEnd = validPoint(envelope.loopEnd, count) ? std::max<int>(held, envelope.loopEnd) : held;
        heldLevel = meanLevel(envelope, held, heldEnd);
        endless = true;
    }

    double peak = heldLevel;
    for (int i = 0; i <= held; ++i) peak = std::max(peak, pointLevel(envelope, i));
    fit.peakLevel = peak;
    if (peak <= 0) {  // silent throughout
        fit.envelope.sustainLevel = 0;
        return fit;
    }

    // The first point at the peak (the held level counts when it is the peak).
    int top = held;
    for (int i = 0; i <= held; ++i)
        if (pointLevel(envelope, i) >= peak) {
            top = i;
            break;
        }
    int silentUntil = -1;  // the last of the leading points at 0
    while (silentUntil + 1 < top && pointLevel(envelope, silentUntil + 1) <= 0) ++silentUntil;
    int plateauEnd = top;
    while (plateauEnd + 1 <= held && pointLevel(envelope, plateauEnd + 1) >= peak) ++plateauEnd;

    const double delayTicks = silentUntil >= 0 ? pointTick(envelope, silentUntil) : 0;
    fit.envelope.delaySeconds = delayTicks * tick;
    fit.envelope.attackSeconds = (pointTick(envelope, top) - delayTicks) * tick;
    fit.envelope.holdSeconds = (pointTick(envelope, plateauEnd) - pointTick(envelope, top)) * tick;
    fit.envelope.sustainLevel = heldLevel / peak;
    fit.envelope.decaySeconds = fit.envelope.sustainLevel < 1 ? (pointTick(envelope, held) - pointTick(envelope, plateauEnd)) * tick : 0;

    // After the release the envelope goes on from the end of the sustain
    // (a loop after it keeps it going), and the fade-out runs beside it.
    double releaseSeconds = samplerLongestReleaseSeconds;
    const bool loopAfter = validPoint(envelope.loopStart, count) && validPoint(envelope.loopEnd, count) && envelope.loopEnd > heldEnd;
    if (!endless && !loopAfter)
        for (int i = heldEnd; i < count; ++i)
            if (pointLevel(envelope, i) <= 0) {
                releaseSeconds = (pointTick(envelope, i) - pointTick(envelope, heldEnd)) * tick;
                break;
            }
    if (fadeSeconds > 0) releaseSeconds = std::min(releaseSeconds, fadeSeconds);
    fit.envelope.releaseSeconds = std::min(releaseSeconds, samplerLongestReleaseSeconds);
    return fit;
}
