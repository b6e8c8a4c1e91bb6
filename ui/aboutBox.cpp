// The about box's procedure: links attached at opening, detached by OK.
#include "ui/aboutBox.h"

#include "ui/aboutIds.h"
#include "ui/linkLabels.h"

namespace {

HINSTANCE resourceInstance;

INT_PTR CALLBACK aboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        attachLinkLabels(dialog, resourceInstance);
        return FALSE;
    case WM_COMMAND:
        // Only OK closes the box; Esc's IDCANCEL leaves it open.
        if (LOWORD(wParam) == IDOK) {
            detachLinkLabels();
            EndDialog(dialog, 0);
        }
        return TRUE;
    case WM_CLOSE:
        // The labels are destroyed with the link procedure still in place;
        // it hands their last messages to the procedure they had before.
        EndDialog(dialog, wParam);
        return TRUE;
    }
    return FALSE;
}

} // namespace

void showAboutBox(HINSTANCE instance, HWND parent)
{
    resourceInstance = instance;
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_ABOUT), parent, aboutBoxProc, 0);
}
