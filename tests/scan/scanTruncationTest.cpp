// Every prefix of a fixture of each format scans without reading outside the
// image (the sanitizer build checks the reads) and lists no more than the whole.
#include <gtest/gtest.h>

#include <vector>

#include "fixtures/itBuilder.h"
#include "fixtures/modBuilder.h"
#include "fixtures/s3mBuilder.h"
#include "fixtures/xmBuilder.h"
#include "support/scanHelpers.h"

namespace {

std::vector<std::pair<const char*, ByteImage>> fixtures()
{
    ItModulePlan it;
    it.message = "message";
    it.samples.resize(3);
    XmModulePlan xm;
    xm.instruments.resize(2);
    xm.instruments[0].samples.resize(2);
    xm.instruments[1].samples.resize(1);
    xm.instruments[1].samples[0].reserved = 0xAD;
    S3mModulePlan s3m;
    s3m.samples.resize(3);
    ModModulePlan mod;
    mod.samples.resize(3);
    mod.samples[1].name = "ADPCM";
    return {{"IT", buildItImage(it)}, {"XM", buildXmImage(xm)}, {"S3M", buildS3mImage(s3m)}, {"MOD", buildModImage(mod)}};
}

TEST(Truncation, EveryPrefixScansWithinTheImage)
{
    TestTable scanned;
    for (const auto& fixture : fixtures()) {
        const std::vector<uint8_t>& whole = fixture.second.bytes;
        const uint8_t wholeCount = scanned.scan(whole);
        ASSERT_EQ(wholeCount, 3) << fixture.first;
        uint8_t previous = 0;
        for (size_t size = 0; size <= whole.size(); ++size) {
            uint8_t count = scanned.scan(std::vector<uint8_t>(whole.begin(), whole.begin() + size));
            ASSERT_LE(count, wholeCount) << fixture.first << " prefix " << size;
            // XM and MOD never lose a sample to a longer prefix.
            if (fixture.first[0] == 'X' || fixture.first[0] == 'M') { ASSERT_GE(count, previous) << fixture.first << " prefix " << size; }
            previous = count;
        }
    }
}

} // namespace
