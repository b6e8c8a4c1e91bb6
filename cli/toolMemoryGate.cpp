#include "cli/toolMemoryGate.h"

void enterGate(MemoryGate& gate, size_t index, uint64_t bytes)
{
    std::unique_lock<std::mutex> wait(gate.lock);
    gate.changed.wait(wait, [&] { return gate.nextJob == index && (gate.inUse == 0 || gate.inUse + bytes <= gate.limit); });
    gate.inUse += bytes;
    ++gate.nextJob;
    gate.changed.notify_all();
}

void leaveGate(MemoryGate& gate, uint64_t bytes)
{
    std::lock_guard<std::mutex> hold(gate.lock);
    gate.inUse -= bytes;
    gate.changed.notify_all();
}
