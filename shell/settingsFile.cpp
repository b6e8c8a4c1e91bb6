// Reading and writing the settings file through the Win32 file calls.
#include "shell/settingsFile.h"

#include <cstring>

#include "base/pluginTitle.h"
#include "settings/settingsCodec.h"
#include "shell/plugin.h"

char settingsPath[MAX_PATH];
char settingsTemporaryPath[MAX_PATH];

namespace {

const char openFailedText[] = "Unable to open config file\r\rDefaults loaded.";
const char createFailedText[] = "Unable to create config file";

void warn(const char* text)
{
    MessageBoxA(inModule.hMainWindow, text, PluginTitle, MB_OK | MB_ICONWARNING);
}

// `directory` ends with its backslash; false when the result would not fit.
bool joinPath(char* out, const char* directory, size_t directoryLength, const char* name)
{
    size_t nameLength = std::strlen(name);
    if (directoryLength + nameLength >= MAX_PATH) return false;
    std::memcpy(out, directory, directoryLength);
    std::memcpy(out + directoryLength, name, nameLength + 1);
    return true;
}

// Reads up to `capacity` bytes; the count actually read.
DWORD readUpTo(HANDLE file, uint8_t* out, DWORD capacity)
{
    DWORD total = 0;
    while (total < capacity) {
        DWORD got = 0;
        if (!ReadFile(file, out + total, capacity - total, &got, nullptr) || got == 0) break;
        total += got;
    }
    return total;
}

bool writeAll(HANDLE file, const uint8_t* bytes, DWORD size)
{
    DWORD total = 0;
    while (total < size) {
        DWORD put = 0;
        if (!WriteFile(file, bytes + total, size - total, &put, nullptr) || put == 0) return false;
        total += put;
    }
    return true;
}

// The whole new content into the temporary file, flushed to the disk.
bool writeTemporaryFile(const uint8_t* bytes, DWORD size)
{
    HANDLE file = CreateFileA(settingsTemporaryPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool written = writeAll(file, bytes, size) && FlushFileBuffers(file);
    bool closed = CloseHandle(file) != 0;
    return written && closed;
}

} // namespace

void buildSettingsPath(HINSTANCE library)
{
    settingsPath[0] = 0;
    settingsTemporaryPath[0] = 0;
    char own[MAX_PATH];
    DWORD length = GetModuleFileNameA(library, own, MAX_PATH);
    // A cut path (length MAX_PATH) would name some other folder.
    if (length == 0 || length >= MAX_PATH) return;
    const char* lastBackslash = std::strrchr(own, '\\');
    size_t directoryLength = lastBackslash ? static_cast<size_t>(lastBackslash - own) + 1 : 0;
    // Both names have the same length: either both paths fit or neither does.
    if (!joinPath(settingsPath, own, directoryLength, settingsFileName) ||
        !joinPath(settingsTemporaryPath, own, directoryLength, settingsTemporaryName)) {
        settingsPath[0] = 0;
        settingsTemporaryPath[0] = 0;
    }
}

void loadSettings(PlayerSettings& settings)
{
    uint8_t bytes[settingsMaxBytes];
    DWORD size = 0;
    HANDLE file = settingsPath[0]
                      ? CreateFileA(settingsPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                      : INVALID_HANDLE_VALUE;
    if (file != INVALID_HANDLE_VALUE) {
        // Anything past the longest command is ignored, so it is not read.
        size = readUpTo(file, bytes, sizeof bytes);
        CloseHandle(file);
    }
    if (file == INVALID_HANDLE_VALUE || !decodeSettings(bytes, size, settings)) {
        warn(openFailedText);
        applyDefaultSettings(settings);
    }
}

void saveSettings(const PlayerSettings& settings)
{
    uint8_t bytes[settingsMaxBytes];
    DWORD size = encodeSettings(settings, bytes, sizeof bytes);
    bool saved = settingsPath[0] && writeTemporaryFile(bytes, size) &&
                 MoveFileExA(settingsTemporaryPath, settingsPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!saved) {
        if (settingsTemporaryPath[0]) DeleteFileA(settingsTemporaryPath);
        warn(createFailedText);
    }
}
