// The Song information window on real modules, when the conformance tier
// has fetched them (the native build's cache): every row as the scanner in
// this process describes the samples, and Grab checked writing the same
// files as the command-line tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scan/scanModule.h"
#include "support/scanHelpers.h"
#include "support/testFiles.h"
#include "ui/songInfoDriver.h"

namespace {

// Modules tried, at most; enough to cover every format in the packages.
constexpr size_t moduleLimit = 40;

bool isModuleName(const std::string& name)
{
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "it" || extension == "xm" || extension == "s3m" || extension == "mod";
}

void findModules(const std::string& folder, std::vector<std::string>& found)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        std::string path = folder + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) findModules(path, found);
        else if (isModuleName(name)) found.push_back(path);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}

std::vector<std::string> realModules()
{
    std::vector<std::string> modules;
    findModules(windowsPath(TARNWICK_CONFORMANCE_TREE), modules);
    std::sort(modules.begin(), modules.end());
    if (modules.size() > moduleLimit) modules.resize(moduleLimit);
    return modules;
}

// The rows the window should show for the scan in this process.
std::vector<std::vector<std::string>> expectedRows()
{
    std::vector<std::vector<std::string>> rows;
    for (uint32_t i = 0; i < describedSampleCount(); ++i) {
        const SampleDescriptor& d = *sampleTable.descriptorRefs[i];
        char name[sampleNameBytes];
        std::memcpy(name, d.name, sampleNameBytes);
        if (name[0]) OemToCharBuffA(name, name, static_cast<DWORD>(strnlen(name, sampleNameBytes)));
        rows.push_back({std::to_string(i + 1), name[0] ? name : "-none-", std::to_string(d.length),
                        std::to_string(d.rate), (d.flags & sampleFlagStereo) ? "stereo" : "mono",
                        (d.flags & sampleFlag16Bit) ? "16 bit" : "8 bit"});
    }
    return rows;
}

std::vector<std::vector<std::string>> shownRows(HWND window)
{
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < listViewRowCount(window, sampleList); ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < 6; ++column) cells.push_back(listViewCellText(window, sampleList, row, column));
        rows.push_back(cells);
    }
    return rows;
}

bool runTool(const std::string& arguments)
{
    std::string line = "\"" + windowsPath(TARNWICK_TOOL_PATH) + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, 60000);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status == 0;
}

// Grab checked over every row into `folder`, raw or WAVE; false when the run
// did not get through.
bool grabAllChecked(PlaybackSession& session, const std::string& module, bool raw, const std::string& folder)
{
    bool done = false;
    runInfoBox(session, module, [&] {
        HWND window = waitForSongInfo();
        if (!window) return;
        int rows = listViewRowCount(window, sampleList);
        pressControl(window, checkAllButton);
        waitUntil([&] { return rowChecked(window, rows - 1); }, 3000);
        pressControl(window, grabCheckedButton);
        SeenWindow question;
        if (!waitForBox(question)) return;
        pressControl(question.window, raw ? IDYES : IDNO);
        HWND browser = waitForFolderBrowser();
        if (!browser || !chooseFolder(browser, folder)) return;
        done = waitUntil([&] { return !rowChecked(window, rows - 1); }, 30000);
    });
    return done;
}

TEST(SongInfoRealModules, RowsAndSavedFilesMatchTheScanAndTheTool)
{
    std::vector<std::string> modules = realModules();
    if (modules.empty()) GTEST_SKIP() << "no real modules fetched under " << TARNWICK_CONFORMANCE_TREE;
    PlaybackSession session;
    ASSERT_TRUE(session.start(decodeModeSettings()));
    int listed = 0, grabbed = 0;
    for (const std::string& module : modules) {
        SCOPED_TRACE(module);
        scanBytes(readWholeFile(module));
        std::vector<std::vector<std::string>> expected = expectedRows();
        std::vector<std::vector<std::string>> shown;
        bool warned = false;
        runInfoBox(session, module, [&] {
            SeenWindow box;
            HWND window = findDialog(songInfoCaption, 10000);
            if (window) {
                waitForSongInfo();
                shown = shownRows(window);
            } else if (waitForBox(box, 100)) {
                warned = box.text.find("analyzing input module") != std::string::npos;
            }
        });
        if (expected.empty()) {
            EXPECT_TRUE(warned) << "nothing to list: the scan warning";
            continue;
        }
        EXPECT_EQ(shown, expected);
        ++listed;

        // The files of the first few modules, against the tool's.
        if (grabbed >= 3) continue;
        ++grabbed;
        std::string toolWave = emptyFolder("toolWave"), toolRaw = emptyFolder("toolRaw");
        std::string windowWave = emptyFolder("windowWave"), windowRaw = emptyFolder("windowRaw");
        ASSERT_TRUE(runTool("grab \"" + module + "\" --out \"" + toolWave + "\""));
        ASSERT_TRUE(runTool("grab \"" + module + "\" --raw --out \"" + toolRaw + "\""));
        ASSERT_TRUE(grabAllChecked(session, module, false, windowWave));
        ASSERT_TRUE(grabAllChecked(session, module, true, windowRaw));
        std::vector<std::string> waveFiles = folderFiles(toolWave);
        EXPECT_EQ(waveFiles.size(), expected.size());
        for (const std::string& name : waveFiles) {
            EXPECT_EQ(readWholeFile(windowWave + "\\" + name), readWholeFile(toolWave + "\\" + name)) << name;
            std::string rawName = name.substr(0, name.size() - 4) + ".raw";
            EXPECT_EQ(readWholeFile(windowRaw + "\\" + rawName), readWholeFile(toolRaw + "\\" + rawName)) << name;
        }
    }
    releaseSampleTable();
    std::printf("%d real modules listed, the files of %d compared with the tool's\n", listed, grabbed);
    EXPECT_GT(listed, 0);
}

} // namespace
