// The tool's words and probes for the formats, from the scan's table.
#include "cli/toolFormats.h"

#include <cstring>

#include "scan/moduleFormats.h"
#include "scan/sampleListing.h"

namespace {

// The table's rows in the listing's numbering, which the tool's texts follow.
std::vector<const ModuleFormat*> rowsInListedOrder(bool windowOnly)
{
    std::vector<const ModuleFormat*> rows;
    for (uint8_t listed = listedNone + 1; const ModuleFormat* row = formatByListed(listed); ++listed)
        if (!windowOnly || row->scan) rows.push_back(row);
    return rows;
}

// Each name once, in the order met.
void addOnce(std::vector<std::string>& names, const std::string& name)
{
    for (const std::string& known : names)
        if (known == name) return;
    names.push_back(name);
}

std::string joinNames(const std::vector<std::string>& names, const char* last)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? last : ", ";
        text += names[i];
    }
    return text;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool endsWithNoCase(const std::string& text, const std::string& tail)
{
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (lowerAscii(text[text.size() - tail.size() + i]) != tail[i]) return false;
    return true;
}

// Archive names that hold a module of any format.
const char* const archiveExtensions[] = {"zip"};
// Names the tool cuts from a module's name besides the table's: MO3, which
// the plug-in plays, and a gzip file of any module.
const char* const otherModuleExtensions[] = {"mo3", "zip", "gz"};

std::vector<std::string> packedModuleExtensions()
{
    std::vector<std::string> extensions;
    for (const char* extension : archiveExtensions) addOnce(extensions, std::string(".") + extension);
    for (const ModuleFormat* row : rowsInListedOrder(false))
        for (const char* const* extension = row->packedExtensions; *extension; ++extension)
            addOnce(extensions, std::string(".") + *extension);
    return extensions;
}

} // namespace

std::string formatNamesText(bool windowOnly, const char* last)
{
    std::vector<std::string> names;
    for (const ModuleFormat* row : rowsInListedOrder(windowOnly)) addOnce(names, row->family);
    if (!windowOnly) addOnce(names, umxPackage.family);
    return joinNames(names, last);
}

std::string packedNamesText()
{
    std::vector<std::string> names;
    for (const ModuleFormat* row : rowsInListedOrder(false)) {
        if (!row->packedExtensions[0]) continue;
        std::string name = row->packedExtensions[0];
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        addOnce(names, name);
    }
    return joinNames(names, ", ");
}

const std::vector<std::string>& moduleNameExtensions()
{
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> all;
        for (const ModuleFormat* row : rowsInListedOrder(false))
            for (const char* const* extension = row->extensions; *extension; ++extension)
                addOnce(all, std::string(".") + *extension);
        for (const char* const* extension = umxPackage.extensions; *extension; ++extension)
            addOnce(all, std::string(".") + *extension);
        for (const std::string& extension : packedModuleExtensions()) addOnce(all, extension);
        for (const char* extension : otherModuleExtensions) addOnce(all, std::string(".") + extension);
        return all;
    }();
    return extensions;
}

bool namedLikePackedModule(const std::string& path)
{
    static const std::vector<std::string> extensions = packedModuleExtensions();
    for (const std::string& extension : extensions)
        if (endsWithNoCase(path, extension)) return true;
    return false;
}
