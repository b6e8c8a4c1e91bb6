// The file edge of sample export: a file written under a temporary name
// beside its target and moved over the target only once it is complete, so
// that a failed write never leaves a cut file and never destroys the file it
// was to replace. One variant per platform.
#pragma once
#include <cstddef>
#include <cstdint>

enum ExportFileStatus : uint8_t {
    exportFileDone,
    exportFileCannotCreate,  // the temporary file, or the move onto the target, failed
    exportFileCannotWrite,   // a write or the close failed (a full disk, an I/O error)
    exportFileExists,        // the target exists and was not to be replaced
    exportFileNoImage,       // the WAVE image could not be built (too large, no memory)
};

struct ExportFileResult {
    ExportFileStatus status;
    int systemError;  // errno or the Windows error code of the failing call; 0 when done
};

// Longest target path handled, zero byte included.
constexpr size_t exportPathBytes = 4096;

struct ExportFile {
    intptr_t handle;                       // open file: a descriptor or a HANDLE; -1 when none
    char temporaryPath[exportPathBytes + 32];  // empty for a file without a name (below)
};

// Creates and opens a new temporary file in the target's folder. Where the
// system can make a file without a name and give it one later (Linux), the
// temporary file has none: nothing of it is ever seen in the folder, and a
// run that is killed leaves nothing behind.
ExportFileResult beginExportFile(ExportFile& file, const char* targetPath);
// Writes every byte, or reports why not.
ExportFileResult writeExportFile(ExportFile& file, const uint8_t* bytes, uint32_t count);
// Closes the file and moves it onto the target (over an existing one only
// with `replace`). On any failure the temporary file is removed.
ExportFileResult finishExportFile(ExportFile& file, const char* targetPath, bool replace);
// Closes and removes the temporary file; nothing happens to the target.
void abandonExportFile(ExportFile& file);

// The system's words for `systemError`, in a buffer that lives until the
// next call.
const char* exportFileErrorText(int systemError);
