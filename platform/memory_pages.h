// Backing a newly allocated block with memory in one step. A block is otherwise given its pages one
// page fault at a time as it is first written; a program that builds hundreds of megabytes of records
// (the signals of a large document, say) spends much of its first run in those faults. Asking for all
// pages of the block at once costs one call.
#pragma once

#include <cstddef>

namespace qv {

// Gives the whole pages inside [block, block + bytes) their memory now, as a write to each would;
// the contents are left as they are. Blocks under a few pages are left alone, and a system that
// cannot do this changes nothing: the pages then come with the first writes, as usual.
void PrefaultMemory(void* block, size_t bytes);

}  // namespace qv
