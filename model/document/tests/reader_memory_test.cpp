// Memory taken by the readers of documents and ".can" files when a count in the file is damaged: a
// small file whose count of one array is raised to what a 64 MB file would allow
// (testing/raised_count_file.h). The readers must build only the elements they really read, so the
// peak of what they allocate stays far below what the count promised, and the open fails with the
// reader's message.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/can/can_description.h"
#include "model/document/document_file.h"
#include "model/document/tests/document_sample.h"
#include "model/document/tests/document_test_support.h"
#include "model/files/disk_space.h"
#include "model/measurement/measurement.h"
#include "model/ui/ui_services.h"
#include "platform/scoped_override.h"
#include "testing/allocation_peak.h"
#include "testing/raised_count_file.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

using namespace qv::testing;

// Peaks above this are taken from a count, not from what the file holds: memory for the file's
// real elements is small beside it.
constexpr uint64_t kAllowance = uint64_t{16} << 20;
constexpr uint32_t kWritten = kWrittenCount;

struct DocumentRow {
  const char* array;
  std::function<void(Document&)> fill;
};

class ReaderMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AllocationPeak::Available()) GTEST_SKIP() << "no allocation hooks in this build";
  }
  std::string Path(const std::string& name) const { return settings_.File(name); }

  ScopedOverride<DiskQuery> disk_{SetDiskQuery, AmpleDisk};
  SettingsScope settings_;
  ScriptedUserInterface ui_;
  UserInterfaceScope ui_scope_{ui_};
};

TEST_F(ReaderMemoryTest, DocumentArraysWithADamagedCountTakeNoMoreMemoryThanTheirElements) {
  const auto measurement = [](Document& d, uint32_t signals) {
    return d.GetMeasurement(d.AddMeasurement(signals));
  };
  const std::vector<DocumentRow> rows = {
      {"signals", [&](Document& d) { measurement(d, kWritten); }},
      {"measurements",
       [&](Document& d) {
         for (uint32_t i = 0; i < kWritten; ++i) measurement(d, 1);
       }},
      {"markers",
       [&](Document& d) {
         tMeasurementNode* m = measurement(d, 1);
         for (uint32_t i = 0; i < kWritten; ++i) {
           tSignalMarker marker;
           marker.Id = "M" + std::to_string(i);
           m->Markers.push_back(marker);
         }
       }},
      {"time stamps",
       [&](Document& d) {
         tMeasurementNode* m = measurement(d, 1);
         m->TimeStamps.SetSize(kWritten);
         for (uint32_t i = 0; i < kWritten; ++i) m->TimeStamps[i] = {i, 0.0};
       }},
      {"property map",
       [&](Document& d) {
         tMeasurementNode* m = measurement(d, 1);
         for (uint32_t i = 0; i < kWritten; ++i) m->Properties[tVariant("key" + std::to_string(i))] = tVariant("v");
       }},
      {"views",
       [&](Document& d) {
         measurement(d, 1);
         d.Views.resize(kWritten);
         for (uint32_t i = 0; i < kWritten; ++i) d.Views[i].ViewName = "view " + std::to_string(i);
       }},
      {"view slots",
       [&](Document& d) {
         measurement(d, 1);
         d.Views.resize(1);
         d.Views[0].Panels.resize(1);
         for (uint32_t i = 0; i < kWritten; ++i) d.Views[0].Panels[0].Slots.push_back(SampleSlot(i));
       }},
  };
  for (const DocumentRow& row : rows) {
    SCOPED_TRACE(row.array);
    const std::string path = Path("damaged.krx");
    uint64_t small_size = 0;
    {
      Document written;
      row.fill(written);
      ASSERT_TRUE(SaveToFileDirect(written, path));
    }
    ASSERT_TRUE(RaiseCountInFile(path, small_size));
    uint64_t peak = 0;
    bool opened = false;
    std::string error;
    {
      Document read;
      AllocationPeak allocation;
      opened = LoadKrxFile(read, path, &error);
      peak = allocation.Bytes();
    }
    std::filesystem::remove(path);
    EXPECT_LT(peak, kAllowance + 2 * small_size);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(ReaderMemoryTest, CanFileArraysWithADamagedCountTakeNoMoreMemoryThanTheirElements) {
  const std::vector<std::pair<const char*, std::function<void(tCanData&)>>> rows = {
      {"messages", [](tCanData& data) { data.Frames.SetSize(kWritten); }},
      {"signals",
       [](tCanData& data) {
         data.Frames.SetSize(1);
         data.Frames[0].Signals.SetSize(kWritten);
       }},
  };
  for (const auto& [array, fill] : rows) {
    SCOPED_TRACE(array);
    const std::string path = Path("damaged.can");
    uint64_t small_size = 0;
    {
      tCanData written;
      fill(written);
      ASSERT_TRUE(WriteCanDataFile(path, written, CanFileCreatedByMainProgram("1.0")));
    }
    ASSERT_TRUE(RaiseCountInFile(path, small_size));
    uint64_t peak = 0;
    bool read_whole = false;
    bool ended_early = false;
    std::string error;
    {
      tCanData read;
      AllocationPeak allocation;
      read_whole = ReadCanDataFile(path, read, nullptr, 0, 0, &error, nullptr, &ended_early);
      peak = allocation.Bytes();
    }
    std::filesystem::remove(path);
    EXPECT_LT(peak, kAllowance + 2 * small_size);
    EXPECT_TRUE(!read_whole || ended_early) << error;
  }
}

}  // namespace
}  // namespace qv
