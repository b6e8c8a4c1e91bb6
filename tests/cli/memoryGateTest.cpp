// The gate that bounds the module files a batch holds in memory: a job that
// fits passes at once, whatever the order; one that does not waits until
// room is given back; one larger than the limit passes alone; and where the
// batch names its files in order, jobs pass in their turn.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "cli/toolMemoryGate.h"

namespace {

using namespace std::chrono_literals;

// Enters the gate on a thread of its own; `passed` says when it got through.
struct Entrant {
    std::atomic<bool> passed{false};
    std::thread thread;
    Entrant(MemoryGate& gate, size_t index, uint64_t bytes)
        : thread([&gate, index, bytes, this] {
              enterGate(gate, index, bytes);
              passed = true;
          })
    {
    }
    ~Entrant() { thread.join(); }
    // True once it has passed, waiting up to `patience` for it.
    bool passesWithin(std::chrono::milliseconds patience)
    {
        for (auto end = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < end;) {
            if (passed) return true;
            std::this_thread::sleep_for(1ms);
        }
        return passed;
    }
};

TEST(MemoryGate, JobsThatFitPassInAnyOrder)
{
    MemoryGate gate(100, false);
    enterGate(gate, 7, 40);  // job 0 has not come yet
    enterGate(gate, 3, 60);
    EXPECT_EQ(gate.inUse.load(), 100u);
    leaveGate(gate, 40);
    leaveGate(gate, 60);
    EXPECT_EQ(gate.inUse.load(), 0u);
}

TEST(MemoryGate, AJobWaitsForRoomAndPassesOnceItIsGivenBack)
{
    MemoryGate gate(100, false);
    enterGate(gate, 0, 80);
    Entrant late(gate, 1, 30);
    EXPECT_FALSE(late.passesWithin(100ms)) << "80 + 30 bytes are past the limit of 100";
    leaveGate(gate, 80);
    EXPECT_TRUE(late.passesWithin(10s));
    leaveGate(gate, 30);
}

TEST(MemoryGate, AJobLargerThanTheLimitPassesAlone)
{
    MemoryGate gate(100, false);
    enterGate(gate, 0, 1);
    Entrant large(gate, 1, 500);
    EXPECT_FALSE(large.passesWithin(100ms));
    leaveGate(gate, 1);
    EXPECT_TRUE(large.passesWithin(10s));
    Entrant next(gate, 2, 1);
    EXPECT_FALSE(next.passesWithin(100ms)) << "nothing passes beside a job larger than the limit";
    leaveGate(gate, 500);
    EXPECT_TRUE(next.passesWithin(10s));
    leaveGate(gate, 1);
}

TEST(MemoryGate, InOrderAJobWaitsForTheJobsBeforeIt)
{
    MemoryGate gate(100, true);
    Entrant second(gate, 1, 1);
    EXPECT_FALSE(second.passesWithin(100ms)) << "job 0 has not passed";
    enterGate(gate, 0, 1);
    EXPECT_TRUE(second.passesWithin(10s));
    leaveGate(gate, 1);
    leaveGate(gate, 1);
}

// Many workers, jobs of random sizes around the limit: never more in use
// than the limit (but for one large job alone), and every job gets through,
// so no waiter misses the room given back.
TEST(MemoryGate, ManyWorkersNeverPassTheLimitAndAllGetThrough)
{
    for (bool inOrder : {false, true}) {
        constexpr uint64_t limit = 1000;
        constexpr size_t jobs = 20000;
        MemoryGate gate(limit, inOrder);
        std::atomic<size_t> next{0};
        std::atomic<uint64_t> held{0};
        std::atomic<bool> overLimit{false};
        std::atomic<size_t> done{0};
        auto worker = [&](unsigned seed) {
            std::mt19937 random(seed);
            for (size_t index; (index = next.fetch_add(1)) < jobs;) {
                const uint64_t bytes = random() % 16 == 0 ? limit + 1 + random() % 100 : random() % 400;
                enterGate(gate, index, bytes);
                const uint64_t now = held.fetch_add(bytes) + bytes;
                if (now > limit && now != bytes) overLimit = true;
                if (random() % 8 == 0) std::this_thread::yield();
                held.fetch_sub(bytes);
                leaveGate(gate, bytes);
                ++done;
            }
        };
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < 8; ++t) threads.emplace_back(worker, t + 1);
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(done.load(), jobs) << (inOrder ? "in order" : "in any order");
        EXPECT_FALSE(overLimit.load()) << (inOrder ? "in order" : "in any order");
        EXPECT_EQ(gate.inUse.load(), 0u);
    }
}

} // namespace
