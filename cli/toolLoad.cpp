#include "cli/toolLoad.h"

#include <algorithm>
#include <cstring>

#include "base/byteReader.h"
#include "base/heapBlock.h"
#include "cli/isolatedReader.h"
#include "cli/libxmpReader.h"
#include "cli/toolDepack.h"
#include "cli/toolFiles.h"
#include "cli/toolFormats.h"
#include "cli/toolText.h"
#include "scan/moduleFormats.h"
#include "scan/sampleListing.h"
#include "scan/scanModule.h"

namespace {

// The format's name in the listing's header: "IT", "MOD (15 samples) in UMX".
std::string listedFormatText(const ModuleListing& listing)
{
    const ModuleFormat* format = formatByListed(listing.format);
    if (!format) return "";
    return listing.inPackage ? std::string(format->label) + " in " + umxPackage.family : format->label;
}

// Could the file be a module the listing reads (with `windowOnly`, one the
// plug-in's window lists), by its first bytes and, for archives, its name?
// Used for folder walks, so that other files are not read whole, and for
// named files of the listing.
bool mayBeModule(const std::string& path, const uint8_t* head, uint32_t size, bool windowOnly)
{
    if (looksPacked(head, size)) return namedLikePackedModule(path);
    if (windowOnly) {
        // The window takes any tag by its first byte; a probe asks for a whole one.
        const ModuleFormat* format = pluginFormatFor(head, size);
        return format && (format->listed != listedMod || hasWholeModTag(head, size));
    }
    return umxPackage.recognise(head, size) || listingFormatFor(head, size) != nullptr;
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

// Scans an image the job owns into a table of the job's own. Keeps the
// image (the descriptors point into it) and copies every descriptor the scan
// made.
void scanOwnImage(ScannedModule& module)
{
    SampleTable table = {};
    scanImage(table, module.image);
    module.samples.assign(table.descriptors, table.descriptors + table.entries);
    module.songMessage = table.songMessage;
    const ModuleFormat* format = pluginFormatFor(module.image.bytes, module.image.size);
    module.formatText = format ? format->family : "MOD";
    readSongName(module.image.bytes, module.image.size, songTitleField(module.image.bytes, module.image.size), module.songName);
    releaseSampleArrays(table);  // the job keeps the image
    for (uint32_t i = 0; i < module.samples.size(); ++i) module.numbers.push_back(i + 1);
    module.scanPathText = "plug-in's scanners";
    module.pastEnd.assign(module.samples.size(), false);
}

// The module's song message, whole, as stored (no byte outside the module).
std::string songMessage(const uint8_t* bytes, uint32_t size, MessageField field)
{
    if (field.lengthAt == 0) return std::string();
    const uint32_t length = peekU16le(bytes, size, field.lengthAt);
    const uint32_t offset = peekU32le(bytes, size, field.offsetAt);
    if (!spanInside(offset, length, size)) return std::string();
    const char* text = reinterpret_cast<const char*>(bytes + offset);
    return std::string(text, strnlen(text, length));
}

// Lists the image through the module's own tables; the job keeps the image
// and the descriptors, which point into it. False when no format of our own
// takes the image.
bool listOwnImage(ScannedModule& module)
{
    const uint8_t* bytes = module.image.bytes;
    const uint32_t size = module.image.size;
    ModuleListing listing{};
    if (!listModuleSamples(bytes, size, listing, nullptr, 0)) return false;
    std::vector<ListedSample> listed(listing.found);
    listModuleSamples(bytes, size, listing, listed.data(), listing.found);
    for (const ListedSample& sample : listed) {
        module.samples.push_back(sample.descriptor);
        module.numbers.push_back(sample.slot);
        module.settings.push_back(sample.settings);
        module.pastEnd.push_back(sample.pastEnd);
    }
    module.tablesCut = listing.tablesCut;
    module.listedFormat = listing.format;
    const uint8_t* inner = bytes + listing.moduleOffset;
    const ModuleFormat* format = formatByListed(listing.format);
    module.tempo = initialTempo(*format, inner, listing.moduleBytes);
    module.songMessage = songMessage(inner, listing.moduleBytes, format->message);
    module.formatText = listedFormatText(listing);
    readSongName(inner, listing.moduleBytes, format->title, module.songName);
    module.scanPathText = "module's own tables";
    return true;
}

// The frames libxmp gave, laid end to end in an image of the job's own, and
// a descriptor of each: signed 8- or 16-bit mono, numbered as libxmp numbers.
bool takeLibxmpModule(ScannedModule& module, const LibxmpModule& read)
{
    uint64_t total = 0;
    for (const LibxmpSample& sample : read.samples) total += sample.dataBytes;
    if (total > UINT32_MAX) return false;
    ModuleImage frames = {nullptr, static_cast<uint32_t>(total)};
    if (total > 0) {
        frames.bytes = static_cast<uint8_t*>(obtainBlock(static_cast<size_t>(total)));
        if (!frames.bytes) return false;
    }
    uint32_t at = 0;
    for (const LibxmpSample& sample : read.samples) {
        SampleDescriptor descriptor{};
        descriptor.length = sample.frames;
        descriptor.rate = sample.rate;
        descriptor.dataOffset = at;
        std::strncpy(descriptor.name, sample.name.c_str(), sampleNameBytes - 1);
        descriptor.formatCode = sample.sixteenBit ? formatSigned16 : formatSigned8;
        descriptor.flags = flagsForFormat(descriptor.formatCode);
        descriptor.loop = sampleLoop(sample.loopKind, sample.loopStart, sample.loopEnd, sample.frames);
        if (sample.dataBytes) std::memcpy(frames.bytes + at, sample.data, sample.dataBytes);
        at += sample.dataBytes;
        module.samples.push_back(descriptor);
        module.numbers.push_back(sample.number);
        module.settings.push_back(defaultSampleSettings(sample.rate));
    }
    module.pastEnd.assign(module.samples.size(), false);
    releaseModule(module.image);
    module.image = frames;
    module.readByLibxmp = true;
    module.formatText = read.format.empty() ? "unnamed" : read.format;
    module.scanPathText = libxmpScanText();
    std::memset(module.songName, 0, songNameBytes);
    std::strncpy(module.songName, read.title.c_str(), songNameBytes - 1);
    return true;
}

} // namespace

const char* libxmpScanText()
{
    static const std::string text = "libxmp " + libxmpVersionText() + " reader, in a process of its own";
    return text.c_str();
}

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
    // Says that the file is no module the tool reads: passed over in a
    // walk, a failure when named. `libxmpAsked`: libxmp did not take it either.
    const auto notAModule = [&](bool libxmpAsked) {
        if (job.fromWalk) {
            ++result.passedOver;
            if (verbose) result.err += format("tarnwick: passing over '%s': not a module\n", job.path.c_str());
        } else {
            result.err += format("tarnwick: '%s' is not a module the tool reads (%s, or one of them packed)%s\n", job.path.c_str(),
                                 formatNamesText(false, ", ").c_str(), libxmpAsked ? ", nor one libxmp reads" : "");
            ++result.failed;
        }
        return false;
    };
    // The first bytes tell a module apart before the file is read whole: a
    // large file that is none is not read into memory. The plug-in's path
    // takes a named file whatever it holds, as the plug-in does; an empty
    // named file is left for the reading to report. The module tables'
    // path offers a file of no format of its own to libxmp, which needs it whole; an archive not named as a module, an
    // empty file in a folder and the window's path stop at the first bytes.
    // In a folder only files named as such modules are offered, so that a
    // walk starts no reader for every other file of a tree.
    bool ownFormat = true;
    FileProbe probe{formatHeadBytes(!tables), [&](const uint8_t* bytes, uint32_t size) {
                        if (!job.fromWalk && size == 0) return true;
                        ownFormat = mayBeModule(job.path, bytes, size, !tables);
                        return ownFormat || (tables && size > 0 && !looksPacked(bytes, size) &&
                                             (!job.fromWalk || namedLikeOtherModule(job.path)));
                    }};
    if (!readModuleFile(job.path, module.image, reason, job.fromWalk || tables ? &probe : nullptr)) {
        // A file of no format of ours that the loader will not take (too
        // large) is no module to the tool, as its first bytes said.
        if (probe.refused || !ownFormat) return notAModule(false);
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
    module.moduleBytes = module.image.size;
    bool recognised = true;
    if (tables) recognised = listOwnImage(module);
    else scanOwnImage(module);
    if (!recognised) {
        // No format of our own takes it: libxmp is asked, in a child process.
        std::vector<uint8_t> report;
        const IsolatedStatus status = readIsolated(module.image.bytes, module.image.size, report, reason);
        LibxmpModule read;
        if (status == IsolatedStatus::read && !parseLibxmpReport(report, read, reason)) {
            result.err += format("tarnwick: cannot read '%s': libxmp could not read it: %s\n", job.path.c_str(), reason.c_str());
            ++result.failed;
            releaseModule(module.image);
            return false;
        }
        if (status == IsolatedStatus::notTaken) {
            // A file whose first bytes said one of our formats is a damaged
            // module of it (said below); any other is no module.
            if (!ownFormat) {
                releaseModule(module.image);
                return notAModule(true);
            }
        } else if (status != IsolatedStatus::read) {
            result.err += format("tarnwick: cannot read '%s': libxmp could not read it: %s\n", job.path.c_str(), reason.c_str());
            ++result.failed;
            releaseModule(module.image);
            return false;
        } else if (!takeLibxmpModule(module, read)) {
            result.err += format("tarnwick: cannot read '%s': not enough memory for the samples libxmp read\n", job.path.c_str());
            ++result.failed;
            releaseModule(module.image);
            return false;
        }
    }
    if (module.samples.empty()) {
        const uint32_t imageBytes = module.image.size;
        releaseModule(module.image);
        if (module.tablesCut) {
            result.err += format("tarnwick: '%s' is damaged: the file ends at byte %u, inside its sample tables; no sample of it "
                                 "can be read\n", job.path.c_str(), imageBytes);
            ++result.failed;
        } else if (job.fromWalk && tables && !recognised && !module.readByLibxmp) {
            // Its first bytes said module: a damaged one, not another kind of file.
            result.err += format("tarnwick: cannot read '%s': it starts like a module, but no format's tables can be read from it\n",
                                 job.path.c_str());
            ++result.failed;
        } else if (job.fromWalk) {
            ++result.passedOver;
            if (verbose) result.err += format("tarnwick: passing over '%s': not a module with samples\n", job.path.c_str());
        } else if (tables) {
            result.err += format("tarnwick: '%s' is not an %s module with samples\n", job.path.c_str(), formatNamesText(false).c_str());
            ++result.failed;
        } else {
            result.err += format("tarnwick: '%s' is not an %s module with samples\n", job.path.c_str(), formatNamesText(true).c_str());
            ++result.failed;
        }
        return false;
    }
    ++result.modules;
    result.samples += static_cast<uint32_t>(module.samples.size());
    const std::string missing = pastEndText(module);
    if (module.tablesCut) {
        result.err += format("tarnwick: '%s' is damaged: the file ends at byte %u, inside its sample tables; the samples they "
                             "would describe from there on are lost%s\n", job.path.c_str(), module.image.size,
                             missing.empty() ? "" : format(", and sample%s %s lie%s past the end", missing.find_first_of(",-") == std::string::npos ? "" : "s",
                                                           missing.c_str(), missing.find_first_of(",-") == std::string::npos ? "s" : "").c_str());
        ++result.damaged;
    } else if (!missing.empty()) {
        // Said once a module; each of them is listed as missing.
        result.err += format("tarnwick: '%s' is damaged: the file ends at byte %u; sample%s %s lie%s past it\n", job.path.c_str(),
                             module.image.size, missing.find_first_of(",-") == std::string::npos ? "" : "s", missing.c_str(),
                             missing.find_first_of(",-") == std::string::npos ? "s" : "");
        ++result.damaged;
    }
    return true;
}

std::string pastEndText(const ScannedModule& module)
{
    std::string text;
    size_t i = 0;
    while (i < module.samples.size()) {
        if (!module.pastEnd[i]) {
            ++i;
            continue;
        }
        size_t last = i;
        while (last + 1 < module.samples.size() && module.pastEnd[last + 1] && module.numbers[last + 1] == module.numbers[last] + 1) ++last;
        if (!text.empty()) text += ", ";
        text += last == i ? format("%u", module.numbers[i]) : format("%u-%u", module.numbers[i], module.numbers[last]);
        i = last + 1;
    }
    return text;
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

std::vector<ModuleInstrument> moduleInstruments(const ScannedModule& module)
{
    // The image of a module libxmp read holds its frames alone: one instrument a sample.
    std::vector<ModuleInstrument> instruments(
        module.readByLibxmp ? 0 : listModuleInstruments(module.image.bytes, module.image.size, nullptr, 0));
    if (!instruments.empty()) {
        listModuleInstruments(module.image.bytes, module.image.size, instruments.data(), static_cast<uint32_t>(instruments.size()));
        return instruments;
    }
    // A sample the file ends before gives no instrument: there is nothing to play.
    for (size_t i = 0; i < module.samples.size(); ++i)
        if (!module.pastEnd[i]) instruments.push_back(sampleInstrument(module.numbers[i], module.samples[i].name));
    return instruments;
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
    std::vector<bool> pastEnd;
    std::vector<SampleSettings> settings;
    const bool hasSettings = module.settings.size() == module.samples.size();
    for (size_t i = 0; i < module.numbers.size(); ++i)
        if (std::find(numbers.begin(), numbers.end(), module.numbers[i]) != numbers.end()) {
            samples.push_back(module.samples[i]);
            kept.push_back(module.numbers[i]);
            pastEnd.push_back(module.pastEnd[i]);
            if (hasSettings) settings.push_back(module.settings[i]);
        }
    module.samples.swap(samples);
    module.numbers.swap(kept);
    module.pastEnd.swap(pastEnd);
    if (hasSettings) module.settings.swap(settings);
    return true;
}
