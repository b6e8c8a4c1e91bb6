// Reading a module with a parser we did not write, in a child process: the
// tool runs itself with a hidden option, hands the child the module on its
// standard input and takes its report from its standard output. The child
// has a memory limit and a time limit; its crash, its hang or its running
// out of memory is that one module's failure, never the batch's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The hidden option the child is started with.
extern const char* const readerChildOption;

// The limits a child runs under.
constexpr uint64_t readerMemoryLimit = 1024ull << 20;  // bytes of address space (Windows: committed memory)
constexpr uint32_t readerSecondsLimit = 30;

enum class IsolatedStatus {
    read,         // the report is in `report`
    notTaken,     // the reader read the module and does not take it; `reason` says why
    crashed,
    timedOut,
    outOfMemory,
    failed,       // the child could not be started or gave nothing; `reason` says why
};

// Runs the reader over the image in a child and waits for it, at most the
// time limit. `reason` is set for every status but `read`.
IsolatedStatus readIsolated(const uint8_t* bytes, uint32_t size, std::vector<uint8_t>& report, std::string& reason);

// The child's side: reads the module from standard input, reads it and
// writes the report to standard output. Returns the process's exit status:
// 0 with a report, readerNotTakenStatus with the reason on standard output,
// readerOutOfMemoryStatus when memory ran out outside libxmp.
constexpr int readerNotTakenStatus = 5;
constexpr int readerOutOfMemoryStatus = 6;
// `spillPath`: where the child may write the module for libxmp to unpack
// (the parent makes and removes it); may be null.
int runReaderChild(const char* spillPath);
