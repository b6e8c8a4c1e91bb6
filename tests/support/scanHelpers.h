// Scans in-memory images through the scan driver, as scanModule does after
// loading, into a table that belongs to one test.
#pragma once
#include <cstring>
#include <vector>

#include "base/heapBlock.h"
#include "fixtures/byteImage.h"
#include "loader/moduleLoader.h"
#include "scan/scanModule.h"

// Gives back what `table` holds, scans a copy of `bytes` into it and returns
// the driver's count.
inline uint8_t scanBytes(SampleTable& table, const std::vector<uint8_t>& bytes)
{
    releaseSampleTable(table);
    ModuleImage image = {nullptr, 0};
    if (!bytes.empty()) {
        image.bytes = static_cast<uint8_t*>(obtainBlock(bytes.size()));
        std::memcpy(image.bytes, bytes.data(), bytes.size());
        image.size = static_cast<uint32_t>(bytes.size());
    }
    return scanImage(table, image);
}

// One test's table, declared where the test starts: each scan replaces what
// the last one left, and whatever it holds is given back when the test ends,
// an assertion that stops the test included. Nothing is shared between tests.
struct TestTable {
    SampleTable table = {};

    TestTable() = default;
    TestTable(const TestTable&) = delete;
    TestTable& operator=(const TestTable&) = delete;
    ~TestTable() { releaseSampleTable(table); }

    uint8_t scan(const std::vector<uint8_t>& bytes) { return scanBytes(table, bytes); }
    uint8_t scan(const ByteImage& image) { return scanBytes(table, image.bytes); }
    const SampleDescriptor& listed(int index) const { return *table.descriptorRefs[index]; }
};
