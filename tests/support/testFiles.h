// Temporary files for tests that go through the module loader.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A fresh directory for one test program; removed by nobody (the build tree holds it).
std::string testScratchDirectory();

// Writes `bytes` to `name` inside the scratch directory and returns the full path.
std::string writeScratchFile(const std::string& name, const std::vector<uint8_t>& bytes);

// The bundled demo module that the build generates, in the build tree.
std::string demoModulePath();

// Reads a whole file; empty when it cannot be read.
std::vector<uint8_t> readWholeFile(const std::string& path);
