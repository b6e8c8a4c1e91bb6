// Process and file helpers of the tool tests: posix_spawn natively,
// CreateProcessW and the wide file API on Windows.
#include "cli/toolProcess.h"

#include <algorithm>
#include <cstdio>

#include "support/testFiles.h"
#include "cli/wideText.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// Starts a program without a shell, sends its output and errors to two files, waits for it to end
// and reads them back; using files means a child cannot stall on a full pipe. One of two platform
// versions is compiled in, and both take UTF-8 paths, which Windows widens at each system call.
// Status -1 means the program did not start or, on POSIX, that it did not exit normally. The file
// listing is gathered by a recursive walk for each platform and sorted in shared code.
extern char** environ;
#endif

namespace {

std::string captureName(const char* what)
{
    // Counts calls, not runs, so one run's pair gets different numbers, such as capture1.out and
    // capture2.err, and no later run in this process overwrites them.
    static int runs = 0;
    return testScratchDirectory() + "/capture" + std::to_string(++runs) + what;
}

std::string asText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace

#ifdef _WIN32

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& argument)
{
    std::wstring out = L"\"";
    // Backslashes are held back and counted, because their meaning depends on whether a quote
    // follows.
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') { ++backslashes; continue; }
        // Before a quote each backslash is doubled and one more escapes the quote itself: a\"b
        // goes out as a\\\"b. Before any other character they stay as they are.
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

HANDLE inheritableFile(const std::string& path)
{
    // TRUE makes the handle inheritable; without it the child could not use it as its output.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileW(wideText(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

ToolRun runProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    ToolRun run;
    // CreateProcessW gets no separate program name below and takes it from the first token here,
    // so the quotes keep a path with blanks whole.
    std::wstring commandLine = quoted(wideText(program));
    for (const std::string& argument : arguments) commandLine += L" " + quoted(wideText(argument));
    std::string outPath = captureName(".out"), errPath = captureName(".err");
    HANDLE out = inheritableFile(outPath), err = inheritableFile(errPath);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so it gets a modifiable, null-terminated
    // copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // Closed whether or not the start succeeded; the child has its own copies. Left open, they
    // would make the read-back below fail, because readFileUtf8 does not share the file with a
    // writer.
    CloseHandle(out);
    CloseHandle(err);
    if (!started) return run;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // A child that crashes returns its exception code, which turns negative here: 0xC0000005
    // becomes -1073741819.
    run.status = static_cast<int>(code);
    run.out = asText(readFileUtf8(outPath));
    run.err = asText(readFileUtf8(errPath));
    return run;
}

bool writeFileUtf8(const std::string& path, const std::vector<uint8_t>& bytes)
{
    HANDLE file = CreateFileW(wideText(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // With nothing to write the call is skipped, and written stays 0, which matches the size, so
    // an empty file counts as success.
    BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

std::vector<uint8_t> readFileUtf8(const std::string& path)
{
    std::vector<uint8_t> bytes;
    HANDLE file = CreateFileW(wideText(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that cannot be opened reads as empty, the same as a file with no bytes.
    if (file == INVALID_HANDLE_VALUE) return bytes;
    uint8_t buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    CloseHandle(file);
    return bytes;
}

bool existsUtf8(const std::string& path) { return GetFileAttributesW(wideText(path).c_str()) != INVALID_FILE_ATTRIBUTES; }
// Makes the last folder of the path only. The "already exists" case also covers a file of that
// name.
bool makeFolderUtf8(const std::string& path) { return CreateDirectoryW(wideText(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS; }
bool copyFileUtf8(const std::string& from, const std::string& to) { return CopyFileW(wideText(from).c_str(), wideText(to).c_str(), FALSE) != 0; }

namespace {
void walk(const std::string& folder, const std::string& prefix, std::vector<std::string>& files)
{
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(wideText(folder + "/*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = utf8Text(entry.cFileName);
        // Without this the walk would recurse into the same folder for ever. Inside do-while,
        // continue still runs the loop condition, so the search moves on.
        if (name == "." || name == "..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) walk(folder + "/" + name, prefix + name + "/", files);
        else files.push_back(prefix + name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}
} // namespace

#else

ToolRun runProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    ToolRun run;
    std::string outPath = captureName(".out"), errPath = captureName(".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens both files itself as descriptors 1 and 2; standard input is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    // The pointers borrow from program and arguments, which outlive the call. The list must end in
    // a null.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // Returns an error number rather than setting errno, and does not search PATH.
    int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return run;
    int status = 0;
    // Waiting first ensures that the child has finished writing before its files are read.
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = asText(readFileUtf8(outPath));
    run.err = asText(readFileUtf8(errPath));
    return run;
}

bool writeFileUtf8(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close comes first so that it happens even after a failed write; it also flushes, so its
    // own failure counts.
    return std::fclose(file) == 0 && ok;
}

std::vector<uint8_t> readFileUtf8(const std::string& path) { return readWholeFile(path); }

bool existsUtf8(const std::string& path)
{
    struct stat state;
    return stat(path.c_str(), &state) == 0;
}

bool makeFolderUtf8(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || existsUtf8(path); }
bool copyFileUtf8(const std::string& from, const std::string& to) { return writeFileUtf8(to, readFileUtf8(from)); }

namespace {
void walk(const std::string& folder, const std::string& prefix, std::vector<std::string>& files)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat state;
        // An entry that cannot be examined, such as a dangling link, is left out; links to folders
        // are followed.
        if (stat((folder + "/" + name).c_str(), &state) != 0) continue;
        if (S_ISDIR(state.st_mode)) walk(folder + "/" + name, prefix + name + "/", files);
        else files.push_back(prefix + name);
    }
    closedir(dir);
}
} // namespace

#endif

std::vector<std::string> filesUnder(const std::string& folder)
{
    std::vector<std::string> files;
    walk(folder, "", files);
    // Directory order is not fixed by the system, so sorting is what lets tests compare whole
    // lists.
    std::sort(files.begin(), files.end());
    return files;
}
