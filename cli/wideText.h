// UTF-8 text to and from the wide-character strings of the Win32 API, so that
// names outside the ANSI code page pass through unchanged.
#pragma once
#ifdef _WIN32
#include <cstddef>
#include <string>

std::wstring wideText(const std::string& text);
std::string utf8Text(const wchar_t* text, size_t length);
inline std::string utf8Text(const std::wstring& text) { return utf8Text(text.data(), text.size()); }
#endif
