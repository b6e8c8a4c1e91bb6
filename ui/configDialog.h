// The configuration dialog: shows the player settings and edits them.
#pragma once
#include <windows.h>

#include "settings/settings.h"

// Shows dialog 101 of `instance` modally, owned by `parent`, on `settings`,
// and returns when it closes. Direct mode, the viewer switch and Browse
// change the settings at once; everything else is applied when the dialog
// closes by OK or by its close box, and dropped by Cancel.
void showConfigDialog(HINSTANCE instance, HWND parent, PlayerSettings& settings);
