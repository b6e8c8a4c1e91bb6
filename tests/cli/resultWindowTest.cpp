// The batch's result window: every job's result printed once, in job order,
// whatever order the workers finish in; no more results held at once than
// the window has room for, however many jobs the batch has; and a slow job
// at the window's start holds the others back at the window's end.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cli/resultWindow.h"

namespace {

struct Printed {
    std::vector<size_t> order;
    std::string text;
};

// Runs `jobCount` jobs on `threads` workers through a window of `capacity`;
// job i's result says "i", and `work(i)` runs before it is handed in.
template <typename Work>
Printed runBatch(size_t jobCount, unsigned threads, size_t capacity, ResultWindow& window, Work&& work)
{
    openWindow(window, jobCount, capacity);
    Printed printed;
    std::atomic<size_t> next{0};
    auto print = [&](size_t index, const JobResult& result) {
        printed.order.push_back(index);
        printed.text += result.out;
    };
    auto worker = [&] {
        for (size_t index; (index = next.fetch_add(1)) < jobCount;) {
            waitForRoom(window, index);
            work(index);
            JobResult result;
            result.out = std::to_string(index) + "\n";
            handIn(window, index, std::move(result), print);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back(worker);
    worker();
    for (std::thread& thread : pool) thread.join();
    return printed;
}

std::string expectedText(size_t jobCount)
{
    std::string text;
    for (size_t i = 0; i < jobCount; ++i) text += std::to_string(i) + "\n";
    return text;
}

// Work that takes longer for some jobs than others, so that they finish out
// of order (counted in steps, not timed).
void uneven(size_t index)
{
    volatile uint32_t sink = 0;
    const uint32_t steps = static_cast<uint32_t>((index * 7919) % 23) * 40;
    for (uint32_t i = 0; i < steps; ++i) sink = sink + i;
}

} // namespace

TEST(ResultWindow, PrintsEveryResultOnceInJobOrderHoldingNoMoreThanItsRoom)
{
    const struct {
        size_t jobs;
        unsigned threads;
        size_t capacity;
    } cases[] = {{1, 1, 1}, {7, 4, 1}, {100, 6, 8}, {20000, 6, 8}, {20000, 15, 240}, {3, 8, 16}};
    for (const auto& c : cases) {
        ResultWindow window;
        Printed printed = runBatch(c.jobs, c.threads, c.capacity, window, uneven);
        EXPECT_EQ(printed.order.size(), c.jobs) << c.jobs << " jobs";
        EXPECT_EQ(printed.text, expectedText(c.jobs)) << c.jobs << " jobs on " << c.threads;
        EXPECT_LE(window.mostHeld, c.capacity) << "held at once, " << c.jobs << " jobs";
        EXPECT_EQ(window.printed.load(), c.jobs);
    }
}

// The first job does not finish until every other job the window has room
// for is handed in; the workers then wait at the window's end instead of
// running on, and the batch still ends with everything printed in order.
TEST(ResultWindow, ASlowFirstJobHoldsTheOthersAtTheWindowsEnd)
{
    const size_t capacity = 8, jobs = 500;
    ResultWindow window;
    size_t handedInWhileHeld = 0;
    Printed printed = runBatch(jobs, 6, capacity, window, [&](size_t index) {
        if (index != 0) return;
        while (window.handedIn.load() < capacity - 1) std::this_thread::yield();
        volatile uint32_t sink = 0;  // time for any worker to run past the end, were it let
        for (uint32_t i = 0; i < 20000000; ++i) sink = sink + i;
        handedInWhileHeld = window.handedIn.load();
    });
    EXPECT_EQ(handedInWhileHeld, capacity - 1) << "jobs 1 to 7 only, while job 0 is unfinished";
    EXPECT_EQ(printed.text, expectedText(jobs));
    EXPECT_EQ(window.mostHeld, capacity);
}
