/*
 * Compares an instrument libxmp loaded from a module with the one it loaded from a copy, and words
 * the first difference found as text, an empty string meaning none. The settings of the whole
 * instrument are compared first, then the keys one by one: each key is resolved to its sample on
 * both sides, and the sample's header, points and playing settings are held against each other.
 * Points come from the loop-free module of each pair, the rest from the modules as loaded. The
 * pairs hold plain pointers into libxmp's memory, so the LoadedModule objects that own it must
 * outlive the comparison.
 */
#include "conformance/instrumentComparison.h"

#include <cstdio>
#include <cstring>

namespace {

std::string text(int value) { return std::to_string(value); }

// The sample a key plays, or null for none (or one of no points).
const xmp_sample* keySample(const xmp_module& module, const xmp_instrument& instrument, int key, const xmp_subinstrument** sub)
{
    const int which = instrument.map[key].ins;
    // 0xff marks a key without a sample, and a number from nsm on would index past the
    // sub-instruments.
    if (which == 0xff || which >= instrument.nsm) return nullptr;
    const xmp_subinstrument& s = instrument.sub[which];
    if (s.sid < 0 || s.sid >= module.smp) return nullptr;
    const xmp_sample& sample = module.xxs[s.sid];
    // `sub` is set on success alone, so a caller may use it just when the returned sample is not
    // null.
    if (sample.len <= 0) return nullptr;
    *sub = &s;
    return &sample;
}

// Flags and point count are compared before the details, so from there on a's flags and count
// stand for both envelopes.
std::string compareEnvelope(const char* name, const xmp_envelope& a, const xmp_envelope& b)
{
    constexpr int kept = XMP_ENVELOPE_ON | XMP_ENVELOPE_SUS | XMP_ENVELOPE_LOOP | XMP_ENVELOPE_FLT | XMP_ENVELOPE_SLOOP | XMP_ENVELOPE_CARRY;
    // An envelope that is off and has no points is the same however stored.
    if (!(a.flg & XMP_ENVELOPE_ON) && !(b.flg & XMP_ENVELOPE_ON) && (a.npt == 0 || b.npt == 0)) return "";
    if ((a.flg & kept) != (b.flg & kept)) return std::string(name) + " envelope flags " + text(a.flg) + ", the copy's " + text(b.flg);
    if (a.npt != b.npt) return std::string(name) + " envelope of " + text(a.npt) + " points, the copy's of " + text(b.npt);
    // Sustain positions count only while the sustain flag is on; leftover numbers in an envelope
    // without it are no difference. The loop below is treated the same way.
    if (a.flg & XMP_ENVELOPE_SUS && (a.sus != b.sus || a.sue != b.sue))
        return std::string(name) + " envelope sustain " + text(a.sus) + "-" + text(a.sue) + ", the copy's " + text(b.sus) + "-" + text(b.sue);
    if (a.flg & XMP_ENVELOPE_LOOP && (a.lps != b.lps || a.lpe != b.lpe))
        return std::string(name) + " envelope loop " + text(a.lps) + "-" + text(a.lpe) + ", the copy's " + text(b.lps) + "-" + text(b.lpe);
    // Ticks and values alternate in the data, so i = 5 is the value of point 2. The second bound
    // stays inside the array when npt is larger than it can hold.
    for (int i = 0; i < 2 * a.npt && i < 2 * XMP_MAX_ENV_POINTS; ++i)
        if (a.data[i] != b.data[i])
            return std::string(name) + " envelope point " + text(i / 2) + (i % 2 ? " value " : " tick ") + text(a.data[i]) + ", the copy's " +
                   text(b.data[i]);
    return "";
}

// `a` and `b` give the header fields, `pointsA` and `pointsB` the frames of the same samples
// loaded without loops.
std::string compareSamples(const xmp_sample& a, const xmp_sample& b, const xmp_sample& pointsA, const xmp_sample& pointsB)
{
    constexpr int kept = XMP_SAMPLE_16BIT | XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR;
    if (a.len != b.len) return "a sample of " + text(a.len) + " frames, the copy's of " + text(b.len);
    // libxmp names the instrument, not the sample, of a module that has none.
    if (a.name[0] && std::strcmp(a.name, b.name) != 0) return "the sample '" + std::string(a.name) + "', the copy's '" + std::string(b.name) + "'";
    if ((a.flg & kept) != (b.flg & kept)) return "sample flags " + text(a.flg) + ", the copy's " + text(b.flg);
    if (a.flg & XMP_SAMPLE_LOOP && (a.lps != b.lps || a.lpe != b.lpe))
        return "sample loop " + text(a.lps) + "-" + text(a.lpe) + ", the copy's " + text(b.lps) + "-" + text(b.lpe);
    // Flags are already known to agree, so a's width serves both: 100 frames of 16 bits are 200
    // bytes.
    const size_t bytes = static_cast<size_t>(a.len) * ((a.flg & XMP_SAMPLE_16BIT) ? 2 : 1);
    // The byte count comes from a.len, so both loop-free samples must have that length before
    // memcmp may read them.
    if (pointsA.len != a.len || pointsB.len != b.len) return "the copies without loops hold other lengths";
    if (bytes && (!pointsA.data || !pointsB.data || std::memcmp(pointsA.data, pointsB.data, bytes) != 0)) {
        size_t at = 0;
        while (at < bytes && pointsA.data[at] == pointsB.data[at]) ++at;
        return "the sample's points differ from byte " + text(static_cast<int>(at)) + " of " + text(static_cast<int>(bytes));
    }
    return "";
}

std::string compareSubs(const xmp_subinstrument& a, const xmp_subinstrument& b, InstrumentKind kind)
{
    struct Field {
        const char* name;
        int a, b;
    };
    const Field fields[] = {{"volume", a.vol, b.vol},       {"pan", a.pan, b.pan},           {"transpose", a.xpo, b.xpo},
                            {"finetune", a.fin, b.fin},     {"vibrato wave", a.vwf, b.vwf},  {"vibrato depth", a.vde, b.vde},
                            {"vibrato rate", a.vra, b.vra}, {"vibrato sweep", a.vsw, b.vsw}, {"global volume", a.gvl, b.gvl},
                            {"new note action", a.nna, b.nna}, {"duplicate check", a.dct, b.dct}, {"duplicate action", a.dca, b.dca},
                            {"filter cutoff", a.ifc, b.ifc}, {"filter resonance", a.ifr, b.ifr}, {"random variation", a.rvv, b.rvv}};
    // XI compares just the first eight entries, volume to vibrato sweep, so the order of the table
    // matters: a field that XI does not keep belongs after them.
    const size_t count = kind == InstrumentKind::xi ? 8 : sizeof fields / sizeof fields[0];
    for (size_t i = 0; i < count; ++i)
        if (fields[i].a != fields[i].b) return std::string(fields[i].name) + " " + text(fields[i].a) + ", the copy's " + text(fields[i].b);
    return "";
}

} // namespace

// `module` is set at the end of a successful load, so a failed load leaves a context to free but
// no module to release.
LoadedModule::~LoadedModule()
{
    if (!context) return;
    if (module) xmp_release_module(context);
    xmp_free_context(context);
}

// Meant for one call per object, as each call creates a new context. After a false return `module`
// is still null.
bool LoadedModule::load(const std::vector<uint8_t>& bytes, const std::string& scratch)
{
    context = xmp_create_context();
    std::FILE* file = std::fopen(scratch.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that the file is closed after a short write too, and
    // because buffered data may fail to reach the disk only then.
    if (std::fclose(file) != 0 || !written) return false;
    const int status = xmp_load_module(context, scratch.c_str());
    // Removed before the status is looked at, so a rejected module leaves no file behind. The next
    // load can use the same path.
    std::remove(scratch.c_str());
    if (status != 0) return false;
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    module = info.mod;
    return true;
}

// An index outside the module counts as silent.
bool instrumentIsSilent(const xmp_module& module, int index)
{
    if (index < 0 || index >= module.ins) return true;
    const xmp_instrument& instrument = module.xxi[index];
    for (int key = 0; key < XMP_MAX_KEYS - 1; ++key) {
        const xmp_subinstrument* sub = nullptr;
        if (keySample(module, instrument, key, &sub)) return false;
    }
    return true;
}

std::string compareInstrument(const LoadedPair& sourcePair, int index, const LoadedPair& copyPair, InstrumentKind kind)
{
    const xmp_module& source = *sourcePair.module;
    const xmp_module& copy = *copyPair.module;
    if (index < 0 || index >= source.ins) return "the source has no instrument " + text(index + 1);
    if (copy.ins < 1) return "libxmp finds no instrument in the copy";
    const xmp_instrument& a = source.xxi[index];
    const xmp_instrument& b = copy.xxi[0];
    if (a.rls != b.rls) return "fade-out " + text(a.rls) + ", the copy's " + text(b.rls);
    if (kind == InstrumentKind::iti && a.vol != b.vol) return "instrument volume " + text(a.vol) + ", the copy's " + text(b.vol);
    // The pitch envelope is compared for ITI alone; for XI an empty string takes its place and is
    // passed over.
    for (const std::string& problem : {compareEnvelope("volume", a.aei, b.aei), compareEnvelope("pan", a.pei, b.pei),
                                       kind == InstrumentKind::iti ? compareEnvelope("pitch", a.fei, b.fei) : std::string()})
        if (!problem.empty()) return problem;
    // XI's 96 keys are numbers 12 to 107 in libxmp's keymap, as 108 - 12 = 96.
    const int first = kind == InstrumentKind::xi ? 12 : 0;
    const int end = kind == InstrumentKind::xi ? 108 : XMP_MAX_KEYS - 1;
    for (int key = first; key < end; ++key) {
        const xmp_subinstrument* subA = nullptr;
        const xmp_subinstrument* subB = nullptr;
        const xmp_sample* sampleA = keySample(source, a, key, &subA);
        const xmp_sample* sampleB = keySample(copy, b, key, &subB);
        const std::string where = "key " + text(key) + ": ";
        if (!sampleA || !sampleB) {
            // At least one side is null here, so unequal pointers mean that just one of them
            // plays. Two silent keys agree, whatever their mapped notes are.
            if (sampleA != sampleB) return where + (sampleA ? "the copy plays nothing" : "the copy plays a sample where the source plays none");
            continue;
        }
        if (a.map[key].xpo != b.map[key].xpo) return where + "note " + text(a.map[key].xpo) + ", the copy's " + text(b.map[key].xpo);
        // keySample checked the sample numbers against the modules as loaded; the loop-free ones
        // are separate modules and need their own bound before they are indexed.
        if (subA->sid >= sourcePair.withoutLoops->smp || subB->sid >= copyPair.withoutLoops->smp) return where + "a copy without loops lacks the sample";
        const xmp_sample& pointsA = sourcePair.withoutLoops->xxs[subA->sid];
        const xmp_sample& pointsB = copyPair.withoutLoops->xxs[subB->sid];
        std::string problem = compareSamples(*sampleA, *sampleB, pointsA, pointsB);
        if (problem.empty()) problem = compareSubs(*subA, *subB, kind);
        if (!problem.empty()) return where + problem;
    }
    return "";
}
