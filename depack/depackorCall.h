// How programs reach the depacking library: its file name, its one export
// and that export's calling convention, for the plug-in's loader and the
// command-line tool (the library itself defines the export to match).
#pragma once
constexpr char depackorFileName[] = "depackor.dll";
constexpr char depackorEntryName[] = "Do";

// Source, source size, query flag, destination. With the query flag set it
// returns the output size and writes nothing; with it clear it writes that
// many bytes to the destination. 0 means nothing could be unpacked.
// Its words are Windows' 32-bit DWORD, an unsigned long there.
#if defined(_WIN32)
typedef unsigned long(__stdcall* DepackFunction)(const void* source, unsigned long sourceBytes, unsigned long queryOnly,
                                                 void* destination);
#endif
