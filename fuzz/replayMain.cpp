// Corpus replay: runs every file of the given folders (or files) through the
// fuzz entry point once, so that each test run replays the kept inputs.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int replayed = 0;

void replayFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++replayed;
}

void replayPath(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return;
    if (!S_ISDIR(info.st_mode)) {
        replayFile(path);
        return;
    }
    DIR* directory = opendir(path.c_str());
    if (!directory) return;
    while (dirent* entry = readdir(directory)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        replayPath(path + "/" + name);
    }
    closedir(directory);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) replayPath(argv[i]);
    std::printf("replayed %d inputs\n", replayed);
    // An empty corpus proves nothing: treat it as a failure of the setup.
    return replayed > 0 ? 0 : 1;
}
