// File names for saved samples: the sample's name made safe, then its number.
#pragma once
#include <cstddef>
#include <cstdint>

#include "scan/sampleTypes.h"

// True for the bytes that Windows or POSIX do not allow in a file name: < > :
// " / \ | ? *, bytes below 32 and byte 127.
bool forbiddenInFileName(unsigned char c);

// Replaces, in place, by '_' every character of a zero-terminated name (at
// most `capacity` bytes are looked at) that cannot stand in a file name on
// Windows or that would change the path: blank, double quote, full stop,
// slash, colon, question mark, backslash, '<', '>', '*', '|', bytes below 32
// and byte 127. Bytes above 127 (letters of the code page) are kept.
void makeSafeSampleName(char* name, size_t capacity = sampleNameBytes);

constexpr const char waveFileExtension[] = ".wav";
constexpr const char rawFileExtension[] = ".raw";

// Composes "<folder><separator><safeName>(<number, 3 digits>)<extension>"
// into `path` (capacity `pathBytes`). Returns false, leaving `path` empty,
// when the whole path and its zero byte do not fit.
bool composeSampleFilePath(char* path, size_t pathBytes, const char* folder, const char* safeName, int number,
                           char separator, const char* extension = waveFileExtension);
