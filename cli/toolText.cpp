#include "cli/toolText.h"

#include <cstdarg>
#include <cstdio>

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

std::string format(const char* pattern, ...)
{
    va_list arguments;
    va_start(arguments, pattern);
    va_list again;
    va_copy(again, arguments);
    int length = std::vsnprintf(nullptr, 0, pattern, arguments);
    va_end(arguments);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(&text[0], text.size() + 1, pattern, again);
    va_end(again);
    return text;
}

std::string printableName(const char* name)
{
    std::string text;
    for (size_t i = 0; i < sampleNameBytes && name[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        text += (c >= 0x20 && c != 0x7F) ? static_cast<char>(c) : '.';
    }
    return text;
}

namespace {

// JSON text of 8-bit bytes: quotes and backslashes escaped, controls as
// \u00XX, and with `escapeHighBytes` every byte above 126 too (sample names
// and song messages are 8-bit text of no one code page). File names from the
// file system are UTF-8 (or, natively, whatever bytes they hold) and keep
// their high bytes.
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
std::string jsonPath(const std::string& text) { return jsonEscaped(text, false); }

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
