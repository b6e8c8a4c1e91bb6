// How much of the batch's module files is in memory at once: a job takes
// its file's size from the gate before it reads the file and gives it back
// when its module is done, so that many large files wait their turn instead
// of being read all at once. Jobs pass in their batch order, so a job never
// waits for room a later job holds (a later job may wait on an earlier one,
// for its names, but never the other way round).
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

struct MemoryGate {
    uint64_t limit;       // bytes at once; one job larger than it still passes, alone
    uint64_t inUse = 0;
    size_t nextJob = 0;   // the job whose turn it is to take room
    std::mutex lock;
    std::condition_variable changed;
    explicit MemoryGate(uint64_t bytes) : limit(bytes) {}
};

// Waits until it is job `index`'s turn and `bytes` fit beside what is in
// memory (or nothing is), then takes them.
void enterGate(MemoryGate& gate, size_t index, uint64_t bytes);

// Gives back what a job took.
void leaveGate(MemoryGate& gate, uint64_t bytes);

// Holds a job's room from its making to its end.
struct GatePass {
    MemoryGate& gate;
    uint64_t bytes;
    GatePass(MemoryGate& through, size_t index, uint64_t taken) : gate(through), bytes(taken) { enterGate(gate, index, bytes); }
    ~GatePass() { leaveGate(gate, bytes); }
    GatePass(const GatePass&) = delete;
    GatePass& operator=(const GatePass&) = delete;
};
