// The export routine shared by the window and the tool: the bytes it saves
// and the checked write through a temporary file beside the target.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "fixtures/itBuilder.h"
#include "samples/sampleExport.h"
#include "samples/storedBytes.h"
#include "support/scanHelpers.h"
#include "support/waveHelpers.h"
#include "support/testFiles.h"

namespace {

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list. Names come in the order `readdir`
    // returns them, so callers compare the number of entries or a single name.
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..")) names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

std::string freshFolder(const std::string& name)
{
    std::string folder = testScratchDirectory() + "/" + name;
    // The result is ignored because the folder may be left from an earlier run; the loop below
    // then empties it.
    mkdir(folder.c_str(), 0777);
    for (const std::string& entry : folderEntries(folder)) {
        std::string path = folder + "/" + entry;
        // Entries may be directories, such as the one made in the test of a target that can't be
        // created, so `rmdir` is tried first and `unlink` takes the files. Only one level is
        // cleared: a subfolder with contents would stay.
        if (rmdir(path.c_str()) != 0) unlink(path.c_str());
    }
    return folder;
}

void writeFile(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    // ASSERT_NE returns from the function it stands in, so this helper has to be void, and a
    // failure here does not end the calling test.
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

std::string fileText(const std::string& path)
{
    std::vector<uint8_t> bytes = readWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

class SampleExport : public ::testing::Test {
protected:
    TestTable scanned;
    // This runs before every test, so a test may alter the descriptor, as the one on the image end
    // does, without affecting the others.
    void SetUp() override
    {
        ItModulePlan plan;
        ItSamplePlan mono16;  // 16-bit: the stored block is twice `length`
        mono16.name = "wide";
        mono16.length = 3000;
        mono16.flags = 0x03;
        for (uint32_t i = 0; i < 6000; ++i) mono16.data.push_back(static_cast<uint8_t>(i * 7));
        plan.samples.push_back(mono16);
        ASSERT_EQ(scanned.scan(buildItImage(plan)), 1);
    }
    // A reference into the scanned table, not a copy: a changed `dataOffset` is what the next
    // `saveSample` call sees.
    SampleDescriptor& sample() { return *scanned.table.descriptorRefs[0]; }
};

TEST_F(SampleExport, SavesTheStoredBlockOrTheWaveImage)
{
    std::string folder = freshFolder("exportBytes");
    std::string raw = folder + "/wide.raw", wave = folder + "/wide.wav";
    // The first flag picks the raw stored block over the wave image, the second allows an existing
    // file to be replaced.
    ASSERT_EQ(saveSample(raw.c_str(), sample(), scanned.table, true, false).status, exportFileDone);
    uint32_t stored = storedSampleBytes(sample(), scanned.table.image);
    EXPECT_EQ(stored, 6000u) << "both bytes of every 16-bit point";
    const uint8_t* block = scanned.table.image.bytes + sample().dataOffset;
    EXPECT_EQ(readWholeFile(raw), std::vector<uint8_t>(block, block + stored));

    ASSERT_EQ(saveSample(wave.c_str(), sample(), scanned.table, false, false).status, exportFileDone);
    EXPECT_EQ(readWholeFile(wave), builtWave(sample(), scanned.table));
    EXPECT_EQ(folderEntries(folder).size(), 2u) << "no temporary file is left";
}

TEST_F(SampleExport, AnExistingFileIsReplacedOnlyWhenAsked)
{
    std::string folder = freshFolder("exportReplace");
    std::string path = folder + "/kept.wav";
    writeFile(path, "old contents");
    // Raw output goes to a name ending in .wav: the flag decides the format, not the name. That is
    // why the replaced file below is exactly 6000 bytes, with no header.
    ExportFileResult kept = saveSample(path.c_str(), sample(), scanned.table, true, false);
    EXPECT_EQ(kept.status, exportFileExists);
    EXPECT_EQ(fileText(path), "old contents");
    EXPECT_EQ(saveSample(path.c_str(), sample(), scanned.table, true, true).status, exportFileDone);
    EXPECT_EQ(readWholeFile(path).size(), 6000u);
    EXPECT_EQ(folderEntries(folder).size(), 1u);
}

// Files saved from several threads at once (the tool's jobs) get the rights
// the process's file mode mask leaves, not a private temporary file's, and
// the mask stays as it was.
TEST_F(SampleExport, FilesSavedAtOnceFollowTheProcesssUmask)
{
    std::string folder = freshFolder("exportRights");
    // The mask belongs to the whole process, so it is set before the threads start and put back
    // only after all of them have joined.
    mode_t before = umask(022);
    std::vector<std::thread> savers;
    std::atomic<int> saved{0};
    for (int t = 0; t < 8; ++t)
        savers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Thread and round number make each name unique, so no save meets an existing file
                // and all 8 * 50 = 400 should succeed.
                std::string path = folder + "/" + std::to_string(t) + "-" + std::to_string(i) + ".raw";
                if (saveSample(path.c_str(), sample(), scanned.table, true, false).status == exportFileDone) ++saved;
            }
        });
    for (std::thread& saver : savers) saver.join();
    // `umask` can only be read by setting it, so this one call restores the old mask and returns
    // the one the savers left behind.
    mode_t after = umask(before);
    EXPECT_EQ(after, static_cast<mode_t>(022));
    EXPECT_EQ(saved.load(), 400);
    for (const std::string& name : folderEntries(folder)) {
        struct stat state;
        ASSERT_EQ(stat((folder + "/" + name).c_str(), &state), 0);
        // A plain new file asks for 0666, and the mask 022 takes away the write bits of group and
        // others, leaving 0644. A file from `mkstemp` would show 0600.
        EXPECT_EQ(state.st_mode & 0777, 0644u) << name;
    }
    EXPECT_EQ(folderEntries(folder).size(), 400u) << "no temporary file is left";
}

TEST_F(SampleExport, ATargetThatCannotBeMadeLeavesNothingBehind)
{
    std::string folder = freshFolder("exportCannotCreate");
    std::string directory = folder + "/taken.wav";
    ASSERT_EQ(mkdir(directory.c_str(), 0777), 0);
    // Replacing is allowed here, so the refusal must come from the target being a directory and
    // not from the rule on existing files.
    EXPECT_EQ(saveSample(directory.c_str(), sample(), scanned.table, false, true).status, exportFileCannotCreate);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"taken.wav"});
    std::string missing = folder + "/no/such/folder/x.wav";
    EXPECT_EQ(saveSample(missing.c_str(), sample(), scanned.table, false, true).status, exportFileCannotCreate);
}

// A file size limit makes writes past it fail as on a full disk.
TEST_F(SampleExport, AFailedWriteKeepsTheOldFileAndLeavesNoCutOne)
{
    std::string folder = freshFolder("exportDiskFull");
    std::string path = folder + "/full.wav";
    writeFile(path, "the file it was to replace");
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the export can report.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so the old one can be restored without special rights. 1000
    // bytes is well below the 6000 bytes of sample data.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ExportFileResult outcome = saveSample(path.c_str(), sample(), scanned.table, false, true);
    // The limit and the signal handler are restored before any check, so that nothing the checks
    // write is held to 1000 bytes.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(outcome.status, exportFileCannotWrite);
    EXPECT_NE(outcome.systemError, 0);
    EXPECT_EQ(fileText(path), "the file it was to replace");
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"full.wav"});
}

TEST_F(SampleExport, RawDataStopsAtTheImageEnd)
{
    std::string folder = freshFolder("exportCut");
    std::string path = folder + "/cut.raw";
    // The descriptor still claims 6000 bytes, but only 100 remain before the end of the image, and
    // only those may be saved.
    sample().dataOffset = scanned.table.image.size - 100;
    ASSERT_EQ(saveSample(path.c_str(), sample(), scanned.table, true, false).status, exportFileDone);
    EXPECT_EQ(readWholeFile(path).size(), 100u);
    // With the data starting exactly at the end no bytes remain, yet the save still succeeds and
    // replaces the 100-byte file with an empty one.
    sample().dataOffset = scanned.table.image.size;
    ASSERT_EQ(saveSample(path.c_str(), sample(), scanned.table, true, true).status, exportFileDone);
    EXPECT_TRUE(readWholeFile(path).empty()) << "nothing stored, nothing saved";
}

} // namespace
