#include "cli/toolOptions.h"

#include <cstdio>

#include "cli/toolNames.h"
#include "cli/toolText.h"

const char* const usageText =
    "usage: tarnwick list [OPTIONS] PATH...\n"
    "       tarnwick grab [OPTIONS] PATH...\n"
    "       tarnwick --version | --help\n"
    "\n"
    "PATH is a module file (IT, XM, S3M, MOD, MTM or UMX, also packed in ZIP\n"
    "or gzip: ITZ, XMZ, S3Z, MDZ) or a folder, whose files are tried in name\n"
    "order; files in a folder that are not modules are passed over quietly\n"
    "(an archive needs a name such as .itz, .mdz, .zip or .xm.gz). A file\n"
    "named on the command line is told from its first bytes before it is\n"
    "read. Modules are read in parallel; what is printed keeps the order of\n"
    "the command line.\n"
    "\n"
    "The samples are found through each format's own tables: the IT sample\n"
    "list, the S3M instruments, the XM instruments by the sizes stored, the\n"
    "headers of a MOD (any tracker's tag, or the 15-sample Soundtracker\n"
    "layout) or MTM, the module inside a UMX package. Each sample has the\n"
    "module's own number; empty slots are left out. The listing names the\n"
    "scan it used.\n"
    "  --as-plugin        list and save exactly what the plug-in's Song\n"
    "                     information window does (IT, XM, S3M, MOD), numbered\n"
    "                     in the order it finds them\n"
    "\n"
    "list: print each module's samples: number, name, length in frames, rate\n"
    "as stored, channels, resolution, storage, data offset, loop and sustain\n"
    "loop (kind, first frame, end frame not included).\n"
    "  --json             the same as JSON: one object for one module file,\n"
    "                     an array of them otherwise\n"
    "Names are read as Latin-1 text and shown without trailing blanks; in\n"
    "JSON \"nameHex\" keeps the bytes stored, and a path that is not UTF-8\n"
    "has its bytes in \"fileHex\" (grab: \"pathHex\"). A ZIP archive gives\n"
    "its first module, else its largest file; the listing says which, and\n"
    "how many modules it holds.\n"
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

namespace {

// "3,1,7" into sample numbers; false on anything else.
bool parseNumbers(const std::string& text, std::vector<uint32_t>& numbers)
{
    numbers.clear();
    const char* cursor = text.c_str();
    while (*cursor) {
        if (*cursor < '0' || *cursor > '9') return false;
        uint32_t number = 0;
        while (*cursor >= '0' && *cursor <= '9') {
            number = number * 10 + static_cast<uint32_t>(*cursor++ - '0');
            if (number > 100000) return false;
        }
        numbers.push_back(number);
        if (*cursor == ',') {
            ++cursor;
            if (!*cursor) return false;
        } else if (*cursor) {
            return false;
        }
    }
    return !numbers.empty();
}

} // namespace

int usageError(const std::string& message)
{
    std::fprintf(stderr, "tarnwick: %s\n(tarnwick --help explains every option)\n", message.c_str());
    return 2;
}

int parseOptions(const std::vector<std::string>& arguments, Options& options)
{
    const bool grab = options.command == Command::grab;
    const char* commandName = grab ? "grab" : "list";
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            options.paths.push_back(argument);
            continue;
        }
        std::string value;
        bool hasValue = false;
        size_t equals = argument.find('=');
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
            hasValue = true;
        }
        auto takeValue = [&](std::string& into) {
            if (hasValue) { into = value; return true; }
            if (i + 1 >= arguments.size()) return false;
            into = arguments[++i];
            return true;
        };
        auto noValue = [&] { return !hasValue; };

        if (argument == "--") optionsEnded = true;
        else if ((argument == "--recursive" || argument == "-r") && noValue()) options.recursive = true;
        else if ((argument == "--verbose" || argument == "-v") && noValue()) options.verbose = true;
        else if (argument == "--json" && noValue()) options.json = true;
        else if (argument == "--as-plugin" && noValue()) options.asPlugin = true;
        else if (argument == "--jobs" || argument == "-j") {
            std::string text;
            std::vector<uint32_t> number;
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
            std::string problem = nameTemplateProblem(options.nameTemplate);
            if (!problem.empty()) return usageError(problem);
        } else if (grab && argument == "--only") {
            std::string text;
            if (!takeValue(text) || !parseNumbers(text, options.numbers))
                return usageError("--only wants sample numbers such as 1,4,7, not '" + text + "'");
            options.onlySome = true;
        } else {
            return usageError(format("%s: unknown option '%s'", commandName, arguments[i].c_str()));
        }
    }
    if (options.raw && options.smpl) return usageError("--smpl adds a chunk to WAVE files; --raw saves no WAVE files");
    if (options.paths.empty()) return usageError(format("%s: no file or folder given", commandName));
    return 0;
}

