// File names for saved samples: safe parts, the template and uniqueness.
#include "cli/toolNames.h"

#include <cstdio>
#include <cstring>

#include "cli/toolFormats.h"
#include "samples/sampleFileName.h"

const char* const defaultNameTemplate = "{module}/{index} {name}.{ext}";
const char* const flatNameTemplate = "{module} {index} {name}.{ext}";

namespace {

// The order matters: expandTokens pairs each token with the value at the same index in its own
// array.
const char* const tokens[] = {"{module}", "{index}", "{name}", "{ext}"};
const char* const extensionToken = ".{ext}";
constexpr size_t moduleNameLimit = 100;  // bytes, so that a whole name stays far below 255

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// ASCII only and independent of the locale, so the bytes of a UTF-8 character pass through
// unchanged.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(const std::string& text)
{
    std::string out = text;
    for (char& c : out) c = lowerAscii(c);
    return out;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Blanks trimmed at both ends, runs of blanks made one.
std::string tidyBlanks(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // A blank is dropped at the very start or after another blank, so only the end is left to
        // trim.
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Windows opens a device for these names, whatever follows the first dot.
bool isDeviceName(const std::string& part)
{
    std::string stem = lowerAscii(part.substr(0, part.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    static const char* const devices[] = {"con", "prn", "aux", "nul"};
    for (const char* device : devices)
        if (stem == device) return true;
    // The digit must be 1 to 9 and end the stem: "com1" and "LPT9.txt" are devices, "com0" and
    // "com10" are not.
    return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '1' && stem[3] <= '9';
}

// One part of the path: tidied, no trailing dots, never empty, never a device.
std::string finishPart(const std::string& text)
{
    std::string part = tidyBlanks(text);
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    if (part.empty()) part = "unnamed";
    // The underscore goes before the first dot, because the stem decides: "con.old" becomes
    // "con_.old", and "aux" becomes "aux_".
    if (isDeviceName(part)) part.insert(part.find('.') == std::string::npos ? part.size() : part.find('.'), "_");
    return part;
}

// One pass from left to right. Text put in for a token is not scanned again, so a sample that is
// itself named "{ext}" keeps that name.
std::string expandTokens(const std::string& text, const std::string& module, uint32_t index, const std::string& name,
                         const std::string& extension)
{
    char number[16];
    // At least three digits, more when needed: 7 gives "007", 1234 gives "1234". Ten digits, the
    // longest 32-bit value, still fit the buffer.
    std::snprintf(number, sizeof number, "%03u", index);
    const std::string values[] = {module, number, name, extension};
    std::string out;
    for (size_t at = 0; at < text.size();) {
        bool matched = false;
        for (int t = 0; t < 4 && !matched; ++t) {
            size_t length = std::strlen(tokens[t]);
            if (text.compare(at, length, tokens[t]) == 0) {
                out += values[t];
                at += length;
                matched = true;
            }
        }
        if (!matched) out += text[at++];
    }
    return out;
}

} // namespace

std::string nameTemplateProblem(const std::string& nameTemplate)
{
    if (nameTemplate.empty()) return "the name template is empty";
    if (isSeparator(nameTemplate[0])) return "the name template must be a relative path";
    std::string part;
    for (size_t at = 0; at <= nameTemplate.size(); ++at) {
        // The end of the template counts as one more separator, so the last part goes through the
        // same check as the folders.
        char c = at < nameTemplate.size() ? nameTemplate[at] : '/';
        if (c == '{') {
            bool known = false;
            for (const char* token : tokens) {
                if (nameTemplate.compare(at, std::strlen(token), token) == 0) {
                    part += token;
                    // One short of the token's length, as the loop's own step adds the last
                    // character.
                    at += std::strlen(token) - 1;
                    known = true;
                    break;
                }
            }
            if (!known) return "the name template has an unknown field at '" + nameTemplate.substr(at) + "' (known: {module}, {index}, {name}, {ext})";
        } else if (isSeparator(c)) {
            std::string tidy = tidyBlanks(part);
            // This refuses "a//b" and a trailing slash, and ".." as well, which would lead out of
            // the output folder.
            if (tidy.empty() || tidy == "." || tidy == "..") return "the name template has an empty, '.' or '..' folder part";
            part.clear();
        } else if (c == '}' || forbiddenInFileName(static_cast<unsigned char>(c))) {
            return std::string("the name template holds '") + c + "', which is not allowed in file names";
        } else {
            part += c;
        }
    }
    return "";
}

std::string safeNamePart(const char* name, size_t capacity)
{
    std::string out;
    bool lastReplaced = false;
    // Stops at the first zero byte or at `capacity`, so a name that fills its whole field needs no
    // terminator.
    for (size_t i = 0; i < capacity && name[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (forbiddenInFileName(c) || (c >= 128 && c < 160)) {
            if (!lastReplaced) out += '_';
            lastReplaced = true;
            continue;
        }
        lastReplaced = false;
        if (c >= 160) {
            // Latin-1 above 159 becomes two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 |
            // 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(c);
        }
    }
    return tidyBlanks(out);
}

std::string moduleNamePart(const std::string& path)
{
    size_t start = path.size();
    while (start > 0 && !isSeparator(path[start - 1])) --start;
    std::string base = path.substr(start);
    // At most two: "song.it.gz" is "song".
    bool cut = false;
    for (int round = 0; round < 2; ++round) {
        std::string lower = lowerAscii(base);
        for (const std::string& extension : moduleNameExtensions()) {
            // The name must be longer than the extension, so a file called just ".it" is not cut
            // to nothing.
            if (endsWith(lower, extension) && lower.size() > extension.size()) {
                base.resize(base.size() - extension.size());
                cut = true;
                break;
            }
        }
    }
    // Tried only when no extension was cut: "MOD.intro" gives "intro", while "mod.it" has already
    // become "mod".
    if (!cut && lowerAscii(base).compare(0, 4, "mod.") == 0 && base.size() > 4) base = base.substr(4);

    std::string out;
    for (char c : base) {
        if (forbiddenInFileName(static_cast<unsigned char>(c))) {
            if (out.empty() || out.back() != '_') out += '_';
        } else {
            out += c;
        }
    }
    if (out.size() > moduleNameLimit) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx), so that the cut does not fall
        // inside a character.
        size_t length = moduleNameLimit;
        while (length > 0 && (static_cast<unsigned char>(out[length]) & 0xC0) == 0x80) --length;
        out.resize(length);
    }
    out = tidyBlanks(out);
    return out.empty() ? "module" : out;
}

// The template is split at its separators before any token is replaced, and each part is finished
// on its own.
std::string expandNameTemplate(const std::string& nameTemplate, const std::string& module, uint32_t index, const std::string& name,
                               const std::string& extension)
{
    std::string path;
    size_t from = 0;
    while (from <= nameTemplate.size()) {
        size_t end = from;
        while (end < nameTemplate.size() && !isSeparator(nameTemplate[end])) ++end;
        std::string part = nameTemplate.substr(from, end - from);
        if (!path.empty()) path += '/';
        // The extension is set aside while the stem is finished. An empty {name} in "{name}.{ext}"
        // then gives "unnamed.wav", not ".wav", and "kick." gives "kick.wav" with one dot.
        if (endsWith(part, extensionToken)) {
            part.resize(part.size() - std::strlen(extensionToken));
            path += finishPart(expandTokens(part, module, index, name, extension)) + "." + extension;
        } else {
            path += finishPart(expandTokens(part, module, index, name, extension));
        }
        // After the last part this is one past the template's size, which ends the loop.
        from = end + 1;
    }
    return path;
}

std::string numberedName(const std::string& relative, uint32_t number)
{
    if (number <= 1) return relative;
    size_t partStart = relative.rfind('/');
    partStart = partStart == std::string::npos ? 0 : partStart + 1;
    size_t dot = relative.rfind('.');
    // A dot in a folder's name, or one that starts the file's name, begins no extension; the
    // number then goes at the end. "a/kick.wav" with 2 gives "a/kick (2).wav".
    if (dot == std::string::npos || dot <= partStart) dot = relative.size();
    return relative.substr(0, dot) + " (" + std::to_string(number) + ")" + relative.substr(dot);
}

uint32_t takeUniqueNumber(const std::string& relative, std::set<std::string>& taken)
{
    // The set holds lower-case names, so "Kick.wav" and "kick.wav" meet, while the caller's
    // spelling is kept for the file.
    if (taken.insert(lowerAscii(relative)).second) return 1;
    // Numbered names are taken too: if a sample was itself called "kick (2).wav", the next
    // "kick.wav" gets 3.
    for (uint32_t n = 2;; ++n)
        if (taken.insert(lowerAscii(numberedName(relative, n))).second) return n;
}

std::string takeUniqueName(const std::string& relative, std::set<std::string>& taken)
{
    return numberedName(relative, takeUniqueNumber(relative, taken));
}
