// The first open of a document in a fresh process, for bench_document_file: opens the document
// named by its argument once and writes to standard output the seconds the open took, the bytes by
// which the process's resident memory grew meanwhile, and the seconds it then takes to give the
// process as many bytes of new memory (one write to each page of a new mapping). The last is what
// any program pays to build that much in a fresh process; where memory is slow to come (a virtual
// machine whose host backs pages only when first touched), it can outweigh the open's own work.
// Exit status 1 when the open fails.
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "model/document/document.h"
#include "model/document/document_file.h"

namespace {

// Resident bytes of this process.
long ResidentBytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * ::sysconf(_SC_PAGESIZE);
}

// Seconds taken to write one byte to each page of a new mapping of bytes.
double SecondsToTouchNewMemory(long bytes) {
  if (bytes <= 0) return 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  const auto start = std::chrono::steady_clock::now();
  void* block = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return 0;
  auto* bytes_of = static_cast<volatile char*>(block);
  for (long i = 0; i < bytes; i += page) bytes_of[i] = 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::munmap(block, size_t(bytes));
  return seconds;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) return 2;
  qv::Document document;
  const long before = ResidentBytes();
  const auto start = std::chrono::steady_clock::now();
  const bool opened = qv::LoadKrxFile(document, argv[1]);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long grown = ResidentBytes() - before;
  if (!opened) return 1;
  std::printf("%.9f %ld %.9f\n", seconds, grown, SecondsToTouchNewMemory(grown));
  return 0;
}
