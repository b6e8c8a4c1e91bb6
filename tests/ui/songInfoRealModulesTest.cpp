// The Song information window on real modules, when the conformance tier
// has fetched them (the native build's cache): every row as `tarnwick list`
// prints the samples, and Grab checked writing the same files as the
// command-line tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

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

// Runs the tool with `arguments`; its standard output goes to `output`
// when given. True when it ran and ended with status 0.
bool runTool(const std::string& arguments, const std::string& output = "")
{
    std::string line = "\"" + windowsPath(TARNWICK_TOOL_PATH) + "\" " + arguments;
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE out = INVALID_HANDLE_VALUE;
    if (!output.empty()) {
        // Shared: the console host Wine starts beside the tool inherits the
        // handle too and may still hold it when the tool has ended.
        out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) return false;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (out != INVALID_HANDLE_VALUE) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION process = {};
    bool started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, out != INVALID_HANDLE_VALUE, CREATE_NO_WINDOW,
                                  nullptr, nullptr, &startup, &process) != FALSE;
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!started) return false;
    WaitForSingleObject(process.hProcess, 60000);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status == 0;
}

// The text of a JSON string starting at `at` (its opening quote), with the
// tool's escapes undone: \" and \\, and \u00XX for a byte.
std::string jsonString(const std::string& text, size_t at)
{
    std::string value;
    for (size_t i = at + 1; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            value += text[i];
        } else if (text[i + 1] == 'u' && i + 5 < text.size()) {
            value += static_cast<char>(std::stoi(text.substr(i + 2, 4), nullptr, 16));
            i += 5;
        } else {
            value += text[++i];
        }
    }
    return value;
}

// The bytes that pairs of hexadecimal digits stand for.
std::string bytesOfHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The number after `"key": ` in `line`.
unsigned jsonNumber(const std::string& line, const std::string& key)
{
    size_t at = line.find("\"" + key + "\": ");
    return at == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(line.substr(at + key.size() + 4)));
}

// The rows the window should show, from `tarnwick list --json`: one sample a
// line, its name in the module's OEM code page, which the window converts.
// False when the tool lists nothing for the module.
bool listedRows(const std::string& module, std::vector<std::vector<std::string>>& rows)
{
    rows.clear();
    std::string output = testScratchDirectory() + "/list.json";
    if (!runTool("list --as-plugin --json \"" + module + "\"", windowsPath(output))) return false;
    std::vector<uint8_t> bytes = readWholeFile(output);
    std::string json(bytes.begin(), bytes.end());
    for (size_t start = 0; start < json.size();) {
        size_t end = json.find('\n', start);
        if (end == std::string::npos) end = json.size();
        std::string line = json.substr(start, end - start);
        start = end + 1;
        // The name as stored, trailing blanks and all, as the window shows it.
        size_t nameAt = line.find("\"nameHex\": ");
        if (line.find("{\"number\": ") == std::string::npos || nameAt == std::string::npos) continue;
        std::string name = bytesOfHex(jsonString(line, nameAt + 11));
        if (!name.empty()) OemToCharBuffA(&name[0], &name[0], static_cast<DWORD>(name.size()));
        rows.push_back({std::to_string(jsonNumber(line, "number")), name.empty() ? "-none-" : name,
                        std::to_string(jsonNumber(line, "length")), std::to_string(jsonNumber(line, "rate")),
                        jsonNumber(line, "channels") == 2 ? "stereo" : "mono",
                        jsonNumber(line, "bits") == 16 ? "16 bit" : "8 bit"});
    }
    return true;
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

TEST(SongInfoRealModules, RowsAndSavedFilesMatchTheTool)
{
    std::vector<std::string> modules = realModules();
    if (modules.empty()) GTEST_SKIP() << "no real modules fetched under " << TARNWICK_CONFORMANCE_TREE;
    PlaybackSession session;
    ASSERT_TRUE(session.start(decodeModeSettings()));
    int listed = 0, grabbed = 0;
    for (const std::string& module : modules) {
        SCOPED_TRACE(module);
        std::vector<std::vector<std::string>> expected;
        bool toolListed = listedRows(module, expected);
        EXPECT_EQ(toolListed, !expected.empty());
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
        // The tool names its files by number alone here; the window's names
        // end in "(NNN).wav" or "(NNN).raw".
        const std::string byNumber = " --name-template \"{index}.{ext}\"";
        ASSERT_TRUE(runTool("grab --as-plugin \"" + module + "\"" + byNumber + " --out \"" + toolWave + "\""));
        ASSERT_TRUE(runTool("grab --as-plugin \"" + module + "\" --raw" + byNumber + " --out \"" + toolRaw + "\""));
        ASSERT_TRUE(grabAllChecked(session, module, false, windowWave));
        ASSERT_TRUE(grabAllChecked(session, module, true, windowRaw));
        EXPECT_EQ(folderFiles(toolWave).size(), expected.size());
        EXPECT_EQ(folderFiles(windowWave).size(), expected.size());
        for (const auto& [windowFolder, toolFolder, extension] :
             {std::tuple{windowWave, toolWave, ".wav"}, std::tuple{windowRaw, toolRaw, ".raw"}}) {
            for (const std::string& name : folderFiles(windowFolder)) {
                size_t open = name.rfind('(');
                ASSERT_NE(open, std::string::npos) << name;
                std::string number = name.substr(open + 1, 3);
                ASSERT_EQ(name.substr(open + 4), std::string(")") + extension) << name;
                // A stored rate of 0: the tool writes the trackers' 8363 Hz
                // in its place, the window the rate as stored.
                if (std::string(extension) == ".wav" && expected[std::stoul(number) - 1][3] == "0") continue;
                EXPECT_EQ(readWholeFile(windowFolder + "\\" + name), readWholeFile(toolFolder + "\\" + number + extension))
                    << name;
            }
        }
    }
    std::printf("%d real modules listed as the tool lists them, the files of %d compared with the tool's\n", listed,
                grabbed);
    EXPECT_GT(listed, 0);
}

} // namespace
