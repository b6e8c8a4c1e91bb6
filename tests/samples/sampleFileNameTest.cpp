// Names of saved samples: the safe-name rule, the composed path and its
// limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "samples/sampleFileName.h"

namespace {

// Checks the in-place cleaning of a sample name and the building of a full path from folder,
// separator, name, number and extension. Both work on caller-owned buffers with a stated size, so
// the edge cases are a field without a terminator and a path one character too long.
TEST(SampleFileName, ReplacesWhatAFileNameCannotHold)
{
    const struct { const char* name; const char* safe; } cases[] = {
        {"Kick drum.v1", "Kick_drum_v1"},
        {"a\"b/c:d?e\\f", "a_b_c_d_e_f"},
        {"..\\..\\boot", "______boot"},
        {"*<>|#%", "____#%"},
        {"\x01tab\there\x1f\x7f", "_tab_here__"},
        {"caf\xe9 \x80\xff", "caf\xe9_\x80\xff"},
        {"", ""},
    };
    for (const auto& c : cases) {
        char name[sampleNameBytes] = {};
        // Copies at most one byte less than the field, so the zero fill keeps a terminator.
        std::strncpy(name, c.name, sampleNameBytes - 1);
        makeSafeSampleName(name);
        EXPECT_STREQ(name, c.safe) << c.name;
    }
}

TEST(SampleFileName, StopsAtTheFieldEnd)
{
    char name[4] = {' ', ' ', ' ', ' '};  // no terminator inside
    makeSafeSampleName(name, sizeof name);
    EXPECT_EQ(std::string(name, 4), "____");
}

TEST(SampleFileName, ComposesFolderNameAndNumber)
{
    char path[256];
    ASSERT_TRUE(composeSampleFilePath(path, sizeof path, "C:\\out", "bass", 3, '\\'));
    EXPECT_STREQ(path, "C:\\out\\bass(003).wav");
    ASSERT_TRUE(composeSampleFilePath(path, sizeof path, "/tmp/x", "", 12, '/'));
    EXPECT_STREQ(path, "/tmp/x/(012).wav");
    // Three digits are a minimum width: 3 gives 003, while 1234 stays whole.
    ASSERT_TRUE(composeSampleFilePath(path, sizeof path, "d", "n", 1234, '/'));
    EXPECT_STREQ(path, "d/n(1234).wav");
    ASSERT_TRUE(composeSampleFilePath(path, sizeof path, "C:\\out", "bass", 7, '\\', rawFileExtension));
    EXPECT_STREQ(path, "C:\\out\\bass(007).raw");
}

TEST(SampleFileName, APathThatDoesNotFitIsRefused)
{
    char path[256];
    // The tail is 12 characters, so 243 of folder make 255, which with the terminator fills the
    // buffer exactly.
    std::string folder(255 - std::strlen("\\ab(001).wav"), 'f');
    ASSERT_TRUE(composeSampleFilePath(path, sizeof path, folder.c_str(), "ab", 1, '\\'));
    EXPECT_EQ(std::strlen(path), 255u);
    folder += 'f';
    EXPECT_FALSE(composeSampleFilePath(path, sizeof path, folder.c_str(), "ab", 1, '\\'));
    EXPECT_STREQ(path, "");
}

} // namespace
