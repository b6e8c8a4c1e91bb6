// What the tool says of the module formats, all made from the scan's table
// of formats: the names in its texts, the extensions it cuts from module
// names and the archive names a folder walk unpacks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The formats' names for a sentence, in the listing's numbering: "IT, XM,
// S3M, MOD, MTM or UMX"; with `windowOnly` those of the plug-in's window,
// "IT, XM, S3M or MOD". `last` joins the last two.
std::string formatNamesText(bool windowOnly, const char* last = " or ");

// The packed forms' names, upper case: "ITZ, XMZ, S3Z, MDZ".
std::string packedNamesText();

// The extensions (with their dot) that a module or an archive of one is
// named with, for cutting them from a module's name: ".it", ".itz", ".it.gz", ...
const std::vector<std::string>& moduleNameExtensions();

// Archives found in a folder are unpacked only when named as packed modules
// are, so that a walk does not inflate every compressed file of a tree.
bool namedLikePackedModule(const std::string& path);

// Named as a module of a format that libxmp reads for the tool ("song.med",
// "med.song"): a folder walk offers only those of its other files to libxmp.
bool namedLikeOtherModule(const std::string& path);
