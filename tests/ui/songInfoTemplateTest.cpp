// The Song information window's dialog template as the plug-in DLL carries
// it: read back from the DLL's resources and held against the window's table
// of controls (id, kind, text, position, size, styles, extended styles, and
// the order, which is the tab order).
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "support/pluginFolder.h"
#include "ui/dialogTable.h"

namespace {

constexpr int dialogResource = 102;
constexpr WORD russian = MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT);  // 1049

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

    // Labels and the group box start groups as the resource compiler marks
    // them; that changes neither their look nor the tab order.
    const DWORD label = SS_LEFT | WS_GROUP;
    const DWORD flatButton = BS_PUSHBUTTON | BS_FLAT | WS_TABSTOP;
    const std::vector<ControlRow> rows = {
        {1, "Button", "OK", BS_DEFPUSHBUTTON | BS_FLAT | WS_TABSTOP, 311, 309, 50, 14},
        {1039, "Static", "File:", label, 7, 4, 14, 8},
        {1040, "Static", "Song:", label, 7, 17, 20, 8},
        // The path keeps its file name in view; "&" in either shows as itself.
        {1042, "Static", "", label | SS_PATHELLIPSIS | SS_NOPREFIX, 31, 4, 231, 8},
        {1043, "Static", "", label | SS_NOPREFIX, 31, 17, 238, 8},
        {1044, "SysListView32", "List1",
         LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP, 7, 155, 370, 115,
         WS_EX_STATICEDGE},
        {1045, "Edit", "", ES_MULTILINE | ES_READONLY | ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL | WS_BORDER | WS_TABSTOP,
         7, 45, 370, 96, WS_EX_LEFTSCROLLBAR},
        {1046, "Static", "Song message:", label, 7, 35, 50, 8},
        {1048, "Button", "Play", flatButton, 7, 309, 50, 14},
        {1049, "Button", "Grab", flatButton, 61, 309, 50, 14},
        {1050, "Button", "Grab checked", flatButton, 115, 309, 50, 14},
        {-1, "Static", "Samples:", label, 7, 144, 30, 8},
        {-1, "Button", "", BS_GROUPBOX | WS_DISABLED, 7, 26, 370, 9},
        {1051, "Button", "Check all", flatButton, 170, 309, 50, 14},
        {-1, "Static", "Volume:", label, 7, 275, 26, 8},
        {1019, "msctls_trackbar32", "Slider1", TBS_HORZ | WS_TABSTOP, 7, 290, 238, 11},
        {-1, "Static", "min", label, 7, 283, 12, 8},
        {-1, "Static", "max", label, 230, 283, 14, 8},
    };
    expectDialogTemplate(plugin, dialogResource,
                         {DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 384, 329, "Song information",
                          8, "MS Sans Serif"},
                         rows);
    FreeLibrary(plugin);
}

} // namespace
