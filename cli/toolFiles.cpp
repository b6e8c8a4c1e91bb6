// The tool's file system access: POSIX calls natively, the wide-character
// Win32 API on Windows.
#include "cli/toolFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/heapBlock.h"
#include "cli/wideText.h"
#include "loader/moduleLoader.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include "samples/exportFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Gives the tool one set of path, folder and file calls, with a Windows and a POSIX body for the
// parts that differ and shared code built on them. Failures come back as a result and usually a
// reason in words. Reading checks the opened file's size and fills one block from it; writing goes
// through a temporary file that is moved to its final name once every part is written. The names
// of such temporaries carry the writer's process id, by which a later run finds leftovers and
// removes them if that process is gone.
bool isSeparator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The value parentMissing comes without a reason: makeFolders answers it by making the parent and
// trying again. A folder that already exists counts as failed here, and makeFolders then looks at
// what is there.
enum class FolderMade { made, parentMissing, failed };

// The parent of `path`, or empty when it has none.
std::string parentOf(const std::string& path)
{
    // Trailing separators go first, then the last name, then the separators before it: "a/b//"
    // gives "a", and "name" gives an empty string. The last loop stops at one character, so that
    // "/x" gives "/" and not nothing.
    size_t end = path.size();
    while (end > 0 && isSeparator(path[end - 1])) --end;
    while (end > 0 && !isSeparator(path[end - 1])) --end;
    while (end > 1 && isSeparator(path[end - 1])) --end;
    return path.substr(0, end);
}


} // namespace

std::string joinPath(const std::string& folder, const std::string& relative)
{
    // A relative path stays as short as it was given, without a leading "./".
    if (folder.empty() || folder == ".") return relative;
    if (isSeparator(folder.back())) return folder + relative;
    return folder + nativeSeparator + relative;
}

#ifdef _WIN32

namespace {

// Keeps temporary names apart between threads of one process; the process id keeps them apart
// between processes.
std::atomic<uint32_t> temporaryCounter{0};

std::string temporaryPathFor(const std::string& path, uint32_t processId)
{
    // The temporary file goes into the target's own folder, so the final move need not cross
    // volumes. For "out/a.wav", process 120 and counter 3 the name is "out/.a.wav.120-3.part", the
    // form that temporaryOwner takes apart; change both together.
    size_t cut = path.size();
    while (cut > 0 && !isSeparator(path[cut - 1])) --cut;
    return path.substr(0, cut) + "." + path.substr(cut) + "." + std::to_string(processId) + "-" +
           std::to_string(temporaryCounter.fetch_add(1)) + ".part";
}

std::string systemMessage(DWORD code)
{
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, which is why its address is passed and LocalFree is due
    // below. Inserts are ignored because no arguments are supplied for them.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length ? utf8Text(buffer, length) : std::string();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) text.pop_back();
    // Covers codes without a message as well as messages that were nothing but trimmed characters.
    if (text.empty()) text = "system error " + std::to_string(code);
    return text;
}

// Call it straight after the failing call, as a further system call may overwrite the thread's
// error code.
std::string lastError() { return systemMessage(GetLastError()); }

} // namespace

PathKind pathKind(const std::string& path, std::string& reason)
{
    DWORD attributes = GetFileAttributesW(wideText(path).c_str());
    // Any failure to read the attributes counts as missing, a refused access included; the reason
    // tells them apart.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        reason = lastError();
        return PathKind::missing;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::other;
    return PathKind::file;
}

bool pathExists(const std::string& path) { return GetFileAttributesW(wideText(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool realPath(const std::string& path, std::string& resolved, std::string& reason)
{
    std::vector<wchar_t> buffer(32768);
    // This works on the text and the current folder alone: links are not followed and the path
    // need not exist, unlike realpath in the POSIX branch. A length as large as the buffer or
    // larger means that the result did not fit.
    const DWORD length = GetFullPathNameW(wideText(path).c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0 || length >= buffer.size()) {
        reason = lastError();
        return false;
    }
    resolved = utf8Text(buffer.data(), length);
    return true;
}

bool isLink(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(wideText(path).c_str());
    // Reparse points include junctions as well as symbolic links.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool folderSearchable(const std::string&, std::string&) { return true; }

uint64_t fileBytesAt(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wideText(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes. The widening
    // must come before the shift, or the high half would be lost.
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool listFolder(const std::string& path, std::vector<std::string>& names, std::string& reason)
{
    names.clear();
    WIN32_FIND_DATAW entry;
    // For an empty path or "." joinPath leaves just "*", which searches the current folder.
    HANDLE search = FindFirstFileW(wideText(joinPath(path, "*")).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        reason = lastError();
        return false;
    }
    do {
        std::string name = utf8Text(entry.cFileName, wcslen(entry.cFileName));
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    // Sorting makes the order independent of the one in which the file system hands out names.
    std::sort(names.begin(), names.end());
    return true;
}

namespace {

HANDLE openForReading(const std::string& path, std::string& reason)
{
    std::string ignored;
    // Without this look, opening a folder would fail with a mere access error; here the user is
    // told what is wrong.
    if (pathKind(path, ignored) == PathKind::folder) {
        reason = "it is a folder";
        return INVALID_HANDLE_VALUE;
    }
    // Sharing for reading alone keeps others from writing to or deleting the file while it is
    // open, and makes the open fail if someone already has it open for writing.
    HANDLE file = CreateFileW(wideText(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) reason = lastError();
    return file;
}

bool readAll(HANDLE file, uint8_t* into, uint32_t count, std::string& reason)
{
    uint32_t done = 0;
    while (done < count) {
        DWORD got = 0;
        if (!ReadFile(file, into + done, count - done, &got, nullptr)) {
            reason = lastError();
            return false;
        }
        // A successful read of no bytes is the end of the file. As the count comes from the size
        // taken earlier, the file must have shrunk since.
        if (got == 0) {
            reason = "the file became shorter while it was read";
            return false;
        }
        done += got;
    }
    return true;
}

// The handle type and its invalid value get the same names in both branches, so that
// readModuleFile is written once.
typedef HANDLE FileHandle;
const HANDLE noFile = INVALID_HANDLE_VALUE;

bool fileSize(HANDLE file, uint64_t& size, std::string& reason)
{
    LARGE_INTEGER value;
    if (!GetFileSizeEx(file, &value)) {
        reason = lastError();
        return false;
    }
    size = static_cast<uint64_t>(value.QuadPart);
    return true;
}

void closeFile(HANDLE file) { CloseHandle(file); }

// A drive ("C:") is there to be written into, never made.
bool isVolume(const std::string& path) { return path.size() == 2 && path[1] == ':'; }

FolderMade makeOneFolder(const std::string& path, std::string& reason)
{
    if (CreateDirectoryW(wideText(path).c_str(), nullptr)) return FolderMade::made;
    // The code is kept in a variable because it is both compared and turned into text.
    const DWORD code = GetLastError();
    if (code == ERROR_PATH_NOT_FOUND) return FolderMade::parentMissing;
    reason = systemMessage(code);
    return FolderMade::failed;
}

} // namespace

// The tool's own checked write on Windows: its paths are UTF-8 text, opened
// through the wide-character API, where the export routine's file edge takes
// the player's ANSI paths.
WriteOutcome writeFileWhole(const std::string& path, const std::vector<std::pair<const uint8_t*, uint32_t>>& parts, bool replace,
                            std::string& reason)
{
    // Without `replace` the move refuses a file that is there; no look first.
    std::wstring temporary = wideText(temporaryPathFor(path, GetCurrentProcessId()));
    // CREATE_NEW fails on a name already taken instead of emptying someone's file, and a share
    // mode of 0 keeps others out until the handle is closed.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = lastError();
        return WriteOutcome::failed;
    }
    bool ok = true;
    for (const auto& part : parts) {
        uint32_t done = 0;
        while (ok && done < part.second) {
            DWORD written = 0;
            // Parts are written in pieces of at most 16 MiB: one of 40 MiB goes out as 16, 16 and
            // 8. The loop also goes on after a piece that was written only in part.
            DWORD chunk = part.second - done < (1u << 24) ? part.second - done : (1u << 24);
            if (!WriteFile(file, part.first + done, chunk, &written, nullptr)) {
                reason = lastError();
                ok = false;
            } else if (written == 0) {
                reason = "nothing could be written";
                ok = false;
            }
            done += written;
        }
    }
    // The file must be closed before the move, which its unshared handle would block. A failed
    // close counts as a failed write, but does not replace an earlier reason.
    if (!CloseHandle(file) && ok) {
        reason = lastError();
        ok = false;
    }
    if (ok && !MoveFileExW(temporary.c_str(), wideText(path).c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        // Taken before the temporary file is deleted, since that call may change the error code.
        DWORD code = GetLastError();
        DeleteFileW(temporary.c_str());
        // An existing target is an outcome of its own and leaves the reason untouched.
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return WriteOutcome::exists;
        reason = systemMessage(code);
        return WriteOutcome::failed;
    }
    if (!ok) {
        DeleteFileW(temporary.c_str());
        return WriteOutcome::failed;
    }
    return WriteOutcome::written;
}

namespace {

// The process id in a temporary file's name ".NAME.PID-N.part", or 0.
DWORD temporaryOwner(const std::string& name)
{
    const std::string tail = ".part";
    // The shortest name that can match has four characters before the tail. Anything that does not
    // fit the pattern exactly gives 0, so that files of other origin are left alone.
    if (name.size() < tail.size() + 4 || name[0] != '.' || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return 0;
    const std::string stem = name.substr(0, name.size() - tail.size());
    // The target's name may hold dots itself, so the last one counts: ".a.wav.120-3.part" leaves
    // "120-3", and the owner is 120.
    const size_t dot = stem.rfind('.');
    if (dot == std::string::npos || dot == 0) return 0;
    const std::string numbers = stem.substr(dot + 1);
    const size_t dash = numbers.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == numbers.size()) return 0;
    uint64_t owner = 0;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i == dash) continue;
        // A second dash fails here too, as only the first is skipped.
        if (numbers[i] < '0' || numbers[i] > '9') return 0;
        if (i < dash) owner = owner * 10 + static_cast<uint64_t>(numbers[i] - '0');
        // Tested after each character, so the 64-bit sum cannot overflow however many digits
        // follow.
        if (owner > UINT32_MAX) return 0;
    }
    return static_cast<DWORD>(owner);
}

// Gone for certain, and not this process: a process that exists, or one we
// may not open, may still be writing.
bool writerGone(uint64_t owner)
{
    if (owner == GetCurrentProcessId()) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(owner));
    if (process) {
        // A wait of 0 returns at once and merely asks whether the process has ended. Its object
        // can outlast it while someone holds a handle, so a successful open does not prove that it
        // runs.
        const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        CloseHandle(process);
        return ended;
    }
    // This is the error for an id that no process has. Others, such as refused access, leave the
    // file alone.
    return GetLastError() == ERROR_INVALID_PARAMETER;
}

bool removeFileAt(const std::string& path) { return DeleteFileW(wideText(path).c_str()) != 0; }

} // namespace

std::string programFolder()
{
    std::vector<wchar_t> buffer(32768);
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return parentOf(utf8Text(buffer.data(), length));
}

std::vector<std::string> programArguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    int count = 0;
    // The arguments in argv have been through the ANSI code page and may have lost characters, so
    // the wide command line is split anew. They serve only if that split fails.
    wchar_t** wideArguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wideArguments) {
        for (int i = 0; i < argc; ++i) arguments.push_back(argv[i]);
        return arguments;
    }
    for (int i = 0; i < count; ++i) arguments.push_back(utf8Text(wideArguments[i], wcslen(wideArguments[i])));
    // The pointers and the strings share one allocation, so a single call frees them.
    LocalFree(wideArguments);
    return arguments;
}

bool folderIdentity(const std::string& path, FolderIdentity& identity)
{
    // The backup flag is what lets CreateFileW open a folder at all. Asking for attributes alone
    // and sharing everything keeps this from getting in the way of other users of the folder.
    HANDLE folder = CreateFileW(wideText(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    const BOOL known = GetFileInformationByHandle(folder, &information);
    CloseHandle(folder);
    if (!known) return false;
    // Volume serial number and file index together name the folder itself, so two spellings of its
    // path compare equal.
    identity = FolderIdentity{information.dwVolumeSerialNumber,
                              (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    return true;
}

#else

PathKind pathKind(const std::string& path, std::string& reason)
{
    struct stat state;
    // Links are followed: one to a folder counts as a folder, and one that leads nowhere as
    // missing.
    if (stat(path.c_str(), &state) != 0) {
        reason = std::strerror(errno);
        return PathKind::missing;
    }
    if (S_ISDIR(state.st_mode)) return PathKind::folder;
    if (S_ISREG(state.st_mode)) return PathKind::file;
    return PathKind::other;
}

bool folderIdentity(const std::string& path, FolderIdentity& identity)
{
    struct stat state;
    if (stat(path.c_str(), &state) != 0) return false;
    // An inode number is unique only within its device, so both are needed.
    identity = FolderIdentity{static_cast<uint64_t>(state.st_dev), static_cast<uint64_t>(state.st_ino)};
    return true;
}

bool pathExists(const std::string& path)
{
    struct stat state;
    // Looks at the name itself, not through it, so a link that leads nowhere still counts as
    // something there.
    return lstat(path.c_str(), &state) == 0;
}

bool realPath(const std::string& path, std::string& resolved, std::string& reason)
{
    // Given no buffer, realpath allocates the result, which is freed below once copied. It follows
    // links and fails if the path does not exist.
    char* full = realpath(path.c_str(), nullptr);
    if (!full) {
        reason = std::strerror(errno);
        return false;
    }
    resolved = full;
    std::free(full);
    return true;
}

bool isLink(const std::string& path)
{
    struct stat state;
    return lstat(path.c_str(), &state) == 0 && S_ISLNK(state.st_mode);
}

bool folderSearchable(const std::string& path, std::string& reason)
{
    // On a folder the execute right is the right to reach the entries in it. A folder may be
    // listable without it, and then its files could be named but not opened.
    if (access(path.c_str(), X_OK) == 0) return true;
    reason = std::strerror(errno);
    return false;
}

uint64_t fileBytesAt(const std::string& path)
{
    struct stat state;
    // Gives 0 both for an empty file and for one that cannot be looked at, so the result is no
    // test of existence.
    return stat(path.c_str(), &state) == 0 && S_ISREG(state.st_mode) ? static_cast<uint64_t>(state.st_size) : 0;
}

bool listFolder(const std::string& path, std::vector<std::string>& names, std::string& reason)
{
    names.clear();
    DIR* folder = opendir(path.c_str());
    if (!folder) {
        reason = std::strerror(errno);
        return false;
    }
    while (struct dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return true;
}

namespace {

int openForReading(const std::string& path, std::string& reason)
{
    int file = open(path.c_str(), O_RDONLY);
    if (file < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    struct stat state;
    // The open descriptor is examined rather than the path, so what is checked is what will be
    // read, even if the name is changed meanwhile.
    if (fstat(file, &state) != 0) {
        reason = std::strerror(errno);
    } else if (S_ISDIR(state.st_mode)) {
        reason = "it is a folder";
    } else if (!S_ISREG(state.st_mode)) {
        reason = "it is not a regular file";
    } else {
        return file;
    }
    // The reasons above are taken first, because close may change errno.
    close(file);
    return -1;
}

bool readAll(int file, uint8_t* into, uint32_t count, std::string& reason)
{
    uint32_t done = 0;
    while (done < count) {
        ssize_t got = read(file, into + done, count - done);
        // A signal that interrupts the read before any data came is no failure; the same read is
        // tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            reason = std::strerror(errno);
            return false;
        }
        if (got == 0) {
            reason = "the file became shorter while it was read";
            return false;
        }
        done += static_cast<uint32_t>(got);
    }
    return true;
}

typedef int FileHandle;
const int noFile = -1;

bool fileSize(int file, uint64_t& size, std::string& reason)
{
    struct stat state;
    if (fstat(file, &state) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    size = static_cast<uint64_t>(state.st_size);
    return true;
}

void closeFile(int file) { close(file); }

bool isVolume(const std::string&) { return false; }

FolderMade makeOneFolder(const std::string& path, std::string& reason)
{
    // The process's umask narrows these rights.
    if (mkdir(path.c_str(), 0777) == 0) return FolderMade::made;
    // ENOTDIR means that a file stands where a parent folder should be. Treating it as a missing
    // parent sends makeFolders up to that name, where it reports that it exists and is not a
    // folder.
    if (errno == ENOENT || errno == ENOTDIR) return FolderMade::parentMissing;
    reason = std::strerror(errno);
    return FolderMade::failed;
}

} // namespace

WriteOutcome writeFileWhole(const std::string& path, const std::vector<std::pair<const uint8_t*, uint32_t>>& parts, bool replace,
                            std::string& reason)
{
    // The export routine's file edge, as the plug-in's window saves through;
    // without `replace` it refuses an existing target as it moves the file.
    ExportFile file;
    ExportFileResult outcome = beginExportFile(file, path.c_str());
    // The first part that fails ends the loop and its outcome is kept, so the file is finished
    // under its final name only after every part went in.
    for (size_t i = 0; i < parts.size() && outcome.status == exportFileDone; ++i)
        outcome = writeExportFile(file, parts[i].first, parts[i].second);
    if (outcome.status == exportFileDone) {
        outcome = finishExportFile(file, path.c_str(), replace);
    } else if (outcome.status == exportFileCannotWrite) {
        abandonExportFile(file);
    }
    if (outcome.status == exportFileDone) return WriteOutcome::written;
    if (outcome.status == exportFileExists) return WriteOutcome::exists;
    reason = exportFileErrorText(outcome.systemError);
    return WriteOutcome::failed;
}

namespace {

// The process id in a temporary file's name ".tarnwick-PID-N.part", or 0.
long temporaryOwner(const std::string& fileName)
{
    const char* name = fileName.c_str();
    const char* prefix = ".tarnwick-";
    const size_t prefixLength = std::strlen(prefix);
    if (std::strncmp(name, prefix, prefixLength) != 0) return 0;
    const char* cursor = name + prefixLength;
    long owner = 0;
    const char* start = cursor;
    for (; *cursor >= '0' && *cursor <= '9'; ++cursor) {
        owner = owner * 10 + (*cursor - '0');
        // Checked at each digit, so that the number fits the pid_t it is cast to later.
        if (owner > INT_MAX) return 0;
    }
    // At least one digit must come before the dash, and the increment steps over it:
    // ".tarnwick-120-3.part" gives 120 with the cursor then on the 3.
    if (cursor == start || *cursor++ != '-') return 0;
    start = cursor;
    while (*cursor >= '0' && *cursor <= '9') ++cursor;
    if (cursor == start || std::strcmp(cursor, ".part") != 0) return 0;
    return owner;
}

// Gone for certain, and not this process: a process that exists, or one we
// may not signal (another user's), may still be writing.
bool writerGone(uint64_t owner)
{
    if (owner == static_cast<uint64_t>(getpid())) return false;
    // Signal 0 delivers nothing and only asks whether the process could be signalled. ESRCH means
    // there is none; EPERM means there is one, so the file stays.
    return kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH;
}

bool removeFileAt(const std::string& path) { return unlink(path.c_str()) == 0; }

} // namespace

std::string programFolder()
{
    char buffer[PATH_MAX];
    // The link's text comes without a terminating zero, so the string is built from the returned
    // length. Where the link cannot be read, the current folder stands in.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return ".";
    return parentOf(std::string(buffer, static_cast<size_t>(length)));
}

std::vector<std::string> programArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

#endif

uint32_t removeStaleTemporaries(const std::string& folder)
{
    std::vector<std::string> names;
    std::string ignored;
    // A folder that cannot be listed counts as having nothing to remove; the reason is dropped.
    if (!listFolder(folder, names, ignored)) return 0;
    uint32_t removed = 0;
    for (const std::string& name : names) {
        const auto owner = temporaryOwner(name);
        // The value 0 marks a name that is no temporary file's. It must not reach writerGone,
        // where kill would take it for the caller's whole process group.
        if (owner <= 0 || !writerGone(static_cast<uint64_t>(owner))) continue;
        if (removeFileAt(joinPath(folder, name))) ++removed;
    }
    return removed;
}

bool readModuleFile(const std::string& path, ModuleImage& image, std::string& reason, FileProbe* probe)
{
    // Emptied first, so that the caller holds no block after any failure.
    image = ModuleImage{nullptr, 0};
    FileHandle file = openForReading(path, reason);
    if (file == noFile) return false;
    uint64_t size = 0;
    bool ok = fileSize(file, size, reason);
    // The first bytes, into a buffer each thread keeps: most files looked at
    // are modules, read on from there.
    static thread_local std::vector<uint8_t> head;
    uint32_t headBytes = 0;
    if (ok && probe) {
        // A file shorter than the probe wants is offered with the bytes it has, so the probe's
        // test must heed the count it is given.
        headBytes = static_cast<uint32_t>(std::min<uint64_t>(size, probe->bytes));
        if (head.size() < headBytes) head.resize(headBytes);
        ok = readAll(file, head.data(), headBytes, reason);
        if (ok && !probe->accepts(head.data(), headBytes)) {
            // Tells the caller that the file was read but not wanted; no reason is written, unlike
            // for a real failure.
            probe->refused = true;
            closeFile(file);
            return false;
        }
    }
    // The loader's size rule and texts, so that the tool refuses what the
    // plug-in refuses, in the same words; open and read failures keep the
    // system's own reason.
    const LoadFailure sizeFailure = ok ? moduleFileSizeFailure(size) : LoadFailure::none;
    if (sizeFailure != LoadFailure::none) ok = false, reason = loadFailureText(sizeFailure);
    uint8_t* block = nullptr;
    if (ok) {
        block = static_cast<uint8_t*>(obtainBlockToFill(static_cast<size_t>(size)));
        if (!block) ok = false, reason = loadFailureText(LoadFailure::noMemory);
    }
    if (ok && headBytes) std::memcpy(block, head.data(), headBytes);
    // Reading goes on where the probe stopped: of 5000 bytes with 1000 already in the head, 4000
    // are read to offset 1000. Without a probe the whole file is read here.
    if (ok) ok = readAll(file, block + headBytes, static_cast<uint32_t>(size) - headBytes, reason);
    closeFile(file);
    if (!ok) {
        releaseBlock(block);
        return false;
    }
    // From here the block belongs to the caller.
    image = ModuleImage{block, static_cast<uint32_t>(size)};
    return true;
}

bool pathInside(const std::string& path, const std::string& root)
{
    // Plain text is compared, so both paths should have been resolved in the same way before.
    if (path.compare(0, root.size(), root) != 0) return false;
    // A shared beginning is not enough: "/a/bc" begins with "/a/b" but lies outside it, as the
    // next character is no separator. The root itself counts as inside, and a root such as "/"
    // already ends in its separator.
    return path.size() == root.size() || isSeparator(path[root.size()]) || (!root.empty() && isSeparator(root.back()));
}

// The folder is made first and looked at only when that fails: a batch
// makes a folder for each module in one parent, and a look at a name that is
// not there yet waits on that parent's lock as much as the making does.
bool makeFolders(const std::string& path, std::string& reason, bool* made)
{
    // Tells whether this call made the last folder of the path; parents made on the way are not
    // reported.
    if (made) *made = false;
    FolderMade outcome = isVolume(path) ? FolderMade::failed : makeOneFolder(path, reason);
    if (outcome == FolderMade::parentMissing) {
        std::string parent = parentOf(path);
        // For "a/b/c" with only "a" there, the call for "a/b" succeeds and "c" is then tried
        // again. The comparison with the path ends the climb at a root, which is its own parent.
        if (!parent.empty() && parent != path && !isVolume(parent) && !makeFolders(parent, reason, nullptr)) return false;
        outcome = makeOneFolder(path, reason);
    }
    if (outcome == FolderMade::made) {
        if (made) *made = true;
        return true;
    }
    // Already there (or refused, as a drive or a folder without rights to
    // make one in may be): what matters is what is there now.
    std::string missing;
    PathKind kind = pathKind(path, missing);
    // Another thread may have made the folder between the two steps, which is as good as having
    // made it here.
    if (kind == PathKind::folder) return true;
    if (kind != PathKind::missing) {
        reason = "'" + path + "' exists and is not a folder";
        return false;
    }
    // The reason from the attempt to make the folder says more than the later look, so it is kept
    // if there is one.
    if (outcome != FolderMade::failed || reason.empty()) reason = missing;
    return false;
}
