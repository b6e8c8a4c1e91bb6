/*
 * Turns the words of the command line into an Options record and holds the help text that
 * describes them. parseOptions reads the arguments once from left to right, using small parsers
 * for number lists and sizes, and then checks the choices against each other, so that the order in
 * which options are given does not decide whether they fit together. A mistake goes through
 * usageError, which prints one message and hands back the exit status. The help text is put
 * together once, before main runs, from fixed text and the names of the formats the scan knows.
 */
#include "cli/toolOptions.h"

#include <cstdio>

#include "cli/toolFormats.h"
#include "cli/toolNames.h"
#include "cli/toolText.h"

namespace {

// The width for the paragraphs filled at run time. The fixed help text further down is broken by
// hand and does not follow this value.
constexpr size_t usageColumns = 72;

// Words filled into lines of at most usageColumns characters.
std::string fillLines(const std::string& text)
{
    std::string out, line, word;
    // Runs one step past the end, where the missing character counts as a blank; without that step
    // the last word would be lost.
    for (size_t at = 0; at <= text.size(); ++at) {
        if (at < text.size() && text[at] != ' ') {
            word += text[at];
            continue;
        }
        // Several blanks in a row, or one at the start, end no word and so leave no gap in the
        // output.
        if (word.empty()) continue;
        // The 1 is the blank between line and word. A line of 65 takes a word of 6 (72 in all) but
        // not one of 7. A word longer than the limit is not broken; it gets a line of its own.
        if (!line.empty() && line.size() + 1 + word.size() > usageColumns) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    }
    // Text with any word in it ends with a line break, and text without words gives an empty
    // result, so callers add just the blank line between paragraphs.
    return line.empty() ? out : out + line + "\n";
}

// Fixed text with its own line breaks; it comes first, and the blank line at its end sets it off
// from the paragraphs of usagePaths.
const char* const usageCommands =
    "usage: tarnwick list [OPTIONS] PATH...\n"
    "       tarnwick grab [OPTIONS] PATH...\n"
    "       tarnwick --version | --help\n"
    "\n";

// The formats' names come from the scan's table of formats.
std::string usagePaths()
{
    // These paragraphs are filled at run time because the lists of names put into them come from
    // calls and have no fixed length. Line breaks must not be written into the text itself:
    // fillLines splits at blanks only and would count a break as part of a word.
    return fillLines("PATH is a module file (of any format below, also packed in ZIP or gzip: " + packedNamesText() +
                     ") or a folder, whose files are tried in name order; files in a folder that are not modules are passed "
                     "over quietly (an archive needs a name such as .itz, .mdz, .zip or .xm.gz), but a file that starts "
                     "like a module and cannot be read is a failure, and so is an entry the walk cannot look at or a "
                     "folder it cannot enter. With -r the walk stays inside the folders named: a link that leads out of "
                     "them is named and passed over. A file named on the command line is told from its first bytes "
                     "before it is read. Modules are read in parallel, at most 1 GiB of module files in memory at once "
                     "(a larger file waits until it is alone); what is printed keeps the order of the command line.") +
           "\n" +
           fillLines("The tool reads " + formatNamesText(false, " and ") +
                     " itself. Every other module is offered to libxmp, which reads some 90 formats (MED, 669, FAR, MDL, "
                     "STM, PTM, ULT, AMF, DBM, OKT, ...) in a process of its own, with a memory and a time limit: a module "
                     "that crashes or hangs it fails alone. Its samples have libxmp's numbers and frames, and the listing "
                     "names libxmp and the format it found. In a folder, only files named as such modules (song.med, "
                     "med.song) are offered to it.") +
           "\n";
}

// The part of the help that needs no filling, apart from the @WINDOW@ mark that usage() replaces.
// It restates things fixed in code: the names in the formatNames table, the size units of
// parseSize and the default templates of toolNames.cpp. Nothing ties the two together, so a change
// to one of those has to be made here by hand.
const char* const usageRest =
    "The samples are found through each format's own tables: the IT sample\n"
    "list, the S3M instruments, the XM instruments by the sizes stored, the\n"
    "headers of a MOD (any tracker's tag, or the 15-sample Soundtracker\n"
    "layout) or MTM, the module inside a UMX package. Each sample has the\n"
    "module's own number; empty slots are left out. The listing names the\n"
    "scan it used.\n"
    "  --as-plugin        list and save exactly what the plug-in's Song\n"
    "                     information window does (@WINDOW@), numbered\n"
    "                     in the order it finds them; grab then writes the\n"
    "                     window's files byte for byte: its WAVE images (with\n"
    "                     the plug-in's text trailer, no smpl chunk) or, with\n"
    "                     --raw, the stored bytes\n"
    "\n"
    "list: print each module's samples: number, name, length in frames, rate\n"
    "as stored, channels, resolution, storage, data offset, loop and sustain\n"
    "loop (kind, first frame, end frame not included).\n"
    "  --json             the same as JSON: one object for one module file,\n"
    "                     an array of them otherwise\n"
    "  --only N,...       list only the samples with these numbers; a module\n"
    "                     that lacks one of them fails\n"
    "Names are read as Latin-1 text and shown without trailing blanks; in\n"
    "JSON \"nameHex\" keeps the bytes stored, and a path that is not UTF-8\n"
    "has its bytes in \"fileHex\" (grab: \"pathHex\"). A ZIP archive gives\n"
    "its first module, else its largest file; the listing says which, and\n"
    "how many modules it holds. In the table, control characters in a path\n"
    "are shown as \\xNN and a path that is not UTF-8 is read as Latin-1.\n"
    "\n"
    "A damaged module, whose file ends before samples its tables describe,\n"
    "is named once (\"the file ends at byte N; samples 19-42 lie past it\"),\n"
    "those samples are listed as missing (in JSON \"missing\": true; grab\n"
    "gives them the result \"missing\"), and the run ends with status 1.\n"
    "\n"
    "grab: save each module's samples, one file each, into one folder per\n"
    "module, named \"NNN name.EXT\". Every file holds the samples as the\n"
    "plug-in decodes them, and their names: the sample's, the song's and the\n"
    "program's.\n"
    "  --format F         the kind of file (default wav):\n"
    "                       wav   RIFF/WAVE, with a LIST/INFO chunk (INAM the\n"
    "                             sample, IPRD the song, ISFT the program) and\n"
    "                             a smpl chunk (the loop, the sustain loop and\n"
    "                             the base note, middle C at the file's rate)\n"
    "                       aiff  AIFF, the loops as markers of its INST chunk\n"
    "                             (held: the sustain loop, else the loop;\n"
    "                             released: the loop) and the base note\n"
    "                       flac  FLAC, lossless, at the flac encoder's level 5;\n"
    "                             TITLE, ALBUM and LOOPSTART/LOOPLENGTH tags,\n"
    "                             and the WAVE file's chunks as flac\n"
    "                             --keep-foreign-metadata keeps them\n"
    "                       its   Impulse Tracker sample, with both loops and\n"
    "                             the sample's settings: from IT its volume,\n"
    "                             global volume, default pan (and whether it is\n"
    "                             on), vibrato speed, depth, rate and wave and\n"
    "                             C5 speed as stored; from XM the volume, the\n"
    "                             pan (0..255 made IT's 0..64, always on) and\n"
    "                             the instrument's vibrato (depth doubled, the\n"
    "                             sweep as IT's rate, a ramp up as a ramp down);\n"
    "                             from S3M, MOD and MTM the volume; the rest at\n"
    "                             IT's defaults (global volume 64, pan off)\n"
    "                       s3i   Scream Tracker 3 instrument: the S3M sample\n"
    "                             header (volume, loop, C2 speed) and unsigned\n"
    "                             points; stereo is mixed to mono, the one loop\n"
    "                             (the loop, else the sustain loop) played\n"
    "                             forward\n"
    "                       8svx  IFF 8SVX, the Amiga trackers' voice: 16-bit\n"
    "                             samples are written as 8-bit, stereo as mono,\n"
    "                             the one loop (the loop, else the sustain loop)\n"
    "                             as the repeat part, up to its end; the summary\n"
    "                             counts what was changed\n"
    "                       raw   each sample's stored bytes, whole (both\n"
    "                             channels of split stereo, the ADPCM table,\n"
    "                             every block of compressed data), cut at the\n"
    "                             end of the file\n"
    "  --raw              the same as --format raw\n"
    "  --instruments      save instruments instead, one file each: the XM or IT\n"
    "                     module's own (IT in instrument mode), or for a module\n"
    "                     without them (MOD, S3M, MTM, IT in sample mode) one\n"
    "                     for each sample, that sample over the whole keyboard.\n"
    "                     {index} and {name} are the instrument's; an\n"
    "                     instrument that plays no sample makes no file.\n"
    "                     --format chooses (default: IT gives iti, the others\n"
    "                     xi):\n"
    "                       xi    FastTracker 2 instrument: the keymap of XM's 96\n"
    "                             notes, volume and panning envelopes (12 points,\n"
    "                             sustain point, loop), vibrato, fade-out, and\n"
    "                             each sample's header (volume, finetune, pan,\n"
    "                             relative note, loop) and delta-coded points.\n"
    "                             XI has no pitch envelope, sustain loop, note\n"
    "                             transpose per key, new-note action, filter or\n"
    "                             stereo: an IT instrument keeps its first 12\n"
    "                             points, its sustain loop's start as the sustain\n"
    "                             point, one vibrato (its first sample's), 16\n"
    "                             samples, and a silent sample for the keys that\n"
    "                             play nothing; stereo is mixed to mono\n"
    "                       iti   Impulse Tracker instrument: the 120-key note and\n"
    "                             sample table, volume, panning and pitch\n"
    "                             envelopes (25 points, loop, sustain loop, the\n"
    "                             filter bit), new-note action, duplicate check,\n"
    "                             fade-out, pitch-pan, global volume, default pan,\n"
    "                             random variation, filter cutoff and resonance,\n"
    "                             then the ITS header and points of each sample it\n"
    "                             plays. An XM instrument's sustain point becomes\n"
    "                             a sustain loop of one point, its fade-out IT's\n"
    "                             coarser unit\n"
    "                       sf2   SoundFont 2.04, for samplers (FluidSynth,\n"
    "                             Polyphone, DAWs): one file for the whole\n"
    "                             module, \"{module}.sf2\" in its folder, a\n"
    "                             preset each (program = instrument number - 1,\n"
    "                             past 128 in bank 1), a zone per run of keys that\n"
    "                             plays one sample at one shift; 16-bit points,\n"
    "                             the root key and cents that play each sample\n"
    "                             at its tracker pitch (middle C = key 60),\n"
    "                             volume and pan, the loop (a ping-pong loop\n"
    "                             written out forwards and back; a sustain loop\n"
    "                             alone loops while the key is held). The volume\n"
    "                             envelope and fade-out become the delay, attack,\n"
    "                             hold, decay, sustain and release the format\n"
    "                             has: attack to the envelope's peak, hold while\n"
    "                             it lasts, decay to the sustain point's level (a\n"
    "                             loop's mean), release to silence by the\n"
    "                             envelope or the fade-out, whichever is first\n"
    "                       sfz   SFZ: an .sfz file an instrument beside the WAVE\n"
    "                             files of its samples (each written once, with\n"
    "                             its smpl loop): a <region> per run of keys with\n"
    "                             sample, lokey/hikey, pitch_keycenter, tune,\n"
    "                             transpose, loop_mode (loop_continuous, or\n"
    "                             loop_sustain for a sustain loop alone) and\n"
    "                             loop_type=alternate for ping-pong, volume, pan,\n"
    "                             and the envelope fitted as for sf2 in the\n"
    "                             ampeg_ opcodes of SFZ 1, which every player\n"
    "                             reads (no envelope points)\n"
    "                     Both keep one loop (the loop, else the sustain\n"
    "                     loop) and leave out the pan and pitch envelopes,\n"
    "                     vibrato, new-note actions and filters; the summary\n"
    "                     counts the files whose envelopes were fitted or\n"
    "                     ping-pong loops written out\n"
    "                     A damaged instrument header (more envelope points\n"
    "                     than the format has, a loop past the last point, a\n"
    "                     key naming a sample the module lacks, a header cut by\n"
    "                     the end of the file) is mended within the format's\n"
    "                     limits, with a warning naming module and instrument\n"
    "  --no-smpl          leave the smpl chunk out of WAVE and FLAC files\n"
    "                     (--smpl, the default, puts it in)\n"
    "  -o, --out DIR      write under DIR (made with its parents when missing);\n"
    "                     --out=DIR also works; default: the current folder\n"
    "  --flat             write into DIR itself, with the module's name as a\n"
    "                     prefix: \"module NNN name.EXT\"\n"
    "  --name-template T  name the files by T, a relative path in which {module}\n"
    "                     (the file name without its extension), {index} (the\n"
    "                     sample's number, three digits), {name} (the sample's\n"
    "                     name) and {ext} (the format's extension) are\n"
    "                     replaced; '/' makes folders. Default\n"
    "                     \"{module}/{index} {name}.{ext}\", with --flat\n"
    "                     \"{module} {index} {name}.{ext}\"\n"
    "  --only N,...       save only the samples (or instruments) with these\n"
    "                     numbers, as list prints them; a module that lacks\n"
    "                     one of them fails\n"
    "  --max-output SIZE  the most sample data one module may write, such as\n"
    "                     64M or 2G (K, M, G: 1024, 1024^2, 1024^3 bytes; more\n"
    "                     than 0), or none for no limit. By default 16 bytes\n"
    "                     per byte of the module (unpacked; for a packed one\n"
    "                     at most 256 per byte of the packed file) and 128 per\n"
    "                     sample: a module whose headers ask for more (a\n"
    "                     damaged or crafted one, many headers sharing one\n"
    "                     block of data, an archive of mostly nothing) writes\n"
    "                     nothing. Every file counts, --as-plugin's WAVE\n"
    "                     images at their whole length\n"
    "  -f, --force        replace files that exist; without it they are left\n"
    "                     alone and counted as skipped\n"
    "  -n, --dry-run      print the files that would be written; write nothing\n"
    "  --json             report what was written as JSON\n"
    "\n"
    "A sample whose data the module cuts short (a damaged or truncated file)\n"
    "is saved as far as its data goes, with a warning that says how much is\n"
    "missing, and counted as cut short; a sample of no frames makes no file.\n"
    "Files are written under a hidden temporary name (.tarnwick-PID-N.part\n"
    "on POSIX systems) and take their own only when complete: a full disk or\n"
    "a file-size limit is reported as a failure. A batch makes no folder\n"
    "until it writes a file into it.\n"
    "\n"
    "Names: characters that Windows or POSIX do not allow in file names\n"
    "(< > : \" / \\ | ? *, control bytes) become '_', blanks are trimmed, names\n"
    "that would meet get \" (2)\", \" (3)\", ... Sample names are 8-bit text;\n"
    "bytes of 160 and above are read as Latin-1. No file carries a rate of 0:\n"
    "8363 Hz, the trackers' default, takes its place.\n"
    "\n"
    "Options of both commands:\n"
    "  -r, --recursive    also walk the folders inside folders\n"
    "  -j, --jobs N       work on N modules at a time (default: one per core)\n"
    "  -v, --verbose      also name the files passed over and the skipped ones\n"
    "  -q, --quiet        print no warnings, progress or summary: errors and\n"
    "                     the results only (the exit status tells the rest)\n"
    "  --                 end of options: what follows is a path, also --help\n"
    "\n"
    "Results go to standard output; errors, progress and the closing summary\n"
    "(modules, samples, files written, cut short, skipped and failures, what a\n"
    "format changed) to standard error.\n"
    "Every error names the file and the reason. A destination that cannot be\n"
    "written stops that module's grab at its first error.\n"
    "\n"
    "A thread the system refuses (a memory or process limit) is a message,\n"
    "and the batch goes on with the threads it has; a module the system has\n"
    "no memory for fails on its own.\n"
    "\n"
    "Signals: SIGINT (Ctrl+C), SIGTERM, SIGHUP (the terminal closed) and\n"
    "SIGQUIT end the batch after the files being written, leaving no\n"
    "temporary and no cut file, and the tool then ends as that signal ends a\n"
    "program. SIGPIPE is ignored: output that can no longer be written (a\n"
    "reader such as head that has gone) ends the batch the same way, and the\n"
    "tool ends as SIGPIPE ends a program. SIGKILL cannot be caught: the next\n"
    "grab into the same folder removes the temporary files of runs that no\n"
    "longer exist (only those). On Windows, Ctrl+C, Ctrl+Break and closing\n"
    "the console end the batch the same way (exit status 130 or 143).\n"
    "\n"
    "Exit status: 0 when everything asked for was written; 1 when some file\n"
    "could not be read, unpacked or saved, a folder could not be entered, a\n"
    "module is damaged or passed its budget, or a sample was cut short; 2\n"
    "for a wrong command line; 3 when nothing failed but no module was found\n"
    "(an empty folder, only other files). A batch ended by a signal ends as\n"
    "that signal ends a program (a shell shows 128 + its number).\n";

// Joins the three parts in the order they are printed and fills in the mark. It runs during static
// initialization, so an exception thrown here would end the program before main, whatever the
// command line asked for.
std::string usage()
{
    std::string text = std::string(usageCommands) + usagePaths() + usageRest;
    const std::string mark = "@WINDOW@";
    // The mark must stay in usageRest. Without it find gives npos, and replace throws
    // std::out_of_range for a position past the end. The names go in without refilling, so their
    // line grows by the length of the list less the mark's 8 characters.
    text.replace(text.find(mark), mark.size(), formatNamesText(true, ", "));
    return text;
}

// Keeps the finished text alive for the whole run. It is const, so the buffer that usageText
// points into does not move.
const std::string usageString = usage();

} // namespace

// Has to stay below usageString: initializers within one source file run from top to bottom, and
// this one takes the address of the finished string. The pointer is therefore not ready for the
// static initializers of other files, whose order against this one is not fixed.
const char* const usageText = usageString.c_str();

namespace {

// "3,1,7" into sample numbers; false on anything else.
bool parseNumbers(const std::string& text, std::vector<uint32_t>& numbers)
{
    // An earlier list is dropped, so an option given twice keeps its last list instead of joining
    // both. After a failure the vector may hold the numbers read up to that point, so callers use
    // it only when the result is true.
    numbers.clear();
    const char* cursor = text.c_str();
    while (*cursor) {
        // Each number must start with a digit, which refuses signs, blanks and the empty item in
        // "1,,2".
        if (*cursor < '0' || *cursor > '9') return false;
        uint32_t number = 0;
        while (*cursor >= '0' && *cursor <= '9') {
            number = number * 10 + static_cast<uint32_t>(*cursor++ - '0');
            // Checked after every digit, so the value cannot overflow: the largest one ever formed
            // is 100000 * 10 + 9. Leading zeros are harmless, and "007" is read as 7.
            if (number > 100000) return false;
        }
        // Order and duplicates are kept as typed: "3,1,3" gives three entries. Zero is accepted
        // here; a caller that cannot use it has to refuse it itself, as --jobs does.
        numbers.push_back(number);
        if (*cursor == ',') {
            ++cursor;
            // A comma promises another number, so "1,2," is refused and not read as "1,2".
            if (!*cursor) return false;
        } else if (*cursor) {
            return false;
        }
    }
    // Empty text never enters the loop and is refused here.
    return !numbers.empty();
}

// "512K", "64M", "2G" (powers of 1024), or a plain number of bytes; "none"
// (given back as 0) for no limit. A size of 0 and one past 2^64 bytes are
// refused: neither may stand for no limit by accident.
bool parseSize(const std::string& text, uint64_t& bytes)
{
    // Matched exactly and in lower case, unlike the unit letters. It is the one way to get 0 out
    // of this function, which leaves `bytes` untouched when it fails.
    if (text == "none") {
        bytes = 0;
        return true;
    }
    uint64_t value = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // The test value * 10 + digit <= UINT64_MAX, turned round so that it cannot overflow
        // itself. 18446744073709551615 still passes; with 6 as its last digit it is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    // With i at 0 there was no digit at all, as in "M" or "-5"; a value of 0 is refused with any
    // unit, so "0K" fails like "0".
    if (i == 0 || value == 0) return false;
    uint64_t unit = 1;
    // Exactly one character is left after the digits, and it must be a unit letter. "64M" stops
    // with i = 2 and size 3; "64MB" has two left and is refused by the branch below. A plain
    // number leaves none and keeps the unit of 1.
    if (i + 1 == text.size()) {
        switch (text[i]) {
        case 'K': case 'k': unit = 1ull << 10; break;
        case 'M': case 'm': unit = 1ull << 20; break;
        case 'G': case 'g': unit = 1ull << 30; break;
        default: return false;
        }
    } else if (i != text.size()) {
        return false;
    }
    // The product must fit 64 bits too: with G the largest number accepted is 17179869183, because
    // one more would be exactly 2^64.
    if (value > UINT64_MAX / unit) return false;
    bytes = value * unit;
    return true;
}

// ASCII letters in lower case, for names given in any case.
std::string lowerCase(std::string text)
{
    // Only the letters A to Z change, whatever the locale, which is enough because the names it is
    // compared with are plain ASCII.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Ties a format to the one word that serves both as its --format name and as the extension of its
// files.
struct FormatName {
    const char* name;
    FileFormat format;
};
// Read in both directions: parseOptions looks up the format for a name, formatExtension the name
// for a format. Names must be in lower case, since the user's text is lowered before the
// comparison. A new format needs a row here, and also its name in the --format error message and
// in the help text, which are written out separately.
const FormatName formatNames[] = {{"wav", FileFormat::wav},   {"aiff", FileFormat::aiff},     {"flac", FileFormat::flac},
                                  {"its", FileFormat::its},   {"8svx", FileFormat::eightSvx}, {"raw", FileFormat::raw},
                                  {"s3i", FileFormat::s3i},   {"xi", FileFormat::xi},         {"iti", FileFormat::iti},
                                  {"sf2", FileFormat::sf2},   {"sfz", FileFormat::sfz}};

} // namespace

const char* formatExtension(FileFormat format)
{
    for (const FormatName& entry : formatNames)
        if (entry.format == format) return entry.name;
    // Reached for a format that has no row in the table, so a forgotten row shows up as files
    // named .wav. Like the names above, this is a literal and stays valid for the whole run.
    return "wav";
}

// Prints the message and returns the exit status for a wrong command line, so that parseOptions
// can report and leave in one statement. The message goes to standard error, which keeps standard
// output free for results.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "tarnwick: %s\n(tarnwick --help explains every option)\n", message.c_str());
    return 2;
}

// Returns 0 when the options are usable, else the exit status, with the message already printed.
// The caller sets options.command beforehand, as it decides which options are known. Fields whose
// option is not given mostly keep the values the caller passed in, and paths are added to those
// already there. After an error the record may be half filled.
int parseOptions(const std::vector<std::string>& arguments, Options& options)
{
    const bool grab = options.command == Command::grab;
    const char* commandName = grab ? "grab" : "list";
    bool optionsEnded = false;
    // Tells a --smpl or --no-smpl that was typed from the default value of options.smpl; only a
    // typed one can clash with the format or with --as-plugin further down.
    bool smplChosen = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        // A lone "-" and an empty argument count as paths, and so does everything after "--".
        // Paths and options may be mixed in any order.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            options.paths.push_back(argument);
            continue;
        }
        std::string value;
        bool hasValue = false;
        size_t equals = argument.find('=');
        // Only long options take a value after '='. The split is at the first one, so
        // "--name-template=a=b" has the value "a=b". A short form such as "-o=dir" stays whole and
        // matches no option.
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
            hasValue = true;
        }
        // Gives the text after '=' when there was one, even if it is empty, and else the next
        // argument. Moving i on keeps the loop from reading that argument again. It is taken
        // whatever it looks like: "--out -n" names a folder "-n". False means that the command
        // line ended.
        auto takeValue = [&](std::string& into) {
            if (hasValue) { into = value; return true; }
            if (i + 1 >= arguments.size()) return false;
            into = arguments[++i];
            return true;
        };
        // Part of the condition of each switch without a value, so that "--json=1" matches no
        // branch and ends as an unknown option instead of losing its value silently.
        auto noValue = [&] { return !hasValue; };

        if (argument == "--") optionsEnded = true;
        else if ((argument == "--recursive" || argument == "-r") && noValue()) options.recursive = true;
        else if ((argument == "--verbose" || argument == "-v") && noValue()) options.verbose = true;
        else if (argument == "--json" && noValue()) options.json = true;
        else if (argument == "--as-plugin" && noValue()) options.asPlugin = true;
        else if ((argument == "--quiet" || argument == "-q") && noValue()) options.quiet = true;
        else if (argument == "--jobs" || argument == "-j") {
            std::string text;
            std::vector<uint32_t> number;
            // Uses the list parser for a single number: "2,4" is read as two entries and refused
            // for its count, and 0 and anything above 256 for their range.
            if (!takeValue(text) || !parseNumbers(text, number) || number.size() != 1 || number[0] == 0 || number[0] > 256)
                return usageError(std::string("--jobs wants a number of modules at a time, 1 to 256"));
            options.jobs = number[0];
        } else if (grab && argument == "--raw" && noValue()) {
            // Sets the same two fields as --format, so of several --raw and --format options the
            // last one counts.
            options.format = FileFormat::raw;
            options.formatChosen = true;
        } else if (grab && argument == "--instruments" && noValue()) options.instruments = true;
        else if (grab && argument == "--format") {
            std::string text;
            bool known = false;
            // Without a value the loop is skipped and `known` stays false, so a missing and an
            // unknown format end in the same message, the former with empty quotes.
            if (takeValue(text))
                for (const FormatName& entry : formatNames)
                    if (lowerCase(text) == entry.name) {
                        options.format = entry.format;
                        known = true;
                    }
            if (!known) return usageError("--format wants wav, aiff, flac, its, s3i, 8svx or raw, or for instruments xi, iti, sf2 or sfz, not '" + text + "'");
            options.formatChosen = true;
        } else if (grab && argument == "--max-output") {
            std::string text;
            if (!takeValue(text) || !parseSize(text, options.maxOutput))
                return usageError("--max-output wants a size such as 64M, 2G or 500000 bytes (more than 0, less than 16 EiB), "
                                  "or none for no limit, not '" + text + "'");
            // Needed because a maximum of 0 stands for "none": this flag tells a limit the user
            // chose, or switched off, from the default budget worked out for each module.
            options.defaultBudget = false;
        } else if (grab && argument == "--no-smpl" && noValue()) {
            options.smpl = false;
            smplChosen = true;
        }
        else if (grab && (argument == "--force" || argument == "-f") && noValue()) options.force = true;
        else if (grab && argument == "--flat" && noValue()) options.flat = true;
        else if (grab && (argument == "--dry-run" || argument == "-n") && noValue()) options.dryRun = true;
        else if (grab && argument == "--smpl" && noValue()) {
            options.smpl = true;
            smplChosen = true;
        }
        else if (grab && (argument == "--out" || argument == "-o")) {
            // "--out=" reaches this point with an empty value and is refused, so an unset shell
            // variable does not quietly mean the current folder.
            if (!takeValue(options.out) || options.out.empty()) return usageError("--out wants a folder");
        } else if (grab && argument == "--name-template") {
            if (!takeValue(options.nameTemplate)) return usageError("--name-template wants a template such as '{module}/{index} {name}.{ext}'");
            // Checked while the command line is read, so a bad template ends the run before any
            // module is opened or any folder made.
            std::string problem = nameTemplateProblem(options.nameTemplate);
            if (!problem.empty()) return usageError(problem);
        } else if (argument == "--only") {
            // Known to both commands. A second --only replaces the first, because parseNumbers
            // clears the list.
            std::string text;
            if (!takeValue(text) || !parseNumbers(text, options.numbers))
                return usageError("--only wants sample numbers such as 1,4,7, not '" + text + "'");
            options.onlySome = true;
        } else {
            // Options of grab given to list end here as well, since their branches ask for `grab`
            // first. The message quotes the argument as typed, including a value after '='; i
            // still points at it, because takeValue is called only inside branches that matched.
            return usageError(format("%s: unknown option '%s'", commandName, arguments[i].c_str()));
        }
    }
    // From here on the whole command line is known, so "--no-smpl --format flac" and the reverse
    // order are judged alike. These checks come before the format and smpl fields are adjusted
    // below, and depend on what the user typed.
    const bool smplFormat = options.format == FileFormat::wav || options.format == FileFormat::flac;
    if (smplChosen && !smplFormat)
        return usageError(format("--smpl and --no-smpl are for WAVE and FLAC files, not %s", formatExtension(options.format)));
    if (grab && options.instruments) {
        if (options.asPlugin) return usageError("--instruments reads the module's own tables; the plug-in's window saves samples only (no --as-plugin)");
        // Only a format that was typed is refused. Plain --instruments still carries the default
        // sample format at this point, and that must not count as a mistake.
        if (options.formatChosen && !isInstrumentFormat(options.format))
            return usageError(format("--instruments writes xi, iti, sf2 or sfz files, not %s", formatExtension(options.format)));
        if (!options.formatChosen) options.format = FileFormat::xi;  // each module's own is chosen when it is read
    } else if (grab && isInstrumentFormat(options.format)) {
        // The opposite case: an instrument format without --instruments. It is refused instead of
        // switching the mode, as the numbers of --only would then mean instruments and not
        // samples.
        return usageError(format("--format %s writes instruments: add --instruments", formatExtension(options.format)));
    }
    // For grab only; list takes --as-plugin as a choice of scan and writes no files that could
    // clash with it.
    if (grab && options.asPlugin) {
        // The window saves WAVE images as the plug-in builds them, or raw data.
        if (options.format != FileFormat::wav && options.format != FileFormat::raw)
            return usageError(format("--as-plugin saves WAVE or raw files, as the plug-in's window does, not %s", formatExtension(options.format)));
        // Only an explicit --smpl is an error. --no-smpl asks for what happens anyway and passes,
        // and without either the default is switched off by the next statement.
        if (smplChosen && options.smpl) return usageError("--as-plugin saves the plug-in's WAVE images as they are, without a smpl chunk");
        options.smpl = false;
    }
    // Comes after the checks of the options, so a wrong option is reported first even when the
    // path is missing too. A command line of options alone, or one that ends with "--", stops
    // here.
    if (options.paths.empty()) return usageError(format("%s: no file or folder given", commandName));
    if (options.verbose && options.quiet) return usageError("--quiet and --verbose ask for opposite things; give one of them");
    return 0;
}

