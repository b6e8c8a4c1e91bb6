// Control ids of the configuration dialog, shared by its resource script and
// its code, in the order of the dialog's template (its tab order).
#pragma once

#define IDD_CONFIG 101

#define IDC_NON_INTERPOLATED 1021
// OK (1) and Cancel (2) come next in the template.
#define IDC_RES_8BIT 1078
#define IDC_RES_16BIT 1079
#define IDC_RATE_11025 1007
#define IDC_RATE_22050 1008
#define IDC_RATE_44100 1009
#define IDC_RATE_48000 1010
#define IDC_MONO 1011
#define IDC_STEREO 1012
#define IDC_RAMP_FASTTRACKER 1001
#define IDC_RAMP_SENSITIVE 1002
#define IDC_RAMP_NONE 1003
#define IDC_MOD_FASTTRACKER 1004
#define IDC_MOD_PROTRACKER 1005
#define IDC_MOD_NORMAL 1006
#define IDC_SURROUND_MODE1 1074
#define IDC_SURROUND_MODE2 1075
#define IDC_SURROUND_NONE 1076
#define IDC_SURROUND_GROUP 1080
#define IDC_DIRECT_MODE 1061
#define IDC_USE_VIEWER 1083
#define IDC_VIEWER_LABEL 1084
#define IDC_VIEWER_COMMAND 1085
#define IDC_BROWSE 1086
