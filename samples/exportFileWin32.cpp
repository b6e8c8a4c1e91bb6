// The file edge of sample export on Windows: the temporary file is made in
// the target's folder, opened for reading and writing without sharing, and
// moved over the target when it is complete.
#include "samples/exportFile.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// An export runs as begin, then write, then finish or abandon, and the ExportFile carries the open
// handle and the temporary path between those calls. A handle of -1 means nothing is open, and an
// empty path means there is no file to delete. The target is touched only by the final move, so a
// failed write leaves an existing file as it was. Failures carry the Windows error code, which
// exportFileErrorText turns into text.
ExportFileResult result(ExportFileStatus status, DWORD systemError = 0)
{
    return {status, static_cast<int>(systemError)};
}

// The folder part of a path ("." for a bare name), for GetTempFileName.
bool folderOf(const char* path, char* folder, size_t bytes)
{
    const char* slash = std::strrchr(path, '\\');
    const char* other = std::strrchr(path, '/');
    // Either separator may come last: in "C:\a/b.wav" the slash after "a" ends the folder.
    if (other && (!slash || other > slash)) slash = other;
    // The + 1 keeps the separator, so "C:\x.wav" gives "C:\" and not "C:", which would mean the
    // drive's current folder.
    int written = slash ? std::snprintf(folder, bytes, "%.*s", static_cast<int>(slash - path) + 1, path)
                        : std::snprintf(folder, bytes, ".");
    return written > 0 && static_cast<size_t>(written) < bytes;
}

} // namespace

ExportFileResult beginExportFile(ExportFile& file, const char* targetPath)
{
    file.handle = -1;
    file.temporaryPath[0] = '\0';
    char folder[MAX_PATH];
    if (!folderOf(targetPath, folder, sizeof folder)) return result(exportFileCannotCreate, ERROR_FILENAME_EXCED_RANGE);
    // GetTempFileName makes the file, so its name is taken; it wants a
    // buffer of MAX_PATH.
    char temporary[MAX_PATH];
    if (GetTempFileNameA(folder, "twk", 0, temporary) == 0) return result(exportFileCannotCreate, GetLastError());
    std::snprintf(file.temporaryPath, sizeof file.temporaryPath, "%s", temporary);
    // CREATE_ALWAYS because GetTempFileNameA has already made the file; CREATE_NEW would fail on
    // it.
    HANDLE handle = CreateFileA(file.temporaryPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Read before DeleteFileA, which may overwrite the last error.
        DWORD error = GetLastError();
        DeleteFileA(file.temporaryPath);
        file.temporaryPath[0] = '\0';
        return result(exportFileCannotCreate, error);
    }
    file.handle = reinterpret_cast<intptr_t>(handle);
    return result(exportFileDone);
}

ExportFileResult writeExportFile(ExportFile& file, const uint8_t* bytes, uint32_t count)
{
    HANDLE handle = reinterpret_cast<HANDLE>(file.handle);
    uint32_t done = 0;
    while (done < count) {
        // Pieces of at most 1 MiB: 2,500,000 bytes go out as 1,048,576, 1,048,576 and 402,848 when
        // each write is complete.
        DWORD part = count - done < (1u << 20) ? count - done : (1u << 20);
        DWORD written = 0;
        if (!WriteFile(handle, bytes + done, part, &written, nullptr)) return result(exportFileCannotWrite, GetLastError());
        // A successful write of nothing would otherwise repeat this loop forever.
        if (written == 0) return result(exportFileCannotWrite, ERROR_DISK_FULL);
        done += written;
    }
    return result(exportFileDone);
}

ExportFileResult finishExportFile(ExportFile& file, const char* targetPath, bool replace)
{
    HANDLE handle = reinterpret_cast<HANDLE>(file.handle);
    file.handle = -1;
    // The handle must be closed before the move, since a file opened without sharing cannot be
    // renamed while it is open.
    if (!CloseHandle(handle)) {
        DWORD error = GetLastError();
        DeleteFileA(file.temporaryPath);
        return result(exportFileCannotWrite, error);
    }
    // Without the replace flag an existing target makes the move fail, which is reported below as
    // exportFileExists.
    if (MoveFileExA(file.temporaryPath, targetPath, replace ? MOVEFILE_REPLACE_EXISTING : 0)) return result(exportFileDone);
    DWORD error = GetLastError();
    DeleteFileA(file.temporaryPath);
    bool exists = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    return result(exists ? exportFileExists : exportFileCannotCreate, error);
}

void abandonExportFile(ExportFile& file)
{
    if (file.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(file.handle));
    file.handle = -1;
    if (file.temporaryPath[0]) DeleteFileA(file.temporaryPath);
}

const char* exportFileErrorText(int systemError)
{
    // The returned text may point into this one buffer, so it lasts only until a later call
    // rewrites it.
    static char text[256];
    if (systemError == ERROR_ALREADY_EXISTS || systemError == ERROR_FILE_EXISTS) return "the file exists";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(systemError), 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.')) text[--length] = '\0';
    if (length == 0) std::snprintf(text, sizeof text, "system error %d", systemError);
    return text;
}
