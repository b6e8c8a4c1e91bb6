// The configuration dialog: opening it from the settings, the two check
// boxes that act at once, Browse, and applying the choices when it closes.
#include "ui/configDialog.h"

#include <commdlg.h>

#include <cstdio>

#include "settings/settings.h"
#include "settings/settingsCodec.h"
#include "ui/configIds.h"

namespace {

// The state of the one open dialog, cleared at every opening.
struct ConfigDialogState {
    bool cancelled;
    PlayerSettings* settings;  // its caller's, shown and edited
    // Both subclassed check boxes are standard buttons with one procedure.
    WNDPROC previousCheckBoxProc;
};
ConfigDialogState dialogState;

const int surroundControls[] = {IDC_SURROUND_GROUP, IDC_SURROUND_MODE1, IDC_SURROUND_MODE2, IDC_SURROUND_NONE};
const int viewerControls[] = {IDC_VIEWER_LABEL, IDC_VIEWER_COMMAND};

struct RateButton {
    int id;
    uint32_t sampleRate;
};
const RateButton rateButtons[] = {
    {IDC_RATE_11025, 11025},
    {IDC_RATE_22050, 22050},
    {IDC_RATE_44100, 44100},
    {IDC_RATE_48000, 48000},
};

template <size_t count>
void enableControls(HWND dialog, const int (&ids)[count], bool enabled)
{
    for (int id : ids) EnableWindow(GetDlgItem(dialog, id), enabled);
}

bool checked(HWND dialog, int id)
{
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

void check(HWND dialog, int id)
{
    CheckDlgButton(dialog, id, BST_CHECKED);
}

// The first id whose flag is set, else the last id: one choice per group.
int choiceFromFlags(uint32_t flags, uint32_t firstFlag, int firstId, uint32_t secondFlag, int secondId, int noneId)
{
    if (flags & firstFlag) return firstId;
    if (flags & secondFlag) return secondId;
    return noneId;
}

// Direct mode and the viewer switch follow their check boxes at once. An
// auto check box sends itself BM_SETCHECK when clicked, so one place sees
// both a click and a programmatic check.
LRESULT CALLBACK checkBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == BM_SETCHECK) {
        HWND dialog = GetParent(box);
        if (box == GetDlgItem(dialog, IDC_DIRECT_MODE)) {
            if (wParam == BST_CHECKED) dialogState.settings->directMode = 1;
            if (wParam == BST_UNCHECKED) dialogState.settings->directMode = 0;
            enableControls(dialog, surroundControls, dialogState.settings->directMode != 0);
        } else {
            dialogState.settings->useExternalViewer = wParam == BST_CHECKED ? 1 : 0;
            enableControls(dialog, viewerControls, dialogState.settings->useExternalViewer != 0);
        }
    }
    return CallWindowProcA(dialogState.previousCheckBoxProc, box, message, wParam, lParam);
}

void subclassCheckBox(HWND dialog, int id)
{
    HWND box = GetDlgItem(dialog, id);
    dialogState.previousCheckBoxProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(box, GWLP_WNDPROC));
    SetWindowLongPtrA(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(checkBoxProc));
}

void onInit(HWND dialog, PlayerSettings& shown)
{
    dialogState.cancelled = false;
    dialogState.settings = &shown;
    const PlayerSettings& settings = shown;

    if (settings.directMode) check(dialog, IDC_DIRECT_MODE);
    enableControls(dialog, surroundControls, settings.directMode != 0);
    if (settings.useExternalViewer) check(dialog, IDC_USE_VIEWER);
    SetDlgItemTextA(dialog, IDC_VIEWER_COMMAND, settings.viewerCommand);
    enableControls(dialog, viewerControls, settings.useExternalViewer != 0);

    // Checked above through the standard procedure: the settings already
    // hold what those checks show.
    subclassCheckBox(dialog, IDC_DIRECT_MODE);
    subclassCheckBox(dialog, IDC_USE_VIEWER);

    uint32_t flags = settings.musicFlags;
    check(dialog, choiceFromFlags(flags, musicFlagSurround1, IDC_SURROUND_MODE1, musicFlagSurround2,
                                  IDC_SURROUND_MODE2, IDC_SURROUND_NONE));
    check(dialog, choiceFromFlags(flags, musicFlagRampFastTracker, IDC_RAMP_FASTTRACKER, musicFlagRampSensitive,
                                  IDC_RAMP_SENSITIVE, IDC_RAMP_NONE));
    check(dialog, choiceFromFlags(flags, musicFlagModFastTracker, IDC_MOD_FASTTRACKER, musicFlagModProTracker,
                                  IDC_MOD_PROTRACKER, IDC_MOD_NORMAL));
    if (flags & musicFlagNonInterpolated) check(dialog, IDC_NON_INTERPOLATED);

    check(dialog, settings.channels == 1 ? IDC_MONO : IDC_STEREO);
    check(dialog, settings.bitsPerSample == 8 ? IDC_RES_8BIT : IDC_RES_16BIT);
    // A rate none of the buttons offers is shown with none checked.
    for (const RateButton& rate : rateButtons)
        if (settings.sampleRate == rate.sampleRate) check(dialog, rate.id);
}

// The program's path and the placeholder are stored quoted: a program under
// a folder with blanks starts as itself, and the module's path, put in place
// of the last "%", reaches the viewer as one argument (the opening quote
// before it runs to the end of the command line).
void onBrowse(HWND dialog)
{
    char path[MAX_PATH] = {};
    OPENFILENAMEA request = {};
    request.lStructSize = OPENFILENAME_SIZE_VERSION_400A;  // 76 bytes
    request.hwndOwner = dialog;
    request.lpstrFilter = "Executable files\0*.exe\0All Files\0*.*\0";
    request.nFilterIndex = 1;
    request.lpstrFile = path;
    request.nMaxFile = sizeof path;
    request.lpstrDefExt = ".exe";
    request.lpstrTitle = "Specify program...";
    request.Flags = OFN_EXPLORER;
    if (!GetOpenFileNameA(&request)) return;
    std::snprintf(dialogState.settings->viewerCommand, sizeof dialogState.settings->viewerCommand, "\"%s\" \"%%mod\"", path);
    SetDlgItemTextA(dialog, IDC_VIEWER_COMMAND, dialogState.settings->viewerCommand);
}

// Rebuilds the flags from the controls; the fields of choices not made
// (a rate none of the buttons shows) stay.
void applyChoices(HWND dialog)
{
    PlayerSettings& settings = (*dialogState.settings);
    bool direct = settings.directMode != 0;
    settings.musicFlags = direct ? musicFlagAlways : musicFlagAlways | musicFlagDecode;
    settings.deviceFlags = 0;
    if (checked(dialog, IDC_RAMP_FASTTRACKER))
        settings.musicFlags |= musicFlagRampFastTracker;
    else if (checked(dialog, IDC_RAMP_SENSITIVE))
        settings.musicFlags |= musicFlagRampSensitive;
    if (direct) {
        if (checked(dialog, IDC_SURROUND_MODE1))
            settings.musicFlags |= musicFlagSurround1;
        else if (checked(dialog, IDC_SURROUND_MODE2))
            settings.musicFlags |= musicFlagSurround2;
    }
    if (settings.useExternalViewer)
        GetDlgItemTextA(dialog, IDC_VIEWER_COMMAND, settings.viewerCommand, sizeof settings.viewerCommand);
    if (checked(dialog, IDC_NON_INTERPOLATED)) settings.musicFlags |= musicFlagNonInterpolated;
    if (checked(dialog, IDC_MOD_FASTTRACKER))
        settings.musicFlags |= musicFlagModFastTracker;
    else if (checked(dialog, IDC_MOD_PROTRACKER))
        settings.musicFlags |= musicFlagModProTracker;
    if (checked(dialog, IDC_RES_8BIT) && direct) {
        settings.deviceFlags |= deviceFlag8Bit;
        settings.bitsPerSample = 8;
    }
    if (checked(dialog, IDC_MONO)) {
        settings.musicFlags |= musicFlagMono;
        settings.channels = 1;
    }
    if (checked(dialog, IDC_RES_16BIT)) settings.bitsPerSample = 16;
    if (checked(dialog, IDC_STEREO)) settings.channels = 2;
    for (const RateButton& rate : rateButtons)
        if (checked(dialog, rate.id)) settings.sampleRate = rate.sampleRate;
    // Once every choice is in, the fields the flags decide follow them: 8
    // bits chosen without direct mode set no 8-bit flag and so give 16.
    repairSettings(settings);
}

INT_PTR CALLBACK configDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        onInit(dialog, *reinterpret_cast<PlayerSettings*>(lParam));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            dialogState.cancelled = false;
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            dialogState.cancelled = true;
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case IDC_BROWSE:
            onBrowse(dialog);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return TRUE;
    case WM_DESTROY:
        if (!dialogState.cancelled) applyChoices(dialog);
        return TRUE;
    }
    return FALSE;
}

} // namespace

void showConfigDialog(HINSTANCE instance, HWND parent, PlayerSettings& settings)
{
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_CONFIG), parent, configDialogProc, reinterpret_cast<LPARAM>(&settings));
}
