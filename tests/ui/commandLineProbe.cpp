// Stands in for a program the plug-in starts (the external viewer, a link's
// target): appends one line per start to "<its own path>.log", holding its
// arguments as the C runtime split them, separated by tabs, then ends.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    char self[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH - 4) return 1;
    std::string line;
    for (int i = 0; i < argc; ++i) line += std::string(i ? "\t" : "") + argv[i];
    line += "\n";
    std::string log = std::string(self) + ".log";
    // Starts that overlap each other wait for the file in turn.
    for (int attempt = 0; attempt < 200; ++attempt) {
        HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            CloseHandle(file);
            return 0;
        }
        Sleep(10);
    }
    return 1;
}
