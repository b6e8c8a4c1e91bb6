#include "cli/toolMemoryGate.h"

namespace {

// Takes the room when it fits beside what is in use, or when nothing is.
bool takeRoom(MemoryGate& gate, uint64_t bytes)
{
    uint64_t used = gate.inUse.load();
    while (used == 0 || (bytes <= gate.limit && used <= gate.limit - bytes)) {
        if (gate.inUse.compare_exchange_weak(used, used + bytes)) return true;
    }
    return false;
}

} // namespace

void enterGate(MemoryGate& gate, size_t index, uint64_t bytes)
{
    // Nobody waits, so nobody is passed over: the room is taken at once.
    if (!gate.inOrder && gate.waiting.load() == 0 && takeRoom(gate, bytes)) return;
    std::unique_lock<std::mutex> wait(gate.lock);
    gate.waiting.fetch_add(1);
    gate.changed.wait(wait, [&] { return (!gate.inOrder || gate.nextJob == index) && takeRoom(gate, bytes); });
    gate.waiting.fetch_sub(1);
    if (gate.inOrder) {
        ++gate.nextJob;
        gate.changed.notify_all();
    }
}

void leaveGate(MemoryGate& gate, uint64_t bytes)
{
    gate.inUse.fetch_sub(bytes);
    // The waiters count is read after the room is given back, and a waiter
    // counts itself before it looks at the room, under the lock taken here:
    // either it sees the room or it is woken.
    if (gate.waiting.load() == 0) return;
    std::lock_guard<std::mutex> hold(gate.lock);
    gate.changed.notify_all();
}
