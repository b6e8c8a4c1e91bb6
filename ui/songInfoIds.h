// Resource and control ids of the Song information window, in the order of
// its template (which is also its tab order). Shared by the resource script
// and the dialog code.
#pragma once

#define songInfoDialogResource 102

#define songInfoOk 1            /* IDOK: the default push button */
#define songInfoFileLabel 1039
#define songInfoSongLabel 1040
#define songInfoPath 1042
#define songInfoTitle 1043
#define songInfoSampleList 1044
#define songInfoMessage 1045
#define songInfoMessageLabel 1046
#define songInfoPlay 1048       /* reads "Stop" while a sample plays */
#define songInfoGrab 1049
#define songInfoGrabChecked 1050
#define songInfoCheckAll 1051
#define songInfoVolume 1019     /* the track bar */
