// The module loader without the depacking library: whole files byte for
// byte, empty images with their reason for every failure, the size rule,
// blocks owned by the caller. On
// Windows also the unshared open, and proof that this is 32-bit Windows code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "fixtures/archiveBuilder.h"
#include "fixtures/itBuilder.h"
#include "loader/moduleLoader.h"
#include "scan/scanModule.h"
#include "loaderTestHelpers.h"
#include "support/testFiles.h"

namespace {

// The three samples are the count of 3 that the scanModule test below expects for this module.
std::vector<uint8_t> plainModule()
{
    ItModulePlan plan;
    for (int i = 0; i < 3; ++i) plan.samples.push_back(ItSamplePlan());
    return buildItImage(plan).bytes;
}

class ModuleLoader : public LoaderTest {};

TEST_F(ModuleLoader, ReadsAPlainModuleByteForByte)
{
    std::vector<uint8_t> module = plainModule();
    LoadFailure failure = LoadFailure::cannotRead;
    ModuleImage image = loadModule(writeScratchFile("plain.it", module).c_str(), failure);
    EXPECT_EQ(bytesOf(image), module);
    EXPECT_EQ(failure, LoadFailure::none);
    EXPECT_EQ(countingHeap.requests, 1);
    releaseModule(image);
    EXPECT_TRUE(isEmpty(image));
}

TEST_F(ModuleLoader, PackedModuleLoadsAsItsPackedBytesWithoutTheLibrary)
{
    // A missing library is not a failure: the archive comes back as it lies on disk, still packed.
    std::vector<uint8_t> zip = buildZip({{"song.it", deflateContent(plainModule())}}).bytes;
    ModuleImage image = loadModule(writeScratchFile("packed.itz", zip).c_str());
    EXPECT_EQ(bytesOf(image), zip);
    releaseModule(image);
}

TEST_F(ModuleLoader, FailuresGiveAnEmptyImageAndTheirReason)
{
    struct Case {
        const char* what;
        std::string path;
        LoadFailure failure;
    };
    const Case cases[] = {
        {"missing file", testScratchDirectory() + "/no such module.it", LoadFailure::cannotOpen},
        {"0-byte file", writeScratchFile("empty.it", {}), LoadFailure::empty},
        {"a folder", testScratchDirectory(), LoadFailure::cannotOpen},
        {"missing folder", testScratchDirectory() + "/no such folder/song.it", LoadFailure::cannotOpen},
    };
    for (const Case& c : cases) {
        LoadFailure failure = LoadFailure::none;
        ModuleImage image = loadModule(c.path.c_str(), failure);
        EXPECT_TRUE(isEmpty(image)) << c.what;
        EXPECT_EQ(failure, c.failure) << c.what;
        releaseModule(image);
        EXPECT_TRUE(isEmpty(loadModule(c.path.c_str()))) << c.what << ", without the reason";
    }
    LoadFailure failure = LoadFailure::none;
    EXPECT_TRUE(isEmpty(loadModule(nullptr, failure)));
    EXPECT_EQ(failure, LoadFailure::noPath);
    EXPECT_TRUE(isEmpty(loadModule(nullptr)));
    EXPECT_EQ(countingHeap.requests, 0) << "a block obtained for a file that cannot be read";
}

TEST_F(ModuleLoader, AllocationFailureGivesAnEmptyImage)
{
    std::string path = writeScratchFile("alloc.it", plainModule());
    refuseRequest(1);
    LoadFailure failure = LoadFailure::none;
    EXPECT_TRUE(isEmpty(loadModule(path.c_str(), failure)));
    EXPECT_EQ(failure, LoadFailure::noMemory);
}

// One size rule for every reader of a module file: an image's size is a
// 32-bit count, and 0xFFFFFFFF is also Windows' failed size query.
TEST(ModuleFileSize, EmptyAndFourGibibytesAreRefused)
{
    const std::pair<uint64_t, LoadFailure> cases[] = {
        {0, LoadFailure::empty},
        {1, LoadFailure::none},
        {0xFFFFFFFEull, LoadFailure::none},
        {0xFFFFFFFFull, LoadFailure::tooLarge},
        {0x100000000ull, LoadFailure::tooLarge},
        {0x100000001ull, LoadFailure::tooLarge},
        {~0ull, LoadFailure::tooLarge},
    };
    for (const auto& c : cases) EXPECT_EQ(moduleFileSizeFailure(c.first), c.second) << c.first;
    EXPECT_STREQ(loadFailureText(LoadFailure::empty), "the file is empty");
    EXPECT_STREQ(loadFailureText(LoadFailure::tooLarge), "the file is 4 GiB or larger");
    EXPECT_STREQ(loadFailureText(LoadFailure::none), "");
}

// Files past the rule (sparse, so they take no room) are refused from their
// size alone, before a block is asked for; one byte less is not too large.
TEST_F(ModuleLoader, FilesOfFourGibibytesAreRefusedBeforeAnyBlock)
{
    const std::string path = writeScratchFile("huge.it", plainModule());
    for (uint64_t size : {0x100000001ull, 0x100000000ull, 0xFFFFFFFFull}) {
        std::error_code error;
        std::filesystem::resize_file(path, size, error);
        ASSERT_FALSE(error) << "cannot make a sparse file of " << size << " bytes: " << error.message();
        resetHeapCounters();
        LoadFailure failure = LoadFailure::none;
        EXPECT_TRUE(isEmpty(loadModule(path.c_str(), failure))) << size;
        EXPECT_EQ(failure, LoadFailure::tooLarge) << size;
        EXPECT_EQ(countingHeap.requests, 0) << size;
    }
    std::filesystem::remove(path);
}

TEST_F(ModuleLoader, TwoLoadsGiveTwoIndependentBlocks)
{
    std::vector<uint8_t> module = plainModule();
    std::string path = writeScratchFile("twice.it", module);
    ModuleImage first = loadModule(path.c_str());
    ModuleImage second = loadModule(path.c_str());
    ASSERT_FALSE(isEmpty(first));
    ASSERT_FALSE(isEmpty(second));
    EXPECT_NE(first.bytes, second.bytes);
    EXPECT_EQ(countingHeap.liveBlocks, 2);
    // Flipping all eight bits is sure to change the byte, whatever its value was.
    first.bytes[0] ^= 0xFF;
    EXPECT_EQ(bytesOf(second), module) << "a change to one image shows in the other";
    releaseModule(first);
    EXPECT_EQ(bytesOf(second), module) << "releasing one image harmed the other";
    releaseModule(second);
    ModuleImage empty = {nullptr, 0};
    releaseModule(empty);
    EXPECT_TRUE(isEmpty(empty));
}

// scanModule over a table an earlier scan left full: what that scan held is
// given back first, and every failure leaves the table in the one state
// scanImage documents (no arrays, nothing listed, at most the image held).
TEST_F(ModuleLoader, ScanModuleReleasesTheEarlierTableAndFailsIntoOneState)
{
    const std::string song = writeScratchFile("scanned.it", plainModule());
    const std::string notAModule = writeScratchFile("notAModule.it", std::vector<uint8_t>(2000, 0x5A));
    struct Case {
        const char* what;
        std::string path;
        int refuse;          // request of the second scan to refuse, 0 for none
        uint8_t count;
        int blocksHeld;      // the image and the two arrays when all is well
    };
    const Case cases[] = {
        {"the same file again", song, 0, 3, 3},
        {"a missing file", testScratchDirectory() + "/no such module.it", 0, 0, 0},
        {"no format takes it", notAModule, 0, 0, 1},
        {"no room for the image", song, 1, 0, 0},
        {"no room for the arrays", song, 2, 0, 1},
    };
    SampleTable table = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(scanModule(table, song.c_str()), 3);
        ASSERT_EQ(countingHeap.liveBlocks, 3);
        refuseRequest(c.refuse);
        EXPECT_EQ(scanModule(table, c.path.c_str()), c.count);
        EXPECT_EQ(table.count, c.count);
        EXPECT_EQ(countingHeap.liveBlocks, c.blocksHeld) << "the earlier scan's blocks are given back";
        if (c.count == 0) {
            EXPECT_EQ(table.descriptors, nullptr);
            EXPECT_EQ(table.descriptorRefs, nullptr);
            EXPECT_EQ(table.image.bytes != nullptr, c.blocksHeld == 1);
        }
        releaseSampleTable(table);
        EXPECT_EQ(countingHeap.liveBlocks, 0);
    }
}

#ifdef _WIN32

TEST(LoaderPlatform, RunsAs32BitWindowsCodeUnderWine)
{
    EXPECT_EQ(sizeof(void*), 4u);
    // The program's own image header names the i386 machine.
    const uint8_t* base = reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr));
    uint32_t headerOffset = 0;
    uint16_t machine = 0;
    // The 4 bytes at 0x3C give the offset of the PE header. Its signature takes 4 bytes, and the
    // 2-byte machine field follows directly, hence the + 4 below.
    std::memcpy(&headerOffset, base + 0x3C, 4);
    std::memcpy(&machine, base + headerOffset + 4, 2);
    EXPECT_EQ(machine, IMAGE_FILE_MACHINE_I386);

    OSVERSIONINFOA version = {};
    // GetVersionExA tells the struct's layout by this size and fails if it is not set beforehand.
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    EXPECT_EQ(version.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));

    typedef const char*(__cdecl * WineVersion)();
    // Wine's ntdll exports this function and that of Windows itself does not, so null means the
    // program is not running under Wine. The assertion must come before the call in the printf.
    WineVersion wineVersion = reinterpret_cast<WineVersion>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")));
    ASSERT_NE(wineVersion, nullptr) << "not running under Wine";
    std::printf("32-bit Windows code under Wine %s (Windows %lu.%lu, WOW64 %s)\n", wineVersion(),
                version.dwMajorVersion, version.dwMinorVersion, wow64 ? "yes" : "no");
}

TEST_F(ModuleLoader, DepackingLibraryIsAbsentHere)
{
    // The tests above rely on this: with the library found, the packed module would come out
    // depacked and the plain one would take a second block.
    EXPECT_EQ(LoadLibraryA("depackor.dll"), nullptr) << "this program must run where no depackor.dll can be found";
}

// The loader opens without sharing, so any handle another program holds on
// the file keeps it out; once that handle is closed the file loads.
TEST_F(ModuleLoader, FileHeldOpenByAnotherGivesAnEmptyImage)
{
    struct Case {
        const char* what;
        DWORD access;
        DWORD sharing;
    };
    const Case cases[] = {
        {"held for reading without sharing", GENERIC_READ, 0},
        {"held for reading, sharing reading", GENERIC_READ, FILE_SHARE_READ},
        {"held for writing, sharing everything", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    std::vector<uint8_t> module = plainModule();
    std::string path = writeScratchFile("held.it", module);
    for (const Case& c : cases) {
        HANDLE held = CreateFileA(path.c_str(), c.access, c.sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.what;
        LoadFailure failure = LoadFailure::none;
        ModuleImage image = loadModule(path.c_str(), failure);
        EXPECT_TRUE(isEmpty(image)) << c.what;
        EXPECT_EQ(failure, LoadFailure::cannotOpen) << c.what;
        releaseModule(image);
        CloseHandle(held);
        image = loadModule(path.c_str());
        EXPECT_EQ(bytesOf(image), module) << c.what << ", after the handle was closed";
        releaseModule(image);
    }
}

#endif

} // namespace
