// Documents cut short, as a crash or a full disk leaves them, and documents whose data-block length
// is damaged: a cut opens every whole record and the whole rows of the measurement it falls in,
// damage opens what reads whole before it or is refused with the reason, and Save does not write
// what was opened over the longer file without asking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model/document/document_file.h"
#include "model/document/tests/document_cut_table.h"
#include "model/document/tests/document_test_support.h"
#include "model/files/disk_space.h"
#include "model/measurement/measurement.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
#include "testing/settings_scope.h"
#include "testing/tff_number_places.h"

namespace qv {
namespace {

using namespace qv::testing;

class DocumentCutTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return settings_.File(name); }

  Written Write(const Kind& kind, const std::string& path) {
    return WriteCutTableDocument(kind, path, [this](const std::string& name) { return Path(name); });
  }

  ScopedOverride<DiskQuery> disk_{SetDiskQuery, AmpleDisk};
  SettingsScope settings_;
};

std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

TEST_F(DocumentCutTest, EveryCutOpensTheWholeRecordsAndTheWholeRowsBeforeIt) {
  for (const Kind& kind : CutTableKinds()) {
    SCOPED_TRACE(kind.what);
    const Written w = Write(kind, Path("whole.krx"));
    const auto creator = std::search(w.bytes.begin(), w.bytes.end(), std::begin("KORAX"), std::end("KORAX") - 1);
    ASSERT_NE(creator, w.bytes.end());
    const size_t version_end = static_cast<size_t>(creator - w.bytes.begin()) + 5 + 1 + 4;
    const std::string path = Path("cut.krx");
    for (const size_t cut : CutPositions(w, kind.tail_step)) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(w.bytes.size()));
      const Bytes part(w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      WriteFileBytes(path, part);
      ScriptedUserInterface ui;
      UserInterfaceScope scope(ui);
      Document d;
      std::string error;
      const bool opened = LoadKrxFile(d, path, &error);
      if (cut < version_end) {
        // Before the header names its writer: refused, saying that the file ends early, or that it is
        // empty when nothing is left of it.
        if (!opened && cut == 0) {
          EXPECT_EQ(error, "The file is empty (0 bytes): it holds no document.");
        } else if (!opened) {
          EXPECT_EQ(error.rfind("The document ends early: the file is cut short inside its ", 0), 0u) << error;
        }
        continue;
      }
      ASSERT_TRUE(opened) << error;
      ASSERT_EQ(ui.shown().size(), 1u);
      const std::string& told = ui.shown()[0].text;
      EXPECT_NE(told.find("\"" + path + "\" is incomplete: the file ends early."), std::string::npos) << told;
      EXPECT_FALSE(d.LeftInFile.empty());
      const TreeNode* root = d.MeasurementsRoot();
      ASSERT_LE(root->ChildCount(), w.blocks.size());
      for (size_t i = 0; i < w.blocks.size(); ++i) {
        const Written::Block& b = w.blocks[i];
        const uint32_t rows = b.size / b.row;
        if (cut < b.start) {
          // Cut before its rows: at most the measurement without rows, and nothing after it.
          if (i < root->ChildCount()) {
            const tMeasurement& m = *d.GetMeasurement(root->Child(i));
            EXPECT_EQ(m.SampleCount, 0u);
            EXPECT_EQ(m.Data.DataSize, 0u);
            EXPECT_NE(told.find("M" + std::to_string(i + 1) + ": 0 of " + Grouped(rows) + " rows"), std::string::npos)
                << told;
          }
          EXPECT_LE(root->ChildCount(), i + 1);
          break;
        }
        ASSERT_LT(i, root->ChildCount()) << "measurement " << i + 1 << " has rows before the cut";
        const tMeasurement& m = *d.GetMeasurement(root->Child(i));
        const uint32_t kept = std::min(cut - b.start, size_t{b.size}) / b.row;
        EXPECT_EQ(m.SampleCount, kept) << "measurement " << i + 1;
        ASSERT_EQ(m.Data.DataSize, kept * b.row) << "measurement " << i + 1;
        EXPECT_EQ(m.RowCount(), kept);
        if (kept != 0) {
          EXPECT_EQ(m.Data.DataFileName, path);
          ASSERT_EQ(m.Data.DataOffset, b.start);
          EXPECT_TRUE(std::equal(part.begin() + b.start, part.begin() + b.start + m.Data.DataSize,
                                 w.bytes.begin() + b.start));
        }
        if (kept < rows) {
          EXPECT_NE(told.find("M" + std::to_string(i + 1) + ": " + Grouped(kept) + " of " + Grouped(rows) + " rows"),
                    std::string::npos)
              << told;
        }
      }
      ASSERT_LE(d.Views.size(), w.views.size());
      for (size_t i = 0; i < d.Views.size(); ++i) EXPECT_EQ(d.Views[i], w.views[i]);
    }
    // The whole file opens without a word.
    ScriptedUserInterface ui;
    UserInterfaceScope scope(ui);
    Document d;
    ASSERT_TRUE(LoadKrxFile(d, Path("whole.krx")));
    EXPECT_TRUE(ui.shown().empty());
    EXPECT_TRUE(d.LeftInFile.empty());
    EXPECT_EQ(d.MeasurementsRoot()->ChildCount(), w.blocks.size());
    EXPECT_EQ(d.Views, w.views);
  }
}

// Sets the stored length of the block at start (written in its short form) to value in the long
// form of a number; the block's rows move by the difference, which new_start receives.
Bytes WithBlockLength(const Bytes& bytes, const Written::Block& b, uint32_t value, uint32_t& new_start) {
  const size_t form = b.size < 255 ? 1 : b.size < 65535 ? 3 : 7;
  Bytes out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(b.start - form));
  unsigned char number[7] = {0xFF, 0xFF, 0xFF};
  StoreLE32(number + 3, value);
  out.insert(out.end(), number, number + 7);
  new_start = static_cast<uint32_t>(out.size());
  out.insert(out.end(), bytes.begin() + b.start, bytes.end());
  return out;
}

// A data-block length that the file cannot hold, in a whole file, is damage: 2^31-1, the file's
// size, and one more than the bytes left; for each measurement, with samples of zeros (the file's
// last bytes are then zeros either way) and random ones.
TEST_F(DocumentCutTest, ADataBlockLengthTheFileCannotHoldIsDamage) {
  for (const bool random : {false, true}) {
    const Kind kind = {"three measurements", 3, false, random, true};
    const Written w = Write(kind, Path("whole.krx"));
    for (size_t i = 0; i < w.blocks.size(); ++i) {
      for (const int row : {0, 1, 2}) {
        SCOPED_TRACE(std::string(random ? "random" : "zero") + " samples, measurement " + std::to_string(i + 1) +
                     (row == 0 ? " at 2^31-1" : row == 1 ? " at the file's size" : " at the bytes left + 1"));
        uint32_t start = 0;
        Bytes damaged = WithBlockLength(w.bytes, w.blocks[i], 0x7FFFFFFF, start);
        const uint32_t size = static_cast<uint32_t>(damaged.size());
        if (row == 1) damaged = WithBlockLength(w.bytes, w.blocks[i], size, start);
        if (row == 2) damaged = WithBlockLength(w.bytes, w.blocks[i], size - start + 1, start);
        ASSERT_EQ(damaged.size(), size);
        WriteFileBytes(Path("damaged.krx"), damaged);
        ScriptedUserInterface ui;
        UserInterfaceScope scope(ui);
        Document d;
        std::string error;
        const std::string damage =
            "The document is damaged: a count, length or value in it does not fit the rest of the file.";
        if (i == 0) {
          EXPECT_FALSE(LoadKrxFile(d, Path("damaged.krx"), &error));
          EXPECT_EQ(error, damage);
          EXPECT_TRUE(ui.shown().empty()) << ui.shown()[0].text;
          continue;
        }
        // The measurements before the damaged one open whole, and the warning names the damage.
        ASSERT_TRUE(LoadKrxFile(d, Path("damaged.krx"), &error)) << error;
        EXPECT_EQ(d.LeftInFileEnd, Document::FileEnd::Damaged);
        ASSERT_EQ(ui.shown().size(), 1u);
        EXPECT_NE(ui.shown()[0].text.find(damage + " What it holds whole before the damage has been opened"),
                  std::string::npos)
            << ui.shown()[0].text;
        ASSERT_EQ(d.MeasurementsRoot()->ChildCount(), i);
        for (size_t k = 0; k < i; ++k) {
          const tMeasurement& m = *d.GetMeasurement(d.MeasurementsRoot()->Child(k));
          EXPECT_EQ(m.Data.DataOffset, w.blocks[k].start);
          EXPECT_EQ(m.Data.DataSize, w.blocks[k].size);
        }
      }
    }
  }
}

// Every count and size of a whole document, set to a value the file can still hold (raised and
// lowered by 1 and 2): the element counts, text and block lengths, the sample count and sizes. The
// document is refused with the reason, or opens with every row the file holds, or opens the
// measurements before the damage with every row of theirs; never with rows left out.
TEST_F(DocumentCutTest, EveryCountOrSizeMovedByOneOrTwoIsRefusedOrOpensEveryRow) {
  const std::string path = Path("moved.krx");
  for (const Kind& kind : CutTableKinds()) {
    SCOPED_TRACE(kind.what);
    const Written w = Write(kind, Path("whole.krx"));
    std::vector<TffNumberPlace> places;
    ASSERT_TRUE(TffNumberWalker(w.bytes).Walk(Path("whole.krx"), places));
    ASSERT_FALSE(places.empty());
    for (const TffNumberPlace& place : places) {
      for (const int delta : {-2, -1, 1, 2}) {
        if (delta < 0 && place.value < static_cast<uint32_t>(-delta)) continue;
        Bytes moved = w.bytes;
        if (!SetNumberAt(moved, place, place.value + static_cast<uint32_t>(delta))) continue;
        SCOPED_TRACE((place.kind == TffNumberPlace::kField ? "field " : "number ") + std::to_string(place.value) +
                     " at byte " + std::to_string(place.at) + (delta > 0 ? " + " : " - ") +
                     std::to_string(std::abs(delta)));
        WriteFileBytes(path, moved);
        ScriptedUserInterface ui;
        UserInterfaceScope scope(ui);
        Document d;
        std::string error;
        if (!LoadKrxFile(d, path, &error)) {
          EXPECT_FALSE(error.empty());
          continue;
        }
        // A number named as the one that does not fit is the one moved.
        if (d.LeftInFileEnd == Document::FileEnd::OneNumberDamaged) {
          const std::string at = "at byte " + Grouped(place.at);
          const size_t found = d.LeftInFile.find(at);
          EXPECT_TRUE(found != std::string::npos && !std::isdigit(static_cast<unsigned char>(
                                                        (d.LeftInFile + " ")[found + at.size()])))
              << d.LeftInFile;
        }
        const TreeNode* root = d.MeasurementsRoot();
        // Damage no one number mends opens the measurements before it, each with every row.
        if (d.LeftInFileEnd == Document::FileEnd::Damaged) {
          EXPECT_LT(root->ChildCount(), w.blocks.size());
        } else {
          ASSERT_EQ(root->ChildCount(), w.blocks.size()) << (ui.shown().empty() ? "" : ui.shown()[0].text);
        }
        for (size_t i = 0; i < root->ChildCount(); ++i) {
          const Written::Block& b = w.blocks[i];
          const tMeasurement& m = *d.GetMeasurement(root->Child(i));
          EXPECT_EQ(m.RowSize(), b.row) << "measurement " << i + 1;
          EXPECT_EQ(m.Data.DataSize, b.size) << "measurement " << i + 1;
          EXPECT_EQ(m.Data.DataOffset, b.start) << "measurement " << i + 1;
          EXPECT_EQ(m.RowCount(), b.size / b.row) << "measurement " << i + 1;
        }
      }
    }
  }
}

// A whole data block with a few bytes beyond its last whole row, as a hand-made or older file may
// hold: it opens with its rows, and the next save writes every byte of the block back.
TEST_F(DocumentCutTest, AWholeBlockKeepsItsBytesBeyondTheLastRow) {
  Document written;
  tMeasurementNode& m = *written.GetMeasurement(written.AddMeasurement(2));
  for (tMeasSignal& s : m.Signals) {
    s.DataType = SampleType::U32;
    s.SampleSize = 4;
  }
  m.SampleCount = 20;
  const std::string samples = std::string(20 * 8, '\x21') + "tail!";
  m.Data.DataFileName = Path("samples.bin");
  ASSERT_TRUE(ReplaceFileContents(m.Data.DataFileName, samples));
  m.Data.DataSize = static_cast<uint32_t>(samples.size());
  ASSERT_TRUE(SaveToFileDirect(written, Path("tail.krx")));
  const Bytes bytes = ReadFileBytes(Path("tail.krx"));

  Document d;
  std::string error;
  ASSERT_TRUE(LoadKrxFile(d, Path("tail.krx"), &error)) << error;
  const tMeasurement& read = *d.GetFirstMeasurement();
  EXPECT_EQ(read.SampleCount, 20u);
  EXPECT_EQ(read.RowCount(), 20u);
  EXPECT_EQ(read.Data.DataSize, samples.size());
  ASSERT_TRUE(SaveToFile(d, Path("again.krx"), true));
  EXPECT_EQ(ReadFileBytes(Path("again.krx")), bytes);
}

// A cut inside the start every document has (its first bytes, its format block) or inside its
// header is told as a file that ends early, not as damage.
TEST_F(DocumentCutTest, ACutBeforeTheHeaderNamesItsWriterSaysTheFileEndsEarly) {
  const Written w = Write({"one measurement", 1, false, false, false}, Path("whole.krx"));
  for (const size_t cut : {size_t{2}, size_t{4}, size_t{300}, size_t{590}, size_t{600}}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    WriteFileBytes(Path("cut.krx"), Bytes(w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    Document d;
    std::string error;
    EXPECT_FALSE(LoadKrxFile(d, Path("cut.krx"), &error));
    EXPECT_EQ(error.rfind("The document ends early: the file is cut short inside its ", 0), 0u) << error;
  }
}

class FileCommands : public DocumentWindow {
 public:
  bool ApplyChanges(TreeNode*) override { return true; }
  bool ExecuteSaveDialog(const std::string&, std::string& file_name) override {
    ++dialogs;
    proposed = file_name;
    if (chosen.empty()) return false;
    file_name = chosen;
    return true;
  }
  std::string chosen;
  std::string proposed;
  int dialogs = 0;
};

// Opens path under a scripted user interface: whether it opened, the error, and what the user was
// told.
struct Opened {
  bool ok = false;
  std::string error;
  std::vector<std::string> told;
};
// Read a second time for its typed outcome, the file shows nothing itself, and the outcome words
// the same warning and names the same part left out.
Opened Open(Document& d, const std::string& path) {
  Opened opened;
  {
    ScriptedUserInterface ui;
    UserInterfaceScope scope(ui);
    opened.ok = LoadKrxFile(d, path, &opened.error);
    for (const auto& box : ui.shown()) opened.told.push_back(box.text);
  }
  ScriptedUserInterface quiet;
  UserInterfaceScope scope(quiet);
  Document again;
  DocumentOpening opening;
  std::string error;
  EXPECT_EQ(LoadKrxFile(again, path, &error, &opening), opened.ok);
  EXPECT_EQ(error, opened.error);
  EXPECT_TRUE(quiet.shown().empty());
  if (opened.ok) {
    EXPECT_EQ(DocumentOpeningWarning(opening), opened.told.empty() ? std::string() : opened.told[0]);
    EXPECT_EQ(opening.left_out, d.LeftInFile);
    EXPECT_EQ(opening.file_name, path);
  }
  return opened;
}

// Saving the document over the file it was opened from asks first (answered Cancel here).
void ExpectSaveAsksFirst(Document& d, const std::string& path) {
  d.FileName = path;
  d.Untitled = false;
  ScriptedUserInterface ui;
  UserInterfaceScope scope(ui);
  ui.Answer(IDCANCEL);
  EXPECT_EQ(AskBeforeWritingOverCutFile(d, path, CutFileChoice::YesSaveAsCancel), IDCANCEL);
  EXPECT_EQ(ui.shown().size(), 1u);
}

// A file at its full length whose end was never written (zero bytes from some byte on, as a crash
// leaves it) opens as the same file cut where the zeros begin: every whole record and row before
// them, with a warning that says from where the file holds only zeros. Zeros after the samples that
// read as nothing but end marks and zero numbers keep every measurement, and the warning says where
// they were read as the document's end; zeros that stand only where the document's own end marks
// and zero values stood leave it whole, without a word.
TEST_F(DocumentCutTest, AFileWhoseEndIsZeroBytesOpensAsCutWhereTheZerosBegin) {
  for (const Kind& kind : CutTableKinds()) {
    SCOPED_TRACE(kind.what);
    const Written w = Write(kind, Path("whole.krx"));
    for (const size_t from : CutPositions(w, kind.tail_step)) {
      Bytes zeroed = w.bytes;
      std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(from), zeroed.end(), 0);
      size_t zeros = zeroed.size();
      while (zeros > 0 && zeroed[zeros - 1] == 0) --zeros;
      SCOPED_TRACE("zeros from " + std::to_string(from) + " (" + std::to_string(zeros) + ") of " +
                   std::to_string(w.bytes.size()));
      WriteFileBytes(Path("zeroed.krx"), zeroed);
      WriteFileBytes(Path("cut.krx"), Bytes(zeroed.begin(), zeroed.begin() + static_cast<std::ptrdiff_t>(zeros)));
      Document d;
      const Opened opened = Open(d, Path("zeroed.krx"));
      if (zeros == 0) {
        EXPECT_EQ(opened.error, "The file holds only zero bytes: it is no document, or its content was never written.");
        continue;
      }
      const TreeNode* root = d.MeasurementsRoot();
      if (opened.ok && opened.told.empty()) {
        // The zeros stand only where the document's own values and end marks were: it reads whole.
        EXPECT_GE(from, w.bytes.size() - 8);
        ASSERT_EQ(root->ChildCount(), w.blocks.size());
        continue;
      }
      Document cut;
      const Opened cut_opened = Open(cut, Path("cut.krx"));
      if (!cut_opened.ok) {
        ASSERT_FALSE(opened.ok) << "the cut file is refused";
        EXPECT_NE(opened.error.find("from byte " + Grouped(zeros) + " on the file holds only zero bytes"),
                  std::string::npos)
            << opened.error;
        continue;
      }
      ASSERT_TRUE(opened.ok) << opened.error;
      ASSERT_EQ(opened.told.size(), 1u);
      if (d.LeftInFileEnd == Document::FileEnd::ZerosReadAsEnd) {
        // Zeros after the samples, read as nothing but end marks and zero numbers: every
        // measurement whole, and the warning says where the zeros were read as the document's end,
        // or which values read as 0 from them.
        EXPECT_NE(opened.told[0].find("from byte " + Grouped(zeros) + " on the file holds only zero bytes, read as "),
                  std::string::npos)
            << opened.told[0];
        ASSERT_EQ(root->ChildCount(), w.blocks.size());
        for (size_t i = 0; i < w.blocks.size(); ++i)
          EXPECT_EQ(d.GetMeasurement(root->Child(i))->Data.DataSize, w.blocks[i].size);
        continue;
      }
      ASSERT_EQ(d.LeftInFileEnd, Document::FileEnd::Zeros) << opened.told[0];
      EXPECT_NE(opened.told[0].find("From byte " + Grouped(zeros) + " on"), std::string::npos) << opened.told[0];
      EXPECT_NE(opened.told[0].find("the file holds only zero bytes"), std::string::npos) << opened.told[0];
      ASSERT_EQ(root->ChildCount(), cut.MeasurementsRoot()->ChildCount());
      bool among_rows = false;
      for (size_t i = 0; i < root->ChildCount(); ++i) {
        const tMeasurement& m = *d.GetMeasurement(root->Child(i));
        const tMeasurement& c = *cut.GetMeasurement(cut.MeasurementsRoot()->Child(i));
        EXPECT_EQ(m.SampleCount, c.SampleCount) << "measurement " << i + 1;
        EXPECT_EQ(m.Data.DataSize, c.Data.DataSize) << "measurement " << i + 1;
        EXPECT_EQ(m.Data.DataOffset, c.Data.DataOffset) << "measurement " << i + 1;
        const Written::Block& b = w.blocks[i];
        if (zeros >= b.start && zeros < b.start + b.size) among_rows = true;
        if (zeros > b.start && zeros < b.start + b.size) {
          const std::string row = "in row " + Grouped((zeros - b.start) / b.row + 1) + " of M" + std::to_string(i + 1);
          EXPECT_NE(opened.told[0].find(row), std::string::npos) << opened.told[0];
        }
      }
      // Zeros from a block's length or anywhere else before its rows fall in no row.
      if (!among_rows) {
        EXPECT_EQ(opened.told[0].find("in row "), std::string::npos) << "zeros from byte " << zeros << ": "
                                                                     << opened.told[0];
      }
      EXPECT_EQ(d.Views, cut.Views);
    }
  }
}

// Two properties kept alike: the same kind and value.
bool SameProperty(const tVariant& a, const tVariant& b) {
  return a.kind == b.kind && (a.kind != tVariant::kNumber || a.number == b.number) &&
         (a.kind != tVariant::kText || a.text == b.text);
}

// A document of three measurements, three views and two properties, zero from every byte of the
// records after its last sample on (the rest of the last measurement's record, the recording
// settings, the views and the properties): whatever opens is what the file held, never a value
// taken from the zeros, and every view, property or setting that does not open as written is told,
// from the byte the zeros begin at, in a warning that never calls the document whole; Save then
// asks before writing over the file.
TEST_F(DocumentCutTest, ZerosInTheViewsOrPropertiesAreToldAndLoseNothingUnsaid) {
  const Written w = Write({"three measurements", 3, false, true, true}, Path("two.krx"));
  Document original;
  ASSERT_TRUE(LoadKrxFile(original, Path("two.krx")));
  original.Views.push_back(ChartView("third"));
  original.Properties[tVariant("Operator")] = tVariant("Ann");
  original.Properties[tVariant("Run")] = tVariant::Number(3.0);
  const std::string whole_path = Path("whole.krx");
  ASSERT_TRUE(SaveToFileDirect(original, whole_path));
  const Bytes b = ReadFileBytes(whole_path);
  ASSERT_EQ(original.Views.size(), 3u);
  const size_t last_sample = w.blocks.back().start + w.blocks.back().size;
  const std::string path = Path("zeroed.krx");
  for (size_t from = last_sample; from < b.size(); ++from) {
    Bytes zeroed = b;
    std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(from), zeroed.end(), 0);
    size_t zeros = zeroed.size();
    while (zeros > 0 && zeroed[zeros - 1] == 0) --zeros;
    SCOPED_TRACE("zeros from " + std::to_string(from) + " (" + std::to_string(zeros) + ") of " +
                 std::to_string(b.size()));
    WriteFileBytes(path, zeroed);
    Document d;
    const Opened opened = Open(d, path);
    ASSERT_TRUE(opened.ok) << opened.error;
    ASSERT_EQ(d.MeasurementsRoot()->ChildCount(), 3u);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(d.GetMeasurement(d.MeasurementsRoot()->Child(i))->Data.DataSize, w.blocks[i].size);
    // What opened is the file's: views and properties as written, but for the one whose end the
    // warning says the zeros were read as (its fields from there on missing).
    const std::string told = opened.told.empty() ? std::string() : opened.told[0];
    ASSERT_LE(d.Views.size(), 3u);
    bool lost = d.Views.size() != 3 || d.Properties.size() != original.Properties.size() ||
                !(d.RecordingOptions == original.RecordingOptions);
    for (size_t i = 0; i < d.Views.size(); ++i) {
      if (d.Views[i] == original.Views[i]) continue;
      lost = true;
      EXPECT_NE(told.find("read as the end of view " + std::to_string(i + 1) + " of 3"), std::string::npos)
          << "view " << i + 1 << " differs: " << told;
    }
    for (const auto& [key, value] : d.Properties) {
      const auto written = original.Properties.find(key);
      ASSERT_NE(written, original.Properties.end()) << "property \"" << key.text << "\" was never written";
      if (SameProperty(value, written->second)) continue;
      lost = true;
      if (value.kind == tVariant::kNumber) {
        // Zeros where the last value stood read as 0, as a whole document's 0 does: the value is
        // kept and named as what may be zeros a crash left.
        EXPECT_EQ(value.number, 0.0) << "property \"" << key.text << "\" holds a value never written";
        EXPECT_NE(told.find("read as the value of the property \"" + key.text + "\" (0); if the document's end "
                            "was never written, that value may be zeros a crash left"),
                  std::string::npos)
            << told;
        continue;
      }
      EXPECT_EQ(value.kind, tVariant::kEmpty) << "property \"" << key.text << "\" holds a value never written";
      EXPECT_NE(told.find("read as the end of the property \"" + key.text + "\""), std::string::npos) << told;
    }
    if (!lost) {
      // Only end marks stood in the zeros: nothing to tell.
      EXPECT_TRUE(opened.told.empty()) << told;
      continue;
    }
    ASSERT_EQ(opened.told.size(), 1u);
    EXPECT_EQ(told.find("opened whole"), std::string::npos) << told;
    EXPECT_NE(told.find("rom byte " + Grouped(zeros) + " on"), std::string::npos) << told;
    EXPECT_NE(told.find("the file holds only zero bytes"), std::string::npos) << told;
    ASSERT_FALSE(d.LeftInFile.empty());
    ExpectSaveAsksFirst(d, path);
  }
}

// A whole document whose last property is 0 or an empty text ends in the same bytes as one whose
// end a crash zeroed there: it opens with every property, the value read kept, and the warning names
// that value as what may be such zeros; Save asks. Zeros from inside that property's name are a cut,
// which opens without it and says so.
TEST_F(DocumentCutTest, ALastPropertyOfZerosIsKeptAndNamed) {
  Write({"one measurement", 1, false, true, true}, Path("plain.krx"));
  const struct {
    const char* what;
    tVariant value;
    const char* said;
  } cases[] = {
      {"the number 0", tVariant::Number(0.0), "(0)"},
      {"an empty text", tVariant(""), "(an empty text)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Document original;
    ASSERT_TRUE(LoadKrxFile(original, Path("plain.krx")));
    original.Properties[tVariant("Operator")] = tVariant("Ann");
    original.Properties[tVariant("Run")] = c.value;
    const std::string path = Path("last.krx");
    ASSERT_TRUE(SaveToFileDirect(original, path));
    Document d;
    const Opened opened = Open(d, path);
    ASSERT_TRUE(opened.ok) << opened.error;
    ASSERT_EQ(d.Properties.size(), 2u);
    for (const auto& [key, value] : original.Properties) {
      ASSERT_EQ(d.Properties.count(key), 1u) << key.text;
      EXPECT_TRUE(SameProperty(d.Properties.at(key), value)) << key.text;
    }
    ASSERT_EQ(opened.told.size(), 1u);
    EXPECT_NE(opened.told[0].find("has been opened, but from byte "), std::string::npos) << opened.told[0];
    EXPECT_NE(opened.told[0].find("read as the value of the property \"Run\" " + std::string(c.said) +
                                  "; if the document's end was never written, that value may be zeros a crash left."),
              std::string::npos)
        << opened.told[0];
    ExpectSaveAsksFirst(d, path);

    // Zeros from the last letter of its name on: the name never ends, and the property is left out.
    Bytes b = ReadFileBytes(path);
    const auto name = std::search(b.begin(), b.end(), std::begin("Run"), std::end("Run") - 1);
    ASSERT_NE(name, b.end());
    std::fill(name + 2, b.end(), 0);
    WriteFileBytes(path, b);
    Document cut;
    const Opened cut_opened = Open(cut, path);
    ASSERT_TRUE(cut_opened.ok) << cut_opened.error;
    EXPECT_EQ(cut.Properties.count(tVariant("Run")), 0u);
    ASSERT_EQ(cut_opened.told.size(), 1u);
    EXPECT_EQ(cut_opened.told[0].find("the value of the property"), std::string::npos) << cut_opened.told[0];
  }
}

// A whole document zeroed from its last whole number or flag on, as a crash leaves one whose end was
// never written: the recording setting BackgroundRefresh (the last value of a document without
// views and properties) or the colour of the last view's chart state. The value read from the zeros
// is named in the warning, and Save (the File command) asks before writing over the file.
TEST_F(DocumentCutTest, AWholeNumberReadFromTheZerosIsNamedAndSaveAsks) {
  struct Row {
    const char* what;
    bool views;
    Bytes value;  // the value's bytes as written, last of their kind in the file
    std::string named;
  };
  tViewItem yellow = ChartView("second");
  yellow.ChartStateB.Color = 0xFFFF00;
  const std::vector<Row> rows = {
      {"the last recording setting", false, {0x0E, 0x01}, "the recording setting \"BackgroundRefresh\" (0)"},
      {"the last view's colour", true, {0x07, 0x00, 0xFF, 0xFF, 0x00},
       "field 7 of the chart state of view 2 (\"second\") (0)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Document written;
    Write({"one measurement", 1, false, true, false}, Path("plain.krx"));
    ASSERT_TRUE(LoadKrxFile(written, Path("plain.krx")));
    if (row.views) written.Views = {ChartView("first"), yellow};
    ASSERT_TRUE(SaveToFileDirect(written, Path("whole.krx")));
    Bytes zeroed = ReadFileBytes(Path("whole.krx"));
    const auto value = std::find_end(zeroed.begin(), zeroed.end(), row.value.begin(), row.value.end());
    ASSERT_NE(value, zeroed.end());
    const size_t from = static_cast<size_t>(value - zeroed.begin()) + 1;
    ASSERT_LE(zeroed.size() - from, row.value.size() - 1 + 4) << "the value is the file's last";
    std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(from), zeroed.end(), 0);
    const std::string path = Path("crashed.krx");
    WriteFileBytes(path, zeroed);
    Document d;
    const Opened opened = Open(d, path);
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(d.MeasurementsRoot()->ChildCount(), 1u);
    EXPECT_EQ(d.Views.size(), row.views ? 2u : 0u);
    const std::string said = "from byte " + Grouped(from) + " on the file holds only zero bytes, read as " + row.named +
                             "; if the document's end was never written, that value may be zeros a crash left";
    EXPECT_EQ(d.LeftInFile, said);
    ASSERT_EQ(opened.told.size(), 1u);
    EXPECT_NE(opened.told[0].find("has been opened, but " + said + ". Saving over the file asks first."),
              std::string::npos)
        << opened.told[0];
    d.FileName = path;
    d.Untitled = false;
    ScriptedUserInterface ui;
    UserInterfaceScope scope(ui);
    FileCommands window;
    ui.Answer(IDCANCEL);
    EXPECT_FALSE(Save(d, window));
    ASSERT_EQ(ui.shown().size(), 1u);
    EXPECT_NE(ui.shown()[0].text.find("\"" + path + "\" ends in zero bytes: " + said), std::string::npos)
        << ui.shown()[0].text;
    EXPECT_EQ(ReadFileBytes(path), zeroed);
  }
}

// A recording whose second half is zero bytes, as a crash during its save leaves it: the rows
// before the zeros open, the warning names the row the zeros begin in, and Save asks before
// it writes the rows opened over the file.
TEST_F(DocumentCutTest, ARecordingWhoseSecondHalfIsZerosOpensItsFirstHalfAndSaveAsks) {
  const Written w = Write({"one measurement of random doubles", 1, true, true, false}, Path("whole.krx"));
  const Written::Block& b = w.blocks[0];
  const size_t from = b.start + b.size / 2 + 3;
  Bytes zeroed = w.bytes;
  std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(from), zeroed.end(), 0);
  const std::string path = Path("crashed.krx");
  WriteFileBytes(path, zeroed);
  Document d;
  const Opened opened = Open(d, path);
  ASSERT_TRUE(opened.ok) << opened.error;
  const uint32_t kept = static_cast<uint32_t>((from - b.start) / b.row);
  EXPECT_EQ(d.GetFirstMeasurement()->SampleCount, kept);
  ASSERT_EQ(opened.told.size(), 1u);
  EXPECT_EQ(opened.told[0], "The document \"" + path + "\" is incomplete: its end was never written. From byte " +
                                Grouped(from) + " on, in row " + Grouped(kept + 1) +
                                " of M1, the file holds only zero bytes; M1: " + Grouped(kept) + " of " +
                                Grouped(b.size / b.row) +
                                " rows; the recording settings after it and any views and properties are missing. "
                                "Everything it holds whole before the zeros has been opened.");
  d.FileName = path;
  d.Untitled = false;
  ScriptedUserInterface ui;
  UserInterfaceScope scope(ui);
  FileCommands window;
  ui.Answer(IDCANCEL);
  EXPECT_FALSE(Save(d, window));
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_NE(ui.shown()[0].text.find("\"" + path + "\" ends in zero bytes where its end was never written"),
            std::string::npos)
      << ui.shown()[0].text;
  EXPECT_EQ(ReadFileBytes(path), zeroed);
}

// A whole document followed by bytes that are no part of it opens with every record and row, names
// the bytes and where they begin, and Save asks before it writes over them; damage inside the
// records (a count lowered, so that the records end before the file) stays refused.
TEST_F(DocumentCutTest, AWholeDocumentWithBytesAfterItsEndOpensWholeAndSaveAsks) {
  const Written w = Write({"three measurements", 3, false, true, true}, Path("whole.krx"));
  const Bytes older = Write({"an older, longer one", 3, true, true, true}, Path("older.krx")).bytes;
  ASSERT_GT(older.size(), w.bytes.size());
  struct Row {
    const char* what;
    Bytes after;
    bool zeros;
  };
  const std::vector<Row> rows = {
      {"one byte", {0x2A}, false},
      {"padding of zeros", Bytes(128, 0), true},
      {"the end of an older, longer file", Bytes(older.begin() + static_cast<std::ptrdiff_t>(w.bytes.size()), older.end()),
       false},
  };
  const std::string path = Path("padded.krx");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes padded = w.bytes;
    padded.insert(padded.end(), row.after.begin(), row.after.end());
    WriteFileBytes(path, padded);
    Document d;
    const Opened opened = Open(d, path);
    ASSERT_TRUE(opened.ok) << opened.error;
    ASSERT_EQ(d.MeasurementsRoot()->ChildCount(), w.blocks.size());
    for (size_t i = 0; i < w.blocks.size(); ++i)
      EXPECT_EQ(d.GetMeasurement(d.MeasurementsRoot()->Child(i))->Data.DataSize, w.blocks[i].size);
    EXPECT_EQ(d.Views, w.views);
    size_t zeros_from = padded.size();
    while (zeros_from > 0 && padded[zeros_from - 1] == 0) --zeros_from;
    // Zeros after the document also stand where its own end marks stood: they may be the end of one
    // that was never written, and the warning says where they were read as its end.
    const std::string bytes =
        row.zeros ? "from byte " + Grouped(zeros_from) + " on the file holds only zero bytes, read as the end of view 2 "
                        "of 2; if its end was never written, whatever the document held from there on is missing"
                  : "the " + Grouped(row.after.size()) + (row.after.size() == 1 ? " byte" : " bytes") +
                        " after the document's end, from byte " + Grouped(w.bytes.size()) + " on";
    EXPECT_EQ(d.LeftInFileEnd, row.zeros ? Document::FileEnd::ZerosReadAsEnd : Document::FileEnd::BytesAfter);
    EXPECT_EQ(d.LeftInFile, bytes);
    ASSERT_EQ(opened.told.size(), 1u);
    EXPECT_NE(opened.told[0].find(row.zeros ? "has been opened, but " + bytes + "."
                                            : "has been opened whole, but the file holds " + bytes),
              std::string::npos)
        << opened.told[0];
    d.FileName = path;
    d.Untitled = false;
    ScriptedUserInterface ui;
    UserInterfaceScope scope(ui);
    FileCommands window;
    ui.Answer(IDCANCEL);
    EXPECT_FALSE(Save(d, window));
    ASSERT_EQ(ui.shown().size(), 1u);
    EXPECT_NE(ui.shown()[0].text.find("\"" + path + (row.zeros ? "\" ends in zero bytes: " : "\" holds more than its document: ") +
                                      bytes),
              std::string::npos)
        << ui.shown()[0].text;
    EXPECT_EQ(ReadFileBytes(path), padded);
    ui.Answer(IDYES);
    ASSERT_TRUE(Save(d, window));
    Document saved;
    const Opened again = Open(saved, path);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_TRUE(again.told.empty());
    EXPECT_EQ(saved.Views, w.views);
  }
  // The measurement count lowered by one: the third measurement's record stands where the root's
  // next field should.
  std::vector<TffNumberPlace> places;
  ASSERT_TRUE(TffNumberWalker(w.bytes).Walk(Path("whole.krx"), places));
  bool lowered = false;
  for (const TffNumberPlace& place : places) {
    if (place.kind == TffNumberPlace::kField || place.value != 3 || lowered) continue;
    Bytes damaged = w.bytes;
    if (!SetNumberAt(damaged, place, 2)) continue;
    WriteFileBytes(path, damaged);
    Document d;
    const Opened opened = Open(d, path);
    if (opened.ok) { EXPECT_EQ(d.MeasurementsRoot()->ChildCount(), 3u) << "count at byte " << place.at; }
    lowered = true;
  }
  EXPECT_TRUE(lowered);
}

// The document's bytes as another writer may form them: every count and length that this writer
// stores in one byte stored in the format's three-byte form (0xFF and 16 bits), which the format
// allows as well.
Bytes WithWideNumbers(const Bytes& bytes, const std::string& path) {
  std::vector<TffNumberPlace> places;
  EXPECT_TRUE(TffNumberWalker(bytes).Walk(path, places));
  Bytes out;
  size_t at = 0;
  for (const TffNumberPlace& place : places) {
    if (place.kind == TffNumberPlace::kField || place.width != 1) continue;
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(place.at));
    out.push_back(0xFF);
    out.push_back(static_cast<unsigned char>(place.value));
    out.push_back(0);
    at = place.at + 1;
  }
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  return out;
}

// A whole document that another writer formed otherwise (its numbers in wider forms), followed by
// a few bytes: it opens with every record and row and the warning about the bytes after it,
// whoever wrote it.
TEST_F(DocumentCutTest, AWholeDocumentFromAnotherWriterWithBytesAfterItOpensWithTheWarning) {
  const Written w = Write({"three measurements with views", 3, false, true, true}, Path("whole.krx"));
  Document original;
  ASSERT_TRUE(LoadKrxFile(original, Path("whole.krx")));
  original.Properties[tVariant("Run")] = tVariant::Number(3.0);
  ASSERT_TRUE(SaveToFileDirect(original, Path("own.krx")));
  const Bytes own = ReadFileBytes(Path("own.krx"));
  const Bytes other = WithWideNumbers(own, Path("own.krx"));
  ASSERT_GT(other.size(), own.size());
  WriteFileBytes(Path("other.krx"), other);
  {
    Document d;
    const Opened opened = Open(d, Path("other.krx"));
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_TRUE(opened.told.empty()) << opened.told[0];
    EXPECT_EQ(d.Views, original.Views);
  }
  for (const Bytes& after : {Bytes{0x00, 0x07}, Bytes{0x2A}, Bytes(997, 0x55)}) {
    SCOPED_TRACE(std::to_string(after.size()) + " bytes after");
    Bytes padded = other;
    padded.insert(padded.end(), after.begin(), after.end());
    WriteFileBytes(Path("padded.krx"), padded);
    Document d;
    const Opened opened = Open(d, Path("padded.krx"));
    ASSERT_TRUE(opened.ok) << opened.error;
    ASSERT_EQ(d.MeasurementsRoot()->ChildCount(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const tMeasurement& m = *d.GetMeasurement(d.MeasurementsRoot()->Child(i));
      EXPECT_EQ(m.Data.DataSize, w.blocks[i].size);
      EXPECT_TRUE(std::equal(w.bytes.begin() + w.blocks[i].start, w.bytes.begin() + w.blocks[i].start + w.blocks[i].size,
                             padded.begin() + m.Data.DataOffset));
    }
    EXPECT_EQ(d.Views, original.Views);
    ASSERT_EQ(d.Properties.size(), 1u);
    EXPECT_EQ(d.Properties.begin()->second.number, 3.0);
    EXPECT_EQ(d.LeftInFileEnd, Document::FileEnd::BytesAfter);
    ASSERT_EQ(opened.told.size(), 1u);
    EXPECT_NE(opened.told[0].find("has been opened whole, but the file holds the " + Grouped(after.size()) +
                                  (after.size() == 1 ? " byte" : " bytes") + " after the document's end, from byte " +
                                  Grouped(other.size()) + " on"),
              std::string::npos)
        << opened.told[0];
  }
}

// A document as another writer lays it out, which this program's writer never writes byte for
// byte: its counts and lengths in the format's longer forms, an empty data block for a measurement
// of no rows, the header fields this program leaves out, an empty property array.
Bytes DocumentOfAnotherWriter(const Bytes& samples) {
  KrxBytes k;
  k.Start().Header();
  const auto wide = [&](uint32_t n) { k.Raw(Bytes{0xFF, static_cast<unsigned char>(n & 0xFF), static_cast<unsigned char>(n >> 8)}); };
  k.Number(DocumentField::Measurements);
  wide(2);
  for (uint32_t rows : {0u, static_cast<uint32_t>(samples.size() / 4)}) {
    k.Number(1);  // the header
    k.Number(1);
    wide(6);
    k.Raw("Run \xC3\xBC", 6);  // a name with a character beyond ASCII
    k.Text(2, "").Text(3, "").Text(4, "").Text(5, "").U16(6, 0).U8(7, 0);
    unsigned char interval[10] = {};
    StoreLEDouble(interval, 0.01);
    k.Number(8).Raw(interval, 10).U8(9, 0).U32(10, rows).U32(11, rows).U32(12, 0);
    k.U8(13, 0).U8(14, 0).Text(15, "").U8(18, 0).F64(19, {0.0}).F64(20, {0.0}).F64(21, {0.0});
    k.Number(22).Number(0);  // an empty property array
    k.End();
    k.Number(2).Number(1);  // one signal of 4 bytes
    k.Text(1, "S1").Text(2, "").F64(3, {0, 0, 1, 1}).Text(4, "V").F64(5, {0, 0}).F64(6, {0, 0, 1, 1}).Text(7, "");
    k.U32(8, 0).F64(9, {1, 0}).U8(10, static_cast<uint8_t>(SampleType::U32)).U8(11, 4).U32(12, 0).U8(13, 0).End();
    k.Number(3);  // the data block, empty for the measurement of no rows
    wide(static_cast<uint32_t>(rows * 4));
    if (rows != 0) k.Raw(samples);
    k.End();
  }
  return k.RecordingOptions(tOnlineRecordingOptions{}).End().bytes;
}

// A whole document from another writer, followed by bytes that are no part of it (1, 3, 997 or a
// MiB): whether it is whole is judged from the file, so it opens with every measurement and row and
// the warning about the bytes after it; alone it opens without a word.
TEST_F(DocumentCutTest, AWholeDocumentOfAnotherWriterOpensWhateverFollowsIt) {
  Bytes samples(4 * 300);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<unsigned char>(i * 7);
  const Bytes other = DocumentOfAnotherWriter(samples);
  for (const size_t after : {size_t{0}, size_t{1}, size_t{3}, size_t{997}, size_t{1} << 20}) {
    SCOPED_TRACE(std::to_string(after) + " bytes after");
    Bytes padded = other;
    for (size_t i = 0; i < after; ++i) padded.push_back(static_cast<unsigned char>(0x41 + i % 26));
    WriteFileBytes(Path("other.krx"), padded);
    Document d;
    const Opened opened = Open(d, Path("other.krx"));
    ASSERT_TRUE(opened.ok) << opened.error;
    ASSERT_EQ(d.MeasurementsRoot()->ChildCount(), 2u);
    const tMeasurement& none = *d.GetMeasurement(d.MeasurementsRoot()->Child(0));
    const tMeasurement& rows = *d.GetMeasurement(d.MeasurementsRoot()->Child(1));
    EXPECT_EQ(none.Name, "Run \xC3\xBC");
    EXPECT_EQ(none.Data.DataSize, 0u);
    EXPECT_EQ(rows.RowCount(), 300u);
    ASSERT_EQ(rows.Data.DataSize, samples.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), padded.begin() + rows.Data.DataOffset));
    if (after == 0) {
      EXPECT_TRUE(opened.told.empty()) << opened.told[0];
      continue;
    }
    EXPECT_EQ(d.LeftInFileEnd, Document::FileEnd::BytesAfter);
    ASSERT_EQ(opened.told.size(), 1u);
    EXPECT_NE(opened.told[0].find("has been opened whole, but the file holds the " + Grouped(after) +
                                  (after == 1 ? " byte" : " bytes") + " after the document's end, from byte " +
                                  Grouped(other.size()) + " on"),
              std::string::npos)
        << opened.told[0];
  }
}

// A sample type wider than the signal's place in a row (an extended value of 10 bytes in a place
// of 8), which the writer never stores, is refused with the reason instead of opening with wrong
// values; the same type in its own width opens.
TEST_F(DocumentCutTest, ASampleTypeWiderThanItsPlaceInARowIsRefused) {
  for (const uint8_t size : {uint8_t{8}, uint8_t{10}}) {
    SCOPED_TRACE("size " + std::to_string(size));
    Document written;
    tMeasurementNode& m = *written.GetMeasurement(written.AddMeasurement(2));
    m.Signals[0].DataType = SampleType::Double;
    m.Signals[0].SampleSize = 8;
    m.Signals[1].DataType = 34;
    m.Signals[1].SampleSize = size;
    m.SampleCount = 4;
    const std::string samples(4 * (8 + size), '\x01');
    m.Data.DataFileName = Path("samples.bin");
    ASSERT_TRUE(ReplaceFileContents(m.Data.DataFileName, samples));
    m.Data.DataSize = static_cast<uint32_t>(samples.size());
    ASSERT_TRUE(SaveToFileDirect(written, Path("wide.krx")));
    Document d;
    const Opened opened = Open(d, Path("wide.krx"));
    if (size == 10) {
      EXPECT_TRUE(opened.ok) << opened.error;
      continue;
    }
    EXPECT_FALSE(opened.ok);
    EXPECT_EQ(opened.error, "The document is damaged: signal 2 of measurement 1 of 1 has the sample type 34, whose "
                            "values take 10 bytes, but its place in a row holds 8.");
  }
}

// Each warning and refusal names what is missing or damaged and where: a cut right behind the
// views or the header, a changed last byte, a view count one too high, a block length of the first
// measurement one too high (which throws the records after it out of step).
TEST_F(DocumentCutTest, WarningsNameWhatIsMissingOrDamagedAndWhere) {
  Written w = Write({"three measurements with views", 3, true, true, true}, Path("two.krx"));
  Document three;
  ASSERT_TRUE(LoadKrxFile(three, Path("two.krx")));
  three.Views.push_back(ChartView("third"));
  ASSERT_TRUE(SaveToFileDirect(three, Path("three.krx")));
  const Bytes b = ReadFileBytes(Path("three.krx"));
  std::vector<TffNumberPlace> places;
  ASSERT_TRUE(TffNumberWalker(b).Walk(Path("three.krx"), places));
  const auto creator = std::search(b.begin(), b.end(), std::begin("Created by"), std::end("Created by") - 1);
  const Bytes after_header = {0x00, 0x03, 0x03};  // the header's end mark, the measurements' id and count
  const size_t header_end =
      static_cast<size_t>(std::search(creator, b.end(), after_header.begin(), after_header.end()) - b.begin()) + 1;
  const TffNumberPlace* view_count = nullptr;
  const TffNumberPlace* first_block = nullptr;
  for (const TffNumberPlace& place : places) {
    if (place.kind == TffNumberPlace::kField) continue;
    if (place.value == 3) view_count = &place;  // the last count of 3: the views'
    if (!first_block && place.value == 150 * 16) first_block = &place;
  }
  ASSERT_TRUE(view_count && first_block);
  struct Row {
    std::string what;
    Bytes bytes;
    std::string said;  // in the warning, or in the refusal when opened is false
    bool opened = true;
  };
  std::vector<Row> rows;
  rows.push_back({"cut behind the views", Bytes(b.begin(), b.end() - 2), "Everything after its 3 views is missing."});
  rows.push_back({"cut behind the header", Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(header_end)),
                  "Everything after its header is missing."});
  for (const unsigned char last : {1, 7}) {
    Bytes changed = b;
    changed.back() = last;
    rows.push_back({"last byte " + std::to_string(last), changed,
                    "has been opened whole, but its last byte (byte " + Grouped(b.size() - 1) +
                        "), which ends every document, reads " + std::to_string(last) + " instead of 0."});
  }
  Bytes views = b;
  ASSERT_TRUE(SetNumberAt(views, *view_count, 4));
  rows.push_back({"view count one too high", views,
                  "has been opened whole, but its view count at byte " + Grouped(view_count->at) +
                      " says 4 where 3 views follow: the document's end mark was read as one more."});
  Bytes block = b;
  ASSERT_TRUE(SetNumberAt(block, *first_block, 150 * 16 + 1));
  rows.push_back({"block length of M1 one too high", block,
                  "Measurement 1's data block holds 1 byte beyond its 150 whole rows: its length may be what was "
                  "damaged. What follows that block then reads as damage: ",
                  false});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteFileBytes(Path("changed.krx"), row.bytes);
    Document d;
    const Opened opened = Open(d, Path("changed.krx"));
    ASSERT_EQ(opened.ok, row.opened) << opened.error;
    if (!row.opened) {
      EXPECT_NE(opened.error.find(row.said), std::string::npos) << opened.error;
      continue;
    }
    ASSERT_EQ(opened.told.size(), 1u);
    EXPECT_NE(opened.told[0].find(row.said), std::string::npos) << opened.told[0];
    EXPECT_EQ(d.MeasurementsRoot()->ChildCount(), row.what.rfind("cut behind the header", 0) == 0 ? 0u : 3u);
    if (row.what.rfind("cut", 0) != 0) {
      EXPECT_EQ(d.Views, three.Views);
      EXPECT_TRUE(d.LeftInFile.empty()) << "nothing of the document is missing";
    }
  }
}

// One count or length of a whole document set to another value the file can hold throws every
// record after it out of step. The one number that, read otherwise, makes the whole file fit is named
// with what it belongs to, where it stands and what it should say, and everything the file holds
// opens: every measurement with its rows where the writer put them, every view and property. Save
// asks before it writes over the file.
TEST_F(DocumentCutTest, ACountOrLengthThatDoesNotFitIsNamedAndEverythingOpens) {
  NamedDocument named;
  WriteNamedDocument(named, Path("named.krx"), [this](const std::string& name) { return Path(name); });
  const Written& w = named.written;
  const std::vector<NumberDamage> damages = NumberDamages(w.bytes);
  ASSERT_EQ(damages.size(), 11u);
  const std::string path = Path("damaged.krx");
  for (const NumberDamage& damage : damages) {
    SCOPED_TRACE(damage.what);
    WriteFileBytes(path, damage.bytes);
    Document d;
    const Opened opened = Open(d, path);
    ASSERT_TRUE(opened.ok) << opened.error;
    ASSERT_EQ(opened.told.size(), 1u);
    EXPECT_NE(opened.told[0].find("is damaged: " + damage.said + ". With that number read as"), std::string::npos)
        << opened.told[0];
    EXPECT_EQ(d.LeftInFile, damage.said);
    EXPECT_EQ(d.LeftInFileEnd, Document::FileEnd::OneNumberDamaged);
    ASSERT_EQ(d.MeasurementsRoot()->ChildCount(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const tMeasurement& m = *d.GetMeasurement(d.MeasurementsRoot()->Child(i));
      EXPECT_EQ(m.Name, "Run " + std::to_string(i + 1));
      EXPECT_EQ(m.Signals.size(), 3u);
      EXPECT_EQ(m.Signals[0].Unit, "V");
      EXPECT_EQ(m.RowSize(), 24u);
      EXPECT_EQ(m.RowCount(), w.blocks[i].size / 24);
      EXPECT_EQ(m.Data.DataOffset, w.blocks[i].start);
    }
    EXPECT_EQ(d.Views, named.document.Views);
    ASSERT_EQ(d.Properties.size(), 2u);
    for (const auto& [key, value] : named.document.Properties) EXPECT_TRUE(SameProperty(d.Properties.at(key), value));
    ExpectSaveAsksFirst(d, path);
    EXPECT_EQ(ReadFileBytes(path), damage.bytes);
    // All of it opened: Save As proposes the file's own name, no "opened part" beside it.
    FileCommands window;
    EXPECT_FALSE(SaveAs(d, window));
    EXPECT_EQ(window.proposed, path);
  }
}

// Every count and length of a document with views and properties that the writer stores in one
// byte, raised and lowered by 1 (a signal's name that swallows the next field's id, a unit that
// gives up its last byte, the view and property counts, a view's name and panel count, the chart
// state's length, a property's text): the warning names that number where it stands, and every
// measurement opens with the rows the writer put there, every view and property with it.
TEST_F(DocumentCutTest, EveryOneByteCountOrLengthOffByOneIsNamedWhereItStands) {
  NamedDocument named;
  WriteNamedDocument(named, Path("named.krx"), [this](const std::string& name) { return Path(name); });
  const Written& w = named.written;
  std::vector<TffNumberPlace> places;
  ASSERT_TRUE(TffNumberWalker(w.bytes).Walk(Path("named.krx"), places));
  const std::string path = Path("moved.krx");
  size_t moved_numbers = 0;
  for (const TffNumberPlace& place : places) {
    if (place.kind == TffNumberPlace::kField || place.width != 1) continue;
    for (const int delta : {-1, 1}) {
      if (delta < 0 && place.value == 0) continue;
      Bytes moved = w.bytes;
      if (!SetNumberAt(moved, place, place.value + static_cast<uint32_t>(delta))) continue;
      SCOPED_TRACE((place.kind == TffNumberPlace::kCount ? "count " : "length ") + std::to_string(place.value) +
                   " at byte " + std::to_string(place.at) + (delta > 0 ? " + 1" : " - 1"));
      ++moved_numbers;
      WriteFileBytes(path, moved);
      Document d;
      const Opened opened = Open(d, path);
      ASSERT_TRUE(opened.ok) << opened.error;
      EXPECT_EQ(d.LeftInFileEnd, Document::FileEnd::OneNumberDamaged) << (opened.told.empty() ? "" : opened.told[0]);
      EXPECT_NE(d.LeftInFile.find("at byte " + Grouped(place.at) + ","), std::string::npos) << d.LeftInFile;
      ASSERT_EQ(d.MeasurementsRoot()->ChildCount(), 3u);
      for (size_t i = 0; i < 3; ++i) {
        const tMeasurement& m = *d.GetMeasurement(d.MeasurementsRoot()->Child(i));
        EXPECT_EQ(m.RowSize(), 24u) << "measurement " << i + 1;
        EXPECT_EQ(m.RowCount(), w.blocks[i].size / 24) << "measurement " << i + 1;
        EXPECT_EQ(m.Data.DataOffset, w.blocks[i].start) << "measurement " << i + 1;
      }
      EXPECT_EQ(d.Views, named.document.Views);
      EXPECT_EQ(d.Properties.size(), 2u);
    }
  }
  EXPECT_GT(moved_numbers, 100u);
}

// Damage that no one number mends: a count raised far beyond what follows, a data block's length
// pointing past the file's end, a field id changed. Every measurement, view and property that reads
// whole before the damage opens as the writer put it; the warning says what is damaged, from which
// byte on the file was left out and what that may hold, and Save asks before it writes what opened
// over the file. Damage before the first measurement leaves nothing to open: the document is refused.
TEST_F(DocumentCutTest, DamageNoNumberMendsOpensWhatReadsWholeBeforeIt) {
  NamedDocument named;
  WriteNamedDocument(named, Path("named.krx"), [this](const std::string& name) { return Path(name); });
  const Written& w = named.written;
  const Bytes& b = w.bytes;
  // Each measurement's record ends with the end mark after its data block.
  const auto measurement_end = [&](size_t i) { return w.blocks[i].start + w.blocks[i].size + 1; };
  const size_t count_at = FindBytes(b, Bytes{0x03, 0x03, 0x01, 0x01, 0x05, 'R', 'u', 'n'}) + 1;
  const size_t view3 = FindBytes(b, Bytes{0x01, 0x05, 't', 'h', 'i', 'r', 'd'});
  const size_t properties = FindBytes(b, Bytes{0x06, 0x02, 0x01, 0x08, 'O', 'p', 'e', 'r'});
  ASSERT_NE(view3, std::string::npos);
  ASSERT_NE(properties, std::string::npos);
  // M3's block length, written in three bytes.
  const size_t block3 = w.blocks[2].start - 3;
  ASSERT_EQ(b[block3], 0xFF);
  ASSERT_EQ(LoadLE16(&b[block3 + 1]), w.blocks[2].size);
  struct Row {
    std::string what;
    size_t at;
    std::vector<unsigned char> bytes;  // written from at on
    size_t measurements;               // opened
    size_t views;                      // opened
    size_t properties;                 // opened
    size_t kept_to;                    // the first byte left out; 0: the document is refused
    std::string left_out;              // what that may hold, as the warning says it
  };
  const std::vector<Row> rows = {
      {"measurement count raised to 254", count_at, {0xFE}, 3, 0, 0, measurement_end(2),
       "any measurements after M3, the recording settings, and any views and properties"},
      {"M3's block length past the file's end", block3 + 1, {0xFE, 0xFF}, 2, 0, 0, measurement_end(1),
       "any measurements after M2, the recording settings, and any views and properties"},
      {"view 3's name field id changed", view3, {0x1F}, 3, 2, 0, view3,
       "any views after view 2 and any properties"},
      {"the properties' field id changed", properties, {0x07}, 3, 3, 0, properties,
       "any views after view 3 and any properties"},
      {"M1's header field id changed", count_at + 1, {0x09}, 0, 0, 0, 0, ""},
  };
  const std::string path = Path("damaged.krx");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes damaged = b;
    std::copy(row.bytes.begin(), row.bytes.end(), damaged.begin() + static_cast<std::ptrdiff_t>(row.at));
    WriteFileBytes(path, damaged);
    Document d;
    const Opened opened = Open(d, path);
    if (row.kept_to == 0) {
      EXPECT_FALSE(opened.ok);
      EXPECT_EQ(opened.error.rfind("The document", 0), 0u) << opened.error;
      EXPECT_TRUE(opened.told.empty());
      continue;
    }
    ASSERT_TRUE(opened.ok) << opened.error;
    ASSERT_EQ(opened.told.size(), 1u);
    const std::string left = "everything the file holds from byte " + Grouped(row.kept_to) + " on: " + row.left_out;
    EXPECT_EQ(d.LeftInFile, left);
    EXPECT_EQ(d.LeftInFileEnd, Document::FileEnd::Damaged);
    {
      ScriptedUserInterface quiet;
      UserInterfaceScope scope(quiet);
      Document typed;
      DocumentOpening opening;
      ASSERT_TRUE(LoadKrxFile(typed, path, nullptr, &opening));
      EXPECT_EQ(opening.kind, DocumentOpening::Kind::DamagedPart);
      EXPECT_EQ(opening.damage.rfind("The document", 0), 0u) << opening.damage;
    }
    EXPECT_EQ(opened.told[0].rfind("The document \"" + path + "\" cannot be opened whole. The document", 0), 0u)
        << opened.told[0];
    EXPECT_NE(opened.told[0].find(" What it holds whole before the damage has been opened; left out is " + left +
                                  ". Saving over the file asks first."),
              std::string::npos)
        << opened.told[0];
    ASSERT_EQ(d.MeasurementsRoot()->ChildCount(), row.measurements);
    for (size_t i = 0; i < row.measurements; ++i) {
      const tMeasurement& m = *d.GetMeasurement(d.MeasurementsRoot()->Child(i));
      EXPECT_EQ(m.Name, "Run " + std::to_string(i + 1));
      EXPECT_EQ(m.RowCount(), w.blocks[i].size / 24);
      EXPECT_EQ(m.Data.DataOffset, w.blocks[i].start);
    }
    EXPECT_EQ(d.Views, std::vector<tViewItem>(named.document.Views.begin(),
                                              named.document.Views.begin() + static_cast<std::ptrdiff_t>(row.views)));
    EXPECT_EQ(d.Properties.size(), row.properties);
    // Nothing is lost: Save asks before it writes what opened over the file, and Save As proposes
    // another name.
    ExpectSaveAsksFirst(d, path);
    EXPECT_EQ(ReadFileBytes(path), damaged);
    FileCommands window;
    EXPECT_FALSE(SaveAs(d, window));
    EXPECT_EQ(window.proposed, Path("damaged (opened part).krx"));
  }
}

// Save of a document opened from a file that ends early asks first, naming what the file would
// lose: Cancel and a cancelled Save As leave the file's bytes as they were, No saves under another
// name, and only Yes writes over the file.
TEST_F(DocumentCutTest, SaveAfterOpeningACutFileLeavesItsBytesUnlessTheUserAgrees) {
  const Written w = Write({"three measurements", 3, false, true, true}, Path("whole.krx"));
  const std::string path = Path("cut.krx");
  const size_t cut = w.blocks[0].start + w.blocks[0].size / 2 + 1;
  const Bytes part(w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
  WriteFileBytes(path, part);
  const uint32_t kept = (w.blocks[0].size / 2 + 1) / w.blocks[0].row;
  const std::string rows = "M1: " + Grouped(kept) + " of " + Grouped(w.blocks[0].size / w.blocks[0].row) + " rows";

  ScriptedUserInterface ui;
  UserInterfaceScope scope(ui);
  Document d;
  ASSERT_TRUE(LoadKrxFile(d, path));
  d.FileName = path;  // as the main window names the document it opened
  d.Untitled = false;
  ASSERT_EQ(d.MeasurementsRoot()->ChildCount(), 1u);
  FileCommands window;
  ui.Answer(IDCANCEL);
  EXPECT_FALSE(Save(d, window));
  ASSERT_EQ(ui.shown().size(), 2u);
  const std::string& question = ui.shown()[1].text;
  EXPECT_NE(question.find("\"" + path + "\" ended early"), std::string::npos) << question;
  EXPECT_NE(question.find(rows), std::string::npos) << question;
  EXPECT_NE(question.find("M2 to M3 are missing"), std::string::npos) << question;
  EXPECT_EQ(ReadFileBytes(path), part);
  ui.Answer(IDNO);  // Save As, whose dialog is cancelled
  EXPECT_FALSE(Save(d, window));
  EXPECT_EQ(window.dialogs, 1);
  EXPECT_EQ(window.proposed, Path("cut (opened part).krx")) << "not the file that would lose its rest";
  EXPECT_EQ(ReadFileBytes(path), part);

  // The cut file chosen in Save As all the same: the question again, and No goes back to the dialog.
  window.chosen = path;
  ui.Answer(IDNO);
  ui.Answer(IDNO);
  ui.Answer(IDCANCEL);  // the box closed
  EXPECT_FALSE(Save(d, window));
  EXPECT_EQ(window.dialogs, 3);
  EXPECT_NE(ui.shown().back().text.find("\"" + path + "\" ended early"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(path), part);

  window.chosen = Path("kept.krx");
  ui.Answer(IDNO);
  ASSERT_TRUE(Save(d, window));
  EXPECT_EQ(ReadFileBytes(path), part);
  EXPECT_EQ(d.FileName, Path("kept.krx"));
  EXPECT_TRUE(d.LeftInFile.empty());
  Document kept_document;
  ASSERT_TRUE(LoadKrxFile(kept_document, Path("kept.krx")));
  EXPECT_EQ(kept_document.GetFirstMeasurement()->SampleCount, kept);

  // Opened again from the cut file, and Yes.
  Document again;
  ASSERT_TRUE(LoadKrxFile(again, path));
  again.FileName = path;
  again.Untitled = false;
  const size_t shown = ui.shown().size();
  ui.Answer(IDYES);
  ASSERT_TRUE(Save(again, window));
  EXPECT_EQ(ui.shown().size(), shown + 1);
  EXPECT_NE(ReadFileBytes(path), part);
  Document saved;
  ASSERT_TRUE(LoadKrxFile(saved, path));
  EXPECT_EQ(saved.GetFirstMeasurement()->SampleCount, kept);
  EXPECT_EQ(ui.shown().size(), shown + 1) << "the saved file is whole";
}

// A document of a million measurement records, each empty (without the header every measurement
// has), followed by its recording settings: the refusal names the header every measurement has.
// The settings after them keep the file's end from being zeros, which would open as a file whose
// end was never written, cut where they begin.
TEST_F(DocumentCutTest, EmptyMeasurementRecordsAreRefusedForWantingTheirHeader) {
  KrxBytes k;
  k.Start().Number(3).Number(1000000);
  k.bytes.insert(k.bytes.end(), 1000000, 0);
  k.Number(4).U8(1, 1).Number(0);
  k.End();
  WriteFileBytes(Path("empty.krx"), k.bytes);
  Document d;
  std::string error;
  EXPECT_FALSE(LoadKrxFile(d, Path("empty.krx"), &error));
  EXPECT_EQ(error, "The document is damaged: measurement 1 of 1,000,000 holds no header record, which every "
                   "measurement has.");
}

}  // namespace
}  // namespace qv
