// The user's settings as playback sees them. The shell owns the record and
// hands it over with the host's record, before the host can make its first call.
#pragma once
#include "settings/settings.h"

void attachSettings(PlayerSettings& settings);

// The record handed over; playback's entries run only after that.
PlayerSettings& playbackSettings();
