// Reading a live dialog's controls back for comparison with their table.
#include "ui/dialogTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Copies at most 63 characters of the class name; if the call fails, the zeroed buffer gives an
// empty string, which then fails the comparison.
std::string classOf(HWND window)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Asks by message with a time limit, so a dialog whose thread is stuck costs two seconds instead
// of blocking the test. The buffer starts zeroed, so an unanswered request reads as an empty text.
std::string textOf(HWND window)
{
    char text[512] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                        &copied);
    return text;
}

// With a base unit 6 pixels wide, x 7 and width 7 each map to 10.5, rounded to 11, so the right
// edge is 22; mapping the edge 14 directly would give 21.
RECT pixelsOf(HWND dialog, const ControlRow& row)
{
    // The dialog maps the position and the size each on its own.
    RECT mapped = {row.x, row.y, row.width, row.height};
    MapDialogRect(dialog, &mapped);
    return {mapped.left, mapped.top, mapped.left + mapped.right, mapped.top + mapped.bottom};
}

RECT clientRectOf(HWND dialog, HWND control)
{
    RECT rect;
    GetWindowRect(control, &rect);
    // Treats the RECT as two points, its corners, and moves both from screen to client
    // coordinates.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Bits a dialog template states for a control, apart from WS_CHILD and
// WS_VISIBLE: the kind's own low word, tab stop, group, border, disabled.
constexpr DWORD namedStyleBits = 0xFFFF | WS_TABSTOP | WS_GROUP | WS_BORDER | WS_DISABLED;

} // namespace

// Pairs children and rows by index, then tests tabbing on the handles gathered on the way. A
// failed ASSERT leaves only this function, so the caller's later checks still run.
void expectControlTable(HWND dialog, const std::vector<ControlRow>& rows)
{
    std::vector<HWND> children;
    // Walks direct children only, from the top of the z-order, which for a dialog follows the
    // template; windows nested inside a control are not counted.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    ASSERT_EQ(children.size(), rows.size()) << "controls in the dialog";
    std::vector<HWND> tabStops;
    for (size_t i = 0; i < rows.size(); ++i) {
        const ControlRow& row = rows[i];
        HWND control = children[i];
        SCOPED_TRACE(std::string("control ") + std::to_string(i) + " \"" + row.text + "\"");
        // The template keeps an id in 16 bits, so an id of -1 may come back as 65535; the cast
        // through short makes both -1.
        EXPECT_EQ(static_cast<int>(static_cast<short>(GetDlgCtrlID(control))), row.id);
        EXPECT_EQ(classOf(control), row.className);
        EXPECT_EQ(textOf(control), row.text);
        DWORD style = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE));
        EXPECT_EQ(style & (WS_CHILD | WS_POPUP), static_cast<DWORD>(WS_CHILD));
        DWORD liveStyle = style & namedStyleBits & ~WS_DISABLED;
        DWORD stated = row.style;
        // Accepts only the change from default to plain: a stated WS_TABSTOP | BS_DEFPUSHBUTTON,
        // 0x10001, becomes 0x10000 when the live button is plain. A row stated as plain but found
        // as default still fails.
        if (row.className == std::string("Button") && (stated & BS_TYPEMASK) == BS_DEFPUSHBUTTON &&
            (liveStyle & BS_TYPEMASK) == BS_PUSHBUTTON)
            stated = (stated & ~BS_TYPEMASK) | BS_PUSHBUTTON;
        if ((stated & WS_BORDER) && (GetWindowLongA(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE)) stated &= ~WS_BORDER;
        EXPECT_EQ(liveStyle, stated) << std::hex << "style 0x" << style;
        RECT expected = pixelsOf(dialog, row);
        RECT live = clientRectOf(dialog, control);
        EXPECT_EQ(live.left, expected.left);
        EXPECT_EQ(live.top, expected.top);
        EXPECT_EQ(live.right, expected.right);
        EXPECT_EQ(live.bottom, expected.bottom);
        if (row.style & WS_TABSTOP) tabStops.push_back(control);
    }
    // Tabbing visits the enabled stops in template order and comes round again.
    std::vector<HWND> enabledStops;
    // GetNextDlgTabItem passes over disabled controls, so they must leave the expected ring too.
    for (HWND stop : tabStops)
        if (IsWindowEnabled(stop)) enabledStops.push_back(stop);
    if (enabledStops.empty()) return;
    HWND at = enabledStops.front();
    // One step per stop closes the ring: from A, B and C the expected answers are B, C and, by the
    // modulo, A. The walk goes on from the control actually returned, even after a mismatch.
    for (size_t i = 1; i <= enabledStops.size(); ++i) {
        HWND next = GetNextDlgTabItem(dialog, at, FALSE);
        EXPECT_EQ(next, enabledStops[i % enabledStops.size()]) << "tab stop after control " << GetDlgCtrlID(at);
        at = next;
    }
}

namespace {

// A bounds-checked reader of a dialog template's words.
struct TemplateReader {
    // Borrowed, not owned: it points into the module's resource data.
    const uint8_t* bytes;
    size_t size;
    size_t at = 0;
    // Once set it stays set, so one check after a run of reads covers them all.
    bool failed = false;

    // Reads low byte first: 0x34 0x12 gives 0x1234. Past the end it returns 0 and does not move.
    uint16_t word()
    {
        if (at + 2 > size) {
            failed = true;
            return 0;
        }
        uint16_t value = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        return value;
    }
    uint32_t dword()
    {
        // The low half is read in a statement of its own because the operands of | have no fixed
        // order of evaluation.
        uint32_t low = word();
        return low | static_cast<uint32_t>(word()) << 16;
    }
    // Consumes the terminating zero as well. Characters from 0x80 up become '?', so expected texts
    // can match exactly only in ASCII.
    std::string text()
    {
        std::string value;
        for (uint16_t c = word(); c != 0 && !failed; c = word()) value += c < 0x80 ? static_cast<char>(c) : '?';
        return value;
    }
    // An ordinal (0xFFFF and a number) or a text; 0 alone is empty.
    std::string nameOrOrdinal()
    {
        // Peeks without moving, so text() still gets its first word. The bytes FF FF 80 00 give
        // "#128".
        if (at + 2 <= size && bytes[at] == 0xFF && bytes[at + 1] == 0xFF) {
            word();
            return "#" + std::to_string(word());
        }
        return text();
    }
    // Rounds the offset up to a multiple of four: 18 becomes 20, and 20 stays.
    void alignToDword() { at = (at + 3) & ~static_cast<size_t>(3); }
};

// Brings both stored forms to one spelling: "#129" and "EDIT" both give "Edit". An unknown name is
// returned unchanged.
std::string predefinedClass(const std::string& name)
{
    const char* classes[] = {"Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox"};
    // A class is stored as its atom or its name, in any case.
    for (int i = 0; i < 6; ++i)
        if (name == "#" + std::to_string(0x80 + i) || lstrcmpiA(name.c_str(), classes[i]) == 0) return classes[i];
    return name;
}

} // namespace

// Reads the template strictly in sequence, so each field has to be consumed even when its value is
// unused; a skipped read would shift everything after it.
void expectDialogTemplate(HMODULE module, int id, const TemplateFrame& frame, const std::vector<ControlRow>& rows)
{
    HRSRC found = FindResourceExA(module, reinterpret_cast<LPCSTR>(RT_DIALOG), MAKEINTRESOURCEA(id),
                                  MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT));
    ASSERT_TRUE(found != nullptr) << "dialog " << id << " in language 1049";
    TemplateReader in{static_cast<const uint8_t*>(LockResource(LoadResource(module, found))),
                      SizeofResource(module, found)};
    ASSERT_TRUE(in.bytes != nullptr);
    DWORD style = in.dword();
    // An extended template begins with this value and has another layout, so reading on would
    // compare the wrong fields.
    ASSERT_NE(style, 0xFFFF0001u) << "an extended template";
    EXPECT_EQ(in.dword(), 0u) << "the frame's extended style";
    int count = in.word();
    in.word(), in.word();  // position
    int width = in.word(), height = in.word();
    EXPECT_EQ(in.nameOrOrdinal(), "") << "menu";
    EXPECT_EQ(in.nameOrOrdinal(), "") << "class";
    EXPECT_EQ(in.text(), frame.caption);
    EXPECT_EQ(style, frame.style | DS_SETFONT) << std::hex << style;
    EXPECT_EQ(width, frame.width);
    EXPECT_EQ(height, frame.height);
    // The point size and font name are stored only with this flag; without it the next words would
    // belong to the first control.
    ASSERT_TRUE(style & DS_SETFONT);
    EXPECT_EQ(in.word(), frame.pointSize);
    EXPECT_EQ(in.text(), frame.font);
    ASSERT_EQ(count, static_cast<int>(rows.size())) << "controls in the template";
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(std::string("template control \"") + row.text + "\"");
        // Each control record starts on a four-byte boundary, while the texts before it may end
        // between two.
        in.alignToDword();
        DWORD controlStyle = in.dword();
        DWORD extendedStyle = in.dword();
        int x = static_cast<short>(in.word()), y = static_cast<short>(in.word());
        int cx = static_cast<short>(in.word()), cy = static_cast<short>(in.word());
        int controlId = static_cast<short>(in.word());
        std::string className = predefinedClass(in.nameOrOrdinal());
        std::string text = in.nameOrOrdinal();
        // The count of creation data bytes that follow; they are stepped over to reach the next
        // record.
        uint16_t extra = in.word();
        in.at += extra;
        ASSERT_FALSE(in.failed) << "the template ends early";
        EXPECT_EQ(controlId, row.id);
        EXPECT_EQ(lstrcmpiA(className.c_str(), row.className), 0) << className << ", not " << row.className;  // class names ignore case
        EXPECT_EQ(text, row.text);
        EXPECT_EQ(controlStyle, row.style | WS_CHILD | WS_VISIBLE) << std::hex << controlStyle;
        EXPECT_EQ(extendedStyle, row.extendedStyle) << std::hex << extendedStyle;
        EXPECT_EQ((std::vector<int>{x, y, cx, cy}), (std::vector<int>{row.x, row.y, row.width, row.height}));
    }
}

void expectDialogMatches(HWND dialog, HWND owner, HMODULE module, int id, const TemplateFrame& frame,
                         const std::vector<ControlRow>& rows)
{
    EXPECT_EQ(textOf(dialog), frame.caption);
    DWORD style = static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE));
    DWORD frameBits = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    // Requires all of these bits but allows others.
    EXPECT_EQ(style & frameBits, frameBits) << std::hex << style;
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner);
    RECT expected = {0, 0, frame.width, frame.height};
    MapDialogRect(dialog, &expected);
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, expected.right);
    EXPECT_EQ(client.bottom, expected.bottom);
    RECT outer;
    GetWindowRect(dialog, &outer);
    // Halving odd sizes rounds, so the centres may differ by up to two pixels.
    EXPECT_LE(std::abs((outer.left + outer.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2), 2) << "centred";
    EXPECT_LE(std::abs((outer.top + outer.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2), 2) << "centred";
    expectControlTable(dialog, rows);
    expectDialogTemplate(module, id, frame, rows);
}

// Looks every 10 ms and once more after the last sleep, so a timeout of 0 still gives a real
// answer. Only the requested sleeps are counted, so the wait can last somewhat longer.
bool waitUntilClosed(HWND window, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (!IsWindow(window)) return true;
        Sleep(10);
    }
    return !IsWindow(window);
}
