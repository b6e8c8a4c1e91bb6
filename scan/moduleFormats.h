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

// A MOD the plug-in's scan takes whose tag is also whole, one that trackers
// write (modTagChannels below). The scan, as the plug-in, takes any tag by
// its first byte; a walk through a folder of other files asks for a whole
// tag, or every picture with an "M" at byte 1080 would pass for a module.
bool hasWholeModTag(const uint8_t* bytes, uint32_t size);

// The ripper reads more than the four formats above; its predicates stand
// beside the plug-in's, which they leave as they are.

// The channels of a 31-sample MOD by the whole tag at offset 1080, as the
// trackers wrote it (M.K., M!K!, M&K!, N.T., FLT4, FLT8, CD61, CD81, OKTA,
// OCTA, xCHN, xxCH, xxCN, TDZx, FA0x and the like); 0 when the tag is none
// of them or the image is too short to reach its first pattern.
uint32_t modTagChannels(const uint8_t* bytes, uint32_t size);

// True for the tag "FLT8", whose 8-channel patterns are stored as pairs of
// 4-channel ones numbered in the order list.
bool isFlt8Tag(const uint8_t* bytes, uint32_t size);

// A 15-sample Soundtracker module, which has no tag: recognised by sanity
// checks on its header and on every note of its patterns.
bool isSoundtrackerImage(const uint8_t* bytes, uint32_t size);

// "MTM" at offset 0, in an image that holds the module header.
bool isMtmImage(const uint8_t* bytes, uint32_t size);

// An Unreal package ("C1 83 2A 9E" at offset 0, with its header).
bool isUmxImage(const uint8_t* bytes, uint32_t size);

// Where the module's title is stored: the first format above that takes the
// image (in the scan's order) decides; an image none takes is read as a MOD.
struct TitleField {
    uint32_t at;
    uint32_t length;
};
TitleField songTitleField(const uint8_t* bytes, uint32_t size);
