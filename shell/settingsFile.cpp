// Reading and writing the settings file through the Win32 wide-character
// file calls, so that a folder named in any script holds it.
#include "shell/settingsFile.h"

#include <cwchar>

#include "base/pluginTitle.h"
#include "settings/settingsCodec.h"
#include "shell/plugin.h"

SettingsFiles settingsFiles;

namespace {

const char openFailedText[] = "Unable to open config file\r\rDefaults loaded.";
const char createFailedText[] = "Unable to create config file";
const wchar_t movedText[] =
    L"The plug-in's folder cannot be written, so the settings are kept in\r\r%ls\r\rfrom now on.";

// The player's main window, while it is one: a player that has closed it
// before it lets the plug-in go still sees the box.
HWND boxOwner()
{
    return IsWindow(inModule.hMainWindow) ? inModule.hMainWindow : nullptr;
}

void warn(const char* text)
{
    MessageBoxA(boxOwner(), text, PluginTitle, MB_OK | MB_ICONWARNING);
}

// The caption in wide characters (it is plain ASCII).
void pluginTitleWide(wchar_t* out, size_t capacity)
{
    size_t i = 0;
    for (; PluginTitle[i] && i + 1 < capacity; ++i) out[i] = static_cast<unsigned char>(PluginTitle[i]);
    out[i] = 0;
}

void tellMoved(const wchar_t* path)
{
    wchar_t text[sizeof movedText / sizeof movedText[0] + MAX_PATH];
    std::swprintf(text, sizeof text / sizeof text[0], movedText, path);
    wchar_t caption[64];
    pluginTitleWide(caption, sizeof caption / sizeof caption[0]);
    MessageBoxW(boxOwner(), text, caption, MB_OK | MB_ICONINFORMATION);
}

// `out` = `first` + `second`; false (and `out` empty) when it would not fit.
bool joinPath(wchar_t* out, const wchar_t* first, size_t firstLength, const wchar_t* second)
{
    const size_t secondLength = std::wcslen(second);
    if (firstLength + secondLength >= MAX_PATH) {
        out[0] = 0;
        return false;
    }
    std::wmemcpy(out, first, firstLength);
    std::wmemcpy(out + firstLength, second, secondLength + 1);
    return true;
}

// The place in `folder` (ending with its backslash, `length` characters).
// Both names have the same length: either both paths fit or neither does.
void placeIn(SettingsPlace& place, const wchar_t* folder, size_t length)
{
    place = SettingsPlace{};
    if (!joinPath(place.path, folder, length, settingsFileName) ||
        !joinPath(place.temporaryPath, folder, length, settingsTemporaryName) ||
        !joinPath(place.folder, folder, length, L"")) {
        place = SettingsPlace{};
    }
}

bool isFile(const wchar_t* path)
{
    const DWORD attributes = path[0] ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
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

enum SaveOutcome { saved, cannotCreate, cannotComplete };

// The whole new content into the place's temporary file, flushed to the
// disk, then moved over the settings file. A temporary file that cannot be
// created leaves nothing behind; any later failure removes it.
SaveOutcome saveInto(const SettingsPlace& place, const uint8_t* bytes, DWORD size)
{
    if (!place.path[0]) return cannotCreate;
    HANDLE file = CreateFileW(place.temporaryPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return cannotCreate;
    bool written = writeAll(file, bytes, size) && FlushFileBuffers(file);
    written = CloseHandle(file) != 0 && written;
    if (written && MoveFileExW(place.temporaryPath, place.path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return saved;
    DeleteFileW(place.temporaryPath);
    return cannotComplete;
}

} // namespace

void buildSettingsPath(HINSTANCE library)
{
    settingsFiles = SettingsFiles{};
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(library, own, MAX_PATH);
    // A cut path (length MAX_PATH) would name some other folder.
    if (length != 0 && length < MAX_PATH) {
        const wchar_t* lastBackslash = std::wcsrchr(own, L'\\');
        placeIn(settingsFiles.besidePlugin, own, lastBackslash ? static_cast<size_t>(lastBackslash - own) + 1 : 0);
    }

    wchar_t appData[MAX_PATH];
    const DWORD appDataLength = GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
    if (appDataLength == 0 || appDataLength >= MAX_PATH) return;
    wchar_t folder[MAX_PATH];
    size_t folderLength = appDataLength;
    std::wmemcpy(folder, appData, folderLength);
    if (folder[folderLength - 1] != L'\\') folder[folderLength++] = L'\\';
    folder[folderLength] = 0;
    wchar_t ours[MAX_PATH];
    if (!joinPath(ours, folder, folderLength, settingsAppDataFolder)) return;
    const size_t oursLength = std::wcslen(ours);
    if (oursLength + 1 >= MAX_PATH) return;
    ours[oursLength] = L'\\';
    ours[oursLength + 1] = 0;
    placeIn(settingsFiles.appData, ours, oursLength + 1);
}

void loadSettings(PlayerSettings& settings)
{
    // A file in the application-data folder was put there because the
    // plug-in's own folder could not take it: it comes first.
    settingsFiles.keptInAppData = isFile(settingsFiles.appData.path);
    const wchar_t* path = settingsFiles.keptInAppData ? settingsFiles.appData.path : settingsFiles.besidePlugin.path;
    uint8_t bytes[settingsMaxBytes];
    DWORD size = 0;
    HANDLE file = path[0] ? CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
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
    const DWORD size = encodeSettings(settings, bytes, sizeof bytes);
    if (settingsFiles.keptInAppData) {
        if (saveInto(settingsFiles.appData, bytes, size) != saved) warn(createFailedText);
        return;
    }
    const SaveOutcome beside = saveInto(settingsFiles.besidePlugin, bytes, size);
    if (beside == saved) return;
    // Created but not completed (the old file is held open, say): that is
    // no folder the plug-in cannot write.
    if (beside == cannotComplete || !settingsFiles.appData.path[0]) {
        warn(createFailedText);
        return;
    }
    wchar_t folder[MAX_PATH];
    std::wmemcpy(folder, settingsFiles.appData.folder, MAX_PATH);
    folder[std::wcslen(folder) - 1] = 0;  // without its backslash
    CreateDirectoryW(folder, nullptr);
    if (saveInto(settingsFiles.appData, bytes, size) != saved) {
        warn(createFailedText);
        return;
    }
    settingsFiles.keptInAppData = true;
    tellMoved(settingsFiles.appData.path);
}
