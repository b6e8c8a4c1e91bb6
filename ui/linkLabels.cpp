// The link labels: their table, their window procedure and their drawing.
#include "ui/linkLabels.h"

#include <shellapi.h>

#include <cstring>

#include "ui/aboutIds.h"

LinkLabel linkLabels[linkLabelCount];

namespace {

struct LinkText {
    const char* text;
    const char* target;
};

// The author's mail address, the sound library maker's site, the
// information site (shown by its name, not its host name).
const LinkText linkTexts[linkLabelCount] = {
    {"mail@tw.test", "mailto:mail@tw.test"},
    {"www.soundlib.test", "https://www.soundlib.test/"},
    {"Tarnwick Info", "https://info.tw.test/"},
};

// Indexed by state, as 0x00BBGGRR: dark blue, blue, red.
const COLORREF stateColours[] = {0xBC0000, 0xFF0000, 222};

HINSTANCE handCursorInstance;

LinkLabel* labelOf(HWND window)
{
    for (LinkLabel& label : linkLabels)
        if (label.window == window) return &label;
    return nullptr;
}

// The text is drawn at the client area's corner in opaque mode, so its cells
// take the button face colour behind the underlined letters.
void drawLabel(const LinkLabel& label, HDC dc)
{
    if (!label.text) return;
    LOGFONTA look = {};
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof look, &look);
    look.lfUnderline = 1;
    HFONT font = CreateFontIndirectA(&look);
    HGDIOBJ previousFont = SelectObject(dc, font);
    SetTextColor(dc, stateColours[label.state]);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    TextOutA(dc, 0, 0, label.text, static_cast<int>(std::strlen(label.text)));
    SelectObject(dc, previousFont);
    DeleteObject(font);
}

void redrawLabel(const LinkLabel& label)
{
    HDC dc = GetDC(label.window);
    drawLabel(label, dc);
    ReleaseDC(label.window, dc);
}

void setState(LinkLabel& label, int state)
{
    label.state = state;
    redrawLabel(label);
}

bool outsideClient(HWND window, LPARAM point)
{
    RECT client;
    GetClientRect(window, &client);
    POINT at = {static_cast<short>(LOWORD(point)), static_cast<short>(HIWORD(point))};
    return !PtInRect(&client, at);
}

// Entering the label captures the mouse, so leaving it is seen as a move
// outside; releasing the capture (or losing it to another window) sends
// WM_CAPTURECHANGED, which is where a label becomes normal again. A press
// dragged off is therefore normal before its release, and opens nothing.
LRESULT CALLBACK linkLabelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LinkLabel* label = labelOf(window);
    if (!label) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        drawLabel(*label, dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_SETCURSOR:
        SetCapture(window);
        label->state = linkStateHovered;
        SetCursor(LoadCursorA(handCursorInstance, MAKEINTRESOURCEA(IDC_HAND_CURSOR)));
        redrawLabel(*label);
        return 0;
    case WM_NCHITTEST:
        // Static controls without the notify style let the mouse through.
        return HTCLIENT;
    case WM_MOUSEMOVE:
        if (outsideClient(window, lParam)) ReleaseCapture();
        return 0;
    case WM_LBUTTONDOWN:
        setState(*label, linkStatePressed);
        return 0;
    case WM_LBUTTONUP:
        if (label->state == linkStatePressed) ShellExecuteA(nullptr, "open", label->target, nullptr, nullptr, SW_SHOW);
        return 0;
    case WM_CAPTURECHANGED:
        label->state = linkStateNormal;
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        redrawLabel(*label);
        return 0;
    }
    return CallWindowProcA(label->previousProc, window, message, wParam, lParam);
}

} // namespace

void fillLinkLabels()
{
    for (int i = 0; i < linkLabelCount; ++i) {
        linkLabels[i].text = linkTexts[i].text;
        linkLabels[i].target = linkTexts[i].target;
    }
}

void attachLinkLabels(HWND dialog, HINSTANCE cursorInstance)
{
    handCursorInstance = cursorInstance;
    for (int i = 0; i < linkLabelCount; ++i) {
        LinkLabel& label = linkLabels[i];
        label.window = GetDlgItem(dialog, firstLinkControl + i);
        label.state = linkStateNormal;
        label.previousProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(label.window, GWLP_WNDPROC));
        SetWindowLongPtrA(label.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(linkLabelProc));
    }
}

void detachLinkLabels()
{
    for (LinkLabel& label : linkLabels)
        SetWindowLongPtrA(label.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(label.previousProc));
}
