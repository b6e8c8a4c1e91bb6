// The child process that reads modules through libxmp: started, fed, timed
// and judged by the parent; POSIX (posix_spawn, rlimits) and Windows
// (CreateProcess into a job object with a memory limit).
#include "cli/isolatedReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "cli/libxmpReader.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#ifndef _WIN32
extern char** environ;
#endif

const char* const readerChildOption = "--read-with-libxmp";

namespace {

// The most a report may hold: the child's memory limit bounds it anyway.
constexpr uint64_t largestReport = readerMemoryLimit;

uint32_t secondsLimit()
{
#ifdef TARNWICK_TEST_HOOKS
    // Test builds only: a shorter limit, for the tests of a child that hangs.
    if (const char* seconds = std::getenv("TARNWICK_TEST_READER_SECONDS")) {
        const long value = std::strtol(seconds, nullptr, 10);
        if (value > 0 && value < 3600) return static_cast<uint32_t>(value);
    }
#endif
    return readerSecondsLimit;
}

// Test builds only: the child fails as asked, in a module that holds the
// text after the fault's name ("crash:MARKER"), or in every module.
void injectFault(const std::vector<uint8_t>& image)
{
#ifdef TARNWICK_TEST_HOOKS
    const char* setting = std::getenv("TARNWICK_TEST_READER_FAULT");
    if (!setting) return;
    const std::string fault = setting;
    const size_t colon = fault.find(':');
    const std::string kind = fault.substr(0, colon);
    if (colon != std::string::npos) {
        const std::string marker = fault.substr(colon + 1);
        if (std::search(image.begin(), image.end(), marker.begin(), marker.end()) == image.end()) return;
    }
    if (kind == "crash") {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    } else if (kind == "hang") {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    } else if (kind == "memory") {
        // Takes memory page by page until the limit ends it.
        for (;;) {
            char* block = static_cast<char*>(std::malloc(1 << 20));
            if (!block) std::_Exit(readerOutOfMemoryStatus);
            for (size_t i = 0; i < (1u << 20); i += 4096) block[i] = 1;
        }
    } else if (kind == "garbage") {
        std::fputs("not a report", stdout);
        std::exit(0);
    }
#else
    (void)image;
#endif
}

std::string timeText(uint32_t seconds)
{
    return "it took longer than " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

} // namespace

int runReaderChild(const char* spillPath)
{
    // Memory that runs out outside libxmp (which reports its own) ends the
    // child with a status the parent tells apart.
    std::set_new_handler([] { std::_Exit(readerOutOfMemoryStatus); });
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::vector<uint8_t> image;
    std::vector<uint8_t> buffer(1 << 20);
    for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0;) {
        if (image.size() + got > UINT32_MAX) return 1;
        image.insert(image.end(), buffer.begin(), buffer.begin() + static_cast<long>(got));
    }
    injectFault(image);
    std::vector<uint8_t> report;
    std::string reason;
    if (!readWithLibxmp(image.data(), static_cast<uint32_t>(image.size()), report, reason, spillPath)) {
        std::fputs(reason.c_str(), stdout);
        std::fflush(stdout);
        return readerNotTakenStatus;
    }
    const bool written = std::fwrite(report.data(), 1, report.size(), stdout) == report.size() && std::fflush(stdout) == 0;
    return written ? 0 : 1;
}

#ifndef _WIN32

namespace {

std::string ownProgram()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return std::string();
    return std::string(path, static_cast<size_t>(length));
}

int64_t nowMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes to a pipe whose reader may be gone: the SIGPIPE that brings is
// held back in this thread and taken away, so that only EPIPE tells of it.
ssize_t writeWithoutSigpipe(int fd, const uint8_t* bytes, size_t count)
{
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EPIPE) {
        const timespec none = {0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

constexpr int pipeBytes = 1 << 20;

// Whether the address-space limit can be set: a sanitizer's shadow memory
// is address space far beyond any limit, so those builds run without one.
constexpr bool limitsAddressSpace =
#if defined(__SANITIZE_ADDRESS__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

} // namespace

IsolatedStatus readIsolated(const uint8_t* bytes, uint32_t size, std::vector<uint8_t>& report, std::string& reason)
{
    report.clear();
    const std::string program = ownProgram();
    if (program.empty()) {
        reason = "the tool cannot find its own program to start the reader";
        return IsolatedStatus::failed;
    }
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        reason = std::string("cannot make a pipe: ") + std::strerror(errno);
        return IsolatedStatus::failed;
    }
    if (pipe2(output, O_CLOEXEC) != 0) {
        reason = std::string("cannot make a pipe: ") + std::strerror(errno);
        close(input[0]);
        close(input[1]);
        return IsolatedStatus::failed;
    }
    // The file the child may write the module to for libxmp's depackers:
    // made here, removed here whatever becomes of the child.
    const char* folder = std::getenv("TMPDIR");
    std::string spill = std::string(folder && *folder ? folder : "/tmp") + "/tarnwick-reader-XXXXXX";
    const int spillFile = mkstemp(&spill[0]);
    if (spillFile >= 0) close(spillFile);
    else spill.clear();

    const uint32_t seconds = secondsLimit();
    // Started without copying this process (a batch may hold large images):
    // the child's standard input and output are the pipes, its signals as
    // any program's (the tool's threads leave the stop signals to one watcher).
    char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(readerChildOption),
                               spill.empty() ? nullptr : &spill[0], nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        reason = std::string("cannot start the reader: ") + std::strerror(spawned);
        for (int fd : {input[0], input[1], output[0], output[1]}) close(fd);
        if (!spill.empty()) unlink(spill.c_str());
        return IsolatedStatus::failed;
    }
    // The limits are set before the child is handed a byte: it reads the
    // whole module before it does anything else.
    if (limitsAddressSpace) {
        const rlimit memory = {readerMemoryLimit, readerMemoryLimit};
        prlimit(child, RLIMIT_AS, &memory, nullptr);
    }
    const rlimit processor = {seconds + 1, seconds + 2};
    prlimit(child, RLIMIT_CPU, &processor, nullptr);
    const rlimit noCore = {0, 0};
    prlimit(child, RLIMIT_CORE, &noCore, nullptr);
    close(input[0]);
    close(output[1]);
    fcntl(input[1], F_SETFL, O_NONBLOCK);
#ifdef F_SETPIPE_SZ
    // Larger pipes: fewer turns between the two processes for a large module.
    fcntl(input[1], F_SETPIPE_SZ, pipeBytes);
    fcntl(output[0], F_SETPIPE_SZ, pipeBytes);
#endif

    const int64_t deadline = nowMilliseconds() + 1000 * static_cast<int64_t>(seconds);
    size_t sent = 0;
    bool timedOut = false, tooLarge = false;
    int toChild = input[1];
    std::vector<uint8_t> buffer(pipeBytes);
    for (;;) {
        pollfd watched[2];
        nfds_t count = 0;
        watched[count++] = pollfd{output[0], POLLIN, 0};
        if (toChild >= 0) watched[count++] = pollfd{toChild, POLLOUT, 0};
        const int64_t left = deadline - nowMilliseconds();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        if (poll(watched, count, static_cast<int>(left)) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (toChild >= 0 && (watched[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t written = sent < size ? writeWithoutSigpipe(toChild, bytes + sent, size - sent) : 0;
            if (written > 0) sent += static_cast<size_t>(written);
            // Everything sent, or the child no longer reads: its end of input.
            if (sent >= size || (written < 0 && errno != EAGAIN && errno != EINTR)) {
                close(toChild);
                toChild = -1;
            }
        }
        if (watched[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            const ssize_t got = read(output[0], buffer.data(), buffer.size());
            if (got == 0) break;  // the child's output ended
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                break;
            }
            if (report.size() + static_cast<size_t>(got) > largestReport) {
                tooLarge = true;
                break;
            }
            if (report.empty()) report.reserve(size_t(2) * size + buffer.size());
            report.insert(report.end(), buffer.begin(), buffer.begin() + got);
        }
    }
    if (toChild >= 0) close(toChild);
    close(output[0]);
    if (timedOut || tooLarge) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!spill.empty()) unlink(spill.c_str());

    if (timedOut) {
        reason = timeText(seconds);
        return IsolatedStatus::timedOut;
    }
    if (tooLarge) {
        reason = "its samples take more memory than the reader may use";
        return IsolatedStatus::outOfMemory;
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU) {
            reason = timeText(seconds);
            return IsolatedStatus::timedOut;
        }
        reason = "it crashed";
        return IsolatedStatus::crashed;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == readerOutOfMemoryStatus) {
        reason = "it ran out of memory (the reader may use " + std::to_string(readerMemoryLimit >> 20) + " MB)";
        report.clear();
        return IsolatedStatus::outOfMemory;
    }
    if (code == readerNotTakenStatus) {
        reason.assign(report.begin(), report.end());
        report.clear();
        return IsolatedStatus::notTaken;
    }
    if (code == 127) {
        reason = "the reader could not be started";
        report.clear();
        return IsolatedStatus::failed;
    }
    if (code != 0) {
        // A reader that ends without a report in a way of its own (a
        // sanitizer's report of a fault, an abort) has crashed as well.
        reason = "it crashed (exit status " + std::to_string(code) + ")";
        report.clear();
        return IsolatedStatus::crashed;
    }
    return IsolatedStatus::read;
}

#else

namespace {

std::wstring ownProgram()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return std::wstring();
    path.resize(length);
    return path;
}

std::string systemMessage(DWORD code)
{
    return "system error " + std::to_string(static_cast<unsigned long>(code));
}

} // namespace

IsolatedStatus readIsolated(const uint8_t* bytes, uint32_t size, std::vector<uint8_t>& report, std::string& reason)
{
    report.clear();
    const std::wstring program = ownProgram();
    if (program.empty()) {
        reason = "the tool cannot find its own program to start the reader";
        return IsolatedStatus::failed;
    }
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(readerMemoryLimit);
    if (job) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    // The file the child may write the module to for libxmp's depackers,
    // by its short name (libxmp opens files by 8-bit names): made here,
    // removed here whatever becomes of the child.
    std::wstring spill;
    std::string spillShort;
    {
        wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1], shortName[MAX_PATH + 1];
        const DWORD folderLength = GetTempPathW(MAX_PATH + 1, folder);
        if (folderLength > 0 && folderLength <= MAX_PATH && GetTempFileNameW(folder, L"twk", 0, name) != 0) {
            spill = name;
            const DWORD shortLength = GetShortPathNameW(name, shortName, MAX_PATH + 1);
            bool plain = shortLength > 0 && shortLength <= MAX_PATH;
            for (DWORD i = 0; plain && i < shortLength; ++i) plain = shortName[i] < 128;
            if (plain) spillShort.assign(shortName, shortName + shortLength);
        }
    }

    // The child's ends of the pipes are inheritable only while this child
    // is started, under a lock that every start takes: a reader started at
    // the same time for another module inherits none of them (it would
    // hold this child's input open, and the child wait for its end).
    static std::mutex starting;
    HANDLE inputRead = nullptr, inputWrite = nullptr, outputRead = nullptr, outputWrite = nullptr;
    PROCESS_INFORMATION process = {};
    BOOL started = FALSE;
    DWORD startError = 0;
    {
        std::lock_guard<std::mutex> hold(starting);
        SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
        if (!CreatePipe(&inputRead, &inputWrite, &inherited, 0) || !CreatePipe(&outputRead, &outputWrite, &inherited, 0)) {
            startError = GetLastError();
        } else {
            // Only the child's ends are inherited.
            SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
            SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
            STARTUPINFOW startup = {};
            startup.cb = sizeof startup;
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = inputRead;
            startup.hStdOutput = outputWrite;
            startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
            std::wstring commandLine =
                L"\"" + program + L"\" " + std::wstring(readerChildOption, readerChildOption + std::strlen(readerChildOption));
            if (!spillShort.empty()) commandLine += L" \"" + std::wstring(spillShort.begin(), spillShort.end()) + L"\"";
            started = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                                     nullptr, nullptr, &startup, &process);
            if (!started) startError = GetLastError();
        }
        if (inputRead) CloseHandle(inputRead);
        if (outputWrite) CloseHandle(outputWrite);
    }
    if (!started) {
        if (inputWrite) CloseHandle(inputWrite);
        if (outputRead) CloseHandle(outputRead);
        if (job) CloseHandle(job);
        if (!spill.empty()) DeleteFileW(spill.c_str());
        reason = "cannot start the reader: " + systemMessage(startError);
        return IsolatedStatus::failed;
    }
    if (job) AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);

    // Anonymous pipes block: one thread feeds the child, one takes its
    // report, and this one keeps the time.
    std::thread feeder([&] {
        DWORD sentNow = 0;
        for (uint32_t sent = 0; sent < size; sent += sentNow) {
            const DWORD chunk = size - sent < (1u << 20) ? size - sent : (1u << 20);
            if (!WriteFile(inputWrite, bytes + sent, chunk, &sentNow, nullptr) || sentNow == 0) break;
        }
        CloseHandle(inputWrite);
    });
    bool tooLarge = false;
    std::thread taker([&] {
        uint8_t buffer[65536];
        DWORD got = 0;
        while (ReadFile(outputRead, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            if (report.size() + got > largestReport) {
                tooLarge = true;
                break;
            }
            report.insert(report.end(), buffer, buffer + got);
        }
    });
    const uint32_t seconds = secondsLimit();
    const bool timedOut = WaitForSingleObject(process.hProcess, 1000 * seconds) != WAIT_OBJECT_0;
    if (timedOut || tooLarge) {
        if (job) TerminateJobObject(job, 1);
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    feeder.join();
    // The child's end of its output is closed with it; a grandchild holding
    // it does not exist.
    taker.join();
    CloseHandle(outputRead);
    CloseHandle(process.hProcess);
    if (job) CloseHandle(job);
    if (!spill.empty()) DeleteFileW(spill.c_str());

    if (timedOut) {
        reason = timeText(seconds);
        report.clear();
        return IsolatedStatus::timedOut;
    }
    if (tooLarge || code == static_cast<DWORD>(readerOutOfMemoryStatus) || code == 0xC0000017 /* no memory */ ||
        code == 0xC00000FD /* stack overflow */) {
        reason = "it ran out of memory (the reader may use " + std::to_string(readerMemoryLimit >> 20) + " MB)";
        report.clear();
        return IsolatedStatus::outOfMemory;
    }
    if (code >= 0xC0000000) {
        reason = "it crashed";
        report.clear();
        return IsolatedStatus::crashed;
    }
    if (code == static_cast<DWORD>(readerNotTakenStatus)) {
        reason.assign(report.begin(), report.end());
        report.clear();
        return IsolatedStatus::notTaken;
    }
    if (code != 0) {
        reason = "it crashed (exit status " + std::to_string(static_cast<unsigned long>(code)) + ")";
        report.clear();
        return IsolatedStatus::crashed;
    }
    return IsolatedStatus::read;
}

#endif
