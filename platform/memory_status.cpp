/*
 * Answers from an installed query if there is one, and otherwise from the kernel: /proc/meminfo
 * first, then sysconf. The query pointer is the one piece of shared state and is atomic, so it can
 * be exchanged while other threads ask.
 */
#include "platform/memory_status.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace qv {

namespace {

// "MemAvailable" of /proc/meminfo counts the page cache that can be given back; without it, the
// free pages.
uint64_t SystemAvailableMemory() {
  if (FILE* f = std::fopen("/proc/meminfo", "re")) {
    char line[256];
    unsigned long long kib = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f) != nullptr) {
      // Gives 1 only on the line whose label matches; the figure is in KiB, hence the factor 1024
      // below.
      if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
        found = true;
        break;
      }
    }
    std::fclose(f);
    if (found) return static_cast<uint64_t>(kib) * 1024;
  }
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

std::atomic<MemoryStatusQuery> g_query{nullptr};

}  // namespace

uint64_t AvailablePhysicalMemory() {
  // Loaded once, so the null test and the call see the same pointer.
  const MemoryStatusQuery query = g_query.load();
  return query != nullptr ? query() : SystemAvailableMemory();
}

MemoryStatusQuery SetMemoryStatusQuery(MemoryStatusQuery query) { return g_query.exchange(query); }

}  // namespace qv
