// Writes the seed files of the document fuzz target into the folder given as argument: documents
// without and with devices, and ".can" files.
#include <cstdio>
#include <string>

#include "model/devicerecord/tests/device_fuzz_entry.h"
#include "model/document/tests/document_fuzz_entry.h"
#include "model/tff/tests/tagged_file_test_support.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  auto seeds = qv::fuzz::DocumentSeeds(dir);
  const qv::testing::InstalledDriver driver(dir + "/full.dat", qv::testing::FullDriverDescription());
  const auto device_seeds = qv::fuzz::DeviceDocumentSeeds(dir, driver.drivers());
  std::remove((dir + "/full.dat").c_str());
  seeds.insert(seeds.end(), device_seeds.begin(), device_seeds.end());
  for (size_t i = 0; i < seeds.size(); ++i) qv::testing::WriteFileBytes(dir + "/document_seed" + std::to_string(i), seeds[i]);
  return seeds.size() == qv::fuzz::kDocumentSeedDocuments + qv::fuzz::kDocumentSeedCanFiles + device_seeds.size() ? 0 : 1;
}
