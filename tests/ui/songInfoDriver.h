// Drives the plug-in's Song information window from a thread of the test
// program while the host's thread sits in InfoBox: finding the window and
// the boxes it shows, reading and setting its list, its track bar and its
// buttons, and answering the save-file dialog and the folder browser.
#pragma once
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "playback/playbackSession.h"

constexpr char pluginCaption[] = "Zorvik's Tarnwick ";
constexpr char songInfoCaption[] = "Song information";
constexpr int playButton = 1048, grabButton = 1049, grabCheckedButton = 1050, checkAllButton = 1051;
constexpr int sampleList = 1044, volumeBar = 1019, pathText = 1042, titleText = 1043, messageEdit = 1045;

// Waits for `done`, polling; true when it came in time.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

// The plug-in's message box now shown (caption pluginCaption), read whole.
bool waitForBox(SeenWindow& box, int timeoutMs = 5000);

// Opens the window on `file` through the plug-in's InfoBox on this (the
// host's) thread, while `script` runs on a thread of its own. Whatever the
// script leaves open afterwards is answered and closed, so the test goes on.
void runInfoBox(PlaybackSession& session, const std::string& file, const std::function<void()>& script);
// The window itself, waited for.
HWND waitForSongInfo(int timeoutMs = 10000);

// The list: focus (and select) a row, check boxes, header texts.
void focusRow(HWND window, int row);
bool rowChecked(HWND window, int row);
void setRowChecked(HWND window, int row, bool checked);
std::wstring headerText(HWND window, int column);

int volumePosition(HWND window);
void setVolumePosition(HWND window, int position);

// Posts the close command (the frame's close box).
void postClose(HWND window);

// The save-file dialog "Save as...": its file-name text, and saving under
// `path` with the filter at `filterIndex` (1-based) chosen first.
HWND waitForSaveDialog(int timeoutMs = 5000);
std::string saveDialogFileName(HWND save);
bool saveAs(HWND save, const std::string& path, int filterIndex = 1);

// A system message box of this process with that caption, or null.
HWND findMessageBox(const char* caption);

// The folder browser: chooses `folder` and presses OK.
HWND waitForFolderBrowser(int timeoutMs = 5000);
bool chooseFolder(HWND browser, const std::string& folder);

// Files of a folder (names only), and making an empty one.
std::vector<std::string> folderFiles(const std::string& folder);
std::string emptyFolder(const std::string& name);
