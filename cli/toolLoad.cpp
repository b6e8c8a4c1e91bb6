#include "cli/toolLoad.h"

#include <algorithm>
#include <cstring>

#include "base/byteReader.h"
#include "cli/toolDepack.h"
#include "cli/toolFiles.h"
#include "cli/toolText.h"
#include "scan/moduleFormats.h"
#include "scan/sampleListing.h"
#include "scan/scanModule.h"

namespace {

constexpr uint32_t signatureBytes = 1084;  // enough to tell the plug-in's formats and archives apart
// The module tables' formats: a Soundtracker file is told by the notes of
// its patterns, which follow its 600-byte header, 128 patterns at most.
constexpr uint32_t probeBytes = 600 + 128 * 1024;

constexpr uint32_t itMessageLengthAt = 54;  // u16
constexpr uint32_t itMessageOffsetAt = 56;  // u32, from the module's start
constexpr uint32_t mtmTitleAt = 4;
constexpr uint32_t mtmTitleBytes = 20;

const char* moduleFormat(const ModuleImage& image)
{
    if (isXmImage(image.bytes, image.size)) return "XM";
    if (isItImage(image.bytes, image.size)) return "IT";
    if (isS3mImage(image.bytes, image.size)) return "S3M";
    return "MOD";
}

const char* listedFormatText(const ModuleListing& listing)
{
    static const char* const plain[] = {"", "IT", "XM", "S3M", "MOD", "MOD (15 samples)", "MTM"};
    static const char* const packaged[] = {"", "IT in UMX", "XM in UMX", "S3M in UMX", "MOD in UMX",
                                           "MOD (15 samples) in UMX", "MTM in UMX"};
    if (listing.format > listedMtm) return "";
    return listing.inPackage ? packaged[listing.format] : plain[listing.format];
}

// The module's title as it stores it, for the line of text in each WAVE
// file (the plug-in gets the same title from the sound library).
void readSongName(const uint8_t* bytes, uint32_t size, TitleField title, char* songName)
{
    std::memset(songName, 0, songNameBytes);
    for (uint32_t i = 0; i < title.length && i < songNameBytes - 1; ++i) {
        uint8_t c = peekU8(bytes, size, static_cast<uint64_t>(title.at) + i);
        if (c == 0) break;
        songName[i] = static_cast<char>(c);
    }
}

bool endsWithNoCase(const std::string& text, const char* tail)
{
    size_t length = std::strlen(tail);
    if (text.size() < length) return false;
    for (size_t i = 0; i < length; ++i) {
        char c = text[text.size() - length + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// Archives found in a folder are unpacked only when named as packed modules
// are, so that a walk does not inflate every compressed file of a tree.
bool namedLikePackedModule(const std::string& path)
{
    for (const char* tail : {".zip", ".mdz", ".s3z", ".xmz", ".itz", ".mod.gz", ".s3m.gz", ".xm.gz", ".it.gz", ".mdgz", ".s3gz", ".xmgz", ".itgz"})
        if (endsWithNoCase(path, tail)) return true;
    return false;
}

// Could the file be a module, by its first bytes (and, for archives, its
// name)? Used in folder walks only, so that other files are not read whole.
bool mayBeModule(const std::string& path, const std::vector<uint8_t>& head)
{
    const uint8_t* bytes = head.data();
    const uint32_t size = static_cast<uint32_t>(head.size());
    if (looksPacked(bytes, size)) return namedLikePackedModule(path);
    return isXmImage(bytes, size) || isItImage(bytes, size) || isS3mImage(bytes, size) ||
           hasWholeModTag(bytes, size);
}

// Scans an image the job owns into a table of the job's own. Keeps the
// image (the descriptors point into it) and copies every descriptor the scan
// made.
void scanOwnImage(ScannedModule& module)
{
    SampleTable table = {};
    scanImage(table, module.image);
    module.samples.assign(table.descriptors, table.descriptors + table.entries);
    module.songMessage = table.songMessage;
    module.formatText = moduleFormat(module.image);
    readSongName(module.image.bytes, module.image.size, songTitleField(module.image.bytes, module.image.size), module.songName);
    releaseSampleArrays(table);  // the job keeps the image
    for (uint32_t i = 0; i < module.samples.size(); ++i) module.numbers.push_back(i + 1);
    module.scanPathText = "plug-in's scanners";
}

// An IT module's song message, whole, as stored (no byte outside the module).
std::string itSongMessage(const uint8_t* bytes, uint32_t size)
{
    const uint32_t length = peekU16le(bytes, size, itMessageLengthAt);
    const uint32_t offset = peekU32le(bytes, size, itMessageOffsetAt);
    if (!spanInside(offset, length, size)) return std::string();
    const char* text = reinterpret_cast<const char*>(bytes + offset);
    return std::string(text, strnlen(text, length));
}

// Lists the image through the module's own tables; the job keeps the image
// and the descriptors, which point into it.
void listOwnImage(ScannedModule& module)
{
    const uint8_t* bytes = module.image.bytes;
    const uint32_t size = module.image.size;
    ModuleListing listing{};
    if (!listModuleSamples(bytes, size, listing, nullptr, 0)) return;
    std::vector<ListedSample> listed(listing.found);
    listModuleSamples(bytes, size, listing, listed.data(), listing.found);
    for (const ListedSample& sample : listed) {
        module.samples.push_back(sample.descriptor);
        module.numbers.push_back(sample.slot);
    }
    const uint8_t* inner = bytes + listing.moduleOffset;
    if (listing.format == listedIt) module.songMessage = itSongMessage(inner, listing.moduleBytes);
    module.formatText = listedFormatText(listing);
    const TitleField title = listing.format == listedMtm ? TitleField{mtmTitleAt, mtmTitleBytes}
                                                         : songTitleField(inner, listing.moduleBytes);
    readSongName(inner, listing.moduleBytes, title, module.songName);
    module.scanPathText = "module's own tables";
}

// Could the file be a module of the module tables' formats, by its first bytes?
bool mayBeListedModule(const std::string& path, const std::vector<uint8_t>& head)
{
    const uint8_t* bytes = head.data();
    const uint32_t size = static_cast<uint32_t>(head.size());
    if (looksPacked(bytes, size)) return namedLikePackedModule(path);
    return isXmImage(bytes, size) || isItImage(bytes, size) || isS3mImage(bytes, size) || isMtmImage(bytes, size) ||
           isUmxImage(bytes, size) || modTagChannels(bytes, size) != 0 || isSoundtrackerImage(bytes, size);
}

} // namespace

bool loadJob(const Job& job, ScanPath path, ScannedModule& module, JobResult& result, bool verbose)
{
    if (!job.walkNote.empty()) {
        result.err += format("tarnwick: passing over '%s': %s\n", job.path.c_str(), job.walkNote.c_str());
        ++result.passedOver;
        return false;
    }
    if (!job.walkError.empty()) {
        result.err += format("tarnwick: cannot read '%s': %s\n", job.path.c_str(), job.walkError.c_str());
        ++result.failed;
        return false;
    }
    const bool tables = path == ScanPath::moduleTables;
    std::string reason;
    // The first bytes tell a module apart before the file is read whole: a
    // large file that is none is not read into memory. The plug-in's path
    // takes a named file whatever it holds, as the plug-in does; an empty
    // named file is left for the reading to report.
    if (job.fromWalk || tables) {
        std::vector<uint8_t> head;
        if (readFilePrefix(job.path, tables ? probeBytes : signatureBytes, head, reason) && (job.fromWalk || !head.empty()) &&
            !(tables ? mayBeListedModule(job.path, head) : mayBeModule(job.path, head))) {
            if (job.fromWalk) {
                ++result.passedOver;
                if (verbose) result.err += format("tarnwick: passing over '%s': not a module\n", job.path.c_str());
            } else {
                result.err += format("tarnwick: '%s' is not a module the tool reads (IT, XM, S3M, MOD, MTM, UMX, "
                                     "or one of them packed)\n", job.path.c_str());
                ++result.failed;
            }
            return false;
        }
    }
    if (!readModuleFile(job.path, module.image, reason)) {
        result.err += format("tarnwick: cannot read '%s': %s\n", job.path.c_str(), reason.c_str());
        ++result.failed;
        return false;
    }
    module.fileBytes = module.image.size;
    if (!depackModuleImage(module.image, module.packedSource, reason)) {
        result.err += format("tarnwick: cannot unpack '%s': %s\n", job.path.c_str(), reason.c_str());
        ++result.failed;
        return false;
    }
    const PackedSource& packed = module.packedSource;
    if (packed.kind == PackedSource::zip && (packed.modules > 1 || (packed.modules == 0 && packed.files > 1)))
        result.err += format("tarnwick: '%s' holds %s; using %s\n", job.path.c_str(),
                             packed.modules ? format("%u modules", packed.modules).c_str() : format("%u files, none named like a module", packed.files).c_str(),
                             packedSourceText(packed).c_str());
    if (tables) listOwnImage(module);
    else scanOwnImage(module);
    if (module.samples.empty()) {
        releaseModule(module.image);
        if (job.fromWalk) {
            ++result.passedOver;
            if (verbose) result.err += format("tarnwick: passing over '%s': not a module with samples\n", job.path.c_str());
        } else if (tables) {
            result.err += format("tarnwick: '%s' is not an IT, XM, S3M, MOD, MTM or UMX module with samples\n", job.path.c_str());
            ++result.failed;
        } else {
            result.err += format("tarnwick: '%s' is not an IT, XM, S3M or MOD module with samples\n", job.path.c_str());
            ++result.failed;
        }
        return false;
    }
    ++result.modules;
    result.samples += static_cast<uint32_t>(module.samples.size());
    return true;
}

std::string packedSourceText(const PackedSource& source)
{
    if (source.kind != PackedSource::zip) return std::string();
    const std::string member = "'" + (isUtf8(source.member) ? source.member : latin1Text(source.member)) + "'";
    if (source.memberByName) {
        if (source.modules == 1) return member + ", the one module in the archive";
        return format("%s, the first of %u modules in the archive", member.c_str(), source.modules);
    }
    if (source.files == 1) return member + ", the one file in the archive";
    return format("%s, the largest of %u files in the archive", member.c_str(), source.files);
}

long sampleIndex(const ScannedModule& module, uint32_t number)
{
    for (size_t i = 0; i < module.numbers.size(); ++i)
        if (module.numbers[i] == number) return static_cast<long>(i);
    return -1;
}

bool keepOnlySamples(ScannedModule& module, const std::vector<uint32_t>& numbers, uint32_t& missing)
{
    for (uint32_t number : numbers)
        if (sampleIndex(module, number) < 0) {
            missing = number;
            return false;
        }
    std::vector<SampleDescriptor> samples;
    std::vector<uint32_t> kept;
    for (size_t i = 0; i < module.numbers.size(); ++i)
        if (std::find(numbers.begin(), numbers.end(), module.numbers[i]) != numbers.end()) {
            samples.push_back(module.samples[i]);
            kept.push_back(module.numbers[i]);
        }
    module.samples.swap(samples);
    module.numbers.swap(kept);
    return true;
}
