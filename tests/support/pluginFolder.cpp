// The plug-in folder of the Wine tests: copies of the DLL and the stand-in
// library, and the settings file beside them.
#include "support/pluginFolder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "settings/settingsCodec.h"
#include "support/testFiles.h"

namespace {

const char pluginFileName[] = "in_tarnwick.dll";
const char bassFileName[] = "BASS.dll";

// FALSE lets the copy replace an existing file, so a reused folder gets the current build. A
// failure is recorded without stopping the test, and the caller learns of it from the result.
bool copyInto(const char* builtFile, const std::string& copy)
{
    if (CopyFileA(windowsPath(builtFile).c_str(), copy.c_str(), FALSE)) return true;
    ADD_FAILURE() << "cannot copy " << builtFile << " to " << copy << " (error " << GetLastError() << ")";
    return false;
}

} // namespace

bool fileExists(const std::string& path)
{
    // Directories have attributes too, so this is also true for a folder standing where a file is
    // expected.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string windowsPath(std::string path)
{
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A fatal assertion returns from this function only; the caller carries on, and the test is
    // already marked as failed.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // An empty vector skips the write and passes with 0 == 0, leaving an empty file.
    ASSERT_EQ(written, bytes.size()) << path;
}

bool copyPluginInto(const std::string& directory)
{
    // Both copies run before the results are combined, so a failure of the first does not hide one
    // of the second.
    bool plugin = copyInto(TARNWICK_PLUGIN_DLL, directory + "\\" + pluginFileName);
    bool bass = copyInto(TARNWICK_BASS_DLL, directory + "\\" + bassFileName);
    return plugin && bass;
}

PluginFolder makePluginFolder(const std::string& name)
{
    PluginFolder folder;
    folder.directory = windowsPath(testScratchDirectory()) + "\\" + name;
    // The result is ignored because the folder may already exist; if it could not be made, the
    // copies at the end fail and report it.
    CreateDirectoryA(folder.directory.c_str(), nullptr);
    folder.dllPath = folder.directory + "\\" + pluginFileName;
    folder.bassPath = folder.directory + "\\" + bassFileName;
    folder.settingsPath = folder.directory + "\\In_Tarnwick_mp.dat";
    folder.temporaryPath = folder.directory + "\\In_Tarnwick_mp.tmp";
    // A scratch folder can outlive a run: start without what a run leaves,
    // whether a file or a folder a test put in its place.
    for (const std::string* path : {&folder.settingsPath, &folder.temporaryPath}) {
        // DeleteFileA refuses a read-only file, so the attributes are reset first. Of the next two
        // calls, one handles a file and the other an empty folder; the check after them catches
        // whatever survived.
        SetFileAttributesA(path->c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path->c_str());
        RemoveDirectoryA(path->c_str());
        EXPECT_FALSE(fileExists(*path)) << *path;
    }
    folder.appData = folder.directory + "\\AppData";
    folder.appDataSettingsPath = folder.appData + "\\Tarnwick\\In_Tarnwick_mp.dat";
    CreateDirectoryA(folder.appData.c_str(), nullptr);
    const std::string appDataFolder = folder.appData + "\\Tarnwick";
    for (const char* name : {"\\In_Tarnwick_mp.dat", "\\In_Tarnwick_mp.tmp"}) {
        SetFileAttributesA((appDataFolder + name).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA((appDataFolder + name).c_str());
    }
    // A folder must be empty to be removed, hence the files go first. Each test then starts with
    // no Tarnwick folder under its application data.
    RemoveDirectoryA(appDataFolder.c_str());
    EXPECT_FALSE(fileExists(folder.appDataSettingsPath)) << folder.appDataSettingsPath;
    // This changes the whole process, so making a second folder redirects APPDATA away from the
    // first one's.
    SetEnvironmentVariableA("APPDATA", folder.appData.c_str());
    folder.ready = copyPluginInto(folder.directory);
    return folder;
}

void writeSettingsFile(const PluginFolder& folder, const PlayerSettings& settings)
{
    uint8_t image[settingsMaxBytes];
    uint32_t size = encodeSettings(settings, image, sizeof image);
    // Only the bytes the encoder reports are written, not the whole buffer, so the file's length
    // matches the encoded settings.
    writeBytes(folder.settingsPath, std::vector<uint8_t>(image, image + size));
}
