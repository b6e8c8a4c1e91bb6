// The libxmp path held against a second reader: for modules of the formats
// the tool reads through libxmp, libopenmpt's samples under the same
// numbers carry the same names, and it holds no sample that libxmp's
// report leaves out but the empty slots. One difference is known: libxmp
// numbers an Oktalyzer module's samples without its empty slots, where
// libopenmpt (and the file) keep them.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <string>
#include <vector>

#include "cli/libxmpReader.h"
#include "fixtures/otherFormatsBuilder.h"

namespace {

struct SecondReading {
    bool loaded = false;
    std::vector<std::string> names;  // every sample slot
};

SecondReading readWithLibopenmpt(const std::vector<uint8_t>& bytes)
{
    SecondReading out;
    openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr,
                                                                nullptr, nullptr, nullptr);
    if (!module) return out;
    out.loaded = true;
    for (int32_t i = 0; i < openmpt_module_get_num_samples(module); ++i) {
        const char* name = openmpt_module_get_sample_name(module, i);
        out.names.push_back(name ? name : "");
        openmpt_free_string(name);
    }
    openmpt_module_destroy(module);
    return out;
}

TEST(LibopenmptCrossCheck, SamplesAndNamesAgreeWithTheLibxmpPath)
{
    OtherModulePlan plan;
    plan.samples.push_back({"first sample", std::vector<int8_t>(100, 7), 0, 0});
    plan.samples.push_back({"", {}, 0, 0});  // an empty slot between two
    plan.samples.push_back({"third", std::vector<int8_t>(64, -3), 8, 40});
    const struct {
        const char* format;
        std::vector<uint8_t> (*build)(const OtherModulePlan&);
        bool libxmpCloseUpEmptySlots;
    } formats[] = {
        {"669", build669Module, false}, {"STM", buildStmModule, false}, {"OKT", buildOktModule, true},
        {"ULT", buildUltModule, false}, {"PTM", buildPtmModule, false},
    };
    for (const auto& format : formats) {
        SCOPED_TRACE(format.format);
        const std::vector<uint8_t> bytes = format.build(plan);
        std::vector<uint8_t> report;
        std::string reason;
        ASSERT_TRUE(readWithLibxmp(bytes.data(), uint32_t(bytes.size()), report, reason)) << reason;
        LibxmpModule read;
        ASSERT_TRUE(parseLibxmpReport(report, read, reason)) << reason;
        const SecondReading second = readWithLibopenmpt(bytes);
        ASSERT_TRUE(second.loaded);

        ASSERT_EQ(read.samples.size(), 2u);
        const uint32_t slots[2] = {1, 3};
        for (size_t i = 0; i < 2; ++i) {
            const LibxmpSample& sample = read.samples[i];
            EXPECT_EQ(sample.number, format.libxmpCloseUpEmptySlots ? i + 1 : slots[i]);
            ASSERT_LE(slots[i], second.names.size());
            EXPECT_EQ(second.names[slots[i] - 1], sample.name) << "slot " << slots[i];
        }
    }
}

} // namespace
