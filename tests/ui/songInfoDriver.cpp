// Driving the Song information window from a second thread of the test.
#include "ui/songInfoDriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "support/testFiles.h"

namespace {

constexpr UINT sendTimeoutMs = 2000;
// Controls of the Explorer-style file dialog.
constexpr int fileTypeCombo = 0x470;     // cmb1
constexpr int fileNameCombo = 0x47C;     // cmb13
constexpr int fileNameEdit = 0x480;      // edt1

// Returns 0 when the window does not answer in time, which a caller cannot tell from a real answer
// of 0.
LRESULT sendTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, sendTimeoutMs, &result);
    return static_cast<LRESULT>(result);
}

HWND listOf(HWND window) { return GetDlgItem(window, sampleList); }

struct ChildSearch {
    const char* className;
    bool found;
};

// Returning FALSE stops the enumeration at the first hit. EnumChildWindows also visits nested
// children, so the class may sit at any depth.
BOOL CALLBACK findChildClass(HWND child, LPARAM context)
{
    auto& search = *reinterpret_cast<ChildSearch*>(context);
    char name[64] = {};
    GetClassNameA(child, name, sizeof name);
    if (std::strcmp(name, search.className) == 0) {
        search.found = true;
        return FALSE;
    }
    return TRUE;
}

// The first visible dialog window of this process that `matches`.
struct DialogSearch {
    std::function<bool(HWND)> matches;
    HWND found;
};

// "#32770" is the system's class for dialogs and message boxes alike. The cheap tests come first,
// so `matches` sees only visible dialogs of this process.
BOOL CALLBACK findMatchingDialog(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<DialogSearch*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (process != GetCurrentProcessId() || std::strcmp(name, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
    if (!search.matches(window)) return TRUE;
    search.found = window;
    return FALSE;
}

// The result of EnumWindows is ignored because a callback that stops early makes it report
// failure; `found` alone tells the outcome, and stays null without a match.
HWND findVisibleDialog(std::function<bool(HWND)> matches)
{
    DialogSearch search{std::move(matches), nullptr};
    EnumWindows(findMatchingDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool hasChildOfClass(HWND window, const char* className)
{
    ChildSearch child{className, false};
    EnumChildWindows(window, findChildClass, reinterpret_cast<LPARAM>(&child));
    return child.found;
}

// Answers and closes whatever of the plug-in is still open.
void closeLeftovers()
{
    // Closes one window a round and looks again, as closing one can bring up or take away another.
    // The limit of 50 rounds keeps a window that refuses to close from holding the test forever.
    for (int round = 0; round < 50; ++round) {
        HWND box = findDialog(pluginCaption, 0);
        HWND prompt = findMessageBox("Save as...");
        HWND save = findDialog("Save as...", 0);
        HWND browser = waitForFolderBrowser(0);
        HWND window = findDialog(songInfoCaption, 0);
        // Boxes and pickers go before the information window, which cannot be closed properly
        // while a modal window stands over it. The last listed button is pressed, or IDOK if none
        // is listed.
        if (box) pressControl(box, describeWindow(box).buttonIds.empty() ? IDOK : describeWindow(box).buttonIds.back());
        else if (prompt) pressControl(prompt, IDNO);
        else if (save) pressControl(save, IDCANCEL);
        else if (browser) pressControl(browser, IDCANCEL);
        else if (window) pressControl(window, IDOK);
        else return;
        Sleep(100);
    }
}

} // namespace

// Tests the condition before the clock, so a timeout of 0 still tries once. The unsigned
// subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (done()) return true;
        if (GetTickCount() - start >= static_cast<DWORD>(timeoutMs)) return false;
        Sleep(5);
    }
}

// Leaves `box` untouched when no box appears in time.
bool waitForBox(SeenWindow& box, int timeoutMs)
{
    HWND window = findDialog(pluginCaption, timeoutMs);
    if (!window) return false;
    // Handled once its thread is back in its loop, after the box's set-up.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
    box = describeWindow(window);
    return true;
}

// InfoBox occupies the calling thread while its window is open, so the script acts from another. A
// failed ASSERT in the script returns from the script only; closeLeftovers still runs, which lets
// InfoBox return. The join keeps the captured references valid for the thread's whole life.
void runInfoBox(PlaybackSession& session, const std::string& file, const std::function<void()>& script)
{
    std::thread driver([&] {
        script();
        closeLeftovers();
    });
    // InfoBox is given a writable, zero-terminated copy of the path.
    std::vector<char> path(file.begin(), file.end());
    path.push_back('\0');
    EXPECT_EQ(session.plugin().InfoBox(path.data(), hostMainWindow()), 0);
    driver.join();
}

HWND waitForSongInfo(int timeoutMs)
{
    HWND window = findDialog(songInfoCaption, timeoutMs);
    // The empty message is answered only when the window's thread handles messages again, so the
    // script does not touch a half-built window.
    if (window) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
    }
    return window;
}

// Passes a pointer to a local structure, which works because the list is in this process and the
// send waits for the answer. The same holds for the other list and tree helpers.
void focusRow(HWND window, int row)
{
    LVITEMA item = {};
    item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    item.state = LVIS_FOCUSED | LVIS_SELECTED;
    sendTo(listOf(window), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// A list view keeps its check box as a state image counted from 1: 1 is clear, 2 is ticked, so a
// ticked row reads 0x2000. An unanswered request counts as not checked.
bool rowChecked(HWND window, int row)
{
    LRESULT state = sendTo(listOf(window), LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK);
    return (state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
}

void setRowChecked(HWND window, int row, bool checked)
{
    LVITEMA item = {};
    // The mask confines the change to the check box, so focus and selection stay as they were.
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    sendTo(listOf(window), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Uses the wide message so that a title outside the ANSI code page arrives intact; at most 63
// characters are read.
std::wstring headerText(HWND window, int column)
{
    wchar_t text[64] = {};
    LVCOLUMNW info = {};
    info.mask = LVCF_TEXT;
    info.pszText = text;
    info.cchTextMax = 64;
    DWORD_PTR result = 0;
    SendMessageTimeoutW(listOf(window), LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info),
                        SMTO_ABORTIFHUNG, sendTimeoutMs, &result);
    return text;
}

int volumePosition(HWND window)
{
    return static_cast<int>(sendTo(GetDlgItem(window, volumeBar), TBM_GETPOS, 0, 0));
}

// Moves the thumb and redraws it, but a trackbar sends its parent no scroll message for
// TBM_SETPOS.
void setVolumePosition(HWND window, int position)
{
    sendTo(GetDlgItem(window, volumeBar), TBM_SETPOS, TRUE, position);
}

// Posted rather than sent, so the script goes on at once even if closing opens a box that waits
// for an answer.
void postClose(HWND window)
{
    PostMessageA(window, WM_CLOSE, 0, 0);
}

HWND waitForSaveDialog(int timeoutMs)
{
    HWND save = findDialog("Save as...", timeoutMs);
    if (save) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutA(save, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
    }
    return save;
}

namespace {
// The name field is a combo box in some forms of the dialog and a plain edit in others; the combo
// is preferred, and null means neither exists.
HWND fileNameControl(HWND save)
{
    HWND control = GetDlgItem(save, fileNameCombo);
    return control ? control : GetDlgItem(save, fileNameEdit);
}
} // namespace

std::string saveDialogFileName(HWND save)
{
    char text[MAX_PATH] = {};
    sendTo(fileNameControl(save), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

// `filterIndex` counts from 1, so 3 selects combo entry 2, while 1 leaves the dialog's current
// type alone. The type is set before the name, so anything the dialog does to the name on a change
// of type is overwritten.
bool saveAs(HWND save, const std::string& path, int filterIndex)
{
    if (filterIndex != 1) {
        HWND types = GetDlgItem(save, fileTypeCombo);
        if (!types) return false;
        // CB_SETCURSEL does not notify the parent, so without the two commands below the dialog
        // would not learn of the new type.
        sendTo(types, CB_SETCURSEL, static_cast<WPARAM>(filterIndex - 1), 0);
        // As the user's choice arrives: the selection ends, then it changed.
        sendTo(save, WM_COMMAND, MAKEWPARAM(fileTypeCombo, CBN_SELENDOK), reinterpret_cast<LPARAM>(types));
        sendTo(save, WM_COMMAND, MAKEWPARAM(fileTypeCombo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
    }
    HWND name = fileNameControl(save);
    if (!name) return false;
    sendTo(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    return pressControl(save, IDOK);
}

// Looks once, without waiting. The `messageBox` test separates a prompt from a file dialog with
// the same caption, as closeLeftovers needs for "Save as...".
HWND findMessageBox(const char* caption)
{
    return findVisibleDialog([caption](HWND window) {
        SeenWindow seen = describeWindow(window);
        return seen.messageBox && seen.caption == caption;
    });
}

// Knows the browser by its tree control, not its caption. A timeout of 0 looks just once.
HWND waitForFolderBrowser(int timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND browser = findVisibleDialog([](HWND window) { return hasChildOfClass(window, "SysTreeView32"); });
        if (browser) {
            DWORD_PTR ignored = 0;
            SendMessageTimeoutA(browser, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
            return browser;
        }
        if (GetTickCount() - start >= static_cast<DWORD>(timeoutMs)) return nullptr;
        Sleep(10);
    }
}

namespace {

std::string treeItemText(HWND tree, HTREEITEM item)
{
    char text[MAX_PATH] = {};
    TVITEMA info = {};
    info.mask = TVIF_TEXT;
    info.hItem = item;
    info.pszText = text;
    info.cchTextMax = sizeof text;
    sendTo(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&info));
    return text;
}

// Expands `parent` (the browser fills in its children then) and returns the
// first child whose text `matches`.
HTREEITEM expandedChild(HWND tree, HTREEITEM parent, const std::function<bool(const std::string&)>& matches)
{
    // Expansion must come first: before it the parent may have no children to walk.
    sendTo(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
    for (auto child = reinterpret_cast<HTREEITEM>(sendTo(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
         child; child = reinterpret_cast<HTREEITEM>(sendTo(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child))))
        if (matches(treeItemText(tree, child))) return child;
    return nullptr;
}

bool sameName(const std::string& a, const std::string& b)
{
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

} // namespace

// Walks the browser's tree as a user clicks through it: the computer, the
// drive, then each folder of the path.
bool chooseFolder(HWND browser, const std::string& folder)
{
    HWND tree = FindWindowExA(browser, nullptr, "SysTreeView32", nullptr);
    // Accepts only a path that begins with a drive, such as "C:\", because the walk below starts
    // at fixed positions in it.
    if (!tree || folder.size() < 3 || folder[1] != ':') return false;
    auto root = reinterpret_cast<HTREEITEM>(sendTo(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    HTREEITEM computer = expandedChild(tree, root, [](const std::string& text) {
        return sameName(text, "My Computer") || sameName(text, "Computer") || sameName(text, "This PC");
    });
    std::string drive = folder.substr(0, 2);
    // The drive's label may hold the letter in brackets, as in "Local Disk (C:)", or begin with
    // it.
    HTREEITEM item = computer ? expandedChild(tree, computer, [&](const std::string& text) {
        return text.find("(" + drive + ")") != std::string::npos || sameName(text.substr(0, 2), drive);
    }) : nullptr;
    // Starts after "C:\". For "C:\tmp\out" it takes "tmp" from 3, moves to 7 and takes "out".
    // Empty names from doubled or trailing backslashes are skipped, and a missing folder makes
    // `item` null and ends the walk.
    size_t at = 3;
    while (item && at < folder.size()) {
        size_t end = folder.find('\\', at);
        if (end == std::string::npos) end = folder.size();
        std::string name = folder.substr(at, end - at);
        at = end + 1;
        if (name.empty()) continue;
        item = expandedChild(tree, item, [&](const std::string& text) { return sameName(text, name); });
    }
    if (!item) return false;
    // OK returns the selected item, so the selection has to be made before the press.
    sendTo(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    return pressControl(browser, IDOK);
}

// Lists subfolders as well as files, in the file system's order, so callers that compare should
// sort. A folder that cannot be searched gives an empty list.
std::vector<std::string> folderFiles(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (std::strcmp(found.cFileName, ".") && std::strcmp(found.cFileName, "..")) names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

std::string emptyFolder(const std::string& name)
{
    std::string folder = windowsPath(testScratchDirectory() + "/" + name);
    CreateDirectoryA(folder.c_str(), nullptr);
    // The names are collected before anything is deleted, so the deletions cannot disturb the
    // search.
    for (const std::string& file : folderFiles(folder)) {
        std::string path = folder + "\\" + file;
        // RemoveDirectoryA fails on a plain file, which then goes to DeleteFileA.
        if (!RemoveDirectoryA(path.c_str())) DeleteFileA(path.c_str());
    }
    return folder;
}
