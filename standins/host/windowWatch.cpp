// Watching the dialogs and message boxes of the process from a thread of its
// own: reading them, answering them, reading and pressing their controls, and
// taking their picture.
#include "standins/host/hostHarness.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "base/byteReader.h"

namespace {

// Also the pause between two looks in findDialog.
constexpr int watchPollMs = 15;
// The message box's text control has this id on every Windows version.
constexpr int messageBoxTextId = 0xFFFF;
// Sent-message timeout: a dialog busy in a nested modal loop still answers.
constexpr UINT readTimeoutMs = 2000;

// Guards seen, which the watcher thread appends to while other threads read or clear it.
std::mutex seenLock;
std::vector<SeenWindow> seen;
std::thread watcher;
// Atomic because stopWatching clears it on one thread while watchLoop reads it on another.
std::atomic<bool> watching{false};

std::string classOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string textOf(HWND window) {
    // WM_GETTEXT through SendMessageTimeout: the window's thread may be
    // another one of the process, and it must not stall the watcher forever.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, readTimeoutMs, &length)) return {};
    // One extra character for the terminator that WM_GETTEXT writes.
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG,
                        readTimeoutMs, &copied);
    // Cuts the terminator off again. If the second message times out, copied is still 0 and the
    // result is empty.
    text.resize(std::min<size_t>(copied, length));
    return text;
}

LONG styleOf(HWND window) { return GetWindowLongA(window, GWL_STYLE); }

// Check boxes, radio buttons and group boxes share the class "Button", so the type bits of the
// style have to tell them apart.
bool isPushButton(HWND control) {
    if (classOf(control) != "Button") return false;
    LONG kind = styleOf(control) & BS_TYPEMASK;
    return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON;
}

// Identifies the icon by its handle: loading a system icon again gives the same shared handle, so
// comparing is enough. Returns 0 for no icon, an unknown icon or a timeout.
UINT iconKind(HWND iconControl) {
    DWORD_PTR icon = 0;
    SendMessageTimeoutA(iconControl, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, readTimeoutMs, &icon);
    if (!icon) return 0;
    const struct {
        LPCSTR id;
        UINT flag;
    } icons[] = {
        {IDI_EXCLAMATION, MB_ICONEXCLAMATION},
        {IDI_HAND, MB_ICONHAND},
        {IDI_QUESTION, MB_ICONQUESTION},
        {IDI_ASTERISK, MB_ICONASTERISK},
    };
    for (const auto& known : icons)
        if (reinterpret_cast<DWORD_PTR>(LoadIconA(nullptr, known.id)) == icon) return known.flag;
    return 0;
}

// Works on its own copy of the ids, so sorting leaves the caller's list in the order the buttons
// were found. Both sides are sorted, so order does not matter: {IDYES, IDNO, IDCANCEL} is 6, 7, 2,
// becomes 2, 6, 7 and matches MB_YESNOCANCEL. A set that matches no row also gives MB_OK.
UINT buttonSet(std::vector<int> ids) {
    std::sort(ids.begin(), ids.end());
    const struct {
        std::vector<int> ids;
        UINT flag;
    } sets[] = {
        {{IDOK}, MB_OK},
        {{IDOK, IDCANCEL}, MB_OKCANCEL},
        {{IDABORT, IDRETRY, IDIGNORE}, MB_ABORTRETRYIGNORE},
        {{IDCANCEL, IDYES, IDNO}, MB_YESNOCANCEL},
        {{IDYES, IDNO}, MB_YESNO},
        {{IDCANCEL, IDRETRY}, MB_RETRYCANCEL},
    };
    for (const auto& known : sets) {
        std::vector<int> sorted = known.ids;
        std::sort(sorted.begin(), sorted.end());
        if (sorted == ids) return known.flag;
    }
    return MB_OK;
}

// What readChild gathers over one enumeration, for describeWindow to combine afterwards. The two
// flags work in opposite directions: hasBoxText must be shown by a control, while onlyBoxControls
// holds until a control disproves it.
struct ChildScan {
    SeenWindow* window = nullptr;
    std::vector<std::string> texts;
    UINT icon = 0;
    bool hasBoxText = false;
    bool onlyBoxControls = true;
};

BOOL CALLBACK readChild(HWND child, LPARAM context) {
    auto& scan = *reinterpret_cast<ChildScan*>(context);
    // EnumChildWindows also walks through grandchildren. Returning TRUE keeps the enumeration
    // going.
    if (GetParent(child) != scan.window->window) return TRUE;  // direct children only
    std::string kind = classOf(child);
    int id = GetDlgCtrlID(child);
    bool visible = (styleOf(child) & WS_VISIBLE) != 0;
    if (kind == "Static") {
        // An icon control is a "Static" too, but its content is a picture, so it must not add to
        // the texts.
        if ((styleOf(child) & SS_TYPEMASK) == SS_ICON) {
            if (visible) scan.icon = iconKind(child);
        } else if (visible) {
            scan.texts.push_back(textOf(child));
            if (id == messageBoxTextId) scan.hasBoxText = true;
        }
    } else if (isPushButton(child)) {
        if (visible) {
            scan.window->buttons.push_back(textOf(child));
            scan.window->buttonIds.push_back(id);
        }
        // IDOK to IDCONTINUE, 1 to 11, are the standard message box answers. Hidden buttons are
        // checked as well, though they are not listed above.
        if (id < IDOK || id > IDCONTINUE) scan.onlyBoxControls = false;
    } else {
        // An edit field, list, check box or other control means this is an ordinary dialog.
        scan.onlyBoxControls = false;
    }
    return TRUE;
}

// A null caption accepts dialogs with any title.
struct TopScan {
    std::vector<HWND> dialogs;
    const char* caption;
};

BOOL CALLBACK collectDialog(HWND window, LPARAM context) {
    auto& scan = *reinterpret_cast<TopScan*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // "#32770" is the system's window class for dialogs, which message boxes share. These checks
    // come before the caption is read, so no message is sent to windows of other processes.
    if (process != GetCurrentProcessId() || classOf(window) != "#32770" || !IsWindowVisible(window)) return TRUE;
    if (scan.caption && textOf(window) != scan.caption) return TRUE;
    scan.dialogs.push_back(window);
    return TRUE;
}

std::vector<HWND> visibleDialogs(const char* caption) {
    TopScan scan{{}, caption};
    EnumWindows(collectDialog, reinterpret_cast<LPARAM>(&scan));
    return scan.dialogs;
}

// Builds the same WM_COMMAND a clicked button sends its parent: the id in the low word and
// BN_CLICKED in the high word. It is posted even if the dialog has no control with that id; the
// control handle is then null.
void postCommand(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// Runs on the watcher thread and handles a dialog once, when it first appears. The answer callback
// runs here too, so it must not call stopWatching or watchForWindows, which would have this thread
// join itself. While it runs, no other dialog is noticed.
void watchLoop(std::function<int(const SeenWindow&)> answer) {
    std::set<HWND> known;
    while (watching) {
        std::vector<HWND> dialogs = visibleDialogs(nullptr);
        // Forget windows that are gone, so a reused handle counts as new.
        for (auto it = known.begin(); it != known.end();)
            it = std::find(dialogs.begin(), dialogs.end(), *it) == dialogs.end() ? known.erase(it) : std::next(it);
        for (HWND dialog : dialogs) {
            // The insertion fails for a window that was already handled in an earlier pass.
            if (!known.insert(dialog).second) continue;
            // A message box can be visible before its dialog procedure has set
            // the caption and the text. A sent message is handled only once the
            // window's thread is back in its message loop, after that set-up.
            DWORD_PTR ignored = 0;
            SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
            SeenWindow window = describeWindow(dialog);
            {
                // The lock is held only for the append, so the callback below can itself call
                // seenWindows or clearSeenWindows.
                std::lock_guard<std::mutex> guard(seenLock);
                seen.push_back(window);
            }
            // Without a callback, or when it returns 0, the window is recorded and left open. The
            // window is checked again because it may have closed while the callback ran.
            int id = answer ? answer(window) : 0;
            if (id != 0 && IsWindow(dialog)) pressControl(dialog, id);
        }
        Sleep(watchPollMs);
    }
}

}  // namespace

// Reads the window from whichever thread calls it. Texts are sent for with a timeout, so a hung
// dialog yields empty strings after a delay.
SeenWindow describeWindow(HWND window) {
    SeenWindow seenWindow;
    seenWindow.window = window;
    seenWindow.caption = textOf(window);
    seenWindow.owner = GetWindow(window, GW_OWNER);
    seenWindow.threadId = GetWindowThreadProcessId(window, nullptr);
    ChildScan scan;
    scan.window = &seenWindow;
    EnumChildWindows(window, readChild, reinterpret_cast<LPARAM>(&scan));
    for (size_t i = 0; i < scan.texts.size(); ++i) seenWindow.text += (i ? "\n" : "") + scan.texts[i];
    // Both are needed: an ordinary dialog may have only a label and an OK button, but then lacks
    // the special text id.
    seenWindow.messageBox = scan.hasBoxText && scan.onlyBoxControls;
    // Has the same form as the type argument of MessageBox: a question icon with Yes and No gives
    // 0x20 | 0x04 = 0x24.
    seenWindow.iconAndButtons = scan.icon | (seenWindow.buttonIds.empty() ? 0 : buttonSet(seenWindow.buttonIds));
    return seenWindow;
}

void watchForWindows(std::function<int(const SeenWindow&)> answer) {
    // The old thread must be joined first, since assigning to a std::thread that is still joinable
    // ends the process. The windows already recorded are kept.
    stopWatching();
    // Set before the thread starts, or its loop could find false and end at once.
    watching = true;
    watcher = std::thread(watchLoop, std::move(answer));
}

std::vector<SeenWindow> seenWindows() {
    std::lock_guard<std::mutex> guard(seenLock);
    return seen;
}

void clearSeenWindows() {
    std::lock_guard<std::mutex> guard(seenLock);
    seen.clear();
}

void stopWatching() {
    // The loop looks at the flag between passes, so the join can last through a running callback
    // and the poll pause. Does nothing if no watcher runs. It has to be called before the process
    // exits normally, because destroying a joinable std::thread terminates the program.
    watching = false;
    if (watcher.joinable()) watcher.join();
}

HWND findDialog(const char* caption, int timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        std::vector<HWND> dialogs = visibleDialogs(caption);
        // Looks before it checks the time, so a timeout of 0 still makes one attempt.
        if (!dialogs.empty()) return dialogs.front();
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        if (GetTickCount() - start >= static_cast<DWORD>(timeoutMs)) return nullptr;
        Sleep(watchPollMs);
    }
}

std::string controlText(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    return control ? textOf(control) : std::string();
}

bool setControlText(HWND dialog, int id, const char* text) {
    HWND control = GetDlgItem(dialog, id);
    DWORD_PTR result = 0;
    // False when the control is missing or does not answer in time.
    return control && SendMessageTimeoutA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                                          readTimeoutMs, &result);
}

bool controlChecked(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    DWORD_PTR state = 0;
    if (!control) return false;
    SendMessageTimeoutA(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, readTimeoutMs, &state);
    // The third, indeterminate state of a check box counts as not checked.
    return state == BST_CHECKED;
}

bool controlEnabled(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    return control && IsWindowEnabled(control);
}

// Posted, never sent: a press may open a nested modal box that this same
// thread has to answer next.
bool pressControl(HWND dialog, int id) {
    if (!IsWindow(dialog)) return false;
    HWND control = GetDlgItem(dialog, id);
    // Check boxes and radio buttons get a real click, because a WM_COMMAND to the dialog alone
    // would not change their mark. Push buttons and ids without a control go through postCommand.
    if (control && classOf(control) == "Button" && !isPushButton(control))
        return PostMessageA(control, BM_CLICK, 0, 0) != 0;
    postCommand(dialog, id);
    // Says that the dialog existed, not that it has handled the command yet.
    return true;
}

int listViewRowCount(HWND dialog, int id) {
    HWND list = GetDlgItem(dialog, id);
    DWORD_PTR rows = 0;
    // -1 tells a missing control from an empty list; a list that does not answer in time gives 0.
    if (!list) return -1;
    SendMessageTimeoutA(list, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, readTimeoutMs, &rows);
    return static_cast<int>(rows);
}

std::string listViewCellText(HWND dialog, int id, int row, int column) {
    HWND list = GetDlgItem(dialog, id);
    if (!list) return {};
    char text[512] = {};
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = text;
    // Room for 511 characters and the terminator; longer cell text is cut.
    item.cchTextMax = sizeof text;
    DWORD_PTR copied = 0;
    // One address space: the list view can write into our buffer directly.
    SendMessageTimeoutA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item), SMTO_ABORTIFHUNG, readTimeoutMs,
                        &copied);
    return std::string(text, strnlen(text, sizeof text));
}

bool saveWindowScreenshot(HWND window, const char* bmpPath) {
    RECT frame;
    if (!GetWindowRect(window, &frame)) return false;
    int width = frame.right - frame.left;
    int height = frame.bottom - frame.top;
    if (width <= 0 || height <= 0) return false;
    // Bring it up and let it paint before the screen is read.
    SetForegroundWindow(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Sleep(200);

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    bool copied = BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY) != 0;
    // If the screen cannot be copied, the window is asked to draw itself into the bitmap instead.
    if (!copied) copied = PrintWindow(window, memory, 0) != 0;
    // GetDIBits requires that the bitmap is not selected into a device context.
    SelectObject(memory, previous);

    // BMP rows are padded to a multiple of 4 bytes: 101 pixels take 303 bytes, and (303 + 3) & ~3
    // gives 304.
    int rowBytes = (width * 3 + 3) & ~3;
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * height);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file stores it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Anything but the full number of rows counts as a failure. The result is only kept here, so
    // the handles below are released on both paths.
    bool read = copied && GetDIBits(memory, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS) == height;
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!read) return false;

    // A 14-byte file header and a 40-byte info header, so the pixels start at offset 54. An image
    // of 101 by 10 pixels makes a file of 54 + 3040 = 3094 bytes.
    constexpr uint32_t headerBytes = 14 + 40;
    uint8_t header[headerBytes] = {};
    header[0] = 'B';
    header[1] = 'M';
    storeU32le(header + 2, headerBytes + static_cast<uint32_t>(pixels.size()));
    storeU32le(header + 10, headerBytes);
    storeU32le(header + 14, 40);
    storeU32le(header + 18, static_cast<uint32_t>(width));
    storeU32le(header + 22, static_cast<uint32_t>(height));
    storeU16le(header + 26, 1);
    storeU16le(header + 28, 24);
    storeU32le(header + 34, static_cast<uint32_t>(pixels.size()));
    HANDLE file = CreateFileA(bmpPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    // A short write counts as a failure too, and then the pixels are not attempted. The file is
    // closed either way, and whatever was written stays on disk.
    bool ok = WriteFile(file, header, headerBytes, &done, nullptr) && done == headerBytes;
    ok = ok && WriteFile(file, pixels.data(), static_cast<DWORD>(pixels.size()), &done, nullptr) && done == pixels.size();
    CloseHandle(file);
    return ok;
}
