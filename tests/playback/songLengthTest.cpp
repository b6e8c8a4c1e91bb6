// The two ways a length in seconds becomes milliseconds: whole seconds for
// the song being played, milliseconds for a file asked about.
#include <gtest/gtest.h>

#include <limits>

#include "playback/songLength.h"

namespace {

struct LengthCase {
    float seconds;
    int wholeSecondsMs;
    int ms;
};

class SongLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(SongLength, CutsTowardZero)
{
    const LengthCase& c = GetParam();
    EXPECT_EQ(wholeSecondsAsMs(c.seconds), c.wholeSecondsMs) << c.seconds;
    EXPECT_EQ(secondsAsMs(c.seconds), c.ms) << c.seconds;
}

INSTANTIATE_TEST_SUITE_P(Table, SongLength, ::testing::Values(
    LengthCase{12.7f, 12000, 12700},
    LengthCase{76.8f, 76000, 76800},
    LengthCase{0.0f, 0, 0},
    LengthCase{0.9999f, 0, 999},
    LengthCase{2147483.0f, 2147483000, 2147483008},
    LengthCase{3000000.0f, unknownLengthMs, unknownLengthMs},
    LengthCase{-1.0f, -1000, -1000},
    LengthCase{1e30f, unknownLengthMs, unknownLengthMs}));

TEST(SongLength, NotANumberIsUnknown)
{
    float notANumber = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(wholeSecondsAsMs(notANumber), unknownLengthMs);
    EXPECT_EQ(secondsAsMs(notANumber), unknownLengthMs);
}

} // namespace
