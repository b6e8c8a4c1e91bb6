// The plug-in DLL as the player sees it: the record it hands out, start-up
// with and without a settings file, the file written at shut-down, the
// warnings and their owner, and the sound library's shutdown.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "standins/bass/bassControl.h"
#include "standins/host/hostHarness.h"
#include "support/pluginFolder.h"
#include "support/settingsImage.h"
#include "support/testFiles.h"

namespace {

// The caption as the user sees it, written out here on purpose: the one check
// of the text itself.
const char pluginTitle[] = "Zorvik's Tarnwick ";
const char openFailedText[] = "Unable to open config file\r\rDefaults loaded.";
const char createFailedText[] = "Unable to create config file";

// What Quit is expected to save when Init read nothing usable: 44100 Hz, 16 bits, two channels and
// an empty command.
const SettingsFields defaults = {0x202000, 44100, 16, 0, 2, 0, 0, ""};

// Keeps the folder's BASS.dll loaded across the plug-in's unloading, so its
// log can still be read after Quit.
struct HeldBass {
    HMODULE library = nullptr;
    // Value-initialised, so its function pointers are null until they are fetched; the null checks
    // below rely on that when the library is not found.
    BassStandInControl control{};
    explicit HeldBass(const std::string& path)
    {
        library = LoadLibraryA(path.c_str());
        EXPECT_TRUE(library != nullptr) << path;
        EXPECT_TRUE(fetchBassStandInControl(control));
        if (control.reset) control.reset();
    }
    ~HeldBass()
    {
        if (library) FreeLibrary(library);
    }
    std::string log() const { return control.readLog ? bassStandInLog(control) : std::string(); }
};

// Message boxes seen from Init to Quit, each answered with OK.
struct BoxesSeen {
    std::vector<SeenWindow> atInit;
    std::vector<SeenWindow> atQuit;
};

// One session of the plug-in loaded by `load`.
BoxesSeen initAndQuitLoaded(const std::function<bool()>& load, HeldBass* bass = nullptr)
{
    BoxesSeen run;
    clearSeenWindows();
    watchForWindows([](const SeenWindow&) { return IDOK; });
    if (!load()) {
        ADD_FAILURE() << hostLastError();
        stopWatching();
        return run;
    }
    hostInit();
    run.atInit = seenWindows();
    clearSeenWindows();
    if (bass && bass->control.clearLog) bass->control.clearLog();
    hostQuit();
    run.atQuit = seenWindows();
    stopWatching();
    return run;
}

BoxesSeen initAndQuit(const PluginFolder& folder, HeldBass* bass = nullptr)
{
    return initAndQuitLoaded([&] { return hostLoadPlugin(folder.dllPath.c_str()); }, bass);
}

// The notice of a settings file that went to the application-data folder.
void expectMovedNotice(const std::vector<SeenWindow>& seen, const std::string& path)
{
    ASSERT_EQ(seen.size(), 1u);
    const SeenWindow& box = seen[0];
    EXPECT_TRUE(box.messageBox);
    EXPECT_EQ(box.caption, pluginTitle);
    EXPECT_NE(box.text.find("cannot be written"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find(path), std::string::npos) << box.text;
    EXPECT_EQ(box.owner, hostMainWindow());
    EXPECT_EQ(box.iconAndButtons, static_cast<UINT>(MB_ICONINFORMATION | MB_OK));
}

std::wstring widened(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

std::vector<uint8_t> readWideFile(const std::wstring& path)
{
    std::vector<uint8_t> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    uint8_t chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got) bytes.insert(bytes.end(), chunk, chunk + got);
    CloseHandle(file);
    return bytes;
}

void expectWarning(const std::vector<SeenWindow>& seen, const char* text)
{
    // ASSERT_EQ protects seen[0] but leaves just this function: the calling test carries on with
    // its other checks.
    ASSERT_EQ(seen.size(), 1u);
    const SeenWindow& box = seen[0];
    EXPECT_TRUE(box.messageBox);
    EXPECT_EQ(box.caption, pluginTitle);
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.owner, hostMainWindow());
    EXPECT_EQ(box.iconAndButtons, static_cast<UINT>(MB_ICONWARNING | MB_OK));
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
}

TEST(PluginRecord, holdsThePluginsValuesAndLeavesTheHostsMembersZero)
{
    PluginFolder folder = makePluginFolder("record");
    // The altered search path makes Windows look for the DLL's own imports in the DLL's folder, so
    // the BASS.dll beside it is found before one near the test program. The flag is meant for
    // absolute paths.
    HMODULE library = LoadLibraryExA(folder.dllPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_TRUE(library != nullptr);
    typedef In_Module* (*GetModule)();
    GetModule get = reinterpret_cast<GetModule>(reinterpret_cast<void*>(GetProcAddress(library, "winampGetInModule2")));
    ASSERT_TRUE(get != nullptr);
    In_Module* module = get();
    ASSERT_TRUE(module != nullptr);
    EXPECT_EQ(get(), module);

    EXPECT_EQ(module->version, 0x100);
    EXPECT_STREQ(module->description, "Tarnwick v0.0.3");
    EXPECT_EQ(module->is_seekable, 1);
    EXPECT_EQ(module->UsesOutputPlug, 1);

    const char* pairs[][2] = {
        {"MO3", "Modules with mp3/ogg compressed samples (*.MO3)"},
        {"IT", "Impulse Tracker modules (*.IT)"},
        {"XM", "Fast Tracker 2 modules (*.XM)"},
        {"S3M", "Scream Tracker 3 modules (*.S3M)"},
        {"MTM", "Multi Tracker modules (*.MTM)"},
        {"MOD", "Pro Tracker modules ( *.MOD)"},
        {"UMX", "Unreal\\Unreal Tournament music (*.UMX)"},
        {"MDZ;S3Z;XMZ;ITZ", "Packed modules(*.MDZ;*.S3Z;*.XMZ;*.ITZ)"},
    };
    // The player's list format: extension and description in turns, each closed by a zero, with
    // one more zero to end the list.
    std::string expected;
    for (auto& pair : pairs) {
        expected += pair[0];
        expected += '\0';
        expected += pair[1];
        expected += '\0';
    }
    expected += '\0';
    // The length is passed because a plain C string would end at the first zero, after MO3.
    EXPECT_EQ(std::string(module->FileExtensions, expected.size()), expected);

    void* const pluginMembers[] = {
        reinterpret_cast<void*>(module->Config),        reinterpret_cast<void*>(module->About),
        reinterpret_cast<void*>(module->Init),          reinterpret_cast<void*>(module->Quit),
        reinterpret_cast<void*>(module->GetFileInfo),   reinterpret_cast<void*>(module->InfoBox),
        reinterpret_cast<void*>(module->IsOurFile),     reinterpret_cast<void*>(module->Play),
        reinterpret_cast<void*>(module->Pause),         reinterpret_cast<void*>(module->UnPause),
        reinterpret_cast<void*>(module->IsPaused),      reinterpret_cast<void*>(module->Stop),
        reinterpret_cast<void*>(module->GetLength),     reinterpret_cast<void*>(module->GetOutputTime),
        reinterpret_cast<void*>(module->SetOutputTime), reinterpret_cast<void*>(module->SetVolume),
        reinterpret_cast<void*>(module->SetPan),        reinterpret_cast<void*>(module->EQSet),
    };
    for (void* member : pluginMembers) EXPECT_TRUE(member != nullptr);
    // Every member from SAVSAInit to dsp_dosamples, SetInfo and outMod is the host's.
    const uint32_t* words = reinterpret_cast<const uint32_t*>(module);
    // Counts in 4-byte words, as in a 32-bit build where ints and pointers have one size: seven
    // data members come first, then the 17 functions from Config to SetPan, which makes SAVSAInit
    // word 24. EQSet follows word 34 and is the plug-in's own.
    for (int word = 24; word <= 34; ++word) EXPECT_EQ(words[word], 0u) << "word " << word;
    EXPECT_TRUE(module->hMainWindow == nullptr);
    EXPECT_TRUE(module->hDllInstance == nullptr);
    EXPECT_TRUE(module->SetInfo == nullptr);
    EXPECT_TRUE(module->outMod == nullptr);

    char name[] = "C:\\music\\song.it";
    // Zero even for an extension in the list: the host already matches files by FileExtensions.
    EXPECT_EQ(module->IsOurFile(name), 0);
    char bands[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    module->EQSet(1, bands, 20);
    FreeLibrary(library);
}

TEST(PluginStartUp, withoutSettingsFileWarnsOnceAndQuitWritesTheDefaults)
{
    PluginFolder folder = makePluginFolder("firstStart");
    HeldBass bass(folder.bassPath);
    BoxesSeen run = initAndQuit(folder, &bass);
    expectWarning(run.atInit, openFailedText);
    EXPECT_TRUE(run.atQuit.empty());
    EXPECT_EQ(readWholeFile(folder.settingsPath), settingsImage(defaults));
    EXPECT_FALSE(fileExists(folder.temporaryPath));

    // Quit without any song: the library is stopped, then freed.
    std::string log = bass.log();
    // The first place of each name in the log stands for its time: a smaller offset is an earlier
    // call. initAndQuit cleared the log before Quit, so a BASS_Free made during start-up cannot be
    // taken for this one.
    size_t stop = log.find("BASS_Stop(");
    size_t free = log.find("BASS_Free(");
    ASSERT_NE(stop, std::string::npos) << log;
    ASSERT_NE(free, std::string::npos) << log;
    EXPECT_LT(stop, free) << log;
    BassStandInDevice device{};
    bass.control.getDevice(&device);
    EXPECT_EQ(device.initialised, 0u);
}

TEST(PluginSettingsFile, isLoadedByInitAndWrittenBackByQuit)
{
    std::string longCommand(300, 'c');
    // The letters run through the alphabet, so a shifted or wrongly placed cut shows in the
    // comparison. Position 258, the last one kept, holds 'y' (258 % 26 is 24).
    for (size_t i = 0; i < longCommand.size(); ++i) longCommand[i] = static_cast<char>('a' + i % 26);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;  // empty: no file at all
        bool warned;
        std::vector<uint8_t> savedFile;
    };
    // Direct mode (no decode flag), mono by its flag, 8 bits by the device's.
    const SettingsFields everything = {0x00006653, 48000, 8, 0x01000001, 1, 1, 1, "\"C:\\Tools\\view.exe\" \"%\""};
    SettingsFields acrossWord = defaults;
    // Four unlike bytes reveal a swapped or misplaced one. Bit 0, which selects 8 bits, is clear,
    // so the 16 bits of the defaults still agree with it and nothing is repaired.
    acrossWord.deviceFlags = 0xA1B2C3D4;
    SettingsFields longOne = defaults;
    longOne.command = longCommand;
    SettingsFields cutOne = defaults;
    cutOne.command = longCommand.substr(0, 259);
    SettingsFields broken = everything;
    broken.sampleRate = 0;
    broken.bitsPerSample = 12;
    broken.channels = 6;
    SettingsFields mended = everything;  // the format the flags make the library render
    // Traced through the flags: 0x6653 contains 0x40, so one channel; 0x01000001 has bit 0 set, so
    // 8 bits. The rate has no flag and falls back to 44100.
    mended.sampleRate = 44100;
    mended.bitsPerSample = 8;
    mended.channels = 1;
    // Decode mode without the decode flag, 8 bits without the 8-bit flag, 1 Hz.
    SettingsFields cannotPlay = defaults;
    // The defaults' 0x202000 without 0x200000, the decode flag. Loading has to put the flag back
    // and bring the other fields into line, so the saved file equals the defaults.
    cannotPlay.musicFlags = 0x2000;
    cannotPlay.bitsPerSample = 8;
    cannotPlay.sampleRate = 1;
    SettingsFields tooFast = everything;
    tooFast.sampleRate = 192001;
    SettingsFields tooFastMended = everything;
    tooFastMended.sampleRate = 44100;
    SettingsFields oddRate = everything;
    oddRate.sampleRate = 32000;

    std::vector<uint8_t> fifteen = settingsImage(everything);
    // One byte short of the smallest record, the 16 bytes that go with an empty command.
    fifteen.resize(15);
    // A file too short to be a record warns and gives way to the defaults; one with bad values is
    // repaired without a warning, and the repair reaches the disk when Quit saves.
    const Case cases[] = {
        {"every field set", settingsImage(everything), false, settingsImage(everything)},
        {"16 bytes: empty command", settingsImage(acrossWord), false, settingsImage(acrossWord)},
        {"15 bytes is no settings file", fifteen, true, settingsImage(defaults)},
        {"empty file", std::vector<uint8_t>(), true, settingsImage(defaults)},
        {"300-byte command keeps 259", settingsImage(longOne), false, settingsImage(cutOne)},
        {"unplayable values replaced", settingsImage(broken), false, settingsImage(mended)},
        {"a record that cannot play is repaired", settingsImage(cannotPlay), false, settingsImage(defaults)},
        {"rate above 192000 replaced", settingsImage(tooFast), false, settingsImage(tooFastMended)},
        {"unlisted rate kept", settingsImage(oddRate), false, settingsImage(oddRate)},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginFolder folder = makePluginFolder("settings" + std::to_string(index++));
        writeBytes(folder.settingsPath, c.file);
        BoxesSeen run = initAndQuit(folder);
        if (c.warned) {
            expectWarning(run.atInit, openFailedText);
        } else {
            EXPECT_TRUE(run.atInit.empty());
        }
        EXPECT_TRUE(run.atQuit.empty());
        EXPECT_EQ(readWholeFile(folder.settingsPath), c.savedFile);
        EXPECT_FALSE(fileExists(folder.temporaryPath));
    }
}

TEST(PluginSettingsFile, aFailedSaveWarnsAndLeavesTheOldFileAsItWas)
{
    // Saving this file would change it (the command is cut, the channels
    // mended), so any write to it shows.
    SettingsFields stored = {0x00202001, 22050, 16, 0, 6, 0, 1, std::string(280, 'v')};
    // (A temporary file that cannot be created at all sends the file to the
    // application-data folder instead: see below.)
    enum Obstacle { settingsIsFolder, settingsHeldOpen };
    struct Case {
        const char* name;
        Obstacle obstacle;
    };
    const Case cases[] = {
        {"settings name taken by a folder", settingsIsFolder},
        {"settings file held open by another program", settingsHeldOpen},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginFolder folder = makePluginFolder("unwritable" + std::to_string(index++));
        HANDLE held = INVALID_HANDLE_VALUE;
        switch (c.obstacle) {
        case settingsIsFolder:
            ASSERT_TRUE(CreateDirectoryA(folder.settingsPath.c_str(), nullptr));
            break;
        case settingsHeldOpen:
            writeBytes(folder.settingsPath, settingsImage(stored));
            break;
        }
        BoxesSeen run;
        clearSeenWindows();
        watchForWindows([](const SeenWindow&) { return IDOK; });
        ASSERT_TRUE(hostLoadPlugin(folder.dllPath.c_str())) << hostLastError();
        hostInit();
        run.atInit = seenWindows();
        clearSeenWindows();
        if (c.obstacle == settingsHeldOpen) {
            held = CreateFileA(folder.settingsPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            EXPECT_NE(held, INVALID_HANDLE_VALUE);
        }
        hostQuit();
        run.atQuit = seenWindows();
        stopWatching();
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

        if (c.obstacle == settingsIsFolder) {
            expectWarning(run.atInit, openFailedText);
            EXPECT_TRUE(GetFileAttributesA(folder.settingsPath.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
        } else {
            EXPECT_TRUE(run.atInit.empty());
            EXPECT_EQ(readWholeFile(folder.settingsPath), settingsImage(stored));
        }
        expectWarning(run.atQuit, createFailedText);
        EXPECT_FALSE(fileExists(folder.temporaryPath));
        EXPECT_FALSE(fileExists(folder.appDataSettingsPath)) << "a file that was created is no unwritable folder";
    }
}

// Where the file cannot be created beside the plug-in, it is kept in the
// user's application-data folder, and the user is told so once: the next
// session reads it from there first and saves it there without a word.
TEST(PluginSettingsFile, aFolderThatCannotTakeTheFileSendsItToTheApplicationDataFolderOnce)
{
    const SettingsFields kept = {0x00006653, 48000, 8, 0x01000001, 1, 1, 1, "\"C:\\Tools\\view.exe\" \"%mod\""};
    SettingsFields later = kept;
    later.sampleRate = 22050;
    later.command = "viewer %mod";
    PluginFolder folder = makePluginFolder("toAppData");
    writeBytes(folder.settingsPath, settingsImage(kept));
    // The temporary file, written before it replaces the file, cannot be made.
    ASSERT_TRUE(CreateDirectoryA(folder.temporaryPath.c_str(), nullptr));

    BoxesSeen first = initAndQuit(folder);
    EXPECT_TRUE(first.atInit.empty());
    expectMovedNotice(first.atQuit, folder.appDataSettingsPath);
    EXPECT_EQ(readWholeFile(folder.appDataSettingsPath), settingsImage(kept));
    EXPECT_EQ(readWholeFile(folder.settingsPath), settingsImage(kept)) << "the old file is left alone";

    // Changed meanwhile where it now lives: read from there, saved there,
    // nothing said.
    writeBytes(folder.appDataSettingsPath, settingsImage(later));
    BoxesSeen second = initAndQuit(folder);
    EXPECT_TRUE(second.atInit.empty());
    EXPECT_TRUE(second.atQuit.empty());
    EXPECT_EQ(readWholeFile(folder.appDataSettingsPath), settingsImage(later));
    EXPECT_EQ(readWholeFile(folder.settingsPath), settingsImage(kept));
    EXPECT_FALSE(fileExists(folder.appData + "\\Tarnwick\\In_Tarnwick_mp.tmp"));
}

// A folder named in a script outside the ANSI code page holds the file as
// any other: the first session warns of the missing file and writes it, the
// second says nothing.
TEST(PluginSettingsFile, aFolderNamedOutsideTheAnsiCodePageKeepsItsFile)
{
    PluginFolder base = makePluginFolder("wideBase");
    const std::wstring directory = widened(base.directory) + L"\\\u041f\u043b\u0430\u0433\u0438\u043d\u044b \u97f3\u697d";
    CreateDirectoryW(directory.c_str(), nullptr);
    const std::wstring dll = directory + L"\\in_tarnwick.dll";
    const std::wstring settings = directory + L"\\In_Tarnwick_mp.dat";
    DeleteFileW(settings.c_str());
    ASSERT_TRUE(CopyFileW(widened(base.dllPath).c_str(), dll.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(widened(base.bassPath).c_str(), (directory + L"\\BASS.dll").c_str(), FALSE));
    char ansi[MAX_PATH * 2] = {};
    BOOL lossy = FALSE;
    WideCharToMultiByte(CP_ACP, 0, directory.c_str(), -1, ansi, sizeof ansi, nullptr, &lossy);
    ASSERT_TRUE(lossy) << "the folder's name has characters the ANSI code page lacks";

    auto load = [&] { return hostLoadPluginWide(dll.c_str()); };
    BoxesSeen first = initAndQuitLoaded(load);
    expectWarning(first.atInit, openFailedText);
    EXPECT_TRUE(first.atQuit.empty());
    EXPECT_EQ(readWideFile(settings), settingsImage(defaults));
    BoxesSeen second = initAndQuitLoaded(load);
    EXPECT_TRUE(second.atInit.empty());
    EXPECT_TRUE(second.atQuit.empty());
    EXPECT_FALSE(fileExists(base.appDataSettingsPath));
}

TEST(PluginSettingsFile, aFolderWithNoRoomForTheSettingsNameIsNeverWrittenTo)
{
    // A folder whose path leaves room for "in_tarnwick.dll" but not for the
    // three characters longer settings name: the path is never cut short.
    std::string base = windowsPath(testScratchDirectory()) + "\\deep";
    CreateDirectoryA(base.c_str(), nullptr);
    const size_t directoryLength = MAX_PATH - 1 - std::strlen("In_Tarnwick_mp.dat") + 2;  // 243 with its backslash
    std::string directory = base;
    while (directory.size() + 1 < directoryLength) {
        size_t room = directoryLength - 1 - directory.size() - 1;
        directory += "\\" + std::string(room > 100 ? 100 : room, 'd');
        CreateDirectoryA(directory.c_str(), nullptr);
    }
    ASSERT_EQ(directory.size() + 1, directoryLength);
    std::string dllPath = directory + "\\in_tarnwick.dll";
    ASSERT_LT(dllPath.size(), static_cast<size_t>(MAX_PATH));
    ASSERT_TRUE(copyPluginInto(directory));

    PluginFolder folder = makePluginFolder("deepAppData");  // its application-data folder
    folder.directory = directory;
    folder.dllPath = dllPath;
    BoxesSeen run = initAndQuit(folder);
    expectWarning(run.atInit, openFailedText);
    // The file goes to the application-data folder instead.
    expectMovedNotice(run.atQuit, folder.appDataSettingsPath);
    EXPECT_EQ(readWholeFile(folder.appDataSettingsPath), settingsImage(defaults));
    // Nothing but the two libraries in the folder.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::vector<std::string> names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"BASS.dll", "in_tarnwick.dll"}));
}

} // namespace
