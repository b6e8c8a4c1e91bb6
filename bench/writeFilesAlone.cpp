// The floor of a grab, as a whole process: what a grab must do at the least
// for the same batch, without finding, decoding or naming any sample. Each
// module is read whole as the tool reads it, its folder made, and files of
// the names and sizes the grab wrote are written from the module's bytes
// with the tool's own write routine (a temporary file beside the target,
// moved into place once complete, an existing file refused), on the same
// number of threads, a module at a time each.
//   writeFilesAlone JOBS MANIFEST OUT_DIR
// MANIFEST, a line a record, tab-separated, in the batch's order:
//   M <module path>            a module
//   F <bytes> <relative path>  a file of the module above, under OUT_DIR
// Prints the modules, files and bytes written; fails on any error. Timed
// from outside, start to exit, as the grab is.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/moduleImage.h"
#include "cli/toolFiles.h"

namespace {

struct PlannedFile {
    uint64_t bytes;
    std::string relative;
};

struct PlannedModule {
    std::string path;
    std::vector<PlannedFile> files;
};

bool readManifest(const char* path, std::vector<PlannedModule>& modules)
{
    std::ifstream in(path);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 2 && line[0] == 'M' && line[1] == '\t') {
            modules.push_back(PlannedModule{line.substr(2), {}});
        } else if (line.size() > 2 && line[0] == 'F' && line[1] == '\t' && !modules.empty()) {
            const size_t tab = line.find('\t', 2);
            if (tab == std::string::npos) return false;
            modules.back().files.push_back(PlannedFile{std::strtoull(line.c_str() + 2, nullptr, 10), line.substr(tab + 1)});
        } else if (!line.empty()) {
            return false;
        }
    }
    return true;
}

std::string parentFolder(const std::string& path)
{
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// `bytes` bytes of the module's image, over again as often as needed.
void fillFrom(const ModuleImage& image, uint64_t bytes, std::vector<uint8_t>& into)
{
    into.resize(bytes);
    for (uint64_t at = 0; at < bytes;) {
        const uint64_t part = std::min<uint64_t>(image.size, bytes - at);
        std::memcpy(into.data() + at, image.bytes, part);
        at += part;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: writeFilesAlone JOBS MANIFEST OUT_DIR\n");
        return 2;
    }
    const unsigned jobs = static_cast<unsigned>(std::atoi(argv[1]));
    const std::string out = argv[3];
    std::vector<PlannedModule> modules;
    if (!readManifest(argv[2], modules) || modules.empty()) {
        std::fprintf(stderr, "writeFilesAlone: '%s' is no manifest of modules and files\n", argv[2]);
        return 1;
    }
    std::string reason;
    if (!makeFolders(out, reason)) {
        std::fprintf(stderr, "writeFilesAlone: cannot make '%s': %s\n", out.c_str(), reason.c_str());
        return 1;
    }
    std::atomic<size_t> next{0}, files{0};
    std::atomic<uint64_t> written{0};
    std::atomic<int> failures{0};
    auto work = [&] {
        std::vector<uint8_t> bytes;
        for (size_t index; (index = next.fetch_add(1)) < modules.size();) {
            const PlannedModule& module = modules[index];
            ModuleImage image = {nullptr, 0};
            std::string why;
            if (!readModuleFile(module.path, image, why)) {
                std::fprintf(stderr, "writeFilesAlone: cannot read '%s': %s\n", module.path.c_str(), why.c_str());
                ++failures;
                continue;
            }
            std::string madeFolder;
            for (const PlannedFile& file : module.files) {
                const std::string target = joinPath(out, file.relative);
                const std::string folder = parentFolder(target);
                if (folder != madeFolder && !makeFolders(folder, why)) {
                    std::fprintf(stderr, "writeFilesAlone: cannot make '%s': %s\n", folder.c_str(), why.c_str());
                    ++failures;
                    break;
                }
                madeFolder = folder;
                fillFrom(image, file.bytes, bytes);
                if (writeFileWhole(target, {{bytes.data(), static_cast<uint32_t>(bytes.size())}}, false, why) != WriteOutcome::written) {
                    std::fprintf(stderr, "writeFilesAlone: cannot write '%s': %s\n", target.c_str(), why.c_str());
                    ++failures;
                    continue;
                }
                ++files;
                written += file.bytes;
            }
            releaseModule(image);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < jobs; ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    if (failures) return 1;
    std::printf("%zu modules, %zu files, %llu bytes\n", modules.size(), files.load(), static_cast<unsigned long long>(written.load()));
    return 0;
}
