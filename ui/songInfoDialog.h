// The Song information window: a module's path, title and song message, one
// row per stored sample, and the commands on samples (Play/Stop, Grab, Grab
// checked).
#pragma once

// Volume of an audition, 0 to 100: shown by every opening, read back from
// the track bar only when a sample starts to play. 50 when the plug-in is
// loaded; never stored.
extern int sampleVolume;

struct SongInfoRequest;

// Opens the window modally from the plug-in's resources, over the request's
// parent window, on its module and title (the sound library's name for the
// song, in the module's OEM code page); returns when it closes. The texts
// must stay valid meanwhile.
void openSongInfoWindow(const SongInfoRequest& request);
