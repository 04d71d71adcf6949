/*
 * Checks the number scanner, the naming of data files, the reading of points and channel mappings,
 * and the sharing of loaded tables. The fixture writes a description and its data file into a
 * scratch directory, and a tTable handle loads the pair through the description's path. Loaded
 * tables outlive a single handle as long as another one holds them, so tests that rewrite a data
 * file depend on when the handles let go.
 */
#include "model/textdata/lookup_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/safe_file.h"
#include "testing/locale_scope.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

// Collects the numbers of a text by calling ScanNumber until it returns false; the cursor carries
// the position from call to call.
std::vector<double> Scan(const char* text) {
  std::vector<double> values;
  const char* p = text;
  double v = 0;
  while (ScanNumber(p, v)) {
    values.push_back(v);
    if (values.size() > 100) break;  // a scanner that makes no progress
  }
  return values;
}

TEST(ScanNumber, NumbersAndDecimalCommas) {
  struct Case {
    const char* text;
    std::vector<double> values;
  } cases[] = {
      {"2,5 7,25", {2.5, 7.25}},
      {"2.5 7.25", {2.5, 7.25}},
      {"1.5,2.5", {1.5, 0.2, 0.5}},
      {"x=-3e2;y=+4", {-300, 4}},
      {"- 5", {5}},
      {"+", {}},
      {"a - + -", {}},
      {"", {}},
      {",5 .5", {0.5, 0.5}},
      {"1,5e2", {150}},
      {"3,x", {3}},
  };
  qv::testing::GermanLocaleScope german;
  // In "1.5,2.5" the first number already has a point, so the comma ends it; ",2" then reads as
  // 0.2 and ".5" as 0.5. In "1,5e2" the comma is a decimal one and the exponent still counts: 150.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The copy reveals a scanner that writes into the text, for instance to turn a comma into a
    // point.
    std::string before = c.text;
    EXPECT_EQ(Scan(c.text), c.values);
    EXPECT_EQ(before, c.text);
    EXPECT_EQ(CountTableNumbers(c.text), c.values.size());
  }
  const char* end = "7";
  double v = 0;
  EXPECT_TRUE(ScanTableNumber(end, v));
  EXPECT_EQ(*end, '\0');
  // The cursor rests on the closing zero, and another call must fail there without moving past it.
  EXPECT_FALSE(ScanTableNumber(end, v));
}

TEST(LookupTable, DataFileNames) {
  EXPECT_EQ(TableDataFileName("t.cal.tab", ".dat"), "t.cal.dat");
  // A point in a directory name is no extension: the search stays behind the last slash, backslash
  // or drive colon.
  EXPECT_EQ(TableDataFileName("x.y\\table", "dat"), "x.y\\table.dat");
  EXPECT_EQ(TableDataFileName("x.y/table", "dat"), "x.y/table.dat");
  EXPECT_EQ(TableDataFileName("C:table", "dat"), "C:table.dat");
  EXPECT_EQ(TableDataFileName("dir/t.tab", ""), "dir/t.");
}

class LookupTableTest : public ::testing::Test {
 protected:
  // Writes data files as well as descriptions.
  std::string Description(const std::string& name, const std::string& text) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(ReplaceFileContents(path, text));
    return path;
  }
  testing::ScratchDirectory dir_;
};

TEST_F(LookupTableTest, LoadsPointsAndChannels) {
  const std::string tab = Description("curve.tab",
                                      "[Table]\n"
                                      "Ext=.dat\n"
                                      "Chan0=Temp,\"\xB0" "C\",0,10,0,100,0,0, 5,5,1,2,0,0\n"
                                      "Chan1='Volt',V,0,1,3,3\n");
  Description("curve.dat", "0 1\n1 4\n2 9\nnot a point\n3 16\n");
  tTable table;
  ASSERT_TRUE(table.Load(tab.c_str()));
  const tBaseTable& t = *table.table();
  EXPECT_STREQ(t.TableFile.text(), tab.c_str());
  // "not a point" ends the table, so the valid line "3 16" behind it is not read.
  EXPECT_EQ(t.PointCount, 3u);
  EXPECT_EQ(t.X, (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(t.Y, (std::vector<double>{1, 4, 9}));
  EXPECT_STREQ(t.Channels[0].ChanName.text(), "Temp");
  EXPECT_STREQ(t.Channels[0].ChanUnit.text(), "\xB0" "C");
  const tTableMap& map = t.Channels[0].Maps[0];
  EXPECT_TRUE(map.Valid);
  // The fields 0,10,0,100 are X1, X2, Y1, Y2: the factor is (100 - 0) / (10 - 0) = 10 and its
  // inverse 0.1.
  EXPECT_EQ(map.Factor, 10.0);
  EXPECT_EQ(map.Offset, 0.0);
  EXPECT_EQ(map.InvFactor, 0.1);
  // x1 equal to x2: invalid, the identity.
  const tTableMap& invalid = t.Channels[0].Maps[1];
  EXPECT_FALSE(invalid.Valid);
  EXPECT_EQ(invalid.Factor, 1.0);
  EXPECT_EQ(invalid.Offset, 0.0);
  EXPECT_EQ(invalid.X2, 1.0);
  EXPECT_FALSE(t.Channels[0].Maps[2].Valid);  // missing fields are 0
  EXPECT_STREQ(t.Channels[1].ChanName.text(), "Volt");
  EXPECT_FALSE(t.Channels[1].Maps[0].Valid);  // y1 equal to y2
}

TEST_F(LookupTableTest, DataLayoutsAndTheirEnds) {
  struct Case {
    const char* name;
    const char* data;
    std::vector<double> x;
    std::vector<double> y;
  } cases[] = {
      {"two numbers", "0 1\n1 4\n2 9\n", {0, 1, 2}, {1, 4, 9}},
      {"flag layout", "0 0 1\n1 1 4\n0 2 9\n2 3 16\n1 4 25\n", {0, 1, 2}, {1, 4, 9}},
      {"decimal commas", "0,5;1,25\r\n1,5;2,25\r\n", {0.5, 1.5}, {1.25, 2.25}},
      {"x must increase", "0 1\n2 3\n2 4\n5 5\n", {0, 2}, {1, 3}},
      {"four numbers", "0 1 2 3\n", {}, {}},
      {"one point only", "0 1\n0 2\n", {}, {}},
      {"single number", "5\n6\n", {}, {}},
      {"empty", "", {}, {}},
      {"lone signs are stepped over", "- 0 + 1\n1 2\n", {0, 1}, {1, 2}},
      {"enormous numbers", "1e400 1\n2 3\n", {}, {}},
      {"binary junk", "\x01\x80\xFF-+,,..\n\n", {}, {}},
  };
  qv::testing::GermanLocaleScope german;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse the same two paths. This works because the handle is destroyed at the end of
    // each pass; a table still held would be shared with the next case, which would then see the
    // old points.
    const std::string tab = Description("t.tab", "[Table]\nExt=dat\n");
    Description("t.dat", c.data);
    tTable table;
    const bool loaded = table.Load(tab.c_str());
    // An empty x list marks a case that must fail. In the flag layout the line starting with 2
    // ends the table, so "1 4 25" is not read.
    EXPECT_EQ(loaded, !c.x.empty());
    if (loaded) {
      EXPECT_EQ(table->X, c.x);
      EXPECT_EQ(table->Y, c.y);
    } else {
      EXPECT_EQ(table.table(), nullptr);
    }
  }
}

TEST_F(LookupTableTest, LongLinesAreReadInPieces) {
  const std::string tab = Description("long.tab", "[Table]\nExt=dat\n");
  // A first line of 1500 blanks and two numbers: its first piece holds no number.
  Description("long.dat", std::string(1500, ' ') + "1 2\n3 4\n");
  tTable table;
  EXPECT_FALSE(table.Load(tab.c_str()));
}

TEST_F(LookupTableTest, MissingDescriptionOrDataFails) {
  tTable table;
  EXPECT_FALSE(table.Load(dir_.File("absent.tab").c_str()));
  EXPECT_EQ(table.table(), nullptr);
  // Without a description the data file has an empty extension: "t." beside it.
  Description("bare.", "0 1\n1 2\n");
  // The description bare.tab does not exist; the points come from "bare." alone.
  EXPECT_TRUE(table.Load(dir_.File("bare.tab").c_str()));
  EXPECT_FALSE(table.Load(nullptr));
}

TEST_F(LookupTableTest, LoadedTablesAreSharedByPath) {
  const std::string tab = Description("s.tab", "[Table]\nExt=dat\n");
  Description("s.dat", "0 1\n1 2\n");
  // The path "sub/../s.tab" resolves only if "sub" exists.
  std::filesystem::create_directory(dir_.File("sub"));
  tTable first;
  tTable second;
  tTable third;
  ASSERT_TRUE(first.Load(tab.c_str()));
  ASSERT_TRUE(second.Load((dir_.path() + "/sub/../s.tab").c_str()));
  EXPECT_EQ(first.table(), second.table());
  EXPECT_EQ(first->RefCount, 2);
  // Loaded once: a changed data file takes effect only after every handle has let go.
  Description("s.dat", "0 5\n1 6\n2 7\n");
  ASSERT_TRUE(third.Load(tab.c_str()));
  EXPECT_EQ(third->PointCount, 2u);
  EXPECT_EQ(first->RefCount, 3);
  // Another letter case names another file here.
  tTable other_case;
  // Needs a file system that distinguishes letter case. The failed load leaves the count of the
  // shared table alone.
  EXPECT_FALSE(other_case.Load(dir_.File("S.TAB").c_str()));
  first.Release();
  second.Release();
  EXPECT_EQ(third->RefCount, 1);
  third.Release();
  EXPECT_EQ(third.table(), nullptr);
  tTable fresh;
  // The last release dropped the table, so this load reads the changed file and finds 3 points.
  ASSERT_TRUE(fresh.Load(tab.c_str()));
  EXPECT_EQ(fresh->PointCount, 3u);
  EXPECT_EQ(fresh->RefCount, 1);
}

}  // namespace
}  // namespace qv
