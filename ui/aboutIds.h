// Resource ids of the about box and its hand cursor, shared by the resource
// script and the code.
#pragma once

#define IDD_ABOUT 103
#define IDC_HAND_CURSOR 104

// The three link labels; entry i of the link table belongs to IDC_LINK_FIRST + i.
#define IDC_LINK_FIRST 1056
#define IDC_LINK_MAIL (IDC_LINK_FIRST + 0)
#define IDC_LINK_SOUNDLIB (IDC_LINK_FIRST + 1)
#define IDC_LINK_INFO (IDC_LINK_FIRST + 2)
