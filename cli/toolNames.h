// File names for the samples the tool saves: a template of {module},
// {index}, {name} and {ext}, each value made safe for Windows and POSIX
// file systems alike, and every name made unique within a batch.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

extern const char* const defaultNameTemplate;  // "{module}/{index} {name}.{ext}"
extern const char* const flatNameTemplate;     // "{module} {index} {name}.{ext}"

// Checks a template: known tokens only, a relative path, no empty, "." or
// ".." parts. Returns the problem, or an empty text when it is usable.
std::string nameTemplateProblem(const std::string& nameTemplate);

// A sample name as stored (8-bit text) as one part of a file name: bytes of
// 160 and above read as Latin-1 and written as UTF-8, every character that
// Windows or POSIX forbids (< > : " / \ | ? *, bytes below 32, 127 to 159)
// replaced by '_', a run of them by one, blanks trimmed and runs of blanks
// made one.
std::string safeNamePart(const char* name, size_t capacity);

// The module's name for {module}: its file name without the folder and a
// module or archive extension (or an Amiga-style "mod." prefix), made safe
// the same way but kept in the file system's own text.
std::string moduleNamePart(const std::string& path);

// The relative path the template gives, parts separated by '/': each part
// trimmed of blanks and trailing dots, the extension's dot attached to what
// precedes it, Windows' device names (CON, NUL, COM1, ...) made ordinary, and
// an empty stem called "unnamed".
std::string expandNameTemplate(const std::string& nameTemplate, const std::string& module, uint32_t index, const std::string& name,
                               const std::string& extension);

// Makes `relative` unique among the names already taken (compared without
// regard to ASCII case, as Windows does) by " (2)", " (3)", ... before the
// extension, and takes it.
std::string takeUniqueName(const std::string& relative, std::set<std::string>& taken);

// The same, giving back only the number the name took: 1 for `relative`
// itself, n for numberedName(relative, n).
uint32_t takeUniqueNumber(const std::string& relative, std::set<std::string>& taken);

// `relative` with " (n)" before its extension; `relative` itself for n of 1.
std::string numberedName(const std::string& relative, uint32_t number);
