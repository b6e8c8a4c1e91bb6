#include "cli/toolLoad.h"

#include <cstring>

#include "base/byteReader.h"
#include "cli/toolDepack.h"
#include "cli/toolFiles.h"
#include "cli/toolText.h"
#include "scan/moduleFormats.h"
#include "scan/scanModule.h"

std::mutex coreLock;

namespace {

constexpr uint32_t signatureBytes = 1084;  // enough to tell every format and archive apart

const char* moduleFormat(const ModuleImage& image)
{
    if (isXmImage(image.bytes, image.size)) return "XM";
    if (isItImage(image.bytes, image.size)) return "IT";
    if (isS3mImage(image.bytes, image.size)) return "S3M";
    return "MOD";
}

// The module's title as it stores it, for the line of text in each WAVE
// file (the plug-in gets the same title from the sound library).
void readSongName(const ModuleImage& image, char* songName)
{
    const TitleField title = songTitleField(image.bytes, image.size);
    std::memset(songName, 0, songNameBytes);
    for (uint32_t i = 0; i < title.length && i < songNameBytes - 1; ++i) {
        uint8_t c = peekU8(image.bytes, image.size, static_cast<uint64_t>(title.at) + i);
        if (c == 0) break;
        songName[i] = static_cast<char>(c);
    }
}

// The MOD tags trackers write: "M.K.", "M!K!", "M&K!", "CD81", "OKTA",
// "OCTA", "FLT4", "FLT8", "xCHN", "xxCH", "xxCN". The scanner itself, as the
// plug-in, takes any tag by its first byte; a walk through a folder of
// other files asks for a whole tag, or every picture with an "M" at byte
// 1080 would pass for a module.
bool isModTag(const uint8_t* tag)
{
    auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    for (const char* known : {"M.K.", "M!K!", "M&K!", "CD81", "OKTA", "OCTA", "FLT4", "FLT8"})
        if (std::memcmp(tag, known, 4) == 0) return true;
    return (tag[0] >= '2' && tag[0] <= '9' && std::memcmp(tag + 1, "CHN", 3) == 0) ||
           (digit(tag[0]) && digit(tag[1]) && tag[2] == 'C' && (tag[3] == 'H' || tag[3] == 'N'));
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
           (modImageChannels(bytes, size) != 0 && isModTag(bytes + signatureBytes - 4));
}

// Scans an image the job owns. Keeps the image (the descriptors point into
// it) and copies every descriptor the scan made.
void scanOwnImage(ScannedModule& module)
{
    std::lock_guard<std::mutex> hold(coreLock);
    releaseSampleTable();
    sampleTable.songMessage[0] = '\0';
    sampleTable.image = module.image;
    scanImage();
    for (uint32_t i = 0; i < sampleTable.entries; ++i) module.samples.push_back(*sampleTable.descriptorRefs[i]);
    module.songMessage = sampleTable.songMessage;
    module.formatText = moduleFormat(module.image);
    readSongName(module.image, module.songName);
    sampleTable.image = ModuleImage{nullptr, 0};  // the job keeps it
    releaseSampleTable();
}

} // namespace

bool loadJob(const Job& job, ScannedModule& module, JobResult& result, bool verbose)
{
    if (!job.walkError.empty()) {
        result.err += format("tarnwick: cannot read '%s': %s\n", job.path.c_str(), job.walkError.c_str());
        ++result.failed;
        return false;
    }
    std::string reason;
    if (job.fromWalk) {
        std::vector<uint8_t> head;
        if (readFilePrefix(job.path, signatureBytes, head, reason) && !mayBeModule(job.path, head)) {
            ++result.passedOver;
            if (verbose) result.err += format("tarnwick: passing over '%s': not a module\n", job.path.c_str());
            return false;
        }
    }
    if (!readModuleFile(job.path, module.image, reason)) {
        result.err += format("tarnwick: cannot read '%s': %s\n", job.path.c_str(), reason.c_str());
        ++result.failed;
        return false;
    }
    if (!depackModuleImage(module.image, reason)) {
        result.err += format("tarnwick: cannot unpack '%s': %s\n", job.path.c_str(), reason.c_str());
        ++result.failed;
        return false;
    }
    scanOwnImage(module);
    if (module.samples.empty()) {
        releaseModule(module.image);
        if (job.fromWalk) {
            ++result.passedOver;
            if (verbose) result.err += format("tarnwick: passing over '%s': not a module with samples\n", job.path.c_str());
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
