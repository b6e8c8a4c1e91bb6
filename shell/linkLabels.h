// The about box's three links: what each label shows and what a click opens.
// The texts are set once at start-up; the box fills the rest when it opens.
#pragma once
#include <windows.h>

struct LinkLabel {
    HWND window;          // the label's static control
    int state;            // 0 normal, 1 hovered, 2 pressed
    const char* text;     // drawn in place of the control's own text
    const char* target;   // opened by the shell on a click
    WNDPROC previousProc; // the control's procedure before the link took over
};

constexpr int linkLabelCount = 3;
// Entry i belongs to control firstLinkControl + i.
constexpr int firstLinkControl = 1056;

extern LinkLabel linkLabels[linkLabelCount];

// Sets the texts and targets (run by Init).
void fillLinkLabels();
