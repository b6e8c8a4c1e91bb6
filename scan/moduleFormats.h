// Format recognition: one predicate per format the scan lists, the only place
// that knows each format's signature. The scanners and the tools ask here.
#pragma once
#include <cstdint>

// "Extended Module" at offset 0.
bool isXmImage(const uint8_t* bytes, uint32_t size);

// "IMPM" at offset 0, in an image that holds the module header's fields the
// scan reads.
bool isItImage(const uint8_t* bytes, uint32_t size);

// "SCRM" at offset 44, in an image of at least 48 bytes.
bool isS3mImage(const uint8_t* bytes, uint32_t size);

// The channels that the tag at offset 1080 announces; 0 when the image is no
// MOD (too short to reach its first pattern, or no channel tag there).
uint32_t modImageChannels(const uint8_t* bytes, uint32_t size);

// A MOD by the whole of its tag, as trackers write it ("M.K.", "M!K!",
// "M&K!", "CD81", "OKTA", "OCTA", "FLT4", "FLT8", "xCHN", "xxCH", "xxCN").
// The scan, as the plug-in, takes any tag by its first byte; a walk through
// a folder of other files asks for a whole tag, or every picture with an
// "M" at byte 1080 would pass for a module.
bool hasWholeModTag(const uint8_t* bytes, uint32_t size);

// Where the module's title is stored: the first format above that takes the
// image (in the scan's order) decides; an image none takes is read as a MOD.
struct TitleField {
    uint32_t at;
    uint32_t length;
};
TitleField songTitleField(const uint8_t* bytes, uint32_t size);
