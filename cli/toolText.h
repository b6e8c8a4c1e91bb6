// The tool's text: printf-style formatting, the names of storage formats and
// loop kinds, sample names made printable, and JSON strings.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "scan/sampleTypes.h"

#ifdef _WIN32
std::string format(const char* pattern, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
#endif

// The storage format's name, as the listing prints it; "unknown" for a code
// of none.
const char* formatName(uint8_t formatCode);

const char* loopKindName(uint8_t kind);

// Text stored in modules is 8-bit text of no one code page; the tool reads
// it as Latin-1, so that every byte has its character and none is lost.

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or values past U+10FFFF).
bool isUtf8(const std::string& bytes);

// Bytes as UTF-8, each byte the Latin-1 character of its value.
std::string latin1Text(const std::string& bytes);

// The bytes as lower-case hexadecimal digits, two a byte.
std::string hexText(const std::string& bytes);

// A sample name's stored bytes: up to its first zero byte, within the field.
std::string storedName(const char* name);

// A name without its trailing blanks, which trackers pad names with.
std::string withoutTrailingBlanks(const std::string& bytes);

// A sample name for the table: its stored bytes without trailing blanks, as
// Latin-1 text, with control characters shown as '.'.
std::string printableName(const char* name);

// Module text for the terminal (song messages): Latin-1, the C1 controls
// shown as '.', every other byte kept.
std::string moduleText(const std::string& bytes);

// The text followed by blanks up to `columns` characters (not bytes, so that
// UTF-8 text lines up).
std::string padded(const std::string& utf8, size_t columns);

// JSON strings, always valid UTF-8. Module text (names, song messages) is
// read as Latin-1, every byte above 126 escaped. Paths are kept as they are
// when they are UTF-8; natively a path may hold any bytes, and one that is
// not UTF-8 is written as Latin-1 text.
std::string jsonText(const std::string& text);
std::string jsonPath(const std::string& text);

// A path as a JSON member `"key": "..."`, and, when the path is not UTF-8,
// `"keyHex"` beside it with its bytes, so that no path is lost.
std::string jsonPathMember(const char* key, const std::string& path);

// A loop as "kind start-end", or "-" when there is none.
std::string loopText(const SampleLoop& loop);
// A loop as a JSON object, or null when there is none.
std::string loopJson(const SampleLoop& loop);

// The terminal the run's messages go to. prepareTerminal, called once at the
// start of a run, learns what standard output and error are: on Windows a
// console window is written in wide characters, so that it shows the
// tool's UTF-8 text as it is, and is never sent escape sequences, which
// consoles without virtual-terminal processing show as characters.
void prepareTerminal();
// Writes UTF-8 text to standard output or error as its terminal shows it
// (the bytes as they are to files and pipes).
void writeText(FILE* stream, const std::string& utf8);
// True when standard error is a terminal (or a console).
bool stderrIsTerminal();
// Text that wipes a line of `columns` characters standard error's terminal
// shows and goes back to its start: an escape sequence where the terminal
// interprets one, blanks over the line where it does not.
std::string clearedLine(size_t columns);
// The characters (not bytes) of UTF-8 text.
size_t textColumns(const std::string& utf8);
