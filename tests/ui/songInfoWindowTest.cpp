// The Song information window in the plug-in DLL, opened by the stand-in
// player's InfoBox and driven as a user would: the listing of all four
// formats, the song message, the volume, Check all, the audition with the
// device question, Grab with the save-file dialog and Grab checked with the
// folder browser, and the files they write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/itBuilder.h"
#include "fixtures/modBuilder.h"
#include "fixtures/s3mBuilder.h"
#include "fixtures/xmBuilder.h"
#include "samples/storedBytes.h"
#include "support/scanHelpers.h"
#include "support/waveHelpers.h"
#include "support/testFiles.h"
#include "ui/songInfoDriver.h"

namespace {

// The box texts below are compared whole with what the plug-in shows, so their spelling, blanks
// and carriage returns have to match the plug-in's own strings exactly. The failed-file test also
// tells boxes apart by createWarning and rawQuestion to choose which button to press.
constexpr char scanWarning[] = "An error ocurred while analyzing input module or not supported by Quillet format";
constexpr char rawQuestion[] = "Do you want to grab checked samples as a raw data?";
constexpr char createWarning[] = "An error ocurred while creating output file";
constexpr char deviceQuestion[] =
    "Unable to initialize output sound device\r\rPress Yes to stop all playing music and free output device";

// A mono sample of `frames` frames, 8 or 16 bit, with a ramp for data.
ItSamplePlan itSample(const std::string& name, uint32_t frames, uint32_t rate, bool wide = false)
{
    // The length is counted in frames while the data is counted in bytes, so a wide sample gets
    // twice as many bytes: 300 frames give 300 bytes at 8 bit and 600 at 16 bit. Bit 0x02 of the
    // flags marks the wide sample. Stereo isn't covered here; the listing cases patch the flags
    // and the data for it.
    ItSamplePlan sample;
    sample.name = name;
    sample.length = frames;
    sample.rate = rate;
    sample.flags = wide ? 0x03 : 0x01;
    uint32_t bytes = wide ? 2 * frames : frames;
    // The ramp runs 1, 4, 7 and so on and wraps at 256, so byte 85 is 0. As 3 and 256 share no
    // factor, the pattern repeats only after 256 bytes, and a block saved from a slightly wrong
    // offset differs from the expected one.
    for (uint32_t i = 0; i < bytes; ++i) sample.data.push_back(static_cast<uint8_t>(i * 3 + 1));
    return sample;
}

// Base fixture: a started player session, the module under test both as bytes and as a file, and
// the means to work out the expected files. Tests drive the window inside the script given to
// runInfoBox, which runs on another thread, and compare results after it returns. An ASSERT inside
// a script leaves only the script, so results are kept in locals whose starting values make the
// later checks fail.
class SongInfoWindow : public ::testing::Test {
protected:
    PlaybackSession session;

    // A fatal failure here makes the test framework skip the test body. Fixtures derived from this
    // one call it first and then write their module.
    void SetUp() override { ASSERT_TRUE(session.start(decodeModeSettings())); }

    std::string write(const std::string& name, const ByteImage& image)
    {
        return windowsPath(writeScratchFile(name, image.bytes));
    }

    // The module the window opens, written as `name`.
    ByteImage module;
    // The Windows path of `module` on disk. Several tests declare a local `file` of their own that
    // hides this one; they leave `module` empty and therefore can't use it with expectedFile.
    std::string file;
    void useModule(const std::string& name, const ItModulePlan& plan)
    {
        // Keeps the bytes and the file in step: the window opens `file`, while expectedFile scans
        // `module`. A second call replaces both, which the long-path test uses to swap the
        // fixture's module for its own.
        module = buildItImage(plan);
        file = write(name, module);
    }

    // The rows as the window shows them: six texts each.
    static std::vector<std::vector<std::string>> rowsOf(HWND window)
    {
        std::vector<std::vector<std::string>> rows;
        // Read once before the loop, so the list has to be complete by then; callers wait for the
        // window with waitForSongInfo first.
        int count = listViewRowCount(window, sampleList);
        for (int row = 0; row < count; ++row) {
            std::vector<std::string> cells;
            for (int column = 0; column < 6; ++column) cells.push_back(listViewCellText(window, sampleList, row, column));
            rows.push_back(cells);
        }
        return rows;
    }

    // What the window saves for row `row` of `source`, worked out in this
    // process by the same scanner and builder: the WAVE image or the block.
    static std::vector<uint8_t> expectedFile(const ByteImage& source, const char* title, int row, bool raw)
    {
        // The scan is done afresh for the call, and the result is returned as a vector of its own,
        // so nothing points into the local table afterwards. `row` counts from 0 and must be below
        // the number of samples scanned, as it indexes the descriptors unchecked.
        TestTable scanned;
        scanned.scan(source);
        SampleTable& table = scanned.table;
        // The title is put in by hand and has to come before builtWave, which is handed the whole
        // table. Callers pass the same title they gave the module plan. snprintf cuts a title that
        // is too long for the field and still ends it with a zero.
        std::snprintf(table.songName, sizeof table.songName, "%s", title);
        SampleDescriptor& descriptor = *table.descriptorRefs[row];
        if (raw) {
            // The raw block is taken straight from the module's image, starting at the
            // descriptor's offset and running for the stored byte count. For the 300-frame 16-bit
            // sample of the Grab tests that is 600 bytes, with no header before them.
            uint32_t count = storedSampleBytes(descriptor, table.image);
            const uint8_t* block = table.image.bytes + descriptor.dataOffset;
            return std::vector<uint8_t>(block, block + count);
        }
        return builtWave(descriptor, table);
    }
};

// Waits until the Play button reads `text` ("Play" or "Stop").
bool playButtonReads(HWND window, const char* text, DWORD milliseconds)
{
    // A caption that already matches satisfies this at once, so it shows a change only when the
    // button read the other word before.
    return waitUntil([&] { return controlText(window, playButton) == text; }, milliseconds);
}

// Presses Play (or Stop) and waits until the button reads `text`.
bool pressPlay(HWND window, const char* text)
{
    // `text` is the caption expected after the press: "Stop" means that playing has begun, "Play"
    // that it has ended. The same button does both, so the caller has to know which state the
    // window is in.
    pressControl(window, playButton);
    return playButtonReads(window, text, 3000);
}

// --- Listing

struct ListingCase {
    // One module with the rows it should give. The format serves as the trace text on a failure
    // and also as the extension of the scratch file, as in "listing.IT".
    const char* format;
    const char* title;
    ByteImage module;
    std::vector<std::vector<std::string>> rows;
};

// Builds one small module per format. Each has a nameless sample, which the window lists as
// "-none-", and the cases differ in how the format stores length and width, so that the shown
// lengths prove the conversion to frames.
std::vector<ListingCase> listingCases()
{
    std::vector<ListingCase> cases;

    ItModulePlan it;
    it.title = "it title";
    it.samples = {itSample("Kick drum", 16, 8363), itSample("", 32, 22050, true)};
    ItSamplePlan stereo = itSample("wide pad", 10, 44100, true);
    // Replaces the flags set by itSample to add the stereo bit 0x04. Ten frames of two channels
    // with two bytes each need 40 bytes, but itSample made only 20 for one channel, so the data is
    // stretched; the added bytes are zero.
    stereo.flags = 0x01 | 0x02 | 0x04;
    stereo.data.resize(40);
    it.samples.push_back(stereo);
    cases.push_back({"IT", "it title", buildItImage(it),
                     {{"1", "Kick drum", "16", "8363", "mono", "8 bit"},
                      {"2", "-none-", "32", "22050", "mono", "16 bit"},
                      {"3", "wide pad", "10", "44100", "stereo", "16 bit"}}});

    // The XM length field counts bytes. The bass sample has 64 of them and type 0x10, which makes
    // it 16 bit, so 32 frames are expected in its row; the 8-bit lead keeps its 16. The rate isn't
    // set here, and both rows expect 8363.
    XmModulePlan xm;
    xm.title = "xm title";
    XmInstrumentPlan instrument;
    XmSamplePlan lead;
    lead.name = "lead";
    lead.lengthField = 16;
    XmSamplePlan bass;
    bass.name = "";
    bass.lengthField = 64;
    bass.type = 0x10;
    instrument.samples = {lead, bass};
    xm.instruments = {instrument};
    cases.push_back({"XM", "xm title", buildXmImage(xm),
                     {{"1", "lead", "16", "8363", "mono", "8 bit"}, {"2", "-none-", "32", "8363", "mono", "16 bit"}}});

    // Here the length is already in frames: the second sample is stereo and 16 bit through flags
    // 0x06, yet its row shows the plain 12.
    S3mModulePlan s3m;
    s3m.title = "s3m title";
    S3mSamplePlan hat;
    hat.name = "hat.smp";
    hat.length = 20;
    hat.rate = 16000;
    S3mSamplePlan string16;
    string16.name = "";
    string16.length = 12;
    string16.rate = 32000;
    string16.flags = 0x06;
    s3m.samples = {hat, string16};
    cases.push_back({"S3M", "s3m title", buildS3mImage(s3m),
                     {{"1", "hat.smp", "20", "16000", "mono", "8 bit"},
                      {"2", "-none-", "12", "32000", "stereo", "16 bit"}}});

    // MOD lengths are stored in words of two bytes, so 8 words are listed as 16 and 4 words as 8.
    // The plan sets no rate; 8287 is expected for both rows.
    ModModulePlan mod;
    mod.title = "mod title";
    ModSamplePlan snare;
    snare.name = "snare";
    snare.lengthWords = 8;
    ModSamplePlan blank;
    blank.name = "";
    blank.lengthWords = 4;
    mod.samples = {snare, blank};
    cases.push_back({"MOD", "mod title", buildModImage(mod),
                     {{"1", "snare", "16", "8287", "mono", "8 bit"}, {"2", "-none-", "8", "8287", "mono", "8 bit"}}});
    return cases;
}

// Opens the window once for each module. What the script reads is stored in locals outside it and
// compared after the window has closed, when the script's thread no longer writes to them.
TEST_F(SongInfoWindow, ListsEverySampleOfEachFormat)
{
    for (ListingCase& c : listingCases()) {
        SCOPED_TRACE(c.format);
        std::string file = write(std::string("listing.") + c.format, c.module);
        std::vector<std::vector<std::string>> rows;
        std::string path, title;
        std::vector<std::wstring> headers;
        runInfoBox(session, file, [&] {
            HWND window = waitForSongInfo();
            ASSERT_NE(window, nullptr);
            rows = rowsOf(window);
            path = controlText(window, pathText);
            title = controlText(window, titleText);
            // The headings are read as wide text because the first one is the numero sign, which
            // many ANSI code pages can't hold.
            for (int column = 0; column < 6; ++column) headers.push_back(headerText(window, column));
            EXPECT_FALSE(rowChecked(window, 0)) << "rows start unchecked";
        });
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(path, file);
        EXPECT_EQ(title, c.title);
        // The blank at the end of the length heading is part of the expected text.
        EXPECT_EQ(headers, (std::vector<std::wstring>{L"\u2116", L"Name", L"Length (bytes) ", L"freq.", L"channels",
                                                       L"resolution"}));
        // The same rows as the scanner in this process makes them.
        TestTable scanned;
        // Only the number of rows is held against the scanner here, since the cell texts were
        // compared above. Being an ASSERT, a mismatch ends the test and the remaining formats
        // aren't tried.
        ASSERT_EQ(scanned.scan(c.module), c.rows.size());
    }
}

// Every heading shows whole in the header's own font, the length heading
// too, and the columns together keep their width.
TEST_F(SongInfoWindow, EveryHeadingFitsItsColumn)
{
    // The listed sample hardly matters; the window only has to open for its header to be measured.
    ItModulePlan plan;
    plan.samples = {itSample("s", 16, 8363)};
    useModule("headings.it", plan);
    std::vector<int> widths, needed;
    runInfoBox(session, file, [&] {
        HWND window = waitForSongInfo();
        ASSERT_NE(window, nullptr);
        HWND list = GetDlgItem(window, sampleList);
        HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
        ASSERT_NE(header, nullptr);
        HDC context = GetDC(header);
        // A device context fresh from GetDC has the system font selected, so measuring without
        // this step would give the widths of the wrong font. The font drawn with is asked from the
        // header control itself.
        HGDIOBJ previous = SelectObject(context, reinterpret_cast<HGDIOBJ>(SendMessageA(header, WM_GETFONT, 0, 0)));
        for (int column = 0; column < 6; ++column) {
            RECT item = {};
            // The header fills in `item` through a pointer, which works because the window lives
            // in this same process.
            SendMessageA(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
            widths.push_back(item.right - item.left);
            const std::wstring text = headerText(window, column);
            SIZE extent = {};
            GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &extent);
            // The header keeps three edges' width clear on each side of a heading.
            needed.push_back(extent.cx + 6 * GetSystemMetrics(SM_CXEDGE));
        }
        // The earlier font goes back in before the context is released, so the header's font isn't
        // left selected in it.
        SelectObject(context, previous);
        ReleaseDC(header, context);
        pressControl(window, IDOK);
        waitUntil([&] { return !IsWindow(window); }, 3000);
    });
    // Has to stand before the loop: if the script left early, both vectors are short and indexing
    // them would run past their ends.
    ASSERT_EQ(widths.size(), 6u);
    for (int column = 0; column < 6; ++column) EXPECT_GE(widths[column], needed[column]) << "column " << column;
    int total = 0;
    for (int width : widths) total += width;
    // The sum is 530 pixels, so a column can only be widened by narrowing another one.
    EXPECT_EQ(total, 50 + 179 + 92 + 69 + 70 + 70) << "the name column gives up what the length column takes";
}

TEST_F(SongInfoWindow, ShowsTheTitleAndNamesInTheAnsiCodePage)
{
    // OEM text from the module: 0x82 is e acute in code page 437.
    ItModulePlan plan;
    // The blank after \x82 matters to the compiler too: a hex escape takes in all hex digits that
    // follow, so a letter from a to f right behind it would become part of the character.
    plan.title = "caf\x82 song";
    plan.samples = {itSample("caf\x82 kick", 16, 8363)};
    std::string file = write("oem.it", buildItImage(plan));
    std::string title, name;
    runInfoBox(session, file, [&] {
        HWND window = waitForSongInfo();
        ASSERT_NE(window, nullptr);
        title = controlText(window, titleText);
        name = listViewCellText(window, sampleList, 0, 1);
    });
    // The expected texts are converted by the system's own OEM-to-ANSI call instead of being
    // spelled out, so the test holds whatever code pages the machine uses. OemToCharA may convert
    // a buffer in place.
    char expectedTitle[32] = "caf\x82 song", expectedName[32] = "caf\x82 kick";
    OemToCharA(expectedTitle, expectedTitle);
    OemToCharA(expectedName, expectedName);
    EXPECT_EQ(title, expectedTitle);
    EXPECT_EQ(name, expectedName);
}

TEST_F(SongInfoWindow, ListsAllThreeHundredSamplesOfAnXm)
{
    XmModulePlan plan;
    // One sample per instrument, each named after its position counted from 1. The last row can
    // then prove that numbering runs on across instruments: row index 299 must show number 300
    // beside the name s300.
    for (int i = 0; i < 300; ++i) {
        XmInstrumentPlan instrument;
        XmSamplePlan sample;
        sample.name = "s" + std::to_string(i + 1);
        sample.lengthField = 4;
        instrument.samples = {sample};
        plan.instruments.push_back(instrument);
    }
    std::string file = write("many.xm", buildXmImage(plan));
    int rows = 0;
    std::string last;
    runInfoBox(session, file, [&] {
        HWND window = waitForSongInfo();
        ASSERT_NE(window, nullptr);
        rows = listViewRowCount(window, sampleList);
        last = listViewCellText(window, sampleList, 299, 0) + " " + listViewCellText(window, sampleList, 299, 1);
    });
    EXPECT_EQ(rows, 300);
    EXPECT_EQ(last, "300 s300");
}

TEST_F(SongInfoWindow, SongMessageGetsCrLfLineEndsAndIsCutAt259Characters)
{
    struct {
        std::string message;
        std::string shown;
    } cases[] = {
        {"line one\rline two\r", "line one\r\nline two\r\n"},
        // 200 characters with 100 CRs: 300 after the conversion, cut to 259.
        {std::string(100, 'x') + std::string(100, '\r'), (std::string(100, 'x') + [] {
             // After the conversion there are 100 letters and 100 pairs. The 259 characters kept
             // are the letters plus 159 more, which is 79 whole pairs and a lone carriage return:
             // the cut counts characters and may split a line end.
             std::string pairs;
             for (int i = 0; i < 100; ++i) pairs += "\r\n";
             return pairs;
         }()).substr(0, 259)},
    };
    // Each message goes through a module and an opening of its own. The text is read back from the
    // edit control, so what is compared has been through the conversion and the cut.
    for (auto& c : cases) {
        ItModulePlan plan;
        plan.message = c.message;
        plan.samples = {itSample("s", 16, 8363)};
        std::string file = write("message.it", buildItImage(plan));
        std::string shown;
        runInfoBox(session, file, [&] {
            HWND window = waitForSongInfo();
            ASSERT_NE(window, nullptr);
            shown = controlText(window, messageEdit);
        });
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(SongInfoWindow, AFileThatIsNoScannedModuleShowsTheScanWarningAndCloses)
{
    // The library takes both; the scanners find nothing to list.
    ItModulePlan empty;
    // All bytes are zero except the header written next, so the title ends at the first zero byte
    // after it.
    ByteImage mtm{std::vector<uint8_t>(400, 0)};
    // Copies 4 + 11 = 15 bytes and leaves out the literal's ending zero. The literal is in two
    // parts because the "a" of "an" is a hex digit and would otherwise be read as part of the \x10
    // escape.
    std::memcpy(mtm.bytes.data(), "MTM\x10" "an mtm song", 15);
    for (const std::string& module : {write("nosamples.it", buildItImage(empty)), write("song.mtm", mtm)}) {
        SCOPED_TRACE(module);
        SeenWindow box;
        bool shown = false;
        // The script waits for the message box and not for the window, because the listing never
        // comes up for these modules. If no box appears, `shown` stays false and the ASSERT below
        // stops the test before `box` is used.
        runInfoBox(session, module, [&] {
            shown = waitForBox(box);
            if (shown) pressControl(box.window, IDOK);
        });
        ASSERT_TRUE(shown);
        EXPECT_EQ(box.text, scanWarning);
        EXPECT_EQ(box.iconAndButtons, static_cast<UINT>(MB_ICONWARNING | MB_OK));
        EXPECT_NE(box.owner, hostMainWindow()) << "owned by the window";
        // A timeout of 0 looks just once. That is enough, as runInfoBox has returned by now.
        EXPECT_EQ(findDialog(songInfoCaption, 0), nullptr);
    }
}

// --- Volume, Check all

TEST_F(SongInfoWindow, TheVolumeIsCarriedToTheNextOpeningOnlyAfterAPlay)
{
    ItModulePlan plan;
    // 20000 frames at 8000 Hz last 2.5 seconds, which leaves time to press Stop while the sample
    // still plays.
    plan.samples = {itSample("s", 20000, 8000)};
    std::string file = write("volume.it", buildItImage(plan));
    std::vector<int> shown;
    // Notes the position the window opens with before moving the bar, so `shown` holds what was
    // carried over from earlier openings. With `play` false the bar is left moved and nothing else
    // is done.
    auto open = [&](int moveTo, bool play) {
        runInfoBox(session, file, [&] {
            HWND window = waitForSongInfo();
            ASSERT_NE(window, nullptr);
            shown.push_back(volumePosition(window));
            setVolumePosition(window, moveTo);
            if (!play) return;
            focusRow(window, 0);
            EXPECT_TRUE(pressPlay(window, "Stop"));
            EXPECT_TRUE(pressPlay(window, "Play"));
        });
    };
    // The first opening shows 50, is moved to 80 and plays, so 80 is kept. The second shows 80 and
    // is moved to 30 without a play; the third shows 80 again, which proves that the 30 was
    // dropped. The order of the three calls is the test.
    open(80, true);
    EXPECT_EQ(session.device().masterVolume, 80);
    open(30, false);
    open(50, false);
    EXPECT_EQ(shown, (std::vector<int>{50, 80, 80}));
}

TEST_F(SongInfoWindow, CheckAllChecksEveryRow)
{
    ItModulePlan plan;
    for (int i = 0; i < 12; ++i) plan.samples.push_back(itSample("s", 4, 8363));
    std::string file = write("checkall.it", buildItImage(plan));
    std::vector<bool> checked;
    runInfoBox(session, file, [&] {
        HWND window = waitForSongInfo();
        ASSERT_NE(window, nullptr);
        pressControl(window, checkAllButton);
        // Waits for the last row and then reads all twelve. If the wait runs out, the rows are
        // read all the same and the comparison below reports which ones stayed unchecked.
        waitUntil([&] { return rowChecked(window, 11); }, 3000);
        for (int row = 0; row < 12; ++row) checked.push_back(rowChecked(window, row));
    });
    EXPECT_EQ(checked, std::vector<bool>(12, true));
}

// --- Audition

class Audition : public SongInfoWindow {
protected:
    // The WAVE image expected for row 0. The play test uses its size to check the length handed to
    // the sound library.
    std::vector<uint8_t> image;

    void SetUp() override
    {
        SongInfoWindow::SetUp();
        ItModulePlan plan;
        plan.title = "audition";
        // Two lengths for two purposes: 4410 frames at 22050 Hz end by themselves after 200 ms,
        // while 30 seconds outlast the waits of the tests that need a sample still playing.
        plan.samples = {itSample("short", 4410, 22050, true), itSample("long", 44100 * 30, 44100)};
        useModule("audition.it", plan);
        // Needs useModule to have run, since it scans `module`, and the title must be the one set
        // in the plan above.
        image = expectedFile(module, "audition", 0, false);
    }
};

TEST_F(Audition, PlaysTheFocusedSampleUntilItEndsByItself)
{
    std::vector<std::string> playLog;
    bool stopShown = false, playAgain = false, secondPlay = false;
    runInfoBox(session, file, [&] {
        HWND window = waitForSongInfo();
        ASSERT_NE(window, nullptr);
        setVolumePosition(window, 65);
        focusRow(window, 0);
        // Cleared after the window is open and the bar and row are set, so that the log starts
        // with what the press of Play causes.
        session.bass().clearLog();
        stopShown = pressPlay(window, "Stop");
        // 4410 frames at 22050 Hz: 200 ms on the stand-in's clock.
        playAgain = playButtonReads(window, "Play", 5000);
        // Taken before the second play, so that the list of calls describes one audition only.
        playLog = logLines(session.bassLog(), "BASS_");
        secondPlay = pressPlay(window, "Stop") && playButtonReads(window, "Play", 5000);
    });
    EXPECT_TRUE(stopShown);
    EXPECT_TRUE(playAgain) << "the button reads Play again when the sample has ended";
    EXPECT_TRUE(secondPlay) << "a second Play plays it again";

    // The calls of one audition, in their order.
    std::vector<std::string> calls;
    for (const std::string& line : playLog) {
        // The thread part of a log line is cut off, as it can differ between runs. The polls with
        // BASS_ChannelIsActive are left out because their number depends on timing; what remains
        // is a fixed order of calls that can be checked by index.
        std::string call = line.substr(0, line.find(" thread="));
        if (call.rfind("BASS_ChannelIsActive", 0) == 0) continue;
        calls.push_back(call);
    }
    // Guards the fixed indexes up to 5 used below.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[0], "BASS_Free()") << "the title query's library is let go: no song plays";
    // rfind with position 0 tests for a prefix. It is used for calls whose further arguments, such
    // as handles and addresses, aren't known beforehand.
    EXPECT_EQ(calls[1].rfind("BASS_Init(-1,44100,0,", 0), 0u) << calls[1];
    EXPECT_EQ(calls[2], "BASS_Start()");
    EXPECT_EQ(calls[3], "BASS_SetVolume(65)");
    EXPECT_EQ(calls[4].rfind("BASS_StreamCreateFile(1,0x", 0), 0u) << calls[4];
    EXPECT_NE(calls[4].find("," + std::to_string(image.size()) + ",262144)"), std::string::npos) << calls[4];
    EXPECT_EQ(calls[5].rfind("BASS_StreamPlay(0x", 0), 0u);
    EXPECT_NE(calls[5].find(",1,0)"), std::string::npos);
    EXPECT_EQ(calls.back(), "BASS_Free()");
    EXPECT_EQ(session.device().liveChannels, 0u) << "the stream freed itself at its end";
}

TEST_F(Audition, StopCloseBoxAndOk)
{
    bool stopped = false, ignoredClose = false, closedByOk = false;
    runInfoBox(session, file, [&] {
        HWND window = waitForSongInfo();
        ASSERT_NE(window, nullptr);
        // The 30-second sample, so that a caption back at "Play" can only come from the press of
        // Stop and not from the sample's end.
        focusRow(window, 1);
        ASSERT_TRUE(pressPlay(window, "Stop"));
        stopped = pressPlay(window, "Play") && !session.device().initialised;

        ASSERT_TRUE(pressPlay(window, "Stop"));
        postClose(window);
        pressControl(window, IDCANCEL);
        // Nothing is expected to happen, so there is nothing to poll for. The fixed pause gives
        // the two close commands time to take effect if they were going to.
        Sleep(300);
        ignoredClose = IsWindow(window) && controlText(window, playButton) == "Stop";
        pressControl(window, IDOK);
        // OK differs from the close box and Esc: it ends the audition and closes the window in one
        // step.
        closedByOk = waitUntil([&] { return !IsWindow(window); }, 3000);
    });
    EXPECT_TRUE(stopped) << "Stop frees the library";
    EXPECT_TRUE(ignoredClose) << "neither the close box nor Esc closes the window while a sample plays";
    EXPECT_TRUE(closedByOk);
    EXPECT_FALSE(session.device().initialised) << "OK ended the audition";

    // The next opening starts listing, with no audition left.
    std::string button;
    runInfoBox(session, file, [&] {
        HWND window = waitForSongInfo();
        ASSERT_NE(window, nullptr);
        button = controlText(window, playButton);
        // With nothing playing the close box is used for closing, unlike above, where it was
        // ignored.
        postClose(window);
        waitUntil([&] { return !IsWindow(window); }, 3000);
    });
    EXPECT_EQ(button, "Play");
}

TEST_F(Audition, GrabWhileASamplePlaysEndsTheAuditionFirst)
{
    bool playing = false, endedForGrab = false, freed = false;
    runInfoBox(session, file, [&] {
        HWND window = waitForSongInfo();
        ASSERT_NE(window, nullptr);
        focusRow(window, 1);
        playing = pressPlay(window, "Stop");
        pressControl(window, grabButton);
        HWND save = waitForSaveDialog();
        ASSERT_NE(save, nullptr);
        // Read while the save dialog is still open, which shows that the audition ends before the
        // user is asked for a name and not merely before the file is written.
        endedForGrab = controlText(window, playButton) == "Play";
        freed = !session.device().initialised;
        pressControl(save, IDCANCEL);
    });
    EXPECT_TRUE(playing);
    EXPECT_TRUE(endedForGrab) << "the image the stream reads is not rebuilt under it";
    EXPECT_TRUE(freed);
}

TEST_F(Audition, PlayWithoutAFocusedRowAsksForOne)
{
    SeenWindow box;
    bool shown = false;
    runInfoBox(session, file, [&] {
        HWND window = waitForSongInfo();
        ASSERT_NE(window, nullptr);
        // No row is focused first, as the window opens without a focused one. The box is left
        // standing; runInfoBox answers what a script leaves open.
        pressControl(window, playButton);
        shown = waitForBox(box);
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(box.text, "You must select sample from list");
    EXPECT_EQ(box.iconAndButtons, static_cast<UINT>(MB_ICONWARNING | MB_OK));
}

// `what` becomes the last part of the test's name, so it may hold only letters, digits and
// underscores.
struct DeviceAnswer {
    const char* what;
    int answer;
};

class DeviceQuestion : public Audition, public ::testing::WithParamInterface<DeviceAnswer> {};

TEST_P(DeviceQuestion, WhileASongPlaysThroughThePlugin)
{
    // The song has to be playing before the window opens, since it is what keeps the output device
    // busy and brings up the question.
    std::string song = session.moduleFile("song.it");
    ASSERT_EQ(session.play(song, 600000), 0);
    SeenWindow box;
    bool asked = false;
    std::string button;
    BassStandInDevice during{};
    int answer = GetParam().answer;
    runInfoBox(session, file, [&] {
        HWND window = waitForSongInfo();
        ASSERT_NE(window, nullptr);
        focusRow(window, 1);
        session.bass().clearLog();
        pressControl(window, playButton);
        asked = waitForBox(box);
        if (!asked) return;
        pressControl(box.window, answer);
        waitUntil([&] { return !IsWindow(box.window); }, 3000);
        // Yes leads to a change that can be waited for, the caption "Stop". No should change
        // nothing, so a fixed pause stands in for the wait.
        if (answer == IDYES) playButtonReads(window, "Stop", 5000);
        else Sleep(200);
        button = controlText(window, playButton);
        // A copy taken while the window is still open. Once it closes the audition is over, and
        // the device's state would no longer show what the answer did.
        during = session.device();
    });
    ASSERT_TRUE(asked);
    EXPECT_EQ(box.text, deviceQuestion);
    EXPECT_EQ(box.iconAndButtons, static_cast<UINT>(MB_ICONWARNING | MB_YESNO));
    EXPECT_NE(box.owner, hostMainWindow());
    std::string log = session.bassLog();
    if (answer == IDYES) {
        EXPECT_EQ(button, "Stop") << "the sample played";
        EXPECT_EQ(during.device, -1) << "on the sound device";
        EXPECT_EQ(logLines(log, "BASS_MusicFree(").size(), 1u) << "the song was stopped";
        // The first try fails because the song holds the device and leads to the question; the
        // second follows the stop and succeeds.
        EXPECT_EQ(logLines(log, "BASS_Init(-1,44100,0,").size(), 2u) << "asked once more after the stop";
    } else {
        EXPECT_EQ(button, "Play") << "nothing played";
        EXPECT_EQ(during.device, -2) << "the song's library is untouched";
        EXPECT_EQ(during.liveChannels, 1u) << "the song plays on";
        EXPECT_TRUE(logLines(log, "BASS_MusicFree(").empty());
        EXPECT_TRUE(logLines(log, "BASS_Free(").empty());
        // After No the song is still playing, so the test ends it itself. After Yes the window has
        // already stopped it.
        session.plugin().Stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, DeviceQuestion,
                         ::testing::Values(DeviceAnswer{"yes", IDYES}, DeviceAnswer{"no", IDNO}),
                         [](const ::testing::TestParamInfo<DeviceAnswer>& info) { return info.param.what; });

// --- Grab

class Grab : public SongInfoWindow {
protected:
    void SetUp() override
    {
        SongInfoWindow::SetUp();
        ItModulePlan plan;
        plan.title = "grabbed";
        // The first name holds a colon, a blank and a dot to put the safe name to the test; the
        // second is empty. One is 16 bit and one 8 bit, so both sizes of stored data get saved.
        plan.samples = {itSample("kick: v1.0", 300, 22050, true), itSample("", 120, 8363)};
        useModule("grab.it", plan);
    }

    // What one run of Grab showed. `asked` and `uncheckedAfter` stay false when the script ends
    // early, so the tests check `asked` before they rely on the question or the file.
    struct GrabRun {
        std::string offeredName;
        SeenWindow question;
        bool asked = false;
        bool uncheckedAfter = false;
    };

    // Grab on `row` (checked first), saving as `path` under filter
    // `filterIndex`, answering the raw question with `answer`.
    GrabRun grab(int row, const std::string& path, int answer, int filterIndex = 1)
    {
        GrabRun run;
        runInfoBox(session, file, [&] {
            HWND window = waitForSongInfo();
            ASSERT_NE(window, nullptr);
            // The check mark serves as the sign of success: the window clears it once the sample
            // is saved. Checking the row first is what makes that visible.
            setRowChecked(window, row, true);
            focusRow(window, row);
            pressControl(window, grabButton);
            HWND save = waitForSaveDialog();
            ASSERT_NE(save, nullptr);
            run.offeredName = saveDialogFileName(save);
            // `path` must not exist yet. For an existing file the dialog first asks about
            // replacing it, and that box isn't answered here.
            ASSERT_TRUE(saveAs(save, path, filterIndex));
            run.asked = waitForBox(run.question);
            if (!run.asked) return;
            pressControl(run.question.window, answer);
            waitUntil([&] { return !rowChecked(window, row); }, 3000);
            run.uncheckedAfter = !rowChecked(window, row);
        });
        return run;
    }
};

TEST_F(Grab, SavesTheWaveImageOrTheRawBlockAsTheAnswerSays)
{
    std::string folder = emptyFolder("grab");
    GrabRun wave = grab(0, folder + "\\first.wav", IDNO);
    // The colon, the blank and the dot of "kick: v1.0" each became an underscore.
    EXPECT_EQ(wave.offeredName, "kick__v1_0") << "the safe name is offered";
    ASSERT_TRUE(wave.asked);
    EXPECT_EQ(wave.question.text, rawQuestion);
    EXPECT_EQ(wave.question.owner, hostMainWindow());
    EXPECT_EQ(wave.question.iconAndButtons, static_cast<UINT>(MB_ICONQUESTION | MB_YESNO));
    EXPECT_TRUE(wave.uncheckedAfter);
    EXPECT_EQ(readWholeFile(folder + "\\first.wav"), expectedFile(module, "grabbed", 0, false));

    // The same row again under another name, so that the two files differ only by the answer
    // given.
    GrabRun raw = grab(0, folder + "\\first.raw", IDYES);
    ASSERT_TRUE(raw.asked);
    std::vector<uint8_t> block = expectedFile(module, "grabbed", 0, true);
    EXPECT_EQ(block.size(), 600u) << "both bytes of each 16-bit point";
    EXPECT_EQ(readWholeFile(folder + "\\first.raw"), block);

    // The answer, not the name, decides.
    GrabRun named = grab(1, folder + "\\second.raw", IDNO);
    ASSERT_TRUE(named.asked);
    EXPECT_EQ(readWholeFile(folder + "\\second.raw"), expectedFile(module, "grabbed", 1, false));
    EXPECT_EQ(folderFiles(folder).size(), 3u) << "no temporary file is left";
}

TEST_F(Grab, ANameTypedWithoutExtensionGetsTheFiltersOne)
{
    std::string folder = emptyFolder("grabTyped");
    // Filter 1 adds .wav, filter 2 .raw and filter 3 .wav again. The raw question is answered No
    // throughout, so the extension comes from the filter alone and says nothing about the
    // contents.
    const struct {
        int filterIndex;
        const char* typed;
        const char* saved;
    } cases[] = {{1, "typedwav", "typedwav.wav"}, {2, "typedraw", "typedraw.raw"}, {3, "typedall", "typedall.wav"}};
    for (const auto& c : cases) {
        GrabRun run = grab(1, folder + "\\" + c.typed, IDNO, c.filterIndex);
        EXPECT_TRUE(run.asked) << c.typed;
        EXPECT_TRUE(fileExists(folder + "\\" + c.saved)) << c.typed << " saved as " << ::testing::PrintToString(folderFiles(folder));
    }
    EXPECT_EQ(folderFiles(folder).size(), 3u);
}

TEST_F(Grab, AFileThatCannotBeReplacedIsReportedAndKept)
{
    std::string folder = emptyFolder("grabBlocked");
    std::string kept = folder + "\\kept.wav";
    writeBytes(kept, {'o', 'l', 'd'});
    // Held open without sharing: it cannot be replaced while the test holds it.
    HANDLE holder = CreateFileA(kept.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    SeenWindow warning;
    bool warned = false, stillChecked = false;
    runInfoBox(session, file, [&] {
        HWND window = waitForSongInfo();
        ASSERT_NE(window, nullptr);
        setRowChecked(window, 0, true);
        focusRow(window, 0);
        pressControl(window, grabButton);
        HWND save = waitForSaveDialog();
        ASSERT_NE(save, nullptr);
        ASSERT_TRUE(saveAs(save, kept));
        // The dialog asks whether to replace the file; then the raw question.
        for (int box = 0; box < 3 && !warned; ++box) {
            SeenWindow shown;
            HWND prompt = nullptr;
            // Two kinds of box can come up: the plug-in's own, found by its caption, and the
            // dialog's question about replacing the file, a system box titled "Save as...". The
            // loop allows three in all: that one, the raw question and the warning.
            if (waitUntil([&] {
                    prompt = findDialog(pluginCaption, 0);
                    if (!prompt) prompt = findMessageBox("Save as...");
                    return prompt != nullptr;
                }, 5000)) {
                Sleep(100);
                shown = describeWindow(prompt);
            } else {
                break;
            }
            if (shown.text == createWarning) {
                warning = shown;
                warned = true;
                // Read while the warning is still up, before OK lets the window go on.
                stillChecked = rowChecked(window, 0);
                pressControl(prompt, IDOK);
            } else {
                // No asks for the WAVE form, Yes allows the replacement. The wait that follows
                // matters: without it the next round could find the same box again before it has
                // gone.
                pressControl(prompt, shown.text == rawQuestion ? IDNO : IDYES);
                waitUntil([&] { return !IsWindow(prompt); }, 3000);
            }
        }
    });
    // Must come before the old file is read back, because the handle shares nothing and would
    // block the reading too. It also stands ahead of the assertions, so a failure doesn't leave
    // the file locked.
    CloseHandle(holder);
    ASSERT_TRUE(warned);
    EXPECT_EQ(warning.iconAndButtons, static_cast<UINT>(MB_ICONWARNING | MB_OK));
    EXPECT_NE(warning.owner, hostMainWindow());
    EXPECT_TRUE(stillChecked) << "nothing was saved";
    EXPECT_EQ(readWholeFile(kept), (std::vector<uint8_t>{'o', 'l', 'd'})) << "the old file is whole";
    EXPECT_EQ(folderFiles(folder), std::vector<std::string>{"kept.wav"}) << "no temporary file is left";
}

// --- Grab checked

class GrabChecked : public SongInfoWindow {
protected:
    void SetUp() override
    {
        SongInfoWindow::SetUp();
        ItModulePlan plan;
        plan.title = "checked";
        // Five samples for runs with gaps: the second is 16 bit, and the last has no name, so its
        // file is named by the number alone.
        plan.samples = {itSample("one", 100, 8363), itSample("two", 200, 8363, true), itSample("three", 50, 8363),
                        itSample("four", 70, 8363), itSample("", 30, 8363)};
        useModule("checked.it", plan);
    }

    struct Run {
        bool asked = false;
        SeenWindow question;
        bool browsed = false;
        SeenWindow warning;
        bool warned = false;
        std::vector<bool> checkedAfter;
    };

    // Checks `rows`, presses Grab checked, answers, picks `folder`.
    Run grabChecked(const std::vector<int>& rows, int answer, const std::string& folder)
    {
        Run run;
        runInfoBox(session, file, [&] {
            HWND window = waitForSongInfo();
            ASSERT_NE(window, nullptr);
            for (int row : rows) setRowChecked(window, row, true);
            pressControl(window, grabCheckedButton);
            run.asked = waitForBox(run.question);
            if (!run.asked) return;
            pressControl(run.question.window, answer);
            HWND browser = waitForFolderBrowser();
            run.browsed = browser != nullptr && chooseFolder(browser, folder);
            if (!run.browsed) return;
            waitUntil([&] { return !IsWindow(browser); }, 3000);
            // Without a warning this waits the full 1.5 seconds, time in which the files are
            // written as well. A warning shows up as soon as the run fails.
            run.warned = waitForBox(run.warning, 1500);
            if (run.warned) pressControl(run.warning.window, IDOK);
            Sleep(100);
            // Five rows are read whatever the module holds. The long-path test has only two
            // samples and looks at just the first two entries. The vector stays empty if the
            // script left early, so tests assert `browsed` or `warned` before indexing it.
            for (int row = 0; row < 5; ++row) run.checkedAfter.push_back(rowChecked(window, row));
        });
        return run;
    }
};

TEST_F(GrabChecked, SavesEveryCheckedSampleIntoTheFolder)
{
    std::string folder = emptyFolder("checkedWave");
    // Rows 0, 1 and 4 must give the numbers 001, 002 and 005: the number is the sample's place in
    // the module, not a count of the files saved.
    Run run = grabChecked({0, 1, 4}, IDNO, folder);
    ASSERT_TRUE(run.asked);
    EXPECT_EQ(run.question.text, rawQuestion);
    EXPECT_EQ(run.question.owner, hostMainWindow());
    ASSERT_TRUE(run.browsed);
    EXPECT_FALSE(run.warned);
    EXPECT_EQ(run.checkedAfter, std::vector<bool>(5, false));
    EXPECT_EQ(readWholeFile(folder + "\\one(001).wav"), expectedFile(module, "checked", 0, false));
    EXPECT_EQ(readWholeFile(folder + "\\two(002).wav"), expectedFile(module, "checked", 1, false));
    EXPECT_EQ(readWholeFile(folder + "\\(005).wav"), expectedFile(module, "checked", 4, false));
    EXPECT_EQ(folderFiles(folder).size(), 3u);
}

TEST_F(GrabChecked, RawDataFilesAreNamedRaw)
{
    std::string folder = emptyFolder("checkedRaw");
    Run run = grabChecked({1, 3}, IDYES, folder);
    ASSERT_TRUE(run.browsed);
    EXPECT_FALSE(run.warned);
    EXPECT_EQ(readWholeFile(folder + "\\two(002).raw"), expectedFile(module, "checked", 1, true));
    EXPECT_EQ(readWholeFile(folder + "\\four(004).raw"), expectedFile(module, "checked", 3, true));
    EXPECT_EQ(folderFiles(folder).size(), 2u);
}

TEST_F(GrabChecked, WithNothingCheckedAsksAndWritesNothing)
{
    std::string folder = emptyFolder("checkedNone");
    // The question and the folder browser come up even with no row checked; only the writing has
    // nothing to do.
    Run run = grabChecked({}, IDNO, folder);
    EXPECT_TRUE(run.asked);
    EXPECT_TRUE(run.browsed);
    EXPECT_FALSE(run.warned);
    EXPECT_TRUE(folderFiles(folder).empty());
}

TEST_F(GrabChecked, AFileThatCannotBeCreatedEndsTheRun)
{
    std::string folder = emptyFolder("checkedBlocked");
    // A folder where the third file would go.
    ASSERT_TRUE(CreateDirectoryA((folder + "\\three(003).wav").c_str(), nullptr));
    // All five rows are checked, but the run goes from the top and stops at the first failure.
    // Rows 0 and 1 are saved and unchecked, row 2 fails on the folder in its way, and rows 3 and 4
    // are never tried and stay checked for another go.
    Run run = grabChecked({0, 1, 2, 3, 4}, IDNO, folder);
    ASSERT_TRUE(run.warned);
    EXPECT_EQ(run.warning.text, createWarning);
    EXPECT_NE(run.warning.owner, hostMainWindow());
    EXPECT_EQ(run.checkedAfter, (std::vector<bool>{false, false, true, true, true}));
    EXPECT_TRUE(fileExists(folder + "\\one(001).wav"));
    EXPECT_TRUE(fileExists(folder + "\\two(002).wav"));
    EXPECT_FALSE(fileExists(folder + "\\four(004).wav"));
    EXPECT_EQ(folderFiles(folder).size(), 3u) << "two files and the folder in the way; no temporary file";
}

TEST_F(GrabChecked, APathLongerThan255CharactersIsAFileThatCannotBeCreated)
{
    ItModulePlan plan;
    plan.samples = {itSample("a", 40, 8363), itSample(std::string(20, 'x'), 40, 8363)};
    useModule("longpaths.it", plan);
    // A folder path of 235 characters: "\a(001).wav" fits in 255, the
    // 20-character name's path does not.
    std::string base = emptyFolder("long");
    // The base, a backslash and the filler add up to 235, which requires a base of fewer than 235
    // characters. The first file's path then has 235 + 11 = 246 characters, and the second has 235
    // + 30 = 265, past the limit of 255.
    std::string folder = base + "\\" + std::string(235 - base.size() - 1, 'f');
    ASSERT_EQ(folder.size(), 235u);
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    Run run = grabChecked({0, 1}, IDNO, folder);
    ASSERT_TRUE(run.browsed);
    ASSERT_TRUE(run.warned);
    EXPECT_EQ(run.warning.text, createWarning);
    // The first file was saved and the second wasn't, so the failure concerns the single path and
    // not the folder.
    EXPECT_EQ(run.checkedAfter[0], false);
    EXPECT_EQ(run.checkedAfter[1], true);
    EXPECT_EQ(folderFiles(folder), std::vector<std::string>{"a(001).wav"});
}

// --- Closing while the window asks

// The moments a command of the window waits for the user: the save dialog
// and the raw question of Grab, the raw question and the folder browser of
// Grab checked. Closing the window then (its close box, OK, Esc) does
// nothing; the answer that follows saves what it always saves, and the
// window and the player go on.
enum class AskingMoment { saveDialog, grabQuestion, checkedQuestion, folderBrowser };

// `what` is added to the failure messages, so it can be a phrase with blanks.
struct ClosingCase {
    const char* what;
    AskingMoment moment;
};

class ClosingWhileAsking : public SongInfoWindow, public ::testing::WithParamInterface<ClosingCase> {
protected:
    void SetUp() override
    {
        SongInfoWindow::SetUp();
        ItModulePlan plan;
        plan.title = "asking";
        plan.samples = {itSample("one", 100, 8363), itSample("two", 200, 22050, true)};
        useModule("asking.it", plan);
    }
};

TEST_P(ClosingWhileAsking, NothingClosesTheWindowAndTheAnswerSavesTheSample)
{
    const AskingMoment moment = GetParam().moment;
    // Splits the four moments by button: the first two belong to Grab, where the test types the
    // path, the others to Grab checked, where the file is named by sample name and number. Hence
    // the two forms of `saved` below.
    const bool grab = moment == AskingMoment::saveDialog || moment == AskingMoment::grabQuestion;
    const std::string folder = emptyFolder(std::string("asking") + std::to_string(static_cast<int>(moment)));
    const std::string saved = grab ? folder + "\\closing.wav" : folder + "\\two(002).wav";
    bool reached = false, stayedOpen = false, disabled = false, enabledAfter = false, uncheckedAfter = false, closed = false;
    HWND browserOwner = nullptr, songInfoWindow = nullptr;
    runInfoBox(session, file, [&] {
        HWND window = waitForSongInfo();
        ASSERT_NE(window, nullptr);
        songInfoWindow = window;
        setRowChecked(window, 1, true);
        focusRow(window, 1);
        HWND save = nullptr, browser = nullptr;
        SeenWindow question;
        pressControl(window, grab ? grabButton : grabCheckedButton);
        if (grab) {
            save = waitForSaveDialog();
            ASSERT_NE(save, nullptr);
            // For this moment the save dialog has to be answered first, since the raw question
            // only follows it. For the save dialog moment the dialog is left open.
            if (moment == AskingMoment::grabQuestion) {
                ASSERT_TRUE(saveAs(save, saved));
                ASSERT_TRUE(waitForBox(question));
            }
        } else {
            ASSERT_TRUE(waitForBox(question));
            if (moment == AskingMoment::folderBrowser) {
                pressControl(question.window, IDNO);
                browser = waitForFolderBrowser();
                ASSERT_NE(browser, nullptr);
                // The owner can be asked only while the browser exists. In the case that stops at
                // the question, the browser comes up later and the owner is read there.
                browserOwner = GetWindow(browser, GW_OWNER);
            }
        }
        // An ASSERT above would leave only the script, not the test. This flag lets the test tell
        // that the window really was asking when the closing was tried.
        reached = true;

        // Every way a user closes the window, while it asks.
        postClose(window);
        pressControl(window, IDOK);
        pressControl(window, IDCANCEL);
        Sleep(300);
        stayedOpen = IsWindow(window) != FALSE;
        // Asked of the window itself, because the raw question belongs to the player's main window
        // and its owner would say nothing about this one.
        disabled = !IsWindowEnabled(window);

        // Then the answer, as the user gives it.
        switch (moment) {
        // Each case gives only the answers still due from its moment on: the save dialog still has
        // the raw question after it, and the raw question of Grab checked still has the folder
        // browser.
        case AskingMoment::saveDialog:
            ASSERT_TRUE(saveAs(save, saved));
            ASSERT_TRUE(waitForBox(question));
            pressControl(question.window, IDNO);
            break;
        case AskingMoment::grabQuestion: pressControl(question.window, IDNO); break;
        case AskingMoment::checkedQuestion:
            pressControl(question.window, IDNO);
            browser = waitForFolderBrowser();
            ASSERT_NE(browser, nullptr);
            browserOwner = GetWindow(browser, GW_OWNER);
            ASSERT_TRUE(chooseFolder(browser, folder));
            break;
        case AskingMoment::folderBrowser: ASSERT_TRUE(chooseFolder(browser, folder)); break;
        }
        // The cleared check mark tells that the save is finished. Only then is the window expected
        // to be enabled again and OK to close it.
        uncheckedAfter = waitUntil([&] { return !rowChecked(window, 1); }, 3000);
        enabledAfter = IsWindowEnabled(window) != FALSE;
        pressControl(window, IDOK);
        closed = waitUntil([&] { return !IsWindow(window); }, 3000);
    });
    ASSERT_TRUE(reached) << GetParam().what;
    EXPECT_TRUE(stayedOpen) << GetParam().what;
    EXPECT_TRUE(disabled) << GetParam().what << ": the window cannot be used behind the question";
    EXPECT_TRUE(uncheckedAfter) << GetParam().what;
    EXPECT_TRUE(enabledAfter) << GetParam().what;
    EXPECT_TRUE(closed) << GetParam().what;
    if (!grab) {
        EXPECT_EQ(browserOwner, songInfoWindow) << "the folder browser belongs to the window";
    }
    EXPECT_EQ(readWholeFile(saved), expectedFile(module, "asking", 1, false)) << GetParam().what;
    // Exactly one file: the closing commands sent earlier caused no second save, and no temporary
    // file was left.
    EXPECT_EQ(folderFiles(folder).size(), 1u) << GetParam().what;

    // The player goes on: the window opens again and lists the module.
    int rows = -1;
    // `rows` starts at -1, so a window that never opened can be told from one that opened with an
    // empty list.
    runInfoBox(session, file, [&] {
        HWND window = waitForSongInfo();
        ASSERT_NE(window, nullptr);
        rows = listViewRowCount(window, sampleList);
        pressControl(window, IDOK);
        waitUntil([&] { return !IsWindow(window); }, 3000);
    });
    EXPECT_EQ(rows, 2);
}

// No name function is given, so these cases are numbered; their texts contain blanks, which test
// names can't have.
INSTANTIATE_TEST_SUITE_P(Moments, ClosingWhileAsking, ::testing::Values(
    ClosingCase{"the save dialog of Grab", AskingMoment::saveDialog},
    ClosingCase{"the raw question of Grab", AskingMoment::grabQuestion},
    ClosingCase{"the raw question of Grab checked", AskingMoment::checkedQuestion},
    ClosingCase{"the folder browser of Grab checked", AskingMoment::folderBrowser}));

} // namespace
