// UTF-8 text to and from the wide-character strings of the Win32 API, so that
// names outside the ANSI code page pass through unchanged.
#pragma once
#ifdef _WIN32
#include <cstddef>
#include <cstdio>
#include <string>

std::wstring wideText(const std::string& text);
std::string utf8Text(const wchar_t* text, size_t length);
inline std::string utf8Text(const std::wstring& text) { return utf8Text(text.data(), text.size()); }

// True when the stream's file is a console window. Text written to one goes
// through writeConsoleText: a console decodes the bytes of each write on
// their own, in its code page, so UTF-8 written in pieces (the C runtime
// writes unbuffered streams a byte at a time) would show as junk.
bool isConsoleStream(FILE* stream);
// Writes UTF-8 text to the stream's console as wide characters, after what
// the stream holds. False when it could not (the text is then not written).
bool writeConsoleText(FILE* stream, const std::string& utf8);
#endif
