// The host's record as playback sees it. The shell owns and wires the record
// and hands it over before the host can make its first call.
#pragma once
#include "base/hostInterface.h"

// Taken once, by the export that gives the record to the host.
void attachHostRecord(In_Module* record);

// The record handed over; playback's entries run only after that.
In_Module& hostRecord();
