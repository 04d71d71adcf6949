#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "candesc/core/dbc_export.h"
#include "candesc/core/tests/lorbic_fixture.h"
#include "testing/file_call_failure.h"
#include "testing/locale_scope.h"

namespace qv::candesc {
namespace {

TEST(MakeDbcName, SpellsNamesAsIdentifiers) {
  const std::pair<const char*, const char*> cases[] = {
      {"4Wheel", "_4Wheel"}, {"\xD6l Temp", "Oel_Temp"}, {"\xC4" "BS", "AEBS"}, {"Ma\xDF", "Mass"},
      {"MA\xDF", "MASS"},    {"K\xFChler", "K_hler"},    {"\xDF" "A", "ssA"},   {"\xDCx", "Uex"},
      {"\xC0\xC9\xE2\xE8", "AEae"}, {"a-b.c", "a_b_c"},  {"x9", "x9"},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(MakeDbcName(text), name) << text;
}

tCanDataChan Chan(const char* name, uint8_t start, uint8_t length, uint8_t order, uint8_t format, double factor,
                  double offset, double min, double max, const char* unit = "", const char* mpx = "",
                  uint32_t mpx_id = 0) {
  tCanDataChan chan;
  AssignText(chan.Name, name);
  chan.StartBit = start;
  chan.BitLength = length;
  chan.ByteOrder = order;
  chan.Format = format;
  chan.Factor = factor;
  chan.Offset = offset;
  chan.Min = min;
  chan.Max = max;
  AssignText(chan.Unit, unit);
  AssignText(chan.MpxName, mpx);
  chan.MpxId = mpx_id;
  return chan;
}

tCanDataFrame Frame(const char* name, uint8_t type, uint32_t id, uint8_t length, std::vector<tCanDataChan> chans) {
  tCanDataFrame frame;
  AssignText(frame.Name, name);
  frame.Type = type;
  frame.Identifier = id;
  frame.Length = length;
  frame.Access = 3;
  frame.Signals.SetSize(chans.size());
  for (size_t i = 0; i < chans.size(); ++i) frame.Signals[i] = chans[i];
  return frame;
}

class DbcExportTest : public LorbicTest {
 protected:
  // Messages with the names, identifiers, byte orders and multiplexers an export must handle.
  void LoadDocument() {
    tCanData data;
    data.Baudrate = 500000;
    data.Frames.SetSize(3);
    data.Frames[0] = Frame("4Wheel", 0, 0x123, 8,
                           {Chan("\xD6l Temp", 0, 8, 0, 0, 0.1, -40, -40, 215, "\xB0" "C"),
                            Chan("Mot", 0, 8, 1, 1, 1, 0, 0, 100, "in\"")});
    data.Frames[1] = Frame("\xC4" "BS", 1, 0x1FFFFFFF, 2, {Chan("Ma\xDF", 8, 8, 1, 0, 1, 0, 0, 100)});
    data.Frames[2] = Frame("K\xFChler", 0, 0x7FF, 8,
                           {Chan("Sel", 0, 4, 0, 0, 1, 0, 0, 15),
                            Chan("MA\xDF", 8, 8, 0, 0, 0.5, 0, 0, 127.5, "", "Sel", 1),
                            Chan("Other", 24, 8, 0, 0, 1, 0, 0, 100, "", "X", 2), Chan("X", 16, 8, 0, 0, 1, 0, 0, 100),
                            Chan("y", 32, 8, 0, 0, 1, 0, 0, 100, "", "X", 0)});
    const std::string path = scratch_.File("source.can");
    ASSERT_TRUE(WriteCanDataFile(path, data, CanFileCreatedByEditor()));
    ASSERT_TRUE(core_.ReadFile(path));
  }
  std::string Golden() const { return Bytes(std::string(QV_SOURCE_DIR) + "/candesc/core/tests/data/export.dbc"); }
};

TEST_F(DbcExportTest, TheExportMatchesTheGoldenFileWhateverTheLocale) {
  LoadDocument();
  EXPECT_EQ(DbcText(core_.tree()), Golden());
  testing::GermanLocaleScope german;
  EXPECT_TRUE(german.active());
  EXPECT_EQ(DbcText(core_.tree()), Golden());
}

TEST_F(DbcExportTest, TheExportCommand) {
  // Only the placeholder message: no dialog, no file, and a message saying how a message is made.
  core_.Exportieren1Click();
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].text, kNothingToExport);
  EXPECT_EQ(ui_.shown()[0].caption, "Export");

  LoadDocument();
  const std::string path = scratch_.File("out.dbc");
  ui_.AnswerText(path);
  core_.Exportieren1Click();
  ASSERT_EQ(ui_.shown().size(), 2u);
  EXPECT_EQ(ui_.shown()[1].caption, "Export");
  EXPECT_EQ(ui_.shown()[1].value, "*.dbc");
  EXPECT_EQ(ui_.shown()[1].filter, "CAN Data Bases (*.dbc)|*.dbc");
  EXPECT_EQ(Bytes(path), Golden());
  EXPECT_FALSE(core_.Modified());

  // A page that refuses its entries stops the export before the dialog and says so in the status bar,
  // as the configuration editor's pages do; Esc takes the entries and the sentence back.
  ASSERT_TRUE(Select(Message(0)));
  core_.View()["FrameReceiveAccess"].checked = false;
  core_.View()["FrameTransmitAccess"].checked = false;
  const size_t before = ui_.shown().size();
  core_.Exportieren1Click();
  EXPECT_EQ(ui_.shown().size(), before);
  EXPECT_EQ(core_.View()["FrameReceiveAccess"].color, gui::ControlColor::Red);
  ASSERT_FALSE(ui_.status_texts().empty());
  EXPECT_EQ(ui_.status_texts().back(), "Please correct invalid entries or press ESC to discard changes");
  uint16_t escape = gui::VirtualKey::Escape;
  core_.FormKeyDown(escape, {});
  EXPECT_EQ(ui_.status_texts().back(), "");
  EXPECT_TRUE(core_.View()["FrameReceiveAccess"].checked);

  // A failed write is reported and keeps the file there was.
  ASSERT_TRUE(ReplaceFileContents(path, "old"));
  ui_.AnswerText(path);
  {
    testing::FileCallFailureScope failing(0, FileCall::kWrite);
    core_.Exportieren1Click();
  }
  EXPECT_EQ(ui_.shown().back().text, "Cannot export ");
  EXPECT_EQ(ui_.shown().back().caption, "");
  EXPECT_EQ(ui_.shown().back().flags, MB_ICONERROR);
  EXPECT_EQ(Bytes(path), "old");
}

// A signal whose place no database line can name (one outside its message, which a damaged file may
// hold and the pages refuse, by the rule KORAX keeps when it writes a parameter file; or a Motorola one
// of no bits at the start of a message of one byte) is selected and named in an error box; no file is
// written.
TEST_F(DbcExportTest, ASignalBeyondItsMessageIsShownNotExported) {
  struct Case {
    const char* name;
    tCanDataChan signal;
    uint8_t length;
    const char* said;
    size_t shown = 1;  // the signal named and selected: "Far", or "Near" where that does not fit either
  } cases[] = {
      {"Motorola beyond the message", Chan("Far", 60, 8, 1, 0, 1, 0, 0, 255), 2, "message's 2 data bytes"},
      {"Intel beyond the message", Chan("Far", 12, 8, 0, 0, 1, 0, 0, 255), 2, "message's 2 data bytes"},
      // No signal lies within such a message: the first is named.
      {"Intel within the bytes a message claims beyond eight", Chan("Far", 64, 8, 0, 0, 1, 0, 0, 255), 9,
       "the message claims 9, more than the 8 a message holds", 0},
      {"Motorola of no bits before a message of one byte", Chan("Far", 0, 0, 1, 0, 1, 0, 0, 0), 1,
       "no bits and Motorola byte order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tCanData data;
    data.Baudrate = 500000;
    data.Frames.SetSize(1);
    data.Frames[0] = Frame("Msg", 0, 0x100, c.length, {Chan("Near", 0, 8, 1, 0, 1, 0, 0, 255), c.signal});
    ASSERT_EQ(CanDataChanFitsFrame(c.signal, data.Frames[0]), c.length == 1);
    const std::string path = scratch_.File("damaged.can");
    ASSERT_TRUE(WriteCanDataFile(path, data, CanFileCreatedByEditor()));
    ui_.AnswerText(path);
    core_.OpenItemClick();
    ASSERT_EQ(Root()->ChildCount(), 2u);
    const size_t before = ui_.shown().size();
    const std::string dbc = scratch_.File("out.dbc");
    core_.Exportieren1Click();
    ASSERT_EQ(ui_.shown().size(), before + 1);  // the message alone: no file dialog
    EXPECT_EQ(ui_.shown().back().caption, "Export");
    EXPECT_EQ(ui_.shown().back().flags, MB_OK | MB_ICONERROR);
    const std::string named = std::string(c.shown == 0 ? "\"Near\"" : "\"Far\"") + " of the message \"Msg\"";
    EXPECT_NE(ui_.shown().back().text.find(named), std::string::npos) << ui_.shown().back().text;
    EXPECT_NE(ui_.shown().back().text.find(c.said), std::string::npos) << ui_.shown().back().text;
    EXPECT_NE(ui_.shown().back().text.find("Nothing was exported"), std::string::npos) << ui_.shown().back().text;
    EXPECT_FALSE(std::filesystem::exists(dbc));
    EXPECT_EQ(core_.tree().Selected(), Message(0)->Child(c.shown));

    // Once the signal fits, the export writes it.
    data.Frames[0].Length = 8;
    data.Frames[0].Signals[1].StartBit = 8;
    ASSERT_TRUE(WriteCanDataFile(path, data, CanFileCreatedByEditor()));
    ui_.AnswerText(path);
    core_.OpenItemClick();
    ui_.AnswerText(dbc);
    core_.Exportieren1Click();
    const std::string text = Bytes(dbc);
    EXPECT_NE(text.find(" SG_ Far "), std::string::npos) << text;
    EXPECT_EQ(text.find(":-"), std::string::npos) << text;
    std::filesystem::remove(dbc);
  }
}

// An export read back by a reader of its own, line by line as the database format spells them, gives
// every message and signal as stored: identifiers at both ends of both frame types, signals over a
// whole message in both byte orders, numbers at the ends of a double.
TEST_F(DbcExportTest, EveryFieldAtItsLimitsReadsBack) {
  const double big = 1.7976931348623157e308;
  tCanData data;
  data.Frames.SetSize(5);
  data.Frames[0] = Frame("Std0", 0, 0, 0, {});
  data.Frames[1] = Frame("Std7FF", 0, 0x7FF, 8,
                         {Chan("Whole", 0, 64, 0, 1, 1e-300, -big, -big, big, "\xB0" "C"),
                          Chan("WholeM", 0, 64, 1, 0, big, 1e300, -1e-300, 1e-300)});
  data.Frames[2] =
      Frame("Ext0", 1, 0, 1, {Chan("Bit0M", 0, 1, 1, 0, -0.1, 0.1, 0, 1), Chan("Bit7", 7, 1, 0, 0, 1, 0, 0, 1)});
  data.Frames[3] = Frame("ExtMax", 1, 0x1FFFFFFF, 8,
                         {Chan("TopM", 63, 1, 1, 1, 123456789012345, -0.000123456789012345, -1, 1),
                          Chan("MidM", 20, 12, 1, 0, 3, 0, 0, 12285)});
  data.Frames[4] =
      Frame("Two", 0, 0x100, 2, {Chan("Lo", 0, 3, 1, 0, 1, 0, 0, 7), Chan("Hi", 8, 8, 1, 0, 1, 0, 0, 255)});
  const std::string path = scratch_.File("limits.can");
  ASSERT_TRUE(WriteCanDataFile(path, data, CanFileCreatedByEditor()));
  ASSERT_TRUE(core_.ReadFile(path));
  const std::string text = DbcText(core_.tree());

  // The reader: CR LF lines; the two empty sections, then a message line before its signal lines.
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without CR LF at " << at;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "BS_:");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "BU_:");
  struct Read {
    uint32_t id;
    std::string name;
    int length;
    std::vector<tCanDataChan> signals;
  };
  std::vector<Read> read;
  for (size_t i = 3; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    char name[64] = {};
    unsigned id = 0;
    int length = -1, used = 0;
    if (std::sscanf(line.c_str(), "BO_ %u %63[^:]: %d unknown%n", &id, name, &length, &used) == 3) {
      EXPECT_EQ(static_cast<size_t>(used), line.size()) << line;
      read.push_back({id, name, length, {}});
      continue;
    }
    ASSERT_FALSE(read.empty()) << line;
    int start = 0, bits = 0;
    char order = 0, sign = 0;
    double factor = 0, offset = 0, min = 0, max = 0;
    char unit[32] = {};
    const int n = std::sscanf(line.c_str(), " SG_ %63s : %d|%d@%c%c (%lf,%lf) [%lf|%lf] \"%31[^\"]\" unknown%n", name,
                              &start, &bits, &order, &sign, &factor, &offset, &min, &max, unit, &used);
    const int without_unit = std::sscanf(line.c_str(), " SG_ %63s : %d|%d@%c%c (%lf,%lf) [%lf|%lf] \"\" unknown%n",
                                         name, &start, &bits, &order, &sign, &factor, &offset, &min, &max, &used);
    ASSERT_TRUE(n == 10 || without_unit == 9) << line;
    EXPECT_EQ(static_cast<size_t>(used), line.size()) << line;
    const int message_bits = 8 * read.back().length;
    EXPECT_TRUE(start >= 0 && start < message_bits) << line;
    tCanDataChan chan;
    AssignText(chan.Name, name);
    chan.ByteOrder = order == '1' ? 0 : 1;
    // Motorola: the line names the most significant bit counted from the message's end.
    const int msb = order == '1' ? start : 8 * (read.back().length - 1 - start / 8) + start % 8;
    chan.StartBit = static_cast<uint8_t>(order == '1' ? start : msb - bits + 1);
    chan.BitLength = static_cast<uint8_t>(bits);
    chan.Format = sign == '+' ? 0 : 1;
    chan.Factor = factor, chan.Offset = offset, chan.Min = min, chan.Max = max;
    AssignText(chan.Unit, n == 10 ? unit : "");
    read.back().signals.push_back(chan);
  }

  ASSERT_EQ(read.size(), data.Frames.size());
  // Numbers carry 15 significant digits.
  auto near = [](double a, double b) { return a == b || std::fabs(a - b) <= 1e-14 * std::fabs(b); };
  for (size_t f = 0; f < read.size(); ++f) {
    const tCanDataFrame& frame = data.Frames[f];
    EXPECT_EQ(read[f].id, frame.Type == 0 ? frame.Identifier : frame.Identifier | 0x80000000u);
    EXPECT_EQ(read[f].name, TextOf(frame.Name));
    EXPECT_EQ(read[f].length, frame.Length);
    ASSERT_EQ(read[f].signals.size(), frame.Signals.size()) << read[f].name;
    for (size_t k = 0; k < read[f].signals.size(); ++k) {
      const tCanDataChan& got = read[f].signals[k];
      const tCanDataChan& want = frame.Signals[k];
      const std::string where = read[f].name + " " + TextOf(want.Name);
      EXPECT_EQ(TextOf(got.Name), TextOf(want.Name)) << where;
      EXPECT_EQ(got.StartBit, want.StartBit) << where;
      EXPECT_EQ(got.BitLength, want.BitLength) << where;
      EXPECT_EQ(got.ByteOrder, want.ByteOrder) << where;
      EXPECT_EQ(got.Format, want.Format) << where;
      EXPECT_TRUE(near(got.Factor, want.Factor)) << where << " " << got.Factor;
      EXPECT_TRUE(near(got.Offset, want.Offset)) << where << " " << got.Offset;
      EXPECT_TRUE(near(got.Min, want.Min)) << where << " " << got.Min;
      EXPECT_TRUE(near(got.Max, want.Max)) << where << " " << got.Max;
      EXPECT_EQ(TextOf(got.Unit), TextOf(want.Unit)) << where;
    }
  }
}

// Debian's CAN database library reads the export with the same frames and signal counts.
TEST_F(DbcExportTest, AnOutsideDatabaseReaderLoadsTheExport) {
  LoadDocument();
  const std::string path = scratch_.File("out.dbc");
  ASSERT_TRUE(ReplaceFileContents(path, DbcText(core_.tree())));
  const std::string command =
      "/usr/bin/python3 -c \"import sys, canmatrix.formats\n"
      "db = canmatrix.formats.loadp_flat(sys.argv[1])\n"
      "for f in db.frames: print(f.arbitration_id.id, int(f.arbitration_id.extended), len(f.signals))\" '" +
      path + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string output;
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(output, "291 0 2\n536870911 1 1\n2047 0 3\n");
}

}  // namespace
}  // namespace qv::candesc
