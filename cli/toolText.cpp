/*
 * Turns values from modules and paths into the text the tool prints or writes as JSON. Module
 * bytes go through appendLatin1, one character a byte, so their output is valid UTF-8 whatever
 * they hold; paths are first tested with isUtf8, and the result decides how they are escaped. The
 * JSON and loop helpers build their strings with format. On Windows, prepareTerminal fills two
 * flags that writeText reads to choose between the console call and plain stream output, so it has
 * to run before the first message.
 */
#include "cli/toolText.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>

#include "cli/wideText.h"
#else
#include <unistd.h>
#endif

const char* formatName(uint8_t formatCode)
{
    switch (formatCode) {
    case formatSigned8: return "signed 8-bit";
    case formatUnsigned8: return "unsigned 8-bit";
    case formatDelta8: return "8-bit delta";
    case formatAdpcm4: return "4-bit ADPCM";
    case formatDelta16: return "16-bit delta";
    case formatSigned16: return "signed 16-bit";
    case formatUnsigned16: return "unsigned 16-bit";
    case formatSigned8Stereo: return "signed 8-bit stereo";
    case formatUnsigned8Stereo: return "unsigned 8-bit stereo";
    case formatDelta8Stereo: return "8-bit delta stereo";
    case formatDelta16Stereo: return "16-bit delta stereo";
    case formatSigned16Stereo: return "signed 16-bit stereo";
    case formatUnsigned16Stereo: return "unsigned 16-bit stereo";
    case formatItCompressed8: return "IT compressed 8-bit";
    case formatItCompressed8Scheme215: return "IT 2.15 compressed 8-bit";
    case formatItCompressed16: return "IT compressed 16-bit";
    case formatItCompressed16Scheme215: return "IT 2.15 compressed 16-bit";
    case formatItCompressed8Stereo: return "IT compressed 8-bit stereo";
    case formatItCompressed8Scheme215Stereo: return "IT 2.15 compressed 8-bit stereo";
    case formatItCompressed16Stereo: return "IT compressed 16-bit stereo";
    case formatItCompressed16Scheme215Stereo: return "IT 2.15 compressed 16-bit stereo";
    default: return "unknown";
    }
}

const char* loopKindName(uint8_t kind)
{
    switch (kind) {
    case loopForward: return "forward";
    case loopPingPong: return "ping-pong";
    default: return "none";
    }
}

// Formats twice: the first vsnprintf only measures, the second writes into a string of that size.
// The measuring pass uses up its argument list, hence the copy taken beforehand. An empty result
// or a formatting error (negative length) gives an empty string.
std::string format(const char* pattern, ...)
{
    va_list arguments;
    va_start(arguments, pattern);
    va_list again;
    va_copy(again, arguments);
    int length = std::vsnprintf(nullptr, 0, pattern, arguments);
    va_end(arguments);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The size passed counts the terminating zero, which lands on the string's own terminator just
    // past its last character.
    if (length > 0) std::vsnprintf(&text[0], text.size() + 1, pattern, again);
    va_end(again);
    return text;
}

bool isUtf8(const std::string& bytes)
{
    const size_t size = bytes.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        size_t more;
        // `least` is the smallest value that needs this sequence length; a smaller decoded value
        // means an overlong form.
        uint32_t value, least;
        if (lead < 0x80) { ++i; continue; }
        else if ((lead & 0xE0) == 0xC0) { more = 1; value = lead & 0x1Fu; least = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { more = 2; value = lead & 0x0Fu; least = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { more = 3; value = lead & 0x07u; least = 0x10000; }
        else return false;
        // A sequence needs more + 1 bytes from i on, so a text cut in mid-character fails here
        // before bytes past its end are read. The subtraction cannot wrap, as i < size.
        if (size - i <= more) return false;
        for (size_t k = 1; k <= more; ++k) {
            const unsigned char c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            value = (value << 6) | (c & 0x3Fu);
        }
        // For example C0 AF decodes to 0x2F, below the 0x80 a two-byte form must reach, and ED A0
        // 80 decodes to the surrogate 0xD800; both are refused.
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

namespace {

// Latin-1 values equal Unicode code points, so a byte from 0x80 up becomes exactly two UTF-8
// bytes: 0xE9 gives C3 A9.
void appendLatin1(std::string& out, unsigned char c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string latin1Text(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) appendLatin1(out, c);
    return out;
}

std::string hexText(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps c >> 4 within 0 to 15; a signed char above 0x7F would index before
    // the table.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

// The search for the zero is bounded because a name may fill its whole field with no terminator.
std::string storedName(const char* name) { return std::string(name, strnlen(name, sampleNameBytes)); }

std::string withoutTrailingBlanks(const std::string& bytes)
{
    size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == ' ') --end;
    return bytes.substr(0, end);
}

std::string printableName(const char* name)
{
    std::string out;
    // Blanks are trimmed before controls are replaced, so blanks followed by a control byte stay,
    // and the control shows as a final '.'.
    for (unsigned char c : withoutTrailingBlanks(storedName(name))) {
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        appendLatin1(out, control ? '.' : c);
    }
    return out;
}

std::string moduleText(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) appendLatin1(out, (c >= 0x80 && c < 0xA0) ? '.' : c);
    return out;
}

// Counts the bytes that do not continue a character, so a two-byte "é" padded to 4 gets three
// blanks. Longer text comes back whole, never cut.
std::string padded(const std::string& utf8, size_t columns)
{
    size_t characters = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++characters;
    return characters < columns ? utf8 + std::string(columns - characters, ' ') : utf8;
}

namespace {

// JSON text: quotes and backslashes escaped, controls as \u00XX, and with
// `escapeHighBytes` every byte above 126 too, as its Latin-1 character.
// Without it the text must be UTF-8 already.
std::string jsonEscaped(const std::string& text, bool escapeHighBytes)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') { out += '\\'; out += static_cast<char>(c); }
        else if (c < 0x20 || c == 0x7F || (escapeHighBytes && c > 0x7F)) out += format("\\u%04x", c);
        else out += static_cast<char>(c);
    }
    return out + "\"";
}

} // namespace

std::string jsonText(const std::string& text) { return jsonEscaped(text, true); }
// A path that is not UTF-8 has its high bytes escaped, which leaves the string pure ASCII.
std::string jsonPath(const std::string& text) { return jsonEscaped(text, !isUtf8(text)); }

std::string jsonPathMember(const char* key, const std::string& path)
{
    std::string member = format("\"%s\": %s", key, jsonPath(path).c_str());
    if (!isUtf8(path)) member += format(", \"%sHex\": \"%s\"", key, hexText(path).c_str());
    return member;
}

std::string loopText(const SampleLoop& loop)
{
    if (loop.kind == loopNone) return "-";
    return format("%s %u-%u", loopKindName(loop.kind), loop.start, loop.end);
}

std::string loopJson(const SampleLoop& loop)
{
    if (loop.kind == loopNone) return "null";
    return format("{\"kind\": \"%s\", \"start\": %u, \"end\": %u}", loopKindName(loop.kind), loop.start, loop.end);
}

namespace {
// POSIX terminals interpret escape sequences; Windows consoles are never
// sent them (whether one would take them cannot be told reliably).
#ifdef _WIN32
bool terminalEscapes = false;
// Until prepareTerminal sets these, writeText treats both streams as files.
bool consoleOut = false, consoleErr = false;
#else
bool terminalEscapes = true;
#endif
} // namespace

void prepareTerminal()
{
#ifdef _WIN32
    consoleOut = isConsoleStream(stdout);
    consoleErr = isConsoleStream(stderr);
#endif
}

void writeText(FILE* stream, const std::string& utf8)
{
#ifdef _WIN32
    const bool console = stream == stdout ? consoleOut : stream == stderr ? consoleErr : false;
    // When the console call reports failure, the text still goes out through fputs below.
    if (console && writeConsoleText(stream, utf8)) return;
#endif
    std::fputs(utf8.c_str(), stream);
}

bool stderrIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

size_t textColumns(const std::string& utf8)
{
    size_t columns = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++columns;
    return columns;
}

std::string clearedLine(size_t columns)
{
    // The carriage return comes first because the sequence erases from the cursor to the line's
    // end; `columns` is not needed here.
    if (terminalEscapes) return "\r\033[K";
    // Blanks cover only `columns` cells, so pass at least the width last shown, as textColumns
    // counts it.
    return "\r" + std::string(columns, ' ') + "\r";
}
