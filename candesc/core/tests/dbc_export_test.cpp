#include <gtest/gtest.h>

#include <cstdio>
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
