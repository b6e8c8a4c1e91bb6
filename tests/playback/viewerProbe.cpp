// Stands in for a user's external viewer: writes the command line it was
// started with into "<last argument>.probe.txt" (beside the module it was
// given, so concurrent test runs keep apart), then ends.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2) return 1;
    char path[MAX_PATH];
    if (std::snprintf(path, sizeof path, "%s.probe.txt", argv[argc - 1]) >= static_cast<int>(sizeof path)) return 1;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    const char* line = GetCommandLineA();
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
    CloseHandle(file);
    return 0;
}
