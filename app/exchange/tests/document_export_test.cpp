// The export command of a document through the scripted services: which node exports what, the
// merge order of the complete measurements, the proposed names, the shared "Export\Measurement"
// state, and a failed writer that reports and leaves no file.
#include "app/exchange/document_export.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "app/exchange/export_writers.h"
#include "app/exchange/tests/measurement_fixture.h"
#include "model/settings/config.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/scoped_override.h"
#include "platform/safe_file.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"

namespace qv::app {
namespace {

using namespace fixture;
using qv::testing::ScratchDirectory;

class Window : public DocumentWindow {
 public:
  bool ApplyChanges(TreeNode* node) override {
    applied.push_back(node);
    return accept;
  }
  bool ExecuteSaveDialog(const std::string&, std::string&) override { return false; }
  bool accept = true;
  std::vector<TreeNode*> applied;
};

class DocumentExportTest : public ::testing::Test {
 protected:
  // A measurement of the document: a time signal and one 16-bit signal of that name, four records,
  // sampled every interval_ms.
  TreeNode* AddMeasurement(const std::string& signal, double interval_ms, uint32_t records = 4) {
    TreeNode* node = doc.AddMeasurement(0);
    tMeasurement& m = *doc.GetMeasurement(node);
    const std::string file = scratch.File(signal + ".dat");
    Records r;
    for (uint32_t i = 0; i < records; ++i) r.U16(static_cast<uint16_t>(100 * i));
    std::unique_ptr<tMeasurement> made =
        MakeMeasurement(file, {TimeSignal(), Signal(signal, "V", SampleType::U16, 2)}, r.bytes(), interval_ms);
    m.Name = made->Name;
    m.SampleInterval = made->SampleInterval;
    m.Signals.SetSize(made->Signals.size());
    for (size_t j = 0; j < made->Signals.size(); ++j) m.Signals[j] = made->Signals[j];
    m.Data = made->Data;
    m.SampleCount = made->SampleCount;
    return node;
  }
  TreeNode* AddDevice() { return doc.AddChild(doc.DevicesRoot(), "DEV", std::make_unique<tDevice>()); }

  // Runs the command, the dialog answered with that file (relative to the scratch folder) and filter;
  // an empty name cancels the dialog.
  // (Without a dialog to answer, Run alone.)
  bool Run() { return command.ExportMeasurements(doc, window, "Window caption"); }
  bool Export(const std::string& file, int32_t filter_index) {
    ui.AnswerText(file.empty() ? std::optional<std::string>() : scratch.File(file));
    if (!file.empty()) ui.AnswerFilterIndex(filter_index);
    return command.ExportMeasurements(doc, window, "Window caption");
  }
  std::string FirstLine(const std::string& file) {
    const std::string text = ReadFile(scratch.File(file));
    return text.substr(0, text.find('\r'));
  }

  qv::testing::SettingsScope settings;
  ScratchDirectory scratch;
  ScriptedUserInterface ui;
  UserInterfaceScope scope{ui};
  Document doc;
  Window window;
  DocumentExport command;
};

TEST_F(DocumentExportTest, RootSelectedMergesWithTheShortestIntervalFirst) {
  AddMeasurement("A", 10.0);
  AddMeasurement("B", 1.0);
  AddMeasurement("C", 1.0);
  doc.Select(doc.MeasurementsRoot());
  const std::vector<const tMeasurement*> list = CollectExportList(doc);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->Signals[1].Name, "B");
  EXPECT_EQ(list[1]->Signals[1].Name, "A");
  EXPECT_EQ(list[2]->Signals[1].Name, "C");
  std::unique_ptr<tMeasurement> merged = CollectExportMeasurements(doc);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->Signals.size(), 4u);

  EXPECT_TRUE(Export("all.txt", kExportText));
  EXPECT_EQ(window.applied, std::vector<TreeNode*>{doc.MeasurementsRoot()});
  EXPECT_EQ(FirstLine("all.txt"), "Time\tB\tA\tC");
  EXPECT_EQ(FilesIn(scratch.path()), (std::vector<std::string>{"A.dat", "B.dat", "C.dat", "all.txt"}));
}

TEST_F(DocumentExportTest, WhatTheSelectionExports) {
  TreeNode* first = AddMeasurement("A", 1.0);
  TreeNode* second = AddMeasurement("B", 1.0);
  // A selected measurement (or a node inside it) is exported alone although others qualify.
  doc.Select(second);
  EXPECT_TRUE(Export("one.txt", kExportText));
  EXPECT_EQ(FirstLine("one.txt"), "Time\tB");

  // With one qualifying and one incomplete measurement the document's first one goes alone.
  doc.GetMeasurement(first)->SampleCount = 0;
  doc.Select(nullptr);
  EXPECT_TRUE(Export("first.txt", kExportText));
  EXPECT_EQ(FirstLine("first.txt"), "Time\tA");
  EXPECT_TRUE(window.applied.size() == 1);  // nothing selected: no pending edits to apply

  // A device node exports the device's parameter set through the installed exporter.
  TreeNode* device_node = AddDevice();
  std::vector<std::pair<tDevice*, int32_t>> exported;
  ScopedOverride<ParameterSetExporter> exporter(SetParameterSetExporter, [&](tDevice& d, const std::string& name, int32_t f, std::string*) {
    exported.emplace_back(&d, f);
    return ReplaceFileContents(name, "report");
  });
  doc.Select(device_node);
  EXPECT_TRUE(Export("device.can", kParameterCan));
  ASSERT_EQ(exported.size(), 1u);
  EXPECT_EQ(exported[0].first, doc.GetDevice(device_node));
  EXPECT_EQ(exported[0].second, kParameterCan);
  EXPECT_EQ(ui.shown().back().caption, "Save Device Settings as");

  // A typed extension of the list wins over the type the list still shows: a name ending in ".CAN"
  // gets a CAN description, not a report; a name without such an extension keeps the chosen type.
  const struct {
    const char* file;
    int32_t listed;
    int32_t written;
  } typed[] = {{"測定 🚗.CAN", kParameterReport, kParameterCan},
               {"ü.xy", kParameterCan, kParameterXy},
               {"ü.dat", kParameterCan, kParameterCan}};
  for (const auto& t : typed) {
    SCOPED_TRACE(t.file);
    exported.clear();
    EXPECT_TRUE(Export(t.file, t.listed));
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0].second, t.written);
  }
  EXPECT_EQ(ui.shown().back().filter,
            "Report Files (*.txt)|*.txt|CAN Descriptions (*.can)|*.can|Kurvoskriber Files (*.xy)|*.xy");
}

TEST_F(DocumentExportTest, ProposedNamesAndTheSharedDialogState) {
  AddMeasurement("A", 1.0);
  // Untitled: "*." and the default extension "xy"; the dialog opens on its file type.
  EXPECT_TRUE(Export("", 1));
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].caption, "Save Measurement as");
  EXPECT_EQ(ui.shown()[0].value, "*.xy");
  EXPECT_EQ(ui.shown()[0].filter_index, kExportXy);

  // A document saved as run1.krx proposes run1.xy (nothing chosen yet to remember).
  doc.FileName = "/elsewhere/tests/run1.krx";
  doc.Untitled = false;
  EXPECT_TRUE(Export("", 1));
  EXPECT_EQ(ui.shown()[1].value, "run1.xy");
  EXPECT_EQ(ui.shown()[1].filter_index, kExportXy);

  // A device export into a new folder: the next measurement export starts there with its filter
  // index, and proposes the extension of the file chosen there.
  std::filesystem::create_directory(scratch.File("new"));
  TreeNode* device_node = AddDevice();
  ScopedOverride<ParameterSetExporter> exporter(SetParameterSetExporter, [](tDevice&, const std::string& name, int32_t, std::string*) {
    return ReplaceFileContents(name, "report");
  });
  doc.Select(device_node);
  EXPECT_TRUE(Export("new/dev.can", kParameterCan));
  EXPECT_EQ(ui.shown()[2].value, "run1.txt");
  doc.Select(doc.MeasurementsRoot());
  EXPECT_TRUE(Export("", 1));
  EXPECT_EQ(ui.shown()[3].text, scratch.File("new"));
  EXPECT_EQ(ui.shown()[3].filter_index, kParameterCan);
  EXPECT_EQ(ui.shown()[3].value, "run1.xy");  // filter 2 of this dialog: "Kurvoskriber Files (*.xy)"

  // A text export chosen last opens on "Text Files (*.txt)" again with its extension.
  doc.Select(doc.MeasurementsRoot());
  EXPECT_TRUE(Export("again.txt", kExportText));
  EXPECT_TRUE(Export("", 1));
  EXPECT_EQ(ui.shown()[5].filter_index, kExportText);
  EXPECT_EQ(ui.shown()[5].value, "run1.txt");
}

// Cancel in the progress window is the user's choice, not a failure: no error box, the status bar
// says it was cancelled and what became of the file (one from before keeps its contents, a new one
// is not written), and the command counts as done.
TEST_F(DocumentExportTest, ACancelledExportSaysSoAndWhatWasKept) {
  // Enough records for the progress window to be asked again after its start.
  doc.Select(AddMeasurement("A", 1.0, 30000));
  struct Case {
    const char* file;
    int32_t format;
    bool existed;
    const char* sentence_end;
  };
  const Case cases[] = {
      {"old.txt", kExportText, true, " cancelled: the file keeps its previous contents."},
      {"new.txt", kExportText, false, " cancelled: no file was written."},
      {"old.xy", kExportXy, true, " cancelled: the file keeps its previous contents."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.existed) { ASSERT_TRUE(ReplaceFileContents(scratch.File(c.file), "older export")); }
    ui.CancelProgressAt(1);
    const size_t shown = ui.shown().size();
    EXPECT_TRUE(Export(c.file, c.format));
    ASSERT_FALSE(ui.progress_windows().empty());
    EXPECT_TRUE(ui.progress_windows().back()->cancelled);
    EXPECT_EQ(ui.shown().size(), shown + 1);  // the save dialog, and no message box
    EXPECT_EQ(ui.status_texts().back(), "Export to " + AbsolutePath(scratch.File(c.file)) + c.sentence_end);
    if (c.existed)
      EXPECT_EQ(ReadFile(scratch.File(c.file)), "older export");
    else
      EXPECT_FALSE(std::filesystem::exists(scratch.File(c.file)));
  }
  EXPECT_EQ(FilesIn(scratch.path()), (std::vector<std::string>{"A.dat", "old.txt", "old.xy"}));
}

// A measurement whose document another program rewrote since its samples were found there: the
// export is refused, and the message says why.
TEST_F(DocumentExportTest, AFileRewrittenUnderTheMeasurementIsRefusedWithTheReason) {
  TreeNode* node = AddMeasurement("A", 1.0);
  tMeasurement& m = *doc.GetMeasurement(node);
  m.Data.NoteDataFile();
  ASSERT_TRUE(ReplaceFileContents(m.Data.DataFile(), std::string(64, '\0')));
  doc.Select(node);
  EXPECT_FALSE(Export("rewritten.txt", kExportText));
  EXPECT_EQ(ui.shown().back().text, "Error during attempt to export Window caption\nThe samples of the measurement \"" +
                                        m.Name + "\" cannot be read: \"" + m.Data.DataFile() +
                                        "\" was changed by another program after they were read from it.");
  EXPECT_FALSE(std::filesystem::exists(scratch.File("rewritten.txt")));
}

// The export of several measurements whose merge fails says the merge's reason under the message.
TEST_F(DocumentExportTest, AFailedMergeSaysWhy) {
  AddMeasurement("A", 1.0);
  TreeNode* second = AddMeasurement("B", 1.0);
  const std::string gone = doc.GetMeasurement(second)->Data.DataFile();
  ASSERT_TRUE(std::filesystem::remove(gone));
  doc.Select(doc.MeasurementsRoot());
  EXPECT_FALSE(Export("merged.txt", kExportText));
  const std::string& text = ui.shown().back().text;
  EXPECT_EQ(text.rfind("Error during attempt to export Window caption\nthe sample data of ", 0), 0u) << text;
  EXPECT_NE(text.find("cannot be opened (\"" + gone + "\")"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(scratch.File("merged.txt")));
}

TEST_F(DocumentExportTest, FailedWriterReportsAndLeavesNoFile) {
  TreeNode* node = AddMeasurement("A", 1.0);
  // The ".xy" format needs a computed time signal first: this measurement has none.
  doc.GetMeasurement(node)->Signals[0].DataType = SampleType::U16;
  doc.GetMeasurement(node)->Signals[0].SampleSize = 2;
  doc.Select(node);
  EXPECT_FALSE(Export("fail.xy", kExportXy));
  ASSERT_EQ(ui.shown().size(), 2u);
  EXPECT_EQ(ui.shown()[1].kind, ScriptedUserInterface::Kind::MessageBox);
  EXPECT_EQ(ui.shown()[1].text, "Error during attempt to export Window caption");
  EXPECT_EQ(ui.shown()[1].caption, "Error");
  EXPECT_EQ(ui.shown()[1].flags, MB_OK | MB_ICONERROR);
  EXPECT_FALSE(std::filesystem::exists(scratch.File("fail.xy")));

  // An older file of that name stays as it was.
  ASSERT_TRUE(ReplaceFileContents(scratch.File("old.xy"), "older export"));
  EXPECT_FALSE(Export("old.xy", kExportXy));
  EXPECT_EQ(ReadFile(scratch.File("old.xy")), "older export");

  // A text export that fails at the very end, when the file is put in place beside the window's
  // thread, is reported the same way and leaves nothing.
  {
    ScopedOverride<FileCallFailure> no_rename(SetFileCallFailure, [](FileCall call, const char* path) {
      return call == FileCall::kRename && std::string(path).find("/.end.txt.") != std::string::npos ? EIO : 0;
    });
    EXPECT_FALSE(Export("end.txt", kExportText));
  }
  EXPECT_EQ(ui.shown().back().text, "Error during attempt to export Window caption");
  EXPECT_EQ(ui.shown().back().flags, MB_OK | MB_ICONERROR);
  EXPECT_EQ(FilesIn(scratch.path()), (std::vector<std::string>{"A.dat", "old.xy"}));

  // The device operations' parameter export says why it failed, on a line of its own: a CAN
  // description of a device without a named input, a report into a folder that is not there.
  {
    ScopedOverride<ParameterSetExporter> real(SetParameterSetExporter, ExportParameterSet);
    doc.Select(AddDevice());
    EXPECT_FALSE(Export("dev.can", kParameterCan));
    EXPECT_EQ(ui.shown().back().text, std::string("Error during attempt to export Window caption\n") + kNoNamedInputText);
    EXPECT_FALSE(Export("missing/dev.txt", kParameterReport));
    EXPECT_EQ(ui.shown().back().text.rfind("Error during attempt to export Window caption\ncannot ", 0), 0u)
        << ui.shown().back().text;
    EXPECT_NE(ui.shown().back().text.find("No such file or directory"), std::string::npos);
  }

  // Without a parameter-set exporter a device export fails the same way and writes nothing.
  ScopedOverride<ParameterSetExporter> none(SetParameterSetExporter, {});
  doc.Select(AddDevice());
  EXPECT_FALSE(Export("dev.txt", kParameterReport));
  EXPECT_EQ(ui.shown().back().caption, "Error");
  EXPECT_FALSE(std::filesystem::exists(scratch.File("dev.txt")));
}

TEST_F(DocumentExportTest, NothingToExportRefusedEditsAndCancel) {
  EXPECT_FALSE(Run());  // no devices, no measurements
  EXPECT_TRUE(ui.shown().empty());

  TreeNode* node = AddMeasurement("A", 1.0);
  doc.Select(node);
  window.accept = false;
  EXPECT_FALSE(Run());
  EXPECT_TRUE(ui.shown().empty());

  window.accept = true;
  EXPECT_TRUE(Export("", 1));  // cancelled
  EXPECT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(FilesIn(scratch.path()), std::vector<std::string>{"A.dat"});
}

TEST(ExportMerge, WhatQualifies) {
  ScratchDirectory scratch;
  Records r;
  r.U16(1).U16(2);
  struct Case {
    const char* what;
    std::function<void(tMeasurement&)> change;
    bool qualifies;
  } cases[] = {
      {"complete", [](tMeasurement&) {}, true},
      {"interval 0", [](tMeasurement& m) { m.SampleInterval.Set(0, 0.0); }, false},
      {"no samples", [](tMeasurement& m) { m.SampleCount = 0; }, false},
      {"first signal not a counter", [](tMeasurement& m) { m.Signals[0].DataType = SampleType::U16; }, false},
      {"no signal with bytes", [](tMeasurement& m) { m.Signals[1].SampleSize = 0; }, false},
      {"no signals", [](tMeasurement& m) { m.Signals.SetSize(0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = MakeMeasurement(scratch.File("m.dat"), {TimeSignal(), Signal("A", "V", SampleType::U16, 2)}, r.bytes());
    c.change(*m);
    EXPECT_EQ(QualifiesForExportMerge(*m), c.qualifies);
  }
}

}  // namespace
}  // namespace qv::app
