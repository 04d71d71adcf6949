#include "app/exchange/text_measurement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/exchange/export_writers.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/files/temporary_file.h"
#include "model/measurement/measurement.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "platform/c_numbers.h"
#include "platform/desktop_text.h"
#include "platform/file_io.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
#include "testing/environment_scope.h"
#include "testing/locale_scope.h"
#include "testing/scratch_directory.h"

namespace qv::app {
namespace {

// The stored f64 values of a measurement, row after row.
std::vector<double> StoredValues(const tMeasurement& m) {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(m.Data.DataFile(), bytes));
  std::vector<double> values;
  for (size_t at = m.Data.DataOffset; at + 8 <= m.Data.DataOffset + m.Data.DataSize && at + 8 <= bytes.size(); at += 8)
    values.push_back(LoadLEDouble(reinterpret_cast<const unsigned char*>(bytes.data()) + at));
  return values;
}

struct Imported {
  bool ok = false;
  std::vector<std::string> names, units;
  std::vector<uint32_t> types, flags;
  uint32_t samples = 0;
  double interval_mantissa = 0;
  int interval_exponent = 0;
  double time_first = 0, time_second = 0;
  std::vector<double> values;
};

class TextImport : public ::testing::Test {
 protected:
  Imported Import(const std::string& text) {
    const std::string file = scratch_.File("data.txt");
    EXPECT_TRUE(ReplaceFileContents(file, text));
    Imported result;
    result.ok = ImportTextMeasurement(document_, file);
    const tMeasurementNode* m = document_.GetFirstMeasurement();
    if (!result.ok) {
      EXPECT_EQ(m, nullptr) << "a failed import adds nothing";
      return result;
    }
    EXPECT_NE(m, nullptr);
    for (uint32_t i = 0; i < m->Signals.size(); ++i) {
      result.names.push_back(m->Signals[i].Name);
      result.units.push_back(m->Signals[i].Unit);
      result.types.push_back(m->Signals[i].DataType);
      result.flags.push_back(m->Signals[i].Flags);
    }
    result.samples = m->SampleCount;
    result.interval_mantissa = m->SampleInterval.mantissa;
    result.interval_exponent = m->SampleInterval.exponent;
    result.time_first = m->Signals[0].ScalePoints[0];
    result.time_second = m->Signals[0].ScalePoints[2];
    result.values = StoredValues(*m);
    EXPECT_EQ(m->Comment, "Imported from \"" + file + "\"");
    return result;
  }

  qv::testing::ScratchDirectory scratch_;
  Document document_;
};

TEST_F(TextImport, NamesUnitsAndTimeColumnInSeconds) {
  const Imported r = Import("Time\tTemp\ns\t\xC2\xB0" "C\n0\t20.5\n0.5\t21\n1.0\t21.5\n");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.names, (std::vector<std::string>{"Time", "Temp"}));
  EXPECT_EQ(r.units, (std::vector<std::string>{"s", "\xB0" "C"}));  // UTF-8 taken into the model's code page
  EXPECT_EQ(r.types, (std::vector<uint32_t>{SampleType::Counter, SampleType::Double}));
  EXPECT_EQ(r.samples, 3u);
  EXPECT_DOUBLE_EQ(r.interval_mantissa, 0.5);
  EXPECT_EQ(r.interval_exponent, 0);
  EXPECT_DOUBLE_EQ(r.time_first, 0.0);
  EXPECT_DOUBLE_EQ(r.time_second, 0.5);
  EXPECT_EQ(r.values, (std::vector<double>{20.5, 21, 21.5}));
  EXPECT_EQ(r.flags[0], 4u + 2u);
}

// Names and units of a file in UTF-8 with characters beyond ASCII are taken into the model's 8-bit
// code page (a name it cannot hold leaves the column its default name, a unit none); the bytes of
// any other file are kept.
TEST_F(TextImport, UnitsInUtf8AreTakenIntoTheModelsCodePage) {
  const struct {
    const char* name;
    std::string header;
    std::vector<std::string> names, units;
  } cases[] = {
      {"UTF-8", "Lat\tLon\n\xC2\xB0N\t\xC2\xB0" "E\n", {"Lat", "Lon"}, {"\xB0N", "\xB0" "E"}},
      {"UTF-8 with its mark", "\xEF\xBB\xBFLat\tLon\n\xC2\xB0N\t\xC2\xB0" "E\n", {"Lat", "Lon"}, {"\xB0N", "\xB0" "E"}},
      {"beyond the code page", "\xE2\x82\xAC\t\xE2\x86\x92\nA\t\xE2\x86\x92\n", {"\x80", "Signal2"}, {"A", ""}},
      {"Windows-1252", "Lat\tLon\n\xB0N\t\xB0" "E\n", {"Lat", "Lon"}, {"\xB0N", "\xB0" "E"}},
      {"Windows-1252 that looks like UTF-8 in part", "Lat\tLon\n\xC2\xB0\t\xB0\n", {"Lat", "Lon"}, {"\xC2\xB0", "\xB0"}},
      // Maß” and Fuß’ in Windows-1252 are valid UTF-8 as well (of N'Ko letters beside Latin ones).
      {"Windows-1252 that reads as UTF-8 whole", "Ma\xDF\x94\tFu\xDF\x92\nm\tkm\n", {"Ma\xDF\x94", "Fu\xDF\x92"}, {"m", "km"}},
      // Greek beside Latin letters is UTF-8: kΩ is no character of the code page, so no unit.
      {"UTF-8 with Greek", "R\tU\nk\xCE\xA9\tV\n", {"R", "U"}, {"", "V"}},
      {"ASCII", "Lat\tLon\ndeg\tdeg\n", {"Lat", "Lon"}, {"deg", "deg"}},
  };
  for (const auto& c : cases) {
    Document document;
    const std::string file = scratch_.File("utf8.txt");
    ASSERT_TRUE(ReplaceFileContents(file, c.header + "48.1\t11.5\n48.2\t11.7\n"));
    ASSERT_TRUE(ImportTextMeasurement(document, file)) << c.name;
    const tMeasurementNode* m = document.GetFirstMeasurement();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Signals.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(m->Signals[i].Name, c.names[i]) << c.name;
      EXPECT_EQ(m->Signals[i].Unit, c.units[i]) << c.name;
    }
  }
}

// Names from spreadsheets, written in UTF-8 or in Windows-1252, whose bytes form UTF-8 by chance: each
// is read the way the file was written. Names of UTF-8 that the code page cannot hold keep the default
// name (Signal2), which shows they were read as UTF-8; names read as single bytes keep their bytes.
TEST_F(TextImport, EachNamesLineIsReadTheWayItsFileWasWritten) {
  // Rows enough that a line after them crosses the reader's 32 KiB blocks.
  std::string rows;
  for (int i = 0; rows.size() < 40000; ++i) rows += std::to_string(i) + "\t" + std::to_string(i % 7) + ".5\n";
  const struct {
    const char* what;
    std::string name, after;  // the second column's name; a line after the rows
    std::string read;         // the name the signal gets
    bool cut = false;         // the line after the rows begins with blanks up to the last byte of a block
  } cases[] = {
      // UTF-8.
      {"German", "Pr\xC3\xBC" "fung", "", "Pr\xFC" "fung"},
      {"German capitals", "DRUCK PR\xC3\x9C" "FSTAND", "", "DRUCK PR\xDC" "FSTAND"},
      {"German sharp s", "Ma\xC3\x9F", "", "Ma\xDF"},
      {"French with a unit", "Temp\xC3\xA9rature (\xC2\xB0" "C)", "", "Temp\xE9rature (\xB0" "C)"},
      {"French capitals", "HUMIDIT\xC3\x89 %", "", "HUMIDIT\xC9 %"},
      {"Polish", "Pr\xC4\x99" "dko\xC5\x9B\xC4\x87", "", "Signal2"},
      {"Polish capitals", "SI\xC5\x81" "A NACISKU", "", "Signal2"},
      {"Czech capital before a no-break space's byte", "\xC5\xA0KODA", "", "\x8AKODA"},
      {"Greek", "\xCE\x98\xCE\xB5\xCF\x81\xCE\xBC\xCE\xBF\xCE\xBA\xCF\x81\xCE\xB1\xCF\x83\xCE\xAF\xCE\xB1", "", "Signal2"},
      {"Greek unit after a small letter", "R k\xCE\xA9", "", "Signal2"},
      {"Greek unit after a capital", "R M\xCE\xA9", "", "Signal2"},
      {"Greek letter before a capital", "\xCE\x94T", "", "Signal2"},
      {"Greek letter before a small letter", "\xCE\x94p", "", "Signal2"},
      {"Russian", "\xD0\xA2\xD0\xB5\xD0\xBC\xD0\xBF\xD0\xB5\xD1\x80\xD0\xB0\xD1\x82\xD1\x83\xD1\x80\xD0\xB0", "", "Signal2"},
      {"Russian index beside a Latin letter", "U\xD0\xB2\xD1\x85", "", "Signal2"},
      {"Russian unit beside a Latin letter", "I \xD0\xBC" "A", "", "Signal2"},
      {"Romanian", "Ie\xC8\x99ire", "", "Signal2"},
      {"Japanese", "\xE6\xB8\xAC\xE5\xAE\x9A", "", "Signal2"},
      {"emoji", "\xF0\x9F\x9A\x97 speed", "", "Signal2"},
      // UTF-8 whose bytes spell an accented capital before a sign in the code page: what such bytes
      // were written as.
      {"\xC3\xA4 as Windows-1252 reads it", "Dr\xC3\xA4ngen", "", "Dr\xE4ngen"},
      {"\xC2\xB0" "C as Windows-1252 reads it", "T \xC2\xB0" "C", "", "T \xB0" "C"},
      {"UTF-8 with a character cut by the reader's block", "Pr\xC3\xBC" "fung", "\xE6\xB8\xAC\n", "Pr\xFC" "fung", true},
      // The same words in Windows-1252, where it holds them.
      {"German in Windows-1252", "Pr\xFC" "fung", "", "Pr\xFC" "fung"},
      {"German capitals in Windows-1252", "DRUCK PR\xDC" "FSTAND", "", "DRUCK PR\xDC" "FSTAND"},
      {"German sharp s in Windows-1252", "Ma\xDF", "", "Ma\xDF"},
      {"French with a unit in Windows-1252", "Temp\xE9rature (\xB0" "C)", "", "Temp\xE9rature (\xB0" "C)"},
      {"French capitals in Windows-1252", "HUMIDIT\xC9 %", "", "HUMIDIT\xC9 %"},
      // Windows-1252 whose names form UTF-8 by chance.
      {"German sharp s before a closing quote", "Ma\xDF\x94", "", "Ma\xDF\x94"},
      {"French capital before a no-break space (IPA)", "HUMIDIT\xC9\xA0%", "", "HUMIDIT\xC9\xA0%"},
      {"French capital before an ellipsis (Latin Extended-B)", "CAPACIT\xC9\x85", "", "CAPACIT\xC9\x85"},
      {"Catalan capital before a no-break space (Cyrillic)", "TENSI\xD3\xA0(V)", "", "TENSI\xD3\xA0(V)"},
      {"Catalan capital before an apostrophe (Cyrillic)", "PRESSI\xD3\x92S", "", "PRESSI\xD3\x92S"},
      {"French capital before a dash (Greek)", "HAWA\xCF\x96OAHU", "", "HAWA\xCF\x96OAHU"},
      {"capital circumflex before a dash (a control character)", "NIVEAU \xC2\x96 B", "", "NIVEAU \xC2\x96 B"},
      // A capital Å before a sign spells a Central European letter (Œ): undecided by the names, the
      // rows tell, in any block and at the file's very end.
      {"Swedish capital before an apostrophe", "FILTER BL\xC5\x92", "", "FILTER BL\x8C"},
      {"the same, with a Windows-1252 line after the rows", "FILTER BL\xC5\x92", "M\xE4tning slut\n", "FILTER BL\xC5\x92"},
      {"the same, with a Windows-1252 letter cut by the reader's block", "FILTER BL\xC5\x92", "\xE4t\n", "FILTER BL\xC5\x92", true},
      {"the same, with a Windows-1252 letter at the file's end", "FILTER BL\xC5\x92", "Fin de la mesure, voil\xE0",
       "FILTER BL\xC5\x92"},
  };
  for (const auto& c : cases) {
    Document document;
    const std::string file = scratch_.File("names.txt");
    const std::string text = "Zeit\t" + c.name + "\n" + rows;
    const size_t blanks = c.cut ? (32767 - text.size() % 32768) : 0;
    ASSERT_TRUE(ReplaceFileContents(file, text + std::string(blanks, ' ') + c.after)) << c.what;
    std::string error;
    ASSERT_TRUE(ImportTextMeasurement(document, file, &error)) << c.what << ": " << error;
    const tMeasurementNode* m = document.GetFirstMeasurement();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Signals.size(), 2u) << c.what;
    EXPECT_EQ(m->Signals[1].Name, c.read) << c.what;
  }
}

// Names the texts cannot hold stay distinct, and a sentence names each as the file spells it; the
// comment names the file as the desktop spells it.
TEST_F(TextImport, NamesTheTextsCannotHoldStayDistinctAndAreNamed) {
  std::filesystem::create_directories(scratch_.File("Pr\xC3\xBC" "f \xE6\xB8\xAC\xE5\xAE\x9A"));
  const std::string file = scratch_.File("Pr\xC3\xBC" "f \xE6\xB8\xAC\xE5\xAE\x9A/daten \xF0\x9F\x9A\x97.txt");
  // 速度, 温度 (in ℃), 🚗speed and Druck ä.
  ASSERT_TRUE(ReplaceFileContents(file,
                                  "\xE9\x80\x9F\xE5\xBA\xA6\t\xE6\xB8\xA9\xE5\xBA\xA6\t"
                                  "\xF0\x9F\x9A\x97speed\tDruck \xC3\xA4\n"
                                  "m\t\xE2\x84\x83\tkm/h\tbar\n1\t2\t3\t4\n2\t3\t4\t5\n"));
  std::string error, notice;
  ASSERT_TRUE(ImportTextMeasurement(document_, file, &error, &notice)) << error;
  const tMeasurementNode* m = document_.GetFirstMeasurement();
  ASSERT_NE(m, nullptr);
  std::vector<std::string> names, units;
  for (const tMeasSignal& signal : m->Signals) {
    names.push_back(signal.Name);
    units.push_back(signal.Unit);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Signal1", "Signal2", "Signal3", "Druck \xE4"}));
  EXPECT_EQ(units, (std::vector<std::string>{"m", "", "km/h", "bar"}));
  EXPECT_EQ(notice,
            "Some names could not be kept as spelled, for signal names and units hold only the characters of the "
            "Western European code page (Windows-1252): the name \"\x81\xE9\x80\x9F\x81\xE5\xBA\xA6\" is now \"Signal1\"; "
            "the name \"\x81\xE6\xB8\xA9\x81\xE5\xBA\xA6\" is now \"Signal2\"; "
            "the unit \"\x81\xE2\x84\x83\" of \"Signal2\" was left empty; the name \"\x81\xF0\x9F\x9A\x97speed\" is now \"Signal3\".");
  EXPECT_EQ(DesktopNameFromText(m->Comment).spelling(), "Imported from \"" + file + "\"");
  EXPECT_EQ(m->Comment.find("Pr\xC3\xBC"), std::string::npos) << "ü is the text's own byte";
}

// A German spreadsheet's export: semicolons, decimal commas in one column and points in another, and
// the time unit written out in capitals.
TEST_F(TextImport, GermanExportWithMixedDecimalMarksAndSeconds) {
  qv::testing::GermanLocaleScope german;
  const Imported r = Import("Zeit;Temperatur\nSEKUNDEN;\xB0" "C\n0,0;20.5\n0,5;21.0\n1,0;21.5\n");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.names, (std::vector<std::string>{"Zeit", "Temperatur"}));
  EXPECT_EQ(r.types, (std::vector<uint32_t>{SampleType::Counter, SampleType::Double}));
  EXPECT_DOUBLE_EQ(r.interval_mantissa, 0.5);
  EXPECT_EQ(r.values, (std::vector<double>{20.5, 21, 21.5}));
}

TEST_F(TextImport, MillisecondTimeColumnIsComputedButSetsNoInterval) {
  const Imported r = Import("Time Temp\nms C\n0 1\n2 2\n4 3\n");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.types[0], SampleType::Counter);
  EXPECT_DOUBLE_EQ(r.time_second, 2.0);
  EXPECT_NE(r.interval_mantissa, 2.0);
  EXPECT_EQ(r.values, (std::vector<double>{1, 2, 3}));
}

struct Case {
  const char* name;
  const char* text;
  std::vector<double> values;  // stored values, row by row
  bool time_column;
  std::vector<std::string> names;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class TextImportCases : public TextImport, public ::testing::WithParamInterface<Case> {};

TEST_P(TextImportCases, ReadsTheColumns) {
  const Case& c = GetParam();
  const Imported r = Import(c.text);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.values, c.values);
  EXPECT_EQ(r.types[0] == SampleType::Counter, c.time_column);
  if (!c.names.empty()) {
    EXPECT_EQ(r.names, c.names);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TextImportCases,
    ::testing::Values(
        // A header with numbers in its words is a data line: Ch1 Ch2 is the first sample (1, 2).
        Case{"HeaderWithDigitsIsData", "Ch1 Ch2\n5 7\n6 8\n", {1, 2, 5, 7, 6, 8}, false, {"Signal1", "Signal2"}},
        Case{"DecimalCommas", "1,5 2,5\n3,5 1,25\n4 0\n", {1.5, 2.5, 3.5, 1.25, 4, 0}, false, {}},
        Case{"FortranExponents", "1 1.0d-3\n3 2,5e-3\n7 4D2\n", {1, 0.001, 3, 0.0025, 7, 400}, false, {}},
        // Rows with commas and no other separator: commas separate, in rows with points as in rows
        // of integers, whatever row the columns are counted on.
        Case{"CommaSeparatedWithPoints", "0,1.5,2.5\n2,3.5,4.5\n5,1.0,2.0\n", {0, 1.5, 2.5, 2, 3.5, 4.5, 5, 1, 2}, false, {}},
        Case{"CommaSeparatedIntegersAndDecimals", "time,temp\n0,20.5\n1,21\n2,21.5\n3,22\n4,22.5\n",
             {20.5, 21, 21.5, 22, 22.5}, true, {"time", "temp"}},
        Case{"CommaSeparatedThreeColumns", "t,a,b\n0,1,2\n1,2.5,3\n3,4,5.5\n4,6,7\n",
             {0, 1, 2, 1, 2.5, 3, 3, 4, 5.5, 4, 6, 7}, false, {"t", "a", "b"}},
        // Rows of one comma between integers are two columns where the names or another row say so.
        Case{"CommaSeparatedIntegersOnly", "x,y\n1,21\n2,22\n4,23\n", {1, 21, 2, 22, 4, 23}, false, {"x", "y"}},
        Case{"CommaSeparatedPointInAnotherRow", "0,20.5\n1,21\n2,22\n3,23\n", {20.5, 21, 22, 23}, true, {}},
        Case{"SemicolonsAndCarriageReturns", "a;b\r\n1;2\r\n3;4\r\n7;1", {1, 2, 3, 4, 7, 1}, false, {"a", "b"}},
        Case{"FallingTimeColumn", "t v\ns V\n10 1\n8 2\n6 4\n", {1, 2, 4}, true, {"t", "v"}},
        Case{"VaryingStepsAreStored", "0 1\n1 2\n3 3\n", {0, 1, 1, 2, 3, 3}, false, {}},
        Case{"ConstantFirstColumnIsStored", "5 1\n5 2\n5 3\n", {5, 1, 5, 2, 5, 3}, false, {}},
        Case{"OneDataLineHasNoTimeSignal", "x y\n1 2\n", {1, 2}, false, {"x", "y"}},
        // An empty tab cell repeats its own column's previous value; in the first rows, where there
        // is none, it holds 0 as a column without a number does, never a later row's value. Such a
        // row is data, not units.
        Case{"EmptyTabCell", "a\tb\tc\n1\t2\t3\n4\t\t6\n8\t8\t9\n", {1, 2, 3, 4, 2, 6, 8, 8, 9}, false, {"a", "b", "c"}},
        Case{"EmptyTabCellInTheFirstRow", "a\tb\tc\n1\t\t3\n2\t5\t6\n", {0, 3, 5, 6}, true, {"a", "b", "c"}},
        Case{"EmptyTabCellsInTheFirstRows", "a\tb\tc\ns\tV\tA\n1\t\t3\n4\t\t6\n8\t7\t\n9\t1\t2\n",
             {1, 0, 3, 4, 0, 6, 8, 7, 6, 9, 1, 2}, false, {"a", "b", "c"}},
        // Blank-only and text lines among the data are no samples.
        Case{"BlankAndTextLinesSkipped", "0 1\n1 2\n   \nend of block\n\n2 3\n", {1, 2, 3}, true, {}},
        // Empty lines before the header and in the middle of the file.
        Case{"EmptyLinesBeforeHeader", "\n\nx y\n\n1 2\n\n\n\n3 4\n4 1\n", {1, 2, 3, 4, 4, 1}, false, {"x", "y"}},
        // Only text behind the middle of the file: the columns are counted on the first data line.
        Case{"TextBehindTheMiddle", "0 1 2\n1 2 3\n3 2 2\nend\nend\nend\nend\n", {0, 1, 2, 1, 2, 3, 3, 2, 2}, false,
             {}},
        // Lines of carriage returns alone are empty: the middle (4 6 7) is counted from the header on.
        Case{"CarriageReturnLinesBeforeHeader", "\r\n\r\nx y z\r\n1 2\r\n3 4 5\r\n4 6 7\r\n5 1 1\r\n",
             {4, 5, 6, 7, 1, 1}, true, {"x", "y", "z"}},
        Case{"FewerNumbersRepeatPrevious", "1 2 3\n4 5\n8 8 9\n9 1 1 7\n10 0 0\n",
             {1, 2, 3, 4, 5, 3, 8, 8, 9, 9, 1, 1, 10, 0, 0}, false, {}},
        Case{"QuotedTabNames", "'Speed'\t\"Load\"\n1\t2\n3\t5\n4\t0\n", {1, 2, 3, 5, 4, 0}, false, {"Speed", "Load"}},
        // A spreadsheet's comma-separated export with quoted names.
        Case{"QuotedCommaSeparatedNames", "\"Time\",\"Temp\"\n\"s\",\"C\"\n0,20.5\n1,21.0\n2,21.5\n", {20.5, 21, 21.5},
             true, {"Time", "Temp"}},
        Case{"QuotedBlankNames", "\"engine speed\" 'oil temp'\n1 2\n4 3\n5 0\n", {1, 2, 4, 3, 5, 0}, false,
             {"engine speed", "oil temp"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The time column keeps the step the text writes. Its neighbours' differences differ by the rounding
// of the times, and a step taken from them would put the last of 10000 rows at 0.001 s on
// 9.99900000000334 in the export, where the text says 9.999.
TEST_F(TextImport, TheTimeColumnKeepsTheTextsStep) {
  std::string text = "t\tv\ns\tV\n";
  for (int i = 0; i < 10000; ++i) text += FormatC("%.3f\t%d\n", i * 0.001, i % 7);
  const Imported r = Import(text);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.types[0], SampleType::Counter);
  EXPECT_EQ(r.time_second - r.time_first, 0.001);
  EXPECT_EQ(r.interval_mantissa, 0.001);
  const std::string exported = scratch_.File("exported.txt");
  ASSERT_TRUE(WriteTextExport(*document_.GetFirstMeasurement(), exported, '.'));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(exported, bytes));
  EXPECT_NE(bytes.find("\r\n9.99900000000000E+0\t3.00000000000000E+0\r\n"), std::string::npos)
      << bytes.substr(bytes.size() - 100);
}

TEST_F(TextImport, MonotonyFlags) {
  const Imported r = Import("1 5 3 0\n1 4 2 1\n1 3 2 0\n");
  ASSERT_TRUE(r.ok);
  // Equal values: rising and falling, not strict (5); strictly falling (10); falling (9); neither (0).
  EXPECT_EQ(r.flags, (std::vector<uint32_t>{5, 10, 9, 0}));
}

TEST_F(TextImport, RefusesWhatIsNoMeasurement) {
  for (const char* text : {"", "1 2\n", "a b\nc d\n", "1\n2\n3\n", "x y\nmore text\n"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Import(text).ok);
  }
  EXPECT_FALSE(Import(std::string(70000, '1') + "\n1 2\n").ok);
  EXPECT_FALSE(ImportTextMeasurement(document_, scratch_.File("missing.txt")));
}

// A file of many read blocks: the middle line is found from where its block starts, also behind
// blocks with carriage returns, and lines are read where they stand in the block, normalised only
// where a block holds commas or exponent letters. Lines before the middle hold three numbers apart by
// blanks, the middle line four cells apart by tabs and the lines behind it two, so a middle line found
// one off gives 3 or 2 columns.
TEST(TextMeasurementBlocks, MiddleLineAndRowsAcrossManyBlocks) {
  qv::testing::ScratchDirectory scratch;
  const int lines = 40000, middle = lines / 2;
  std::string text;
  for (int i = 0; i < lines; ++i) {
    if (i < middle)
      text += std::to_string(i) + " 1 2" + (i < 3000 ? "\r\n" : "\n");
    else if (i == middle)
      text += std::to_string(i) + "\t7\t0\t0\n";
    else if (i % 997 == 0)
      text += std::to_string(i) + "\t2,5\n";  // a decimal comma
    else
      text += std::to_string(i) + "\t1.5e1" + (i + 1 < lines ? "\n" : "");
  }
  ASSERT_GT(text.size(), 8 * 32768u);
  const std::string file = scratch.File("many.txt");
  ASSERT_TRUE(ReplaceFileContents(file, text));
  TTextMeasurement measurement;
  ASSERT_TRUE(measurement.Open(file));
  ASSERT_EQ(measurement.Columns().size(), 4u);
  EXPECT_EQ(measurement.LineCount(), static_cast<uint32_t>(lines));
  EXPECT_EQ(measurement.FirstDataLine(), static_cast<uint32_t>(middle));
  EXPECT_EQ(measurement.SampleCount(), static_cast<uint64_t>(lines - middle));
  EXPECT_EQ(measurement.Columns()[0].Minimum, middle);
  EXPECT_EQ(measurement.Columns()[0].Maximum, lines - 1);
  EXPECT_EQ(measurement.Columns()[1].Minimum, 2.5);
  EXPECT_EQ(measurement.Columns()[1].Maximum, 15.0);
  EXPECT_EQ(measurement.Columns()[0].ConstantStep(), 1.0);
}

// The statistics of each column, over rows of several blocks and for an odd number of columns (the
// statistics take columns side by side), are those of the column taken alone: range, steps and
// course, with a column that rises, one that falls, one with equal values, one that goes both ways and
// one that rises but for one step back.
TEST(TextMeasurementStatistics, EachColumnAsIfTakenAlone) {
  qv::testing::ScratchDirectory scratch;
  const int rows = 9000;
  std::vector<std::vector<double>> columns(5);
  std::string text;
  for (int r = 0; r < rows; ++r) {
    const double values[5] = {r * 0.5, 100.0 - r * 0.25, double(r / 2), double((r * 7919) % 1000) - 500.0,
                              r == 4000 ? 3998.0 : double(r)};
    for (int c = 0; c < 5; ++c) {
      columns[c].push_back(values[c]);
      text += FormatC("%.17g", values[c]) + (c < 4 ? "\t" : "\n");
    }
  }
  const std::string file = scratch.File("five.txt");
  ASSERT_TRUE(ReplaceFileContents(file, text));
  TTextMeasurement measurement;
  ASSERT_TRUE(measurement.Open(file));
  ASSERT_EQ(measurement.Columns().size(), 5u);
  for (int c = 0; c < 5; ++c) {
    SCOPED_TRACE(c);
    const std::vector<double>& v = columns[c];
    double minimum = v[0], maximum = v[0], minimum_step = v[1] - v[0], maximum_step = minimum_step;
    bool strict = true, falling = true, rising = true;
    for (size_t k = 1; k < v.size(); ++k) {
      if (v[k] < minimum) minimum = v[k];
      if (v[k] > maximum) maximum = v[k];
      const double step = v[k] - v[k - 1];
      if (step < minimum_step) minimum_step = step;
      if (step > maximum_step) maximum_step = step;
      strict = strict && !(v[k] == v[k - 1]);
      falling = falling && !(v[k] > v[k - 1]);
      rising = rising && (v[k] == v[k - 1] || v[k] > v[k - 1]);
    }
    const TTextMeasurementSignal& s = measurement.Columns()[c];
    EXPECT_EQ(s.First, v[0]);
    EXPECT_EQ(s.Minimum, minimum);
    EXPECT_EQ(s.Maximum, maximum);
    EXPECT_EQ(s.MinimumStep, minimum_step);
    EXPECT_EQ(s.MaximumStep, maximum_step);
    EXPECT_EQ(s.Strict, strict);
    EXPECT_EQ(s.Falling, falling);
    EXPECT_EQ(s.Rising, rising);
  }
  EXPECT_TRUE(measurement.Columns()[0].Rising && measurement.Columns()[1].Falling && !measurement.Columns()[2].Strict &&
              !measurement.Columns()[4].Rising);
}

// The rows the reader walks one by one (every column's value after each sample line).
std::vector<double> WalkedRows(const std::string& file) {
  TTextMeasurement reader;
  std::vector<double> values;
  if (!reader.Open(file)) return values;
  while (reader.ReadNextRow())
    for (const TTextMeasurementSignal& column : reader.Columns()) values.push_back(column.Current);
  return values;
}

// The import stores, bit for bit, the rows the reader walks (without the first column where it
// became the time signal), for the kept inputs and for a file of many blocks of rows; its statistics
// see every row, also those of later blocks.
TEST_F(TextImport, StoresTheRowsTheReaderWalks) {
  std::vector<std::pair<std::string, std::string>> inputs;
  const std::string folder = std::string(QV_SOURCE_DIR) + "/app/exchange/tests/data/text_import";
  for (const char* name : {"empty_tab_cells.txt", "exponents_and_text_lines.txt", "german_semicolons.txt",
                           "names_units_tabs.txt", "quoted_comma_separated.txt"}) {
    std::string text;
    ASSERT_TRUE(ReadWholeFile(folder + "/" + name, text)) << name;
    inputs.emplace_back(name, text);
  }
  // Three columns over 30000 rows: a time column; one that rises strictly except for one equal step
  // and reaches its least value in a late row; one with blank and text lines, decimal commas and
  // signed zeros among its values.
  std::string many = "t\tup\tmixed\ns\tV\tA\n";
  for (int i = 0; i < 30000; ++i) {
    const int up = i == 17000 ? i - 1 : i;
    if (i % 1000 == 7) many += "\n\t\n# comment\n";
    many += FormatC("%.3f\t%d\t", i * 0.001, i == 25000 ? -5 : up);
    many += i % 3 == 0 ? "-0\n" : i % 5 == 0 ? "0\n" : FormatC("%d,%d\n", i % 17, i % 10);
  }
  inputs.emplace_back("many rows", many);
  // A first column with a constant step over many blocks of rows that loses it late: no time column,
  // its values are stored with the others.
  std::string late = "t\tv\n";
  for (int i = 0; i < 30000; ++i) late += FormatC("%.3f\t%d\n", i * 0.001 + (i >= 26000 ? 1.0 : 0.0), i % 7);
  inputs.emplace_back("a first column that loses its step late", late);
  const std::string file = scratch_.File("walked.txt");
  for (const auto& [name, text] : inputs) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(ReplaceFileContents(file, text));
    std::vector<double> expected = WalkedRows(file);
    ASSERT_FALSE(expected.empty());
    Document document;
    ASSERT_TRUE(ImportTextMeasurement(document, file));
    const tMeasurementNode* m = document.GetFirstMeasurement();
    ASSERT_NE(m, nullptr);
    if (m->Signals[0].DataType == SampleType::Counter) {
      const size_t columns = m->Signals.size();
      std::vector<double> stored;
      for (size_t i = 0; i < expected.size(); ++i)
        if (i % columns != 0) stored.push_back(expected[i]);
      expected = stored;
    }
    const std::vector<double> values = StoredValues(*m);
    ASSERT_EQ(values.size(), expected.size());
    EXPECT_EQ(std::memcmp(values.data(), expected.data(), expected.size() * sizeof(double)), 0);
  }
  const Imported r = Import(many);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.samples, 30000u);
  EXPECT_EQ(r.types[0], SampleType::Counter);
  EXPECT_EQ(r.flags[0], 4u + 2u);
  EXPECT_EQ(r.flags[1], 0u) << "the late -5 ends rising";
  const tMeasurementNode* m = document_.GetFirstMeasurement();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Signals[1].Minimum, -5);
  EXPECT_EQ(m->Signals[1].Maximum, 29999);
  EXPECT_EQ(m->Signals[2].Minimum, 0);
  EXPECT_TRUE(std::signbit(m->Signals[2].Minimum)) << "the first zero, -0, stays the least value";
  EXPECT_EQ(m->Signals[2].Maximum, 16.9);
}

TEST(TextMeasurementLines, NormalizeAndFields) {
  EXPECT_EQ(TTextMeasurement::NormalizeNumbers("1,5 2,5", TextSeparator::kBlank), "1.5 2.5");
  EXPECT_EQ(TTextMeasurement::NormalizeNumbers("1.5d3 e5 2,5e-3", TextSeparator::kTab), "1.5E3 e5 2.5E-3");
  EXPECT_EQ(TTextMeasurement::Numbers("1.2 Ch3 -4E1 +.5 x"), (std::vector<double>{1.2, 3, -40, 0.5}));
  // As the C library reads them: a sign alone is no number, hexadecimal counts, 1e without digits is 1.
  EXPECT_EQ(TTextMeasurement::Numbers("+5 +-3 0x10 1e 7."), (std::vector<double>{5, -3, 16, 1, 7}));
  EXPECT_EQ(TTextMeasurement::Fields("a\t\t 'b' \t"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(TTextMeasurement::Fields("  \"x y\" z;w"), (std::vector<std::string>{"x y", "z", "w"}));
  EXPECT_EQ(TTextMeasurement::Fields("'open end"), (std::vector<std::string>{"open end"}));
  EXPECT_EQ(TTextMeasurement::Fields("\"a\" , 'b';\"c\""), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(TTextMeasurement::Fields("a ,b,,c"), (std::vector<std::string>{"a", "b", "", "c"}));
  // A doubled quote in a quoted name is one quote.
  EXPECT_EQ(TTextMeasurement::Fields("\"say \"\"hi\"\"\" 'it''s'"), (std::vector<std::string>{"say \"hi\"", "it's"}));
  EXPECT_EQ(TTextMeasurement::Fields("\"a \"\"b\"\"\"\t'c'"), (std::vector<std::string>{"a \"b\"", "c"}));
  // Where commas separate the columns, a decimal comma stands only in quotes; elsewhere a comma
  // before a digit is one.
  EXPECT_EQ(TTextMeasurement::NormalizeNumbers("0,1.5,2.5", TextSeparator::kComma), "0,1.5,2.5");
  EXPECT_EQ(TTextMeasurement::NormalizeNumbers("0,\"1,5\", \"2,5\",3,\"a, b\"", TextSeparator::kComma),
            "0,\"1.5\", \"2.5\",3,\"a, b\"");
  EXPECT_EQ(TTextMeasurement::NormalizeNumbers("0,5;21.0", TextSeparator::kSemicolon), "0.5;21.0");
  EXPECT_EQ(TTextMeasurement::NormalizeNumbers("0,5 21.0", TextSeparator::kBlank), "0.5 21.0");
}

// The temporary folder in a scratch folder of the test's own.
class TextImportFiles : public ::testing::Test {
 protected:
  qv::testing::ScratchDirectory scratch_;
  qv::testing::EnvironmentScope tmpdir_{"TMPDIR", scratch_.path().c_str()};
  std::string input_ = scratch_.File("run.txt");
  Document document_;
};

TEST_F(TextImportFiles, AnImportRemovesTheSampleFilesOfKilledImports) {
  const std::string stale = scratch_.File("TMPk1ll3d.TMP");
  ASSERT_TRUE(ReplaceFileContents(stale, std::string(65536, 'x')));
  ASSERT_TRUE(ReplaceFileContents(input_, "5 2\n3 4\n4 1\n"));
  std::string error;
  ASSERT_TRUE(ImportTextMeasurement(document_, input_, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(stale));
  // The new measurement's own file is held and stays.
  const tMeasurementNode* m = document_.GetFirstMeasurement();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(RemoveStaleTemporaryFiles(), 0u);
  EXPECT_EQ(StoredValues(*m), (std::vector<double>{5, 2, 3, 4, 4, 1}));
}

TEST_F(TextImportFiles, AFullDiskSaysSoAndWhereAndAddsNothing) {
  ASSERT_TRUE(ReplaceFileContents(input_, "a b\n1 2\n3 4\n"));
  ScopedOverride<FileCallFailure> full(SetFileCallFailure,
                                       [](FileCall call, const char*) { return call == FileCall::kWrite ? ENOSPC : 0; });
  std::string error;
  EXPECT_FALSE(ImportTextMeasurement(document_, input_, &error));
  EXPECT_EQ(error.rfind("The disk is full: the imported samples cannot be written to \"" + scratch_.path() + "/TMP", 0), 0u)
      << error;
  EXPECT_EQ(document_.GetFirstMeasurement(), nullptr);
}

// A text that is no measurement is refused with the reason and what a measurement holds; nothing is
// added. The cases the batch conversion does not reach from its own tests.
TEST_F(TextImportFiles, ATextThatIsNoMeasurementSaysWhy) {
  // UTF-16 as Windows editors save it, with and without the byte order mark.
  const auto utf16 = [](const std::string& text, bool mark) {
    std::string out = mark ? "\xFF\xFE" : "";
    for (char c : text) out += std::string{c, '\0'};
    return out;
  };
  const std::string utf16_reason = "is written in UTF-16, which is read only once it is saved as UTF-8 or ANSI text";
  const struct {
    const char* name;
    std::string content;
    std::string reason;
  } cases[] = {
      {"a line too long", "1 2\n" + std::string(65536, '3') + " 4\n", "has a line of 65536 characters or more"},
      {"separating commas, then decimal commas", "x,y\n0,1.5\n1,2.5\n2,5 3,5\n4,1.5\n",
       "separates its columns with commas (as line 2 shows), but line 4 separates its numbers with blanks and holds "
       "decimal commas"},
      // Four of five lines use commas: the one with semicolons is named, wherever the middle lies.
      {"a comma text with one semicolon row", "0,1.5,2\n1,2.5,3\n2;3,5;4\n3,4.5,5\n4,5.5,6\n",
       "separates its columns with commas (as line 1 shows), but line 3 separates its numbers with semicolons and "
       "holds decimal commas"},
      // Its cells read in their order would lose an empty one (2;;4 is 2 and 4).
      {"a comma text with one semicolon row without decimal commas", "0,1.5,2\n1,2.5,3\n2;3.5;4\n3,4.5,5\n4,5.5,6\n",
       "separates its columns with commas (as line 1 shows), but line 3 separates its numbers with semicolons"},
      // Blanks inside cells that semicolons separate: reading only a cell's first number would drop
      // the others without a word.
      {"two numbers in a semicolon cell", "0 1;2 3\n1 2;3 4\n2 3;4 5\n",
       "holds more than one number in cell 1 of line 1, where semicolons separate the columns and a cell holds one "
       "number"},
      {"two numbers in a later quoted cell", "t,v\n0,1\n1,\"2 3\"\n2,4\n",
       "holds more than one number in cell 2 of line 3, where commas separate the columns and a cell holds one number"},
      {"every column but one empty", "a;b;c\n1;;\n2;;\n3;;x\n",
       "holds numbers in only one of its 3 columns (the rest are empty in every row), where the time and a signal "
       "need two"},
      {"decimal commas, then separating commas", "x;y\n0;1,5\n1;2,5\n2,5,1\n3;1\n",
       "separates its columns with semicolons (as line 2 shows), but commas separate the numbers of line 4"},
      // Else 1,5 is a decimal comma, and a column of such numbers is one column.
      {"a column of decimal commas", "Wert\n1,5\n2,5\n3,5\n", "holds one column of numbers where the time and a signal need two"},
      {"UTF-16 with its mark", utf16("Time\tTemp\r\n0\t20.5\r\n10\t21.25\r\n20\t22\r\n", true), utf16_reason},
      {"UTF-16 without a mark", utf16("0\t20.5\n10\t21.25\n20\t22\n", false), utf16_reason},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ReplaceFileContents(input_, c.content));
    std::string error;
    EXPECT_FALSE(ImportTextMeasurement(document_, input_, &error));
    EXPECT_EQ(error, "\"" + input_ + "\" is no column text measurement: it " + c.reason + ". " + kColumnTextForm);
    EXPECT_EQ(document_.GetFirstMeasurement(), nullptr);
  }
}

class TextConversion : public ::testing::Test {
 protected:
  qv::testing::ScratchDirectory scratch_;
};

TEST_F(TextConversion, WritesADocumentThatOpensAgain) {
  const std::string input = scratch_.File("run.txt");
  ASSERT_TRUE(ReplaceFileContents(input, "Time\tForce\ns\tN\n0\t1.5\n0.1\t2.5\n0.2\t3.5\n"));
  std::string error;
  ASSERT_EQ(ConvertTextMeasurement(input, "", &error), 0) << error;
  Document reopened;
  ASSERT_TRUE(LoadKrxFile(reopened, scratch_.File("run.krx"), &error)) << error;
  const tMeasurementNode* m = reopened.GetFirstMeasurement();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->Signals.size(), 2u);
  EXPECT_EQ(m->Signals[1].Name, "Force");
  EXPECT_EQ(m->SampleCount, 3u);
  EXPECT_EQ(StoredValues(*m), (std::vector<double>{1.5, 2.5, 3.5}));
}

TEST_F(TextConversion, RefusesToOverwriteTheInputAndFailsLoudly) {
  const std::string input = scratch_.File("run.txt");
  ASSERT_TRUE(ReplaceFileContents(input, "1 2\n3 4\n"));
  std::string error;
  EXPECT_NE(ConvertTextMeasurement(input, input, &error), 0);
  EXPECT_FALSE(error.empty());
  const std::string krx = scratch_.File("old.krx");
  ASSERT_TRUE(ReplaceFileContents(krx, "1 2\n3 4\n"));
  EXPECT_NE(ConvertTextMeasurement(krx, "", &error), 0);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(krx, bytes));
  EXPECT_EQ(bytes, "1 2\n3 4\n");
  // A failed import leaves an existing output untouched.
  const std::string bad = scratch_.File("bad.txt");
  ASSERT_TRUE(ReplaceFileContents(bad, "no numbers\nhere\n"));
  const std::string out = scratch_.File("kept.krx");
  ASSERT_TRUE(ReplaceFileContents(out, "previous"));
  error.clear();
  EXPECT_NE(ConvertTextMeasurement(bad, out, &error), 0);
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(ReadWholeFile(out, bytes));
  EXPECT_EQ(bytes, "previous");
  // An output in a missing folder is an error, too.
  EXPECT_NE(ConvertTextMeasurement(input, scratch_.File("no/such/dir.krx"), &error), 0);
}

// Separated texts as spreadsheets write them, converted as the batch mode converts them and read
// back from the document: every value of every row (the computed time column too) is the text's, an
// empty cell keeps its column and holds its column's previous value (0 before the first), quotes hold
// a cell together, and commas between digits are decimal commas where blanks, tabs or semicolons
// separate the columns.
TEST_F(TextConversion, SeparatedTextsKeepEveryCellInItsColumn) {
  const struct {
    const char* name;
    const char* text;
    std::vector<std::vector<double>> rows;
    std::vector<std::string> names;
    std::string notice = {};
  } cases[] = {
      {"semicolons, empty cell in the middle of the first row", "a;b;c\n1;;3\n2;5;6\n3;7;9\n",
       {{1, 0, 3}, {2, 5, 6}, {3, 7, 9}}, {"a", "b", "c"}},
      {"commas, empty cell in the middle of a later row", "a,b,c\n1,4,3\n2,,6\n3,7,9\n",
       {{1, 4, 3}, {2, 4, 6}, {3, 7, 9}}, {"a", "b", "c"}},
      {"semicolons and decimal commas, empty first row cell", "t;a;b\n0,0;;1,5\n0,5;2;2,5\n1,0;3;3,5\n",
       {{0, 0, 1.5}, {0.5, 2, 2.5}, {1, 3, 3.5}}, {"t", "a", "b"}},
      {"empty first cells", "a;b;c\n;2;3\n4;5;6\n7;;9\n;1;1\n", {{0, 2, 3}, {4, 5, 6}, {7, 5, 9}, {7, 1, 1}}, {"a", "b", "c"}},
      {"empty last cell in the middle row, semicolons", "a;b;c\n1;2;3\n4;5;\n7;8;9\n",
       {{1, 2, 3}, {4, 5, 3}, {7, 8, 9}}, {"a", "b", "c"}},
      {"empty last cell in the middle row, commas", "a,b,c\n1,2,3\n4,5,\n7,8,9\n", {{1, 2, 3}, {4, 5, 3}, {7, 8, 9}}, {"a", "b", "c"}},
      {"empty last cell in the middle row, tabs", "a\tb\tc\n1\t2\t3\n4\t5\t\n7\t8\t9\n",
       {{1, 2, 3}, {4, 5, 3}, {7, 8, 9}}, {"a", "b", "c"}},
      {"empty last cells in the first rows", "a;b;c\n1;2;\n4;5;\n7;8;9\n5;1;2\n", {{1, 2, 0}, {4, 5, 0}, {7, 8, 9}, {5, 1, 2}},
       {"a", "b", "c"}},
      {"a separator at the end of every line", "a;b;c;\n1;2;3;\n4;;6;\n7;8;9;\n", {{1, 2, 3}, {4, 2, 6}, {7, 8, 9}},
       {"a", "b", "c"}},
      {"quoted decimal commas in a comma text", "\"time\",\"a\",\"c\"\n0,\"1,5\",2\n1,\"2,5\",3\n",
       {{0, 1.5, 2}, {1, 2.5, 3}}, {"time", "a", "c"}},
      {"quoted cells with semicolons", "\"Zeit\";\"Wert; roh\"\n\"0,5\";\"1,5\"\n\"1,5\";\"\"\n\"2,0\";\"-3,25\"\n",
       {{0.5, 1.5}, {1.5, 1.5}, {2, -3.25}}, {"Zeit", "Wert; roh"}},
      {"decimal commas with blanks, one number alone", "0 1\n1 2\n2,5 3\n3 4\n4,2\n",
       {{0, 1}, {1, 2}, {2.5, 3}, {3, 4}, {4.2, 4}}, {"Signal1", "Signal2"}},
      {"commas with blanks after them", "t,a,b\n0, 1.5, 2\n1,2.5,3\n2, 3.5,4\n", {{0, 1.5, 2}, {1, 2.5, 3}, {2, 3.5, 4}},
       {"t", "a", "b"}},
      {"decimal commas with tabs, empty last cell", "t\tv\n0,5\t1,25\n1,0\t2,5\n1,75\t\n",
       {{0.5, 1.25}, {1, 2.5}, {1.75, 2.5}}, {"t", "v"}},
      {"empty name cell", "a;;c\ns;V;A\n1;2;3\n4;5;6\n", {{1, 2, 3}, {4, 5, 6}}, {"a", "", "c"}},
      // A first line whose cells all begin with a letter names the columns, digits in them or not.
      {"names with digits, semicolons", "Ch1;Ch2;Ch3\n0;1,5;2\n1;2,5;3\n3;3,5;5\n", {{0, 1.5, 2}, {1, 2.5, 3}, {3, 3.5, 5}},
       {"Ch1", "Ch2", "Ch3"}},
      {"names with digits, commas", "Ch1,Ch2\n0,5\n1,7\n3,8\n", {{0, 5}, {1, 7}, {3, 8}}, {"Ch1", "Ch2"}},
      {"quoted names with digits, tabs", "\"T1\"\t\"P2\"\tK3\t\n0\t5\t1\t\n1\t7\t2\t\n3\t8\t4\t\n",
       {{0, 5, 1}, {1, 7, 2}, {3, 8, 4}}, {"T1", "P2", "K3"}},
      // A doubled quote in a quoted cell is one quote, and holds no separator.
      {"doubled quotes in quoted names", "\"say \"\"hi\"\"\";\"b\"\"; c\"\n1;2\n2;4\n4;7\n", {{1, 2}, {2, 4}, {4, 7}},
       {"say \"hi\"", "b\"; c"}},
      // A column empty in every row is left out and named; the others are imported.
      {"an empty column", "a;b;c\n1;;3\n2;;5\n4;;6\n", {{1, 3}, {2, 5}, {4, 6}}, {"a", "c"},
       "Column 2 (\"b\") is empty in every row and was not imported."},
      {"an empty first column and a time", ";t;v\n;0;2\n;1;5\n;2;9\n", {{0, 2}, {1, 5}, {2, 9}}, {"t", "v"},
       "Column 1 is empty in every row and was not imported."},
      // A last column empty in every row, where every row ends with the separator or without it.
      {"an empty last column", "Ch1;Ch2;Ch3\n0;1,5;\n1;2,5;\n3;3,5;\n", {{0, 1.5}, {1, 2.5}, {3, 3.5}}, {"Ch1", "Ch2"},
       "Column 3 (\"Ch3\") is empty in every row and was not imported."},
      {"an empty last column without separators", "t,a,b\ns,V,A\n0,1\n1,4\n3,2\n", {{0, 1}, {1, 4}, {3, 2}}, {"t", "a"},
       "Column 3 (\"b\") is empty in every row and was not imported."},
      {"two empty columns", "a,b,c,d\n,1,,5\n,2,,3\n,4,,4\n", {{1, 5}, {2, 3}, {4, 4}}, {"b", "d"},
       "Columns 1 (\"a\") and 3 (\"c\") are empty in every row and were not imported."},
      // Windows-1252 names whose bytes happen to be UTF-8 too (\xDF\x94 is U+07D4) keep their spelling.
      {"Windows-1252 names that read as UTF-8", "Ma\xDF\x94;Fu\xDF\x92\n1;2\n2;4\n4;7\n", {{1, 2}, {2, 4}, {4, 7}},
       {"Ma\xDF\x94", "Fu\xDF\x92"}},
  };
  const std::string input = scratch_.File("cells.txt");
  const std::string output = scratch_.File("cells.krx");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ReplaceFileContents(input, c.text));
    std::string error, notice;
    ASSERT_EQ(ConvertTextMeasurement(input, output, &error, &notice), 0) << error;
    EXPECT_EQ(notice, c.notice);
    Document document;
    ASSERT_TRUE(LoadKrxFile(document, output, &error)) << error;
    const tMeasurementNode* m = document.GetFirstMeasurement();
    ASSERT_NE(m, nullptr);
    const size_t columns = c.rows[0].size();
    ASSERT_EQ(m->Signals.size(), columns);
    ASSERT_EQ(m->SampleCount, c.rows.size());
    std::vector<std::string> names;
    for (const tMeasSignal& signal : m->Signals) names.push_back(signal.Name);
    EXPECT_EQ(names, c.names);
    const bool time_column = m->Signals[0].DataType == SampleType::Counter;
    const std::vector<double> stored = StoredValues(*m);
    ASSERT_EQ(stored.size(), c.rows.size() * (columns - (time_column ? 1 : 0)));
    std::vector<std::vector<double>> rows;
    for (size_t r = 0, at = 0; r < c.rows.size(); ++r) {
      std::vector<double>& row = rows.emplace_back();
      const double first = m->Signals[0].ScalePoints[0], step = m->Signals[0].ScalePoints[2] - first;
      if (time_column) row.push_back(first + static_cast<double>(r) * step);
      while (row.size() < columns) row.push_back(stored[at++]);
    }
    EXPECT_EQ(rows, c.rows);
  }
}

// A conversion of a recording (an idle 0/1 signal, a signal at 0.0 and a noise signal) cut at
// positions through the whole document: each cut after the rows begin opens with the whole rows
// before it, their bytes as written, and says how many of how many rows it kept.
TEST_F(TextConversion, AConvertedRecordingCutAnywhereInItsRowsOpensWithTheWholeRowsBeforeTheCut) {
  std::string text = "Time\tIdle\tZero\tNoise\ns\t-\t-\tV\n";
  uint32_t noise = 12345;
  for (int row = 0; row < 400; ++row) {
    noise = noise * 1103515245u + 12345u;
    text += std::to_string(row) + "\t" + std::to_string((row / 7) % 2) + "\t0.0\t" +
            std::to_string(static_cast<int>(noise >> 20) - 2048) + "\n";
  }
  const std::string input = scratch_.File("run.txt");
  ASSERT_TRUE(ReplaceFileContents(input, text));
  std::string error;
  ASSERT_EQ(ConvertTextMeasurement(input, "", &error), 0) << error;
  const std::string whole = scratch_.File("run.krx");
  Document written;
  ASSERT_TRUE(LoadKrxFile(written, whole, &error)) << error;
  const tMeasurementNode& m = *written.GetFirstMeasurement();
  const uint32_t start = m.Data.DataOffset;
  const uint64_t row = m.RowSize();
  ASSERT_EQ(m.SampleCount, 400u);
  ASSERT_EQ(m.Data.DataSize, 400 * row);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(whole, bytes));
  const std::string cut_file = scratch_.File("cut.krx");
  for (size_t cut = start; cut < bytes.size(); cut += 97) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    ASSERT_TRUE(ReplaceFileContents(cut_file, bytes.substr(0, cut)));
    ScriptedUserInterface ui;
    UserInterfaceScope scope(ui);
    Document d;
    ASSERT_TRUE(LoadKrxFile(d, cut_file, &error)) << error;
    const tMeasurementNode* kept = d.GetFirstMeasurement();
    ASSERT_NE(kept, nullptr);
    const uint64_t rows = std::min<uint64_t>((cut - start) / row, 400);
    EXPECT_EQ(kept->SampleCount, rows);
    ASSERT_EQ(kept->Data.DataSize, rows * row);
    EXPECT_EQ(bytes.compare(start, kept->Data.DataSize, bytes, kept->Data.DataOffset, kept->Data.DataSize), 0);
    ASSERT_EQ(ui.shown().size(), 1u);
    if (rows < 400) {
      EXPECT_NE(ui.shown()[0].text.find("M1: " + std::to_string(rows) + " of 400 rows"), std::string::npos)
          << ui.shown()[0].text;
    }
  }
}

}  // namespace
}  // namespace qv::app
