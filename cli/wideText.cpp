/*
 * Converts between UTF-8 and UTF-16 by asking Win32 for the length first and converting second,
 * and writes UTF-8 to a console. The console side finds the Win32 handle behind a C stream and
 * sends converted text straight to it, past the stream's own buffer. A stream that is redirected
 * gets false and no output.
 */
#include "cli/wideText.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>

std::wstring wideText(const std::string& text)
{
    // The Win32 call fails on a zero length, so empty text is answered here.
    if (text.empty()) return std::wstring();
    int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], count);
    return out;
}

std::string utf8Text(const wchar_t* text, size_t length)
{
    if (length == 0) return std::string();
    int count = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0], count, nullptr, nullptr);
    return out;
}
#endif

#ifdef _WIN32
#include <io.h>

namespace {

HANDLE consoleOf(FILE* stream)
{
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    if (handle == -1) return nullptr;
    DWORD mode = 0;
    // GetConsoleMode succeeds only on console handles, so a stream redirected to a file or pipe
    // gives null.
    return GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) ? reinterpret_cast<HANDLE>(handle) : nullptr;
}

} // namespace

bool isConsoleStream(FILE* stream)
{
    return consoleOf(stream) != nullptr;
}

bool writeConsoleText(FILE* stream, const std::string& utf8)
{
    HANDLE console = consoleOf(stream);
    if (!console) return false;
    // WriteConsoleW bypasses the stream's buffer; unflushed text would otherwise show up after
    // this one.
    std::fflush(stream);
    const std::wstring text = wideText(utf8);
    // In pieces a console takes at once.
    constexpr size_t piece = 8192;
    // 20,000 units go out as 8192, 8192 and 3616; empty text writes nothing and succeeds.
    for (size_t at = 0; at < text.size(); at += piece) {
        const DWORD count = static_cast<DWORD>(std::min(piece, text.size() - at));
        DWORD written = 0;
        if (!WriteConsoleW(console, text.data() + at, count, &written, nullptr)) return false;
    }
    return true;
}
#endif
