#include "editor/catalog/catalog_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/desktop_text.h"
#include "testing/file_call_failure.h"
#include "testing/scratch_directory.h"

namespace qv::editor {
namespace {

std::string WrittenFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(CatalogFile, WritesSortedKeysEscapedOnOneLineAndReadsThemBack) {
  qv::testing::ScratchDirectory scratch;
  const std::string file = scratch.File("Default.cat");
  tCatalog catalog;
  tCatalogItem sensor{"AnalogInItem\\Pressure\\Sensor7", {}};
  sensor.Properties[tVariant("Unit")] = tVariant("\xB0" "C");
  sensor.Properties[tVariant("_Comment")] = tVariant("first\r\nsecond");
  sensor.Properties[tVariant("Phys0")] = tVariant("say \"hi\" \\ it's ?");
  sensor.Properties[tVariant("CalOptions")] = tVariant::Number(3);
  sensor.Properties[tVariant("aLower")] = tVariant("x");
  catalog.push_back(sensor);
  catalog.push_back({"AnalogInItem\\Empty", {}});
  catalog.Sort();
  ASSERT_TRUE(catalog.Write(file));

  // The entry inside the folder Pressure comes before the one that ends at that level.
  EXPECT_EQ(WrittenFileText(file),
            "[AnalogInItem\\Pressure\\Sensor7]\r\n"
            "CalOptions=\"3\"\r\n"
            "Phys0=\"say \\\"hi\\\" \\\\ it\\'s \\?\"\r\n"
            "Unit=\"\\260C\"\r\n"
            "_Comment=\"first\\r\\nsecond\"\r\n"
            "aLower=\"x\"\r\n"
            "\r\n"
            "[AnalogInItem\\Empty]\r\n"
            "\r\n");

  tCatalog read;
  ASSERT_TRUE(read.Read(file));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].Name, "AnalogInItem\\Pressure\\Sensor7");
  EXPECT_EQ(read[0].GetComment(), "first\r\nsecond");
  EXPECT_EQ(FindVariantStringByName(read[0].Properties, "Unit"), "\xB0" "C");
  EXPECT_EQ(FindVariantStringByName(read[0].Properties, "Phys0"), "say \"hi\" \\ it's ?");
  EXPECT_EQ(FindVariantStringByName(read[0].Properties, "CalOptions"), "3");
}

TEST(CatalogFile, ReadingKeepsTheFirstOfRepeatedSectionsAndKeys) {
  qv::testing::ScratchDirectory scratch;
  const std::string file = scratch.File("hand.cat");
  WriteText(file,
            "stray=before any section\n"
            "[AnalogInItem\\Probe]\n"
            "  phys0 = '2,5'  \n"
            "PHYS0=9\n"
            "Unit=\"\\x41\\102\\60\"\n"
            "no equals sign\n"
            "_ReadOnly=2,5\n"
            "[analoginitem\\PROBE]\n"
            "Extra=1\n"
            "[DigitalInItem\\A]\r\n"
            "_Info=%Doc%\\\\sheet.pdf\r\n");
  tCatalog catalog;
  std::string problem;
  ASSERT_TRUE(catalog.Read(file, &problem));
  // Lines without a key count for nothing but are read whole.
  EXPECT_EQ(problem, "");
  ASSERT_EQ(catalog.size(), 2u);
  const tCatalogItem& probe = catalog[0];
  EXPECT_EQ(probe.Name, "AnalogInItem\\Probe");
  EXPECT_EQ(probe.Properties.size(), 3u);
  // Keys keep their case: the file's phys0 is not the key "Phys0".
  EXPECT_EQ(FindVariantStringByName(probe.Properties, "phys0"), "2,5");
  EXPECT_EQ(FindVariantStringByName(probe.Properties, "Phys0"), "");
  EXPECT_EQ(FindVariantStringByName(probe.Properties, "Unit"), "AB0");
  EXPECT_TRUE(probe.IsProtected());
  EXPECT_EQ(catalog[1].GetInfo(), "%Doc%\\sheet.pdf");

  // A missing file is an empty catalog.
  EXPECT_TRUE(catalog.Read(scratch.File("none.cat")));
  EXPECT_TRUE(catalog.empty());
}

TEST(CatalogFile, AFileThatCannotBeReadWholeSaysWhyAndOneWithOtherLineEndsIsReadWhole) {
  qv::testing::ScratchDirectory scratch;
  const std::string three =
      "[AnalogInItem\\A]\r\nUnit=\"bar\"\r\n\r\n[AnalogInItem\\B]\r\nUnit=\"mbar\"\r\n\r\n[AnalogInItem\\C]\r\n\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : three) utf16 += std::string{c, '\0'};
  std::string cr_only = three, lf_only = three;
  std::erase(cr_only, '\n');
  std::erase(lf_only, '\r');
  std::string binary = three;
  binary[20] = '\x01';
  std::string unclosed = three;
  unclosed.erase(unclosed.find("B]") + 1, 1);
  struct Case {
    const char* name;
    std::string text;
    size_t entries;
    std::string problem;
  };
  const Case cases[] = {
      {"CR LF", three, 3, ""},
      {"LF only", lf_only, 3, ""},
      {"CR only", cr_only, 3, ""},
      {"a UTF-8 mark in front", "\xEF\xBB\xBF" + three, 3, ""},
      {"a comment", "; sensors\r\n" + three, 3, ""},
      {"UTF-16", utf16, 0, "it is written in UTF-16, not in 8-bit characters"},
      {"binary damage", binary, 3, "line 2 holds bytes that are not text"},
      {"a section without \"]\"", unclosed, 2, "line 4 starts a section without \"]\""},
  };
  for (const Case& c : cases) {
    const std::string file = scratch.File("damaged.cat");
    WriteText(file, c.text);
    tCatalog catalog;
    std::string problem = "not set";
    ASSERT_TRUE(catalog.Read(file, &problem)) << c.name;
    EXPECT_EQ(catalog.size(), c.entries) << c.name;
    EXPECT_EQ(problem, c.problem) << c.name;
  }
}

// Comments and notes (lines without "=", lines beginning with ";" or "#", text in front of the
// first section) count for nothing; they are written back as they were, beside the key they
// followed, also when the entry's keys were replaced, and they go when their entry is erased.
TEST(CatalogFile, LinesWithoutAKeyAreWrittenBackWhereTheyStood) {
  qv::testing::ScratchDirectory scratch;
  const std::string file = scratch.File("kept.cat");
  const std::string text =
      "# sensors of test bench 3\r\n"
      "; kept up to date by hand\r\n"
      "[AnalogInItem\\Oil]\r\n"
      "  # checked 2024-03  \r\n"
      "Phys1=\"5\"\r\n"
      "calibrated by the lab\r\n"
      "# range=0..10 bar\r\n"
      "Unit=\"bar\"\r\n"
      "\r\n"
      "[AnalogInItem\\Water]\r\n"
      "Unit=\"degC\"\r\n"
      "; spare probe\r\n"
      "\r\n";
  WriteText(file, text);
  tCatalog catalog;
  std::string problem = "not set";
  ASSERT_TRUE(catalog.Read(file, &problem));
  EXPECT_EQ(problem, "");
  ASSERT_EQ(catalog.size(), 2u);
  EXPECT_EQ(catalog[0].Properties.size(), 2u) << "a comment holding \"=\" is no key";
  ASSERT_TRUE(catalog.Write(file));
  EXPECT_EQ(WrittenFileText(file), text);

  // Saving over an entry keeps its notes beside the keys that stay; those of a key that went close
  // the section. Erasing an entry takes its notes with it.
  catalog[0].Properties = {{tVariant("Unit"), tVariant("mbar")}, {tVariant("_Comment"), tVariant("new")}};
  catalog.erase(catalog.begin() + 1);
  ASSERT_TRUE(catalog.Write(file));
  EXPECT_EQ(WrittenFileText(file),
            "# sensors of test bench 3\r\n"
            "; kept up to date by hand\r\n"
            "[AnalogInItem\\Oil]\r\n"
            "  # checked 2024-03  \r\n"
            "Unit=\"mbar\"\r\n"
            "_Comment=\"new\"\r\n"
            "calibrated by the lab\r\n"
            "# range=0..10 bar\r\n"
            "\r\n");
}

// Lines at the end that an empty line parts from the last keys belong to the file: they come back
// there as they stood, and an entry added last or the last one erased leaves them. Notes right
// behind the last key stay with it.
TEST(CatalogFile, AClosingCommentStaysAtTheEndOfTheFile) {
  qv::testing::ScratchDirectory scratch;
  const std::string file = scratch.File("closing.cat");
  const std::string entry = "[AnalogInItem\\Oil]\r\nUnit=\"bar\"\r\n; about the unit\r\n\r\n";
  const std::string closing = "# end of catalog\r\n\r\n  ; really the end\r\n";
  WriteText(file, entry + closing);
  tCatalog catalog;
  ASSERT_TRUE(catalog.Read(file));
  ASSERT_EQ(catalog.size(), 1u);
  EXPECT_EQ(catalog[0].Lines, (std::vector<tCatalogLine>{{"Unit", "; about the unit"}}));
  ASSERT_TRUE(catalog.Write(file));
  EXPECT_EQ(WrittenFileText(file), entry + closing);

  catalog.push_back({"AnalogInItem\\Water", {{tVariant("Unit"), tVariant("degC")}}});
  ASSERT_TRUE(catalog.Write(file));
  EXPECT_EQ(WrittenFileText(file), entry + "[AnalogInItem\\Water]\r\nUnit=\"degC\"\r\n\r\n" + closing);
  ASSERT_TRUE(catalog.Read(file));
  catalog.clear();
  ASSERT_TRUE(catalog.Write(file));
  EXPECT_EQ(WrittenFileText(file), closing);

  // Empty lines alone at the end are no closing comment: the file is written as before.
  WriteText(file, entry + "\r\n\r\n");
  ASSERT_TRUE(catalog.Read(file));
  EXPECT_TRUE(catalog.Trailer.empty());
  ASSERT_TRUE(catalog.Write(file));
  EXPECT_EQ(WrittenFileText(file), entry);
}

TEST(CatalogFile, ANameWithABracketComesBackWhole) {
  qv::testing::ScratchDirectory scratch;
  const std::string file = scratch.File("bracket.cat");
  tCatalog catalog;
  catalog.push_back({"AnalogInItem\\Probe [2] x]", {{tVariant("Unit"), tVariant("bar")}}});
  ASSERT_TRUE(catalog.Write(file));
  tCatalog read;
  std::string problem;
  ASSERT_TRUE(read.Read(file, &problem));
  EXPECT_EQ(problem, "");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].Name, "AnalogInItem\\Probe [2] x]");
}

// A single-byte catalog whose only byte that is no UTF-8 is written escaped ("\xB0" in a value):
// written back in single bytes, the name "M\xC3\xBCller" would spell UTF-8 and read back as
// "M\xFCller", and "\xEF\xBB\xBF" in front would be taken for the byte-order mark. Such a catalog
// is written in UTF-8 behind the mark, and its texts come back as they were; one without such bytes
// stays in single bytes.
TEST(CatalogFile, ASingleByteCatalogWhoseBytesWouldSpellUtf8ComesBackAsItWas) {
  qv::testing::ScratchDirectory scratch;
  const std::string file = scratch.File("single.cat");
  const struct {
    const char* name;
    std::string text;
    bool written_in_utf8;
  } cases[] = {
      {"a name", "[AnalogInItem\\M\xC3\xBCller]\r\nUnit=\"\xB0" "C\"\r\n\r\n", true},
      {"a note in front", "; sensors\r\n\xEF\xBB\xBF note\r\n[AnalogInItem\\Oil]\r\nUnit=\"\xB0" "C\"\r\n\r\n", true},
      {"no such bytes", "[AnalogInItem\\M\xFCller]\r\nUnit=\"\xB0" "C\"\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    WriteText(file, c.text);
    tCatalog first;
    std::string problem;
    ASSERT_TRUE(first.Read(file, &problem)) << c.name;
    EXPECT_EQ(problem, "") << c.name;
    ASSERT_EQ(first.size(), 1u) << c.name;
    ASSERT_TRUE(first.Write(file)) << c.name;
    EXPECT_EQ(WrittenFileText(file).starts_with("\xEF\xBB\xBF"), c.written_in_utf8) << c.name;
    tCatalog second;
    ASSERT_TRUE(second.Read(file, &problem)) << c.name;
    EXPECT_EQ(problem, "") << c.name;
    ASSERT_EQ(second.size(), 1u) << c.name;
    EXPECT_EQ(second[0].Name, first[0].Name) << c.name;
    EXPECT_EQ(second.Preamble, first.Preamble) << c.name;
    EXPECT_EQ(FindVariantStringByName(second[0].Properties, "Unit"), "\xB0" "C") << c.name;
  }
}

// Names the suite's texts cannot hold stay the names the file gives, each its own entry (two names
// of such characters alone would otherwise both read "??" and be taken for one), and the catalog
// says which line it could not take into its texts.
TEST(CatalogFile, Utf8NamesTheTextsCannotHoldStayDistinctAndAreNamed) {
  qv::testing::ScratchDirectory scratch;
  const std::string file = scratch.File("cjk.cat");
  const std::string measure = "AnalogInItem\\\xE6\xB8\xAC\xE5\xAE\x9A";  // 測定
  const std::string speed = "AnalogInItem\\\xE9\x80\x9F\xE5\xBA\xA6";    // 速度
  WriteText(file, "[" + measure + "]\r\nUnit=\"bar\"\r\n\r\n[" + speed + "]\r\nUnit=\"km/h\"\r\n\r\n");
  tCatalog catalog;
  std::string problem;
  ASSERT_TRUE(catalog.Read(file, &problem));
  ASSERT_EQ(catalog.size(), 2u);
  std::set<std::string> names = {Utf8FromKeptText(catalog[0].Name), Utf8FromKeptText(catalog[1].Name)};
  EXPECT_EQ(names, (std::set<std::string>{measure, speed}));
  EXPECT_EQ(problem, "line 1 holds characters that the Western European code page (Windows-1252) of the catalog's "
                     "texts cannot hold (shown as the file spells them)");

  // An entry saved from an input named so (a name a script gave) is written into a UTF-8 catalog as
  // spelled and read back as it was.
  WriteText(file, "[AnalogInItem\\Gr\xC3\xBC\xC3\x9F" "e]\r\n\r\n");
  tCatalog utf8;
  ASSERT_TRUE(utf8.Read(file, &problem));
  const std::string kept = "AnalogInItem\\\x81\xE6\xB8\xAC";
  utf8.push_back({kept, {}});
  ASSERT_TRUE(utf8.Write(file));
  EXPECT_NE(WrittenFileText(file).find("[AnalogInItem\\\xE6\xB8\xAC]"), std::string::npos) << WrittenFileText(file);
  tCatalog back;
  ASSERT_TRUE(back.Read(file, &problem));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_TRUE(back[0].Name == kept || back[1].Name == kept);
}

TEST(CatalogFile, ProtectionReadsTheValueAsANumber) {
  const struct {
    const char* value;
    bool protects;
  } cases[] = {{"1", true}, {"2,5", true}, {"0", false}, {"", false}, {"yes", false}};
  for (const auto& c : cases) {
    tCatalogItem item{"SerialInItem\\x", {{tVariant("_ReadOnly"), tVariant(c.value)}}};
    EXPECT_EQ(item.IsProtected(), c.protects) << c.value;
  }
}

TEST(CatalogFile, AFailedWriteKeepsTheOldFile) {
  qv::testing::ScratchDirectory scratch;
  const std::string file = scratch.File("Default.cat");
  WriteText(file, "[AnalogInItem\\Old]\r\n\r\n");
  tCatalog catalog;
  catalog.push_back({"AnalogInItem\\New", {}});
  // Each file call of the save fails in turn; the old file stays whole every time.
  for (size_t fail_at = 1;; ++fail_at) {
    qv::testing::FileCallFailureScope failure(fail_at);
    std::string error;
    const bool written = catalog.Write(file, &error);
    if (failure.calls().size() < fail_at) break;  // no call left to fail
    EXPECT_FALSE(written) << fail_at;
    EXPECT_FALSE(error.empty()) << fail_at;
    EXPECT_EQ(WrittenFileText(file), "[AnalogInItem\\Old]\r\n\r\n") << fail_at;
  }
  EXPECT_EQ(WrittenFileText(file), "[AnalogInItem\\New]\r\n\r\n");
}

}  // namespace
}  // namespace qv::editor
