// The document and measurement functions of the module "KORAX", called from assembled scripts
// against a real main window and real documents on disk. The fixture document holds one measurement
// "Run" of ten records: signal A counts 0, 10, ... 90, signal B holds 3, 1, 5, 1, 5, 2, 2, 2, 2, 2.
#include "app/ui/qt/script_document_host.h"
// Before any Qt header: the fixture names a parameter like a Qt keyword.
#include "app/exchange/tests/measurement_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/scripting/handle_table.h"
#include "app/scripting/host_module.h"
#include "app/scripting/script_host.h"
#include "app/scripting/tests/script_files.h"
#include "app/ui/qt/main_form.h"
#include "model/document/document_file.h"
#include "model/driver/driver_directory.h"
#include "model/ui/ui_services.h"
#include "platform/desktop_text.h"
#include "platform/memory_status.h"
#include "platform/paths.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
#include "script/tests/test_values.h"
#include "testing/fake_device_manager_client.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"

namespace qv::app {
namespace {

using fixture::Records;
using fixture::Signal;

ScriptValue N(double number) { return ScriptValue(number); }
ScriptValue T(const std::string& text) { return ScriptValue(std::string_view(text)); }

// The name of the first measurement of the document in the file.
std::string StoredName(const std::string& file) {
  Document document;
  if (!LoadKrxFile(document, file)) return "unreadable";
  tMeasurementNode* m = document.GetFirstMeasurement();
  return m ? m->Name : "none";
}

class ScriptDocumentHostTest : public ::testing::Test {
 protected:
  ScriptDocumentHostTest() {
    fixture_file = AbsolutePath(dir.File("run.krx"));
    other_file = AbsolutePath(dir.File("other.krx"));
    WriteFixture(fixture_file);
    WriteFixture(other_file);
  }
  ~ScriptDocumentHostTest() override {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void WriteFixture(const std::string& file) {
    Records r;
    const int16_t b[] = {3, 1, 5, 1, 5, 2, 2, 2, 2, 2};
    for (uint16_t i = 0; i < 10; ++i) r.U16(static_cast<uint16_t>(10 * i)).I16(b[i]);
    std::unique_ptr<tMeasurement> made = fixture::MakeMeasurement(
        dir.File("samples.dat"), {Signal("A", "V", SampleType::U16, 2), Signal("B", "", SampleType::I16, 2)}, r.bytes());
    Document document;
    tMeasurement& m = *document.GetMeasurement(document.AddMeasurement(0));
    m.Name = "Run";
    m.Comment = "first";
    m.SampleInterval = made->SampleInterval;
    m.Signals.SetSize(made->Signals.size());
    for (size_t j = 0; j < made->Signals.size(); ++j) m.Signals[j] = made->Signals[j];
    m.Data = made->Data;
    m.SampleCount = made->SampleCount;
    ASSERT_TRUE(SaveToFileDirect(document, file));
  }

  // Runs host function `function` with the arguments from an assembled script.
  std::string Run(uint32_t function, const std::vector<ScriptValue>& arguments = {}) {
    const std::string path = testing::WriteListing(
        dir, "call.sx", testing::CallHost(function, static_cast<uint32_t>(arguments.size())));
    KoraxScript script;
    if (!script.Load(ScriptValue(path))) return "load error " + std::to_string(script.LastError());
    ScriptValue result;
    EXPECT_TRUE(script.Execute(0, ScriptValue::Array(arguments), result)) << script.LastError();
    return script::testing::Show(result.get());
  }

  Document* Active() {
    editor::TMDIChild* window = form.ActiveDocument();
    return window ? &window->document() : nullptr;
  }
  tMeasurementNode* Measurement(int n) { return Active()->GetMeasurementByIndex(n); }
  void DeleteClosedWindows() {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }

  qv::testing::SettingsScope settings;
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope{ui};
  qv::testing::ScratchDirectory dir;
  qv::testing::FakeDeviceManagerClient client;
  DriverDirectory drivers{&client};
  TMainForm form{[] { return false; }, &drivers};
  DocumentFunctionsScope functions{form};
  std::string fixture_file;
  std::string other_file;
};

TEST_F(ScriptDocumentHostTest, WithoutADocumentEveryFunctionGivesItsDefault) {
  struct Case {
    uint16_t function;
    std::vector<ScriptValue> arguments;
    const char* result;
  };
  const std::vector<Case> cases = {
      {2, {N(1)}, "0"},
      {3, {N(12345)}, "0"},  // an unknown handle, and no window active
      {4, {}, "0"},
      {5, {N(0), T("x")}, "\"\""},
      {6, {N(0), T("x")}, "\"\""},
      {7, {N(0), T(dir.File("x.txt"))}, "0"},
      {8, {N(0), T("rules.clc")}, "1"},
      {9, {N(0)}, "0"},
      {11, {N(1)}, "0"},
      {17, {}, "0"},
      {17, {T(dir.File("copy.krx"))}, "0"},
      {18, {}, "0"},
      {19, {N(0), T("k"), N(1)}, "0"},
      {20, {N(0), N(3)}, "0"},
      {21, {N(0), N(0), T("k"), N(1)}, "0"},
      {23, {N(0)}, "0"},
      {24, {N(0)}, "0"},
      {25, {N(0)}, "0"},
      {31, {T("k"), N(7)}, "0"},
      {32, {T("k"), N(7)}, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.function, c.arguments), c.result) << c.function;
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.txt")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("copy.krx")));
  EXPECT_EQ(form.DocumentWindowCount(), 0);
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(ScriptDocumentHostTest, IndexesOutOfRangeGiveTheDefaultAndChangeNothing) {
  ASSERT_NE(Run(1, {T(fixture_file)}), "0");
  ASSERT_EQ(Run(4), "1");
  for (double m : {-1.0, 1.0, 2147483647.0, -2147483648.0}) {
    struct Case {
      uint16_t function;
      std::vector<ScriptValue> arguments;
      const char* result;
    };
    const std::vector<Case> cases = {
        {5, {N(m), T("x")}, "\"\""},
        {6, {N(m), T("x")}, "\"\""},
        {7, {N(m), T(dir.File("x.txt"))}, "0"},
        {8, {N(m), T("rules.clc")}, "1"},
        {9, {N(m)}, "0"},
        {19, {N(m), T("k"), N(1)}, "0"},
        {20, {N(m), N(3)}, "0"},
        {21, {N(m), N(0), T("k"), N(1)}, "0"},
        {21, {N(0), N(m == 1.0 ? 2.0 : m), T("k"), N(1)}, "0"},  // signal index out of range
        {23, {N(m)}, "0"},
        {24, {N(m)}, "0"},
        {25, {N(m)}, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.function, c.arguments), c.result) << c.function << " m=" << m;
  }
  tMeasurementNode* m = Measurement(0);
  EXPECT_EQ(Run(4), "1");
  EXPECT_EQ(m->Name, "Run");
  EXPECT_EQ(m->Comment, "first");
  EXPECT_EQ(m->Signals.size(), 2u);
  EXPECT_TRUE(m->Properties.empty());
  EXPECT_TRUE(m->Signals[0].Properties.empty() && m->Signals[1].Properties.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.txt")));
  EXPECT_EQ(Active()->Modified, 0);
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(ScriptDocumentHostTest, SamplesSignalsAndRecordsOfAMeasurement) {
  ASSERT_NE(Run(1, {T(fixture_file)}), "0");
  EXPECT_EQ(Run(23, {N(0)}), "10");
  EXPECT_EQ(Run(23, {N(0), N(1)}), "10");
  EXPECT_EQ(Run(20, {N(0)}), "2");
  // Rows through the data the document file holds.
  EXPECT_EQ(Run(24, {N(0), N(9)}), "[[90, 2]]");
  EXPECT_EQ(Run(24, {N(0), N(9.5)}), "0");
  EXPECT_EQ(Run(24, {N(0), N(8.25)}), "[[82.5, 2]]");
  EXPECT_EQ(Run(24, {N(0), N(2), N(5.9)}), "[[20, 5], [30, 1], [40, 5]]");
  EXPECT_EQ(Run(24, {N(0)}), "[[0, 3]]");
  // Minimum and maximum: numbers as texts read by their leading number.
  EXPECT_EQ(Run(25, {N(0), N(1)}), "[1, 4]");
  EXPECT_EQ(Run(25, {N(0), T("1"), N(2), N(2)}), "[2, 2]");
  EXPECT_EQ(Run(25, {N(0), N(2)}), "[-1, -1]");
  EXPECT_EQ(Run(25, {N(0)}), "[0, 9]");

  // A new signal count replaces the signals and their nodes.
  tMeasurementNode* m = Measurement(0);
  EXPECT_EQ(Run(20, {N(0), N(3)}), "2");
  EXPECT_EQ(m->Signals.size(), 3u);
  EXPECT_EQ(m->Node->ChildCount(), 3u);
  EXPECT_EQ(Run(20, {N(0), N(0)}), "3");
  EXPECT_EQ(m->Signals.size(), 0u);
  EXPECT_EQ(m->Node->ChildCount(), 0u);
  EXPECT_EQ(Run(20, {N(0), N(-5)}), "0");  // a negative count changes nothing
  EXPECT_EQ(Run(24, {N(0)}), "[[]]");      // a record without signals is an empty row
}

// A signal count beyond what the memory can hold (a script's 1e9) is refused, not attempted.
TEST_F(ScriptDocumentHostTest, ASignalCountTheFreeMemoryCannotHoldChangesNothing) {
  ASSERT_NE(Run(1, {T(fixture_file)}), "0");
  ScopedOverride<MemoryStatusQuery> memory(SetMemoryStatusQuery, [] { return uint64_t{1} << 20; });
  tMeasurementNode* m = Measurement(0);
  EXPECT_EQ(Run(20, {N(0), N(100000)}), "2");
  EXPECT_EQ(m->Signals.size(), 2u);
  EXPECT_EQ(m->Node->ChildCount(), 2u);
  EXPECT_EQ(Active()->Modified, 0);
  EXPECT_EQ(Run(20, {N(0), N(3)}), "2");  // a count that fits goes through
  EXPECT_EQ(m->Signals.size(), 3u);
}

TEST_F(ScriptDocumentHostTest, NamesCommentsAndVariables) {
  ASSERT_NE(Run(1, {T(fixture_file)}), "0");
  tMeasurementNode* m = Measurement(0);
  const std::string caption = m->Node->Caption();
  EXPECT_EQ(caption, "M1: Run");
  // The name changes the node's caption at once; the comment leaves it.
  EXPECT_EQ(Run(5, {N(0)}), "\"Run\"");
  EXPECT_EQ(Run(5, {N(0), T("Renamed")}), "\"Run\"");
  EXPECT_EQ(Run(5, {N(0)}), "\"Renamed\"");
  EXPECT_EQ(m->Node->Caption(), "M1: Renamed");
  EXPECT_EQ(Run(6, {N(0)}), "\"first\"");
  EXPECT_EQ(Run(6, {N(0), T("second")}), "\"first\"");
  EXPECT_EQ(Run(6, {N(0)}), "\"second\"");
  EXPECT_EQ(m->Node->Caption(), "M1: Renamed");
  // A new name or comment is a change of the document: closing it would ask to save. The same
  // text again changes nothing.
  EXPECT_EQ(Active()->Modified, 1);
  Active()->Modified = 0;
  Run(5, {N(0), T("Renamed")});
  Run(6, {N(0), T("second")});
  EXPECT_EQ(Active()->Modified, 0);

  // A script's texts are UTF-8: a name it gives is stored in the suite's code page and shows in the
  // tree as given; a comment reaches it as the windows show it, a character the code page holds and
  // one it cannot hold alike ("ü 測定"), and comes back whole.
  EXPECT_EQ(Run(5, {N(0), T("Neu Pr\xC3\xBC" "f")}), "\"Renamed\"");
  EXPECT_EQ(m->Name, "Neu Pr\xFC" "f");
  EXPECT_EQ(m->Node->Caption(), "M1: Neu Pr\xFC" "f");
  EXPECT_EQ(Run(5, {N(0)}), "\"Neu Pr\xC3\xBC" "f\"");
  m->Comment = TextFromDesktopName(DesktopName("\xC3\xBC \xE6\xB8\xAC\xE5\xAE\x9A"));
  EXPECT_EQ(Run(6, {N(0), T("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x9A\x97")}), "\"\xC3\xBC \xE6\xB8\xAC\xE5\xAE\x9A\"");
  EXPECT_EQ(Run(6, {N(0)}), "\"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x9A\x97\"");
  // A script written in the code page gives single bytes: they are the code page's.
  Run(5, {N(0), T("Pr\xFC" "f")});
  EXPECT_EQ(m->Name, "Pr\xFC" "f");
  Run(5, {N(0), T("Renamed")});
  Run(6, {N(0), T("second")});
  Active()->Modified = 0;

  // Document variables: a missing key gives the second argument as it is, or the empty text.
  EXPECT_EQ(Run(31, {T("speed"), N(7)}), "7");
  EXPECT_EQ(Run(31, {T("speed"), T("none")}), "\"none\"");
  EXPECT_EQ(Run(31, {T("speed")}), "\"\"");
  EXPECT_EQ(Run(32, {T("speed"), N(12.5)}), "0");
  EXPECT_EQ(Run(32, {T("speed"), T("fast")}), "12.5");
  EXPECT_EQ(Run(31, {T("speed"), N(7)}), "\"fast\"");
  // A number key is an entry of its own.
  EXPECT_EQ(Run(32, {N(5), T("five")}), "0");
  EXPECT_EQ(Run(31, {T("5")}), "\"\"");
  EXPECT_EQ(Run(31, {N(5)}), "\"five\"");
  // An entry without value reads as missing.
  Active()->Properties[tVariant("empty")] = tVariant();
  EXPECT_EQ(Run(31, {T("empty"), N(3)}), "3");
  EXPECT_EQ(Run(32, {T("empty"), N(1)}), "0");

  // A variable's text is the suite's, as the variables editor shows it: the script's UTF-8 crosses.
  EXPECT_EQ(Run(32, {T("Ort"), T("M\xC3\xBCnchen \xE6\xB8\xAC")}), "0");
  EXPECT_EQ(FindVariantString(Active()->Properties, tVariant("Ort")), "M\xFCnchen \x81\xE6\xB8\xAC");
  EXPECT_EQ(Run(31, {T("Ort")}), "\"M\xC3\xBCnchen \xE6\xB8\xAC\"");

  // Measurement and signal variables return the old value and store a given new one.
  EXPECT_EQ(Run(19, {N(0), T("driver")}), "0");
  EXPECT_EQ(Run(19, {N(0), T("driver"), T("Anna")}), "0");
  EXPECT_EQ(Run(19, {N(0), T("driver")}), "\"Anna\"");
  EXPECT_EQ(Run(21, {N(0), N(1), T("unit"), T("bar")}), "0");
  EXPECT_EQ(Run(21, {N(0), N(1), T("unit")}), "\"bar\"");
  EXPECT_EQ(Run(21, {N(0), N(0), T("unit")}), "0");
  EXPECT_EQ(FindVariantString(m->Signals[1].Properties, tVariant("unit")), "bar");
  // Writing variables does not mark the document modified.
  EXPECT_EQ(Active()->Modified, 0);
}

TEST_F(ScriptDocumentHostTest, AddingExportingCalculatingAndDeletingMeasurements) {
  ASSERT_NE(Run(1, {T(fixture_file)}), "0");
  EXPECT_EQ(Run(18), "0");
  EXPECT_EQ(Run(4), "2");
  EXPECT_EQ(Measurement(1)->Node->Caption(), "M2");
  EXPECT_EQ(Run(23, {N(1)}), "0");
  EXPECT_EQ(Run(24, {N(1)}), "0");
  EXPECT_EQ(Run(25, {N(1)}), "[-1, -1]");
  // Export formats 0 to 2; the format is read only from exactly three arguments.
  EXPECT_EQ(Run(7, {N(0), T(dir.File("a.txt"))}), "1");
  EXPECT_EQ(fixture::ReadFile(dir.File("a.txt")).substr(0, 9), "A\tB\r\nV\t\r\n");
  EXPECT_EQ(Run(7, {N(0), T(dir.File("a.bin")), N(2)}), "1");
  EXPECT_EQ(std::filesystem::file_size(dir.File("a.bin")), 40u);
  EXPECT_EQ(Run(7, {N(0), T(dir.File("b.txt")), N(2), N(0)}), "1");
  EXPECT_EQ(fixture::ReadFile(dir.File("b.txt")).substr(0, 3), "A\tB");
  EXPECT_EQ(Run(7, {N(0), T(dir.File("c.out")), N(3)}), "0");
  EXPECT_EQ(Run(7, {N(0), T(dir.File("d.out")), N(-1)}), "0");
  EXPECT_FALSE(std::filesystem::exists(dir.File("c.out")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("d.out")));
  // A rule file that cannot be read is the engine's failure: a non-zero error number, nothing added.
  EXPECT_NE(Run(8, {N(0), T(dir.File("missing.clc"))}), "0");
  EXPECT_EQ(Run(4), "2");
  // While a chart window is open on the document (its first measurement records it) nothing is
  // deleted; otherwise deleting asks nothing.
  int chart_window = 0;
  Measurement(0)->ChartWindow = &chart_window;
  EXPECT_EQ(Run(9, {N(1)}), "0");
  EXPECT_EQ(Run(4), "2");
  Measurement(0)->ChartWindow = nullptr;
  EXPECT_EQ(Run(9, {N(0)}), "0");
  EXPECT_EQ(Run(4), "1");
  EXPECT_EQ(Measurement(0)->Node->Caption(), "M1");
  EXPECT_TRUE(ui.shown().empty() || ui.shown().back().kind != ScriptedUserInterface::Kind::Question);
}

TEST_F(ScriptDocumentHostTest, OpeningReusingAndBringingWindowsToTheTop) {
  int add_device = 0;
  form.AddDeviceCommand = [&] { ++add_device; };
  const std::string first = Run(1, {T(fixture_file)});
  ASSERT_NE(first, "0");
  EXPECT_EQ(Run(1, {T(fixture_file)}), first);  // reused
  const std::string second = Run(1, {T(fixture_file), N(0)});
  EXPECT_NE(second, first);
  EXPECT_EQ(form.DocumentWindowCount(), 2);
  EXPECT_EQ(add_device, 0);
  // A new document by name alone asks for its device; with a reuse flag it does not.
  const std::string untitled = Run(1, {T("")});
  EXPECT_EQ(add_device, 1);
  EXPECT_NE(Run(1, {T(""), N(1)}), "0");
  EXPECT_EQ(add_device, 1);
  EXPECT_EQ(form.DocumentWindowCount(), 4);
  // A file that cannot be opened: 0 after the main window's message.
  EXPECT_EQ(Run(1, {T(dir.File("gone.krx"))}), "0");
  ASSERT_EQ(ui.shown().size(), 1u);

  EXPECT_EQ(Run(3, {N(std::stod(first))}), first);
  EXPECT_EQ(form.ActiveDocument()->document().FileName, fixture_file);
  EXPECT_EQ(Run(3, {N(std::stod(untitled))}), untitled);
  // Unknown handles leave the active window.
  EXPECT_EQ(Run(3, {N(0)}), untitled);
  EXPECT_EQ(Run(3, {N(-1)}), untitled);
  EXPECT_EQ(Run(3, {N(987654)}), untitled);
  // A closed window's handle has ended.
  EXPECT_EQ(Run(2), "0");
  EXPECT_EQ(ScriptHandles().Find<Document>(std::stoll(untitled)), nullptr);
  const std::string now_active = Run(3, {N(std::stod(untitled))});
  EXPECT_NE(now_active, untitled);
  EXPECT_EQ(form.DocumentWindowCount(), 3);
}

TEST_F(ScriptDocumentHostTest, SavingTheActiveDocumentAndACopy) {
  ASSERT_NE(Run(1, {T(fixture_file)}), "0");
  Run(5, {N(0), T("Renamed")});
  // The new name made the document modified; the flag reads and is set by the argument.
  EXPECT_EQ(Run(11, {N(0)}), "1");
  EXPECT_EQ(Run(11), "0");
  EXPECT_EQ(Run(11, {N(1)}), "0");
  EXPECT_EQ(Run(11), "1");
  // A copy: written safely, the document keeps its file and its modified flag.
  const std::string copy = dir.File("copy.krx");
  EXPECT_EQ(Run(17, {T(copy)}), "1");
  EXPECT_EQ(StoredName(copy), "Renamed");
  EXPECT_EQ(StoredName(fixture_file), "Run");
  EXPECT_EQ(Active()->FileName, fixture_file);
  EXPECT_EQ(Run(11), "1");
  EXPECT_EQ(Run(17, {T(dir.File("no/such/folder/x.krx"))}), "0");
  // A copy over the document's own file: the samples are still found where the new file holds them,
  // although the longer name moved them.
  Run(5, {N(0), T("A much longer name than before, which moves the samples in the file")});
  EXPECT_EQ(Run(17, {T(fixture_file)}), "1");
  EXPECT_EQ(Run(24, {N(0), N(3)}), "[[30, 1]]");
  EXPECT_EQ(Run(25, {N(0), N(1)}), "[1, 4]");
  EXPECT_EQ(Run(11), "1");
  Run(5, {N(0), T("Renamed")});
  // Saving the document itself.
  EXPECT_EQ(Run(17), "1");
  EXPECT_EQ(StoredName(fixture_file), "Renamed");
  EXPECT_EQ(Run(11), "0");
  // The rows still come from the saved file.
  EXPECT_EQ(Run(24, {N(0), N(3)}), "[[30, 1]]");

  // An untitled document asks for a name: cancelled it is not saved.
  ASSERT_NE(Run(1, {T(""), N(1)}), "0");
  ui.AnswerText(std::nullopt);
  EXPECT_EQ(Run(17), "0");
  const std::string named = AbsolutePath(dir.File("named.krx"));
  ui.AnswerText(named);
  EXPECT_EQ(Run(17), "1");
  EXPECT_TRUE(std::filesystem::exists(named));
  EXPECT_EQ(Active()->FileName, named);
  EXPECT_FALSE(Active()->Untitled);
}

// A document damaged in its properties, opened through the main window: the measurement before the
// damage opens whole, the main window tells what was left out once, and a copy over the file asks
// first and leaves its bytes on No.
TEST_F(ScriptDocumentHostTest, ADamagedDocumentOpensWhatReadsWholeBeforeTheDamageAndSaveAsks) {
  Document whole;
  ASSERT_TRUE(LoadKrxFile(whole, fixture_file));
  whole.Properties[tVariant("Operator")] = tVariant("Ann");
  const std::string damaged_file = AbsolutePath(dir.File("damaged.krx"));
  ASSERT_TRUE(SaveToFileDirect(whole, damaged_file));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(damaged_file, bytes));
  // The properties' field id, count, key's field id and length: the field id becomes one the
  // format does not define.
  const size_t properties = bytes.find(std::string("\x06\x01\x01\x08Operator", 12));
  ASSERT_NE(properties, std::string::npos);
  bytes[properties] = '\x07';
  ASSERT_TRUE(ReplaceFileContents(damaged_file, bytes));

  ASSERT_NE(Run(1, {T(damaged_file)}), "0");
  ASSERT_EQ(Active()->FileName, damaged_file);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text.rfind("The document \"" + damaged_file + "\" cannot be opened whole. ", 0), 0u)
      << ui.shown()[0].text;
  EXPECT_EQ(Active()->LeftInFileEnd, Document::FileEnd::Damaged);
  ASSERT_EQ(Active()->MeasurementsRoot()->ChildCount(), 1u);
  EXPECT_EQ(Active()->GetFirstMeasurement()->SampleCount, 10u);
  EXPECT_TRUE(Active()->Properties.empty());

  ui.Answer(IDNO);
  EXPECT_EQ(Run(17, {T(damaged_file)}), "0");
  ASSERT_EQ(ui.shown().size(), 2u);
  EXPECT_NE(ui.shown()[1].text.find("\"" + damaged_file + "\" is damaged"), std::string::npos) << ui.shown()[1].text;
  std::string now;
  ASSERT_TRUE(ReadWholeFile(damaged_file, now));
  EXPECT_EQ(now, bytes);
}

// A copy saved over the document's own file that ended early when it was opened asks first, as
// File > Save does: No leaves the file's bytes, Yes writes what was opened.
TEST_F(ScriptDocumentHostTest, ACopyOverTheDocumentsOwnCutFileAsksFirst) {
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(fixture_file, bytes));
  const size_t rows = bytes.find(std::string("\x00\x00\x03\x00\x0a\x00\x01\x00", 8));
  ASSERT_NE(rows, std::string::npos);
  const std::string cut_file = AbsolutePath(dir.File("cut.krx"));
  const std::string part = bytes.substr(0, rows + 5 * 4 + 1);  // five whole rows and a byte
  ASSERT_TRUE(ReplaceFileContents(cut_file, part));
  ASSERT_NE(Run(1, {T(cut_file)}), "0");
  ASSERT_EQ(Active()->FileName, cut_file);
  ASSERT_EQ(ui.shown().size(), 1u);  // the file ends early

  ui.Answer(IDNO);
  EXPECT_EQ(Run(17, {T(cut_file)}), "0");
  ASSERT_EQ(ui.shown().size(), 2u);
  EXPECT_NE(ui.shown()[1].text.find("\"" + cut_file + "\" ended early"), std::string::npos) << ui.shown()[1].text;
  std::string now;
  ASSERT_TRUE(ReadWholeFile(cut_file, now));
  EXPECT_EQ(now, part);

  ui.Answer(IDYES);
  EXPECT_EQ(Run(17, {T(cut_file)}), "1");
  Document saved;
  ASSERT_TRUE(LoadKrxFile(saved, cut_file));
  EXPECT_EQ(saved.GetFirstMeasurement()->SampleCount, 5u);
}

TEST_F(ScriptDocumentHostTest, ClosingADocumentWithAndWithoutItsSaveFlag) {
  // Flag 0: closed without saving and without a question.
  ASSERT_NE(Run(1, {T(fixture_file)}), "0");
  Run(5, {N(0), T("Unsaved")});
  Run(11, {N(1)});
  Run(2, {N(0)});
  EXPECT_EQ(form.DocumentWindowCount(), 0);
  EXPECT_EQ(StoredName(fixture_file), "Run");
  EXPECT_TRUE(ui.shown().empty());

  // Flag 1: saved first.
  ASSERT_NE(Run(1, {T(fixture_file)}), "0");
  Run(5, {N(0), T("Saved")});
  Run(11, {N(1)});
  Run(2, {N(1)});
  EXPECT_EQ(form.DocumentWindowCount(), 0);
  EXPECT_EQ(StoredName(fixture_file), "Saved");
  EXPECT_TRUE(ui.shown().empty());

  // Without a flag the window asks; a cancel there does not keep it.
  ASSERT_NE(Run(1, {T(fixture_file)}), "0");
  Run(5, {N(0), T("Asked")});
  Run(11, {N(1)});
  ui.Answer(IDCANCEL);
  Run(2);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "Save modifications of \"" + fixture_file + "\"?");
  EXPECT_EQ(form.DocumentWindowCount(), 0);
  EXPECT_EQ(StoredName(fixture_file), "Saved");
  DeleteClosedWindows();
}

TEST_F(ScriptDocumentHostTest, ClosingTheProgramWithAndWithoutSavingTheDocuments) {
  form.show();
  ASSERT_NE(Run(1, {T(fixture_file)}), "0");
  Run(5, {N(0), T("Changed")});
  Run(11, {N(1)});
  ASSERT_NE(Run(1, {T(other_file)}), "0");
  Run(5, {N(0), T("Changed too")});
  Run(11, {N(1)});

  // Without an argument the main window's own close handling asks each window, and a cancel keeps
  // it open.
  ui.Answer(IDCANCEL);
  ui.Answer(IDCANCEL);
  Run(0);
  EXPECT_EQ(ui.shown().size(), 2u);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.DocumentWindowCount(), 2);

  // Flag 0: every document closes unsaved without a question.
  Run(0, {N(0)});
  DeleteClosedWindows();
  EXPECT_EQ(ui.shown().size(), 2u);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.DocumentWindowCount(), 0);
  EXPECT_EQ(StoredName(fixture_file), "Run");
  EXPECT_EQ(StoredName(other_file), "Run");
}

TEST_F(ScriptDocumentHostTest, ClosingTheProgramSavesEveryDocumentWithFlagOne) {
  form.show();
  ASSERT_NE(Run(1, {T(fixture_file)}), "0");
  Run(5, {N(0), T("Changed")});
  ASSERT_NE(Run(1, {T(other_file)}), "0");
  Run(5, {N(0), T("Changed too")});
  Run(11, {N(1)});
  Run(0, {N(1)});
  DeleteClosedWindows();
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.DocumentWindowCount(), 0);
  // Saved whether modified or not.
  EXPECT_EQ(StoredName(fixture_file), "Changed");
  EXPECT_EQ(StoredName(other_file), "Changed too");
}

}  // namespace
}  // namespace qv::app
