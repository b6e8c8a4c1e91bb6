// Grab checked on a disk that fills: run with a limit on the size of the
// files this process may write, so that writing a large WAVE file fails
// part of the way through, as on a full disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/itBuilder.h"
#include "support/itCompressor.h"
#include "support/testFiles.h"
#include "ui/songInfoDriver.h"

namespace {

// The limit the test's command sets; the module stays below it and the
// large sample's WAVE image above it.
constexpr size_t fileLimitBytes = 2048 * 1024;

TEST(SongInfoDiskFull, AWriteThatFailsEndsTheRunAndLeavesNoCutFile)
{
    PlaybackSession session;
    ASSERT_TRUE(session.start(decodeModeSettings()));
    ItModulePlan plan;
    ItSamplePlan small;
    small.name = "small";
    small.length = 100;
    small.data.assign(100, 7);
    ItSamplePlan large;  // 16-bit, compressed: 1500000 points of silence
    large.name = "large";
    large.length = 1500000;
    large.flags = 0x01 | 0x02 | 0x08;
    large.data = compressIt16(std::vector<int16_t>(1500000, 0));
    plan.samples = {small, large, small};
    ByteImage module = buildItImage(plan);
    ASSERT_LT(module.bytes.size(), fileLimitBytes);
    std::string file = windowsPath(writeScratchFile("full.it", module.bytes));

    std::string folder = emptyFolder("diskFull");
    std::string replaced = folder + "\\large(002).wav";
    writeBytes(replaced, std::vector<uint8_t>{'o', 'l', 'd'});

    SeenWindow warning;
    bool warned = false;
    std::vector<bool> checked;
    runInfoBox(session, file, [&] {
        HWND window = waitForSongInfo();
        ASSERT_NE(window, nullptr);
        pressControl(window, checkAllButton);
        waitUntil([&] { return rowChecked(window, 2); }, 3000);
        pressControl(window, grabCheckedButton);
        SeenWindow question;
        ASSERT_TRUE(waitForBox(question));
        pressControl(question.window, IDNO);
        HWND browser = waitForFolderBrowser();
        ASSERT_NE(browser, nullptr);
        chooseFolder(browser, folder);
        waitUntil([&] { return !IsWindow(browser); }, 3000);
        warned = waitForBox(warning);
        if (warned) pressControl(warning.window, IDOK);
        Sleep(100);
        for (int row = 0; row < 3; ++row) checked.push_back(rowChecked(window, row));
    });
    ASSERT_TRUE(warned) << "the failed write is reported";
    EXPECT_EQ(warning.text, "An error ocurred while creating output file");
    EXPECT_EQ(checked, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(readWholeFile(replaced), (std::vector<uint8_t>{'o', 'l', 'd'})) << "the file it was to replace is kept";
    std::vector<std::string> files = folderFiles(folder);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"large(002).wav", "small(001).wav"})) << "no cut temporary file";
}

} // namespace
