// The batch's results on their way to the output: jobs finish in any order,
// their output is printed in command-line order, and only the results of a
// bounded window of jobs are ever held.
//
// No thread of its own prints. Whichever worker finishes the job at the
// window's start prints it and every finished job after it, in one go; the
// others leave their results in the window and go on to their next job
// without waiting on anyone. A worker waits only when the job it took lies
// past the window's end, that is when the window is full behind a job that
// is still being worked on; it sleeps until that job is printed.
#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "cli/toolJob.h"

struct ResultWindow {
    size_t capacity = 1;                           // jobs whose results may be held at once
    size_t jobCount = 0;
    std::unique_ptr<JobResult[]> slots;            // job i's result in slot i % capacity
    std::unique_ptr<std::atomic<bool>[]> finished; // the slot holds its job's result, not yet printed
    std::atomic<size_t> printed{0};                // jobs printed: the window's start
    std::atomic<bool> printing{false};             // a worker is printing
    std::atomic<unsigned> waitingForRoom{0};
    std::mutex roomLock;
    std::condition_variable roomMade;
    std::atomic<size_t> handedIn{0};               // results left in the window so far
    size_t mostHeld = 0;                           // the most results held at once, as the printer found them
};

// A window of `capacity` slots (at least one) for `jobCount` jobs.
inline void openWindow(ResultWindow& window, size_t jobCount, size_t capacity)
{
    window.capacity = std::max<size_t>(1, capacity);
    window.jobCount = jobCount;
    window.slots.reset(new JobResult[window.capacity]);
    window.finished.reset(new std::atomic<bool>[window.capacity]);
    for (size_t i = 0; i < window.capacity; ++i) window.finished[i].store(false);
}

// Waits until job `index` lies inside the window, so that its slot is free.
inline void waitForRoom(ResultWindow& window, size_t index)
{
    if (index < window.printed.load() + window.capacity) return;
    std::unique_lock<std::mutex> hold(window.roomLock);
    window.waitingForRoom.fetch_add(1);
    window.roomMade.wait(hold, [&] { return index < window.printed.load() + window.capacity; });
    window.waitingForRoom.fetch_sub(1);
}

// Leaves job `index`'s result in the window and, unless another worker is
// printing, prints every finished result from the window's start on with
// `print(index, result)`, each result freed once it is printed.
//
// The finished flags, the printing flag and the window's start are all
// sequentially consistent: a worker that finds another printing has stored
// its flag before it looked, and the printer looks at the next flag again
// after it stops, so no result is left behind unprinted.
template <typename Print>
void handIn(ResultWindow& window, size_t index, JobResult&& result, Print&& print)
{
    window.slots[index % window.capacity] = std::move(result);
    window.handedIn.fetch_add(1);
    window.finished[index % window.capacity].store(true);
    for (;;) {
        if (window.printing.exchange(true)) return;  // that worker prints this result too
        size_t next = window.printed.load();
        const size_t first = next;
        const size_t inWindow = window.handedIn.load() - next;
        if (inWindow > window.mostHeld) window.mostHeld = inWindow;
        while (next < window.jobCount && window.finished[next % window.capacity].load()) {
            JobResult& slot = window.slots[next % window.capacity];
            print(next, slot);
            slot = JobResult();
            window.finished[next % window.capacity].store(false);
            ++next;
        }
        window.printed.store(next);
        window.printing.store(false);
        if (next != first && window.waitingForRoom.load()) {
            std::lock_guard<std::mutex> hold(window.roomLock);
            window.roomMade.notify_all();
        }
        if (next >= window.jobCount || !window.finished[next % window.capacity].load()) return;
    }
}
