// standin-player.exe run as a user runs it: its commands against the test
// plug-in, its errors and exit codes, the settings file it swaps in for
// direct mode and puts back afterwards, and the real plug-in installed as
// Windows finds its libraries.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "base/byteReader.h"
#include "fixtures/archiveBuilder.h"
#include "support/testFiles.h"

namespace {

// Starts the player as a separate process and judges it by its exit code, its printed text and the
// files it leaves. A test builds its own plug-in folder with makePluginsFolder, passes a command
// line to runPlayer and searches the output for expected fragments. runPlayer collects both output
// streams through one pipe until the child closes it, then takes the exit code. The folder matters
// to the direct-mode test, which follows one settings file through several runs in order.
struct PlayerRun {
    DWORD exitCode = 0;
    std::string output;  // stdout and stderr together
};

// Turns "/build/x" into "Z:\build\x", Z: being where Wine shows the Unix root. A path that already
// has a drive letter only gets its slashes changed.
std::string windowsPath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;  // the build tree under Wine
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string besideTest(const char* name) {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string path = exe;
    return path.substr(0, path.find_last_of('\\') + 1) + name;
}

bool copyInto(const std::string& from, const std::string& to) { return CopyFileA(from.c_str(), to.c_str(), FALSE); }

// A player installed for each test as a user installs one: the player's
// program with the libraries plug-ins import beside it, and the plug-ins in
// its Plugins folder. Gives the Plugins folder.
std::string installPlayer(const std::string& name, const std::vector<std::string>& besidePlayer,
                          const std::vector<std::string>& inPlugins) {
    std::string folder = windowsPath(testScratchDirectory()) + "\\" + name;
    std::string plugins = folder + "\\Plugins";
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA(plugins.c_str(), nullptr);
    // Scratch folders are named after the process id, which Wine reuses.
    for (const char* left : {"In_Tarnwick_mp.dat", "In_Tarnwick_mp.dat.standin-backup", "played.wav"})
        DeleteFileA((plugins + "\\" + left).c_str());
    EXPECT_TRUE(copyInto(windowsPath(STANDIN_PLAYER_PATH), folder + "\\standin-player.exe"));
    for (const std::string& file : besidePlayer) {
        std::string leaf = file.substr(file.find_last_of('\\') + 1);
        EXPECT_TRUE(copyInto(file, folder + "\\" + leaf)) << file;
    }
    for (const std::string& file : inPlugins) {
        std::string leaf = file.substr(file.find_last_of('\\') + 1);
        EXPECT_TRUE(copyInto(file, plugins + "\\" + leaf)) << file;
    }
    return plugins;
}

// The test plug-ins in Plugins, the library they import beside the player.
std::string makePluginsFolder(const std::string& name) {
    return installPlayer(name, {besideTest("plugins\\testCompanion.dll")},
                         {besideTest("plugins\\testPlugin.dll"), besideTest("plugins\\testPluginWrongVersion.dll")});
}

std::string playerOf(const std::string& plugins) { return plugins.substr(0, plugins.find_last_of('\\')) + "\\standin-player.exe"; }

PlayerRun runPlayer(const std::string& player, const std::string& arguments) {
    PlayerRun run;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::string command = "\"" + player + "\" " + arguments;
    PROCESS_INFORMATION process = {};
    BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        run.exitCode = 0xDEAD;
        run.output = "could not start: " + command;
        return run;
    }
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) run.output.append(chunk, got);
    CloseHandle(readEnd);
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 0xDEAD);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return run;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(StandinPlayer, CommandsReportWhatThePluginAnswers) {
    std::string folder = makePluginsFolder("commands");
    std::string plugin = "\"" + folder + "\\testPlugin.dll\"";
    const struct {
        const char* name;
        std::string arguments;
        DWORD exitCode;
        std::vector<std::string> lines;
    } cases[] = {
        {"info", plugin + " info C:\\m\\song.tst", 0, {"Title: C:\\m\\song.tst", "Length: 0:00.313 (313 ms)"}},
        {"play to the end", plugin + " play C:\\m\\song.tst --speed 20", 0,
         {"Title: decode", "End of song: message 1026 received"}},
        {"config answers the box", plugin + " config", 0,
         {"Message box \"Test plug-in\": Test plug-in settings", "answered OK", "config closed"}},
        {"infobox answers No", plugin + " infobox C:\\a.tst --answer no", 0, {"answered &No"}},
        {"refused song", plugin + " play C:\\m\\song.bad", 1, {"Play returned -1"}},
        {"missing plug-in", "\"" + folder + "\\absent.dll\" info x.tst", 1, {"plug-in not found"}},
        {"wrong version", "\"" + folder + "\\testPluginWrongVersion.dll\" info x.tst", 1, {"version 0x101"}},
        {"no command", plugin, 2, {"usage: standin-player"}},
        {"unknown option", plugin + " play x.tst --loud", 2, {"unknown option --loud"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRun run = runPlayer(playerOf(folder), c.arguments);
        EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
        for (const std::string& line : c.lines) EXPECT_TRUE(contains(run.output, line)) << run.output;
    }
}

TEST(StandinPlayer, PlayWritesWhatTheOutputPlayedToAWaveFile) {
    std::string folder = makePluginsFolder("wave");
    std::string wav = folder + "\\played.wav";
    PlayerRun run = runPlayer(playerOf(folder), "\"" + folder + "\\testPlugin.dll\" play C:\\song.tst --speed 20 --out \"" + wav + "\"");
    ASSERT_EQ(0u, run.exitCode) << run.output;
    EXPECT_TRUE(contains(run.output, "Output written to " + wav)) << run.output;
    std::vector<uint8_t> file = readWholeFile(wav);
    ASSERT_EQ(44u + 24 * 576 * 4, file.size());
    EXPECT_EQ(24u * 576 * 4, peekU32le(file.data(), file.size(), 40));
    // The test plug-in's frame i holds i on the left and -i on the right.
    for (uint32_t frame : {0u, 1u, 577u, 24u * 576 - 1}) {
        EXPECT_EQ(int16_t(frame), int16_t(peekU16le(file.data(), file.size(), 44 + 4 * frame)));
        EXPECT_EQ(int16_t(-int(frame)), int16_t(peekU16le(file.data(), file.size(), 46 + 4 * frame)));
    }
}

TEST(StandinPlayer, DirectModeSwapsTheSettingsFileAndPutsTheOldOneBack) {
    std::string folder = makePluginsFolder("direct");
    std::string settings = folder + "\\In_Tarnwick_mp.dat";
    std::string plugin = "\"" + folder + "\\testPlugin.dll\"";

    // No settings file before: none after either.
    PlayerRun run = runPlayer(playerOf(folder), plugin + " play C:\\song.tst --direct --speed 20");
    ASSERT_EQ(0u, run.exitCode) << run.output;
    EXPECT_TRUE(contains(run.output, "Title: direct")) << run.output;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(settings.c_str()));

    // The user's file, direct mode off, comes back with every byte.
    std::vector<uint8_t> old = {0x40, 0x20, 0x20, 0x00, 0x22, 0x56, 0, 0, 8, 1, 0, 0, 0, 1, 0, 1, 'v', ' ', '%'};
    HANDLE file = CreateFileA(settings.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    WriteFile(file, old.data(), DWORD(old.size()), &done, nullptr);
    CloseHandle(file);
    run = runPlayer(playerOf(folder), plugin + " play C:\\song.tst --direct --speed 20");
    ASSERT_EQ(0u, run.exitCode) << run.output;
    EXPECT_TRUE(contains(run.output, "Title: direct")) << run.output;
    EXPECT_EQ(old, readWholeFile(settings));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((settings + ".standin-backup").c_str()));

    // Without --direct the file is left to the plug-in.
    run = runPlayer(playerOf(folder), plugin + " play C:\\song.tst --speed 20");
    EXPECT_TRUE(contains(run.output, "Title: decode")) << run.output;
    EXPECT_EQ(old, readWholeFile(settings));
}

// The real plug-in as the user's guide installs it: BASS.dll and
// depackor.dll beside the player's program, the plug-in alone in Plugins,
// loaded by its full path; it plays a zipped module (which needs the
// depacking library) to its end. With the libraries beside the plug-in
// instead, Windows does not find them and the player cannot load it.
TEST(StandinPlayer, TheRealPluginPlaysWithItsLibrariesBesideThePlayer) {
    std::vector<uint8_t> module = readWholeFile(demoModulePath());
    ASSERT_FALSE(module.empty()) << demoModulePath();
    std::string song = writeScratchFile("song.mdz", buildZip({{"tarnwick-demo.it", deflateContent(module)}}).bytes);
    const std::vector<std::string> libraries = {windowsPath(TARNWICK_BASS_PATH), windowsPath(TARNWICK_DEPACKOR_PATH)};
    const std::string plugin = windowsPath(TARNWICK_PLUGIN_PATH);

    std::string plugins = installPlayer("installed", libraries, {plugin});
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((plugins + "\\BASS.dll").c_str()));
    PlayerRun run = runPlayer(playerOf(plugins), "\"" + plugins + "\\in_tarnwick.dll\" play \"" + windowsPath(song) +
                                                     "\" --speed 20 --answer ok");
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_TRUE(contains(run.output, "Title: Tarnwick demo")) << run.output;
    EXPECT_TRUE(contains(run.output, "End of song: message 1026 received")) << run.output;

    std::vector<std::string> besidePlugin = libraries;
    besidePlugin.push_back(plugin);
    plugins = installPlayer("beside-plugin", {}, besidePlugin);
    run = runPlayer(playerOf(plugins), "\"" + plugins + "\\in_tarnwick.dll\" info \"" + windowsPath(song) + "\"");
    EXPECT_EQ(1u, run.exitCode) << run.output;
    EXPECT_TRUE(contains(run.output, "(error 126): a library it imports is missing")) << run.output;
}

}  // namespace
