// The about box: its control table read back from the plug-in DLL's live
// box, which closes by OK and by its close box but not by Esc; and, run in
// this program with the same code and resources, the link labels under the
// real mouse: their colours read from the screen in each state, the hand
// cursor, a click opening the target once, a press dragged off opening
// nothing, and the box opened and closed many times.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "standins/host/hostHarness.h"
#include "support/pluginFolder.h"
#include "support/testFiles.h"
#include "ui/aboutBox.h"
#include "ui/aboutIds.h"
#include "ui/dialogTable.h"
#include "ui/linkLabels.h"
#include "ui/probeCopy.h"

namespace {

// The watcher sees other windows of the process too, so runBox picks out the box by an exact match
// with this caption.
const char aboutCaption[] = "About";
// SS_LEFT is zero, so a row with this style has no SS_NOTIFY bit; the plug-in test checks that
// again on the live links.
constexpr DWORD leftText = SS_LEFT | WS_GROUP;

// Texts are the controls' window texts, which need not be what a link paints: a test below
// measures the drawn text of the info link as a different string. Ids of -1 mark controls that
// cannot be looked up singly.
const std::vector<ControlRow> aboutTable = {
    {1, "Button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 49, 101, 50, 14},
    {-1, "Static", "Tarnwick version 0.0.3", leftText, 26, 7, 95, 8},
    {-1, "Static", "Plug-in by - ", leftText, 10, 24, 46, 8},
    {-1, "Static", "Grabber code: the grabber team", leftText, 10, 36, 122, 8},
    {-1, "Static", "BASS library by - ", leftText, 10, 60, 66, 8},
    {-1, "Static", "Integrated by Zorvik", leftText, 10, 48, 74, 8},
    {-1, "Static", "Information support - ", leftText, 10, 83, 67, 8},
    {1056, "Static", "mail@tw.test", leftText, 55, 24, 45, 8},
    {1057, "Static", "www.soundlib.test", leftText, 75, 60, 62, 8},
    {1058, "Static", "info.tw.test", leftText | WS_TABSTOP, 77, 83, 64, 8},
    {-1, "Static", "Depacker by its author", leftText, 9, 71, 78, 8},
};

// Width and height are in dialog units, which scale with the font, so the size in pixels follows
// from the 8 point font named here.
const TemplateFrame aboutFrame = {DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 150, 122,
                                  aboutCaption, 8, "MS Sans Serif"};

// Runs the box of `module` (the DLL's About, or this program's own) on this
// thread while `drive` works it from the watcher thread; true when it came.
bool runBox(std::function<void()> open, std::function<void(HWND)> drive)
{
    // Set on the watcher thread and read on this one. The exchange lets drive run for the first
    // sighting only, should the watcher report the box again.
    std::atomic<bool> driven{false};
    // The watch has to start before open(), which keeps this thread busy with the box's message
    // loop until the box closes.
    watchForWindows([&](const SeenWindow& window) {
        // The caption is compared first, so that another window passing by does not use up the one
        // run of drive.
        if (window.caption != aboutCaption || driven.exchange(true)) return 0;
        drive(window.window);
        // A drive that leaves the box open would keep open() from returning and hang the whole
        // run, so the failure is recorded and the box closed by OK.
        if (IsWindow(window.window)) {
            ADD_FAILURE() << "the box is still open after the test's steps";
            PostMessageA(GetDlgItem(window.window, IDOK), BM_CLICK, 0, 0);
            waitUntilClosed(window.window, 5000);
        }
        return 0;
    });
    open();
    stopWatching();
    // Tells only that the box appeared; what went wrong inside drive is recorded by its own
    // expectations.
    return driven;
}

void pressOk(HWND box)
{
    // Posted, not sent: the watcher thread goes on at once, and the caller learns the outcome from
    // waitUntilClosed.
    PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
}

void pressCloseBox(HWND box)
{
    // Takes the same system command that a click on the title bar's X produces.
    PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void pressEscape(HWND box)
{
    // Esc becomes a command in the dialog's message loop, which sees queued messages only; a sent
    // key would go straight to the button and prove nothing.
    PostMessageA(GetDlgItem(box, IDOK), WM_KEYDOWN, VK_ESCAPE, 0);
}

class AboutBoxOfThePlugin : public ::testing::Test {
protected:
    PluginFolder folder = makePluginFolder("about");

    void SetUp() override
    {
        ASSERT_TRUE(folder.ready);
        // Answers each window that comes up during Init with OK, since a modal warning would hold
        // hostInit. The watch ends before runBox sets up its own.
        watchForWindows([](const SeenWindow&) { return IDOK; });  // the first start's warning
        ASSERT_TRUE(hostLoadPlugin(folder.dllPath.c_str())) << hostLastError();
        hostInit();
        stopWatching();
    }
    void TearDown() override { hostQuit(); }

    bool about(std::function<void(HWND)> drive)
    {
        return runBox([] { hostModule()->About(hostMainWindow()); }, std::move(drive));
    }
};

// Opens the box three times in one plug-in session. Esc is tried before OK in the first, as it
// must leave the box open for the next step.
TEST_F(AboutBoxOfThePlugin, matchesItsTableAndClosesByOkAndTheCloseBoxButNotByEsc)
{
    ASSERT_TRUE(about([](HWND box) {
        expectDialogMatches(box, hostMainWindow(), hostPluginInstance(), 103, aboutFrame, aboutTable);
        // The language is matched exactly: LANG_RUSSIAN is 0x19 and SUBLANG_DEFAULT 1, which gives
        // 0x400 + 0x19 = 1049.
        EXPECT_TRUE(FindResourceExA(hostPluginInstance(), reinterpret_cast<LPCSTR>(RT_GROUP_CURSOR),
                                    MAKEINTRESOURCEA(IDC_HAND_CURSOR), MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT)))
            << "the plug-in carries cursor group 104 in language 1049";
        // A stock static without SS_NOTIFY lets the mouse through to its parent, so the links'
        // reaction to the mouse cannot come from their style.
        for (int id = 1056; id <= 1058; ++id)
            EXPECT_EQ(GetWindowLongA(GetDlgItem(box, id), GWL_STYLE) & SS_NOTIFY, 0) << "link " << id;
        pressEscape(box);
        // Proving that nothing happens costs the full wait, so this one is kept to half a second.
        EXPECT_FALSE(waitUntilClosed(box, 500)) << "Esc closed the box";
        pressOk(box);
        EXPECT_TRUE(waitUntilClosed(box, 5000)) << "OK did not close the box";
    }));
    ASSERT_TRUE(about([](HWND box) {
        pressCloseBox(box);
        EXPECT_TRUE(waitUntilClosed(box, 5000)) << "the close box did not close the box";
    }));
    // The labels died with the link procedure in place; the box opens again.
    ASSERT_TRUE(about([](HWND box) {
        pressOk(box);
        EXPECT_TRUE(waitUntilClosed(box, 5000));
    }));
}

// ---------------------------------------------------------------------------
// The link labels in this program, under the mouse.

const COLORREF normalColour = 0xBC0000;
// A COLORREF holds blue in its high byte: 0xBC0000 is blue 188, 0xFF0000 blue 255, and 222
// (0x0000DE) red 222. Being three different values, they can be told apart by exact comparison.
const COLORREF hoveredColour = 0xFF0000;
const COLORREF pressedColour = 222;

// Moves the real pointer or works its buttons. Button events ignore x and y and act wherever the
// last move left the pointer.
void sendMouse(DWORD flags, int x = 0, int y = 0)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    if (flags & MOUSEEVENTF_MOVE) {
        input.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
        // Absolute moves run from 0 to 65535 across the primary screen. On one 1920 pixels wide, x
        // 1919 gives 65535 and x 960 gives 960 * 65535 / 1919, rounded to 32785.
        input.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
        input.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    }
    SendInput(1, &input, sizeof input);
    // SendInput only queues the event; the pause gives the box's thread time to handle it before
    // the next one.
    Sleep(60);
}

void moveTo(POINT at)
{
    sendMouse(MOUSEEVENTF_MOVE, at.x, at.y);
}

// Centred across but only 3 pixels below the top edge: a rectangle from (100, 40) to (160, 53)
// gives (130, 43).
POINT middleOf(HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    return {(rect.left + rect.right) / 2, rect.top + 3};
}

// A point of the box away from every label: on the version line.
POINT offTheLabels(HWND box)
{
    RECT rect;
    GetWindowRect(box, &rect);
    // Client pixels, not dialog units. The leftmost link starts 55 dialog units in, well to the
    // right of this point.
    POINT client = {10, 10};
    ClientToScreen(box, &client);
    return client;
}

// Holds width * height entries; the pixel at (x, y) is colours[y * width + x].
struct Pixels {
    int width = 0, height = 0;
    std::vector<COLORREF> colours;  // row by row, as COLORREF (0x00BBGGRR)
};

// Copies from the screen, not from the window's own drawing, so the label has to be visible and
// uncovered: whatever lies on top of it is read as well.
Pixels screenPixels(HWND window)
{
    Pixels pixels;
    RECT rect;
    GetWindowRect(window, &rect);
    pixels.width = rect.right - rect.left;
    pixels.height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = pixels.width;
    info.bmiHeader.biHeight = -pixels.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel the rows carry no padding, so the bitmap can be read below as one run of
    // width * height values.
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    // The bitmap owns the memory behind bits, so the pixels are copied out before it is deleted.
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, pixels.width, pixels.height, screen, rect.left, rect.top, SRCCOPY);
    // GDI may batch its calls; without the flush the memory could be read before the copy has
    // reached it.
    GdiFlush();
    const auto* quads = static_cast<const uint32_t*>(bits);
    for (int i = 0; i < pixels.width * pixels.height; ++i) {
        // Red and blue change places: dark blue lies in the bitmap as 0x000000BC and leaves RGB as
        // 0xBC0000, equal to normalColour.
        uint32_t q = quads[i];  // 0x00RRGGBB in memory order B, G, R
        pixels.colours.push_back(RGB((q >> 16) & 0xFF, (q >> 8) & 0xFF, q & 0xFF));
    }
    // A bitmap must be out of its device context before it can be deleted.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

int countOf(const Pixels& pixels, COLORREF colour)
{
    return static_cast<int>(std::count(pixels.colours.begin(), pixels.colours.end(), colour));
}

// The longest run of one colour in a row: the underline's length.
int longestRun(const Pixels& pixels, COLORREF colour)
{
    int longest = 0;
    for (int y = 0; y < pixels.height; ++y) {
        // Starts afresh on each row, so that a run at the end of one row does not join the start
        // of the next. A row with 2 matching pixels, a gap and 3 more gives 3.
        int run = 0;
        for (int x = 0; x < pixels.width; ++x) {
            run = pixels.colours[y * pixels.width + x] == colour ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

const char* colourName(COLORREF colour)
{
    return colour == normalColour ? "dark blue" : colour == hoveredColour ? "blue" : "red";
}

// Waits until the label shows `colour` and neither of the other two states'.
void expectLabelColour(HWND label, COLORREF colour)
{
    Pixels pixels;
    bool only = false;
    // Painting happens on the box's thread, so the screen is read again every 30 ms for up to
    // about 8 seconds.
    for (int waited = 0; waited < 8000 && !only; waited += 30) {
        pixels = screenPixels(label);
        only = countOf(pixels, colour) > 0;
        // One pixel left over from another state is enough to reject the picture, so a
        // half-repainted label is read again.
        for (COLORREF other : {normalColour, hoveredColour, pressedColour})
            if (other != colour && countOf(pixels, other) > 0) only = false;
        if (!only) Sleep(30);
    }
    EXPECT_TRUE(only) << "label " << GetDlgCtrlID(label) << " is not " << colourName(colour) << " alone ("
                      << countOf(pixels, normalColour) << " dark blue, " << countOf(pixels, hoveredColour)
                      << " blue, " << countOf(pixels, pressedColour) << " red pixels)";
}

HCURSOR handCursor()
{
    // LoadCursor hands back the same shared handle each time for one resource, which lets
    // expectCursor compare handles.
    return LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDC_HAND_CURSOR));
}

HCURSOR shownCursor()
{
    // Asks for the cursor on the screen, whichever thread set it; GetCursor would answer for the
    // calling thread. The call fails unless cbSize is set.
    CURSORINFO info = {};
    info.cbSize = sizeof info;
    GetCursorInfo(&info);
    return info.hCursor;
}

void expectCursor(HCURSOR expected, const char* what)
{
    for (int waited = 0; waited < 5000 && shownCursor() != expected; waited += 20) Sleep(20);
    EXPECT_EQ(shownCursor(), expected) << what;
}

// A copy of the probe per test, so that its log counts this test's starts.
std::string freshProbe(const std::string& name)
{
    return copyCommandProbe(name, "link target.exe");
}

int startsOf(const std::string& probe)
{
    // Each start adds one line, so line breaks count starts. A probe that never ran has no log,
    // which must read as empty and count as 0.
    std::vector<uint8_t> log = readWholeFile(probe + ".log");
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
}

// Waits a while for the probe to have started `count` times, and no more.
void expectStarts(const std::string& probe, int count)
{
    // Ends at once when count is 0, so there the pause below is the whole time in which an
    // unwanted start can show up.
    for (int waited = 0; waited < 15000 && startsOf(probe) < count; waited += 50) Sleep(50);
    Sleep(400);
    EXPECT_EQ(startsOf(probe), count) << "starts of " << probe;
}

// Moves onto `label` and presses the left button there: blue, then red.
void pressOn(HWND label)
{
    // Leaves the button held down: each caller has to send the release, on the label or away from
    // it.
    moveTo(middleOf(label));
    expectLabelColour(label, hoveredColour);
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    expectLabelColour(label, pressedColour);
}

class LinkLabels : public ::testing::Test {
protected:
    std::string probe;
    // Own the characters that linkLabels points to while a test runs, so they have to live until
    // TearDown refills the table.
    std::string targets[linkLabelCount];

    void SetUp() override
    {
        // Refilled first, then each target is replaced by the probe, so that a click starts a
        // program that logs it and not a browser or mail program.
        fillLinkLabels();
        probe = freshProbe(::testing::UnitTest::GetInstance()->current_test_info()->name());
        for (int i = 0; i < linkLabelCount; ++i) {
            targets[i] = probe;
            linkLabels[i].target = targets[i].c_str();
        }
    }
    // Runs before the fixture's strings are destroyed, so the table is not left pointing into
    // them.
    void TearDown() override { fillLinkLabels(); }

    bool about(std::function<void(HWND)> drive)
    {
        return runBox([] { showAboutBox(GetModuleHandleA(nullptr), hostMainWindow()); }, [&](HWND box) {
            // The box must be in front to get the real mouse, and the pointer is parked off the
            // links so that each drive starts from their normal state.
            SetForegroundWindow(box);
            moveTo(offTheLabels(box));
            drive(box);
        });
    }
};

TEST_F(LinkLabels, theTableHoldsAMailLinkAndTwoWebSites)
{
    // Undoes the probe targets that SetUp has put in.
    fillLinkLabels();
    EXPECT_EQ(std::string(linkLabels[0].target), std::string("mailto:") + linkLabels[0].text);
    // rfind with position 0 finds a match only at the very start, so this is a test for the
    // prefix.
    for (int i = 1; i < linkLabelCount; ++i) EXPECT_EQ(std::string(linkLabels[i].target).rfind("https://", 0), 0u);
    EXPECT_NE(std::string(linkLabels[1].target).find(linkLabels[1].text), std::string::npos)
        << "the sound library maker's site shows its host name";
}

TEST_F(LinkLabels, followTheMouseInColourAndCursor)
{
    ASSERT_TRUE(about([&](HWND box) {
        HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
        for (int i = 0; i < linkLabelCount; ++i) {
            HWND label = GetDlgItem(box, firstLinkControl + i);
            SCOPED_TRACE("link " + std::to_string(i));
            expectLabelColour(label, normalColour);
            moveTo(middleOf(label));
            expectLabelColour(label, hoveredColour);
            expectCursor(handCursor(), "the hand over a link");
            moveTo(offTheLabels(box));
            expectLabelColour(label, normalColour);
            expectCursor(arrow, "the arrow off the links");
        }
        pressOk(box);
        waitUntilClosed(box, 5000);
    }));
    // Read after the box has closed, so it covers the hovering over all links.
    EXPECT_EQ(startsOf(probe), 0) << "hovering opens nothing";
}

TEST_F(LinkLabels, aClickOpensTheTargetOnceAndStaysRedUntilTheMouseLeaves)
{
    ASSERT_TRUE(about([&](HWND box) {
        HWND label = GetDlgItem(box, IDC_LINK_INFO);
        pressOn(label);
        sendMouse(MOUSEEVENTF_LEFTUP);
        expectStarts(probe, 1);
        // The pointer still rests on the label after the release; only the move below brings the
        // normal colour back.
        expectLabelColour(label, pressedColour);
        moveTo(offTheLabels(box));
        expectLabelColour(label, normalColour);
        pressOk(box);
        waitUntilClosed(box, 5000);
    }));
    std::vector<uint8_t> log = readWholeFile(probe + ".log");
    // The probe writes its own path first and a tab before each further argument, so a bare path
    // and line break mean one start without arguments.
    EXPECT_EQ(std::string(log.begin(), log.end()), probe + "\n") << "started with no arguments";
}

TEST_F(LinkLabels, aPressDraggedOffTheLabelOpensNothing)
{
    ASSERT_TRUE(about([&](HWND box) {
        HWND label = GetDlgItem(box, IDC_LINK_MAIL);
        pressOn(label);
        // The order is the point here: the pointer leaves while the button is down, and the
        // release then falls outside the label.
        moveTo(offTheLabels(box));
        expectLabelColour(label, normalColour);
        sendMouse(MOUSEEVENTF_LEFTUP);
        expectStarts(probe, 0);
        pressOk(box);
        waitUntilClosed(box, 5000);
    }));
}

TEST_F(LinkLabels, drawTheirTableTextUnderlinedInTheGuiFont)
{
    ASSERT_TRUE(about([&](HWND box) {
        HWND label = GetDlgItem(box, IDC_LINK_INFO);
        // The underline runs the width of the text drawn.
        LOGFONTA look = {};
        GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof look, &look);
        // The expected width is measured with the same stock font plus underline, and the 13
        // passed below is the length of the text.
        look.lfUnderline = 1;
        HFONT font = CreateFontIndirectA(&look);
        HDC dc = GetDC(label);
        HGDIOBJ previous = SelectObject(dc, font);
        SIZE extent = {};
        GetTextExtentPoint32A(dc, "Tarnwick Info", 13, &extent);
        SelectObject(dc, previous);
        ReleaseDC(label, dc);
        DeleteObject(font);
        // This picture is taken once, without a retry loop, so the first painting needs time to
        // finish.
        Sleep(200);
        // The underline is one unbroken row of colour, longer than a stroke of any letter, so the
        // longest run is the width of the text.
        EXPECT_EQ(longestRun(screenPixels(label), normalColour), extent.cx)
            << "link 2 draws the site's name, not its resource text";
        pressOk(box);
        waitUntilClosed(box, 5000);
    }));
}

TEST_F(LinkLabels, workEveryTimeTheBoxIsOpenedAgain)
{
    constexpr int openings = 8;
    for (int opening = 0; opening < openings; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        ASSERT_TRUE(about([&](HWND box) {
            // Goes round the links: with three of them, openings 0 to 7 use links 0, 1, 2, 0, 1,
            // 2, 0, 1.
            HWND label = GetDlgItem(box, firstLinkControl + opening % linkLabelCount);
            moveTo(middleOf(label));
            expectLabelColour(label, hoveredColour);
            sendMouse(MOUSEEVENTF_LEFTDOWN);
            sendMouse(MOUSEEVENTF_LEFTUP);
            // All openings share one probe and its log, so the count goes up by one each time.
            expectStarts(probe, opening + 1);
            moveTo(offTheLabels(box));
            // Every other box ends by its close box, the labels keeping the link procedure.
            if (opening % 2) pressCloseBox(box); else pressOk(box);
            EXPECT_TRUE(waitUntilClosed(box, 5000));
        }));
    }
}

TEST(HandCursor, isAMonochrome32By32CursorWithItsHotSpotAtTheFingerTip)
{
    EXPECT_TRUE(FindResourceExA(GetModuleHandleA(nullptr), reinterpret_cast<LPCSTR>(RT_GROUP_CURSOR),
                                MAKEINTRESOURCEA(IDC_HAND_CURSOR), MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT)) != nullptr)
        << "cursor group 104 in language 1049";
    HCURSOR cursor = handCursor();
    ASSERT_TRUE(cursor != nullptr);
    ICONINFO info = {};
    // Creates copies of the cursor's bitmaps, which the caller has to delete, as done at the end.
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 6u);
    EXPECT_EQ(info.yHotspot, 0u);
    EXPECT_TRUE(info.hbmColor == nullptr) << "monochrome: the mask holds both planes";
    BITMAP mask = {};
    GetObjectA(info.hbmMask, sizeof mask, &mask);
    EXPECT_EQ(mask.bmWidth, 32);
    // A monochrome cursor stacks its two masks in one bitmap: 32 rows of AND mask above 32 rows of
    // XOR mask.
    EXPECT_EQ(mask.bmHeight, 64);
    // The hot spot is on the drawn finger, not on a transparent pixel.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, info.hbmMask);
    // Row 0 belongs to the AND mask, where black means the cursor draws the pixel and white lets
    // the screen show through.
    EXPECT_EQ(GetPixel(dc, 6, 0), RGB(0, 0, 0)) << "the AND mask is clear under the tip";
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255)) << "the corner is transparent";
    SelectObject(dc, previous);
    DeleteDC(dc);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
}

} // namespace
