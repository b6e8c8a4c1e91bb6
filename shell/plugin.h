// The plug-in's record for the host and its entry points.
#pragma once
#include "base/hostInterface.h"
#include "settings/settings.h"

// The one record handed to the host; the host fills its own members.
extern In_Module inModule;

// The user's settings: read by Init, written by Quit, edited by the
// configuration dialog, handed to playback with the host's record.
extern PlayerSettings playerSettings;

// The library's only export: the address of inModule, the same on every call.
extern "C" __declspec(dllexport) In_Module* winampGetInModule2();
