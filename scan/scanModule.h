// The scan driver: describes the samples of the image the sample table holds,
// in two passes. (scanModule, which loads a file first, sits with the loader.)
#pragma once
#include <cstdint>

#include "scan/sampleTypes.h"

// Describes the samples of the image held by the sample table. Returns the
// number of listed samples modulo 256. The table must hold no arrays. On
// failure (0: no format took the image, or no arrays could be had) the table
// holds no arrays, lists nothing and still holds its image.
uint8_t scanImage();

// Frees what the last scan allocated, the image included, and leaves the
// table empty. Does nothing on an empty table.
void releaseSampleTable();

// Called in the count pass (countOnly set) and the fill pass; each returns the
// number of samples it counted, 0 when the image is not its format or another
// scanner has already taken it.
int32_t scanXm(const uint8_t* bytes, uint32_t size);
int32_t scanIt(const uint8_t* bytes, uint32_t size);
int32_t scanS3m(const uint8_t* bytes, uint32_t size);
int32_t scanMod(const uint8_t* bytes, uint32_t size);

// The IT and S3M scanners' search for their sample header tags: the first
// place in [from, last] holding `tag` (as findTag). The count pass of a scan
// searches and remembers what it finds; the fill pass is then handed the
// same places in turn without searching the image again (past the last one
// remembered it searches on, should there have been more than fit). Outside
// a scan every call searches.
const uint8_t* findSampleTag(const uint8_t* from, const uint8_t* last, const char tag[4]);

// Writes descriptor `index` in the fill pass (and sets its reference); does
// nothing in the count pass. Returns the descriptor written, or null.
SampleDescriptor* describeSample(int32_t index);
