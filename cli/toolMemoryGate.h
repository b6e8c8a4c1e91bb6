// How much of the batch's module files is in memory at once: a job takes
// its file's size from the gate before it reads the file and gives it back
// when its module is done, so that many large files wait their turn instead
// of being read all at once.
//
// While the room suffices a job takes it without waiting on any other job
// and without a lock: under a busy machine a worker that is not scheduled
// must not hold up the ones that are. Only a job that finds the room taken
// waits. When the batch names its files in order (a later job waits on an
// earlier one for its names), jobs also pass in their batch order, so that
// a job never waits for room a later job holds.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

struct MemoryGate {
    uint64_t limit;                   // bytes at once; one job larger than it still passes, alone
    bool inOrder;                     // jobs pass in batch order
    std::atomic<uint64_t> inUse{0};
    std::atomic<unsigned> waiting{0}; // jobs waiting for room (or, in order, for their turn)
    size_t nextJob = 0;               // in order: the job whose turn it is to take room
    std::mutex lock;
    std::condition_variable changed;
    MemoryGate(uint64_t bytes, bool ordered) : limit(bytes), inOrder(ordered) {}
};

// Takes `bytes` once they fit beside what is in memory (or nothing is) and,
// in order, once it is job `index`'s turn.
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
