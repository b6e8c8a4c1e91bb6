// The table of formats: the listing's order, the plug-in's order within it,
// and where the plug-in's window finds a title.
#include "scan/moduleFormats.h"

extern const ModuleFormat xmModuleFormat;
extern const ModuleFormat itModuleFormat;
extern const ModuleFormat mtmModuleFormat;
extern const ModuleFormat s3mModuleFormat;
extern const ModuleFormat iceTrackerModuleFormat;
extern const ModuleFormat modModuleFormat;
extern const ModuleFormat soundtrackerModuleFormat;

const ModuleFormat* const moduleFormats[] = {
    &xmModuleFormat, &itModuleFormat, &mtmModuleFormat, &s3mModuleFormat, &iceTrackerModuleFormat, &modModuleFormat, &soundtrackerModuleFormat,
    nullptr,
};

namespace {

// The title of an image the window takes as a MOD whatever it holds.
constexpr TitleField fallbackTitle = {0, 20};

} // namespace

const ModuleFormat* listingFormatFor(const uint8_t* bytes, uint32_t size)
{
    for (const ModuleFormat* const* row = moduleFormats; *row; ++row)
        if ((*row)->recognise(bytes, size)) return *row;
    return nullptr;
}

uint32_t initialTempo(const ModuleFormat& format, const uint8_t* bytes, uint32_t size)
{
    constexpr uint32_t defaultTempo = 125;
    const TempoField field = format.tempo;
    if (field.bytes == 0 || static_cast<uint64_t>(field.at) + field.bytes > size) return defaultTempo;
    const uint32_t tempo = field.bytes == 1 ? bytes[field.at] : static_cast<uint32_t>(bytes[field.at] | bytes[field.at + 1] << 8);
    return tempo ? tempo : defaultTempo;
}

const ModuleFormat* formatByListed(uint8_t listed)
{
    for (const ModuleFormat* const* row = moduleFormats; *row; ++row)
        if ((*row)->listed == listed) return *row;
    return nullptr;
}

const ModuleFormat* pluginFormatFor(const uint8_t* bytes, uint32_t size)
{
    // The window's formats keep their order within the listing's; a MOD
    // comes last there, behind the signatures the window tells first.
    for (const ModuleFormat* const* row = moduleFormats; *row; ++row)
        if ((*row)->pluginRecognise && (*row)->pluginRecognise(bytes, size)) return *row;
    return nullptr;
}

uint32_t formatHeadBytes(bool windowOnly)
{
    uint32_t most = windowOnly ? 0 : umxPackage.headBytes;
    for (const ModuleFormat* const* row = moduleFormats; *row; ++row)
        if ((!windowOnly || (*row)->scan) && (*row)->headBytes > most) most = (*row)->headBytes;
    return most;
}

TitleField songTitleField(const uint8_t* bytes, uint32_t size)
{
    const ModuleFormat* format = pluginFormatFor(bytes, size);
    return format ? format->title : fallbackTitle;
}
