// The about box: the version, the credits and three link labels.
#pragma once
#include <windows.h>

// Shows dialog 103 of `instance` modally, owned by `parent`; the hand cursor
// comes from the same instance. Returns when the box closes.
void showAboutBox(HINSTANCE instance, HWND parent);
