// The Song information window: the listing of a module's samples and the
// commands on them. Everything here runs on the host's window thread (an
// audition's watch thread lives with playback).
#include "ui/songInfoDialog.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "base/heapBlock.h"
#include "base/pluginTitle.h"
#include "loader/moduleLoader.h"
#include "playback/playback.h"
#include "samples/sampleExport.h"
#include "samples/sampleFileName.h"
#include "samples/wavImage.h"
#include "scan/scanModule.h"
#include "ui/songInfoIds.h"

int sampleVolume = 50;

namespace {

constexpr int volumeMaximum = 100;

constexpr DWORD listExtendedStyles = LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT;  // 0x25
constexpr UINT uncheckedImage = 1;
constexpr UINT checkedImage = 2;

constexpr DWORD saveDialogFlags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_OVERWRITEPROMPT;  // 0x80202
constexpr char saveFilters[] = "WAV Files\0*.wav\0RAW data files\0*.raw\0All Files\0*.*\0";
// Appended to a name typed without an extension when the chosen filter has
// none to give (All Files); the WAV and RAW filters give their own.
constexpr char saveDefaultExtension[] = "wav";
constexpr DWORD chosenPathBytes = 260;
// Grab checked composes its paths in this many bytes, zero byte included.
constexpr size_t composedPathBytes = 256;

const char scanWarning[] = "An error ocurred while analyzing input module or not supported by Quillet format";
const char noSelectionWarning[] = "You must select sample from list";
const char deviceQuestion[] =
    "Unable to initialize output sound device\r\rPress Yes to stop all playing music and free output device";
const char rawQuestion[] = "Do you want to grab checked samples as a raw data?";
const char createWarning[] = "An error ocurred while creating output file";

struct Column {
    const char* heading;
    int widthPixels;
    int format;
};
const Column columns[] = {
    {nullptr, 50, LVCFMT_CENTER},  // the numero sign, inserted as a wide character
    {"Name", 179, LVCFMT_LEFT},
    {"Length (bytes) ", 92, LVCFMT_RIGHT},
    {"freq.", 69, LVCFMT_RIGHT},
    {"channels", 70, LVCFMT_RIGHT},
    {"resolution", 70, LVCFMT_RIGHT},
};
const wchar_t numeroSign[] = L"\u2116";

// What an opening is given and the table its samples are listed from,
// which the opening owns.
struct SongInfoOpening {
    const SongInfoRequest* request;
    SampleTable* table;
};

// The one open window. Cleared at every opening.
struct SongInfoWindow {
    HWND window;
    HWND list;
    HWND mainWindow;       // the host's, owner of the raw-data question
    SampleTable* table;    // the opening's
    uint32_t rows;         // every descriptor the scan made
    Audition audition;
    // A question, the save dialog or the folder browser is open: the
    // command that asked still holds the table and a row of it, so the
    // window neither closes nor takes another command until it returns.
    bool asking;
};
SongInfoWindow songInfo;

// Marks the window as asking for as long as it lives; the window itself is
// disabled too, for questions that another window owns.
struct Asking {
    bool wasAsking;
    bool disabled;
    explicit Asking(bool disableWindow) : wasAsking(songInfo.asking), disabled(false)
    {
        songInfo.asking = true;
        if (disableWindow && IsWindowEnabled(songInfo.window)) {
            EnableWindow(songInfo.window, FALSE);
            disabled = true;
        }
    }
    ~Asking()
    {
        if (disabled) {
            EnableWindow(songInfo.window, TRUE);
            SetActiveWindow(songInfo.window);
        }
        songInfo.asking = wasAsking;
    }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;
};

void warn(const char* text)
{
    Asking asking(false);
    MessageBoxA(songInfo.window, text, PluginTitle, MB_ICONWARNING | MB_OK);
}

SampleDescriptor& descriptorOf(int row)
{
    return *songInfo.table->descriptorRefs[row];
}

int focusedRow()
{
    return static_cast<int>(SendMessageA(songInfo.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

void setRowImage(int row, UINT image)
{
    LVITEMA item = {};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(image);
    SendMessageA(songInfo.list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

bool rowChecked(int row)
{
    UINT state = static_cast<UINT>(SendMessageA(songInfo.list, LVM_GETITEMSTATE, static_cast<WPARAM>(row),
                                                LVIS_STATEIMAGEMASK));
    return (state & LVIS_STATEIMAGEMASK) != INDEXTOSTATEIMAGEMASK(uncheckedImage);
}

void setCellText(int row, int column, const char* text)
{
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text);
    SendMessageA(songInfo.list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// --- Opening

void insertColumns()
{
    for (int i = 0; i < static_cast<int>(sizeof columns / sizeof columns[0]); ++i) {
        if (!columns[i].heading) {
            LVCOLUMNW column = {};
            column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
            column.fmt = columns[i].format;
            column.cx = columns[i].widthPixels;
            column.pszText = const_cast<wchar_t*>(numeroSign);
            column.iSubItem = i;
            SendMessageW(songInfo.list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
            continue;
        }
        LVCOLUMNA column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = columns[i].format;
        column.cx = columns[i].widthPixels;
        column.pszText = const_cast<char*>(columns[i].heading);
        column.iSubItem = i;
        SendMessageA(songInfo.list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
}

// The length heading is the longest: its column widens to show all of it
// in the font the list's header has, with the margins the header keeps on
// both sides of a heading (three edges each) and an edge to spare on each,
// and the name column gives up what it takes.
void fitLengthHeading()
{
    const int lengthColumn = 2, nameColumn = 1;
    const char* heading = columns[lengthColumn].heading;
    HWND header = reinterpret_cast<HWND>(SendMessageA(songInfo.list, LVM_GETHEADER, 0, 0));
    HDC context = GetDC(header ? header : songInfo.list);
    if (!context) return;
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(header ? header : songInfo.list, WM_GETFONT, 0, 0));
    HGDIOBJ previous = SelectObject(context, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    SIZE extent = {0, 0};
    const BOOL measured = GetTextExtentPoint32A(context, heading, static_cast<int>(std::strlen(heading)), &extent);
    SelectObject(context, previous);
    ReleaseDC(header ? header : songInfo.list, context);
    if (!measured) return;
    const int margins = 8 * GetSystemMetrics(SM_CXEDGE);
    const int needed = extent.cx + margins;
    const int width = static_cast<int>(SendMessageA(songInfo.list, LVM_GETCOLUMNWIDTH, lengthColumn, 0));
    if (needed <= width) return;
    const int name = static_cast<int>(SendMessageA(songInfo.list, LVM_GETCOLUMNWIDTH, nameColumn, 0));
    SendMessageA(songInfo.list, LVM_SETCOLUMNWIDTH, lengthColumn, MAKELPARAM(needed, 0));
    SendMessageA(songInfo.list, LVM_SETCOLUMNWIDTH, nameColumn, MAKELPARAM(name - (needed - width), 0));
}

void insertRow(int row)
{
    SampleDescriptor& descriptor = descriptorOf(row);
    char number[16];
    std::snprintf(number, sizeof number, "%d", row + 1);
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = number;
    SendMessageA(songInfo.list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));

    // Names are in the module's OEM code page; later file names use the
    // converted text as well.
    if (descriptor.name[0]) OemToCharBuffA(descriptor.name, descriptor.name, static_cast<DWORD>(strnlen(descriptor.name, sampleNameBytes)));
    char length[16], rate[16];
    std::snprintf(length, sizeof length, "%u", descriptor.length);
    std::snprintf(rate, sizeof rate, "%u", descriptor.rate);
    setCellText(row, 1, descriptor.name[0] ? descriptor.name : "-none-");
    setCellText(row, 2, length);
    setCellText(row, 3, rate);
    setCellText(row, 4, (descriptor.flags & sampleFlagStereo) ? "stereo" : "mono");
    setCellText(row, 5, (descriptor.flags & sampleFlag16Bit) ? "16 bit" : "8 bit");
}

// Trackers end message lines with a bare CR; the edit control wants CR LF.
// The result goes back into the message's own buffer, cut to fit.
void showSongMessage()
{
    char* message = songInfo.table->songMessage;
    if (!message[0]) return;
    char converted[2 * songMessageBytes];
    size_t length = 0;
    for (size_t i = 0; i < songMessageBytes && message[i]; ++i) {
        converted[length++] = message[i];
        if (message[i] == '\r') converted[length++] = '\n';
    }
    if (length > songMessageBytes - 1) length = songMessageBytes - 1;
    std::memcpy(message, converted, length);
    message[length] = '\0';
    SetDlgItemTextA(songInfo.window, songInfoMessage, message);
}

void closeWindow();

void onInit(HWND window, const SongInfoOpening& opening)
{
    songInfo = SongInfoWindow{};
    songInfo.window = window;
    songInfo.mainWindow = static_cast<HWND>(opening.request->mainWindow);
    songInfo.table = opening.table;
    SampleTable& table = *opening.table;
    const char* path = opening.request->file;
    songInfo.list = GetDlgItem(window, songInfoSampleList);
    SendMessageA(songInfo.list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, listExtendedStyles);
    insertColumns();
    SendMessageA(songInfo.list, LVM_DELETEALLITEMS, 0, 0);

    HWND volume = GetDlgItem(window, songInfoVolume);
    SendMessageA(volume, TBM_SETRANGE, FALSE, MAKELPARAM(0, volumeMaximum));
    SendMessageA(volume, TBM_SETPOS, TRUE, sampleVolume);

    // The scan's count keeps only a byte of the number of samples; the
    // window lists every descriptor made.
    scanModule(table, path);
    songInfo.rows = table.entries;
    if (songInfo.rows == 0) {
        warn(scanWarning);
        closeWindow();
        return;
    }
    for (uint32_t row = 0; row < songInfo.rows; ++row) insertRow(static_cast<int>(row));
    fitLengthHeading();

    // The title names the song in every WAVE image's trailer as well.
    std::snprintf(table.songName, sizeof table.songName, "%s", opening.request->songTitle);
    OemToCharA(table.songName, table.songName);
    SetDlgItemTextA(window, songInfoTitle, table.songName);
    SetDlgItemTextA(window, songInfoPath, path);
    showSongMessage();
}

// --- Audition

void endAudition()
{
    auditionEnd(songInfo.audition);
    SetDlgItemTextA(songInfo.window, songInfoPlay, "Play");
}

void startAudition()
{
    int row = focusedRow();
    if (row < 0) {
        warn(noSelectionWarning);
        return;
    }
    WavImage image = {nullptr, 0};
    // No image (too large for memory): nothing to hear, and the device and
    // a playing song are left alone.
    if (buildWavImage(descriptorOf(row), *songInfo.table, image) == 0 || image.bytes == nullptr) return;

    if (!auditionTakeDevice(songInfo.window)) {
        int answer;
        {
            Asking asking(false);
            answer = MessageBoxA(songInfo.window, deviceQuestion, PluginTitle, MB_ICONWARNING | MB_YESNO);
        }
        if (answer != IDYES) {
            releaseWavImage(image);
            return;
        }
        auditionTakeDeviceFromSong(songInfo.window);
    }
    SetDlgItemTextA(songInfo.window, songInfoPlay, "Stop");
    sampleVolume = static_cast<int>(SendDlgItemMessageA(songInfo.window, songInfoVolume, TBM_GETPOS, 0, 0));
    auditionPlay(songInfo.audition, image.bytes, image.size, sampleVolume, songInfo.window, songInfoPlay);
}

void onPlay(LPARAM control)
{
    if (songInfo.audition.playing) {
        endAudition();
        return;
    }
    // A press from the watch thread carries no control handle; one that
    // arrives after its audition has ended is late, not a Play.
    if (control == 0) return;
    startAudition();
}

// --- Export

// The player's main window owns the question, so the window is disabled
// around it as a box of its own would disable it.
bool askForRawData()
{
    Asking asking(true);
    return MessageBoxA(songInfo.mainWindow, rawQuestion, PluginTitle, MB_ICONQUESTION | MB_YESNO) == IDYES;
}

void onGrab()
{
    int row = focusedRow();
    if (row < 0) {
        warn(noSelectionWarning);
        return;
    }
    // A grab ends an audition first, as a grab of checked samples does.
    if (songInfo.audition.playing) endAudition();
    SampleDescriptor& descriptor = descriptorOf(row);
    makeSafeSampleName(descriptor.name);

    char chosen[chosenPathBytes];
    std::snprintf(chosen, sizeof chosen, "%.*s", sampleNameBytes, descriptor.name);
    OPENFILENAMEA record;
    std::memset(&record, 0, sizeof record);
    record.lStructSize = OPENFILENAME_SIZE_VERSION_400A;  // 76 bytes
    record.hwndOwner = songInfo.window;
    record.lpstrFilter = saveFilters;
    record.nFilterIndex = 1;
    record.lpstrFile = chosen;
    record.nMaxFile = chosenPathBytes;
    record.lpstrInitialDir = chosen;
    record.lpstrTitle = "Save as...";
    record.Flags = saveDialogFlags;
    record.lpstrDefExt = saveDefaultExtension;
    {
        Asking asking(false);
        if (!GetSaveFileNameA(&record)) return;
    }

    ExportFile file;
    if (beginExportFile(file, chosen).status != exportFileDone) {
        warn(createWarning);
        return;
    }
    // The answer alone decides what is written, whatever the name says.
    bool raw = askForRawData();
    // The save dialog has asked before an existing file is replaced.
    if (completeSampleFile(file, chosen, descriptor, *songInfo.table, raw, true).status != exportFileDone) {
        warn(createWarning);
        return;
    }
    setRowImage(row, uncheckedImage);
}

// The folder the user picks, as a path; false when none.
bool chooseFolder(char* folder)
{
    char displayName[MAX_PATH];
    BROWSEINFOA browse;
    std::memset(&browse, 0, sizeof browse);
    browse.hwndOwner = songInfo.window;
    browse.pszDisplayName = displayName;
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST chosen;
    {
        Asking asking(false);
        chosen = SHBrowseForFolderA(&browse);
    }
    if (!chosen) return false;
    bool isPath = SHGetPathFromIDListA(chosen, folder) != FALSE;
    CoTaskMemFree(chosen);
    return isPath;
}

void onGrabChecked()
{
    if (songInfo.audition.playing) endAudition();
    bool raw = askForRawData();
    char folder[MAX_PATH];
    if (!chooseFolder(folder)) return;
    for (uint32_t row = 0; row < songInfo.rows; ++row) {
        if (!rowChecked(static_cast<int>(row))) continue;
        SampleDescriptor& descriptor = descriptorOf(static_cast<int>(row));
        makeSafeSampleName(descriptor.name);
        // A path that does not fit is a file that cannot be created.
        char path[composedPathBytes];
        bool saved = composeSampleFilePath(path, sizeof path, folder, descriptor.name, static_cast<int>(row + 1), '\\',
                                           raw ? rawFileExtension : waveFileExtension) &&
                     saveSample(path, descriptor, *songInfo.table, raw, true).status == exportFileDone;
        if (!saved) {
            // Files written so far stay; this row and the later ones stay checked.
            warn(createWarning);
            return;
        }
        setRowImage(static_cast<int>(row), uncheckedImage);
        UpdateWindow(songInfo.list);
    }
}

void onCheckAll()
{
    for (uint32_t row = 0; row < songInfo.rows; ++row) setRowImage(static_cast<int>(row), checkedImage);
}

// --- Closing

void closeWindow()
{
    if (songInfo.audition.playing) endAudition();
    releaseAudition(songInfo.audition);
    releaseSampleTable(*songInfo.table);
    EndDialog(songInfo.window, 0);
}

INT_PTR CALLBACK songInfoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        onInit(window, *reinterpret_cast<const SongInfoOpening*>(lParam));
        return TRUE;
    case WM_CLOSE:
        // While it asks, nothing closes the window.
        if (songInfo.asking) return TRUE;
        // While a sample plays the frame's close box does nothing: the
        // default handling turns it into IDCANCEL, which has no action.
        if (songInfo.audition.playing) return FALSE;
        closeWindow();
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) return FALSE;
        // A command that arrives while the window asks (a press posted to
        // it) is dropped; only Stop is taken, which leaves the table alone
        // (the watch thread presses it when a sample ends during the
        // no-selection warning of Grab).
        if (songInfo.asking && !(LOWORD(wParam) == songInfoPlay && songInfo.audition.playing)) return TRUE;
        switch (LOWORD(wParam)) {
        case IDOK: closeWindow(); return TRUE;
        case songInfoPlay: onPlay(lParam); return TRUE;
        case songInfoGrab: onGrab(); return TRUE;
        case songInfoGrabChecked: onGrabChecked(); return TRUE;
        case songInfoCheckAll: onCheckAll(); return TRUE;
        default: return FALSE;
        }
    default:
        return FALSE;
    }
}

} // namespace

void openSongInfoWindow(const SongInfoRequest& request)
{
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    SampleTable table = {};
    SongInfoOpening opening = {&request, &table};
    DialogBoxParamA(static_cast<HINSTANCE>(request.instance), MAKEINTRESOURCEA(songInfoDialogResource),
                    static_cast<HWND>(request.parentWindow), songInfoProc, reinterpret_cast<LPARAM>(&opening));
    // The window gives its table back as it closes; this is for a window
    // that the dialog manager could not make.
    releaseSampleTable(table);
}
