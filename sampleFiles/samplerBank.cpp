// What the sampler formats share of a tracker sample.
#include "sampleFiles/samplerBank.h"

#include "sampleFiles/sampleFile.h"

SampleLoop samplerLoop(const DecodedSample& sound, bool& sustain)
{
    const SampleLoop loop = keptLoop(sound);
    sustain = false;
    if (loop.kind != loopNone) return loop;
    const SampleLoop sustainLoop = keptSustainLoop(sound);
    sustain = sustainLoop.kind != loopNone;
    return sustainLoop;
}
