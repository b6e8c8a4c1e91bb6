// The stand-in player as a library: loads an input plug-in DLL the way the
// player does, lends it a main window (of the player's own window class),
// recording callbacks and an output plug-in, and watches the dialogs and
// message boxes the plug-in shows.
// Used by the plug-in's tests under Wine and by standin-player.exe.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/hostInterface.h"

// ---------------------------------------------------------------------------
// Loading and driving the plug-in

// Where Windows looks for the libraries a plug-in loaded by its full path
// imports. The player uses the standard search: its own folder (beside its
// program), the system folders and PATH, never the plug-in's folder. The
// in-process tests keep a library beside the plug-in and ask for the
// plug-in's folder to be searched first.
enum class ImportSearch { playerFolder, pluginFolder };

// Loads the plug-in by its full path, looks up
// winampGetInModule2, calls it, checks the version and fills the host's
// members: the main window (created on the calling thread, which becomes the
// host's thread), the instance, every callback and outMod. Does not call Init.
// False, with the reason in hostLastError(), when any step fails; the library
// is then unloaded again.
bool hostLoadPlugin(const char* dllPath, ImportSearch search = ImportSearch::pluginFolder);
// The same for a path in any script.
bool hostLoadPluginWide(const wchar_t* dllPath, ImportSearch search = ImportSearch::pluginFolder);
// For a test program with the plug-in's code linked in: the same as
// hostLoadPlugin for a record of this process (the instance is the program's
// own). hostQuit leaves such a record alone. False, with the reason in
// hostLastError(), when a plug-in is loaded or the window cannot be made.
bool hostAdoptModule(In_Module* module);
// Calls the record's Init; hostQuit calls Quit and unloads the library.
void hostInit();
void hostQuit();
// The reason the last hostLoadPlugin failed, for messages.
std::string hostLastError();

In_Module* hostModule();
HWND hostMainWindow();
HINSTANCE hostPluginInstance();

// Runs the main window's message loop on the calling thread (the host's
// thread) for that long, so posted end messages are seen.
void hostPumpMessages(int milliseconds);
// Runs the loop until done() holds (checked every few ms) or the time is up.
bool hostPumpUntil(std::function<bool()> done, int timeoutMs);
// Message 1026 seen by the main window since the plug-in was loaded (or
// since hostClearCalls).
int hostEndMessageCount();

// ---------------------------------------------------------------------------
// Call records. Every callback and every outMod operation appends one record,
// from whatever thread it arrives on. Names are the record members' names
// ("SAVSAInit", "SAAddPCMData", "dsp_dosamples", "SetInfo", ...), outMod
// operations are "Out.<member>" ("Out.Open", "Out.Write", ...) and the main
// window's end message is "Main.SongEnded" (args: wParam, lParam).
struct HostCall {
    std::string name;
    std::vector<intptr_t> args;  // as passed; Out.Write: {buffer, bytes}
    DWORD threadId = 0;
    DWORD tickMs = 0;            // GetTickCount when the call arrived
    // Blocks of audio (SAAddPCMData, VSAAddPCMData, dsp_dosamples before
    // processing, Out.Write): the first few frames' sample values, channel by
    // channel; 16-bit samples signed, 8-bit samples as stored (0..255).
    std::vector<int32_t> firstFrames;
};
constexpr int hostRecordedFrames = 4;

std::vector<HostCall> hostCalls();
std::vector<HostCall> hostCallsNamed(const std::string& name);
int hostCallCount(const std::string& name);
void hostClearCalls();

// The DSP stage: dsp_isactive answers `active`; dsp_dosamples rewrites the
// block to framesFactorPercent of its frames (100: unchanged, 200: each frame
// twice), never beyond twice the input, and returns the new frame count.
void hostSetDsp(bool active, int framesFactorPercent);

// The visualisation modes SAGetMode and VSAGetMode answer (default 0).
void hostSetVisualisationModes(int saMode, int vsaMode);

// ---------------------------------------------------------------------------
// The output plug-in lent through outMod

Out_Module* outputModule();
// A buffer of bufferMs of audio at the opened format, drained at real time
// times speedFactor. A speedFactor of 0 stops the clock: then only
// outputAdvanceClock drains. Applies from the next Open (default 2000 ms, 1).
void outputConfigure(int bufferMs, double speedFactor);
// Drains as if that many ms of audio had been heard (a paused output does not
// drain). Lets a test step the clock by hand.
void outputAdvanceClock(int milliseconds);
// Writes everything played into a WAVE file; the file is finished on Close.
// Audio dropped by Flush before it was heard is not in it. Empty or null
// path: no file. Applies from the next Open.
void outputRecordTo(const char* wavPath);

struct OutputFormat {
    bool open = false;
    int sampleRate = 0;
    int channels = 0;
    int bits = 0;
};
OutputFormat outputFormat();
// The bytes written since the last Open or Flush.
std::vector<uint8_t> outputWrittenBytes();
// The last values passed to SetVolume and SetPan (-666 stays -666 here).
int outputVolume();
int outputPan();
bool outputPaused();
// Bytes written but not yet heard.
int outputBufferedBytes();

// ---------------------------------------------------------------------------
// Dialogs and message boxes

struct SeenWindow {
    HWND window = nullptr;
    std::string caption;
    std::string text;    // the static texts, joined by "\n"
    HWND owner = nullptr;
    // MB_ICON* and the MB_ button set, as far as the controls tell: the icon
    // is recognised by its handle, the set by the visible push buttons.
    UINT iconAndButtons = 0;
    std::vector<std::string> buttons;  // visible push buttons' texts
    std::vector<int> buttonIds;        // their control ids, same order
    bool messageBox = false;           // a system message box, not a dialog resource
    DWORD threadId = 0;                // the thread that runs it
};

// Starts a thread that finds every new visible top-level dialog window
// ("#32770") of this process, records it and calls answer(window) on the
// watcher thread. A nonzero result is pressed: a push button's id (IDOK,
// IDYES, ...) is sent as its command, a check box or radio button is clicked.
// 0 leaves the window alone. The answer may read and press controls itself.
void watchForWindows(std::function<int(const SeenWindow&)> answer);
std::vector<SeenWindow> seenWindows();
void clearSeenWindows();
void stopWatching();

// Reads a window as the watcher does.
SeenWindow describeWindow(HWND window);
// A visible dialog of this process with exactly that caption, waited for.
HWND findDialog(const char* caption, int timeoutMs);
std::string controlText(HWND dialog, int id);
bool setControlText(HWND dialog, int id, const char* text);
bool controlChecked(HWND dialog, int id);
bool controlEnabled(HWND dialog, int id);
// Clicks a check box or radio button, or sends a push button's command; for
// an id without a control, sends the command alone (IDCANCEL closes any dialog).
bool pressControl(HWND dialog, int id);
// List view rows and cell texts, read from another thread of the process.
int listViewRowCount(HWND dialog, int id);
std::string listViewCellText(HWND dialog, int id, int row, int column);

// A 24-bit BMP of the window as shown on the screen. The path may end in
// .bmp; a script converts it to PNG where wanted.
bool saveWindowScreenshot(HWND window, const char* bmpPath);
