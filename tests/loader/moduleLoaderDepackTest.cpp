// The module loader with the depacking library beside the program: every
// file goes through Do, packed modules come out depacked, refused archives
// and failed blocks give empty images with nothing left behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/archiveBuilder.h"
#include "fixtures/itBuilder.h"
#include "loader/moduleLoader.h"
#include "loaderTestHelpers.h"
#include "support/testFiles.h"

namespace {

// The tests call Do directly through this type. A non-zero queryOnly asks only for the output
// size, and 0 has the output written to destination. Four 4-byte arguments make the 16 bytes that
// a stdcall function removes from the stack before it returns.
typedef DWORD(__stdcall* DepackFunction)(const void* source, DWORD sourceBytes, DWORD queryOnly, void* destination);

std::vector<uint8_t> plainModule()
{
    ItModulePlan plan;
    for (int i = 0; i < 4; ++i) plan.samples.push_back(ItSamplePlan());
    plan.message = "packed for the loader";
    return buildItImage(plan).bytes;
}

// Cuts at the last separator of either kind. A path with no separator comes back whole, because
// find_last_of then gives npos.
std::string folderOf(const std::string& path) { return path.substr(0, path.find_last_of("\\/")); }

// Folds ASCII letters only, so that two spellings of one Windows folder that differ in case
// compare equal.
std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Each call takes another reference that is not given back, so the library stays loaded and a
// pointer from depackFunction stays valid for the whole run.
HMODULE depackLibrary() { return LoadLibraryA("depackor.dll"); }

// Null when the export is not found, so a caller must check before calling. The step through void*
// avoids the compiler's warning about casting between unlike function types.
DepackFunction depackFunction()
{
    return reinterpret_cast<DepackFunction>(reinterpret_cast<void*>(GetProcAddress(depackLibrary(), "Do")));
}

class DepackingLoader : public LoaderTest {};

TEST(DepackingLibrary, IsTheOneBesideThisProgram)
{
    HMODULE library = depackLibrary();
    ASSERT_NE(library, nullptr);
    char libraryPath[MAX_PATH] = {};
    char programPath[MAX_PATH] = {};
    GetModuleFileNameA(library, libraryPath, MAX_PATH);
    GetModuleFileNameA(nullptr, programPath, MAX_PATH);
    // A copy found elsewhere on the search path would load just as well, so the folders are
    // compared too.
    EXPECT_EQ(lowered(folderOf(libraryPath)), lowered(folderOf(programPath)));
    EXPECT_NE(GetProcAddress(library, "Do"), nullptr);
    EXPECT_EQ(GetProcAddress(library, "Do@16"), nullptr) << "Do is exported under its plain name only";
}

// Do cleans its four arguments off the stack itself, as the loader's call expects.
TEST(DepackingLibrary, DoIsStdcallAndItsTwoCallsAgree)
{
    DepackFunction depack = depackFunction();
    ASSERT_NE(depack, nullptr);
    std::vector<uint8_t> module = plainModule();
    // The module is the second entry, behind a larger text file, and its extension is in capitals.
    // Taking the first or the largest entry would give 50000 bytes instead of the module's size.
    std::vector<uint8_t> zip = buildZip({{"notes.txt", deflateContent(std::vector<uint8_t>(50000, 'n'))},
                                         {"Song.IT", deflateContent(module)}}).bytes;
    // The 16 extra bytes are a guard. The fill value shows a write during the query call and,
    // after the real call, a write past the module's end.
    std::vector<uint8_t> destination(module.size() + 16, 0xA5);

    uint32_t stackBefore = 0, stackAfter = 0;
    // The stack pointer is read right before and after the call. A callee that left its arguments
    // in place would set the two readings 16 bytes apart.
    __asm__ volatile("movl %%esp, %0" : "=r"(stackBefore) : : "memory");
    DWORD size = depack(zip.data(), static_cast<DWORD>(zip.size()), 1, destination.data());
    __asm__ volatile("movl %%esp, %0" : "=r"(stackAfter) : : "memory");
    EXPECT_EQ(stackAfter, stackBefore);
    ASSERT_EQ(size, module.size());
    EXPECT_EQ(destination, std::vector<uint8_t>(module.size() + 16, 0xA5)) << "the query call wrote output";

    __asm__ volatile("movl %%esp, %0" : "=r"(stackBefore) : : "memory");
    DWORD copied = depack(zip.data(), static_cast<DWORD>(zip.size()), 0, destination.data());
    __asm__ volatile("movl %%esp, %0" : "=r"(stackAfter) : : "memory");
    EXPECT_EQ(stackAfter, stackBefore);
    EXPECT_EQ(copied, size);
    EXPECT_TRUE(std::equal(module.begin(), module.end(), destination.begin()));
    for (size_t i = module.size(); i < destination.size(); ++i) EXPECT_EQ(destination[i], 0xA5) << "written past the size at " << i;
}

TEST_F(DepackingLoader, PlainModuleGoesThroughDoUnchanged)
{
    std::vector<uint8_t> module = plainModule();
    ModuleImage image = loadModule(writeScratchFile("plain.it", module).c_str());
    EXPECT_EQ(bytesOf(image), module);
    EXPECT_EQ(countingHeap.requests, 2) << "the file's block and Do's output block";
    releaseModule(image);
}

TEST_F(DepackingLoader, PackedModulesLoadDepacked)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> module = plainModule();
    // Every row packs the same IT bytes, even under the .mod and .xm names, so one expected image
    // serves them all.
    const Case cases[] = {
        {"song.itz", buildZip({{"readme.txt", deflateContent(std::vector<uint8_t>(90000, 'r'))}, {"song.it", deflateContent(module)}}).bytes},
        {"song.mdz", buildZip({{"song.mod", storeContent(module)}}).bytes},
        {"song.xmz", buildZip({{"song.xm", deflateContent(module), true}}).bytes},
        {"song.it.gz", buildGzip(deflateContent(module), {"song.it", "", {}, false})},
    };
    for (const Case& c : cases) {
        // Starts as a failure, so the check for none passes only if the loader sets it.
        LoadFailure failure = LoadFailure::cannotUnpack;
        ModuleImage image = loadModule(writeScratchFile(c.name, c.bytes).c_str(), failure);
        EXPECT_EQ(bytesOf(image), module) << c.name;
        EXPECT_EQ(failure, LoadFailure::none) << c.name;
        releaseModule(image);
    }
}

TEST_F(DepackingLoader, RefusedArchiveGivesAnEmptyImage)
{
    std::vector<uint8_t> zip = buildZip({{"song.it", deflateContent(plainModule())}}).bytes;
    // A ZIP local header takes 30 bytes and the name song.it 7, so with no extra field the data
    // starts at 37 and this is its fourth byte.
    zip[40] ^= 0x55; // inside the deflated data: the CRC no longer holds
    LoadFailure failure = LoadFailure::none;
    ModuleImage image = loadModule(writeScratchFile("damaged.itz", zip).c_str(), failure);
    EXPECT_TRUE(isEmpty(image));
    EXPECT_EQ(failure, LoadFailure::cannotUnpack);
    EXPECT_EQ(countingHeap.requests, 1) << "no output block for an output size of 0";
}

TEST_F(DepackingLoader, FailedBlockGivesAnEmptyImage)
{
    std::string path = writeScratchFile("blocks.it", plainModule());
    // refuseRequest restarts the count each round, so 1 is the file's block and 2 is Do's output
    // block. In the second round the file's block has already been obtained and must be given
    // back.
    for (int failingCall : {1, 2}) {
        refuseRequest(failingCall);
        LoadFailure failure = LoadFailure::none;
        ModuleImage image = loadModule(path.c_str(), failure);
        EXPECT_TRUE(isEmpty(image)) << "obtain call " << failingCall << " failing";
        EXPECT_EQ(failure, failingCall == 1 ? LoadFailure::noMemory : LoadFailure::noMemoryToUnpack) << failingCall;
        EXPECT_EQ(countingHeap.liveBlocks, 0) << "obtain call " << failingCall << " failing";
    }
}

TEST_F(DepackingLoader, TwoLoadsOfAPackedModuleGiveTwoIndependentBlocks)
{
    std::vector<uint8_t> module = plainModule();
    std::string path = writeScratchFile("twice.itz", buildZip({{"twice.it", deflateContent(module)}}).bytes);
    ModuleImage first = loadModule(path.c_str());
    ModuleImage second = loadModule(path.c_str());
    ASSERT_FALSE(isEmpty(first));
    ASSERT_FALSE(isEmpty(second));
    EXPECT_NE(first.bytes, second.bytes);
    // Clearing and then releasing the first image would show in the second if they shared memory.
    std::memset(first.bytes, 0, first.size);
    releaseModule(first);
    EXPECT_EQ(bytesOf(second), module);
    releaseModule(second);
}

TEST_F(DepackingLoader, MissingAndEmptyFilesGiveEmptyImages)
{
    LoadFailure failure = LoadFailure::none;
    EXPECT_TRUE(isEmpty(loadModule((testScratchDirectory() + "/missing.itz").c_str(), failure)));
    EXPECT_EQ(failure, LoadFailure::cannotOpen);
    // The variable still holds cannotOpen from the load above, so a reason left unset here would
    // fail the next check.
    EXPECT_TRUE(isEmpty(loadModule(writeScratchFile("empty.itz", {}).c_str(), failure)));
    EXPECT_EQ(failure, LoadFailure::empty);
}

} // namespace
