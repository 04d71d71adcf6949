// The first open of a document in a fresh process, for bench_document_file: opens the document
// named by its argument once and writes to standard output the seconds the open took and the bytes
// by which the process's resident memory grew meanwhile. Exit status 1 when the open fails.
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
  std::printf("%.9f %ld\n", seconds, grown);
  return 0;
}
