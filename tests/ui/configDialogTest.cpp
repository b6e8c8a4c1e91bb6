// The configuration dialog of the plug-in DLL, opened through the stand-in
// player's configuration command and driven from the watcher thread: the
// control table read back from the live dialog, the opening state for a
// table of settings, applying for a table of clicks and closings (compared
// field by field with the settings file the plug-in writes at Quit), the
// check boxes that act at once, Browse, and the next song using the result.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "playback/playbackSession.h"
#include "settings/settingsCodec.h"
#include "support/testFiles.h"
#include "ui/dialogTable.h"
#include "ui/probeCopy.h"

namespace {

const char configCaption[] = "Configure Zorvik's Tarnwick";
// Title of the open-file dialog that Browse brings up; it differs from the caption above, so
// configure's watcher leaves that dialog alone.
const char browseCaption[] = "Specify program...";

constexpr DWORD checkBox = BS_AUTOCHECKBOX | BS_FLAT | WS_TABSTOP;
constexpr DWORD defaultButton = BS_DEFPUSHBUTTON | BS_FLAT | WS_TABSTOP;
// Automatic radio buttons clear the others of their group by themselves, so a test clicks only the
// button it wants.
constexpr DWORD radio = BS_AUTORADIOBUTTON | BS_PUSHLIKE | BS_FLAT | WS_TABSTOP;
// WS_GROUP starts a new group, which lasts until the next control with that style; without it two
// neighbouring sets would clear each other's choice.
constexpr DWORD firstRadio = radio | WS_GROUP;
constexpr DWORD groupBox = BS_GROUPBOX | BS_FLAT;

// The order of the rows matters beside their places, since radio groups follow it: 1007 opens a
// group that takes in 1008 to 1010, and 1011 opens the next. The group boxes that only frame
// buttons have id -1, while 1080 has an id of its own because it is enabled and disabled with its
// buttons.
const std::vector<ControlRow> configTable = {
    {1021, "Button", "Non-interpolated mixing", checkBox, 80, 97, 89, 10},
    {1, "Button", "OK", defaultButton, 58, 192, 50, 14},
    {2, "Button", "Cancel", defaultButton, 116, 192, 50, 14},
    {1078, "Button", "8 bit", firstRadio, 82, 62, 33, 12},
    {1079, "Button", "16 bit", radio, 82, 76, 33, 12},
    {-1, "Button", "Resolution", groupBox, 80, 52, 44, 42},
    {1007, "Button", "11025", firstRadio, 82, 17, 36, 12},
    {1008, "Button", "22050", radio, 82, 32, 36, 12},
    {1009, "Button", "44100", radio, 128, 17, 36, 12},
    {1010, "Button", "48000", radio, 128, 32, 36, 12},
    {-1, "Button", "Frequency", groupBox, 80, 7, 89, 42},
    {1011, "Button", "Mono", firstRadio, 127, 62, 37, 12},
    {1012, "Button", "Stereo", radio, 127, 76, 37, 12},
    {-1, "Button", "Channels", groupBox, 125, 52, 44, 42},
    {1001, "Button", "Fast Tracker 2", firstRadio, 9, 20, 62, 12},
    {1002, "Button", "Sensitive", radio, 9, 33, 62, 12},
    {1003, "Button", "None", radio, 9, 46, 62, 12},
    {-1, "Button", "Ramping", groupBox, 7, 7, 69, 58},
    {1004, "Button", "Fast Tracker 2", firstRadio, 9, 94, 62, 12},
    {1005, "Button", "Pro Tracker 1", radio, 9, 81, 62, 12},
    {1006, "Button", "Normal", radio, 9, 107, 62, 12},
    {-1, "Button", ".MOD playback", groupBox, 7, 68, 69, 58},
    {1074, "Button", "Mode 1", firstRadio, 175, 18, 40, 12},
    {1075, "Button", "Mode 2", radio, 175, 34, 40, 12},
    {1076, "Button", "None", radio, 175, 50, 40, 12},
    {1080, "Button", "Surround", groupBox, 173, 7, 46, 59},
    {1061, "Button", "Allow BASS to play songs", checkBox, 80, 109, 97, 10},
    {-1, "Button", "File info", groupBox, 7, 128, 212, 53},
    {1083, "Button", "Use extrnal viewer for Alt-3", checkBox, 10, 138, 100, 10},
    {1084, "Static", "Specify program command line (%mod - module file name):", SS_LEFT | WS_GROUP, 10, 150, 182, 8},
    {1085, "Edit", "", ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 10, 161, 171, 14},
    {1086, "Button", "Browse", BS_PUSHBUTTON | BS_FLAT | WS_TABSTOP, 181, 161, 35, 14},
};

const TemplateFrame configFrame = {DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 226, 213,
                                   configCaption, 8, "MS Sans Serif"};

// Every control that can be checked.
const int checkableIds[] = {1021, 1078, 1079, 1007, 1008, 1009, 1010, 1011, 1012, 1001, 1002, 1003,
                            1004, 1005, 1006, 1074, 1075, 1076, 1061, 1083};
// The frame 1080 is enabled and disabled together with its three buttons.
const int surroundIds[] = {1080, 1074, 1075, 1076};
// The label and the edit. Browse, 1086, is left out because it stays enabled whatever the viewer
// switch says.
const int viewerIds[] = {1084, 1085};

PlayerSettings settingsOf(uint32_t musicFlags, uint32_t sampleRate, uint8_t bits, uint32_t deviceFlags,
                          uint8_t channels, uint32_t direct, uint32_t viewer, const char* command)
{
    PlayerSettings settings;
    // Clears the whole record, so that fields not set below and the rest of the command buffer are
    // zero.
    std::memset(&settings, 0, sizeof settings);
    settings.musicFlags = musicFlags;
    settings.sampleRate = sampleRate;
    settings.bitsPerSample = bits;
    settings.deviceFlags = deviceFlags;
    settings.channels = channels;
    settings.directMode = direct;
    settings.useExternalViewer = viewer;
    // The command goes in as an argument, not as the format, because it may hold "%mod". Text too
    // long for the field is cut with its terminator kept.
    std::snprintf(settings.viewerCommand, sizeof settings.viewerCommand, "%s", command);
    return settings;
}

// The starting point of most cases: 44100 Hz, 16 bits, stereo, direct mode and external viewer
// off, no command. The bit 0x200000 in the flags goes away when OK applies direct mode, which
// leaves 0x2000.
const PlayerSettings defaults = settingsOf(0x202000, 44100, 16, 0, 2, 0, 0, "");

std::string describe(const PlayerSettings& s)
{
    // Large enough for a command of 259 characters together with the names and numbers.
    char text[512];
    std::snprintf(text, sizeof text,
                  "musicFlags 0x%X, sampleRate %u, bits %u, deviceFlags 0x%X, channels %u, direct %u, viewer %u, "
                  "command \"%s\"",
                  s.musicFlags, s.sampleRate, s.bitsPerSample, s.deviceFlags, s.channels, s.directMode,
                  s.useExternalViewer, s.viewerCommand);
    return text;
}

void expectSameSettings(const PlayerSettings& actual, const PlayerSettings& expected)
{
    // Compared as text, so that a failure prints both records in full with their field names.
    EXPECT_EQ(describe(actual), describe(expected));
}

// Clicks a check box or radio button and returns once the dialog handled it.
void click(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    ASSERT_TRUE(control != nullptr) << "control " << id;
    DWORD_PTR ignored = 0;
    // Sent, not posted, so the dialog has acted on the click when this returns and the controls
    // can be read straight away. The time limit keeps a stuck dialog from blocking the watcher
    // thread. A failed assertion leaves only this helper, not the test.
    ASSERT_TRUE(SendMessageTimeoutA(control, BM_CLICK, 0, 0, SMTO_NORMAL, 5000, &ignored)) << "click " << id;
}

enum class Closing { ok, cancel, escape, closeBox };

const char* closingName(Closing closing)
{
    switch (closing) {
    case Closing::ok: return "OK";
    case Closing::cancel: return "Cancel";
    case Closing::escape: return "Esc";
    case Closing::closeBox: return "close box";
    }
    return "";
}

// Only posts the request; configure waits for the dialog to go. OK and the close box apply the
// choices, Cancel and Esc drop them, as the cases below show.
void closeDialog(HWND dialog, Closing closing)
{
    switch (closing) {
    case Closing::ok: PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0); break;
    case Closing::cancel: PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0); break;
    // The dialog's own message loop turns Esc into the Cancel command.
    case Closing::escape: PostMessageA(GetDlgItem(dialog, IDOK), WM_KEYDOWN, VK_ESCAPE, 0); break;
    case Closing::closeBox: PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    }
}

std::string settingsFilePath()
{
    // Has to name the folder the session runs the plug-in from, because saved() reads the file
    // there.
    return windowsPath(testScratchDirectory()) + "\\plugin\\In_Tarnwick_mp.dat";
}

// One plug-in session: settings written, Init, the configuration command
// driven by `drive` on the watcher thread and closed by `closing`, then Quit.
class ConfigDialog : public ::testing::Test {
protected:
    PlaybackSession session;

    // False means only that the session did not start. A dialog that fails to appear or to close
    // is reported by configure as a failure of the test.
    bool openDriveAndClose(const PlayerSettings& start, std::function<void(HWND)> drive, Closing closing)
    {
        if (!session.start(start)) return false;
        configure(std::move(drive), closing);
        return true;
    }

    // Needs a started session and leaves it running, so a test can play songs afterwards or open
    // the dialog a second time.
    void configure(std::function<void(HWND)> drive, Closing closing)
    {
        std::atomic<bool> driven{false};
        watchForWindows([&](const SeenWindow& window) {
            // The caption is tested before the exchange, so other windows, the Browse dialog among
            // them, do not count as the one run of drive.
            if (window.caption != configCaption || driven.exchange(true)) return 0;
            drive(window.window);
            // Skipped when drive has closed the dialog itself.
            if (IsWindow(window.window)) closeDialog(window.window, closing);
            if (!waitUntilClosed(window.window, 5000)) {
                ADD_FAILURE() << "the dialog stayed open after " << closingName(closing);
                // EndDialog only marks the dialog as finished; the click posted after it gives the
                // message loop something to wake up for. Without this way out Config would not
                // return and the run would hang.
                EndDialog(window.window, 0);
                PostMessageA(GetDlgItem(window.window, IDOK), BM_CLICK, 0, 0);
            }
            return 0;
        });
        // Holds this thread until the dialog has closed, hence the watch set up before it.
        session.plugin().Config(hostMainWindow());
        stopWatching();
        EXPECT_TRUE(driven) << "the configuration dialog did not appear";
    }

    // Quit, and the settings the plug-in wrote, read field by field at the
    // file's offsets as they were in memory (no repair of a loaded record).
    PlayerSettings saved()
    {
        // The plug-in writes the file at Quit, so the session has to end before the file is read.
        // A test calls this last.
        session.finish();
        std::vector<uint8_t> bytes = readWholeFile(settingsFilePath());
        PlayerSettings settings;
        std::memset(&settings, 0, sizeof settings);
        EXPECT_GE(bytes.size(), settingsFixedBytes);
        // The expectation above does not stop the function, so a short file ends here with a
        // zeroed record and is not read past its end.
        if (bytes.size() < settingsFixedBytes) return settings;
        // Puts four bytes together with the lowest first: 00 20 20 00 gives 0x202000. The top byte
        // is made unsigned before its shift, so that a value of 0x80 or more does not run into the
        // sign bit.
        auto u32 = [&](size_t at) {
            return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                         static_cast<uint32_t>(bytes[at + 3]) << 24);
        };
        settings.musicFlags = u32(settingsMusicFlagsAt);
        settings.sampleRate = u32(settingsSampleRateAt);
        // Bits, channels, direct mode and the viewer switch take one byte each in the file, even
        // where the record in memory has a wider field.
        settings.bitsPerSample = bytes[settingsBitsPerSampleAt];
        settings.deviceFlags = u32(settingsDeviceFlagsAt);
        settings.channels = bytes[settingsChannelsAt];
        settings.directMode = bytes[settingsDirectModeAt];
        settings.useExternalViewer = bytes[settingsExternalViewerAt];
        // The command has no length field: it is whatever follows up to the end of the file.
        std::string command(bytes.begin() + settingsCommandAt, bytes.end());
        EXPECT_LE(command.size(), viewerCommandMaxChars);
        std::snprintf(settings.viewerCommand, sizeof settings.viewerCommand, "%s", command.c_str());
        return settings;
    }
};

TEST_F(ConfigDialog, matchesItsTableWhenReadBackFromTheLiveDialog)
{
    ASSERT_TRUE(openDriveAndClose(
        defaults,
        [](HWND dialog) {
            expectDialogMatches(dialog, hostMainWindow(), hostPluginInstance(), 101, configFrame, configTable);
            // ".MOD playback" shows Pro Tracker 1 on top although the tab order lists Fast Tracker 2 first.
            RECT pro, fast;
            GetWindowRect(GetDlgItem(dialog, 1005), &pro);
            GetWindowRect(GetDlgItem(dialog, 1004), &fast);
            EXPECT_LT(pro.top, fast.top);
        },
        Closing::cancel));
}

struct OpeningCase {
    const char* name;
    PlayerSettings settings;
    // The complete set: a checkable control whose id is not listed has to be unchecked.
    std::set<int> checkedIds;
    bool surroundEnabled;
    bool viewerEnabled;
};

// googletest finds this through the type's namespace and prints the case's name where it would
// otherwise dump the bytes.
void PrintTo(const OpeningCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConfigOpening : public ConfigDialog, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(ConfigOpening, showsTheSettings)
{
    const OpeningCase& c = GetParam();
    ASSERT_TRUE(openDriveAndClose(
        c.settings,
        [&](HWND dialog) {
            // Goes through all checkable controls, so a second button checked by mistake in some
            // group fails too.
            for (int id : checkableIds)
                EXPECT_EQ(controlChecked(dialog, id), c.checkedIds.count(id) == 1) << "control " << id;
            for (int id : surroundIds) EXPECT_EQ(controlEnabled(dialog, id), c.surroundEnabled) << "control " << id;
            for (int id : viewerIds) EXPECT_EQ(controlEnabled(dialog, id), c.viewerEnabled) << "control " << id;
            EXPECT_TRUE(controlEnabled(dialog, 1086)) << "Browse is always enabled";
            // The edit shows the stored command even while it is disabled.
            EXPECT_EQ(controlText(dialog, 1085), c.settings.viewerCommand) << "the command, whatever the viewer switch";
        },
        Closing::cancel));
}

// Each group follows two bits: 0x1 and 0x2 choose Ramping, 0x10 and 0x20 .MOD playback, 0x200 and
// 0x400 Surround, with the last button standing for neither. So 0x202000 | 0x2 | 0x20 | 0x400
// checks 1002, 1005 and 1075. With both bits of a pair set, the first button wins. A surround
// button shows its bit even while direct mode is off and the group disabled.
INSTANTIATE_TEST_SUITE_P(
    Records, ConfigOpening,
    ::testing::Values(
        OpeningCase{"defaults", defaults, {1076, 1003, 1006, 1012, 1079, 1009}, false, false},
        OpeningCase{"directModeWithEveryFirstChoice",
                    settingsOf(0x2000 | 0x1 | 0x10 | 0x40 | 0x200 | 0x4000, 11025, 8, 1, 1, 1, 1, "view.exe %mod"),
                    {1074, 1001, 1004, 1021, 1011, 1078, 1007, 1061, 1083}, true, true},
        OpeningCase{"everySecondChoiceWithoutDirectMode",
                    settingsOf(0x202000 | 0x2 | 0x20 | 0x400, 22050, 16, 0, 2, 0, 0, ""),
                    {1075, 1002, 1005, 1012, 1079, 1008}, false, false},
        OpeningCase{"bothBitsOfEachGroupShowTheFirst",
                    settingsOf(0x202000 | 0x1 | 0x2 | 0x10 | 0x20 | 0x200 | 0x400, 48000, 16, 0, 2, 0, 0, ""),
                    {1074, 1001, 1004, 1012, 1079, 1010}, false, false},
        OpeningCase{"unlistedRateChecksNoFrequency",
                    settingsOf(0x202000, 32000, 16, 0, 2, 0, 0, "kept.exe %mod"), {1076, 1003, 1006, 1012, 1079},
                    false, false},
        // A stored 8 bits without the 8-bit flag loads as the 16 bits the library renders.
        OpeningCase{"eightBitsWithoutTheirFlagShowAs16", settingsOf(0x202000, 44100, 8, 0, 2, 0, 0, ""),
                    {1076, 1003, 1006, 1012, 1079, 1009}, false, false},
        OpeningCase{"viewerOnly", settingsOf(0x202000, 44100, 16, 0, 2, 0, 1, "v.exe %mod"),
                    {1076, 1003, 1006, 1012, 1079, 1009, 1083}, false, true}),
    [](const ::testing::TestParamInfo<OpeningCase>& info) { return std::string(info.param.name); });

// One step a user takes in the open dialog.
struct Step {
    int id;                    // a control to click, or the edit to type into
    // Null makes the step a click. The pointer is kept, not the text, so the characters have to
    // live until the test runs.
    const char* typed = nullptr;  // text put into edit 1085 instead of a click
};

struct ApplyingCase {
    const char* name;
    PlayerSettings start;
    // Carried out in this order, which matters where one step enables a control that a later one
    // uses.
    std::vector<Step> steps;
    Closing closing;
    PlayerSettings expected;
};

// Takes the record by value, so the shared defaults stay as they are and each case names just the
// field it changes.
PlayerSettings with(PlayerSettings s, std::function<void(PlayerSettings&)> change)
{
    change(s);
    return s;
}

// At namespace scope because a Step keeps a pointer into it until the test runs. It is 41
// characters longer than the 259 that are stored.
const std::string longCommand(300, 'x');

void PrintTo(const ApplyingCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConfigApplying : public ConfigDialog, public ::testing::WithParamInterface<ApplyingCase> {};

TEST_P(ConfigApplying, storesWhatTheDialogShows)
{
    const ApplyingCase& c = GetParam();
    ASSERT_TRUE(openDriveAndClose(
        c.start,
        [&](HWND dialog) {
            for (const Step& step : c.steps) {
                // Typing replaces the edit's text directly, so it works on a disabled edit too;
                // the cases with the viewer off depend on that.
                if (step.typed)
                    EXPECT_TRUE(setControlText(dialog, step.id, step.typed));
                else
                    click(dialog, step.id);
            }
        },
        c.closing));
    // Reads the record only after the dialog has closed and the session quit, so it shows what was
    // really kept.
    expectSameSettings(saved(), c.expected);
}

// The check boxes 1061 and 1083 act at once, so their switches survive Cancel while the other
// choices and typed text do not. Direct mode with 8 bits and Mode 2 turns 0x202000 into 0x2000 |
// 0x400 = 0x2400 with device flag 1. With both ramping bits set, 0x202003, the dialog shows the
// first choice and OK stores 0x202001. An unlisted rate such as 32000 checks no button and is kept
// until one is clicked.
INSTANTIATE_TEST_SUITE_P(
    Clicks, ConfigApplying,
    ::testing::Values(
        ApplyingCase{"rateThenCancel", defaults, {{1008}}, Closing::cancel, defaults},
        ApplyingCase{"rateThenEsc", defaults, {{1008}}, Closing::escape, defaults},
        ApplyingCase{"rateThenOk", defaults, {{1008}}, Closing::ok,
                     with(defaults, [](PlayerSettings& s) { s.sampleRate = 22050; })},
        ApplyingCase{"rateThenCloseBox", defaults, {{1008}}, Closing::closeBox,
                     with(defaults, [](PlayerSettings& s) { s.sampleRate = 22050; })},
        ApplyingCase{"directModeSurvivesCancel", defaults, {{1061}, {1007}}, Closing::cancel,
                     with(defaults, [](PlayerSettings& s) { s.directMode = 1; })},
        ApplyingCase{"directModeWith8BitAndSurround2", defaults, {{1061}, {1078}, {1075}}, Closing::ok,
                     settingsOf(0x2000 | 0x400, 44100, 8, 1, 2, 1, 0, "")},
        ApplyingCase{"eightBitWithoutDirectModeKeepsTheResolution", defaults, {{1078}}, Closing::ok, defaults},
        // Without direct mode there is no 8-bit output: the applied record follows its flags.
        ApplyingCase{"directModeOffDropsSurroundAnd8Bit", settingsOf(0x2000 | 0x200, 44100, 8, 1, 2, 1, 0, ""),
                     {{1061}}, Closing::ok, settingsOf(0x202000, 44100, 16, 0, 2, 0, 0, "")},
        ApplyingCase{"proTracker", defaults, {{1005}}, Closing::ok,
                     with(defaults, [](PlayerSettings& s) { s.musicFlags = 0x202020; })},
        ApplyingCase{"everyFirstChoice", defaults, {{1001}, {1004}, {1021}, {1011}, {1010}}, Closing::ok,
                     settingsOf(0x202000 | 0x1 | 0x10 | 0x4000 | 0x40, 48000, 16, 0, 1, 0, 0, "")},
        ApplyingCase{"sensitiveAndStereoFromMono", settingsOf(0x202040, 11025, 16, 0, 1, 0, 0, ""), {{1002}, {1012}},
                     Closing::ok, settingsOf(0x202002, 11025, 16, 0, 2, 0, 0, "")},
        ApplyingCase{"bothRampBitsApplyBackAsTheFirst", settingsOf(0x202003, 44100, 16, 0, 2, 0, 0, ""), {},
                     Closing::ok, settingsOf(0x202001, 44100, 16, 0, 2, 0, 0, "")},
        ApplyingCase{"unlistedRateSurvives", settingsOf(0x202000, 32000, 16, 0, 2, 0, 0, ""), {}, Closing::ok,
                     settingsOf(0x202000, 32000, 16, 0, 2, 0, 0, "")},
        ApplyingCase{"unlistedRateGivesWayToAChosenOne", settingsOf(0x202000, 32000, 16, 0, 2, 0, 0, ""), {{1007}},
                     Closing::ok, settingsOf(0x202000, 11025, 16, 0, 2, 0, 0, "")},
        ApplyingCase{"commandTypedWhileTheViewerIsOffIsDropped", defaults, {{1085, "typed.exe %mod"}}, Closing::ok,
                     defaults},
        ApplyingCase{"commandTypedWithTheViewerOn", defaults, {{1083}, {1085, "typed.exe %mod"}}, Closing::ok,
                     settingsOf(0x202000, 44100, 16, 0, 2, 0, 1, "typed.exe %mod")},
        ApplyingCase{"viewerSwitchSurvivesCancel", defaults, {{1083}, {1085, "typed.exe %mod"}}, Closing::cancel,
                     settingsOf(0x202000, 44100, 16, 0, 2, 0, 1, "")},
        ApplyingCase{"viewerSwitchedOffKeepsTheCommand", settingsOf(0x202000, 44100, 16, 0, 2, 0, 1, "old %mod"),
                     {{1083}, {1085, "new %mod"}}, Closing::ok, settingsOf(0x202000, 44100, 16, 0, 2, 0, 0, "old %mod")},
        ApplyingCase{"longCommandIsCutAt259", defaults, {{1083}, {1085, longCommand.c_str()}}, Closing::ok,
                     settingsOf(0x202000, 44100, 16, 0, 2, 0, 1, std::string(259, 'x').c_str())}),
    [](const ::testing::TestParamInfo<ApplyingCase>& info) { return std::string(info.param.name); });

TEST_F(ConfigDialog, surroundGroupAndViewerControlsFollowTheirCheckBoxesAtOnce)
{
    ASSERT_TRUE(openDriveAndClose(
        defaults,
        [](HWND dialog) {
            // Each round clicks both boxes once, so the state flips each time. Three rounds show
            // both directions and leave the switches on for the check of the saved record.
            for (bool on : {true, false, true}) {
                click(dialog, 1061);
                for (int id : surroundIds) EXPECT_EQ(controlEnabled(dialog, id), on) << "control " << id;
                click(dialog, 1083);
                for (int id : viewerIds) EXPECT_EQ(controlEnabled(dialog, id), on) << "control " << id;
            }
        },
        Closing::cancel));
    // Only the two switches differ from the defaults. The flags keep 0x202000, because they are
    // rewritten by OK and this dialog ends by Cancel.
    PlayerSettings expected = defaults;
    expected.directMode = 1;
    expected.useExternalViewer = 1;
    expectSameSettings(saved(), expected);
}

// The open-file dialog's file name box: a combo box in the explorer style.
HWND fileNameBox(HWND picker)
{
    // Falls back to the plain edit when the dialog has no combo box for the name.
    HWND box = GetDlgItem(picker, 0x47C);  // cmb13
    return box ? box : GetDlgItem(picker, 0x480);  // edt1
}

// Presses Browse, picks `program` in the open-file dialog, and waits for the
// command to appear in the edit.
void browseFor(HWND dialog, const std::string& program, const std::string& expectedCommand)
{
    // Must be posted: Browse opens a modal dialog, and a sent click would hold this thread until
    // that dialog closed, with nobody left to work it.
    PostMessageA(GetDlgItem(dialog, 1086), BM_CLICK, 0, 0);
    HWND picker = findDialog(browseCaption, 10000);
    ASSERT_TRUE(picker != nullptr) << "no \"" << browseCaption << "\" dialog";
    // As its owner, the configuration dialog stays behind the picker and is disabled while it is
    // open.
    EXPECT_EQ(GetWindow(picker, GW_OWNER), dialog);
    HWND types = GetDlgItem(picker, 0x470);  // cmb1, the file types
    if (types) {
        char first[64] = {};
        // CB_GETLBTEXT takes no length, so the buffer has to be longer than the entry. The address
        // is valid for the picker because it runs in this process.
        SendMessageA(types, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
        EXPECT_STREQ(first, "Executable files");
        EXPECT_EQ(SendMessageA(types, CB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(SendMessageA(types, CB_GETCOUNT, 0, 0), 2);
    }
    HWND nameBox = fileNameBox(picker);
    ASSERT_TRUE(nameBox != nullptr);
    // A full path in the name box picks the file without walking to its folder.
    SendMessageA(nameBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(program.c_str()));
    PostMessageA(picker, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(picker, IDOK)));
    EXPECT_TRUE(waitUntilClosed(picker, 10000)) << "the open-file dialog stayed open";
    // The picker is gone before the dialog has written its choice into the edit, so the text is
    // waited for.
    for (int waited = 0; waited < 5000 && controlText(dialog, 1085) != expectedCommand; waited += 20) Sleep(20);
    EXPECT_EQ(controlText(dialog, 1085), expectedCommand);
}

// A folder with a blank in its name, holding a copy of the probe program.
std::string probeWithBlanks(const std::string& folderName)
{
    return copyCommandProbe(folderName, "command probe.exe");
}

std::string quotedTemplate(const std::string& program)
{
    // Both parts are quoted so that blanks do not split them: C:\my tools\v.exe becomes "C:\my
    // tools\v.exe" "%mod".
    return "\"" + program + "\" \"%mod\"";
}

TEST_F(ConfigDialog, browseStoresTheQuotedProgramAtOnceEvenWithTheViewerOffAndCancel)
{
    std::string probe = probeWithBlanks("browse programs");
    // The viewer is off in the defaults and the dialog ends by Cancel, two cases in which typed
    // text is dropped; a browsed command is stored all the same.
    ASSERT_TRUE(openDriveAndClose(defaults, [&](HWND dialog) { browseFor(dialog, probe, quotedTemplate(probe)); },
                                  Closing::cancel));
    expectSameSettings(saved(), settingsOf(0x202000, 44100, 16, 0, 2, 0, 0, quotedTemplate(probe).c_str()));
}

TEST_F(ConfigDialog, aBrowsedViewerUnderBlanksGetsAModulePathWithBlanksAsOneArgument)
{
    std::string probe = probeWithBlanks("viewer programs");
    ASSERT_TRUE(openDriveAndClose(
        defaults,
        [&](HWND dialog) {
            // Turns the viewer on, without which InfoBox would not start the program chosen next.
            click(dialog, 1083);
            browseFor(dialog, probe, quotedTemplate(probe));
        },
        Closing::ok));

    std::string folder = windowsPath(testScratchDirectory()) + "\\my modules";
    // The result is not looked at, since the folder may be there from an earlier run; if it could
    // not be made, the copy below fails.
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string song = folder + "\\a song.it";
    ASSERT_TRUE(CopyFileA(session.moduleFile("viewed.it").c_str(), song.c_str(), FALSE));
    // InfoBox takes a pointer to characters it may write to, so it gets its own copy with the
    // terminator added.
    std::vector<char> path(song.begin(), song.end());
    path.push_back('\0');
    // Forgets the dialogs of the first half, so that the last check counts only windows that
    // InfoBox brings up. Any question is answered No, which keeps the call from hanging.
    clearSeenWindows();
    watchForWindows([](const SeenWindow&) { return IDNO; });
    EXPECT_EQ(session.plugin().InfoBox(path.data(), hostMainWindow()), 0);
    std::string log = probe + ".log";
    // The viewer runs as a process of its own, so its log appears some time after InfoBox returns.
    // Messages are handled meanwhile.
    bool started = hostPumpUntil([&] { return !readWholeFile(log).empty(); }, 15000);
    stopWatching();
    ASSERT_TRUE(started) << "the viewer did not start";
    std::vector<uint8_t> line = readWholeFile(log);
    // One tab means one argument. Without the quotes around %mod the path would break at its
    // blanks and fill several fields.
    EXPECT_EQ(std::string(line.begin(), line.end()), probe + "\t" + song + "\n");
    EXPECT_TRUE(seenWindows().empty()) << "nothing is asked when the viewer starts";
}

TEST_F(ConfigDialog, theNextSongUsesWhatTheDialogApplied)
{
    ASSERT_TRUE(openDriveAndClose(
        defaults,
        [](HWND dialog) {
            // In order: 22050 Hz, mono, Fast Tracker 2 ramping, Pro Tracker 1 playback and
            // non-interpolated mixing, one choice from each group that works without direct mode,
            // except the resolution.
            for (int id : {1008, 1011, 1001, 1005, 1021}) click(dialog, id);
        },
        Closing::ok));
    std::string song = session.moduleFile("configured.it");
    ASSERT_EQ(session.play(song, 500), 0);
    std::string log = session.bassLog();
    EXPECT_EQ(logLines(log, "BASS_Init(-2,22050,0,").size(), 1u) << log.substr(0, 600);
    std::vector<std::string> loads = logLines(log, "BASS_MusicLoad(1,");
    ASSERT_EQ(loads.size(), 1u);
    char flags[32];
    // The log shows flags in decimal: the parts add up to 0x206061, so the text looked for is
    // ",2121825)". The comma and bracket keep it from matching part of another number.
    std::snprintf(flags, sizeof flags, ",%u)", 0x202000u | 0x40 | 0x1 | 0x20 | 0x4000);
    EXPECT_NE(loads[0].find(flags), std::string::npos) << loads[0];
    std::vector<HostCall> opens = hostCallsNamed("Out.Open");
    ASSERT_EQ(opens.size(), 1u);
    // Without direct mode the sound goes out through the player's output, opened with the chosen
    // rate, one channel and 16 bits.
    EXPECT_EQ(opens[0].args, (std::vector<intptr_t>{22050, 1, 16, -1, -1}));
    session.plugin().Stop();

    // Direct mode, 8 bits and a surround mode chosen in a second opening:
    // the next song plays through the device in that format.
    hostClearCalls();
    // Both records are emptied, so that the counts below belong to the second song alone.
    session.bass().clearLog();
    configure(
        [](HWND dialog) {
            // Direct mode comes first because it enables the surround buttons that the last click
            // needs. The choices from the first opening stay in force.
            for (int id : {1061, 1078, 1074}) click(dialog, id);
        },
        Closing::ok);
    ASSERT_EQ(session.play(song, 500), 0);
    log = session.bassLog();
    // 513 includes bit 1, the device flag that goes with 8 bits; the rate is still the 22050
    // chosen in the first opening.
    EXPECT_EQ(logLines(log, "BASS_Init(-1,22050,513,").size(), 1u) << log.substr(0, 600);
    loads = logLines(log, "BASS_MusicLoad(1,");
    ASSERT_EQ(loads.size(), 1u);
    // The bit 0x200000 is gone and 0x200 for Mode 1 has come in: 0x6261, so the text is ",25185)".
    std::snprintf(flags, sizeof flags, ",%u)", 0x2000u | 0x40 | 0x1 | 0x20 | 0x4000 | 0x200);
    EXPECT_NE(loads[0].find(flags), std::string::npos) << loads[0];
    // The library now plays to the device itself, so the player's output must stay unopened.
    EXPECT_EQ(hostCallCount("Out.Open"), 0);
    session.plugin().Stop();
}

} // namespace
