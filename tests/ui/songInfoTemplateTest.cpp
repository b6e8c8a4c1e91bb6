// The Song information window's dialog template as the plug-in DLL carries
// it: read back from the DLL's resources and decoded field by field, then
// held against the window's table of controls (id, kind, text, position,
// size, styles, and the order, which is the tab order).
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/pluginFolder.h"

namespace {

constexpr WORD dialogResource = 102;
constexpr WORD russian = MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT);  // 1049

// Reads the template's little-endian words, never past its end.
struct TemplateReader {
    const uint8_t* bytes;
    size_t size;
    size_t position = 0;
    bool failed = false;

    uint16_t word()
    {
        if (position + 2 > size) {
            failed = true;
            return 0;
        }
        uint16_t value = static_cast<uint16_t>(bytes[position] | (bytes[position + 1] << 8));
        position += 2;
        return value;
    }
    uint32_t dword()
    {
        uint32_t low = word();
        return low | (static_cast<uint32_t>(word()) << 16);
    }
    std::wstring text()
    {
        std::wstring value;
        for (uint16_t c = word(); c != 0 && !failed; c = word()) value.push_back(static_cast<wchar_t>(c));
        return value;
    }
    // A name or ordinal field: 0xFFFF and an ordinal, or a text.
    std::wstring nameOrOrdinal(uint16_t& ordinal)
    {
        ordinal = 0;
        if (position + 2 <= size && bytes[position] == 0xFF && bytes[position + 1] == 0xFF) {
            word();
            ordinal = word();
            return L"";
        }
        return text();
    }
    void alignToDword() { position = (position + 3) & ~static_cast<size_t>(3); }
};

struct Control {
    DWORD style;
    DWORD extendedStyle;
    int x, y, cx, cy;
    int id;
    std::wstring kind;  // the window class, predefined ones by their names
    std::wstring text;
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD extendedStyle = 0;
    int cx = 0, cy = 0;
    std::wstring caption;
    int pointSize = 0;
    std::wstring font;
    std::vector<Control> controls;
    bool decoded = false;
};

std::wstring predefinedClass(uint16_t atom)
{
    switch (atom) {
    case 0x80: return L"Button";
    case 0x81: return L"Edit";
    case 0x82: return L"Static";
    case 0x83: return L"ListBox";
    case 0x84: return L"ScrollBar";
    case 0x85: return L"ComboBox";
    default: return L"atom " + std::to_wstring(atom);
    }
}

DialogTemplate decodeTemplate(const uint8_t* bytes, size_t size)
{
    DialogTemplate dialog;
    TemplateReader in{bytes, size};
    dialog.style = in.dword();
    dialog.extendedStyle = in.dword();
    if ((dialog.style & 0xFFFF0000u) == 0xFFFF0000u) return dialog;  // an extended template: not this window's form
    uint16_t count = in.word();
    in.word();  // x
    in.word();  // y
    dialog.cx = static_cast<int16_t>(in.word());
    dialog.cy = static_cast<int16_t>(in.word());
    uint16_t ordinal = 0;
    in.nameOrOrdinal(ordinal);  // menu
    in.nameOrOrdinal(ordinal);  // class
    dialog.caption = in.text();
    if (dialog.style & DS_SETFONT) {
        dialog.pointSize = in.word();
        dialog.font = in.text();
    }
    for (uint16_t i = 0; i < count && !in.failed; ++i) {
        in.alignToDword();
        Control control;
        control.style = in.dword();
        control.extendedStyle = in.dword();
        control.x = static_cast<int16_t>(in.word());
        control.y = static_cast<int16_t>(in.word());
        control.cx = static_cast<int16_t>(in.word());
        control.cy = static_cast<int16_t>(in.word());
        control.id = static_cast<int16_t>(in.word());
        std::wstring kind = in.nameOrOrdinal(ordinal);
        control.kind = kind.empty() ? predefinedClass(ordinal) : kind;
        control.text = in.nameOrOrdinal(ordinal);
        uint16_t extraBytes = in.word();
        in.position += extraBytes;
        dialog.controls.push_back(control);
    }
    dialog.decoded = !in.failed;
    return dialog;
}

BOOL CALLBACK collectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found)
{
    reinterpret_cast<std::vector<WORD>*>(found)->push_back(language);
    return TRUE;
}

TEST(SongInfoTemplate, DialogResource102IsTheWindowsTable)
{
    HMODULE plugin = LoadLibraryExA(windowsPath(TARNWICK_PLUGIN_DLL).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(plugin, nullptr);

    std::vector<WORD> languages;
    EnumResourceLanguagesW(plugin, MAKEINTRESOURCEW(5) /* RT_DIALOG */, MAKEINTRESOURCEW(dialogResource),
                           collectLanguage, reinterpret_cast<LONG_PTR>(&languages));
    EXPECT_EQ(languages, std::vector<WORD>{russian}) << "one template, in language 1049";

    HRSRC found = FindResourceExW(plugin, MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(dialogResource), russian);
    ASSERT_NE(found, nullptr);
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(plugin, found)));
    ASSERT_NE(bytes, nullptr);
    DialogTemplate dialog = decodeTemplate(bytes, SizeofResource(plugin, found));
    FreeLibrary(plugin);
    ASSERT_TRUE(dialog.decoded);

    EXPECT_EQ(dialog.style, static_cast<DWORD>(DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(dialog.extendedStyle, 0u);
    EXPECT_EQ(dialog.cx, 384);
    EXPECT_EQ(dialog.cy, 329);
    EXPECT_EQ(dialog.caption, L"Song information");
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.font, L"MS Sans Serif");

    const DWORD child = WS_CHILD | WS_VISIBLE;
    const DWORD flatButton = BS_FLAT | WS_TABSTOP;
    const std::vector<Control> expected = {
        {child | BS_DEFPUSHBUTTON | flatButton, 0, 311, 309, 50, 14, 1, L"Button", L"OK"},
        {child | SS_LEFT, 0, 7, 4, 14, 8, 1039, L"Static", L"File:"},
        {child | SS_LEFT, 0, 7, 17, 20, 8, 1040, L"Static", L"Song:"},
        {child | SS_LEFT, 0, 31, 4, 231, 8, 1042, L"Static", L""},
        {child | SS_LEFT, 0, 31, 17, 238, 8, 1043, L"Static", L""},
        {child | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP,
         WS_EX_STATICEDGE, 7, 155, 370, 115, 1044, L"SysListView32", L"List1"},
        {child | ES_MULTILINE | ES_READONLY | ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL | WS_BORDER | WS_TABSTOP, 0x4000, 7,
         45, 370, 96, 1045, L"Edit", L""},
        {child | SS_LEFT, 0, 7, 35, 50, 8, 1046, L"Static", L"Song message:"},
        {child | BS_PUSHBUTTON | flatButton, 0, 7, 309, 50, 14, 1048, L"Button", L"Play"},
        {child | BS_PUSHBUTTON | flatButton, 0, 61, 309, 50, 14, 1049, L"Button", L"Grab"},
        {child | BS_PUSHBUTTON | flatButton, 0, 115, 309, 50, 14, 1050, L"Button", L"Grab checked"},
        {child | SS_LEFT, 0, 7, 144, 30, 8, -1, L"Static", L"Samples:"},
        {child | BS_GROUPBOX | WS_DISABLED, 0, 7, 26, 370, 9, -1, L"Button", L""},
        {child | BS_PUSHBUTTON | flatButton, 0, 170, 309, 50, 14, 1051, L"Button", L"Check all"},
        {child | SS_LEFT, 0, 7, 275, 26, 8, -1, L"Static", L"Volume:"},
        {child | TBS_HORZ | WS_TABSTOP, 0, 7, 290, 238, 11, 1019, L"msctls_trackbar32", L"Slider1"},
        {child | SS_LEFT, 0, 7, 283, 12, 8, -1, L"Static", L"min"},
        {child | SS_LEFT, 0, 230, 283, 14, 8, -1, L"Static", L"max"},
    };
    ASSERT_EQ(dialog.controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Control& want = expected[i];
        const Control& got = dialog.controls[i];
        SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(want.id));
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(_wcsicmp(got.kind.c_str(), want.kind.c_str()), 0) << "kind";
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ((std::vector<int>{got.x, got.y, got.cx, got.cy}), (std::vector<int>{want.x, want.y, want.cx, want.cy}));
        // The resource compiler marks labels and group boxes as group starts;
        // that changes neither their look nor the tab order.
        EXPECT_EQ(got.style & ~static_cast<DWORD>(WS_GROUP), want.style) << std::hex << got.style;
        EXPECT_EQ(got.extendedStyle, want.extendedStyle) << std::hex << got.extendedStyle;
    }
}

} // namespace
