// Runs the tarnwick tool as a user runs it, and reaches files by UTF-8 paths,
// natively and under Wine (there through the wide-character API).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Runs `program` with the arguments (no shell between), its standard output
// and error captured whole.
ToolRun runProgram(const std::string& program, const std::vector<std::string>& arguments);

bool writeFileUtf8(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFileUtf8(const std::string& path);
bool existsUtf8(const std::string& path);
bool makeFolderUtf8(const std::string& path);
bool copyFileUtf8(const std::string& from, const std::string& to);
// Regular files under `folder`, as paths relative to it with '/', sorted.
std::vector<std::string> filesUnder(const std::string& folder);
