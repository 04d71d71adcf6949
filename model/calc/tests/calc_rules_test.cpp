/*
 * Checks the way from a rule file to the list of output columns. tCalcRuleFile::Read parses the
 * "Rules" section and the comment behind it, ExpandRuleParameter replaces references to file
 * properties in a parameter, and BuildCalcOutputNames followed by ResolveCalcOutputColumns turns
 * the include and exclude lists into columns. The fixture only writes rule files into a scratch
 * directory; the later steps are tested on plain values.
 */
#include "model/calc/calc_rules.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/scratch_directory.h"

namespace qv {
namespace {

using Strings = std::vector<std::string>;

class CalcRuleFileTest : public ::testing::Test {
 protected:
  // Binary mode keeps the line ends exactly as a test spells them, which matters for the comment
  // text.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = scratch_.File(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  testing::ScratchDirectory scratch_;
};

TEST_F(CalcRuleFileTest, ReadsEveryEntryOfTheRulesSection) {
  // Section and key names match without regard to case, and the "Include" of another section is
  // ignored.
  const std::string path = Write("full.cdf",
                                 "[Other]\r\nInclude=wrong\r\n"
                                 "[rules]\r\n"
                                 "mpxcyclesize= -4\r\n"
                                 "DeMpxSignalCount=3\r\n"
                                 "DeMpxSignal0=T1, Mux, 2\r\n"
                                 "DeMpxSignal1=T2, Mux\r\n"
                                 "DeMpxSignal2=T3,Mux,15,extra\r\n"
                                 "Def0=Speed, speed.dll, 1.5, \"a, b\", 'x\\ty'\r\n"
                                 "Def1=Copy,copy\r\n"
                                 "Def2=\r\n"
                                 "Include=Time,,Speed, *\r\n"
                                 "Exclude=Mux\r\n");
  tCalcRuleFile rules;
  ASSERT_TRUE(rules.Read(path)) << rules.error();
  EXPECT_EQ(rules.mpx_cycle_size, -4);
  // A demultiplexing entry needs three fields: "T2, Mux" is dropped and the rest moves up, while
  // the fourth field of "T3" is ignored.
  ASSERT_EQ(rules.dempx_rules.size(), 2u);
  EXPECT_EQ(rules.dempx_rules[0].new_name, "T1");
  EXPECT_EQ(rules.dempx_rules[0].source_name, "Mux");
  EXPECT_EQ(rules.dempx_rules[0].position, 2);
  EXPECT_EQ(rules.dempx_rules[1].new_name, "T3");
  EXPECT_EQ(rules.dempx_rules[1].position, 15);
  ASSERT_EQ(rules.def_rules.size(), 3u);
  EXPECT_EQ(rules.def_rules[0].name, "Speed");
  EXPECT_EQ(rules.def_rules[0].module, "speed.dll");
  // Blanks around fields are removed, quotes protect the comma in "a, b", and the backslash with a
  // "t" in the file becomes a tab.
  EXPECT_EQ(rules.def_rules[0].parameters, (Strings{"1.5", "a, b", "x\ty"}));
  EXPECT_EQ(rules.def_rules[1].module, "copy");
  EXPECT_TRUE(rules.def_rules[1].parameters.empty());
  // A Def entry without fields is kept: its missing module makes the load fail later.
  EXPECT_EQ(rules.def_rules[2].name, "");
  EXPECT_EQ(rules.def_rules[2].module, "");
  // The empty include field is left out instead of being tested for a leading "*".
  EXPECT_EQ(rules.include, (Strings{"Time", "Speed", "*"}));
  EXPECT_EQ(rules.exclude, (Strings{"Mux"}));
  EXPECT_FALSE(rules.has_comment);
}

TEST_F(CalcRuleFileTest, NumberedListsWithoutCountAndNamesCutTo255) {
  const std::string long_name(300, 'n');
  tCalcRuleFile rules;
  // Without "DefCount" the entries are still found, and they are ordered by number, not by their
  // place in the file. A cycle size that is no number reads as 0.
  ASSERT_TRUE(rules.Read(Write("list.cdf", "[Rules]\nDef1=" + long_name + ",m\nDef0=A,m\nInclude=*\nMpxCycleSize=x\n")));
  ASSERT_EQ(rules.def_rules.size(), 2u);
  EXPECT_EQ(rules.def_rules[0].name, "A");
  EXPECT_EQ(rules.def_rules[1].name, std::string(255, 'n'));
  EXPECT_EQ(rules.mpx_cycle_size, 0);
}

TEST_F(CalcRuleFileTest, ACountBeyondTheFileIsCutOnePastItsLines) {
  tCalcRuleFile rules;
  // The limit keeps a huge count from creating two billion rules. Missing "Def" entries up to it
  // become empty rules, whereas missing demultiplexing entries lack their fields and are dropped.
  ASSERT_TRUE(rules.Read(Write("count.cdf", "[Rules]\nDefCount=2000000000\nDeMpxSignalCount=2147483647\nDef0=A,m\nInclude=*\n")));
  // The section's header and four entries, and one more.
  ASSERT_EQ(rules.def_rules.size(), 6u);
  EXPECT_EQ(rules.def_rules[0].name, "A");
  EXPECT_EQ(rules.def_rules[1].module, "");  // the first missing entry fails to load
  EXPECT_TRUE(rules.dempx_rules.empty());
}

TEST_F(CalcRuleFileTest, DamagedFilesGiveAClearError) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"Def0=A,m\nInclude=*\n", "has no section \"Rules\""},
      {"[Rules]\nDef0=A,m\n", "has no entry \"Include\""},
      {"[Rules]\nInclude= , ,\n", "names no signal"},
      {"\x00\xff[Rules\n\x01=\n", "has no section \"Rules\""},
  };
  for (const Case& c : cases) {
    tCalcRuleFile rules;
    EXPECT_FALSE(rules.Read(Write("bad.cdf", c.text)));
    EXPECT_NE(rules.error().find(c.error), std::string::npos) << c.text << ": " << rules.error();
    // A failed read leaves no include names behind.
    EXPECT_TRUE(rules.include.empty());
  }
  tCalcRuleFile rules;
  EXPECT_FALSE(rules.Read(scratch_.File("missing.cdf")));
  EXPECT_NE(rules.error().find("cannot be read"), std::string::npos) << rules.error();
}

// The comment runs from the first marker to the end of the file, later sections included. Unlike
// the section name, the marker is matched with its case, and it need not start a line. Blanks,
// carriage returns and one line feed after it are skipped, but not a tab. In the second case CR,
// LF and CR go and the second LF stays, giving "\nsecond".
TEST_F(CalcRuleFileTest, CommentStartsAfterItsMarker) {
  struct Case {
    std::string bytes;
    bool found;
    std::string comment;
  } cases[] = {
      {"[Rules]\r\nInclude=*\r\n[Comment]\r\nfirst\r\n[More]\r\n", true, "first\r\n[More]\r\n"},
      // Only one line feed is skipped: a blank line after the marker keeps the second line feed.
      {"[Comment]\r\n\r\nsecond", true, "\nsecond"},
      {"[Comment]\n\n\nthird", true, "\n\nthird"},
      {"[Comment]   \r\r\n\r\rtext", true, "text"},
      {"[Comment]\ttext", true, "\ttext"},
      {"x[Comment]", true, ""},
      {"[comment]\ntext", false, ""},
      {"[Comment]a[Comment]b", true, "a[Comment]b"},
  };
  for (const Case& c : cases) {
    std::string comment;
    EXPECT_EQ(ExtractRuleComment(c.bytes, comment), c.found) << c.bytes;
    EXPECT_EQ(comment, c.comment) << c.bytes;
  }
  tCalcRuleFile rules;
  ASSERT_TRUE(rules.Read(Write("comment.cdf", "[Rules]\r\nInclude=*\r\n[Comment]\r\nLine 1\r\nLine 2\r\n")));
  EXPECT_TRUE(rules.has_comment);
  EXPECT_EQ(rules.comment, "Line 1\r\nLine 2\r\n");
}

// Function name and "File." match in any case, the property name only exactly: "$STR(File.mass)"
// finds nothing. What follows the closing bracket is dropped, and the bracket itself may be
// missing. A missing property gives "0" for a number and an empty text for a string; a text that
// is not such a reference comes back unchanged.
TEST(ExpandRuleParameter, TakesValuesFromTheDocumentsProperties) {
  tVariantMap properties;
  properties[tVariant("Mass")] = tVariant::Number(12.5);
  // A decimal comma in a text property is read as a point, so "$NUM" gives 3.25.
  properties[tVariant("Comma")] = tVariant("3,25");
  properties[tVariant("Name")] = tVariant("Car 7");
  properties[tVariant("Third")] = tVariant::Number(1.0 / 3.0);
  properties[tVariant("Largest")] = tVariant::Number(1.7976931348623157e308);
  struct Case {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"$NUM(File.Mass)", "12.5"},
      {"$num(file.Mass)", "12.5"},
      {"$NUM(File.Mass)tail", "12.5"},
      {"$NUM(File.Mass", "12.5"},
      {"$NUM(File.Comma)", "3.25"},
      {"$NUM(File.Third)", "0.333333333333333"},
      // 15 digits would round the largest double up to a text that reads back as infinite.
      {"$NUM(File.Largest)", "1.7976931348623157e+308"},
      {"$NUM(File.Name)", "0"},
      {"$NUM(File.Missing)", "0"},
      {"$STR(File.Missing)", ""},
      {"$STR(File.Name)", "Car 7"},
      {"$Str(File.Mass)", "12.5"},
      {"$STR(File.mass)", ""},
      {"$NUM(Mass)", "$NUM(Mass)"},
      {"NUM(File.Mass)", "NUM(File.Mass)"},
      {"$VAL(File.Mass)", "$VAL(File.Mass)"},
      {"$NUM", "$NUM"},
      {"$", "$"},
      {"", ""},
      {"$NUM(File.", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandRuleParameter(properties, c.text), c.expanded) << c.text;

  // The overload for tbSimpleString returns a string that the caller has to destroy.
  tbSimpleString* expanded = ExpandRuleParameter(properties, tbSimpleStringCreateFromString("$NUM(File.Mass)"));
  EXPECT_STREQ(SimpleStringText(expanded), "12.5");
  tbSimpleStringDestroy(expanded);
}

TEST(CalcOutputList, IncludeAndExcludeBuildTheKeptSignals) {
  // "A" occurs twice and one created signal has no name, to show that a name is listed once and an
  // empty one left out.
  const Strings sources = {"Time", "A", "B", "A"};
  const Strings created = {"N1", "", "N2"};
  struct Case {
    Strings include, exclude, names;
  } cases[] = {
      {{"*"}, {}, {"Time", "A", "B", "N1", "N2"}},
      // A source name after "*" adds nothing more; its exclude removes it.
      {{"*", "B"}, {"B"}, {"Time", "A", "N1", "N2"}},
      {{"N2", "Time", "N2", "Unknown"}, {"Nothing"}, {"N2", "Time", "Unknown"}},
      {{"*x"}, {"Time", "N1"}, {"A", "B", "N2"}},
      {{}, {}, {}},
  };
  // "*" stands for the sources followed by the created signals, and a field that merely begins
  // with it, such as "*x", counts the same. Otherwise the include order is kept and repeats are
  // dropped. "Unknown" survives this step, since names are matched to signals only by
  // ResolveCalcOutputColumns.
  for (const Case& c : cases) EXPECT_EQ(BuildCalcOutputNames(c.include, c.exclude, sources, created), c.names);

  const auto columns = ResolveCalcOutputColumns({"N2", "A", "Unknown", "Time"}, sources, created);
  // The name that matches no signal is dropped here without an error.
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_TRUE(columns[0].is_new);
  EXPECT_EQ(columns[0].index, 2u);
  // Created signals are numbered after the four sources: 4 + 2 = 6. The unnamed one keeps its
  // place in the count.
  EXPECT_EQ(columns[0].column, 6u);
  EXPECT_FALSE(columns[1].is_new);
  EXPECT_EQ(columns[1].column, 1u);  // the first signal of that name
  EXPECT_EQ(columns[2].name, "Time");
  EXPECT_EQ(columns[2].column, 0u);
}

}  // namespace
}  // namespace qv
