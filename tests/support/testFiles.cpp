// Temporary files for tests, portable to the native and the Windows build.
#include "support/testFiles.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <direct.h>
#include <process.h>
#define makeDirectory(path) _mkdir(path)
#define processId() _getpid()
#else
#include <sys/stat.h>
#include <unistd.h>
#define makeDirectory(path) mkdir(path, 0755)
#define processId() getpid()
#endif

std::string testScratchDirectory()
{
    static std::string directory;
    if (directory.empty()) {
        const char* base = std::getenv("TARNWICK_BINARY_DIR");
        std::string root = base ? base : ".";
#ifdef _WIN32
        // Under Wine the build tree is reached through the Z: drive.
        if (!root.empty() && root[0] == '/') root = "Z:" + root;
#endif
        root += "/scratch";
        makeDirectory(root.c_str());
        // Process ids come round again (Wine reuses them quickly): take the
        // first name that no earlier run has made.
        for (int attempt = 0; attempt < 10000; ++attempt) {
            directory = root + "/run" + std::to_string(processId()) + "-" + std::to_string(attempt);
            if (makeDirectory(directory.c_str()) == 0) break;
        }
    }
    return directory;
}

std::string demoModulePath()
{
    const char* base = std::getenv("TARNWICK_BINARY_DIR");
    return std::string(base ? base : ".") + "/media/tarnwick-demo.it";
}

std::string writeScratchFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string path = testScratchDirectory() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

std::vector<uint8_t> readWholeFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    return bytes;
}
