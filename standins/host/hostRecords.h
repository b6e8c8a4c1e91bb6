// Inside the stand-in player: the one call log that callbacks, the output
// plug-in and the main window append to.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

// Appends one record with the caller's thread and the time. `block`, when
// given, is audio in the given format whose first frames are kept.
void recordHostCall(const char* name, std::initializer_list<intptr_t> args,
                    const void* block = nullptr, int blockBytes = 0, int bits = 0, int channels = 0);
