// tarnwick.exe in a console window, as a user runs it from one: what the
// console shows is read back from its screen buffer. Names outside ASCII
// show as themselves, and the progress line of a batch leaves no escape
// codes behind; the console's code page is as it was once the run ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fixtures/itBuilder.h"
#include "support/testFiles.h"

namespace {

std::wstring windowsPathWide(const std::string& path)
{
    std::wstring out;
    for (char c : path) out += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    if (!out.empty() && out[0] == L'\\') out = L"Z:" + out;
    return out;
}

bool writeWide(const std::wstring& path, const std::vector<uint8_t>& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    return CloseHandle(file) && whole;
}

// Every line of the screen buffer, trailing blanks cut, joined by '\n'.
std::wstring screenText(HANDLE screen)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info)) return L"";
    std::wstring text;
    std::vector<wchar_t> line(static_cast<size_t>(info.dwSize.X));
    for (SHORT row = 0; row < info.dwSize.Y; ++row) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()), COORD{0, row}, &read);
        std::wstring cells(line.data(), read);
        cells.erase(cells.find_last_not_of(L' ') + 1);
        text += cells + L"\n";
    }
    text.erase(text.find_last_not_of(L"\n") + 1);
    return text;
}

std::string shown(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

TEST(ToolInAConsole, ShowsNamesAsTheyAreAndNoEscapeCodes)
{
    // Two modules, so that the batch shows its progress line; a file name
    // and a sample name outside ASCII (the name's bytes are Latin-1).
    const std::wstring folder = windowsPathWide(testScratchDirectory()) + L"\\console";
    CreateDirectoryW(folder.c_str(), nullptr);
    ItModulePlan plan;
    plan.title = "console";
    ItSamplePlan sample;
    sample.name = "Caf\xe9 na\xefve";
    plan.samples = {sample};
    const std::wstring first = folder + L"\\\u00dcbung \u97f3\u697d.it";
    const std::wstring second = folder + L"\\second.it";
    ASSERT_TRUE(writeWide(first, buildItImage(plan).bytes));
    ASSERT_TRUE(writeWide(second, buildItImage(plan).bytes));

    // A console of this test's own, the tool's output going to it.
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);
    SetConsoleScreenBufferSize(screen, COORD{200, 100});  // wide enough that no line wraps
    const UINT codePage = GetConsoleOutputCP();

    std::wstring command = L"\"" + windowsPathWide(TARNWICK_TOOL_PATH) + L"\" list \"" + first + L"\" \"" + second + L"\"";
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = nullptr;
    start.hStdOutput = screen;
    start.hStdError = screen;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process));
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    const std::wstring text = screenText(screen);
    const UINT codePageAfter = GetConsoleOutputCP();
    CloseHandle(screen);
    FreeConsole();

    EXPECT_EQ(status, 0u) << shown(text);
    EXPECT_NE(text.find(L"Caf\u00e9 na\u00efve"), std::wstring::npos) << shown(text);
    EXPECT_NE(text.find(L"\u00dcbung \u97f3\u697d.it"), std::wstring::npos) << shown(text);
    EXPECT_NE(text.find(L"tarnwick: 2 modules, 2 samples"), std::wstring::npos) << shown(text);
    EXPECT_EQ(text.find(L'\x1b'), std::wstring::npos) << "an escape code shown as a character: " << shown(text);
    EXPECT_EQ(text.find(L'\u2190'), std::wstring::npos) << shown(text);
    EXPECT_EQ(text.find(L"[K"), std::wstring::npos) << shown(text);
    EXPECT_EQ(text.find(L"[1/2]"), std::wstring::npos) << "the progress line is wiped: " << shown(text);
    EXPECT_EQ(codePageAfter, codePage) << "the console's code page is put back";
}

} // namespace
