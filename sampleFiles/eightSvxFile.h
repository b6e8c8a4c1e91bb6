// IFF 8SVX files of a decoded sample, the 8-bit voices of Amiga trackers:
// "VHDR" with the one-shot part (up to the loop's start) and the repeat part
// (the loop), "NAME", an annotation of the song and the program, and "BODY".
#pragma once

#include "sampleFiles/decodedSample.h"

// The whole file in a block of its own for `file`. What 8SVX cannot hold is
// changed, and the result's `changes` say what: 16-bit points become their
// high bytes, stereo frames the average of both channels, a rate above
// 65535 becomes 65535; with a loop the body ends at the loop's end (all a
// tracker plays of the sample); a ping-pong loop is kept as a forward one;
// a sustain loop is dropped (the sample's one loop, when it has no other).
SampleFileResult buildEightSvxFile(const DecodedSample& sample, SampleFile& file);
