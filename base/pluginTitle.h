// The plug-in's title: the caption of every message box it shows (with its
// trailing blank).
#pragma once

inline constexpr char PluginTitle[] = "Zorvik's Tarnwick ";
