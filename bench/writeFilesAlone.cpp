// The floor of a grab: the files a grab wrote, written again alone, with the
// tool's own write routine (a temporary file beside the target, moved over
// it once complete), its folder making, and the same number of threads.
//   writeFilesAlone JOBS SOURCE_DIR OUT_DIR
// Reads every file under SOURCE_DIR into memory first (not timed), then
// writes each under OUT_DIR at the same relative path, the files of one
// folder by one thread in turn as a grab's jobs do. Prints the files, the
// bytes and the milliseconds the writing took; fails on any error.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/moduleImage.h"
#include "cli/toolFiles.h"

namespace {

struct FolderOfFiles {
    std::string relative;                      // of the folder, "" for the top
    std::vector<std::string> names;
    std::vector<ModuleImage> contents;
};

bool collect(const std::string& root, const std::string& relative, std::vector<FolderOfFiles>& folders)
{
    const std::string here = relative.empty() ? root : joinPath(root, relative);
    std::vector<std::string> names;
    std::string reason;
    if (!listFolder(here, names, reason)) {
        std::fprintf(stderr, "writeFilesAlone: cannot list '%s': %s\n", here.c_str(), reason.c_str());
        return false;
    }
    FolderOfFiles files;
    files.relative = relative;
    for (const std::string& name : names) {
        const std::string path = joinPath(here, name);
        const std::string inner = relative.empty() ? name : joinPath(relative, name);
        PathKind kind = pathKind(path, reason);
        if (kind == PathKind::folder) {
            if (!collect(root, inner, folders)) return false;
        } else if (kind == PathKind::file) {
            ModuleImage content = {nullptr, 0};
            if (!readModuleFile(path, content, reason)) {
                std::fprintf(stderr, "writeFilesAlone: cannot read '%s': %s\n", path.c_str(), reason.c_str());
                return false;
            }
            files.names.push_back(name);
            files.contents.push_back(content);
        }
    }
    if (!files.names.empty()) folders.push_back(std::move(files));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: writeFilesAlone JOBS SOURCE_DIR OUT_DIR\n");
        return 2;
    }
    const unsigned jobs = static_cast<unsigned>(std::atoi(argv[1]));
    const std::string source = argv[2], out = argv[3];
    std::vector<FolderOfFiles> folders;
    if (!collect(source, "", folders)) return 1;
    size_t files = 0;
    uint64_t bytes = 0;
    for (const FolderOfFiles& folder : folders) {
        files += folder.names.size();
        for (const ModuleImage& content : folder.contents) bytes += content.size;
    }
    if (files == 0) {
        std::fprintf(stderr, "writeFilesAlone: no file under '%s'\n", source.c_str());
        return 1;
    }

    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    const auto start = std::chrono::steady_clock::now();
    std::string reason;
    if (!makeFolders(out, reason)) {
        std::fprintf(stderr, "writeFilesAlone: cannot make '%s': %s\n", out.c_str(), reason.c_str());
        return 1;
    }
    auto work = [&] {
        for (size_t index; (index = next.fetch_add(1)) < folders.size();) {
            const FolderOfFiles& folder = folders[index];
            const std::string target = folder.relative.empty() ? out : joinPath(out, folder.relative);
            std::string why;
            if (!folder.relative.empty() && !makeFolders(target, why)) {
                std::fprintf(stderr, "writeFilesAlone: cannot make '%s': %s\n", target.c_str(), why.c_str());
                ++failures;
                continue;
            }
            for (size_t i = 0; i < folder.names.size(); ++i) {
                const ModuleImage& content = folder.contents[i];
                if (writeFileWhole(joinPath(target, folder.names[i]), {{content.bytes, content.size}}, false, why) != WriteOutcome::written) {
                    std::fprintf(stderr, "writeFilesAlone: cannot write '%s': %s\n", folder.names[i].c_str(), why.c_str());
                    ++failures;
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < jobs; ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (FolderOfFiles& folder : folders)
        for (ModuleImage& content : folder.contents) releaseModule(content);
    if (failures) return 1;
    std::printf("%zu files, %llu bytes, %.1f ms\n", files, static_cast<unsigned long long>(bytes), ms);
    return 0;
}
