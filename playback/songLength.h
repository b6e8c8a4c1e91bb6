// Turning the sound library's length in seconds into the host's milliseconds.
#pragma once
#include <cstdint>

// The host reads a negative length as "unknown"; a length the library cannot
// give (its error value -1, or anything out of range) comes out as that.
constexpr int unknownLengthMs = -1000;

// Whole seconds times 1000: the seconds are cut toward zero first, so 12.7 s
// gives 12000. This is the length of the song being played.
inline int wholeSecondsAsMs(float seconds)
{
    if (!(seconds > -2147484.0f && seconds < 2147484.0f)) return unknownLengthMs;
    return static_cast<int>(seconds) * 1000;
}

// Seconds times 1000 in single precision, then cut toward zero: 12.7 s gives
// 12700. The product is stored as a float before it is cut, so the x87's
// wider registers cannot turn 12699.9998 into 12699.
inline int secondsAsMs(float seconds)
{
    volatile float product = seconds * 1000.0f;
    float ms = product;
    if (!(ms > -2147483648.0f && ms < 2147483648.0f)) return unknownLengthMs;
    return static_cast<int>(ms);
}
