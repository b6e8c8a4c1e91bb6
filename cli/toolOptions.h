// The tool's command line: the command, its options and the paths to work on.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The text of --help (and, on standard error, of a missing command).
extern const char* const usageText;

enum class Command { list, grab };

struct Options {
    Command command = Command::list;
    bool json = false, recursive = false, verbose = false;
    bool raw = false, force = false, flat = false, dryRun = false, smpl = false;
    bool asPlugin = false;     // list and save as the plug-in's window does
    std::string out = ".";
    std::string nameTemplate;
    bool onlySome = false;
    std::vector<uint32_t> numbers;
    unsigned jobs = 0;
    std::vector<std::string> paths;
};

// Prints a wrong command line's message with a pointer to --help; returns
// the exit status for it, 2.
int usageError(const std::string& message);

// Parses the options after the command. Returns 0, or the exit status of a
// wrong command line (its message already printed).
int parseOptions(const std::vector<std::string>& arguments, Options& options);
