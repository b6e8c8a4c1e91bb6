// The about box's three links: static controls that draw their own
// underlined text in a colour following the mouse, show a hand cursor and
// open their target with the shell when clicked.
#pragma once
#include <windows.h>

#include "ui/aboutIds.h"

struct LinkLabel {
    HWND window;          // the label's static control
    int state;            // 0 normal, 1 hovered, 2 pressed
    const char* text;     // drawn in place of the control's own text
    const char* target;   // opened by the shell on a click
    WNDPROC previousProc; // the control's procedure before the link took over
};

constexpr int linkLabelCount = 3;
// Entry i belongs to control firstLinkControl + i.
constexpr int firstLinkControl = IDC_LINK_FIRST;

constexpr int linkStateNormal = 0;
constexpr int linkStateHovered = 1;
constexpr int linkStatePressed = 2;

extern LinkLabel linkLabels[linkLabelCount];

// Sets the texts and targets (run once by Init).
void fillLinkLabels();

// Turns controls firstLinkControl.. of `dialog` into links; the hand cursor
// is loaded from `cursorInstance`.
void attachLinkLabels(HWND dialog, HINSTANCE cursorInstance);
// Gives each control back the procedure it had before.
void detachLinkLabels();
