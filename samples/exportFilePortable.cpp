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

// The target's folder, "." for a bare name.
bool folderOf(const char* targetPath, char* folder, size_t bytes)
{
    const char* slash = std::strrchr(targetPath, '/');
    if (!slash) return std::snprintf(folder, bytes, ".") > 0;
    const int length = slash == targetPath ? 1 : static_cast<int>(slash - targetPath);
    const int written = std::snprintf(folder, bytes, "%.*s", length, targetPath);
    return written > 0 && static_cast<size_t>(written) < bytes;
}

// Gives the unnamed file open as `descriptor` the name `path`; fails with
// EEXIST when the name is taken. The file itself names it where the system
// allows that (it needs a privilege before Linux 6.10); otherwise its entry
// under /proc does.
int linkUnnamed(int descriptor, const char* path)
{
#ifdef AT_EMPTY_PATH
    if (linkat(descriptor, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return -1;
#endif
    char own[64];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", descriptor);
    return linkat(AT_FDCWD, own, AT_FDCWD, path, AT_SYMLINK_FOLLOW);
}

} // namespace

ExportFileResult beginExportFile(ExportFile& file, const char* targetPath)
{
    file.handle = -1;
    file.temporaryPath[0] = '\0';
#ifdef O_TMPFILE
    // A file without a name where the file system makes one (not every file
    // system does); anything else takes the named way, which reports it.
    // Without /proc (a bare chroot) the file might not be given its name at
    // all, so then every file takes the named way.
    static const bool canName = access("/proc/self/fd", F_OK) == 0;
    char folder[exportPathBytes];
    if (canName && folderOf(targetPath, folder, sizeof folder)) {
        const int unnamed = open(folder, O_RDWR | O_TMPFILE, 0666);
        if (unnamed >= 0) {
            file.handle = unnamed;
            return result(exportFileDone);
        }
    }
#endif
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

namespace {

// Names the unnamed file: the target's name when nothing has it; over an
// existing target (`replace`) a temporary name first, then moved over it.
// The file is closed after it has its name, which it needs the descriptor
// for; the file systems that make unnamed files report a failed write at
// the write, not at the close.
ExportFileResult finishUnnamed(ExportFile& file, int descriptor, const char* targetPath, bool replace)
{
    ExportFileResult outcome = result(exportFileDone);
    if (!replace) {
        if (linkUnnamed(descriptor, targetPath) != 0)
            outcome = errno == EEXIST ? result(exportFileExists, EEXIST) : result(exportFileCannotCreate, errno);
    } else {
        int linked = -1;
        for (int attempt = 0; linked != 0 && attempt < 100; ++attempt) {
            if (!temporaryPathBeside(targetPath, file.temporaryPath, sizeof file.temporaryPath)) {
                errno = ENAMETOOLONG;
                break;
            }
            linked = linkUnnamed(descriptor, file.temporaryPath);
            if (linked != 0 && errno != EEXIST) break;
        }
        if (linked != 0) {
            outcome = result(exportFileCannotCreate, errno);
        } else if (rename(file.temporaryPath, targetPath) != 0) {
            outcome = result(exportFileCannotCreate, errno);
            unlink(file.temporaryPath);
        }
        file.temporaryPath[0] = '\0';
    }
    if (close(descriptor) != 0 && outcome.status == exportFileDone) outcome = result(exportFileCannotWrite, errno);
    return outcome;
}

} // namespace

ExportFileResult finishExportFile(ExportFile& file, const char* targetPath, bool replace)
{
    int descriptor = static_cast<int>(file.handle);
    file.handle = -1;
    if (!file.temporaryPath[0]) return finishUnnamed(file, descriptor, targetPath, replace);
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
