// A whole document whose one count or text length was damaged to a number the file cannot hold
// from there, 2^31-1 or the file's own size, while the rest of the file is intact: the reader names
// it damaged. It is no file cut short: nothing is opened as "ends early". Damage inside the one
// measurement refuses the document; damage in the views behind it opens the measurement whole and
// says what was left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/document/document_file.h"
#include "model/document/tests/document_sample.h"
#include "model/document/tests/document_test_support.h"
#include "model/files/disk_space.h"
#include "model/measurement/measurement.h"
#include "model/ui/ui_services.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
#include "testing/raised_count_file.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

using namespace qv::testing;

constexpr uint32_t kElementsWritten = kWrittenCount;
// The samples of the document's measurement: most of the file, whole behind the damage or before it.
constexpr uint32_t kSampleBytes = 256u << 10;

struct Row {
  const char* what;
  // Fills in the one array or text of kElementsWritten: a document, or its measurement with the samples.
  std::function<void(Document&, tMeasurementNode& samples)> fill;
  uint32_t signals = 1;  // of the measurement with the samples
  bool after_samples = false;  // the array follows the measurement with the samples
};

class DamagedCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ReplaceFileContents(samples_, std::string(kSampleBytes, '\x11')));
  }
  std::string Path(const std::string& name) const { return settings_.File(name); }
  // A measurement whose samples are the sample file.
  tMeasurementNode& WithSamples(Document& d, uint32_t signals) {
    tMeasurementNode& m = *d.GetMeasurement(d.AddMeasurement(signals));
    m.Name = "Run";
    m.Data.DataFileName = samples_;
    m.Data.DataOffset = 0;
    m.Data.DataSize = kSampleBytes;
    return m;
  }

  ScopedOverride<DiskQuery> disk_{SetDiskQuery, AmpleDisk};
  SettingsScope settings_;
  std::string samples_ = settings_.File("samples.bin");
};

TEST_F(DamagedCountTest, ACountOrLengthBeyondAWholeDocumentIsDamageNotAnEarlyEnd) {
  const std::vector<Row> rows = {
      {"signals", [](Document&, tMeasurementNode&) {}, kElementsWritten},
      {"measurements",
       [](Document& d, tMeasurementNode&) {
         for (uint32_t i = 1; i < kElementsWritten; ++i) d.AddMeasurement(1);
       }},
      {"time stamps",
       [](Document&, tMeasurementNode& m) {
         m.TimeStamps.SetSize(kElementsWritten);
         for (uint32_t i = 0; i < kElementsWritten; ++i) m.TimeStamps[i] = {i, kStart};
       }},
      {"property map",
       [](Document&, tMeasurementNode& m) {
         for (uint32_t i = 0; i < kElementsWritten; ++i) m.Properties[tVariant("key" + std::to_string(i))] = tVariant("v");
       }},
      {"markers",
       [](Document&, tMeasurementNode& m) {
         for (uint32_t i = 0; i < kElementsWritten; ++i) {
           tSignalMarker marker;
           marker.Id = "M" + std::to_string(i);
           m.Markers.push_back(marker);
         }
       }},
      {"views",
       [](Document& d, tMeasurementNode&) {
         d.Views.resize(kElementsWritten);
         for (uint32_t i = 0; i < kElementsWritten; ++i) d.Views[i].ViewName = "view " + std::to_string(i);
       },
       1, true},
      {"panels",
       [](Document& d, tMeasurementNode&) {
         d.Views.resize(1);
         d.Views[0].Panels.resize(kElementsWritten);
         for (tViewSlotPanel& panel : d.Views[0].Panels) panel.Slots.push_back(SampleSlot(1));
       },
       1, true},
      {"slots",
       [](Document& d, tMeasurementNode&) {
         d.Views.resize(1);
         d.Views[0].Panels.resize(1);
         for (uint32_t i = 0; i < kElementsWritten; ++i) d.Views[0].Panels[0].Slots.push_back(SampleSlot(i));
       },
       1, true},
      {"text", [](Document&, tMeasurementNode& m) { m.Comment = std::string(kElementsWritten, 'c'); }},
  };
  const std::string path = Path("damaged.krx");
  for (const Row& row : rows) {
    for (const bool file_size : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (file_size ? " at the file's size" : " at 2^31-1"));
      {
        Document written;
        row.fill(written, WithSamples(written, row.signals));
        ASSERT_TRUE(SaveToFileDirect(written, path));
      }
      {
        // The whole document opens.
        ScriptedUserInterface ui;
        UserInterfaceScope scope(ui);
        Document read;
        std::string error;
        ASSERT_TRUE(LoadKrxFile(read, path, &error)) << error;
        ASSERT_TRUE(ui.shown().empty());
      }
      // The count grows from 3 bytes to 7 in the file.
      const uint64_t damaged_size = std::filesystem::file_size(path) + 4;
      uint64_t written_size = 0;
      ASSERT_TRUE(SetWrittenCountInFile(path, file_size ? static_cast<uint32_t>(damaged_size) : 0x7FFFFFFFu,
                                        written_size));
      ASSERT_EQ(std::filesystem::file_size(path), damaged_size);
      ScriptedUserInterface ui;
      UserInterfaceScope scope(ui);
      Document read;
      std::string error;
      const std::string damage =
          "The document is damaged: a count, length or value in it does not fit the rest of the file.";
      if (!row.after_samples) {
        EXPECT_FALSE(LoadKrxFile(read, path, &error));
        EXPECT_EQ(error, damage);
        EXPECT_TRUE(ui.shown().empty()) << ui.shown()[0].text;
        continue;
      }
      // Damage behind the measurement: the measurement opens whole, the warning names the damage,
      // and the document is no file cut short.
      ASSERT_TRUE(LoadKrxFile(read, path, &error)) << error;
      EXPECT_EQ(read.LeftInFileEnd, Document::FileEnd::Damaged);
      ASSERT_EQ(ui.shown().size(), 1u);
      EXPECT_NE(ui.shown()[0].text.find(damage + " What it holds whole before the damage has been opened; left out "
                                                 "is everything the file holds from byte "),
                std::string::npos)
          << ui.shown()[0].text;
      ASSERT_EQ(read.MeasurementsRoot()->ChildCount(), 1u);
      EXPECT_EQ(read.GetFirstMeasurement()->Data.DataSize, kSampleBytes);
      EXPECT_TRUE(read.Views.empty());
    }
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace qv
