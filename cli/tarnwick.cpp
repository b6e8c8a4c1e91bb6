// The command-line tool: lists a module's samples with the plug-in's own
// loader and scanner.
#include <cstdio>
#include <cstring>
#include <string>

#include "scan/scanModule.h"

namespace {

const char* usageText =
    "usage: tarnwick list FILE [--json]\n"
    "\n"
    "  list FILE     print the samples stored in an IT, XM, S3M or MOD module:\n"
    "                number, name, length, rate, channels, resolution, storage\n"
    "                code and data offset\n"
    "  --json        print the same table as JSON\n"
    "  --help        show this text\n";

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
    if (sampleTable.songMessage[0]) std::printf("\nSong message:\n%s\n", sampleTable.songMessage);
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

    uint8_t count = scanModule(path);
    if (!sampleTable.image.bytes) {
        std::fprintf(stderr, "tarnwick: cannot read '%s'\n", path);
        releaseSampleTable();
        return 1;
    }
    if (count == 0) {
        std::fprintf(stderr, "tarnwick: '%s' is not an IT, XM, S3M or MOD module with samples\n", path);
        releaseSampleTable();
        return 1;
    }
    if (json) printJson(path, count);
    else printTable(path, count);
    releaseSampleTable();
    return 0;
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
    std::fprintf(stderr, "tarnwick: unknown command '%s'\n%s", argv[1], usageText);
    return 2;
}
