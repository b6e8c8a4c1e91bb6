/*
 * Converts between UTF-8 and wide text on Windows by calling the API twice, first to learn the
 * length and then to fill a string of that size.
 */
#include "cli/wideText.h"

#ifdef _WIN32
#include <windows.h>

std::wstring wideText(const std::string& text)
{
    // The API reports a zero length as an error, so empty text returns early.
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
