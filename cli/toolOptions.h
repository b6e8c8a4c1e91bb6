// The tool's command line: the command, its options and the paths to work on.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The exit status of a run that found no module and had no failure.
constexpr int noModuleStatus = 3;

// The text of --help (and, on standard error, of a missing command).
extern const char* const usageText;

enum class Command { list, grab };

// What grab writes each sample as; raw is the sample's stored bytes. xi and
// iti are instrument files, written with --instruments.
enum class FileFormat { wav, aiff, flac, its, eightSvx, raw, s3i, xi, iti, sf2, sfz };

// The file name extension of a format, without its dot.
const char* formatExtension(FileFormat format);

// Each module's output budget by default: this many bytes of sample data per
// byte of the module (unpacked) and per sample; for a packed module also at
// most this many per byte of the packed file, so that a file that unpacks to
// much of nothing is not given the budget of what it unpacks to.
constexpr uint64_t budgetBytesPerModuleByte = 16;
constexpr uint64_t budgetBytesPerSample = 128;
constexpr uint64_t budgetBytesPerPackedByte = 256;

// The module images a batch holds in memory at once, by default: a module
// larger than what is left waits until the ones in memory are done.
constexpr uint64_t imagesInMemoryDefault = 1ull << 30;

struct Options {
    Command command = Command::list;
    bool json = false, recursive = false, verbose = false;
    bool quiet = false;        // no warnings, progress or summary: only errors (and the results)
    FileFormat format = FileFormat::wav;
    bool force = false, flat = false, dryRun = false;
    bool smpl = true;          // WAVE and FLAC files carry a smpl chunk (--no-smpl leaves it out)
    bool defaultBudget = true; // the budget above; else maxOutput
    uint64_t maxOutput = 0;    // bytes of sample data per module, 0 for no limit
    bool asPlugin = false;     // list and save as the plug-in's window does
    bool instruments = false;  // grab writes instruments, in `format` (xi or iti) or, unless formatChosen, each source's own
    bool formatChosen = false; // --format (or --raw) was given
    std::string out = ".";
    std::string nameTemplate;
    bool onlySome = false;
    std::vector<uint32_t> numbers;
    unsigned jobs = 0;
    std::vector<std::string> paths;
};

// True for the formats that hold an instrument rather than one sample.
inline bool isInstrumentFormat(FileFormat format)
{
    return format == FileFormat::xi || format == FileFormat::iti || format == FileFormat::sf2 || format == FileFormat::sfz;
}

// The samplers' formats: a SoundFont of the module's instruments, or an
// .sfz file each beside the samples' WAVE files.
inline bool isSamplerFormat(FileFormat format) { return format == FileFormat::sf2 || format == FileFormat::sfz; }

// Prints a wrong command line's message with a pointer to --help; returns
// the exit status for it, 2.
int usageError(const std::string& message);

// Parses the options after the command. Returns 0, or the exit status of a
// wrong command line (its message already printed).
int parseOptions(const std::vector<std::string>& arguments, Options& options);
