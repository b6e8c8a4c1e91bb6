// The external viewer's command line, built from the template and the path.
#include "playback/viewerCommand.h"

#include <cstring>

namespace {

// The part of the template that is kept, and whether the path follows a blank.
struct TemplateHead {
    size_t keptBytes;
    bool blankBeforePath;
};

TemplateHead splitTemplate(const char* commandTemplate)
{
    if (!commandTemplate) return {0, true};
    const char* lastPercent = std::strrchr(commandTemplate, '%');
    if (!lastPercent) return {std::strlen(commandTemplate), true};
    return {static_cast<size_t>(lastPercent - commandTemplate), false};
}

size_t textBytes(const char* text)
{
    return text ? std::strlen(text) : 0;
}

// Appends up to `bytes` of `text` at `used`, keeping room for the zero.
void append(char* line, size_t lineBytes, size_t& used, const char* text, size_t bytes)
{
    size_t room = lineBytes - 1 - used;
    size_t taken = bytes < room ? bytes : room;
    if (taken) std::memcpy(line + used, text, taken);
    used += taken;
}

} // namespace

size_t viewerCommandLineBytes(const char* commandTemplate, const char* path)
{
    TemplateHead head = splitTemplate(commandTemplate);
    return head.keptBytes + (head.blankBeforePath ? 1 : 0) + textBytes(path) + 1;
}

void buildViewerCommandLine(const char* commandTemplate, const char* path, char* line, size_t lineBytes)
{
    if (!line || lineBytes == 0) return;
    TemplateHead head = splitTemplate(commandTemplate);
    size_t used = 0;
    append(line, lineBytes, used, commandTemplate, head.keptBytes);
    if (head.blankBeforePath) append(line, lineBytes, used, " ", 1);
    append(line, lineBytes, used, path, textBytes(path));
    line[used] = '\0';
}
