/*
 * Puts a fresh probe in the scratch folder, overwriting an earlier copy; a failed copy is recorded
 * as a test failure, yet the path is still returned.
 */
#include "ui/probeCopy.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "support/pluginFolder.h"
#include "support/testFiles.h"

std::string copyCommandProbe(const std::string& folderName, const std::string& fileName)
{
    std::string folder = windowsPath(testScratchDirectory()) + "\\" + folderName;
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string probe = folder + "\\" + fileName;
    EXPECT_TRUE(CopyFileA(windowsPath(TARNWICK_COMMAND_PROBE).c_str(), probe.c_str(), FALSE)) << probe;
    DeleteFileA((probe + ".log").c_str());
    return probe;
}
