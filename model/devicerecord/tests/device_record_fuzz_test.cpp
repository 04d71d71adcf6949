// Replays the document fuzz target's entry point over documents that hold devices, with the device
// handlers installed as the program installs them: the seeds read back, a fixed series of mutations
// never crashes, and documents cut at any offset open what they hold whole or are refused.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/devicerecord/tests/device_fuzz_entry.h"
#include "model/driver/tests/device_dump.h"
#include "model/files/temporary_file.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

using namespace qv::testing;

class DeviceRecordFuzz : public ::testing::Test {
 protected:
  ScratchDirectory scratch;
  InstalledDriver driver{scratch.File("full.dat"), FullDriverDescription()};
  std::string path = scratch.File("input.krx");
};

TEST_F(DeviceRecordFuzz, SeedsReadBackAndMutationsNeverCrash) {
  const std::vector<fuzz::Bytes> seeds = fuzz::DeviceDocumentSeeds(scratch.path(), driver.drivers());
  ASSERT_EQ(seeds.size(), 2u);
  for (const fuzz::Bytes& seed : seeds) {
    EXPECT_TRUE(fuzz::RunOneDocumentInput(seed.data(), seed.size(), path).document);
  }
  std::mt19937 random(20261214);
  int opened = 0, inputs = 0;
  for (int round = 0; round < 300; ++round) {
    for (const fuzz::Bytes& seed : seeds) {
      const fuzz::Bytes input = fuzz::Mutate(seed, random);
      opened += fuzz::RunOneDocumentInput(input.data(), input.size(), path).document;
      ++inputs;
    }
  }
  EXPECT_GT(opened, 0);
  EXPECT_LT(opened, inputs);
}

TEST_F(DeviceRecordFuzz, DocumentsCutAnywhereOpenWholeDevicesOnly) {
  const std::vector<fuzz::Bytes> seeds = fuzz::DeviceDocumentSeeds(scratch.path(), driver.drivers());
  ASSERT_EQ(seeds.size(), 2u);
  const fuzz::Bytes& seed = seeds[1];
  std::string whole;
  {
    fuzz::WriteInputFile(seed.data(), seed.size(), path);
    Document document;
    ASSERT_TRUE(LoadKrxFile(document, path));
    whole = DeviceDump(*document.GetFirstDevice()).Text(document);
  }
  int opened = 0, with_device = 0;
  for (size_t cut = 0; cut < seed.size(); cut += 4) {
    fuzz::WriteInputFile(seed.data(), cut, path);
    Document document;
    if (!LoadKrxFile(document, path)) continue;
    ++opened;
    // A device cut off inside its record is not kept in part.
    if (tDevice* device = document.GetFirstDevice()) {
      ++with_device;
      EXPECT_EQ(DeviceDump(*device).Text(document), whole) << "cut at " << cut;
    } else {
      EXPECT_EQ(document.DevicesRoot()->ChildCount(), 0u) << "cut at " << cut;
    }
  }
  EXPECT_GT(opened, with_device);
  EXPECT_GT(with_device, 0);
}

}  // namespace
}  // namespace qv
