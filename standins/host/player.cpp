// standin-player: the stand-in media player on the command line. Loads an
// input plug-in as the player does and runs one of its commands: a file's
// title and length, playing a song through the stand-in output, opening the
// plug-in's information, configuration and about windows, or staying open
// as a running player does. Copied into a player folder as winamp.exe, it
// stands for the player there (its main window has the player's class).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "settings/settingsCodec.h"
#include "standins/host/hostHarness.h"

namespace {

const char usage[] =
    "usage: standin-player PLUGIN.dll COMMAND ...\n"
    "  (the libraries PLUGIN.dll imports are looked for beside standin-player.exe)\n"
    "  info FILE                 title and length of FILE\n"
    "  play FILE [options]       plays FILE until its end message\n"
    "      --out FILE.wav        writes what the output played to a WAVE file\n"
    "      --seek MS             seeks to MS right after the start\n"
    "      --direct              lets the sound library play (direct mode)\n"
    "      --speed N             output (and a stand-in sound library) at N times\n"
    "                            real time (default 1)\n"
    "      --seconds N           stops after N seconds of the song\n"
    "      --buffer MS           output buffer length (default 2000)\n"
    "  infobox FILE              the plug-in's file information command\n"
    "  config                    the plug-in's configuration dialog\n"
    "  about                     the plug-in's about box\n"
    "  run                       stays open, the plug-in started, until the main\n"
    "                            window is closed or standard input ends\n"
    "options for every command:\n"
    "  --interactive             leaves message boxes to the user\n"
    "  --answer yes|no|ok|cancel presses that button in message boxes\n"
    "                            (default: the box's first button)\n"
    "  --screenshot FILE.bmp     pictures the first window shown (a dialog is\n"
    "                            closed afterwards, a message box answered)\n"
    "  --close-after MS          closes plug-in dialogs after MS milliseconds\n";

const char settingsName[] = "In_Tarnwick_mp.dat";
const char settingsBackupSuffix[] = ".standin-backup";
// A song whose output clock stands still this long has stopped for good.
constexpr DWORD stallLimitMs = 20000;

struct Options {
    std::string plugin;
    std::string command;
    std::string file;
    std::string outWav;
    // Negative means no seek; 0 is a real request to seek to the start.
    int seekMs = -1;
    bool direct = false;
    double speed = 1.0;
    // Negative means no limit; 0 stops at the first check of the output time.
    double seconds = -1;
    int bufferMs = 2000;
    bool interactive = false;
    int answer = 0;  // 0: the first button
    std::string screenshot;
    // Negative means no timed closing; 0 closes a dialog as soon as it is seen.
    int closeAfterMs = -1;
};

// Returns 1 so that a command or main can hand the result straight on as the exit status; usage
// errors return 2 instead.
int fail(const std::string& message) {
    std::fprintf(stderr, "standin-player: %s\n", message.c_str());
    return 1;
}

bool parseNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    // The whole text must be a number: "2.5" passes, "2.5x" stops at the x, and "abc" leaves end
    // at the start.
    return end != text && *end == '\0';
}

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    if (argc < 3) {
        error = "missing plug-in or command";
        return false;
    }
    options.plugin = argv[1];
    options.command = argv[2];
    int next = 3;
    bool needsFile = options.command == "info" || options.command == "play" || options.command == "infobox";
    if (needsFile) {
        if (argc < 4 || argv[3][0] == '-') {
            error = options.command + " needs a FILE";
            return false;
        }
        options.file = argv[next++];
    } else if (options.command != "config" && options.command != "about" && options.command != "run") {
        error = "unknown command " + options.command;
        return false;
    }
    for (; next < argc; ++next) {
        std::string option = argv[next];
        const char* value = next + 1 < argc ? argv[next + 1] : nullptr;
        double number = 0;
        auto numeric = [&](double minimum) {
            if (!value || !parseNumber(value, number) || number < minimum) {
                error = option + " needs a number";
                return false;
            }
            ++next;
            return true;
        };
        if (option == "--direct") {
            options.direct = true;
        } else if (option == "--interactive") {
            options.interactive = true;
        } else if (option == "--out" || option == "--screenshot" || option == "--answer") {
            if (!value) {
                error = option + " needs a value";
                return false;
            }
            ++next;
            if (option == "--out") options.outWav = value;
            if (option == "--screenshot") options.screenshot = value;
            if (option == "--answer") {
                std::string a = value;
                options.answer = a == "yes" ? IDYES : a == "no" ? IDNO : a == "ok" ? IDOK : a == "cancel" ? IDCANCEL : -1;
                if (options.answer < 0) {
                    error = "--answer takes yes, no, ok or cancel";
                    return false;
                }
            }
        } else if (option == "--seek") {
            if (!numeric(0)) return false;
            options.seekMs = static_cast<int>(number);
        } else if (option == "--speed") {
            if (!numeric(0.001)) return false;
            options.speed = number;
        } else if (option == "--seconds") {
            if (!numeric(0)) return false;
            options.seconds = number;
        } else if (option == "--buffer") {
            if (!numeric(1)) return false;
            options.bufferMs = static_cast<int>(number);
        } else if (option == "--close-after") {
            if (!numeric(0)) return false;
            options.closeAfterMs = static_cast<int>(number);
        } else {
            error = "unknown option " + option;
            return false;
        }
    }
    return true;
}

// Falls back to the path as given when it cannot be resolved or does not fit in MAX_PATH.
std::string fullPath(const std::string& path) {
    char full[MAX_PATH] = {};
    DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return length > 0 && length < MAX_PATH ? std::string(full) : path;
}

// Minutes are not split into hours, and a negative time shows as 0:00.000. For example, 125250 ms
// gives 125250 / 60000 = 2, 125 % 60 = 5 and a rest of 250: 2:05.250.
std::string clockText(int ms) {
    if (ms < 0) ms = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}

// --- Message boxes and dialogs while a command runs.

struct DialogPolicy {
    Options options;
    bool shotTaken = false;
};
// Filled by main before the watcher thread starts; from then on only that thread uses it, which is
// why it needs no lock.
DialogPolicy policy;
// The song went to the output plug-in (decode mode): only then is there a
// recording to speak of.
bool outputWasOpened = false;

void closeLater(HWND dialog, int delayMs) {
    // The watcher thread waits, so the next windows are seen after this one.
    Sleep(static_cast<DWORD>(delayMs));
    // The dialog may have been closed by hand during the delay, so the handle is checked before
    // each use.
    if (IsWindow(dialog)) pressControl(dialog, IDCANCEL);
    // A box that ignores Cancel (the about box) still closes by its close box.
    for (int waited = 0; waited < 500 && IsWindow(dialog); waited += 20) Sleep(20);
    if (IsWindow(dialog)) PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Pictures the first window of the run, message box or dialog.
bool takeScreenshotOnce(const SeenWindow& window) {
    if (policy.options.screenshot.empty() || policy.shotTaken) return false;
    // Set before the attempt, so a failed picture is not tried again on a later window. The result
    // is true even then, and the dialog still gets closed.
    policy.shotTaken = true;
    Sleep(300);  // let it finish painting
    if (saveWindowScreenshot(window.window, policy.options.screenshot.c_str()))
        std::printf("Screenshot written to %s\n", policy.options.screenshot.c_str());
    else
        std::printf("Screenshot of \"%s\" failed\n", window.caption.c_str());
    std::fflush(stdout);
    return true;
}

// Runs on the watcher thread. The result is the id of the button to press, or 0 to press nothing;
// dialogs always yield 0 because closeLater closes them itself.
int answerWindow(const SeenWindow& window) {
    if (window.messageBox) {
        std::string text = window.text;
        // Carriage returns would move the console cursor back over text already printed; a CR LF
        // pair turns into two line feeds.
        for (char& c : text)
            if (c == '\r') c = '\n';
        std::printf("Message box \"%s\": %s\n", window.caption.c_str(), text.c_str());
        std::fflush(stdout);
        takeScreenshotOnce(window);
        // A box left to the user, or one without recognised push buttons, is only reported.
        // --interactive has no effect on the dialogs handled below.
        if (policy.options.interactive || window.buttonIds.empty()) return 0;
        int answer = policy.options.answer;
        std::string label;
        for (size_t i = 0; i < window.buttonIds.size(); ++i)
            if (window.buttonIds[i] == answer) label = window.buttons[i];
        // The wanted button may be absent: --answer yes on a box with only OK presses OK. The
        // default answer 0 normally matches no button and takes the same way.
        if (label.empty()) answer = window.buttonIds.front(), label = window.buttons.front();
        std::printf("  answered %s\n", label.c_str());
        std::fflush(stdout);
        return answer;
    }
    std::printf("Dialog \"%s\" opened\n", window.caption.c_str());
    std::fflush(stdout);
    // Without --close-after a pictured dialog is closed at once, so a screenshot run ends by
    // itself. With it, the delay starts after the picture. With neither option the dialog stays
    // until the user closes it.
    if (takeScreenshotOnce(window) && policy.options.closeAfterMs < 0) closeLater(window.window, 0);
    if (policy.options.closeAfterMs >= 0) closeLater(window.window, policy.options.closeAfterMs);
    return 0;
}

// --- Direct mode through the plug-in's own settings file.

struct SettingsSwap {
    std::string path;
    std::string backup;
    // When false, restoreSettings only deletes the temporary file, so none is left where none was
    // before.
    bool hadOld = false;
    // Guards the delete in restoreSettings: it becomes true only once the user's file is out of
    // the way, so a failed move can never lead to that file being deleted.
    bool active = false;
};

std::string settingsPathBeside(const std::string& dll) {
    std::string path = fullPath(dll);
    size_t slash = path.find_last_of("\\/");
    // Keeps the slash at the end of the folder; without any slash the bare file name is used,
    // relative to the current folder.
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + settingsName;
}

// An empty result covers a missing, locked, oversized or partly read file alike, so the caller
// needs another way to tell whether the file exists.
std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    DWORD size = GetFileSize(file, nullptr);
    if (size != INVALID_FILE_SIZE && size <= settingsMaxBytes + 4096) {
        bytes.resize(size);
        DWORD done = 0;
        if (!ReadFile(file, bytes.data(), size, &done, nullptr) || done != size) bytes.clear();
    }
    CloseHandle(file);
    return bytes;
}

// Keeps the user's settings file aside and writes one that asks for direct
// mode, as the configuration dialog would store it: the old choices stay,
// and the decode bit goes, since the library plays the song itself.
bool switchToDirectMode(const std::string& dll, SettingsSwap& swap, std::string& error) {
    swap.path = settingsPathBeside(dll);
    swap.backup = swap.path + settingsBackupSuffix;
    PlayerSettings settings = {};
    // Defaults come first, so there are usable settings when no old file can be read.
    applyDefaultSettings(settings);
    // Must be read before the move below takes the file away.
    std::vector<uint8_t> old = readFileBytes(swap.path);
    // Asked separately from reading, so that a file that exists but could not be read is still
    // kept aside and put back.
    swap.hadOld = GetFileAttributesA(swap.path.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!old.empty()) decodeSettings(old.data(), static_cast<uint32_t>(old.size()), settings);
    if (swap.hadOld && !MoveFileExA(swap.path.c_str(), swap.backup.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = "cannot keep " + swap.path + " aside";
        return false;
    }
    // From here on restoreSettings has work to do, even when the write below fails; main calls it
    // on that path too.
    swap.active = true;
    settings.directMode = 1;
    settings.musicFlags &= ~musicFlagDecode;
    uint8_t image[settingsMaxBytes];
    uint32_t length = encodeSettings(settings, image, sizeof image);
    HANDLE file = CreateFileA(swap.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    bool written = file != INVALID_HANDLE_VALUE && WriteFile(file, image, length, &done, nullptr) && done == length;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    // Reached after the handle is closed, so that restoreSettings can delete a partly written
    // file.
    if (!written) error = "cannot write " + swap.path;
    return written;
}

void restoreSettings(SettingsSwap& swap) {
    if (!swap.active) return;
    DeleteFileA(swap.path.c_str());
    if (swap.hadOld && !MoveFileExA(swap.backup.c_str(), swap.path.c_str(), MOVEFILE_REPLACE_EXISTING))
        std::fprintf(stderr, "standin-player: the old settings are kept in %s\n", swap.backup.c_str());
    swap.active = false;
}

// The stand-in sound library, when it is the one beside the plug-in, plays
// direct-mode songs on a clock that can run faster too.
void speedUpStandInLibrary(double factor) {
    // Finds the library only if it is already loaded, hence the call after hostLoadPlugin. A
    // library without this export keeps its normal speed.
    HMODULE library = GetModuleHandleA("BASS.dll");
    using SetTimeFactor = void(__cdecl*)(double);
    auto setFactor = library ? reinterpret_cast<SetTimeFactor>(
                                   reinterpret_cast<void*>(GetProcAddress(library, "bassStandInSetTimeFactor")))
                             : nullptr;
    if (setFactor) setFactor(factor);
}

// --- Commands

int commandInfo(const Options& options) {
    In_Module* module = hostModule();
    // A guard behind the 2048 bytes the player hands out tells whether the
    // plug-in kept to them.
    constexpr int guardBytes = 64;
    // A fixed fill value makes a write behind the buffer visible: the last 64 bytes must still
    // hold it after the call.
    std::vector<char> title(hostTitleBufferBytes + guardBytes, '\x5A');
    int lengthMs = -1;
    // The record takes a writable char pointer, so the plug-in gets a copy and the options stay
    // unchanged.
    std::string file = options.file;
    module->GetFileInfo(&file[0], title.data(), &lengthMs);
    for (int i = hostTitleBufferBytes; i < hostTitleBufferBytes + guardBytes; ++i)
        if (title[i] != '\x5A') return fail("the plug-in wrote past the 2048-byte title buffer");
    // Ends the text inside the buffer even if the plug-in filled all 2048 bytes, since printf
    // needs a terminator.
    title[hostTitleBufferBytes - 1] = '\0';
    std::printf("Title: %s\nLength: %s (%d ms)\n", title.data(), clockText(lengthMs).c_str(), lengthMs);
    return 0;
}

int commandPlay(const Options& options) {
    In_Module* module = hostModule();
    std::string file = options.file;
    if (module->Play(&file[0]) != 0) return fail("the plug-in refused " + options.file + " (Play returned -1)");

    std::vector<char> title(hostTitleBufferBytes, '\0');
    int lengthMs = 0;
    char nothing[] = "";
    module->GetFileInfo(nothing, title.data(), &lengthMs);
    title.back() = '\0';
    std::printf("Playing: %s\nTitle: %s\nLength: %s (%d ms)\n", options.file.c_str(), title.data(),
                clockText(lengthMs).c_str(), lengthMs);
    if (options.seekMs >= 0) {
        // Sent only after Play has accepted the file.
        module->SetOutputTime(options.seekMs);
        std::printf("Seek to %s\n", clockText(options.seekMs).c_str());
    }
    std::fflush(stdout);

    int lastTime = -1;
    DWORD lastMove = GetTickCount();
    bool ended = false, limited = false, stalled = false;
    while (!ended && !limited && !stalled) {
        // Pumps for up to a second per round, which gives about one progress line a second; the
        // end message cuts the wait short.
        ended = hostPumpUntil([] { return hostEndMessageCount() > 0; }, 1000);
        int now = module->GetOutputTime();
        std::printf("  %s / %s\n", clockText(now).c_str(), clockText(lengthMs).c_str());
        std::fflush(stdout);
        // Any change counts as movement, a jump backwards included; only an unchanged time lets
        // the stall clock run on.
        if (now != lastTime) lastTime = now, lastMove = GetTickCount();
        // Compares milliseconds of song time, not of real time: --seconds 2.5 stops at the first
        // check that finds 2500 or more, so up to about a second late at normal speed.
        limited = options.seconds >= 0 && now >= options.seconds * 1000;
        // The end message takes precedence, so a song that has ended is never reported as stalled.
        stalled = !ended && GetTickCount() - lastMove > stallLimitMs;
    }
    if (ended) std::printf("End of song: message 1026 received\n");
    if (limited && !ended) std::printf("Stopped after %g s of the song\n", options.seconds);
    outputWasOpened = hostCallCount("Out.Open") > 0;
    // Called however the loop ended, before the stall is reported, so a stuck song is stopped as
    // well.
    module->Stop();
    std::fflush(stdout);
    if (stalled) return fail("the song stopped moving and no end message came");
    return 0;
}

// The plug-in's call runs on this thread while the watcher thread deals with the window. The
// closing line is printed when the call returns.
int commandWindow(const Options& options) {
    In_Module* module = hostModule();
    if (options.command == "config") module->Config(hostMainWindow());
    if (options.command == "about") module->About(hostMainWindow());
    if (options.command == "infobox") {
        std::string file = options.file;
        module->InfoBox(&file[0], hostMainWindow());
    }
    std::printf("%s closed\n", options.command.c_str());
    return 0;
}

// Closes the main window when standard input ends: whoever started the
// player ends it by closing its end of the pipe.
DWORD WINAPI closeAtEndOfInput(void* window) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[256];
    DWORD got = 0;
    while (input != INVALID_HANDLE_VALUE && input != nullptr && ReadFile(input, buffer, sizeof buffer, &got, nullptr) &&
           got > 0) {
    }
    PostMessageA(static_cast<HWND>(window), WM_CLOSE, 0, 0);
    return 0;
}

int commandRun() {
    HWND window = hostMainWindow();
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    std::printf("Running, main window of class \"%s\"\n", className);
    std::fflush(stdout);
    HANDLE reader = CreateThread(nullptr, 0, closeAtEndOfInput, window, 0, nullptr);
    if (reader) CloseHandle(reader);
    while (IsWindow(window)) hostPumpUntil([window] { return !IsWindow(window); }, 60000);
    std::printf("Main window closed\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "standin-player: %s\n%s", error.c_str(), usage);
        return 2;
    }
    policy.options = options;
    std::string plugin = fullPath(options.plugin);
    if (GetFileAttributesA(plugin.c_str()) == INVALID_FILE_ATTRIBUTES) return fail("plug-in not found: " + plugin);

    SettingsSwap swap;
    if (options.command == "play" && options.direct && !switchToDirectMode(plugin, swap, error)) {
        restoreSettings(swap);
        return fail(error);
    }
    if (options.command == "play") {
        outputConfigure(options.bufferMs, options.speed);
        outputRecordTo(options.outWav.c_str());
    }
    // As the player does: by full path, the libraries the plug-in imports
    // found beside the player's program, not beside the plug-in.
    if (!hostLoadPlugin(plugin.c_str(), ImportSearch::playerFolder)) {
        restoreSettings(swap);
        std::string reason = hostLastError();
        if (reason.find("(error 126)") != std::string::npos)
            reason += ": a library it imports is missing; Windows looks for them in the player's own folder "
                      "(beside standin-player.exe), the system folders and PATH, not in the plug-in's folder";
        return fail(reason);
    }
    if (options.command == "play" && options.speed != 1.0) speedUpStandInLibrary(options.speed);
    watchForWindows(answerWindow);
    hostInit();

    int status = 0;
    if (options.command == "info") status = commandInfo(options);
    if (options.command == "play") status = commandPlay(options);
    if (options.command == "infobox" || options.command == "config" || options.command == "about")
        status = commandWindow(options);
    if (options.command == "run") status = commandRun();

    hostQuit();
    stopWatching();
    restoreSettings(swap);
    if (status == 0 && options.command == "play" && !options.outWav.empty()) {
        if (outputWasOpened)
            std::printf("Output written to %s\n", options.outWav.c_str());
        else
            std::printf("Nothing written to %s: the output plug-in was never opened (in direct mode the sound "
                        "library plays the song itself)\n",
                        options.outWav.c_str());
    }
    return status;
}
