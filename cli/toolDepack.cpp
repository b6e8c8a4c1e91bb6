// Natively the depacking library is linked in; the Windows tool unpacks with
// depackor.dll from its own folder, as the release package lays it out, so
// that the tool and the plug-in unpack with the same library. Both read the
// archive's directory and the reason it is refused with the library's own
// portable code, which the DLL's one call does not tell.
#include "cli/toolDepack.h"

#include "base/byteReader.h"
#include "cli/toolFiles.h"
#include "cli/toolText.h"
#include "cli/wideText.h"
#include "base/heapBlock.h"
#include "depack/archiveFormats.h"
#include "depack/depackorCall.h"

#include "depack/depack.h"
#include "loader/moduleLoader.h"

#ifdef _WIN32
#include <mutex>
#include <windows.h>
#endif

// Turns a loaded image that is a ZIP or gzip archive into the module inside it, in place. The
// depackModuleImage call first tests the opening bytes, then reads the archive's directory for the
// listing, asks for the unpacked size, obtains a block of that size and has it filled. The two
// small wrappers hide whether the DLL or the linked library does the work. The image's bytes must
// stay alive until the refusal text is made, because the reason may have to be worked out from
// them again.
bool looksPacked(const uint8_t* bytes, uint32_t size)
{
    return startsLikeZip(bytes, size) || startsLikeGzip(bytes, size);
}

namespace {

#ifdef _WIN32
DepackFunction depacker()
{
    // The load is tried once per process, even when several threads arrive together. A failure is
    // kept as null, so callers must test the result before they call through it.
    static std::once_flag once;
    static DepackFunction function = nullptr;
    std::call_once(once, [] {
        HMODULE library = LoadLibraryW(wideText(joinPath(programFolder(), depackorFileName)).c_str());
        if (library) function = reinterpret_cast<DepackFunction>(reinterpret_cast<void*>(GetProcAddress(library, depackorEntryName)));
    });
    return function;
}

// With 1 as the third argument and no buffer the DLL's call gives the size; with 0 it fills the
// buffer. Both wrappers call through the pointer unchecked, so depacker() must have been found
// non-null first.
uint32_t unpackedSize(const uint8_t* bytes, uint32_t size) { return depacker()(bytes, size, 1, nullptr); }
uint32_t unpackInto(const uint8_t* bytes, uint32_t size, uint8_t* into) { return depacker()(bytes, size, 0, into); }
#else
uint32_t unpackedSize(const uint8_t* bytes, uint32_t size) { return depackedSize(bytes, size); }
uint32_t unpackInto(const uint8_t* bytes, uint32_t size, uint8_t* into) { return depackInto(bytes, size, into); }
#endif

} // namespace

namespace {

void describeSource(const ModuleImage& image, PackedSource& source, const ArchiveReport& report)
{
    source.kind = report.kind == PackKind::zip ? PackedSource::zip : report.kind == PackKind::gzip ? PackedSource::gzip : PackedSource::plain;
    // For gzip and plain images the counts and the member name keep their defaults.
    if (report.kind != PackKind::zip) return;
    source.files = report.files;
    source.modules = report.modules;
    source.memberByName = report.chosenByName;
    // The name's position comes from the archive itself, so it must lie inside the image before it
    // is copied. The copy also lets the name outlive the image.
    if (spanInside(report.chosenNameAt, report.chosenNameBytes, image.size))
        source.member.assign(reinterpret_cast<const char*>(image.bytes) + report.chosenNameAt, report.chosenNameBytes);
}

std::string refusal(const ArchiveReport& report, const PackedSource& source)
{
    const std::string member = source.member.empty() ? "its module" : "'" + source.member + "'";
    switch (report.outcome) {
    case UnpackOutcome::damaged: return "the archive is damaged (its headers, sizes or checksums do not hold)";
    case UnpackOutcome::encrypted: return member + " in the archive is encrypted";
    case UnpackOutcome::unknownMethod: return member + " in the archive is packed by a method other than deflate";
    case UnpackOutcome::overLimit:
        return format("%s unpacks to more than the unpacking limit of %u MiB", member.c_str(), depackLimitBytes >> 20);
    case UnpackOutcome::nothingInside: return "the archive holds nothing to unpack";
    case UnpackOutcome::notArchive: return "it is not an archive";
    case UnpackOutcome::noMemory:
    case UnpackOutcome::unpacked: break;
    }
    // Reached when no reason lies in the archive: it reads as sound, yet no unpacked block came of
    // it.
    return loadFailureText(LoadFailure::noMemoryToUnpack);
}

} // namespace

bool depackModuleImage(ModuleImage& image, PackedSource& source, std::string& reason)
{
    source = PackedSource{};
    if (!looksPacked(image.bytes, image.size)) return true;
    const ArchiveReport described = describeArchive(image.bytes, image.size);
    describeSource(image, source, described);
#ifdef _WIN32
    if (!depacker()) {
        releaseModule(image);
        reason = "it is packed, and depackor.dll, which unpacks it, is not beside tarnwick.exe";
        return false;
    }
#endif
    uint32_t size = unpackedSize(image.bytes, image.size);
    // A size of 0 means that the library refused, so no block is asked for and the branch below
    // looks for the reason.
    uint8_t* block = size ? static_cast<uint8_t*>(obtainBlock(size)) : nullptr;
    bool ok = block && unpackInto(image.bytes, image.size, block) == size;
    if (!ok) {
        if (size == 0) {
            // The library gives no reason; its own code, run again, does.
            ArchiveReport report = described;
            // The directory alone may look sound while the packed data is not. A full unpacking
            // then fills the report with its own outcome, and its result is released at once.
            if (described.outcome == UnpackOutcome::unpacked) {
                UnpackedArchive again = unpackArchive(image.bytes, image.size, &report);
                releaseUnpacked(again);
            }
            reason = refusal(report, source);
        } else {
            reason = loadFailureText(LoadFailure::noMemoryToUnpack);
        }
        releaseBlock(block);
        // Released after the refusal is worked out, as unpackArchive reads these bytes.
        releaseModule(image);
        return false;
    }
    // The packed bytes go before the image is pointed at the new block, which the caller then
    // owns.
    releaseModule(image);
    image = ModuleImage{block, size};
    return true;
}
