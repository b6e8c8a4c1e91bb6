// The link table's texts and targets: the author's mail address, the sound
// library maker's site, the information site.
#include "shell/linkLabels.h"

LinkLabel linkLabels[linkLabelCount];

namespace {

struct LinkText {
    const char* text;
    const char* target;
};

const LinkText linkTexts[linkLabelCount] = {
    {"author@tarnwick.example", "mailto:author@tarnwick.example"},
    {"www.soundlib.tarnwick.example", "https://www.soundlib.tarnwick.example/"},
    {"Tarnwick Info", "https://info.tarnwick.example/"},
};

} // namespace

void fillLinkLabels()
{
    for (int i = 0; i < linkLabelCount; ++i) {
        linkLabels[i].text = linkTexts[i].text;
        linkLabels[i].target = linkTexts[i].target;
    }
}
