// Releases the sample table once every test of the program has run, so that
// the leak checker sees no table left from the last test.
#pragma once
#include <gtest/gtest.h>

#include "scan/scanModule.h"

namespace {

class ReleaseTableAtEnd : public ::testing::Environment {
public:
    void TearDown() override { releaseSampleTable(); }
};

[[maybe_unused]] ::testing::Environment* const releaseTableAtEnd = ::testing::AddGlobalTestEnvironment(new ReleaseTableAtEnd);

} // namespace
