// The command-line tool: lists a module's samples and saves them, with the
// plug-in's own loader, scanner, decoder and WAV image builder.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/byteReader.h"
#include "loader/moduleLoader.h"
#include "samples/sampleFileName.h"
#include "samples/storedBytes.h"
#include "samples/wavImage.h"
#include "scan/moduleFormats.h"
#include "scan/scanModule.h"

namespace {

const char* usageText =
    "usage: tarnwick list FILE [--json]\n"
    "       tarnwick grab FILE [--raw] [--out DIR] [--only N,...] [--force]\n"
    "\n"
    "  list FILE     print the samples stored in an IT, XM, S3M or MOD module:\n"
    "                number, name, length, rate, channels, resolution, storage\n"
    "                code and data offset\n"
    "  --json        print the same table as JSON\n"
    "\n"
    "  grab FILE     save every listed sample as a WAVE file named like the\n"
    "                plug-in's \"Grab checked\" names it: the sample's name with\n"
    "                blank, \", ., /, :, ? and \\ made _, then its number,\n"
    "                as in kick_drum(003).wav\n"
    "  --raw         save each sample's stored bytes instead, whole: length x\n"
    "                bytes per point x channels for plain, unsigned and delta\n"
    "                data, the 16-byte table and a byte per two points for\n"
    "                ADPCM, every block (its 2-byte length word and its bytes)\n"
    "                for IT compressed data; cut at the end of the file. Names\n"
    "                still end in .wav\n"
    "  --out DIR     write into DIR (made when missing); default: the current folder\n"
    "  --only N,...  save only the samples with these numbers, as list prints them\n"
    "  --force       replace files that exist; without it they are left alone\n"
    "                and reported as failures\n"
    "\n"
    "  --help        show this text\n"
    "\n"
    "Exit status: 0 on success, 1 when a file could not be read or saved,\n"
    "2 for a wrong command line.\n";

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

// Names come from module data: keep what is printable, show the rest as '.'.
std::string printableName(const char* name)
{
    std::string text;
    for (size_t i = 0; i < sampleNameBytes && name[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        text += (c >= 0x20 && c != 0x7F) ? static_cast<char>(c) : '.';
    }
    return text;
}

std::string jsonText(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') { out += '\\'; out += static_cast<char>(c); }
        else if (c < 0x20 || c >= 0x7F) { char escape[8]; std::snprintf(escape, sizeof escape, "\\u%04x", c); out += escape; }
        else out += static_cast<char>(c);
    }
    return out + "\"";
}

void printTable(const char* path, uint8_t count)
{
    std::printf("%s: %u sample%s\n", path, count, count == 1 ? "" : "s");
    std::printf("%4s  %-27s %10s %7s %-8s %-7s %-26s %10s\n", "#", "Name", "Length", "Rate", "Channels", "Bits", "Format", "Offset");
    for (uint32_t i = 0; i < count; ++i) {
        const SampleDescriptor& d = *sampleTable.descriptorRefs[i];
        std::string name = d.name[0] ? printableName(d.name) : "-none-";
        std::printf("%4u  %-27s %10u %7u %-8s %-7s %2u %-23s %10u\n", i + 1, name.c_str(), d.length, d.rate,
                    (d.flags & sampleFlagStereo) ? "stereo" : "mono", (d.flags & sampleFlag16Bit) ? "16 bit" : "8 bit",
                    d.formatCode, formatName(d.formatCode), d.dataOffset);
    }
    if (sampleTable.songMessage[0]) {
        // Trackers end message lines with a bare CR.
        std::string message = sampleTable.songMessage;
        for (char& c : message)
            if (c == '\r') c = '\n';
        std::printf("\nSong message:\n%s\n", message.c_str());
    }
}

void printJson(const char* path, uint8_t count)
{
    std::printf("{\n  \"file\": %s,\n  \"count\": %u,\n  \"songMessage\": %s,\n  \"samples\": [", jsonText(path).c_str(), count,
                jsonText(sampleTable.songMessage).c_str());
    for (uint32_t i = 0; i < count; ++i) {
        const SampleDescriptor& d = *sampleTable.descriptorRefs[i];
        std::string rawName(d.name, strnlen(d.name, sampleNameBytes));
        std::printf("%s\n    {\"number\": %u, \"name\": %s, \"length\": %u, \"rate\": %u, \"channels\": %u, \"bits\": %u, "
                    "\"formatCode\": %u, \"format\": %s, \"dataOffset\": %u}",
                    i ? "," : "", i + 1, jsonText(rawName).c_str(), d.length, d.rate, (d.flags & sampleFlagStereo) ? 2 : 1,
                    (d.flags & sampleFlag16Bit) ? 16 : 8, d.formatCode, jsonText(formatName(d.formatCode)).c_str(), d.dataOffset);
    }
    std::printf("\n  ]\n}\n");
}

// Scans the module for a command; says on stderr why there is nothing to
// work on (the file cannot be read, or holds no listed sample).
bool scanForCommand(const char* path, uint8_t& count)
{
    count = scanModule(path);
    if (!sampleTable.image.bytes) {
        std::fprintf(stderr, "tarnwick: cannot read '%s'\n", path);
        releaseSampleTable();
        return false;
    }
    if (count == 0) {
        std::fprintf(stderr, "tarnwick: '%s' is not an IT, XM, S3M or MOD module with samples\n", path);
        releaseSampleTable();
        return false;
    }
    return true;
}

int listCommand(int argc, char** argv)
{
    const char* path = nullptr;
    bool json = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) json = true;
        else if (!path) path = argv[i];
        else { std::fprintf(stderr, "tarnwick list: unexpected argument '%s'\n", argv[i]); return 2; }
    }
    if (!path) { std::fprintf(stderr, "tarnwick list: no file given\n%s", usageText); return 2; }

    uint8_t count = 0;
    if (!scanForCommand(path, count)) return 1;
    if (json) printJson(path, count);
    else printTable(path, count);
    releaseSampleTable();
    return 0;
}

#ifdef _WIN32
constexpr char pathSeparator = '\\';
int makeFolder(const char* path) { return _mkdir(path); }
constexpr int binaryFlag = O_BINARY;
bool stderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
#else
constexpr char pathSeparator = '/';
int makeFolder(const char* path) { return mkdir(path, 0777); }
constexpr int binaryFlag = 0;
bool stderrIsTerminal() { return isatty(fileno(stderr)) != 0; }
#endif

// Paths up to this many bytes; the plug-in's own limit is 256.
constexpr size_t grabPathBytes = 4096;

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

// "3,1,7" into sample numbers; false on anything else.
bool parseNumbers(const char* text, std::vector<uint32_t>& numbers)
{
    numbers.clear();
    const char* cursor = text;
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

// Writes the whole block to a new file, or over an old one with `replace`.
// Returns an empty text on success, otherwise the reason.
std::string writeWholeFile(const char* path, const uint8_t* bytes, uint32_t count, bool replace)
{
    int flags = O_WRONLY | O_CREAT | binaryFlag | (replace ? O_TRUNC : O_EXCL);
    int file = open(path, flags, 0666);
    if (file < 0) {
        if (errno == EEXIST) return "the file exists (--force replaces it)";
        return std::strerror(errno);
    }
    uint32_t done = 0;
    while (done < count) {
        uint32_t part = count - done < (1u << 20) ? count - done : (1u << 20);
        int written = static_cast<int>(write(file, bytes + done, part));
        if (written <= 0) {
            std::string reason = written < 0 ? std::strerror(errno) : "nothing could be written";
            close(file);
            return reason;
        }
        done += static_cast<uint32_t>(written);
    }
    if (close(file) != 0) return std::strerror(errno);
    return "";
}

int grabCommand(int argc, char** argv)
{
    const char* path = nullptr;
    const char* folder = ".";
    bool raw = false, force = false, onlySome = false;
    std::vector<uint32_t> numbers;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--raw") == 0) raw = true;
        else if (std::strcmp(argv[i], "--force") == 0) force = true;
        else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) folder = argv[++i];
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            onlySome = true;
            if (!parseNumbers(argv[++i], numbers)) {
                std::fprintf(stderr, "tarnwick grab: --only wants sample numbers such as 1,4,7, not '%s'\n", argv[i]);
                return 2;
            }
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            std::fprintf(stderr, "tarnwick grab: unknown or incomplete option '%s'\n%s", argv[i], usageText);
            return 2;
        } else if (!path) path = argv[i];
        else { std::fprintf(stderr, "tarnwick grab: unexpected argument '%s'\n", argv[i]); return 2; }
    }
    if (!path) { std::fprintf(stderr, "tarnwick grab: no file given\n%s", usageText); return 2; }

    uint8_t count = 0;
    if (!scanForCommand(path, count)) return 1;
    if (onlySome) {
        for (uint32_t number : numbers) {
            if (number < 1 || number > count) {
                std::fprintf(stderr, "tarnwick grab: there is no sample %u; '%s' lists samples 1 to %u\n", number, path, count);
                releaseSampleTable();
                return 2;
            }
        }
    } else {
        for (uint32_t number = 1; number <= count; ++number) numbers.push_back(number);
    }
    std::vector<bool> chosen(count + 1u, false);
    for (uint32_t number : numbers) chosen[number] = true;

    struct stat folderState;
    if (stat(folder, &folderState) != 0 && makeFolder(folder) != 0) {
        std::fprintf(stderr, "tarnwick grab: cannot make the folder '%s': %s\n", folder, std::strerror(errno));
        releaseSampleTable();
        return 1;
    }
    readSongName(sampleTable.image, sampleTable.songName);

    const uint32_t total = static_cast<uint32_t>(std::count(chosen.begin(), chosen.end(), true));
    const bool showProgress = total > 1 && stderrIsTerminal();
    uint32_t written = 0, failed = 0, done = 0;
    for (uint32_t number = 1; number <= count; ++number) {
        if (!chosen[number]) continue;
        SampleDescriptor& descriptor = *sampleTable.descriptorRefs[number - 1];
        if (showProgress) std::fprintf(stderr, "\r[%u/%u] grabbing sample %u ", ++done, total, number);

        char safeName[sampleNameBytes];
        std::memcpy(safeName, descriptor.name, sampleNameBytes);
        safeName[sampleNameBytes - 1] = '\0';
        makeSafeSampleName(safeName);
        char filePath[grabPathBytes];
        std::string reason;
        if (!composeSampleFilePath(filePath, sizeof filePath, folder, safeName, static_cast<int>(number), pathSeparator)) {
            std::snprintf(filePath, sizeof filePath, "%s(%03u).wav", safeName, number);
            reason = "the path is too long";
        } else if (raw) {
            uint32_t bytes = storedSampleBytes(descriptor, sampleTable.image);
            reason = writeWholeFile(filePath, bytes ? sampleTable.image.bytes + descriptor.dataOffset : nullptr, bytes, force);
        } else {
            uint32_t size = buildWavImage(descriptor, sampleTable);
            if (size == 0) reason = "the sample is too large to build its WAVE image";
            else reason = writeWholeFile(filePath, wavImage, size, force);
        }

        if (showProgress) std::fputs("\r\033[K", stderr);
        if (reason.empty()) {
            ++written;
            std::printf("%s\n", filePath);
        } else {
            ++failed;
            std::fprintf(stderr, "tarnwick grab: sample %u: cannot save '%s': %s\n", number, filePath, reason.c_str());
        }
    }
    releaseWavImage();
    releaseSampleTable();
    std::printf("%u file%s written, %u failed\n", written, written == 1 ? "" : "s", failed);
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(usageText, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    if (command == "list") return listCommand(argc - 2, argv + 2);
    if (command == "grab") return grabCommand(argc - 2, argv + 2);
    std::fprintf(stderr, "tarnwick: unknown command '%s'\n%s", argv[1], usageText);
    return 2;
}
