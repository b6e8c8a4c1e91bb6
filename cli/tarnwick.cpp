// The command-line tool: lists the samples of modules and saves them, with
// the plug-in's own scanners, decoders and WAV image builder. Files and
// folders are taken in batches, modules are worked on in parallel, and the
// output keeps the order of the command line.
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/toolBatch.h"
#include "cli/isolatedReader.h"
#include "cli/toolFiles.h"
#include "cli/toolOptions.h"
#include "cli/toolStop.h"
#include "cli/toolText.h"
#include "tarnwickVersion.h"

int main(int argc, char** argv)
{
#ifdef _WIN32
    // The same bytes as natively: UTF-8 text, LF line ends.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    // The child that reads one module through libxmp, started by the tool itself.
    if ((argc == 2 || argc == 3) && std::string(argv[1]) == readerChildOption) return runReaderChild(argc == 3 ? argv[2] : nullptr);
    prepareTerminal();
    std::vector<std::string> arguments = programArguments(argc, argv);
    if (arguments.size() < 2) {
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
    for (const std::string& argument : rest) {
        if (argument == "--") break;  // what follows is a path, also "--help"
        if (argument == "--help" || argument == "-h") {
            std::fputs(usageText, stdout);
            return 0;
        }
    }
    int status = parseOptions(rest, options);
    if (status != 0) return status;
    watchStopSignals();
    return runBatch(options);
}

