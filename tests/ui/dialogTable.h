// Reading a live dialog back: its controls in template (and tab) order with
// their class, text, style and rectangle in dialog units, compared with a
// table of the expected controls.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

struct ControlRow {
    int id;
    const char* className;  // "Button", "Static", "Edit"
    const char* text;
    DWORD style;            // the kind and its style bits, beside WS_CHILD | WS_VISIBLE
    int x, y, width, height;  // dialog units
    DWORD extendedStyle = 0;  // as the template stores it
};

// The dialog resource `id` of `module` in language 1049, read from its
// template: the frame, the font and every control, compared with the rows
// exactly (styles and extended styles as stored, WS_CHILD | WS_VISIBLE
// included; the frame's extended style 0).
struct TemplateFrame {
    DWORD style;
    int width, height;
    const char* caption;
    int pointSize;
    const char* font;
};
void expectDialogTemplate(HMODULE module, int id, const TemplateFrame& frame, const std::vector<ControlRow>& rows);

// Every row against the dialog's children, in order: id, class, text, the
// style bits that the row can name (a default push button may have handed
// its default look to another button, an edit's border may have become its
// client edge), the rectangle (the row's dialog units
// mapped to pixels exactly as the dialog maps them). Also checks that
// tabbing from the first stop visits the WS_TABSTOP rows in order.
void expectControlTable(HWND dialog, const std::vector<ControlRow>& rows);

// The live dialog's caption, frame, owner, client size (the template's, in
// dialog units) and place (centred on the screen), its controls
// (expectControlTable), and the template it came from (expectDialogTemplate).
void expectDialogMatches(HWND dialog, HWND owner, HMODULE module, int id, const TemplateFrame& frame,
                         const std::vector<ControlRow>& rows);

// Waits until the window is gone (pumping nothing: it belongs to another thread).
bool waitUntilClosed(HWND window, int timeoutMs);
