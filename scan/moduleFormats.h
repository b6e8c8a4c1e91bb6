// The formats the scan reads: one row of facts per format, each defined in
// the format's own file (scan/format<F>.cpp) beside its layout, its header
// decoding, the plug-in's scanner and the ripper's listing walk. The
// scanners, the listing and the tool's probe, names and texts all ask here.
#pragma once
#include <cstdint>

struct ListingSink;
struct ScanPass;

// Where a module keeps a text: `length` bytes at `at`.
struct TitleField {
    uint32_t at;
    uint32_t length;
};

// Where a module keeps its initial tempo, in beats per minute: `bytes` (1,
// or 2 for a little-endian word) at `at`; `bytes` 0 for a format that has
// none and plays at 125.
struct TempoField {
    uint32_t at;
    uint32_t bytes;
};

// Where a module keeps its message: a u16 length and a u32 offset from the
// module's start; `lengthAt` 0 when the format has none.
struct MessageField {
    uint32_t lengthAt;
    uint32_t offsetAt;
};

// One format of the ripper's listing (and, with a scanner, of the plug-in's
// Song information window).
struct ModuleFormat {
    uint8_t listed;                       // its ListedFormat
    const char* name;                     // short name, as the listing reports it: "it", "mod15"
    const char* family;                   // what the tool's texts call it: "IT", "MOD"
    const char* label;                    // the listing's header: "IT", "MOD (15 samples)"
    const char* const* extensions;        // file name extensions, without the dot; null-ended
    const char* const* packedExtensions;  // names of the format packed ("itz", "it.gz"); null-ended
    bool (*recognise)(const uint8_t* bytes, uint32_t size);
    uint32_t headBytes;                   // the most of a file's start that `recognise` reads
    uint32_t (*list)(const uint8_t* bytes, uint32_t size, ListingSink& sink);
    bool inPackages;                      // may be the module stored in an Unreal package
    TitleField title;
    MessageField message;
    // The plug-in's window: how it recognises the format and its scanner;
    // both null for a format the window does not list.
    bool (*pluginRecognise)(const uint8_t* bytes, uint32_t size);
    int32_t (*scan)(const uint8_t* bytes, uint32_t size, ScanPass& pass);
    TempoField tempo;
};

// Where the module stored in a package lies.
struct PackageSpan {
    uint32_t offset;
    uint32_t bytes;
};

// A container that holds one module of a format above.
struct PackageFormat {
    const char* name;                     // "umx"
    const char* family;                   // "UMX"
    const char* const* extensions;
    bool (*recognise)(const uint8_t* bytes, uint32_t size);
    uint32_t headBytes;
    // Where the module lies: false when the package holds none.
    bool (*findModule)(const uint8_t* bytes, uint32_t size, PackageSpan& span);
};

// The listing's formats in the order that keeps apart what two formats
// could share: signatures at the start first, then the S3M one at 44, the
// MOD tag at 1080, and the Soundtracker layout, which has no signature,
// last. Ends with null.
extern const ModuleFormat* const moduleFormats[];
extern const PackageFormat umxPackage;

// The most of a file's start that tells every format of the listing (with
// `windowOnly`, of the window) apart: what a probe reads before the whole file.
uint32_t formatHeadBytes(bool windowOnly);

// The first format of the listing that takes the image; null when none does.
const ModuleFormat* listingFormatFor(const uint8_t* bytes, uint32_t size);
// The module's initial tempo in beats per minute (a tick lasts 2.5 / tempo
// seconds): the format's field, 125 when it has none or the field is 0 or
// lies past the image.
uint32_t initialTempo(const ModuleFormat& format, const uint8_t* bytes, uint32_t size);
// The row of a ListedFormat; null for none.
const ModuleFormat* formatByListed(uint8_t listed);
// The first format of the plug-in's window that takes the image, in the
// window's order (XM, IT, S3M, MOD); null when none does.
const ModuleFormat* pluginFormatFor(const uint8_t* bytes, uint32_t size);

// The signatures, each defined in its format's file.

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

// Where the module's title is stored, as the plug-in's window reads it: the
// first of its formats that takes the image decides; an image none takes
// is read as a MOD.
TitleField songTitleField(const uint8_t* bytes, uint32_t size);
