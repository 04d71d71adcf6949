// The physical memory that is free for a program's buffers right now: what the system says a new
// allocation could take without pushing other programs out. Read windows and the online ring buffer
// size themselves from it.
#pragma once

#include <cstdint>

namespace qv {

// Bytes of physical memory available now; 0 when the system does not tell.
uint64_t AvailablePhysicalMemory();

// Replaces how the figure is found (tests give a fixed figure); null restores the system's answer.
// Returns the previous query.
using MemoryStatusQuery = uint64_t (*)();
MemoryStatusQuery SetMemoryStatusQuery(MemoryStatusQuery query);

}  // namespace qv
