// The depacking library's unpacker: plain data through unchanged, ZIP and gzip
// members out, damaged archives and bombs refused, and never a byte written
// past the size it reports.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/archiveBuilder.h"
#include "fixtures/byteImage.h"
#include "fixtures/itBuilder.h"
#include "depack/depack.h"
#include "support/testFiles.h"

namespace {

// Destinations are filled with this value before the copy, so a byte that still holds it
// afterwards counts as unwritten.
constexpr uint8_t guardByte = 0xA5;
// How far past the reported size the check in expectUnpacks can see a stray write.
constexpr size_t guardBytes = 64;

// Gives the same bytes for the same count and seed. Blocks of 97 bytes alternate: bytes 0 to 96
// are all 0, 97 to 193 are noise, 194 to 290 are all 2, and so on. The seed shows only in the
// noise blocks, so contents of 97 bytes or fewer are all zero whatever the seed.
std::vector<uint8_t> patterned(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed;
    for (size_t i = 0; i < count; ++i) {
        // The generator steps on inside the runs too, so a noise byte depends only on its position
        // and the seed. The unsigned arithmetic wraps modulo 2^32, which is well defined and
        // needed here.
        state = state * 1664525u + 1013904223u;
        // Runs and noise, so that deflate has something to do either way.
        bytes[i] = (i / 97) % 2 ? static_cast<uint8_t>(state >> 24) : static_cast<uint8_t>(i / 97);
    }
    return bytes;
}

// The query and the copy agree on the size, the copy holds `expected`, and
// the bytes after the reported size are untouched.
void expectUnpacks(const std::vector<uint8_t>& source, const std::vector<uint8_t>& expected, const std::string& what)
{
    // The size comes from the query first, as a caller would do it, and then decides how large the
    // destination is made.
    uint32_t size = depackedSize(source.data(), static_cast<uint32_t>(source.size()));
    // Must stop the function on a mismatch: the comparison below walks over all of `expected`, and
    // only an equal size guarantees that the destination is long enough for that. ASSERT leaves
    // this helper alone, so the calling test goes on with its next case.
    ASSERT_EQ(size, expected.size()) << what;
    // The guard bytes follow directly after the content, so for 20000 unpacked bytes the positions
    // 20000 to 20063 must keep their fill.
    std::vector<uint8_t> destination(size + guardBytes, guardByte);
    EXPECT_EQ(depackInto(source.data(), static_cast<uint32_t>(source.size()), destination.data()), size) << what;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.begin())) << what;
    for (size_t i = size; i < destination.size(); ++i) ASSERT_EQ(destination[i], guardByte) << what << " at " << i;
}

// Refused: size 0 from the query, and the copy writes nothing at all.
void expectRefused(const std::vector<uint8_t>& source, const std::string& what)
{
    // 0 is the query's only sign of refusal; it is also what an archive without content gives, so
    // this helper serves for both.
    ASSERT_EQ(depackedSize(source.data(), static_cast<uint32_t>(source.size())), 0u) << what;
    // 65536 bytes, more than the 20000 of moduleBytes, so a copy that went ahead with that content
    // would land inside the buffer and show up as changed fill.
    std::vector<uint8_t> destination(1 << 16, guardByte);
    EXPECT_EQ(depackInto(source.data(), static_cast<uint32_t>(source.size()), destination.data()), 0u) << what;
    for (size_t i = 0; i < destination.size(); ++i) ASSERT_EQ(destination[i], guardByte) << what << " at " << i;
}

// The report's outcome for `source`, which must come out as nothing or as a
// content of the reported size.
UnpackOutcome outcomeOf(const std::vector<uint8_t>& source, ArchiveReport& report)
{
    UnpackedArchive archive = unpackArchive(source.data(), static_cast<uint32_t>(source.size()), &report);
    // Content and outcome must agree both ways: bytes exactly when the outcome is `unpacked`, null
    // for the other outcomes. This is an EXPECT so that the release below is still reached when it
    // fails.
    EXPECT_EQ(archive.bytes == nullptr, report.outcome != UnpackOutcome::unpacked);
    // Called whether or not something came out, so releasing an empty result is exercised as well.
    releaseUnpacked(archive);
    return report.outcome;
}

// For callers that need the outcome alone; the report is dropped.
UnpackOutcome outcomeOf(const std::vector<uint8_t>& source)
{
    ArchiveReport report = {};
    return outcomeOf(source, report);
}

// The text arrives as a std::string, so a literal passed here ends at its first zero byte.
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The content most tests pack. Several cases depend on its length of 20000, such as the declared
// sizes 19999 and 20001 that miss it by one.
const std::vector<uint8_t>& moduleBytes()
{
    // Built on the first call and shared from then on, so the returned reference stays valid for
    // the whole run.
    static const std::vector<uint8_t> bytes = patterned(20000, 7);
    return bytes;
}

// A small IT module.
std::vector<uint8_t> plainModule()
{
    // The plan holds one sample with its default settings, which is enough for a real module
    // image.
    ItModulePlan plan;
    ItSamplePlan sample;
    plan.samples.push_back(sample);
    return buildItImage(plan).bytes;
}

TEST(DepackPlain, ComesBackByteForByteWithItsOwnSize)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Apart from the first three, these are near misses. A ZIP local header starts with PK 03 04,
    // so PK 03 03 differs in the last byte only; PK 01 02 is a real ZIP tag, but not one that
    // makes a file starting with it an archive; the gzip magic is 1F 8B, in that order.
    const Case cases[] = {
        {"one byte", {0x42}},
        {"an IT module", plainModule()},
        {"noise", patterned(100000, 3)},
        {"starts like a ZIP tag but is not one", bytesOf("PK\x03\x03 not an archive")},
        {"starts like a ZIP central entry", bytesOf("PK\x01\x02 not an archive")},
        {"one byte of the gzip magic", bytesOf("\x1F no gzip")},
        {"gzip magic the other way round", bytesOf("\x8B\x1F no gzip")},
    };
    // The source doubles as the expected result, since plain data must pass through unchanged.
    for (const Case& c : cases) expectUnpacks(c.bytes, c.bytes, c.what);
    // The temporaries live until the end of the full expression, so the pointer stays valid during
    // the call. Data and length come from separate builds, which works because the same plan gives
    // the same length.
    EXPECT_EQ(packKindOf(plainModule().data(), static_cast<uint32_t>(plainModule().size())), PackKind::plain);
}

TEST(DepackPlain, EmptyAndMissingSourcesGiveNothing)
{
    // Serves as a valid address for source or destination, so that in each call just one argument
    // is at fault.
    uint8_t byte = 0;
    EXPECT_EQ(depackedSize(&byte, 0), 0u);
    // A null source gives 0 even though a length of 100 is claimed; the length must not lead to a
    // read.
    EXPECT_EQ(depackedSize(nullptr, 100), 0u);
    EXPECT_EQ(depackInto(nullptr, 100, &byte), 0u);
    // The source is one good plain byte, so the 0 comes from the missing destination alone.
    EXPECT_EQ(depackInto(&byte, 1, nullptr), 0u);
}

TEST(DepackZip, UnpacksStoredAndDeflatedMembers)
{
    struct Case {
        const char* what;
        ZipMemberPlan member;
        std::string comment;
    };
    const std::vector<uint8_t>& module = moduleBytes();
    // The flags after the content stand for, in order, a data descriptor, a tag in front of it,
    // and ZIP64 fields. A descriptor may come with or without its tag, and a reader has to cope
    // with both.
    ZipMemberPlan descriptorTagged{"song.it", deflateContent(module), true, true};
    ZipMemberPlan descriptorBare{"song.it", deflateContent(module), true, false};
    ZipMemberPlan storedDescribed{"song.it", storeContent(module), true, true};
    ZipMemberPlan wide{"song.it", deflateContent(module), false, true, true};
    ZipMemberPlan wideDescribed{"song.it", deflateContent(module), true, true, true};
    // The last case puts the end record's tag into the archive comment. A search from the end of
    // the file meets that false tag before the real record, so a matching tag alone must not
    // settle where the record is.
    const Case cases[] = {
        {"stored", {"song.it", storeContent(module)}, ""},
        {"deflated", {"song.it", deflateContent(module)}, ""},
        {"deflated, descriptor with its tag", descriptorTagged, ""},
        {"deflated, descriptor without its tag", descriptorBare, ""},
        {"stored, descriptor", storedDescribed, ""},
        {"sizes and offset in ZIP64 extra fields", wide, ""},
        {"ZIP64 extra fields and a 64-bit descriptor", wideDescribed, ""},
        {"archive comment", {"song.it", deflateContent(module)}, "made for the depacking tests"},
        {"comment holding an end record tag", {"song.it", deflateContent(module)}, "PK\x05\x06 inside the comment"},
    };
    for (const Case& c : cases) {
        // Built afresh for each case from a single member, so the choice between members plays no
        // part here.
        ZipArchive archive = buildZip({c.member}, c.comment);
        EXPECT_EQ(packKindOf(archive.bytes.data(), static_cast<uint32_t>(archive.bytes.size())), PackKind::zip);
        expectUnpacks(archive.bytes, module, c.what);
    }
}

// A name with a module extension beats size: tune.IT with 300 bytes wins over a readme of 9000.
// Among several modules the first one wins, even if a later one is larger. Only without a module
// does the largest file count.
TEST(DepackZip, PicksTheMemberNamedLikeAModuleElseTheLargest)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, size_t>> members; // name, content size
        size_t chosen;
    };
    // An extension counts only at the end of the last path part and only after a dot, in upper or
    // lower case. For old.it/notes the last part is notes, so the file is no module, and big.txt
    // wins with 200 bytes against 100. A backslash splits the path just as a slash does.
    const Case cases[] = {
        {"module among larger files", {{"readme.txt", 9000}, {"tune.IT", 300}, {"cover.bin", 7000}}, 1},
        {"largest when no module", {{"a.txt", 100}, {"b.bin", 5000}, {"c.dat", 2000}}, 1},
        {"first of two modules", {{"one.xm", 100}, {"two.mod", 5000}}, 0},
        {"directories skipped", {{"songs/", 0}, {"songs/Deep.S3m", 400}}, 1},
        {"every module extension in any case", {{"x.txt", 9000}, {"y.MtM", 10}}, 1},
        {"umx", {{"x.txt", 9000}, {"y.umx", 10}}, 1},
        {"mo3", {{"x.txt", 9000}, {"y.mo3", 10}}, 1},
        {"packed type is not a module name", {{"song.itz", 100}, {"notes.txt", 200}}, 1},
        {"extension of a folder does not count", {{"old.it/notes", 100}, {"big.txt", 200}}, 1},
        {"bare extension without a dot", {{"it", 100}, {"big.txt", 200}}, 1},
        {"backslash separates folders", {{"old.it\\notes", 100}, {"big.txt", 200}}, 1},
    };
    for (const Case& c : cases) {
        std::vector<ZipMemberPlan> members;
        std::vector<std::vector<uint8_t>> contents;
        for (size_t i = 0; i < c.members.size(); ++i) {
            // The sizes within a case all differ, so a wrong choice shows up in the reported size
            // before the contents are compared.
            contents.push_back(patterned(c.members[i].second, static_cast<uint32_t>(i + 11)));
            members.push_back({c.members[i].first, deflateContent(contents.back())});
        }
        expectUnpacks(buildZip(members).bytes, contents[c.chosen], c.what);
    }
}

TEST(DepackZip, NothingToUnpackGivesNothing)
{
    expectRefused(buildZip({}).bytes, "an empty archive");
    // A folder entry is no candidate, so nothing is left to choose.
    expectRefused(buildZip({{"songs/", storeContent({})}}).bytes, "only a folder");
    // This member is chosen by its name but holds no bytes, and a size of 0 means nothing came
    // out.
    expectRefused(buildZip({{"empty.it", storeContent({})}}).bytes, "an empty module");
}

// A valid two-member archive with one field bent.
struct ZipDamage {
    const char* what;
    // Changes the built archive in place. It finds its target through the offsets recorded in the
    // ZipArchive, not through fixed positions.
    std::function<void(ZipArchive&)> bend;
    // Whether song.it is stored or deflated in the base archive, since some damage makes sense for
    // one method only.
    bool stored;
    UnpackOutcome outcome = UnpackOutcome::damaged;  // the reason the report gives
};

// song.it is member 1, the one the table bends. readme.txt stands before it so that the module's
// local header does not lie at the start of the archive; without it, a local offset of 0 would be
// correct instead of damage.
ZipArchive damagedBase(bool stored)
{
    std::vector<uint8_t> module = moduleBytes();
    PackedData data = stored ? storeContent(module) : deflateContent(module);
    return buildZip({{"readme.txt", deflateContent(bytesOf("read me"))}, {"song.it", data}});
}

// ZIP fields are little-endian, so the low byte goes first. Both bytes must lie inside the
// archive.
void putU16(ZipArchive& a, size_t offset, uint16_t value)
{
    a.bytes[offset] = static_cast<uint8_t>(value);
    a.bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Low byte first: 1234 is 0x4D2 and is written as D2 04 00 00.
void putU32(ZipArchive& a, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i) a.bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Goes from the last byte to the first, so that each step shifts the higher bytes up: D2 04 00 00
// gives 1234 again, the inverse of putU32.
uint32_t getU32(const ZipArchive& a, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | a.bytes[offset + i];
    return value;
}

// Both headers of the chosen member say the same new value.
void putBothU32(ZipArchive& a, size_t localField, size_t centralField, uint32_t value)
{
    // With both headers changed alike they still agree, so the refusal has to come from checking
    // the value against the data and not from comparing the headers.
    putU32(a, a.members[1].localOffset + localField, value);
    putU32(a, a.members[1].centralOffset + centralField, value);
}

using namespace zipField;

// The sizes are chosen around the true 20000: 19999 and 20001 miss it by one, 1000 by far. Where
// one header alone is changed, the case tests the comparison between local and central entry;
// where both are, the check against the content. The default outcome is `damaged`; only the
// encrypted member and the unknown method name another reason.
const ZipDamage zipDamages[] = {
    {"stored data changed, CRC no longer holds", [](ZipArchive& a) { a.bytes[a.members[1].dataOffset + 100] ^= 1; }, true},
    {"deflated data changed", [](ZipArchive& a) { a.bytes[a.members[1].dataOffset + 40] ^= 0x10; }, false},
    {"CRC wrong in both headers", [](ZipArchive& a) { putBothU32(a, localCrc, centralCrc, getU32(a, a.members[1].centralOffset + centralCrc) ^ 1); }, false},
    {"central CRC differs from local", [](ZipArchive& a) { putU32(a, a.members[1].centralOffset + centralCrc, 1234); }, false},
    {"unpacked size too small in both headers", [](ZipArchive& a) { putBothU32(a, localUnpacked, centralUnpacked, 1000); }, false},
    {"unpacked size too large in both headers", [](ZipArchive& a) { putBothU32(a, localUnpacked, centralUnpacked, 20001); }, false},
    {"stored sizes that differ", [](ZipArchive& a) { putBothU32(a, localUnpacked, centralUnpacked, 19999); }, true},
    {"packed size past the data", [](ZipArchive& a) { putBothU32(a, localPacked, centralPacked, 0x7FFFFFF0); }, false},
    {"packed size short of the stream", [](ZipArchive& a) { putBothU32(a, localPacked, centralPacked, getU32(a, a.members[1].centralOffset + centralPacked) - 10); }, false},
    {"local size differs from central", [](ZipArchive& a) { putU32(a, a.members[1].localOffset + localUnpacked, 20001); }, false},
    {"local name differs", [](ZipArchive& a) { a.bytes[a.members[1].localOffset + localName] = 'S'; }, false},
    {"central method differs from local", [](ZipArchive& a) { putU16(a, a.members[1].centralOffset + centralMethod, 0); }, false},
    {"local header tag broken", [](ZipArchive& a) { a.bytes[a.members[1].localOffset + 2] = 9; }, false},
    {"local offset into the wrong member", [](ZipArchive& a) { putU32(a, a.members[1].centralOffset + centralLocalOffset, 0); }, false},
    {"local offset inside the central directory", [](ZipArchive& a) { putU32(a, a.members[1].centralOffset + centralLocalOffset, static_cast<uint32_t>(a.centralOffset)); }, false},
    {"encrypted", [](ZipArchive& a) { putU16(a, a.members[1].localOffset + localFlags, 1); putU16(a, a.members[1].centralOffset + centralFlags, 1); }, false, UnpackOutcome::encrypted},
    {"unknown method", [](ZipArchive& a) { putU16(a, a.members[1].localOffset + localMethod, 12); putU16(a, a.members[1].centralOffset + centralMethod, 12); }, false, UnpackOutcome::unknownMethod},
    {"ZIP64 size marker", [](ZipArchive& a) { putU32(a, a.members[1].centralOffset + centralUnpacked, 0xFFFFFFFF); }, false},
    {"member on another disk", [](ZipArchive& a) { putU16(a, a.members[1].centralOffset + centralFirstDisk, 1); }, false},
    {"central directory cut short: fewer entries than counted", [](ZipArchive& a) {
         // Two entries exist. Both counts go to 3 together, since counts that disagree are a case
         // of their own further down.
         putU16(a, a.endOffset + endEntries, 3);
         putU16(a, a.endOffset + endEntriesHere, 3);
     }, false},
    {"central directory cut: one entry missing", [](ZipArchive& a) {
         // Takes the second entry out of the directory: the end record is saved, the archive is
         // cut where that entry starts, and the record is put back behind the first entry.
         std::vector<uint8_t> end(a.bytes.begin() + a.endOffset, a.bytes.end());
         a.bytes.resize(a.members[1].centralOffset);
         a.bytes.insert(a.bytes.end(), end.begin(), end.end());
         // Has to be moved before the next line, which uses it both to find the record and to work
         // out the directory's new size.
         a.endOffset = a.members[1].centralOffset;
         // The size now fits the shortened directory, which leaves the count of 2 against one
         // entry as the only contradiction.
         putU32(a, a.endOffset + endCentralBytes, static_cast<uint32_t>(a.endOffset - a.centralOffset));
     }, false},
    {"directory holds more entries than counted", [](ZipArchive& a) {
         // Both counts drop to 1 while two entries remain, so the directory's size reaches further
         // than the counted entry.
         putU16(a, a.endOffset + endEntries, 1);
         putU16(a, a.endOffset + endEntriesHere, 1);
     }, false},
    {"central size shorter than its entries", [](ZipArchive& a) { putU32(a, a.endOffset + endCentralBytes, getU32(a, a.endOffset + endCentralBytes) - 1); }, false},
    {"central offset off by one", [](ZipArchive& a) { putU32(a, a.endOffset + endCentralOffset, static_cast<uint32_t>(a.centralOffset + 1)); }, false},
    {"central entry tag broken", [](ZipArchive& a) { a.bytes[a.members[1].centralOffset + 3] = 0; }, false},
    {"name length runs past the directory", [](ZipArchive& a) { putU16(a, a.members[1].centralOffset + 28, 0xFFFF); }, false},
    {"entry counts disagree", [](ZipArchive& a) { putU16(a, a.endOffset + endEntriesHere, 1); }, false},
    {"archive on several disks", [](ZipArchive& a) { putU16(a, a.endOffset + endDisk, 1); }, false},
    {"end record comment length wrong", [](ZipArchive& a) { putU16(a, a.endOffset + endCommentBytes, 5); }, false},
    {"trailing bytes after the end record", [](ZipArchive& a) { a.bytes.push_back(0); }, false},
};

TEST(DepackZip, RefusesDamagedArchives)
{
    for (const ZipDamage& damage : zipDamages) {
        ZipArchive archive = damagedBase(damage.stored);
        // The base must unpack first; otherwise a refusal afterwards would say nothing about the
        // bend.
        expectUnpacks(archive.bytes, moduleBytes(), std::string("undamaged base for: ") + damage.what);
        damage.bend(archive);
        expectRefused(archive.bytes, damage.what);
        ArchiveReport report = {};
        // Query and copy can only say that nothing came out. This call also yields the reason,
        // which the table states for each kind of damage.
        UnpackedArchive none = unpackArchive(archive.bytes.data(), static_cast<uint32_t>(archive.bytes.size()), &report);
        EXPECT_EQ(none.bytes, nullptr) << damage.what;
        // Compared as int so that a failed check prints plain numbers.
        EXPECT_EQ(static_cast<int>(report.outcome), static_cast<int>(damage.outcome)) << damage.what;
    }
}

TEST(DepackZip, RefusesStrayBytesAfterTheDeflateStream)
{
    PackedData data = deflateContent(moduleBytes());
    // The deflate stream itself stays good and ends one byte before the packed data does. A
    // member's stream has to fill its packed size exactly.
    data.packed.push_back(0);
    expectRefused(buildZip({{"song.it", data}}).bytes, "one stray byte counted in the packed size");
}

TEST(DepackZip, RefusesZip64ValuesThatDoNotHold)
{
    struct Case {
        const char* what;
        bool local;   // bend the local extra field, else the central one
        size_t value; // 0 unpacked, 8 packed, 16 local offset
        bool dataDescriptor;
    };
    const Case cases[] = {
        {"central unpacked size past 32 bits", false, 0, false},
        {"central packed size past 32 bits", false, 8, false},
        {"central local offset past 32 bits", false, 16, false},
        {"local unpacked size past 32 bits", true, 0, false},
        {"local packed size past 32 bits", true, 8, false},
        {"64-bit descriptor size past 32 bits", true, 100, true},
    };
    for (const Case& c : cases) {
        // The last flag asks for ZIP64 fields; the descriptor is there only for the case that
        // bends it.
        ZipArchive archive = buildZip({{"song.it", deflateContent(moduleBytes()), c.dataDescriptor, true, true}});
        const ZipMemberLayout& m = archive.members[0];
        // 100 is no offset but picks the descriptor. The +4 skips the CRC and lands on the 64-bit
        // packed size. The other values count from the first value in the extra field, where each
        // takes eight bytes.
        size_t at = c.value == 100 ? m.descriptorOffset + 4 : (c.local ? m.localExtraOffset : m.centralExtraOffset) + c.value;
        // Byte 4 is the lowest of the high half, so 1 there adds 2^32: 20000 becomes 4294987296.
        // The low half still holds the true value, so a reader that kept only 32 bits would accept
        // the archive.
        archive.bytes[at + 4] = 1; // the high half of the 64-bit value
        expectRefused(archive.bytes, c.what);
    }
    ZipArchive noExtra = buildZip({{"song.it", deflateContent(moduleBytes()), false, true, true}});
    // The recorded offset points at the first value. Four bytes of field header come before it:
    // two for the id, then two for the length. Changing the id hides the field, and the markers in
    // the entry have nothing to refer to.
    noExtra.bytes[noExtra.members[0].centralExtraOffset - 4] = 9; // the extra field's id
    expectRefused(noExtra.bytes, "markers without a ZIP64 extra field");
    ZipArchive shortExtra = buildZip({{"song.it", deflateContent(moduleBytes()), false, true, true}});
    // The low byte of the length, two bytes before the values. Two 64-bit values need 16 bytes, so
    // with 8 the second marker finds no value.
    shortExtra.bytes[shortExtra.members[0].localExtraOffset - 2] = 8; // room for one value of two
    expectRefused(shortExtra.bytes, "ZIP64 extra field too short for its markers");
}

TEST(DepackZip, RefusesADescriptorThatDisagrees)
{
    struct Case {
        const char* what;
        size_t field; // from the descriptor's start; 0 CRC, 4 packed, 8 unpacked
        bool tagged;
    };
    const Case cases[] = {{"CRC", 0, true}, {"packed size", 4, true}, {"unpacked size", 8, true}, {"unpacked size, no tag", 8, false}};
    // The same field offsets work with and without the tag, because descriptorOffset points at the
    // CRC in both forms.
    for (const Case& c : cases) {
        ZipArchive archive = buildZip({{"song.it", deflateContent(moduleBytes()), true, c.tagged}});
        // Only the descriptor is raised by one. The central entry and the data stay right, so it
        // is the descriptor that has to be compared.
        putU32(archive, archive.members[0].descriptorOffset + c.field, getU32(archive, archive.members[0].descriptorOffset + c.field) + 1);
        expectRefused(archive.bytes, c.what);
    }
    ZipArchive filled = buildZip({{"song.it", deflateContent(moduleBytes()), true}});
    // A member with a descriptor may leave its local sizes at 0. A size that is filled in must be
    // true all the same, and 5 is not 20000.
    putU32(filled, filled.members[0].localOffset + localUnpacked, 5);
    expectRefused(filled.bytes, "local size filled in and wrong");
}

TEST(DepackGzip, UnpacksItsMember)
{
    struct Case {
        const char* what;
        GzipPlan plan;
    };
    // The plan's fields are file name, comment, extra field and header CRC. The optional parts
    // have no fixed length, so the start of the deflate stream must be found by walking over them.
    const Case cases[] = {
        {"bare header", {}},
        {"file name", {"song.it", "", {}, false}},
        {"name, comment, extra field and header CRC", {"song.it", "a comment", {1, 2, 3, 4, 5}, true}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> gzip = buildGzip(deflateContent(moduleBytes()), c.plan);
        EXPECT_EQ(packKindOf(gzip.data(), static_cast<uint32_t>(gzip.size())), PackKind::gzip);
        expectUnpacks(gzip, moduleBytes(), c.what);
    }
}

TEST(DepackGzip, RefusesDamagedFiles)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> bend;
    };
    // Fixes the header layout the cases below count on: 10 fixed bytes, then song.it and its
    // closing zero in bytes 10 to 17, the header CRC in 18 and 19, and the deflate stream from 20.
    // So byte 18 hits the CRC and byte 40 lies inside the stream.
    GzipPlan named{"song.it", "", {}, true};
    // Byte 2 is the method and byte 3 the flags. The trailer is the last 8 bytes, the CRC first
    // and then the size, which is why the cases reach back 8 and 4 from the end. A bad second
    // member spoils the whole file, even though the first one is good.
    const Case cases[] = {
        {"CRC in the trailer", [](std::vector<uint8_t>& g) { g[g.size() - 8] ^= 1; }},
        {"size in the trailer", [](std::vector<uint8_t>& g) { g[g.size() - 4] ^= 1; }},
        {"method not deflate", [](std::vector<uint8_t>& g) { g[2] = 7; }},
        {"reserved flag", [](std::vector<uint8_t>& g) { g[3] |= 0x20; }},
        {"header CRC", [](std::vector<uint8_t>& g) { g[18] ^= 1; }},
        {"deflate stream changed", [](std::vector<uint8_t>& g) { g[40] ^= 0x10; }},
        {"a second member cut short", [](std::vector<uint8_t>& g) {
             std::vector<uint8_t> second(g);
             // The trailer has 8 bytes; leaving out 5 keeps 3 of them, so the second member has
             // its whole stream but not its whole CRC.
             g.insert(g.end(), second.begin(), second.end() - 5);
         }},
        {"a second member whose CRC fails", [](std::vector<uint8_t>& g) {
             std::vector<uint8_t> second(g);
             // Both the first member and the second one's stream stay good; only the CRC behind
             // the second no longer matches.
             second[second.size() - 8] ^= 1;
             g.insert(g.end(), second.begin(), second.end());
         }},
        {"a second member of another method", [](std::vector<uint8_t>& g) {
             std::vector<uint8_t> second(g);
             second[2] = 7;
             g.insert(g.end(), second.begin(), second.end());
         }},
        {"nothing but a header after a member", [](std::vector<uint8_t>& g) { g.insert(g.end(), g.begin(), g.begin() + 10); }},
        {"name never ends", [](std::vector<uint8_t>& g) {
             // Keeps the fixed header, whose flags still promise a name, and follows it with 30
             // letters and no closing zero. The search for the end of the name must stop at the
             // end of the file.
             g.resize(10);
             g.insert(g.end(), 30, 'n');
         }},
        {"extra field longer than the file", [](std::vector<uint8_t>& g) {
             // The flags now announce an extra field and nothing else, so bytes 10 and 11, before
             // the start of the name, are read as its length: 65535, more than the file holds.
             g[3] = 0x04;
             g[10] = 0xFF;
             g[11] = 0xFF;
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> gzip = buildGzip(deflateContent(moduleBytes()), named);
        c.bend(gzip);
        expectRefused(gzip, c.what);
    }
}

// What gzip itself decodes: members one after the other give their contents
// one after the other; padding and other bytes after the last are ignored.
TEST(DepackGzip, AcceptsWhatGzipAccepts)
{
    const std::vector<uint8_t>& module = moduleBytes();
    // Cuts the module into 7000 and 13000 bytes, so the two members together give exactly the
    // whole again.
    std::vector<uint8_t> head(module.begin(), module.begin() + 7000), tail(module.begin() + 7000, module.end());
    std::vector<uint8_t> whole = buildGzip(deflateContent(module), {"song.it", "", {}, true});
    std::vector<uint8_t> first = buildGzip(deflateContent(head), {"song.it", "", {}, false});
    std::vector<uint8_t> second = buildGzip(deflateContent(tail), {"", "second part", {7, 7}, true});
    // A valid member with no content. It must neither end the unpacking nor add bytes.
    std::vector<uint8_t> empty = buildGzip(deflateContent({}));
    // An inner brace such as {0} becomes a vector holding that one byte, not a vector of that
    // length.
    auto joined = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> bytes;
        for (const std::vector<uint8_t>& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> gzip;
    };
    // What follows a member counts as another one only if it starts with the full magic right
    // there. A lone 1F is ignored, and so is a good member behind two zero bytes: its 7000 bytes
    // must not be appended again.
    const Case cases[] = {
        {"one zero byte after the member", joined({whole, {0}})},
        {"a long zero padding", joined({whole, std::vector<uint8_t>(5000, 0)})},
        {"text after the member", joined({whole, bytesOf("trailing text")})},
        {"one byte of the magic after the member", joined({whole, {0x1F}})},
        {"padding, then something like a member", joined({whole, {0, 0}, first})},
        {"two members", joined({first, second})},
        {"two members and padding", joined({first, second, std::vector<uint8_t>(100, 0)})},
        {"empty members around the content", joined({empty, first, empty, second, empty})},
    };
    for (const Case& c : cases) expectUnpacks(c.gzip, module, c.what);
    // Both members are sound, but their joined content has 0 bytes, which is reported like a
    // refusal.
    expectRefused(joined({empty, empty}), "members that hold nothing");

    // Output that outgrows the first block more than once: the block grows
    // and keeps what the earlier members gave.
    std::vector<uint8_t> large = patterned(700000, 9);
    // 1000 bytes, then 699000, so the second member is far larger than what the first has filled.
    std::vector<uint8_t> small(large.begin(), large.begin() + 1000), rest(large.begin() + 1000, large.end());
    expectUnpacks(joined({buildGzip(deflateContent(small)), buildGzip(deflateContent(rest))}), large,
                  "a small member, then a large one");
    // A gzip file ends with its size, low byte first. Read that way these four bytes claim
    // 2147483647, yet they belong to no member, so the claim must neither fail the file nor be
    // relied on for its size.
    expectUnpacks(joined({buildGzip(deflateContent(large)), bytesOf("\xFF\xFF\xFF\x7F")}), large,
                  "a size claim in the trailing bytes that no member could reach");
}

TEST(DepackTruncation, EveryCutArchiveIsRefused)
{
    // Kept small because an archive made from it is tried once for every length it can be cut to.
    std::vector<uint8_t> small = patterned(600, 5);
    const std::pair<const char*, std::vector<uint8_t>> archives[] = {
        {"zip", buildZip({{"a.txt", deflateContent(bytesOf("notes"))}, {"song.it", deflateContent(small)}}, "comment").bytes},
        {"zip with descriptor", buildZip({{"song.it", deflateContent(small), true}}).bytes},
        {"stored zip", buildZip({{"song.it", storeContent(small)}}).bytes},
        {"gzip", buildGzip(deflateContent(small), {"song.it", "c", {9, 9}, true})},
    };
    for (const auto& archive : archives) {
        // The uncut archive has to work, or the refusals below would prove nothing.
        expectUnpacks(archive.second, small, archive.first);
        // From a single byte up to one byte short of the whole.
        for (size_t cut = 1; cut < archive.second.size(); ++cut) {
            std::vector<uint8_t> prefix(archive.second.begin(), archive.second.begin() + cut);
            // A cut that is not recognised as an archive is plain data and comes back with its own
            // size, so 0 cannot be expected of it.
            if (packKindOf(prefix.data(), static_cast<uint32_t>(prefix.size())) == PackKind::plain) continue;
            ASSERT_EQ(depackedSize(prefix.data(), static_cast<uint32_t>(prefix.size())), 0u) << archive.first << " cut at " << cut;
        }
    }
}

// Members that unpack to more than the limit, honestly declared or not.
TEST(DepackBomb, OutputOverTheLimitIsRefused)
{
    // Widened to 64 bits before adding, so that one more than the limit cannot wrap.
    PackedData bomb = deflateZeros(uint64_t(depackLimitBytes) + 1);
    // The packed form must stay under 2 MiB, so that a small source really stands for a huge
    // output.
    ASSERT_LT(bomb.packed.size(), 2u << 20);
    PackedData lying = bomb;
    // The stream is the same as before; only the declared size is false.
    lying.unpackedBytes = 1000;
    // Members within the limit each, over it together.
    PackedData half = deflateZeros(depackLimitBytes / 2 + 1);
    // Half the limit plus one, twice, gives more than the limit, so the sum over the members has
    // to be checked and not just each one.
    std::vector<uint8_t> halves = buildGzip(half);
    std::vector<uint8_t> other = halves;
    halves.insert(halves.end(), other.begin(), other.end());

    // A size declared falsely is damage; output past the limit is the limit.
    const struct { const char* what; std::vector<uint8_t> source; UnpackOutcome outcome; } cases[] = {
        {"zip member declaring its true size", buildZip({{"bomb.it", bomb}}).bytes, UnpackOutcome::overLimit},
        {"zip member declaring 1000 bytes", buildZip({{"bomb.it", lying}}).bytes, UnpackOutcome::damaged},
        {"zip member with a descriptor declaring 1000 bytes", buildZip({{"bomb.it", lying, true}}).bytes, UnpackOutcome::damaged},
        {"gzip declaring 1000 bytes", buildGzip(lying), UnpackOutcome::overLimit},
        {"gzip declaring its size modulo 2^32", buildGzip(bomb), UnpackOutcome::overLimit},
        {"two gzip members of just over half the limit", halves, UnpackOutcome::overLimit},
    };
    // The same false size of 1000 ends differently by format. A ZIP member is held to the size in
    // its headers and counts as damaged; gzip states its size only behind the stream, and there
    // the limit is what stops the output.
    for (const auto& c : cases) {
        expectRefused(c.source, c.what);
        EXPECT_EQ(static_cast<int>(outcomeOf(c.source)), static_cast<int>(c.outcome)) << c.what;
    }
}

TEST(DepackBomb, OutputOfExactlyTheLimitIsAccepted)
{
    // The limit itself is still allowed; together with the test above this pins the boundary to a
    // single byte.
    PackedData full = deflateZeros(depackLimitBytes);
    std::vector<uint8_t> zip = buildZip({{"full.it", full}}).bytes;
    // Asking for the size is enough, so the test needs no destination as large as the limit.
    EXPECT_EQ(depackedSize(zip.data(), static_cast<uint32_t>(zip.size())), depackLimitBytes);
}

// The report counts a ZIP archive's files and the modules among them, names
// the member unpacked, and says why nothing came out; reading the directory
// alone tells the same, short of what only inflating finds.
TEST(DepackReport, CountsTheModulesAndSaysWhyNothingCameOut)
{
    std::vector<uint8_t> content = patterned(3000, 5);
    PackedData data = deflateContent(content);
    std::vector<uint8_t> broken = buildZip({{"song.it", data}}).bytes;
    // The fixed local header takes 30 bytes and the name song.it 7, so the data starts at 37 and
    // byte 40 is its fourth.
    broken[40] ^= 0x55;  // inside the deflated data: only inflating finds it
    const struct {
        const char* what;
        std::vector<uint8_t> source;
        UnpackOutcome outcome;
        // Folders are not files: the first case has five entries but counts four. Modules are
        // counted by name, so an empty one counts too.
        uint32_t files, modules;
        const char* chosen;
        // True if the name made the member the choice, false if its size did or if nothing was
        // chosen.
        bool byName;
        // What describeArchive answers without inflating. It differs from `outcome` in one case
        // alone, the damaged deflate data, where the directory looks sound and the answer is
        // `unpacked`.
        UnpackOutcome described;
    } cases[] = {
        {"three modules among four files", buildZip({{"notes.txt", data}, {"a.xm", data}, {"dir/", storeContent({})}, {"b.it", data}, {"c.mod", data}}).bytes,
         UnpackOutcome::unpacked, 4, 3, "a.xm", true, UnpackOutcome::unpacked},
        {"no module: the largest file", buildZip({{"small.bin", storeContent({1, 2})}, {"large.bin", data}}).bytes, UnpackOutcome::unpacked, 2, 0,
         "large.bin", false, UnpackOutcome::unpacked},
        {"one module", buildZip({{"one.s3m", data}}).bytes, UnpackOutcome::unpacked, 1, 1, "one.s3m", true, UnpackOutcome::unpacked},
        {"nothing but a folder", buildZip({{"songs/", storeContent({})}}).bytes, UnpackOutcome::nothingInside, 0, 0, "", false,
         UnpackOutcome::nothingInside},
        {"an empty module", buildZip({{"empty.it", storeContent({})}}).bytes, UnpackOutcome::nothingInside, 1, 1, "empty.it", true,
         UnpackOutcome::nothingInside},
        {"over the limit by its declared size", buildZip({{"big.it", [] { PackedData p = deflateContent({0}); p.unpackedBytes = depackLimitBytes + 1; return p; }()}, {"x.it", data}}).bytes,
         UnpackOutcome::overLimit, 2, 2, "big.it", true, UnpackOutcome::overLimit},
        {"deflated data damaged", broken, UnpackOutcome::damaged, 1, 1, "song.it", true, UnpackOutcome::unpacked},
        {"plain data", content, UnpackOutcome::notArchive, 0, 0, "", false, UnpackOutcome::notArchive},
    };
    for (const auto& c : cases) {
        ArchiveReport report = {};
        // Fills the report that the following checks read, so it has to come first.
        EXPECT_EQ(static_cast<int>(outcomeOf(c.source, report)), static_cast<int>(c.outcome)) << c.what;
        EXPECT_EQ(report.files, c.files) << c.what;
        EXPECT_EQ(report.modules, c.modules) << c.what;
        // The report holds no copy of the name, only its place and length within the source. With
        // nothing chosen the length is 0, which gives the empty string the table expects.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.source.data()) + report.chosenNameAt, report.chosenNameBytes), c.chosen) << c.what;
        EXPECT_EQ(report.chosenByName, c.byName) << c.what;
        ArchiveReport described = describeArchive(c.source.data(), static_cast<uint32_t>(c.source.size()));
        EXPECT_EQ(static_cast<int>(described.outcome), static_cast<int>(c.described)) << c.what;
        EXPECT_EQ(described.files, c.files) << c.what;
        // The same place in the source means that both calls chose the same member.
        EXPECT_EQ(described.chosenNameAt, report.chosenNameAt) << c.what;
    }
    std::vector<uint8_t> gzipped = buildGzip(data);
    gzipped.insert(gzipped.end(), gzipped.begin(), gzipped.end());
    ArchiveReport report = {};
    EXPECT_EQ(static_cast<int>(outcomeOf(gzipped, report)), static_cast<int>(UnpackOutcome::unpacked));
    EXPECT_EQ(report.kind, PackKind::gzip);
    // For gzip, `files` counts the members that were joined.
    EXPECT_EQ(report.files, 2u) << "gzip members, joined";
    // Overwrites the flags of the first member. A bad header is found without inflating, so
    // describeArchive is able to report it.
    gzipped[3] = 0xE0;  // reserved header flags
    EXPECT_EQ(static_cast<int>(describeArchive(gzipped.data(), static_cast<uint32_t>(gzipped.size())).outcome), static_cast<int>(UnpackOutcome::damaged));
}

// The query unpacks and keeps its result for the copy; the copy hands it over
// only for the very source it came from, unchanged.
TEST(DepackKept, TheCopyFollowsItsSource)
{
    // Equal lengths on purpose: a kept result handed out for the wrong source would have the right
    // size and show only in its bytes.
    std::vector<uint8_t> first = patterned(30000, 21), second = patterned(30000, 22);
    std::vector<uint8_t> archive = buildZip({{"song.it", deflateContent(first)}}).bytes;
    std::vector<uint8_t> other = buildZip({{"song.it", deflateContent(second)}}).bytes;
    std::vector<uint8_t> storedFirst = buildZip({{"song.it", storeContent(first)}}).bytes;
    std::vector<uint8_t> storedSecond = buildZip({{"song.it", storeContent(second)}}).bytes;
    // Stored archives of equal length let one be written over the other below without moving the
    // buffer, so address and length stay the same and only the contents change.
    ASSERT_EQ(storedFirst.size(), storedSecond.size());
    // Copies without asking for the size first, so that each step below decides which query came
    // before. 30000 bytes hold either content, and the result is cut to what was written.
    auto copyOf = [](const std::vector<uint8_t>& source) {
        std::vector<uint8_t> destination(30000);
        uint32_t written = depackInto(source.data(), static_cast<uint32_t>(source.size()), destination.data());
        destination.resize(written);
        return destination;
    };

    ASSERT_EQ(depackedSize(archive.data(), static_cast<uint32_t>(archive.size())), first.size());
    // The kept result belongs to `archive`; the copy must notice that and unpack `other` itself.
    EXPECT_EQ(copyOf(other), second) << "the copy of another source than the query's";
    // No query for `archive` has come since `other` was copied, so the copy must manage without
    // one.
    EXPECT_EQ(copyOf(archive), first) << "a copy without its query";

    ASSERT_EQ(depackedSize(storedFirst.data(), static_cast<uint32_t>(storedFirst.size())), first.size());
    // Writes into the queried buffer itself. Comparing pointer and length would find no
    // difference, so the copy has to notice the changed bytes.
    std::copy(storedSecond.begin(), storedSecond.end(), storedFirst.begin());
    EXPECT_EQ(copyOf(storedFirst), second) << "the source changed in place between the query and the copy";

    ASSERT_EQ(depackedSize(archive.data(), static_cast<uint32_t>(archive.size())), first.size());
    // The second query meets a result already kept for the same source; the size and the copy
    // after it must not suffer.
    ASSERT_EQ(depackedSize(archive.data(), static_cast<uint32_t>(archive.size())), first.size());
    EXPECT_EQ(copyOf(archive), first) << "a repeated query";
    std::vector<uint8_t> plain = patterned(100, 3);
    ASSERT_EQ(depackedSize(archive.data(), static_cast<uint32_t>(archive.size())), first.size());
    // Plain data gives its own size of 100 here, and afterwards the archive must still copy
    // correctly, whether or not its result was kept.
    EXPECT_EQ(depackedSize(plain.data(), static_cast<uint32_t>(plain.size())), plain.size());
    EXPECT_EQ(copyOf(archive), first) << "a plain query in between";
}

// Archives written by Python's zipfile and gzip modules and by Info-ZIP's zip
// in a build step.
TEST(DepackForeignArchives, UnpackToTheModuleTheyHold)
{
    std::string folder = TARNWICK_FOREIGN_ARCHIVES;
#ifdef _WIN32
    // A path that starts with a slash has no drive letter, so a Windows build gets one put in
    // front to reach the same folder.
    if (!folder.empty() && folder[0] == '/') folder = "Z:" + folder;
#endif
    std::vector<uint8_t> module = readWholeFile(folder + "/payload.it");
    // Stops here if the folder was not filled, with a message that says where the archives were
    // expected.
    ASSERT_FALSE(module.empty()) << "archives not made in " << folder;
    for (const char* name : {"deflated.zip", "stored.zip", "streamed.zip", "largest.zip", "named.gz", "infozip.zip",
                             "infozip-stdin.zip", "infozip-pipe.zip", "entries65535.zip", "concatenated.gz",
                             "zero-padded.gz", "trailing-garbage.gz", "nothing-then-member.gz", "gzip-cat.gz"}) {
        std::vector<uint8_t> archive = readWholeFile(folder + "/" + name);
        ASSERT_FALSE(archive.empty()) << name;
        // All of these hold the same payload, so one expected content serves for the whole list.
        expectUnpacks(archive, module, name);
    }

    // Info-ZIP's ZIP64 end record and locator, bent one field at a time.
    std::vector<uint8_t> streamed = readWholeFile(folder + "/infozip-stdin.zip");
    // The sizes are those of the end record without a comment, the ZIP64 locator and the ZIP64 end
    // record. Anything shorter would make the offsets below run out of the file.
    ASSERT_GT(streamed.size(), 22u + 20u + 56u);
    // The locator stands directly before the end record. This counts back from the end of the file
    // and so holds only without an archive comment, which the tag check below confirms.
    size_t locator = streamed.size() - 22 - 20;
    ASSERT_EQ(std::memcmp(streamed.data() + locator, "PK\x06\x07", 4), 0);
    // The locator gives the record's offset as a 64-bit little-endian value from its byte 8 on.
    // Three bytes are read, enough below 16 MiB, and the tag check below confirms the result.
    size_t record = streamed[locator + 8] | (streamed[locator + 9] << 8) | (streamed[locator + 10] << 16);
    ASSERT_EQ(std::memcmp(streamed.data() + record, "PK\x06\x06", 4), 0);
    struct Bend {
        const char* what;
        size_t offset;
    };
    // The offsets point at the lowest byte of their fields, counted from the tag of the record or
    // the locator.
    const Bend bends[] = {
        {"ZIP64 end record's entry count", record + 32},
        {"ZIP64 end record's directory size", record + 40},
        {"ZIP64 end record's directory offset", record + 48},
        {"ZIP64 end record's own size", record + 4},
        {"locator's record offset", locator + 8},
        {"locator's disk count", locator + 16},
    };
    for (const Bend& bend : bends) {
        std::vector<uint8_t> bent = streamed;
        // Flipping the lowest bit moves the value by just one, up if it was even and down if it
        // was odd: a disk count of 1 becomes 0. Even so small a contradiction must be refused.
        bent[bend.offset] ^= 1;
        expectRefused(bent, bend.what);
    }
}

} // namespace
