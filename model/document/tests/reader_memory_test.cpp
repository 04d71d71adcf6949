// Memory taken by the readers of documents and ".can" files when a count in the file is damaged: a
// small file whose count of one array is raised to what a 64 MB file would allow
// (testing/raised_count_file.h). The readers must build only the elements they really read, so the
// peak of what they allocate stays far below what the count promised, and the open fails with the
// reader's message or opens only what reads whole before the damage.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/can/can_description.h"
#include "model/document/document_file.h"
#include "model/document/tests/document_cut_table.h"
#include "model/document/tests/document_sample.h"
#include "model/document/tests/document_test_support.h"
#include "model/files/disk_space.h"
#include "model/measurement/measurement.h"
#include "model/ui/ui_services.h"
#include "model/tff/tagged_file_format.h"
#include "platform/byte_order.h"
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
    // Where the measurements before the damaged array read whole, they open without it; otherwise
    // the open fails with the reader's message.
    const bool part_opens = row.array == std::string("measurements") || row.array == std::string("view slots");
    EXPECT_EQ(opened, part_opens);
    EXPECT_EQ(error.empty(), part_opens) << error;
  }
}

// A number of the format's encoding at p, its width in w; false at the end of the bytes.
bool DecodeNumber(const Bytes& b, size_t p, uint32_t& value, size_t& width) {
  if (p >= b.size()) return false;
  value = b[p];
  width = 1;
  if (value == 0xFF) {
    if (p + 3 > b.size()) return false;
    value = LoadLE16(&b[p + 1]);
    width = 3;
    if (value == 0xFFFF) {
      if (p + 7 > b.size()) return false;
      value = LoadLE32(&b[p + 3]);
      width = 7;
    }
  }
  return true;
}

Bytes LongNumber(uint32_t value) {
  Bytes out = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  StoreLE32(out.data() + 3, value);
  return out;
}

// The document with one number of its format block set to value in the format's longest form: the
// block's length itself (at = 0, left as set), or a number of its body (at from 1: the at-th number,
// which is all a body holds: codes, counts, dimensions, field ids), the block's length and checksum
// made to fit the new body so that only that number is wrong.
bool WithFormatNumber(const Bytes& document, size_t at, uint32_t value, Bytes& out) {
  uint32_t length = 0;
  size_t width = 0;
  if (!DecodeNumber(document, 4, length, width)) return false;
  const size_t body = 4 + width;
  const Bytes rest(document.begin() + static_cast<std::ptrdiff_t>(body + length), document.end());
  Bytes new_body;
  if (at == 0) {
    new_body.assign(document.begin() + static_cast<std::ptrdiff_t>(body), document.begin() + static_cast<std::ptrdiff_t>(body + length - 2));
  } else {
    size_t p = body;
    for (size_t i = 1; i < at; ++i) {
      uint32_t v = 0;
      size_t w = 0;
      if (!DecodeNumber(document, p, v, w) || p + w > body + length - 2) return false;
      p += w;
    }
    uint32_t v = 0;
    size_t w = 0;
    if (!DecodeNumber(document, p, v, w) || p + w > body + length - 2) return false;
    new_body.assign(document.begin() + static_cast<std::ptrdiff_t>(body), document.begin() + static_cast<std::ptrdiff_t>(p));
    const Bytes number = LongNumber(value);
    new_body.insert(new_body.end(), number.begin(), number.end());
    new_body.insert(new_body.end(), document.begin() + static_cast<std::ptrdiff_t>(p + w),
                    document.begin() + static_cast<std::ptrdiff_t>(body + length - 2));
  }
  uint32_t sum = 0;
  for (unsigned char c : new_body) sum += c;
  out.assign(document.begin(), document.begin() + 4);
  const Bytes block_length = at == 0 ? LongNumber(value) : LongNumber(static_cast<uint32_t>(new_body.size() + 2));
  out.insert(out.end(), block_length.begin(), block_length.end());
  out.insert(out.end(), new_body.begin(), new_body.end());
  out.push_back(static_cast<unsigned char>(sum & 0xFF));
  out.push_back(static_cast<unsigned char>((sum >> 8) & 0xFF));
  out.insert(out.end(), rest.begin(), rest.end());
  return true;
}

// Every number of the format block of a document with measurements, views and properties set to its
// largest value and to the file's size plus one: each refusal costs at most the allowance and twice
// the file, whatever the number claims.
TEST_F(ReaderMemoryTest, EveryFormatNumberAtItsLargestOrBeyondTheFileCostsLittle) {
  NamedDocument named;
  WriteNamedDocument(named, Path("named.krx"), [this](const std::string& name) { return Path(name); });
  const std::string path = Path("format.krx");
  size_t numbers = 0;
  for (size_t at = 0;; ++at) {
    Bytes probe;
    if (!WithFormatNumber(named.written.bytes, at, 0, probe)) break;
    for (const uint32_t value : {kTffInvalidNumber - 1, static_cast<uint32_t>(probe.size() + 1)}) {
      Bytes changed;
      ASSERT_TRUE(WithFormatNumber(named.written.bytes, at, value, changed));
      SCOPED_TRACE("number " + std::to_string(at) + " of the format set to " + std::to_string(value));
      WriteFileBytes(path, changed);
      uint64_t peak = 0;
      {
        Document read;
        std::string error;
        AllocationPeak allocation;
        LoadKrxFile(read, path, &error);
        peak = allocation.Bytes();
      }
      EXPECT_LT(peak, kAllowance + 2 * changed.size());
    }
    ++numbers;
  }
  EXPECT_GT(numbers, 500u);  // the length and the body's numbers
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
