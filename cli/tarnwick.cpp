// The command-line tool: lists the samples of modules and saves them, with
// the plug-in's own scanners, decoders and WAV image builder. Files and
// folders are taken in batches, modules are worked on in parallel, and the
// output keeps the order of the command line.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cli/smplChunk.h"
#include "cli/toolDepack.h"
#include "cli/toolFiles.h"
#include "cli/toolNames.h"
#include "samples/sampleExport.h"
#include "samples/wavImage.h"
#include "base/heapBlock.h"
#include "base/byteReader.h"
#include "scan/moduleFormats.h"
#include "scan/scanModule.h"
#include "tarnwickVersion.h"

namespace {

// Turns a command line into a batch of jobs, one for each file found, and runs them on worker
// threads. Options are parsed first, folders are then expanded into jobs, and each worker loads,
// unpacks and scans a module before it lists the samples or saves them. Workers print nothing
// themselves: text and counts go into a JobResult, which the main thread prints in job order. The
// scanner's global table and the global WAVE image are shared under one lock, held for the scan or
// the image build but not for reading or writing files. File names that could meet across modules
// are given out in job order, through a turn passed from job to job.
const char* const usageText =
    "usage: tarnwick list [OPTIONS] PATH...\n"
    "       tarnwick grab [OPTIONS] PATH...\n"
    "       tarnwick --version | --help\n"
    "\n"
    "PATH is a module file (IT, XM, S3M or MOD, also packed in ZIP or gzip:\n"
    "ITZ, XMZ, S3Z, MDZ) or a folder, whose files are tried in name order;\n"
    "files in a folder that are not modules are passed over quietly (in a\n"
    "folder a MOD needs a tracker's tag such as M.K. or 8CHN, and an archive\n"
    "a name such as .itz, .mdz, .zip or .xm.gz). Modules are read in\n"
    "parallel; what is printed keeps the order of the command line.\n"
    "\n"
    "list: print each module's samples: number, name, length in frames, rate\n"
    "as stored, channels, resolution, storage, data offset, loop and sustain\n"
    "loop (kind, first frame, end frame not included).\n"
    "  --json             the same as JSON: one object for one module file,\n"
    "                     an array of them otherwise\n"
    "\n"
    "grab: save each module's samples as WAVE files, each byte as the plug-in\n"
    "exports it, into one folder per module, named \"NNN name.wav\".\n"
    "  -o, --out DIR      write under DIR (made with its parents when missing);\n"
    "                     --out=DIR also works; default: the current folder\n"
    "  --flat             write into DIR itself, with the module's name as a\n"
    "                     prefix: \"module NNN name.wav\"\n"
    "  --name-template T  name the files by T, a relative path in which {module}\n"
    "                     (the file name without its extension), {index} (the\n"
    "                     sample's number, three digits), {name} (the sample's\n"
    "                     name) and {ext} (wav or raw) are replaced; '/' makes\n"
    "                     folders. Default \"{module}/{index} {name}.{ext}\",\n"
    "                     with --flat \"{module} {index} {name}.{ext}\"\n"
    "  --only N,...       save only the samples with these numbers, as list\n"
    "                     prints them; a module that lacks one of them fails\n"
    "  --raw              save each sample's stored bytes instead, whole (both\n"
    "                     channels of split stereo, the ADPCM table, every block\n"
    "                     of compressed data), cut at the end of the file; the\n"
    "                     files end in .raw\n"
    "  --smpl             add a \"smpl\" chunk to each WAVE file with the loop,\n"
    "                     the sustain loop and the base note (middle C at the\n"
    "                     file's rate), for samplers and editors\n"
    "  -f, --force        replace files that exist; without it they are left\n"
    "                     alone and counted as skipped\n"
    "  -n, --dry-run      print the files that would be written; write nothing\n"
    "  --json             report what was written as JSON\n"
    "\n"
    "Names: characters that Windows or POSIX do not allow in file names\n"
    "(< > : \" / \\ | ? *, control bytes) become '_', blanks are trimmed, names\n"
    "that would meet get \" (2)\", \" (3)\", ... Sample names are 8-bit text;\n"
    "bytes of 160 and above are read as Latin-1. A WAVE file never carries a\n"
    "rate of 0: 8363 Hz, the trackers' default, takes its place.\n"
    "\n"
    "Options of both commands:\n"
    "  -r, --recursive    also walk the folders inside folders\n"
    "  -j, --jobs N       work on N modules at a time (default: one per core)\n"
    "  -v, --verbose      also name the files passed over and the skipped ones\n"
    "  --                 end of options\n"
    "\n"
    "Results go to standard output; errors, progress and the closing summary\n"
    "(modules, samples, files written, skipped and failures) to standard error.\n"
    "Every error names the file and the reason. A destination that cannot be\n"
    "written stops that module's grab at its first error.\n"
    "\n"
    "Exit status: 0 success, 1 when some file could not be read, unpacked or\n"
    "saved, 2 for a wrong command line.\n";

constexpr uint32_t trackerDefaultRate = 8363;
// grabModule compares a failure's reason with this text to tell a sample that cannot be built from
// a destination that cannot be written. Only the second stops the module, so grabSample has to
// return exactly this constant.
const char* const tooLargeReason = "the sample is too large to build its WAVE image";
constexpr uint32_t signatureBytes = 1084;  // enough to tell every format and archive apart

enum class Command { list, grab };

// The defaults stand for options not given. An empty nameTemplate leaves the choice to --flat,
// jobs of 0 means one per core, and numbers counts only when onlySome is set.
struct Options {
    Command command = Command::list;
    bool json = false, recursive = false, verbose = false;
    bool raw = false, force = false, flat = false, dryRun = false, smpl = false;
    std::string out = ".";
    std::string nameTemplate;
    bool onlySome = false;
    std::vector<uint32_t> numbers;
    unsigned jobs = 0;
    std::vector<std::string> paths;
};

// One file to work on, in command-line order.
struct Job {
    std::string path;
    std::string moduleName;    // for {module}, unique within the batch
    // Such a file is checked by its first bytes before it is read whole, and is passed over
    // without an error when it is no module. A file named on the command line that turns out not
    // to be a module is a failure.
    bool fromWalk = false;     // found in a folder rather than named
    // When this is not empty, loadJob reports it and does no more. The error travels as a job so
    // that it is printed in its place in the command-line order.
    std::string walkError;     // a path that could not be reached at all
};

// Text is gathered here rather than printed, so that modules worked on at the same time cannot mix
// their lines. The counts are added up by runBatch for the closing summary.
struct JobResult {
    std::string out, err;
    uint32_t modules = 0, samples = 0, written = 0, skipped = 0, failed = 0, passedOver = 0;
    // Set under runBatch's resultLock once the rest is in place; the printing loop waits for it.
    bool done = false;
};

// ---------------------------------------------------------------- text

const char* formatName(uint8_t formatCode)
{
    switch (formatCode) {
    case formatSigned8: return "signed 8-bit";
    case formatUnsigned8: return "unsigned 8-bit";
    case formatDelta8: return "8-bit delta";
    case formatAdpcm4: return "4-bit ADPCM";
    case formatDelta16: return "16-bit delta";
    case formatSigned16: return "signed 16-bit";
    case formatUnsigned16: return "unsigned 16-bit";
    case formatSigned8Stereo: return "signed 8-bit stereo";
    case formatUnsigned8Stereo: return "unsigned 8-bit stereo";
    case formatDelta8Stereo: return "8-bit delta stereo";
    case formatDelta16Stereo: return "16-bit delta stereo";
    case formatSigned16Stereo: return "signed 16-bit stereo";
    case formatUnsigned16Stereo: return "unsigned 16-bit stereo";
    case formatItCompressed8: return "IT compressed 8-bit";
    case formatItCompressed8Scheme215: return "IT 2.15 compressed 8-bit";
    case formatItCompressed16: return "IT compressed 16-bit";
    case formatItCompressed16Scheme215: return "IT 2.15 compressed 16-bit";
    default: return "unknown";
    }
}

const char* loopKindName(uint8_t kind)
{
    switch (kind) {
    case loopForward: return "forward";
    case loopPingPong: return "ping-pong";
    default: return "none";
    }
}

#ifdef _WIN32
// The attribute lets the compiler check the arguments from the second on against the pattern. It
// stands on a declaration of its own because GCC does not accept it in this place on a definition.
std::string format(const char* pattern, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
#endif
std::string format(const char* pattern, ...)
{
    // Formats twice: the first pass writes nothing and returns the length, the second fills a
    // string of that size. A failed first pass gives an empty string.
    va_list arguments;
    va_start(arguments, pattern);
    va_list again;
    // The first vsnprintf uses up its argument list, so the second needs a copy taken beforehand.
    va_copy(again, arguments);
    int length = std::vsnprintf(nullptr, 0, pattern, arguments);
    va_end(arguments);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The size passed counts the closing zero, which lands on the string's own terminator. Without
    // the + 1 the last character would be cut off.
    if (length > 0) std::vsnprintf(&text[0], text.size() + 1, pattern, again);
    va_end(again);
    return text;
}

// Names come from module data: keep what is printable, show the rest as '.'.
std::string printableName(const char* name)
{
    std::string text;
    // The name field may fill all its bytes without a closing zero, so the size is tested before
    // the byte is read.
    for (size_t i = 0; i < sampleNameBytes && name[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        text += (c >= 0x20 && c != 0x7F) ? static_cast<char>(c) : '.';
    }
    return text;
}

// JSON text of 8-bit bytes: quotes and backslashes escaped, controls as
// \u00XX, and with `escapeHighBytes` every byte above 126 too (sample names
// and song messages are 8-bit text of no one code page). File names from the
// file system are UTF-8 (or, natively, whatever bytes they hold) and keep
// their high bytes.
std::string jsonEscaped(const std::string& text, bool escapeHighBytes)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') { out += '\\'; out += static_cast<char>(c); }
        else if (c < 0x20 || c == 0x7F || (escapeHighBytes && c > 0x7F)) out += format("\\u%04x", c);
        else out += static_cast<char>(c);
    }
    return out + "\"";
}

std::string jsonText(const std::string& text) { return jsonEscaped(text, true); }
std::string jsonPath(const std::string& text) { return jsonEscaped(text, false); }

std::string loopText(const SampleLoop& loop)
{
    if (loop.kind == loopNone) return "-";
    // The end is the first frame after the loop: a loop over frames 100 to 199 prints as "forward
    // 100-200".
    return format("%s %u-%u", loopKindName(loop.kind), loop.start, loop.end);
}

std::string loopJson(const SampleLoop& loop)
{
    if (loop.kind == loopNone) return "null";
    return format("{\"kind\": \"%s\", \"start\": %u, \"end\": %u}", loopKindName(loop.kind), loop.start, loop.end);
}

// ---------------------------------------------------------------- modules

// The core's scan table and WAVE image are single instances: one lock
// serialises their use, and each job keeps copies of what it needs.
std::mutex coreLock;

// The image has no destructor behind it: after a successful loadJob the caller has to hand it to
// releaseModule. The descriptors refer to the image, so they are of use only until then.
struct ScannedModule {
    ModuleImage image = {nullptr, 0};
    std::vector<SampleDescriptor> samples;
    std::string songMessage;
    const char* formatText = "";
    char songName[songNameBytes] = {};
};

// MOD is what is left when none of the other three signatures match, not something tested for. The
// answer therefore means something only for an image in which the scan found samples, which
// loadJob makes sure of before the text is used.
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
    // Stopping one byte short of the buffer, which was zeroed above, keeps the title terminated
    // even when the stored field is longer.
    for (uint32_t i = 0; i < title.length && i < songNameBytes - 1; ++i) {
        // The sum is made in 64 bits, so that a title offset near the top of the 32-bit range
        // cannot wrap round to the start of the image.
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
    // "8CHN" matches the first line and "16CH" the second. "1CHN" matches neither: the first line
    // starts at 2, and the second wants a digit where the C stands.
    return (tag[0] >= '2' && tag[0] <= '9' && std::memcmp(tag + 1, "CHN", 3) == 0) ||
           (digit(tag[0]) && digit(tag[1]) && tag[2] == 'C' && (tag[3] == 'H' || tag[3] == 'N'));
}

// Only the text is lowered, and only A to Z, so the tail has to be given in lower case:
// "Song.XM.GZ" ends with ".xm.gz".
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
    // A bare ".gz" is not in the list, so "backup.tar.gz" is passed over in a walk while
    // "song.xm.gz" is unpacked.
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
    // Archives are settled by name alone, since their first bytes do not show what is packed
    // inside.
    if (looksPacked(bytes, size)) return namedLikePackedModule(path);
    // The MOD tag is the last four bytes of the 1084-byte prefix, at 1080. It is looked at only
    // after modImageChannels has accepted the same bytes.
    return isXmImage(bytes, size) || isItImage(bytes, size) || isS3mImage(bytes, size) ||
           (modImageChannels(bytes, size) != 0 && isModTag(bytes + signatureBytes - 4));
}

// Scans an image the job owns. Keeps the image (the descriptors point into
// it) and copies every descriptor the scan made.
void scanOwnImage(ScannedModule& module)
{
    // The lock covers everything from clearing the global table to copying its results. Letting it
    // go earlier would allow another job's scan to replace the table while this one still reads
    // it.
    std::lock_guard<std::mutex> hold(coreLock);
    releaseSampleTable();
    // Cleared by hand before the scan, so that a module without a message does not show the one of
    // the module scanned before it.
    sampleTable.songMessage[0] = '\0';
    sampleTable.image = module.image;
    scanImage();
    // Copies the descriptors themselves, not the references to them, because the table is released
    // below while the job goes on using them.
    for (uint32_t i = 0; i < sampleTable.entries; ++i) module.samples.push_back(*sampleTable.descriptorRefs[i]);
    module.songMessage = sampleTable.songMessage;
    module.formatText = moduleFormat(module.image);
    readSongName(module.image, module.songName);
    // The image has to be taken out of the table before the release that follows, so that the
    // table holds no reference to memory which now belongs to the job alone.
    sampleTable.image = ModuleImage{nullptr, 0};  // the job keeps it
    releaseSampleTable();
}

// Loads, unpacks and scans the job's file. False, with the reason in the
// result, when there is nothing to work on.
bool loadJob(const Job& job, ScannedModule& module, JobResult& result, bool verbose)
{
    // Sorts the outcome into failed, passed over or loaded, and counts it in the result. On true
    // the module's image is the caller's to release; a module scanned without finding samples is
    // released here.
    if (!job.walkError.empty()) {
        result.err += format("tarnwick: cannot read '%s': %s\n", job.path.c_str(), job.walkError.c_str());
        ++result.failed;
        return false;
    }
    std::string reason;
    if (job.fromWalk) {
        std::vector<uint8_t> head;
        // A prefix that cannot be read does not end the job. It falls through to the full read
        // below, which reports the reason if it fails as well.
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
    // Depacking works on module.image in place, so from here on the scan and the descriptors'
    // offsets refer to the unpacked module, not to the archive.
    if (!depackModuleImage(module.image, reason)) {
        result.err += format("tarnwick: cannot unpack '%s': %s\n", job.path.c_str(), reason.c_str());
        ++result.failed;
        return false;
    }
    scanOwnImage(module);
    // The scan gives no error of its own; an empty sample list is the sign that the file is no
    // usable module. In a walk that is no failure, so it does not change the exit status.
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

// ---------------------------------------------------------------- list

void listTable(const Job& job, const ScannedModule& module, JobResult& result)
{
    std::string& out = result.out;
    const size_t count = module.samples.size();
    out += format("%s: %s module, %u sample%s\n", job.path.c_str(), module.formatText, static_cast<unsigned>(count), count == 1 ? "" : "s");
    out += format("%4s  %-27s %10s %7s %-8s %-7s %-26s %10s  %-24s %s\n", "#", "Name", "Length", "Rate", "Channels", "Bits", "Format",
                  "Offset", "Loop", "Sustain loop");
    for (size_t i = 0; i < count; ++i) {
        const SampleDescriptor& d = module.samples[i];
        std::string name = d.name[0] ? printableName(d.name) : "-none-";
        // The format column is printed in two parts, a two-digit code and a name of 23 characters;
        // with the blank between them they fill the 26 characters of the heading. Change the
        // widths in both places.
        out += format("%4u  %-27s %10u %7u %-8s %-7s %2u %-23s %10u  %-24s %s\n", static_cast<unsigned>(i + 1), name.c_str(), d.length, d.rate,
                      (d.flags & sampleFlagStereo) ? "stereo" : "mono", (d.flags & sampleFlag16Bit) ? "16 bit" : "8 bit", d.formatCode,
                      formatName(d.formatCode), d.dataOffset, loopText(d.loop).c_str(), loopText(d.sustainLoop).c_str());
    }
    if (!module.songMessage.empty()) {
        // Trackers end message lines with a bare CR.
        std::string message = module.songMessage;
        for (char& c : message)
            if (c == '\r') c = '\n';
        out += "\nSong message:\n" + message + "\n";
    }
}

// Writes one object without a newline after it, because runBatch puts in the commas and line ends.
// The indent is empty for a single object and two blanks for an element of the array.
void listJson(const Job& job, const ScannedModule& module, JobResult& result, const char* indent)
{
    std::string& out = result.out;
    const std::string in = indent;
    out += format("%s{\n%s  \"file\": %s,\n%s  \"format\": \"%s\",\n%s  \"count\": %u,\n", indent, indent, jsonPath(job.path).c_str(),
                  indent, module.formatText, indent, static_cast<unsigned>(module.samples.size()));
    out += in + "  \"songMessage\": " + jsonText(module.songMessage) + ",\n" + in + "  \"samples\": [";
    for (size_t i = 0; i < module.samples.size(); ++i) {
        const SampleDescriptor& d = module.samples[i];
        // strnlen stops at the field's size, as the name may lack a closing zero. Unlike the
        // table, JSON keeps control bytes, in escaped form, instead of showing dots.
        std::string rawName(d.name, strnlen(d.name, sampleNameBytes));
        out += format("%s\n%s    {\"number\": %u, \"name\": %s, \"length\": %u, \"rate\": %u, \"channels\": %u, \"bits\": %u, ",
                      i ? "," : "", indent, static_cast<unsigned>(i + 1), jsonText(rawName).c_str(), d.length, d.rate, (d.flags & sampleFlagStereo) ? 2 : 1,
                      (d.flags & sampleFlag16Bit) ? 16 : 8);
        out += format("\"formatCode\": %u, \"format\": %s, \"dataOffset\": %u, ", d.formatCode, jsonText(formatName(d.formatCode)).c_str(),
                      d.dataOffset);
        out += "\"loop\": " + loopJson(d.loop) + ", \"sustainLoop\": " + loopJson(d.sustainLoop) + "}";
    }
    out += "\n" + in + "  ]\n" + in + "}";
}

// ---------------------------------------------------------------- grab

// Names are given out in command-line order, so that a batch names its
// files the same way on every run, however its modules are scheduled. A
// template that starts with a folder per module needs no order: module
// names are unique, so each module names its files on its own.
struct NameBook {
    std::mutex lock;
    std::unique_ptr<std::condition_variable[]> turnReached;  // one per job: wakes that job alone
    size_t turn = 0;
    std::set<std::string> taken;
};
NameBook nameBook;

// "{module}/" is nine characters long. The default flat template starts with "{module} " and so
// takes the ordered way, as does "{name}.{ext}", where two modules may both have a "kick".
bool namesPerModule(const std::string& nameTemplate) { return nameTemplate.compare(0, 9, "{module}/") == 0; }

// Holds a job's turn in the name book from its first name to its end; a job
// that names nothing still takes and passes its turn.
struct NameTurn {
    size_t index;
    // False when the module's names cannot meet another's; take and pass then do nothing.
    bool ordered;
    bool passed = false;
    NameTurn(size_t jobIndex, bool inOrder) : index(jobIndex), ordered(inOrder) {}
    void take()
    {
        // Blocks until each job before this one has passed its turn. This cannot wait on a job
        // nobody has started, since workers claim jobs in rising order and lower numbers are
        // already taken.
        if (!ordered || passed) return;
        std::unique_lock<std::mutex> wait(nameBook.lock);
        nameBook.turnReached[index].wait(wait, [&] { return nameBook.turn == index; });
    }
    void pass()
    {
        if (!ordered || passed) return;
        // Waiting here too covers a job that failed before it named anything. If it moved the turn
        // on early, the jobs still ahead of it would find the turn gone past them and wait for
        // ever.
        take();
        std::lock_guard<std::mutex> hold(nameBook.lock);
        nameBook.turn = index + 1;
        passed = true;
        // The last job wakes a slot that no job waits on; the array has one more entry than there
        // are jobs for this.
        nameBook.turnReached[index + 1].notify_one();
    }
    // Passing in the destructor covers each early return. A single turn not passed on would hang
    // the jobs after it.
    ~NameTurn() { pass(); }
};

// One file of the plan, with its outcome filled in as the module is saved. An empty result marks a
// file not reached because an earlier error stopped the module; the pointer refers to string
// literals and owns nothing.
struct PlannedFile {
    uint32_t number;
    std::string path;
    const char* result;
    std::string reason;
};

std::string nativePath(const std::string& relative)
{
    // Meant for the relative name alone. The user's --out folder is joined afterwards and keeps
    // the separators it was typed with.
    std::string path = relative;
    for (char& c : path)
        if (c == '/') c = nativeSeparator;
    return path;
}

std::string parentFolder(const std::string& path)
{
    // Windows accepts both separators, so the later of the two counts. "out/song/001 kick.wav"
    // gives "out/song"; a path without a separator gives an empty string, for which grabModule
    // makes no folder.
    size_t cut = path.find_last_of(nativeSeparator == '/' ? "/" : "/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Builds sample `number`'s file and writes it. Returns the outcome, with the
// reason of a failure.
WriteOutcome grabSample(const Options& options, ScannedModule& module, uint32_t number, const std::string& path, std::string& reason)
{
    // A copy, because the rate may be changed below while the module's own descriptor keeps the
    // stored one. The number counts from 1 and must be within the list, as grabModule has checked.
    SampleDescriptor descriptor = module.samples[number - 1];
    // A table private to this call, holding just the image and the title. The scanner's global
    // table may belong to another job by now.
    SampleTable table = {};
    table.image = module.image;
    std::memcpy(table.songName, module.songName, songNameBytes);
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    // The bytes as the plug-in's window saves them.
    if (options.raw) {
        sampleExportBytes(descriptor, table, true, bytes, size);
        return writeFileWhole(path, {{bytes, size}}, options.force, reason);
    }
    if (descriptor.rate == 0) descriptor.rate = trackerDefaultRate;
    uint8_t* image = nullptr;
    {
        // Built under the lock because the exporter leaves its WAVE image in the global wavImage.
        // Taking the pointer over and clearing the global lets the file be written after the lock
        // is gone, so that one slow disk write does not hold up every scan.
        std::lock_guard<std::mutex> hold(coreLock);
        if (!sampleExportBytes(descriptor, table, false, bytes, size)) size = 0;
        image = wavImage;
        wavImage = nullptr;  // this job owns the block now
    }
    // A failed export was turned into size 0 above. The block has been taken over in that case
    // too, so it is released before leaving.
    if (size == 0) {
        releaseBlock(image);
        reason = tooLargeReason;
        return WriteOutcome::failed;
    }
    WriteOutcome outcome;
    if (options.smpl) {
        // Uses the rate after the default was put in, so that the chunk agrees with the file: a
        // stored rate of 0 becomes 8363, which is 119574 nanoseconds per frame.
        std::vector<uint8_t> chunk = smplChunk(descriptor, descriptor.rate, descriptor.length);
        uint8_t head[36];
        // withChunk returns pieces that point into image, chunk and head, so all three have to
        // live until the write returns. A chunk with one loop is 8 + 36 + 24 = 68 bytes, and the
        // RIFF size in head grows by as much.
        outcome = writeFileWhole(path, withChunk(image, size, chunk, head), options.force, reason);
    } else {
        outcome = writeFileWhole(path, {{image, size}}, options.force, reason);
    }
    // Released after the write, because the pieces passed to it are read straight from this block.
    releaseBlock(image);
    return outcome;
}

std::string chosenTemplate(const Options& options)
{
    // A template given by the user wins over --flat. runJob and grabModule both ask here, so the
    // choice between ordered and separate names rests on the same template the names are made
    // from.
    if (!options.nameTemplate.empty()) return options.nameTemplate;
    return options.flat ? flatNameTemplate : defaultNameTemplate;
}

// Works in three steps: choose the samples, name all their files, then write them. Naming
// everything first keeps the job's turn in the name book short.
void grabModule(const Options& options, const Job& job, ScannedModule& module, NameTurn& turn, JobResult& result)
{
    const uint32_t count = static_cast<uint32_t>(module.samples.size());
    std::vector<uint32_t> chosen;
    if (options.onlySome) {
        for (uint32_t number : options.numbers) {
            // One missing number fails the whole module before a file is named or written. This
            // also rules out 0, which parseNumbers lets through.
            if (number < 1 || number > count) {
                result.err += format("tarnwick: there is no sample %u in '%s', which lists samples 1 to %u\n", number, job.path.c_str(), count);
                ++result.failed;
                return;
            }
            // Repeats are dropped and the rest sorted, so "3,1,3" saves samples 1 and 3 in that
            // order. Otherwise the second 3 would get a name of its own and be saved twice.
            if (std::find(chosen.begin(), chosen.end(), number) == chosen.end()) chosen.push_back(number);
        }
        std::sort(chosen.begin(), chosen.end());
    } else {
        for (uint32_t number = 1; number <= count; ++number) chosen.push_back(number);
    }

    const std::string nameTemplate = chosenTemplate(options);
    const std::string extension = options.raw ? "raw" : "wav";
    std::vector<PlannedFile> files;
    std::set<std::string> ownNames;
    // With a folder per module the names need to be unique only among themselves, so a local set
    // does and no turn is waited for.
    std::set<std::string>& taken = namesPerModule(nameTemplate) ? ownNames : nameBook.taken;
    turn.take();
    for (uint32_t number : chosen) {
        const SampleDescriptor& d = module.samples[number - 1];
        std::string relative = expandNameTemplate(nameTemplate, job.moduleName, number, safeNamePart(d.name, sampleNameBytes), extension);
        files.push_back(PlannedFile{number, joinPath(options.out, nativePath(takeUniqueName(relative, taken))), "", ""});
    }
    // Passed on before any file is written, so that the next job can name its files while this one
    // is still saving.
    turn.pass();

    std::string madeFolder;
    bool stopped = false;
    for (PlannedFile& file : files) {
        if (stopped) break;
        // Tested before the sample is built, to save the work, and in a dry run too, so that its
        // counts match what a real run would skip.
        if (!options.force && pathExists(file.path)) {
            file.result = "skipped";
            ++result.skipped;
            if (options.verbose) result.err += format("tarnwick: skipping '%s': it exists (--force replaces it)\n", file.path.c_str());
            continue;
        }
        if (options.dryRun) {
            file.result = "would write";
            ++result.written;
            if (!options.json) result.out += file.path + "\n";
            continue;
        }
        std::string folder = parentFolder(file.path);
        std::string reason;
        // Remembers the last folder made, so a module saved into one folder asks for it once. A
        // template that spreads samples over several folders asks again at each change.
        if (!folder.empty() && folder != madeFolder) {
            if (!makeFolders(folder, reason)) {
                file.result = "failed";
                file.reason = reason;
                ++result.failed;
                result.err += format("tarnwick: cannot make the folder '%s': %s; the rest of '%s' is not saved\n", folder.c_str(),
                                     reason.c_str(), job.path.c_str());
                // The samples after this one would go to the same destination, so the module ends
                // here with one error instead of one for each sample. Files already written stay.
                stopped = true;
                continue;
            }
            madeFolder = folder;
        }
        WriteOutcome outcome = grabSample(options, module, file.number, file.path, reason);
        if (outcome == WriteOutcome::written) {
            file.result = "written";
            ++result.written;
            if (!options.json) result.out += file.path + "\n";
        } else if (outcome == WriteOutcome::exists) {
            // The write can itself report that the file exists, which covers one that appeared
            // after the test above. It counts as skipped, just as there.
            file.result = "skipped";
            ++result.skipped;
            if (options.verbose) result.err += format("tarnwick: skipping '%s': it exists (--force replaces it)\n", file.path.c_str());
        } else {
            file.result = "failed";
            file.reason = reason;
            ++result.failed;
            if (reason == tooLargeReason) {  // the sample's fault, not the destination's
                result.err += format("tarnwick: cannot save sample %u of '%s': %s\n", file.number, job.path.c_str(), reason.c_str());
            } else {
                result.err += format("tarnwick: cannot write '%s': %s; the rest of '%s' is not saved\n", file.path.c_str(), reason.c_str(),
                                     job.path.c_str());
                stopped = true;
            }
        }
    }

    if (options.json) {
        result.out += format("  {\"file\": %s, \"format\": \"%s\", \"files\": [", jsonPath(job.path).c_str(), module.formatText);
        bool first = true;
        for (const PlannedFile& file : files) {
            // Files after the stop have no outcome and are left out of the report. The comma hangs
            // on what was printed, not on the index, for the same reason.
            if (!*file.result) continue;
            result.out += format("%s\n    {\"number\": %u, \"path\": %s, \"result\": \"%s\"", first ? "" : ",", file.number,
                                 jsonPath(file.path).c_str(), file.result);
            if (!file.reason.empty()) result.out += ", \"reason\": " + jsonPath(file.reason);
            result.out += "}";
            first = false;
        }
        result.out += "\n  ]}";
    }
}

// ---------------------------------------------------------------- batch

void runJob(const Options& options, const Job& job, size_t index, JobResult& result)
{
    ScannedModule module;
    if (options.command == Command::list) {
        if (!loadJob(job, module, result, options.verbose)) return;
        // The condition has to agree with jsonArray in runBatch: a single file named on the
        // command line is printed as a bare object, anything else as an indented element of the
        // array.
        if (options.json) listJson(job, module, result, options.paths.size() == 1 && !job.fromWalk ? "" : "  ");
        else listTable(job, module, result);
    } else {
        // Made before loading, so that its destructor passes the turn on even when the module
        // cannot be loaded.
        NameTurn turn(index, !namesPerModule(chosenTemplate(options)));
        if (!loadJob(job, module, result, options.verbose)) return;
        grabModule(options, job, module, turn, result);
    }
    // Reached after grabModule's early returns as well; where loadJob returned false, this
    // function has already been left.
    releaseModule(module.image);
}

// Files and folders into jobs, in command-line order; a folder's entries in
// name order, its folders walked only with --recursive.
void collectJobs(const Options& options, const std::string& path, bool fromWalk, std::vector<Job>& jobs)
{
    std::string reason;
    PathKind kind = pathKind(path, reason);
    if (kind == PathKind::folder) {
        std::vector<std::string> names;
        if (!listFolder(path, names, reason)) {
            // A folder that cannot be listed becomes a job carrying the reason. It is thus counted
            // as failed and reported in order, while the rest of the batch goes on.
            Job job;
            job.path = path;
            job.walkError = reason;
            jobs.push_back(job);
            return;
        }
        for (const std::string& name : names) {
            std::string inner = joinPath(path, name);
            std::string ignored;
            PathKind innerKind = pathKind(inner, ignored);
            // A subfolder without --recursive is left out without a count or message, and so is an
            // entry that is neither a file nor a folder.
            if (innerKind == PathKind::folder) {
                if (options.recursive) collectJobs(options, inner, true, jobs);
            } else if (innerKind == PathKind::file) {
                Job job;
                job.path = inner;
                job.fromWalk = true;
                jobs.push_back(job);
            }
        }
        return;
    }
    Job job;
    job.path = path;
    job.fromWalk = fromWalk;
    // A missing path still gets a job, which turns into an error when it is loaded.
    if (kind == PathKind::missing) job.walkError = reason;
    jobs.push_back(job);
}

bool stderrIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

int runBatch(const Options& options)
{
    std::vector<Job> jobs;
    for (const std::string& path : options.paths) collectJobs(options, path, false, jobs);
    // {module} names, unique over the batch in command-line order.
    std::set<std::string> moduleNames;
    // Done before any thread starts, so the names depend on the command line alone. "a/song.it"
    // and "b/song.it" become "song" and "song (2)".
    for (Job& job : jobs) {
        std::string name = moduleNamePart(job.path);
        job.moduleName = takeUniqueName(name, moduleNames);
    }

    if (options.command == Command::grab && !options.dryRun) {
        std::string reason;
        // Made once before the work starts, so that a bad --out ends the run with one message
        // instead of one per module.
        if (!makeFolders(options.out, reason)) {
            std::fprintf(stderr, "tarnwick: cannot make the folder '%s': %s\n", options.out.c_str(), reason.c_str());
            return 1;
        }
    }

    // Has to be in place before the first worker starts. With 3 jobs there are 4 slots, and the
    // last job notifies slot 3.
    nameBook.turnReached.reset(new std::condition_variable[jobs.size() + 1]);
    std::vector<JobResult> results(jobs.size());
    std::mutex resultLock;
    std::condition_variable resultReady;
    std::atomic<size_t> nextJob{0};
    // hardware_concurrency may return 0 when the number of cores is not known, hence the lower
    // bound of 1.
    unsigned workers = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    // More workers than jobs would have nothing to do: -j 8 with 3 files starts 3. An empty folder
    // gives no jobs, and the one worker left ends at once.
    if (workers > jobs.size()) workers = static_cast<unsigned>(std::max<size_t>(1, jobs.size()));

    auto work = [&] {
        // fetch_add gives each index to one worker, in rising order. The name turns rely on that
        // order: a job waits only for lower numbers, which some worker has already claimed.
        for (size_t index; (index = nextJob.fetch_add(1)) < jobs.size();) {
            JobResult result;
            runJob(options, jobs[index], index, result);
            std::lock_guard<std::mutex> hold(resultLock);
            // The job runs without resultLock, which is held just to hand over the result. done is
            // set after the move, because the move would overwrite it.
            results[index] = std::move(result);
            results[index].done = true;
            resultReady.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < workers; ++i) threads.emplace_back(work);
    // Together with the loop above, which starts at 1, this makes the full number of workers. The
    // main thread is kept for printing.
    std::thread lastWorker(work);

    const bool jsonArray = options.json && !(jobs.size() == 1 && options.paths.size() == 1 && !jobs[0].fromWalk && options.command == Command::list);
    const bool progress = jobs.size() > 1 && stderrIsTerminal();
    if (jsonArray) std::fputs("[\n", stdout);
    JobResult total;
    bool firstOut = true;
    // Waits for the results by index, not as they finish, so a quick job may sit ready behind a
    // slow one. Moving a result out frees its text once it is printed.
    for (size_t index = 0; index < jobs.size(); ++index) {
        JobResult result;
        {
            std::unique_lock<std::mutex> wait(resultLock);
            resultReady.wait(wait, [&] { return results[index].done; });
            result = std::move(results[index]);
        }
        // Goes back to the start of the line and clears it, so that messages and file names do not
        // run into the progress text.
        if (progress) std::fputs("\r\033[K", stderr);
        std::fputs(result.err.c_str(), stderr);
        if (!result.out.empty()) {
            // The separator goes in front of each output after the first. Jobs that failed or were
            // passed over have no output and so leave no stray comma or blank line.
            if (options.json && !firstOut) std::fputs(",\n", stdout);
            else if (!options.json && !firstOut && options.command == Command::list) std::fputs("\n", stdout);
            std::fputs(result.out.c_str(), stdout);
            firstOut = false;
        }
        // Sent out before the progress line goes to standard error; otherwise buffered output
        // could show up after it on a terminal.
        std::fflush(stdout);
        if (progress) std::fprintf(stderr, "[%u/%u] %s", static_cast<unsigned>(index + 1), static_cast<unsigned>(jobs.size()), jobs[index].path.c_str());
        total.modules += result.modules;
        total.samples += result.samples;
        total.written += result.written;
        total.skipped += result.skipped;
        total.failed += result.failed;
        total.passedOver += result.passedOver;
    }
    for (std::thread& thread : threads) thread.join();
    lastWorker.join();
    if (progress) std::fputs("\r\033[K", stderr);
    // When no job had output, the opening bracket already ended its line, so the closing one
    // follows directly and the result is an empty array.
    if (jsonArray) std::fputs(firstOut ? "]\n" : "\n]\n", stdout);
    else if (options.json && !firstOut) std::fputs("\n", stdout);
    std::fflush(stdout);

    std::string summary = format("tarnwick: %u module%s, %u sample%s", total.modules, total.modules == 1 ? "" : "s", total.samples,
                                 total.samples == 1 ? "" : "s");
    if (options.command == Command::grab) {
        summary += format(options.dryRun ? ", %u file%s to write" : ", %u file%s written", total.written, total.written == 1 ? "" : "s");
        summary += format(", %u skipped", total.skipped);
        if (total.skipped) summary += " (they exist; --force replaces them)";
    }
    summary += format(", %u failed", total.failed);
    if (total.passedOver) summary += format(", %u other file%s passed over", total.passedOver, total.passedOver == 1 ? "" : "s");
    std::fprintf(stderr, "%s\n", summary.c_str());
    // Skipped files and files passed over in a walk do not count as failures.
    return total.failed ? 1 : 0;
}

// ---------------------------------------------------------------- command line

// "3,1,7" into sample numbers; false on anything else.
bool parseNumbers(const std::string& text, std::vector<uint32_t>& numbers)
{
    numbers.clear();
    const char* cursor = text.c_str();
    // Each round reads one number and the comma after it. "1,,2" fails because the second round
    // starts on a comma, and an empty text fails at the end for having no numbers.
    while (*cursor) {
        if (*cursor < '0' || *cursor > '9') return false;
        uint32_t number = 0;
        while (*cursor >= '0' && *cursor <= '9') {
            number = number * 10 + static_cast<uint32_t>(*cursor++ - '0');
            // Tested after each digit, so the value is at most 100000 * 10 + 9 before it is
            // refused and cannot overflow. 100000 itself still passes.
            if (number > 100000) return false;
        }
        numbers.push_back(number);
        if (*cursor == ',') {
            ++cursor;
            // Without this a list ending in a comma, such as "1,4,", would be accepted.
            if (!*cursor) return false;
        } else if (*cursor) {
            return false;
        }
    }
    return !numbers.empty();
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "tarnwick: %s\n(tarnwick --help explains every option)\n", message.c_str());
    return 2;
}

// Parses the options after the command. Returns 0, or the exit status of a
// wrong command line (its message already printed).
int parseOptions(const std::vector<std::string>& arguments, Options& options)
{
    const bool grab = options.command == Command::grab;
    const char* commandName = grab ? "grab" : "list";
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        // An empty argument and a lone "-" count as paths, as does everything after "--". Paths
        // and options may be mixed.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            options.paths.push_back(argument);
            continue;
        }
        std::string value;
        bool hasValue = false;
        size_t equals = argument.find('=');
        // Only long options are split, at the first '=', so "--out=a=b" gives the value "a=b". The
        // short form takes its value from the next argument.
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
            hasValue = true;
        }
        auto takeValue = [&](std::string& into) {
            if (hasValue) { into = value; return true; }
            if (i + 1 >= arguments.size()) return false;
            // Moves the outer loop's index on, so that the value is not read again as an option or
            // a path. It is taken as it stands, even with a leading '-'.
            into = arguments[++i];
            return true;
        };
        // An option that takes no value but was given one, such as "--json=1", matches no branch
        // and ends in the unknown option error. The grab options end there too when the command is
        // list.
        auto noValue = [&] { return !hasValue; };

        if (argument == "--") optionsEnded = true;
        else if ((argument == "--recursive" || argument == "-r") && noValue()) options.recursive = true;
        else if ((argument == "--verbose" || argument == "-v") && noValue()) options.verbose = true;
        else if (argument == "--json" && noValue()) options.json = true;
        else if (argument == "--jobs" || argument == "-j") {
            std::string text;
            std::vector<uint32_t> number;
            // parseNumbers also accepts lists and 0, so both are ruled out here.
            if (!takeValue(text) || !parseNumbers(text, number) || number.size() != 1 || number[0] == 0 || number[0] > 256)
                return usageError(std::string("--jobs wants a number of modules at a time, 1 to 256"));
            options.jobs = number[0];
        } else if (grab && argument == "--raw" && noValue()) options.raw = true;
        else if (grab && (argument == "--force" || argument == "-f") && noValue()) options.force = true;
        else if (grab && argument == "--flat" && noValue()) options.flat = true;
        else if (grab && (argument == "--dry-run" || argument == "-n") && noValue()) options.dryRun = true;
        else if (grab && argument == "--smpl" && noValue()) options.smpl = true;
        else if (grab && (argument == "--out" || argument == "-o")) {
            if (!takeValue(options.out) || options.out.empty()) return usageError("--out wants a folder");
        } else if (grab && argument == "--name-template") {
            if (!takeValue(options.nameTemplate)) return usageError("--name-template wants a template such as '{module}/{index} {name}.{ext}'");
            // Checked while parsing, so that a bad template is refused before any module is read.
            std::string problem = nameTemplateProblem(options.nameTemplate);
            if (!problem.empty()) return usageError(problem);
        } else if (grab && argument == "--only") {
            std::string text;
            if (!takeValue(text) || !parseNumbers(text, options.numbers))
                return usageError("--only wants sample numbers such as 1,4,7, not '" + text + "'");
            options.onlySome = true;
        } else {
            // Prints the argument as typed, since the local copy may have lost its "=value" part.
            return usageError(format("%s: unknown option '%s'", commandName, arguments[i].c_str()));
        }
    }
    // Checked after the loop, because the two options can come in either order.
    if (options.raw && options.smpl) return usageError("--smpl adds a chunk to WAVE files; --raw saves no WAVE files");
    if (options.paths.empty()) return usageError(format("%s: no file or folder given", commandName));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // The same bytes as natively: UTF-8 text, LF line ends.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    std::vector<std::string> arguments = programArguments(argc, argv);
    if (arguments.size() < 2) {
        // A call without a command is an error: the help goes to standard error with status 2,
        // while --help prints it to standard output with status 0.
        std::fputs(usageText, stderr);
        return 2;
    }
    const std::string& command = arguments[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("tarnwick %s\n", TARNWICK_VERSION_TEXT);
        return 0;
    }
    Options options;
    if (command == "list") options.command = Command::list;
    else if (command == "grab") options.command = Command::grab;
    else return usageError("unknown command '" + command + "'; the commands are list and grab");

    std::vector<std::string> rest(arguments.begin() + 2, arguments.end());
    // Looked for before the options are parsed, so that help is shown even when another option on
    // the line is wrong.
    for (const std::string& argument : rest) {
        if (argument == "--help" || argument == "-h") {
            std::fputs(usageText, stdout);
            return 0;
        }
    }
    int status = parseOptions(rest, options);
    if (status != 0) return status;
    return runBatch(options);
}
