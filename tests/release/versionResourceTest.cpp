// The version resources of the Windows binaries as Windows itself reads them
// (GetFileVersionInfo, the call behind a file's properties): product
// Tarnwick, the build's version in numbers and text, a description, and the
// binary's own file name as its original name.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tarnwickVersion.h"

namespace {

struct Binary {
    const char* path;
    const char* fileName;
    DWORD fileType;
};

// Returns an empty string when the value is missing, so callers see a failed comparison and not a
// crash. Only the one string table named in the query is searched.
std::string stringValue(const std::vector<char>& info, const char* name)
{
    std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
    char* text = nullptr;
    UINT length = 0;
    // The query sets text to point into info, so the value is copied out before returning.
    if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) || !text) return "";
    return std::string(text);
}

TEST(VersionResource, WindowsReadsProductVersionAndNames)
{
    const Binary binaries[] = {
        {TARNWICK_PLUGIN_FILE, "in_tarnwick.dll", VFT_DLL},
        {TARNWICK_DEPACKOR_FILE, "depackor.dll", VFT_DLL},
        {TARNWICK_TOOL_FILE, "tarnwick.exe", VFT_APP},
    };
    // MAKELONG takes the low word first, so the major number lands in the high word. Version 1.2.3
    // would give 0x00010002 here and 0x00030000 below, with the lowest word zero.
    const DWORD versionHigh = MAKELONG(TARNWICK_VERSION_MINOR, TARNWICK_VERSION_MAJOR);
    const DWORD versionLow = MAKELONG(0, TARNWICK_VERSION_PATCH);
    for (const Binary& binary : binaries) {
        // The drive is put in front here, so the path macros must not carry a drive letter of
        // their own.
        std::string path = std::string("Z:") + binary.path;
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        // A size of zero means the lookup failed. The ASSERT checks end the whole test, leaving
        // later binaries unchecked, while a failed EXPECT lets the loop go on.
        ASSERT_GT(size, 0u) << binary.fileName << " has no version resource";
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data())) << binary.fileName;

        // The root query yields a pointer into info, valid only while that vector lives. Its
        // length is checked before any field is read.
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT fixedBytes = 0;
        ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedBytes)) << binary.fileName;
        ASSERT_GE(fixedBytes, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(fixed->dwFileVersionMS, versionHigh) << binary.fileName;
        EXPECT_EQ(fixed->dwFileVersionLS, versionLow) << binary.fileName;
        EXPECT_EQ(fixed->dwProductVersionMS, versionHigh) << binary.fileName;
        EXPECT_EQ(fixed->dwProductVersionLS, versionLow) << binary.fileName;
        EXPECT_EQ(fixed->dwFileType, binary.fileType) << binary.fileName;

        EXPECT_EQ(stringValue(info, "ProductName"), "Tarnwick") << binary.fileName;
        EXPECT_EQ(stringValue(info, "ProductVersion"), TARNWICK_VERSION_TEXT) << binary.fileName;
        EXPECT_EQ(stringValue(info, "FileVersion"), TARNWICK_VERSION_TEXT) << binary.fileName;
        EXPECT_EQ(stringValue(info, "OriginalFilename"), binary.fileName);
        // At least 11 characters are needed, so a missing description, read as an empty string,
        // fails too.
        EXPECT_GT(stringValue(info, "FileDescription").size(), 10u) << binary.fileName;
    }
}

} // namespace
