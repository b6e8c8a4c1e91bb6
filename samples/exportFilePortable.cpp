// The file edge of sample export on POSIX systems.
#include "samples/exportFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ExportFileResult result(ExportFileStatus status, int systemError = 0) { return {status, systemError}; }

std::atomic<uint32_t> temporaryCounter{0};

// A temporary file's name: the target's folder and a tail unique to this
// process and this call.
bool temporaryPathBeside(const char* targetPath, char* temporaryPath, size_t bytes)
{
    const char* slash = std::strrchr(targetPath, '/');
    int folderLength = slash ? static_cast<int>(slash - targetPath) + 1 : 0;
    int written = std::snprintf(temporaryPath, bytes, "%.*s.tarnwick-%ld-%u.part", folderLength, targetPath,
                                static_cast<long>(getpid()), temporaryCounter.fetch_add(1));
    return written > 0 && static_cast<size_t>(written) < bytes;
}

} // namespace

ExportFileResult beginExportFile(ExportFile& file, const char* targetPath)
{
    file.handle = -1;
    file.temporaryPath[0] = '\0';
    // A new file, made with the usual rights (the process's umask applies);
    // a name some other file already has is passed over.
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0 && attempt < 100; ++attempt) {
        if (!temporaryPathBeside(targetPath, file.temporaryPath, sizeof file.temporaryPath)) {
            file.temporaryPath[0] = '\0';
            return result(exportFileCannotCreate, ENAMETOOLONG);
        }
        descriptor = open(file.temporaryPath, O_RDWR | O_CREAT | O_EXCL, 0666);
        if (descriptor < 0 && errno != EEXIST) break;
    }
    if (descriptor < 0) {
        int error = errno;
        file.temporaryPath[0] = '\0';
        return result(exportFileCannotCreate, error);
    }
    file.handle = descriptor;
    return result(exportFileDone);
}

ExportFileResult writeExportFile(ExportFile& file, const uint8_t* bytes, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        uint32_t part = count - done < (1u << 20) ? count - done : (1u << 20);
        ssize_t written = write(static_cast<int>(file.handle), bytes + done, part);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return result(exportFileCannotWrite, written < 0 ? errno : ENOSPC);
        done += static_cast<uint32_t>(written);
    }
    return result(exportFileDone);
}

ExportFileResult finishExportFile(ExportFile& file, const char* targetPath, bool replace)
{
    int descriptor = static_cast<int>(file.handle);
    file.handle = -1;
    if (close(descriptor) != 0) {
        int error = errno;
        unlink(file.temporaryPath);
        return result(exportFileCannotWrite, error);
    }
    if (replace) {
        if (rename(file.temporaryPath, targetPath) == 0) return result(exportFileDone);
        int error = errno;
        unlink(file.temporaryPath);
        return result(exportFileCannotCreate, error);
    }
#ifdef RENAME_NOREPLACE
    // A move that fails on an existing target, so nothing can take its place
    // between a look and the move; file systems without it say EINVAL.
    if (renameat2(AT_FDCWD, file.temporaryPath, AT_FDCWD, targetPath, RENAME_NOREPLACE) == 0) return result(exportFileDone);
    if (errno == EEXIST) {
        unlink(file.temporaryPath);
        return result(exportFileExists, EEXIST);
    }
#endif
    // A link fails on an existing target too.
    if (link(file.temporaryPath, targetPath) == 0) {
        unlink(file.temporaryPath);
        return result(exportFileDone);
    }
    int error = errno;
    struct stat target;
    bool exists = error == EEXIST || stat(targetPath, &target) == 0;
    // A file system without hard links (FAT, some network shares): a rename
    // once the target is seen to be missing.
    if (!exists) {
        if (rename(file.temporaryPath, targetPath) == 0) return result(exportFileDone);
        error = errno;
    }
    unlink(file.temporaryPath);
    return exists ? result(exportFileExists, EEXIST) : result(exportFileCannotCreate, error);
}

void abandonExportFile(ExportFile& file)
{
    if (file.handle >= 0) close(static_cast<int>(file.handle));
    file.handle = -1;
    if (file.temporaryPath[0]) unlink(file.temporaryPath);
}

const char* exportFileErrorText(int systemError)
{
    if (systemError == EEXIST) return "the file exists";
    return std::strerror(systemError);
}
