/*
 * Turns one loaded module into text for the list command, either a fixed-width table for the
 * terminal or one JSON object. Both forms append to the job's output string and print nothing
 * themselves. They walk the module's samples and read the slot numbers and past-the-end marks at
 * the same index, so those arrays must be equally long. The table makes paths and names fit to
 * display, while the JSON also carries each stored name as hex.
 */
#include "cli/toolListing.h"

#include "cli/toolText.h"

namespace {

// The archive a module came from, as a JSON value: null for a plain file.
std::string archiveJson(const PackedSource& source)
{
    if (source.kind == PackedSource::plain) return "null";
    if (source.kind == PackedSource::gzip) return "{\"kind\": \"gzip\"}";
    // jsonPathMember supplies the key along with the value, so the pattern has a bare %s there.
    return format("{\"kind\": \"zip\", \"files\": %u, \"modules\": %u, %s, \"chosenBy\": \"%s\"}", source.files, source.modules,
                  jsonPathMember("member", source.member).c_str(), source.memberByName ? "name" : "size");
}

// A path for the terminal: a path that is not UTF-8 is read as Latin-1,
// as names are, and control characters (C0, DEL, C1) are written as \xNN,
// so that no byte of a file's name can move the cursor or change colours.
std::string displayPath(const std::string& path)
{
    // The conversion comes first because the loop below looks for C1 controls in their two-byte
    // UTF-8 form.
    const std::string text = isUtf8(path) ? path : latin1Text(path);
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            shown += format("\\x%02x", c);
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) >= 0x80 &&
                   static_cast<uint8_t>(text[i + 1]) <= 0x9f) {
            // The second byte equals the code point, so the pair C2 9B is shown as \x9b. The
            // increment consumes that byte, which the next pass would otherwise copy out raw.
            shown += format("\\x%02x", static_cast<uint8_t>(text[++i]));  // U+0080 to U+009F
        } else {
            // Bytes of longer characters pass through one by one: C2 A9 fails the range test above
            // and is kept whole.
            shown += text[i];
        }
    }
    return shown;
}

} // namespace

void listTable(const Job& job, const ScannedModule& module, JobResult& result)
{
    std::string& out = result.out;
    const size_t count = module.samples.size();
    // Empty for a gzip source as well as a plain file, so the heading names a source only for a
    // zip.
    const std::string packed = packedSourceText(module.packedSource);
    out += format("%s: %s module, %u sample%s (listed by the %s%s%s)\n", displayPath(job.path).c_str(), module.formatText.c_str(), static_cast<unsigned>(count),
                  count == 1 ? "" : "s", module.scanPathText, packed.empty() ? "" : "; from ", packed.c_str());
    // These widths must match both row patterns below. The 26 columns of Format are split in a
    // normal row into a 2-digit code, a space and 23 for the name.
    out += format("%4s  %-27s %10s %7s %-8s %-7s %-26s %10s  %-24s %s\n", "#", "Name", "Length", "Rate", "Channels", "Bits", "Format",
                  "Offset", "Loop", "Sustain loop");
    for (size_t i = 0; i < count; ++i) {
        const SampleDescriptor& d = module.samples[i];
        std::string name = printableName(d.name);
        if (name.empty()) name = "-none-";
        if (module.pastEnd[i]) {
            // What its header says, where the file still holds the header.
            out += format("%4u  %s %10u %7u %-8s %-7s %-26s %10u  %-24s %s\n", static_cast<unsigned>(module.numbers[i]), padded(name, 27).c_str(),
                          d.length, d.rate, "-", "-", "missing: past the end", d.dataOffset, "-", "-");
            continue;
        }
        out += format("%4u  %s %10u %7u %-8s %-7s %2u %-23s %10u  %-24s %s\n", static_cast<unsigned>(module.numbers[i]), padded(name, 27).c_str(), d.length, d.rate,
                      (d.flags & sampleFlagStereo) ? "stereo" : "mono", (d.flags & sampleFlag16Bit) ? "16 bit" : "8 bit", d.formatCode,
                      formatName(d.formatCode), d.dataOffset, loopText(d.loop).c_str(), loopText(d.sustainLoop).c_str());
    }
    if (!module.songMessage.empty()) {
        // Trackers end message lines with a bare CR.
        std::string message = moduleText(module.songMessage);
        // A bare CR would return the terminal's cursor to the start of the line, and each message
        // line would overwrite the last.
        for (char& c : message)
            if (c == '\r') c = '\n';
        out += "\nSong message:\n" + message + "\n";
    }
}

// The closing brace has no newline after it, so the caller can put a comma or a line end between
// objects.
void listJson(const Job& job, const ScannedModule& module, JobResult& result, const char* indent)
{
    std::string& out = result.out;
    const std::string in = indent;
    out += format("%s{\n%s  %s,\n%s  \"format\": %s,\n%s  \"scan\": \"%s\",\n%s  \"count\": %u,\n", indent, indent,
                  jsonPathMember("file", job.path).c_str(), indent, jsonText(module.formatText).c_str(), indent, module.scanPathText, indent,
                  static_cast<unsigned>(module.samples.size()));
    out += in + "  \"archive\": " + archiveJson(module.packedSource) + ",\n";
    out += in + "  \"songMessage\": " + jsonText(module.songMessage) + ",\n" + in + "  \"samples\": [";
    for (size_t i = 0; i < module.samples.size(); ++i) {
        const SampleDescriptor& d = module.samples[i];
        const std::string rawName = storedName(d.name);
        // The comma goes before every sample but the first, so none trails the last and an empty
        // list stays valid JSON.
        out += format("%s\n%s    {\"number\": %u, \"name\": %s, \"length\": %u, \"rate\": %u, \"channels\": %u, \"bits\": %u, ",
                      i ? "," : "", indent, static_cast<unsigned>(module.numbers[i]), jsonText(withoutTrailingBlanks(rawName)).c_str(), d.length, d.rate, (d.flags & sampleFlagStereo) ? 2 : 1,
                      (d.flags & sampleFlag16Bit) ? 16 : 8);
        out += format("\"formatCode\": %u, \"format\": %s, \"dataOffset\": %u, ", d.formatCode, jsonText(formatName(d.formatCode)).c_str(),
                      d.dataOffset);
        // The name as stored, trailing blanks and all.
        if (module.pastEnd[i]) out += "\"missing\": true, ";
        // A sample past the end keeps its channels, bits and loops here, where the table prints
        // dashes; readers tell it by the "missing" key, which is left out for the others.
        out += "\"loop\": " + loopJson(d.loop) + ", \"sustainLoop\": " + loopJson(d.sustainLoop) + ", \"nameHex\": \"" + hexText(rawName) + "\"}";
    }
    out += "\n" + in + "  ]\n" + in + "}";
}
