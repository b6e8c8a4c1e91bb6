// The scan driver: describes the samples of a module image into a table the
// caller owns, in two passes of the format's scanner. (scanModule, which
// loads a file first, sits with the loader.)
#pragma once
#include <cstdint>

#include "scan/sampleTypes.h"

// Describes the samples of `image` into `table`, which takes the image as
// its own `image` field. Gives back the descriptor arrays of an earlier scan
// into the same table first (not its image: whoever owns that gives it
// back) and clears the song message; the song name is the owner's and is
// left alone. Returns the number of listed samples modulo 256. On failure
// (0: no format takes the image, or no arrays could be had) the table holds
// no arrays, lists nothing and still holds the image.
uint8_t scanImage(SampleTable& table, const ModuleImage& image);

// Gives back the descriptor arrays; the table lists nothing and keeps its image.
void releaseSampleArrays(SampleTable& table);

// Gives back the arrays and the image, for a table that owns its image, and
// leaves the table empty. Does nothing on an empty table.
void releaseSampleTable(SampleTable& table);

// Where the count pass found the sample header tags, for the fill pass. A
// module has a few hundred headers at most; an image with more tags than
// this (a damaged or a hostile one) has the fill pass search on past the
// last place kept, which gives the same places, only slower.
constexpr uint32_t rememberedTagCapacity = 4096;

struct TagMemory {
    enum Mode { searching, recording, replaying } mode;
    char tag[4];
    const uint8_t* places[rememberedTagCapacity];
    uint32_t count;     // places kept
    uint32_t next;      // the next place the fill pass is handed
    bool moreFound;     // the count pass found places beyond those kept
};

// One walk of a scanner over an image. The count pass has no arrays and only
// counts; the fill pass also describes each sample it counts, into arrays of
// `capacity` entries. A pass with every field null counts and searches.
struct ScanPass {
    SampleDescriptor* descriptors;      // null in the count pass
    SampleDescriptor** descriptorRefs;  // entry i set to &descriptors[i] as it is written
    uint32_t capacity;
    char* songMessage;                  // songMessageBytes, written by the IT scanner; may be null
    TagMemory* tags;                    // null: every search searches
};

// The format scanners, one walker each for both passes, each in its
// format's file. Each returns the number of samples it counted, 0 when the
// image is not its format (the recognition predicates of moduleFormats.h
// decide). The driver asks only the first of XM, IT, S3M and MOD that
// recognises the image.
int32_t scanXm(const uint8_t* bytes, uint32_t size, ScanPass& pass);
int32_t scanIt(const uint8_t* bytes, uint32_t size, ScanPass& pass);
int32_t scanS3m(const uint8_t* bytes, uint32_t size, ScanPass& pass);
int32_t scanMod(const uint8_t* bytes, uint32_t size, ScanPass& pass);

typedef int32_t (*FormatScanner)(const uint8_t* bytes, uint32_t size, ScanPass& pass);

// The scanner of the first format that recognises the image, in the scan's
// order (XM, IT, S3M, MOD); null when none does.
FormatScanner scannerFor(const uint8_t* bytes, uint32_t size);

// The IT and S3M scanners' search for their sample header tags: the first
// place in [from, last] holding `tag` (as findTag). The count pass of a scan
// searches and remembers what it finds; the fill pass is then handed the
// same places in turn without searching the image again (past the last one
// remembered it searches on, should there have been more than fit). A pass
// without tag memory searches at every call.
const uint8_t* findSampleTag(ScanPass& pass, const uint8_t* from, const uint8_t* last, const char tag[4]);

// The header offsets a module's own table points at (IT: its sample offset
// table; S3M: its instrument parapointers), ascending and each once. A
// header the tag search finds counts only where one of these lies, so a
// tag inside sample data or in no header of the table lists nothing.
struct TablePlaces {
    uint32_t* offsets;  // a block of the scanner's own; null when the table is empty
    uint32_t count;
    uint32_t next;      // the first offset an ascending walk has not passed
};

// Reads `entries` little-endian pointers of `width` bytes (2 or 4) from
// `tableAt` on, each times `scale`, stopping where the table leaves the
// image. False (and nothing held) when no block could be had.
bool readTablePlaces(TablePlaces& places, const uint8_t* bytes, uint32_t size, uint64_t tableAt, uint32_t entries,
                     uint32_t width, uint32_t scale);
// True when the table points at `offset`. The offsets asked for ascend, as
// the tag search finds them.
bool tablePointsAt(TablePlaces& places, uint32_t offset);
void releaseTablePlaces(TablePlaces& places);

// The descriptor `index` of the fill pass (its reference set), to be
// written by the scanner; null in the count pass or past the capacity.
SampleDescriptor* describeSample(ScanPass& pass, int32_t index);
