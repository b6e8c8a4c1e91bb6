// The tool's file system access. Paths are UTF-8 text on every platform; the
// Windows build goes through the wide-character API, so names outside the
// ANSI code page work. Every failure comes back as the system's reason.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/moduleImage.h"

enum class PathKind { missing, file, folder, other };

// What lies at `path`; `reason` says why when it cannot be told (missing or
// unreachable).
PathKind pathKind(const std::string& path, std::string& reason);

// Who a folder is, links followed: its device and its file number. False
// where the system gives no such identity; a walk then cannot tell a folder
// met twice.
struct FolderIdentity {
    uint64_t device;
    uint64_t file;
    bool operator<(const FolderIdentity& other) const
    {
        return device != other.device ? device < other.device : file < other.file;
    }
};
bool folderIdentity(const std::string& path, FolderIdentity& identity);

// The path with every link resolved, absolute; false (with the reason) when
// it cannot be resolved. Windows gives the path its name has.
bool realPath(const std::string& path, std::string& resolved, std::string& reason);

// True when `path` is `root` or lies inside it (both resolved).
bool pathInside(const std::string& path, const std::string& root);

// True when `path` is a link (not followed).
bool isLink(const std::string& path);

// False, with the reason, when the folder's entries can be listed but not
// reached (a folder that may be read but not searched).
bool folderSearchable(const std::string& path, std::string& reason);

// The size of the file at `path`, or 0 when it cannot be told.
uint64_t fileBytesAt(const std::string& path);

// The names in a folder (not "." and ".."), sorted bytewise, so that walks
// are the same on every run.
bool listFolder(const std::string& path, std::vector<std::string>& names, std::string& reason);

// A look at a file's first bytes before it is read whole: a file that
// `accepts` refuses is read no further.
struct FileProbe {
    uint32_t bytes;                                       // how many are looked at, at most
    std::function<bool(const uint8_t*, uint32_t)> accepts;
    bool refused = false;                                 // set when the look refused the file
};

// Reads a whole file into a heap block (released with releaseModule). Empty
// files, folders and files of 4 GiB or more are refused with a reason. With
// a probe, the file is opened and read once all the same.
bool readModuleFile(const std::string& path, ModuleImage& image, std::string& reason, FileProbe* probe = nullptr);

// Makes the folder and every missing parent. `made`, when given, tells
// whether the folder itself was made by this call (it was not there before).
bool makeFolders(const std::string& path, std::string& reason, bool* made = nullptr);

bool pathExists(const std::string& path);

enum class WriteOutcome { written, exists, failed };

// Writes the parts one after the other to a temporary file beside `path` and
// moves it over `path` only once it is complete, so a failed write never
// leaves a cut file or destroys the file it was to replace. Without
// `replace`, an existing `path` is left alone and `exists` is the result.
WriteOutcome writeFileWhole(const std::string& path, const std::vector<std::pair<const uint8_t*, uint32_t>>& parts, bool replace,
                            std::string& reason);

// Removes the temporary files that writeFileWhole left in `folder` in runs
// that no longer exist (killed, or ended by a signal no program can catch):
// only files of the tool's own temporary names, only those of a process
// that is gone. Returns how many it removed.
uint32_t removeStaleTemporaries(const std::string& folder);

// The folder that holds the running program, without a trailing separator.
std::string programFolder();

// The command line as UTF-8 texts (on Windows read from the wide command line).
std::vector<std::string> programArguments(int argc, char** argv);

// Joins a folder and a relative path with the platform's separator.
std::string joinPath(const std::string& folder, const std::string& relative);

constexpr char nativeSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif
