#include "cli/toolGrab.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cli/toolFiles.h"
#include "cli/toolNames.h"
#include "cli/toolSampleFile.h"
#include "cli/toolStop.h"
#include "cli/toolText.h"
#include "samples/sampleExport.h"
#include "samples/wavImage.h"
#include "scan/sampleListing.h"

namespace {

// What a planned file holds: a sample, an instrument (one file each), a
// module's SoundFont, or an instrument's .sfz file beside its samples'.
enum class Planned : uint8_t { sample, instrument, soundFont, sfz };

struct PlannedFile {
    uint32_t number;  // the sample's (or instrument's) place in the module's list, from 1; 0 for a SoundFont
    std::string path;
    const char* result;
    std::string reason;
    SampleExtent extent;
    uint8_t changes;
    Planned kind = Planned::sample;
    uint32_t heldSamples = 0;  // an instrument's or a SoundFont's samples with frames
};

std::string nativePath(const std::string& relative)
{
    std::string path = relative;
    for (char& c : path)
        if (c == '/') c = nativeSeparator;
    return path;
}

std::string parentFolder(const std::string& path)
{
    size_t cut = path.find_last_of(nativeSeparator == '/' ? "/" : "/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Builds sample `number`'s file and writes it. Returns the outcome, with the
// reason of a failure and what the format changed.
// Sample `number` as the plug-in's window saves it: its WAVE image, trailer
// and all, or its raw stored bytes. A stored rate of 0 is written as the
// trackers' default rate, which players take it for.
WriteOutcome grabAsPlugin(const Options& options, ScannedModule& module, uint32_t number, const std::string& path, std::string& reason,
                          bool& sampleFault)
{
    SampleDescriptor descriptor = module.samples[number - 1];
    SampleTable table = {};
    table.image = module.image;
    std::memcpy(table.songName, module.songName, songNameBytes);
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    WavImage image = {nullptr, 0};
    const bool raw = options.format == FileFormat::raw;
    if (!raw && descriptor.rate == 0) descriptor.rate = trackerDefaultRate;
    if (!sampleExportBytes(descriptor, table, raw, image, bytes, size)) {
        releaseWavImage(image);
        reason = "the sample is too large to build its WAVE image";
        sampleFault = true;
        return WriteOutcome::failed;
    }
    WriteOutcome outcome = writeFileWhole(path, {{bytes, size}}, options.force, reason);
    releaseWavImage(image);
    return outcome;
}

// The file name part of `path` (for the DOS name fields of ITS, S3I and ITI).
std::string fileNameOf(const std::string& path)
{
    const size_t nameAt = path.find_last_of(nativeSeparator == '/' ? "/" : "/\\");
    return nameAt == std::string::npos ? path : path.substr(nameAt + 1);
}

// Writes the file a builder made (`built`), or gives the builder's failure,
// which is the sample's fault rather than the destination's.
WriteOutcome writeBuiltFile(const Options& options, const std::string& path, bool built, SampleFileBytes& file, std::string& reason,
                            bool& sampleFault, uint8_t& changes)
{
    sampleFault = !built;
    changes = built ? file.changes : 0;
    if (!built) return WriteOutcome::failed;
    WriteOutcome outcome = writeFileWhole(path, {{file.bytes, file.size}}, options.force, reason);
    releaseSampleFile(file.file);
    return outcome;
}

WriteOutcome grabSample(const Options& options, ScannedModule& module, uint32_t number, const std::string& path, std::string& reason,
                        bool& sampleFault, uint8_t& changes)
{
    if (options.asPlugin) {
        sampleFault = false;
        changes = 0;
        return grabAsPlugin(options, module, number, path, reason, sampleFault);
    }
    SampleFileBytes file;
    const bool built = buildSampleFileBytes(options, module, module.samples[number - 1], fileNameOf(path), file, reason);
    return writeBuiltFile(options, path, built, file, reason, sampleFault, changes);
}

// Instrument `instrument`'s file, as `plan` lays it out.
WriteOutcome grabInstrument(const Options& options, ScannedModule& module, const ModuleInstrument& instrument, const InstrumentPlan& plan,
                            const std::string& path, std::string& reason, bool& sampleFault, uint8_t& changes)
{
    SampleFileBytes file;
    const bool built = buildInstrumentFileBytes(module, instrument, plan, fileNameOf(path), file, reason);
    return writeBuiltFile(options, path, built, file, reason, sampleFault, changes);
}

// What the reading of a damaged instrument header mended, for its warning.
std::string repairsText(uint8_t repairs)
{
    static const char* const texts[6] = {"envelope points past the format's limit left out", "envelope loop points past the last point moved onto it",
                                         "keys that name a sample the module lacks play nothing", "keys that name a note past B-9 play their own",
                                         "the header is cut by the end of the file", "a vibrato past the format's range held to it"};
    std::string text;
    for (int bit = 0; bit < 6; ++bit)
        if (repairs & (1u << bit)) text += (text.empty() ? "" : "; ") + std::string(texts[bit]);
    return text;
}

// The module's SoundFont of `instruments`.
WriteOutcome grabSoundFont(const Options& options, ScannedModule& module, const std::vector<const ModuleInstrument*>& instruments,
                           const std::string& path, std::string& reason, bool& sampleFault, uint8_t& changes)
{
    SampleFileBytes file;
    changes = 0;
    sampleFault = !buildSoundFontBytes(module, instruments, file, reason);
    if (sampleFault) return WriteOutcome::failed;
    changes = file.changes;
    WriteOutcome outcome = writeFileWhole(path, {{file.bytes, file.size}}, options.force, reason);
    releaseSampleFile(file.file);
    return outcome;
}

// An instrument's .sfz file, naming its samples' WAVE files.
WriteOutcome grabSfz(const Options& options, ScannedModule& module, const ModuleInstrument& instrument,
                     const std::vector<std::pair<uint32_t, std::string>>& waveNames, const std::string& path, std::string& reason, bool& sampleFault,
                     uint8_t& changes)
{
    SampleFileBytes file;
    changes = 0;
    sampleFault = !buildSfzBytes(module, instrument, waveNames, file, reason);
    if (sampleFault) return WriteOutcome::failed;
    changes = file.changes;
    WriteOutcome outcome = writeFileWhole(path, {{file.bytes, file.size}}, options.force, reason);
    releaseSampleFile(file.file);
    return outcome;
}

// `to` as a path from the folder of `from`, both relative paths with '/'.
std::string relativeTo(const std::string& from, const std::string& to)
{
    size_t common = 0;  // up to the last '/' both share
    for (size_t i = 0; i < from.size() && i < to.size() && from[i] == to[i]; ++i)
        if (from[i] == '/') common = i + 1;
    std::string path;
    for (size_t i = common; i < from.size(); ++i)
        if (from[i] == '/') path += "../";
    return path + to.substr(common);
}

// A name part an SFZ file can name: SFZ reads '=' and '$' as syntax.
std::string sfzNamePart(std::string name)
{
    for (char& c : name)
        if (c == '=' || c == '$') c = '_';
    return name;
}

// Each module's own tracker's instrument format, unless --format chose one.
FileFormat instrumentFormat(const Options& options, const ScannedModule& module)
{
    if (options.formatChosen) return options.format;
    return module.listedFormat == listedIt ? FileFormat::iti : FileFormat::xi;
}

// "84.0 MB", "352.0 KB", "900 bytes".
std::string sizeText(uint64_t bytes)
{
    if (bytes >= (1ull << 30)) return format("%.1f GB", bytes / double(1ull << 30));
    if (bytes >= (1ull << 20)) return format("%.1f MB", bytes / double(1ull << 20));
    if (bytes >= (1ull << 10)) return format("%.1f KB", bytes / double(1ull << 10));
    return format("%llu bytes", static_cast<unsigned long long>(bytes));
}

// What the formats change, for the summary and the JSON report.
}  // namespace

std::string changesText(const uint32_t (&changed)[sampleFileChangeKinds], const char* formatName)
{
    static const char* const changeTexts[sampleFileChangeKinds] = {
        "lowered to 8 bits", "mixed to mono", "rate lowered to the format's largest", "cut at the loop's end", "sustain loop left out",
        "ping-pong loop made forward", "with ping-pong loops unrolled", "with volume envelopes approximated"};
    std::string text;
    for (int bit = 0; bit < sampleFileChangeKinds; ++bit) {
        if (!changed[bit]) continue;
        text += format("%s%u %s", text.empty() ? "" : ", ", changed[bit], changeTexts[bit]);
    }
    return text.empty() ? text : format("to fit %s: ", formatName) + text;
}

namespace {

const char* const changeKeys[sampleFileChangeKinds] = {"loweredTo8Bit",      "mixedToMono",       "rateLimited",       "cutAtLoopEnd",
                                                       "sustainLoopDropped", "pingPongAsForward", "pingPongUnrolled", "envelopeApproximated"};

} // namespace

bool namesPerModule(const std::string& nameTemplate) { return nameTemplate.compare(0, 9, "{module}/") == 0; }

std::string chosenTemplate(const Options& options)
{
    if (!options.nameTemplate.empty()) return options.nameTemplate;
    return options.flat ? flatNameTemplate : defaultNameTemplate;
}

bool NameBook::firstTimeIn(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(lock);
    return swept.insert(folder).second;
}

void NameTurn::take()
{
    if (!ordered || passed) return;
    std::unique_lock<std::mutex> wait(book.lock);
    book.turnReached[index % book.slots].wait(wait, [&] { return book.turn == index; });
}

void NameTurn::pass()
{
    if (!ordered || passed) return;
    take();
    std::lock_guard<std::mutex> hold(book.lock);
    book.turn = index + 1;
    passed = true;
    book.turnReached[(index + 1) % book.slots].notify_one();
}

void grabModule(const Options& options, const Job& job, ScannedModule& module, NameTurn& turn, JobResult& result)
{
    // With --instruments each file is an instrument: the module's own, or
    // one for each sample of a module without them.
    const bool instruments = options.instruments;
    const std::vector<ModuleInstrument> instrumentList = instruments ? moduleInstruments(module) : std::vector<ModuleInstrument>();
    const uint32_t count = static_cast<uint32_t>(instruments ? instrumentList.size() : module.samples.size());
    auto listedNumber = [&](uint32_t place) { return instruments ? instrumentList[place - 1].slot : module.numbers[place - 1]; };
    std::vector<uint32_t> chosen;
    if (options.onlySome) {
        // --only names the numbers the listing shows; the files are planned by
        // the samples' places in the module's list.
        for (uint32_t number : options.numbers) {
            long index = -1;
            for (uint32_t place = 1; place <= count && index < 0; ++place)
                if (listedNumber(place) == number) index = static_cast<long>(place) - 1;
            if (index < 0) {
                result.err += instruments ? format("tarnwick: there is no instrument %u in '%s'\n", number, job.path.c_str())
                                          : format("tarnwick: there is no sample %u in '%s' (list shows the numbers it has)\n", number, job.path.c_str());
                ++result.failed;
                return;
            }
            const uint32_t place = static_cast<uint32_t>(index) + 1;
            if (std::find(chosen.begin(), chosen.end(), place) == chosen.end()) chosen.push_back(place);
        }
        std::sort(chosen.begin(), chosen.end());
    } else {
        for (uint32_t number = 1; number <= count; ++number) chosen.push_back(number);
    }

    const std::string nameTemplate = chosenTemplate(options);
    const FileFormat fileFormat = instruments ? instrumentFormat(options, module) : options.format;
    const std::string extension = formatExtension(fileFormat);
    std::vector<PlannedFile> files;
    std::vector<InstrumentPlan> plans;
    std::set<std::string> ownNames;
    std::set<std::string>& taken = namesPerModule(nameTemplate) ? ownNames : turn.book.taken;
    const bool sampler = instruments && isSamplerFormat(fileFormat);
    std::vector<const ModuleInstrument*> samplerInstruments;  // the chosen ones, for a SoundFont or .sfz files
    std::vector<std::vector<std::pair<uint32_t, std::string>>> waveNames;  // each .sfz file's WAVE files, by slot
    for (uint32_t number : chosen)
        if (sampler) samplerInstruments.push_back(&instrumentList[number - 1]);
    turn.take();
    if (sampler && fileFormat == FileFormat::sf2 && !chosen.empty()) {
        // One SoundFont a module, where its first instrument's file would go,
        // named after the module.
        const ModuleInstrument& first = *samplerInstruments.front();
        std::string relative = expandNameTemplate(nameTemplate, job.moduleName, first.slot, safeNamePart(first.name, instrumentNameBytes), extension);
        const size_t folderEnd = relative.rfind('/');
        relative = (folderEnd == std::string::npos ? std::string() : relative.substr(0, folderEnd + 1)) + job.moduleName + "." + extension;
        const SamplerPlan plan = planSampler(module, samplerInstruments);
        files.push_back(PlannedFile{0, joinPath(options.out, nativePath(takeUniqueName(relative, taken))), "", "", plan.extent, 0,
                                    Planned::soundFont, static_cast<uint32_t>(plan.slots.size())});
    } else if (sampler) {
        // The WAVE files of the samples the instruments play, each once, named
        // as the samples' own files; then an .sfz file an instrument.
        std::vector<std::pair<uint32_t, std::string>> waves;  // slot, relative path
        for (uint32_t slot : planSampler(module, samplerInstruments).slots) {
            const uint32_t place = static_cast<uint32_t>(sampleIndex(module, slot)) + 1;
            const SampleDescriptor& d = module.samples[place - 1];
            const std::string relative = takeUniqueName(
                expandNameTemplate(nameTemplate, job.moduleName, slot, sfzNamePart(safeNamePart(d.name, sampleNameBytes)), "wav"), taken);
            waves.push_back({slot, relative});
            files.push_back(PlannedFile{place, joinPath(options.out, nativePath(relative)), "", "", sampleExtent(d, module.image, FileFormat::wav), 0,
                                        Planned::sample, 0});
        }
        for (const ModuleInstrument* instrument : samplerInstruments) {
            const uint32_t place = static_cast<uint32_t>(instrument - instrumentList.data()) + 1;
            const std::string relative = takeUniqueName(
                expandNameTemplate(nameTemplate, job.moduleName, instrument->slot, safeNamePart(instrument->name, instrumentNameBytes), extension), taken);
            const SamplerPlan plan = planSampler(module, {instrument});
            std::vector<std::pair<uint32_t, std::string>> names;
            for (const auto& [slot, wave] : waves)
                if (std::find(plan.slots.begin(), plan.slots.end(), slot) != plan.slots.end()) names.push_back({slot, relativeTo(relative, wave)});
            waveNames.push_back(names);
            // Its frames are its samples' (an instrument of none makes no
            // file); their bytes are counted once, with the WAVE files.
            files.push_back(PlannedFile{place, joinPath(options.out, nativePath(relative)), "", "", {plan.extent.frames, plan.extent.missingFrames, 0}, 0,
                                        Planned::sfz, static_cast<uint32_t>(plan.slots.size())});
        }
    }
    for (uint32_t number : sampler ? std::vector<uint32_t>() : chosen) {
        std::string name;
        SampleExtent extent{};
        if (instruments) {
            const ModuleInstrument& instrument = instrumentList[number - 1];
            name = safeNamePart(instrument.name, instrumentNameBytes);
            plans.push_back(planInstrument(module, instrument, fileFormat));
            extent = plans.back().extent;
        } else {
            const SampleDescriptor& d = module.samples[number - 1];
            name = safeNamePart(d.name, sampleNameBytes);
            extent = options.asPlugin ? windowFileExtent(d, module.image, options.format == FileFormat::raw)
                                      : sampleExtent(d, module.image, options.format);
        }
        std::string relative = expandNameTemplate(nameTemplate, job.moduleName, listedNumber(number), name, extension);
        files.push_back(PlannedFile{number, joinPath(options.out, nativePath(takeUniqueName(relative, taken))), "", "", extent, 0,
                                    instruments ? Planned::instrument : Planned::sample, instruments ? plans.back().keptSamples : 0});
    }
    turn.pass();
    // "sample 7", "instrument 3" or "the SoundFont", for messages.
    auto labelOf = [&](const PlannedFile& file) -> std::string {
        if (file.kind == Planned::soundFont) return "the SoundFont";
        if (file.kind == Planned::sample) return format("sample %u", module.numbers[file.number - 1]);
        return format("instrument %u", instrumentList[file.number - 1].slot);
    };
    // What the reading mended and what a format leaves out, said once for
    // each instrument, whether or not its file is written.
    for (size_t i = 0; instruments && i < chosen.size(); ++i) {
        const ModuleInstrument& instrument = instrumentList[chosen[i] - 1];
        if (instrument.repairs)
            result.err += format("tarnwick: warning: instrument %u of '%s' has a damaged header, mended: %s\n", instrument.slot, job.path.c_str(),
                                 repairsText(instrument.repairs).c_str());
        if (i < plans.size() && plans[i].droppedSamples)
            result.err += format("tarnwick: warning: instrument %u of '%s' plays more samples than %s holds; %u left out, with their keys\n",
                                 instrument.slot, job.path.c_str(), extension.c_str(), plans[i].droppedSamples);
    }

    // The budget counts every file, also those of descriptors that share
    // one block of data: a module that would pass it writes nothing.
    uint64_t planned = 0;
    for (const PlannedFile& file : files) planned += file.extent.outputBytes;
    const bool packed = module.packedSource.kind != PackedSource::plain;
    uint64_t budget = options.maxOutput;
    if (options.defaultBudget) {
        uint64_t forModule = budgetBytesPerModuleByte * module.moduleBytes;
        if (packed) forModule = std::min(forModule, budgetBytesPerPackedByte * module.fileBytes);
        budget = forModule + budgetBytesPerSample * files.size();
    }
    if (budget && planned > budget) {
        result.err += format("tarnwick: '%s' would write %s of samples, more than its output budget of %s", job.path.c_str(),
                             sizeText(planned).c_str(), sizeText(budget).c_str());
        if (!options.defaultBudget) result.err += " (--max-output)";
        else if (!packed) result.err += format(" (%u bytes per byte of the module and %u per sample)", unsigned(budgetBytesPerModuleByte),
                                               unsigned(budgetBytesPerSample));
        else result.err += format(" (%u bytes per byte of the module as unpacked, at most %u per byte of the packed file, and %u per sample)",
                                  unsigned(budgetBytesPerModuleByte), unsigned(budgetBytesPerPackedByte), unsigned(budgetBytesPerSample));
        result.err += "; nothing of it is saved (--max-output SIZE raises the budget, --max-output none lifts it)\n";
        ++result.failed;
        if (options.json)
            result.out += format("  {\"file\": %s, \"format\": %s, \"files\": [], \"result\": \"over budget\", \"bytes\": %llu, "
                                 "\"budget\": %llu}",
                                 jsonPath(job.path).c_str(), jsonText(module.formatText).c_str(), static_cast<unsigned long long>(planned),
                                 static_cast<unsigned long long>(budget));
        return;
    }

    Options waveOptions = options;
    waveOptions.format = FileFormat::wav;
    waveOptions.smpl = true;
    std::string madeFolder;
    bool folderIsNew = false;  // madeFolder was not there before this job made it
    const bool ownFolders = namesPerModule(nameTemplate);  // every file lies in the module's own folder
    std::set<std::string> sweptHere;                       // the folders this job has looked at for leftovers
    std::string lastFolder;                                // the folder of the file before
    bool lookedAtFolder = false;                           // lastFolder holds one
    bool stopped = false;
    auto skip = [&](PlannedFile& file) {
        file.result = "skipped";
        ++result.skipped;
        if (options.verbose) result.err += format("tarnwick: skipping '%s': it exists (--force replaces it)\n", file.path.c_str());
    };
    for (size_t place = 0; place < files.size(); ++place) {
        PlannedFile& file = files[place];
        if (stopped || stopSignal()) break;
        // The module's loading named the samples its file ends before.
        if (!instruments && module.pastEnd[file.number - 1]) {
            file.result = "missing";
            continue;
        }
        // Nothing to write: a file of no frames holds no sample (and sound
        // libraries refuse to open it). The window saves one all the same.
        if (file.extent.frames == 0 && !options.asPlugin) {
            const uint32_t asked = file.extent.missingFrames;
            if (asked) {
                file.result = "no data";
                ++result.cutShort;
                result.err += format("tarnwick: warning: %s of '%s' is cut short: the module holds none of its %u frames; nothing is saved\n",
                                     labelOf(file).c_str(), job.path.c_str(), asked);
            } else {
                file.result = "empty";
                ++result.empty;
                if (options.verbose) result.err += format("tarnwick: %s of '%s' has no frames; nothing is saved\n", labelOf(file).c_str(), job.path.c_str());
            }
            continue;
        }
        if (options.dryRun) {
            if (!options.force && pathExists(file.path)) {
                skip(file);
                continue;
            }
            file.result = "would write";
            ++result.written;
            if (!options.json) result.out += file.path + "\n";
            continue;
        }
        std::string folder = parentFolder(file.path);
        std::string reason;
        if (!folder.empty() && folder != madeFolder) {
            if (!makeFolders(folder, reason, &folderIsNew)) {
                file.result = "failed";
                file.reason = reason;
                ++result.failed;
                result.err += format("tarnwick: cannot make the folder '%s': %s; the rest of '%s' is not saved\n", folder.c_str(),
                                     reason.c_str(), job.path.c_str());
                stopped = true;
                continue;
            }
            madeFolder = folder;
        }
        // What runs that were killed left in this folder, swept once a batch.
        // A folder this job has just made holds nothing of theirs; one under
        // the module's own folder no other job writes into, so the job keeps
        // count of it alone, and only folders jobs share are booked for the
        // whole batch (under its lock, and kept to the batch's end).
        // Most files go where the one before went: only a change of folder
        // is looked up.
        if (!lookedAtFolder || folder != lastFolder) {
            lookedAtFolder = true;
            lastFolder = folder;
            const std::string writtenIn = folder.empty() ? std::string(".") : folder;
            if (!(folderIsNew && folder == madeFolder) && sweptHere.insert(writtenIn).second &&
                (ownFolders || turn.book.firstTimeIn(writtenIn)))
                removeStaleTemporaries(writtenIn);
        }
        // The move into place refuses a file that is there; a look first
        // only spares the building of a file that would then be refused. In
        // a folder this job has just made no file of this batch is there
        // (their names are unique), so the look could spare nothing.
        if (!options.force && !(folderIsNew && folder == madeFolder) && pathExists(file.path)) {
            skip(file);
            continue;
        }
        bool sampleFault = false;
        WriteOutcome outcome = WriteOutcome::failed;
        switch (file.kind) {
        case Planned::sample:
            // An .sfz file's samples are WAVE files with their loops in a smpl chunk.
            outcome = grabSample(sampler ? waveOptions : options, module, file.number, file.path, reason, sampleFault, file.changes);
            break;
        case Planned::instrument:
            outcome = grabInstrument(options, module, instrumentList[file.number - 1], plans[place], file.path, reason, sampleFault, file.changes);
            break;
        case Planned::soundFont: outcome = grabSoundFont(options, module, samplerInstruments, file.path, reason, sampleFault, file.changes); break;
        case Planned::sfz: {
            const ModuleInstrument& instrument = instrumentList[file.number - 1];
            const size_t which = static_cast<size_t>(std::find(samplerInstruments.begin(), samplerInstruments.end(), &instrument) - samplerInstruments.begin());
            outcome = grabSfz(options, module, instrument, waveNames[which], file.path, reason, sampleFault, file.changes);
            break;
        }
        }
        if (outcome == WriteOutcome::written) {
            if (file.extent.missingFrames) {
                file.result = "cut short";
                ++result.cutShort;
                const uint32_t asked = file.extent.frames + file.extent.missingFrames;
                result.err += format("tarnwick: warning: %s of '%s' is cut short: the module holds %u of its %u frames (%u missing); "
                                     "'%s' has what there is\n",
                                     labelOf(file).c_str(), job.path.c_str(), file.extent.frames, asked, file.extent.missingFrames, file.path.c_str());
            } else {
                file.result = "written";
                ++result.written;
            }
            for (int bit = 0; bit < sampleFileChangeKinds; ++bit)
                if (file.changes & (1u << bit)) ++result.changed[bit];
            if (!options.json) result.out += file.path + "\n";
        } else if (outcome == WriteOutcome::exists) {
            skip(file);
        } else {
            file.result = "failed";
            file.reason = reason;
            ++result.failed;
            if (sampleFault) {  // the sample's fault, not the destination's
                result.err += format("tarnwick: cannot save %s of '%s': %s\n", labelOf(file).c_str(), job.path.c_str(), reason.c_str());
            } else {
                result.err += format("tarnwick: cannot write '%s': %s; the rest of '%s' is not saved\n", file.path.c_str(), reason.c_str(),
                                     job.path.c_str());
                stopped = true;
            }
        }
    }

    if (options.json) {
        result.out += format("  {%s, \"format\": %s, \"files\": [", jsonPathMember("file", job.path).c_str(), jsonText(module.formatText).c_str());
        bool first = true;
        for (const PlannedFile& file : files) {
            if (!*file.result) continue;
            if (file.kind == Planned::soundFont) {
                result.out += format("%s\n    {%s, \"result\": \"%s\", \"soundFont\": true, \"instruments\": %u, \"samples\": %u", first ? "" : ",",
                                     jsonPathMember("path", file.path).c_str(), file.result, static_cast<unsigned>(samplerInstruments.size()),
                                     file.heldSamples);
            } else {
                result.out += format("%s\n    {\"number\": %u, %s, \"result\": \"%s\"", first ? "" : ",",
                                     file.kind == Planned::sample ? module.numbers[file.number - 1] : instrumentList[file.number - 1].slot,
                                     jsonPathMember("path", file.path).c_str(), file.result);
            }
            if (file.kind == Planned::instrument || file.kind == Planned::sfz) {
                result.out += format(", \"instrument\": true, \"samples\": %u", file.heldSamples);
                if (instrumentList[file.number - 1].repairs) result.out += ", \"mended\": " + jsonPath(repairsText(instrumentList[file.number - 1].repairs));
            }
            if (!file.reason.empty()) result.out += ", \"reason\": " + jsonPath(file.reason);
            if (file.extent.missingFrames && (!std::strcmp(file.result, "cut short") || !std::strcmp(file.result, "no data")))
                result.out += format(", \"frames\": %u, \"missingFrames\": %u", file.extent.frames, file.extent.missingFrames);
            if (file.changes) {
                result.out += ", \"changes\": [";
                const char* comma = "";
                for (int bit = 0; bit < sampleFileChangeKinds; ++bit)
                    if (file.changes & (1u << bit)) {
                        result.out += format("%s\"%s\"", comma, changeKeys[bit]);
                        comma = ", ";
                    }
                result.out += "]";
            }
            result.out += "}";
            first = false;
        }
        result.out += "\n  ]}";
    }
}
