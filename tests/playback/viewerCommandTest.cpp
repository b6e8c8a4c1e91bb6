// The external viewer's command line: where the path goes, what is dropped,
// and that the line never runs past its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "playback/viewerCommand.h"

namespace {

// Builds the line in a buffer with eight '#' bytes beyond the measured size, so a write just past
// the end changes line[bytes] and is reported instead of corrupting memory.
std::string commandLine(const char* commandTemplate, const char* path)
{
    size_t bytes = viewerCommandLineBytes(commandTemplate, path);
    std::vector<char> line(bytes + 8, '#');
    buildViewerCommandLine(commandTemplate, path, line.data(), bytes);
    EXPECT_EQ(line[bytes], '#') << "written past the measured size";
    std::string text(line.data());
    // The measure includes the terminating null, hence the + 1: an empty template with path
    // "D:\a.it" gives 8 characters and must measure 9.
    EXPECT_EQ(text.size() + 1, bytes) << "measured size differs from the line";
    return text;
}

struct CommandCase {
    const char* commandTemplate;
    const char* path;
    const char* expected;
};

class ViewerCommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ViewerCommandLine, PutsThePathInPlaceOfTheLastPercent)
{
    const CommandCase& c = GetParam();
    EXPECT_EQ(commandLine(c.commandTemplate, c.path), c.expected);
}

// The last percent and everything after it give way to the path, so "%mod" and a closing quote
// both vanish, while the earlier percent in "a%b" stays. Without a percent, a space and the path
// are appended. A null template or path acts as an empty one.
INSTANTIATE_TEST_SUITE_P(Table, ViewerCommandLine, ::testing::Values(
    CommandCase{"viewer.exe %mod", "D:\\m\\a.it", "viewer.exe D:\\m\\a.it"},
    CommandCase{"a%b %mod /x", "D:\\m\\a.it", "a%b D:\\m\\a.it"},
    CommandCase{"viewer.exe %", "C:\\Program Files\\x.xm", "viewer.exe C:\\Program Files\\x.xm"},
    CommandCase{"viewer.exe \"%\"", "D:\\a.it", "viewer.exe \"D:\\a.it"},
    CommandCase{"%", "D:\\a.it", "D:\\a.it"},
    CommandCase{"viewer.exe", "D:\\a.it", "viewer.exe D:\\a.it"},
    CommandCase{"", "D:\\a.it", " D:\\a.it"},
    CommandCase{nullptr, "D:\\a.it", " D:\\a.it"},
    CommandCase{"viewer.exe %", "", "viewer.exe "},
    CommandCase{"viewer.exe %", nullptr, "viewer.exe "}));

TEST(ViewerCommandLine, LongestTemplateAndLongPathFitTheirMeasure)
{
    // The template is 259 characters with its percent. The result is 258 + 259 = 517 characters,
    // so 518 bytes with the null.
    std::string commandTemplate(258, 'v');
    commandTemplate += "%";
    std::string path(259, 'p');
    std::string line = commandLine(commandTemplate.c_str(), path.c_str());
    EXPECT_EQ(line, std::string(258, 'v') + path);
}

TEST(ViewerCommandLine, ShortBufferIsCutAndTerminated)
{
    char line[8];
    std::memset(line, '#', sizeof line);
    // Six bytes hold five characters and the null, so line[6] must keep its '#'.
    buildViewerCommandLine("viewer.exe %", "D:\\a.it", line, 6);
    EXPECT_STREQ(line, "viewe");
    EXPECT_EQ(line[6], '#');
    // The 'v' expected next is left from the call above, so the order of the two calls matters.
    buildViewerCommandLine("viewer.exe %", "D:\\a.it", line, 0);
    EXPECT_EQ(line[0], 'v') << "a zero-byte buffer is left alone";
}

} // namespace
