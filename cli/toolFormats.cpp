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
// the plug-in plays, a gzip, bzip2 or xz file of any module (libxmp unpacks
// the last two), and (from libxmpNamesAt on)
// the names of the formats that libxmp reads for the tool.
constexpr size_t libxmpNamesAt = 5;
const char* const otherModuleExtensions[] = {
    "mo3", "zip", "gz", "bz2", "xz",
    "669", "amf", "dbm", "digi", "dmf", "dsm", "dtm", "emod", "far", "fnk", "gdm", "ims", "imf", "j2b", "liq", "mdl", "med",
    "mgt", "mmd0", "mmd1", "mmd2", "mmd3", "mtn", "okt", "okta", "psm", "pt36", "ptm", "rtm", "sfx", "stm", "stx", "ult", "xmf",
};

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

bool namedLikeOtherModule(const std::string& path)
{
    size_t start = path.find_last_of("/\\");
    start = start == std::string::npos ? 0 : start + 1;
    std::string name = path.substr(start);
    for (char& c : name) c = lowerAscii(c);
    for (size_t i = libxmpNamesAt; i < sizeof otherModuleExtensions / sizeof otherModuleExtensions[0]; ++i) {
        const std::string extension = otherModuleExtensions[i];
        // "song.med", or as Amiga users name them, "med.song".
        if (endsWithNoCase(name, "." + extension) || name.compare(0, extension.size() + 1, extension + ".") == 0) return true;
    }
    return false;
}
