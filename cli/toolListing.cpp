#include "cli/toolListing.h"

#include <cstring>

#include "cli/toolText.h"

void listTable(const Job& job, const ScannedModule& module, JobResult& result)
{
    std::string& out = result.out;
    const size_t count = module.samples.size();
    out += format("%s: %s module, %u sample%s (listed by the %s)\n", job.path.c_str(), module.formatText, static_cast<unsigned>(count),
                  count == 1 ? "" : "s", module.scanPathText);
    out += format("%4s  %-27s %10s %7s %-8s %-7s %-26s %10s  %-24s %s\n", "#", "Name", "Length", "Rate", "Channels", "Bits", "Format",
                  "Offset", "Loop", "Sustain loop");
    for (size_t i = 0; i < count; ++i) {
        const SampleDescriptor& d = module.samples[i];
        std::string name = d.name[0] ? printableName(d.name) : "-none-";
        out += format("%4u  %-27s %10u %7u %-8s %-7s %2u %-23s %10u  %-24s %s\n", static_cast<unsigned>(module.numbers[i]), name.c_str(), d.length, d.rate,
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

void listJson(const Job& job, const ScannedModule& module, JobResult& result, const char* indent)
{
    std::string& out = result.out;
    const std::string in = indent;
    out += format("%s{\n%s  \"file\": %s,\n%s  \"format\": \"%s\",\n%s  \"scan\": \"%s\",\n%s  \"count\": %u,\n", indent, indent,
                  jsonPath(job.path).c_str(), indent, module.formatText, indent, module.scanPathText, indent,
                  static_cast<unsigned>(module.samples.size()));
    out += in + "  \"songMessage\": " + jsonText(module.songMessage) + ",\n" + in + "  \"samples\": [";
    for (size_t i = 0; i < module.samples.size(); ++i) {
        const SampleDescriptor& d = module.samples[i];
        std::string rawName(d.name, strnlen(d.name, sampleNameBytes));
        out += format("%s\n%s    {\"number\": %u, \"name\": %s, \"length\": %u, \"rate\": %u, \"channels\": %u, \"bits\": %u, ",
                      i ? "," : "", indent, static_cast<unsigned>(module.numbers[i]), jsonText(rawName).c_str(), d.length, d.rate, (d.flags & sampleFlagStereo) ? 2 : 1,
                      (d.flags & sampleFlag16Bit) ? 16 : 8);
        out += format("\"formatCode\": %u, \"format\": %s, \"dataOffset\": %u, ", d.formatCode, jsonText(formatName(d.formatCode)).c_str(),
                      d.dataOffset);
        out += "\"loop\": " + loopJson(d.loop) + ", \"sustainLoop\": " + loopJson(d.sustainLoop) + "}";
    }
    out += "\n" + in + "  ]\n" + in + "}";
}
