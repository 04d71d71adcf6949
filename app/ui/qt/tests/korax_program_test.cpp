// The program as main() puts it together, without the device manager: its menu commands and the
// main window's Window menu.
#include "app/ui/qt/korax_program.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStatusBar>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <tuple>

#include "app/exchange/text_measurement.h"
#include "app/ui/qt/main_form.h"
#include "app/ui/qt/program_icon.h"
#include "app/ui/qt/var_edit_form.h"
#include "gui/qt/binder.h"
#include "gui/qt/modal_display.h"
#include "model/calc/calc_progress.h"
#include "model/device/device.h"
#include "model/document/document.h"
#include "model/measurement/measurement.h"
#include "model/settings/settings.h"
#include "gui/qt/tests/access_keys.h"
#include "platform/desktop_text.h"
#include "model/ui/ui_services.h"
#include "testing/script_assembler.h"
#include "testing/settings_scope.h"

namespace qv::app {
namespace {

class KoraxProgramTest : public ::testing::Test {
 protected:
  KoraxProgramTest() { program.Start(); }

  // The entries the Window menu shows after its fixed items, as the user opens it.
  std::vector<QAction*> WindowList() {
    QMenu* menu = form.Menu("WindowMenu");
    Q_EMIT menu->aboutToShow();
    std::vector<QAction*> list;
    bool after_separator = false;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) after_separator = true;
      else if (after_separator) list.push_back(action);
    }
    return list;
  }

  testing::SettingsScope settings;
  KoraxProgram program{{}, false};
  TMainForm& form = program.main_form();
};

TEST_F(KoraxProgramTest, VariablesOpensTheEditorOnTheActiveDocumentWithTheMainWindowHidden) {
  editor::TMDIChild* child = form.OpenDocument("", true);
  ASSERT_NE(child, nullptr);
  std::string caption;
  bool main_window_visible = true;
  {
    gui::ModalAnswerScope answer([&](VarEditWindow& window) {
      caption = window.windowTitle().toStdString();
      main_window_visible = form.isVisible();
      return static_cast<int>(QDialog::Rejected);
    });
    form.Item("EditVariablesMenuItem")->trigger();
  }

  EXPECT_EQ(caption, std::string(kVarEditCaption) + child->Caption());
  EXPECT_FALSE(main_window_visible);
  EXPECT_TRUE(form.isVisible());
}

// The editor's caption names the document as the system spells its file, from View > Variables
// and from a chart window's Diagram > Variables... alike.
TEST_F(KoraxProgramTest, TheVariablesEditorsCaptionNamesTheDocumentAsSpelled) {
  editor::TMDIChild* child = form.OpenDocument("", true);
  ASSERT_NE(child, nullptr);
  const std::string path = "/data/Karte \xC3\xBC \xE6\xB8\xAC\xE5\xAE\x9A \xF0\x9F\x9A\x97.krx";
  child->SetCaption(path);
  const QString spelled = QString::fromUtf8(std::string(kVarEditCaption) + path);
  std::vector<QString> captions;
  gui::ModalAnswerScope answer([&](VarEditWindow& window) {
    captions.push_back(window.windowTitle());
    return static_cast<int>(QDialog::Rejected);
  });
  form.Item("EditVariablesMenuItem")->trigger();
  form.EditVariables(child->document(), child->Caption());
  EXPECT_EQ(captions, (std::vector<QString>{spelled, spelled}));
}

TEST_F(KoraxProgramTest, TheVariablesEditorShowsTheDocumentsTextsAndAnUneditedEnterStoresNothing) {
  editor::TMDIChild* child = form.OpenDocument("", true);
  ASSERT_NE(child, nullptr);
  Document& document = child->document();
  TKoraxVarAccess access(document);
  access.SetVariable(&access, -1, -1, "Site.Notes", 3, "25 \xB0""C\r\nsecond line");
  access.SetVariable(&access, -1, -1, "Site.Temp", 2, "25 \xB0""C");
  document.Modified = 0;

  std::vector<std::string> shown;
  {
    gui::ModalAnswerScope answer([&](VarEditWindow& window) {
      for (int i = 0; i < 2; ++i) {
        window.EnterPressed(false);  // into the value's editor
        const bool memo = window.Notebook()->currentWidget()->objectName() == "Text";
        shown.push_back(memo ? window.Memo()->toPlainText().toStdString() : window.StringEdit()->text().toStdString());
        window.EnterPressed(memo);  // confirmed without an edit (Ctrl+Enter in a multi-line text)
      }
      return static_cast<int>(QDialog::Rejected);
    });
    form.Item("EditVariablesMenuItem")->trigger();
  }

  EXPECT_EQ(shown, (std::vector<std::string>{"25 \u00B0C\nsecond line", "25 \u00B0C"}));
  EXPECT_EQ(document.Modified, 0);
  int type = 0;
  const void* value = nullptr;
  ASSERT_TRUE(access.GetVariable(&access, -1, -1, "Site.Notes", &type, &value));
  EXPECT_STREQ(static_cast<const char*>(value), "25 \xB0""C\r\nsecond line");
}

TEST_F(KoraxProgramTest, CalculationsShowTheProgressDialog) {
  std::unique_ptr<tCalcProgress> progress = CreateCalcProgress();
  EXPECT_NE(dynamic_cast<QDialog*>(progress.get()), nullptr);
}

// Counts the calculation progress dialogs shown while it watches the application's events.
class ProgressDialogWatcher : public QObject {
 public:
  ProgressDialogWatcher() { qApp->installEventFilter(this); }
  ~ProgressDialogWatcher() override { qApp->removeEventFilter(this); }
  int shown = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->objectName() == "CalcProgress") ++shown;
    return false;
  }
};

TEST_F(KoraxProgramTest, UpdateAutoCalcSignalsCalculatesTheDevicesSignalsWithTheProgressDialog) {
  // The summing module answers for the distance's module.
  const std::string modules = settings.File("CalcBin");
  std::filesystem::create_directories(modules);
  std::filesystem::copy_file(QV_CALC_SUM_MODULE, modules + "/sumt.so");
  ASSERT_TRUE(SetDirectory("CalcBin", modules));
  // A measurement with a speed signal in a document whose device derives the distance from it.
  const std::string text = settings.File("drive.txt");
  std::ofstream(text) << "Time\tSpeed\ns\tkm/h\n0\t36\n1\t36\n2\t72\n3\t72\n";
  std::string error;
  ASSERT_EQ(ConvertTextMeasurement(text, settings.File("drive.krx"), &error), 0) << error;
  editor::TMDIChild* child = form.OpenDocument(settings.File("drive.krx"), true);
  ASSERT_NE(child, nullptr);
  Document& document = child->document();
  auto device = std::make_unique<tDevice>();
  device->GPS.Enabled = 1;
  device->GPS.Inputs.SetSize(2);
  for (auto [i, name, code, unit] : {std::tuple{0, "Speed", 3u, "km/h"}, std::tuple{1, "Distance", 259u, "km"}}) {
    tGPSIn& input = device->GPS.Inputs[i];
    input.Name = tSimpleString(name);
    input.Unit = tSimpleString(unit);
    input.GpsValueId = code;
    input.Phys1 = input.Ref1 = 1.0;
  }
  document.AddChild(document.DevicesRoot(), "Device", std::move(device));

  ProgressDialogWatcher watcher;
  form.Item("UpdateAutoCalcSignals1")->trigger();
  EXPECT_EQ(watcher.shown, 1);
  EXPECT_EQ(form.statusBar()->currentMessage().toStdString(), "Update AutoCalc Signals: 1 measurement calculated.");
  ASSERT_EQ(document.MeasurementsRoot()->ChildCount(), 2u);
  const tMeasurementNode* result = document.GetMeasurementByIndex(1);
  EXPECT_EQ(result->Name, "AutoCalc");
  std::vector<std::string> names;
  for (const tMeasSignal& signal : result->Signals) names.push_back(signal.Name);
  EXPECT_NE(std::find(names.begin(), names.end(), "Distance"), names.end());
}

TEST_F(KoraxProgramTest, TheWindowMenuListsTheOpenDocumentsAndActivatesTheOneChosen) {
  EXPECT_TRUE(WindowList().empty());
  editor::TMDIChild* first = form.OpenDocument("", true);
  editor::TMDIChild* second = form.OpenDocument("", true);
  ASSERT_TRUE(first && second);

  std::vector<QAction*> list = WindowList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->text().toStdString(), "&1 " + first->Caption());
  EXPECT_EQ(list[1]->text().toStdString(), "&2 " + second->Caption());
  EXPECT_FALSE(list[0]->isChecked());
  EXPECT_TRUE(list[1]->isChecked());

  list[0]->trigger();
  EXPECT_EQ(form.ActiveDocument(), first);
  // Closed windows leave the list.
  form.CloseDocumentWindow(second->document().FileName);
  list = WindowList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0]->isChecked());
}

// QObject::receivers is protected; named through a class that makes it public it can be called on
// any object.
struct SignalReceivers : QObject {
  using QObject::receivers;
};

// Every entry of the menu and its sub-menus that the user can see and choose: "path" for each that
// runs nothing, and for each that is disabled without a status tip that says why.
void CollectInertItems(QMenu* menu, const QString& path, std::vector<std::string>& inert) {
  Q_EMIT menu->aboutToShow();
  for (QAction* action : menu->actions()) {
    if (action->isSeparator() || !action->isVisible()) continue;
    const QString name = path + " > " + action->text();
    if (QMenu* sub = action->menu()) {
      CollectInertItems(sub, name, inert);
      continue;
    }
    const int receivers = (action->*&SignalReceivers::receivers)(SIGNAL(triggered(bool)));
    if (action->isEnabled() ? receivers == 0 : !action->statusTip().startsWith("Not available:"))
      inert.push_back(name.toStdString());
  }
}

TEST_F(KoraxProgramTest, EveryMenuItemRunsACommandOrIsDisabledWithTheReason) {
  ASSERT_NE(form.OpenDocument("", true), nullptr);
  std::vector<std::string> inert;
  int menus = 0;
  for (QAction* top : form.menuBar()->actions()) {
    if (!top->isVisible() || !top->menu()) continue;
    ++menus;
    CollectInertItems(top->menu(), top->text(), inert);
  }
  EXPECT_EQ(menus, 6);
  EXPECT_EQ(inert, std::vector<std::string>{});
  // The programs beside KORAX are not beside this test.
  EXPECT_FALSE(form.Item("Dateiarchivierung1")->isEnabled());
  EXPECT_NE(form.Item("Dateiarchivierung1")->statusTip().indexOf("\"kra\""), -1);
}

TEST_F(KoraxProgramTest, TheMainWindowAndEachMenuOfferEveryAccessKeyOnce) {
  form.show();
  ASSERT_NE(form.OpenDocument("", true), nullptr);
  EXPECT_EQ(testing::AccessKeyClashes(form), std::vector<std::string>{});
  EXPECT_EQ(testing::MenuAccessKeyClashes(form), std::vector<std::string>{});
}

// The program's windows carry its icon, the document windows in the main window's area among them:
// their title bar draws it where the toolkit's own icon stood.
TEST_F(KoraxProgramTest, DocumentWindowsCarryTheProgramsIcon) {
  form.resize(800, 600);
  editor::TMDIChild* child = form.OpenDocument("", true);
  ASSERT_NE(child, nullptr);
  auto* frame = qobject_cast<QMdiSubWindow*>(child->parentWidget());
  ASSERT_NE(frame, nullptr);
  const QImage program = KoraxIcon().pixmap(16, 16).toImage();
  EXPECT_EQ(form.windowIcon().pixmap(16, 16).toImage(), program);
  EXPECT_EQ(frame->windowIcon().pixmap(16, 16).toImage(), program);
}

TEST_F(KoraxProgramTest, ArrangeIconsLinesUpMinimisedWindowsAndLeavesTheOthersInPlace) {
  form.resize(800, 600);
  editor::TMDIChild* open = form.OpenDocument("", true);
  editor::TMDIChild* iconic = form.OpenDocument("", true);
  ASSERT_TRUE(open && iconic);
  QWidget* open_frame = open->parentWidget();
  QWidget* iconic_frame = iconic->parentWidget();
  open_frame->setGeometry(30, 20, 300, 200);
  iconic_frame->showMinimized();
  iconic_frame->move(200, 100);

  form.Item("WindowArrangeItem")->trigger();
  EXPECT_EQ(open_frame->geometry(), QRect(30, 20, 300, 200));
  EXPECT_EQ(iconic_frame->x(), 0);
  EXPECT_EQ(iconic_frame->geometry().bottom() + 1, form.MdiArea()->viewport()->height());
}

TEST_F(KoraxProgramTest, ADocumentWindowMovedAndClosedReopensWhereItWas) {
  form.resize(900, 700);
  editor::TMDIChild* child = form.OpenDocument("", true);
  ASSERT_NE(child, nullptr);
  const QRect place(40, 30, 420, 320);
  child->parentWidget()->setGeometry(place);
  form.Item("FileCloseItem")->trigger();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(form.DocumentWindowCount(), 0);

  editor::TMDIChild* reopened = form.OpenDocument("", true);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->parentWidget()->geometry(), place);
}

// A script whose entry function calls KORAX function `function` with constant arguments (numbers,
// or texts in double quotes).
std::string HostCallListing(uint16_t function, const std::vector<std::string>& arguments) {
  std::string listing = "  .module builtins\n  .module KORAX 109\n";
  for (size_t i = 0; i < arguments.size(); ++i)
    listing += std::string(arguments[i][0] == '"' ? "  .string a" : "  .number a") + std::to_string(i) + " " +
               arguments[i] + "\n";
  listing += ".function main\n  push0\n  rtop 0\n";
  for (size_t i = 0; i < arguments.size(); ++i) listing += "  pushabs a" + std::to_string(i) + "\n";
  return listing + "  setn " + std::to_string(arguments.size()) + "\n  ext KORAX:" + std::to_string(function) +
         "\n  aresult\n  store\n  ret 0\n";
}

// Every command that changes a document marks it modified, whichever way it is given: File > Exit
// then asks to save it (and Cancel keeps the program and the document open).
TEST_F(KoraxProgramTest, EveryCommandThatChangesADocumentMakesFileExitAskToSaveIt) {
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope{ui};
  const std::string text = settings.File("run.txt");
  std::ofstream(text) << "Time\tTemp\ns\tC\n0\t20.5\n0.5\t21\n1\t21.5\n";
  const std::string document_file = settings.File("run.krx");
  const std::string blocks = settings.File("blocks.krx");
  std::string error;
  ASSERT_EQ(ConvertTextMeasurement(text, document_file, &error), 0) << error;
  ASSERT_EQ(ConvertTextMeasurement(text, blocks, &error), 0) << error;
  auto script = [&](uint16_t function, const std::vector<std::string>& arguments) {
    const qv::testing::AssembledListing assembled = qv::testing::AssembleListing(HostCallListing(function, arguments));
    EXPECT_TRUE(assembled.ok) << assembled.error;
    const std::string file = settings.File("command.sx");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << assembled.Build();
    ui.AnswerText(file);
    form.Item("Ausfhren1")->trigger();
  };
  auto import_on_measurement_blocks = [&](editor::TMDIChild& child, const std::string& file) {
    child.SelectNode(child.document().MeasurementsRoot());
    ui.AnswerText(file);
    form.Item("FileImportItem")->trigger();
  };

  struct Command {
    const char* name;
    std::function<void(editor::TMDIChild&)> run;
  };
  const Command commands[] = {
      {"File > Import of a text file", [&](editor::TMDIChild& child) { import_on_measurement_blocks(child, text); }},
      {"File > Import of another document's measurement blocks",
       [&](editor::TMDIChild& child) { import_on_measurement_blocks(child, blocks); }},
      {"a script renames a measurement", [&](editor::TMDIChild&) { script(5, {"0", "\"renamed\""}); }},
      {"a script sets a measurement's comment", [&](editor::TMDIChild&) { script(6, {"0", "\"checked\""}); }},
      {"a script adds a measurement", [&](editor::TMDIChild&) { script(18, {}); }},
      {"a script gives a measurement new signals", [&](editor::TMDIChild&) { script(20, {"0", "3"}); }},
      {"a script changes a device's flag \"Activate unused input signals\"",
       [&](editor::TMDIChild&) { script(16, {"0", "1"}); }},
  };
  for (const Command& command : commands) {
    SCOPED_TRACE(command.name);
    editor::TMDIChild* child = form.OpenDocument(document_file, true);
    ASSERT_NE(child, nullptr);
    Document& document = child->document();
    auto device = std::make_unique<tDevice>();
    device->Window = &document;
    document.AddChild(document.DevicesRoot(), "Device", std::move(device));
    document.Modified = 0;

    command.run(*child);
    EXPECT_EQ(document.Modified, 1);
    ui.Answer(IDCANCEL);
    form.Item("FileExitItem")->trigger();
    ASSERT_FALSE(ui.shown().empty());
    EXPECT_EQ(ui.shown().back().text, "Save modifications of \"" + child->Caption() + "\"?");
    EXPECT_EQ(form.DocumentWindowCount(), 1);
    ASSERT_TRUE(form.CloseDocumentWindow(document_file));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace qv::app

#include <QLabel>
#include <QTest>

#include "model/document/document_file.h"
#include "testing/described_device.h"
#include "testing/scratch_directory.h"

namespace qv::app {
namespace {

// The first node of the kind below the node given whose data passes the test.
TreeNode* ItemNode(TreeNode* node, int32_t kind, const std::function<bool(const tTreeNodeData&)>& test) {
  if (node->Kind() == kind && node->Data() && test(*node->Data())) return node;
  for (size_t i = 0; i < node->ChildCount(); ++i)
    if (TreeNode* found = ItemNode(node->Child(i), kind, test)) return found;
  return nullptr;
}

// A document window of the program, shown and active, holding a device whose first calculated
// signal "Q" is the source of its first display line "Temp".
class KoraxProgramEditing : public KoraxProgramTest {
 protected:
  void SetUp() override {
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    child = form.OpenDocument("", true);
    ASSERT_NE(child, nullptr);
    Document& document = child->document();
    device = maker.Add(document);
    ASSERT_NE(device, nullptr) << maker.error;
    ASSERT_FALSE(device->Calc.empty());
    ASSERT_FALSE(device->Display.Items.empty());
    device->Calc[0].Name = tSimpleString("Q");
    tDisplayItem& line = device->Display.Items[0];
    line.Mode = 2;
    line.Text = tSimpleString("Temp");
    line.Source = tSimpleString("Q");
    device->UpdateInputList();
    device->UpdateInputNames();
    device->UpdateOutputList();
    document.UpdateSubtreeCaptions(document.DevicesRoot());
    calc_node = ItemNode(document.DevicesRoot(), NodeKind::Calc,
                         [](const tTreeNodeData& data) { return data.ItemIndex() == 0; });
    display_node = ItemNode(document.DevicesRoot(), NodeKind::DisplayItem,
                            [&line](const tTreeNodeData& data) { return data.ItemAs<const tDisplayItem>() == &line; });
    ASSERT_TRUE(calc_node && display_node);
    name = child->findChild<QLineEdit*>("CalcItemName");
    ASSERT_NE(name, nullptr);
  }

  // Types the text into the calculated signal's name and presses Enter, as the user does.
  void EnterName(const char* text) {
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, text);
    QTest::keyClick(name, Qt::Key_Return);
  }

  testing::DescribedDeviceMaker maker;
  editor::TMDIChild* child = nullptr;
  tDevice* device = nullptr;
  TreeNode* calc_node = nullptr;
  TreeNode* display_node = nullptr;
  QLineEdit* name = nullptr;
};

TEST_F(KoraxProgramEditing, ADisplayLinesCaptionAndPageTitleFollowTheRenameOfItsSource) {
  const std::string before = display_node->Caption();
  ASSERT_NE(before.find("Temp [Q]"), std::string::npos) << before;
  child->SelectNode(calc_node);
  EnterName("Q2");
  ASSERT_STREQ(device->Calc[0].Name.text(), "Q2");
  EXPECT_STREQ(device->Display.Items[0].Source.text(), "Q2");
  EXPECT_EQ(display_node->Caption(), before.substr(0, before.find('[')) + "[Q2]");

  child->SelectNode(display_node);
  const std::string title = child->findChild<QLabel*>("NotebookTitle")->text().toStdString();
  EXPECT_EQ(title.substr(title.rfind('\\') + 1), display_node->Caption());
}

TEST_F(KoraxProgramEditing, CorrectedEntriesClearTheRequestToCorrectThem) {
  child->SelectNode(calc_node);
  // The name of another input of the device is refused.
  EnterName("oil");
  EXPECT_STREQ(device->Calc[0].Name.text(), "Q");
  EXPECT_EQ(form.statusBar()->currentMessage().toStdString(), editor::kInvalidEntriesHint);

  EnterName("Q2");
  EXPECT_STREQ(device->Calc[0].Name.text(), "Q2");
  EXPECT_NE(form.statusBar()->currentMessage().toStdString(), editor::kInvalidEntriesHint);
}

// File > Open: names that differ only in letter case are two files on Linux, and so two documents.
TEST_F(KoraxProgramTest, FileOpenOfANameInOtherLetterCaseOpensThatFile) {
  testing::ScratchDirectory folder;
  // (the scratch folder's name may hold "//", which the main window's file names do not)
  const std::string lower = std::filesystem::path(folder.File("stat.krx")).lexically_normal().string();
  const std::string upper = std::filesystem::path(folder.File("STAT.krx")).lexically_normal().string();
  for (const std::string& file : {lower, upper}) {
    Document document;
    ASSERT_TRUE(SaveToFileDirect(document, file));
  }
  editor::TMDIChild* first = form.OpenDocument(lower, true);
  ASSERT_NE(first, nullptr);
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope{ui};
  ui.AnswerText(upper);
  form.Item("FileOpenItem")->trigger();
  EXPECT_EQ(form.DocumentWindowCount(), 2);
  editor::TMDIChild* second = form.ActiveDocument();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->document().FileName, upper);
  EXPECT_EQ(form.FindDocumentWindow(upper), second);
  EXPECT_EQ(form.FindDocumentWindow(lower), first);
  // The same name again brings its own window forward.
  ui.AnswerText(lower);
  form.Item("FileOpenItem")->trigger();
  EXPECT_EQ(form.DocumentWindowCount(), 2);
  EXPECT_EQ(form.ActiveDocument(), first);
}

// The File menu's fixed items, as the user reads them.
TEST_F(KoraxProgramTest, TheFileMenuReadsAsWritten) {
  std::vector<std::string> captions;
  for (QAction* action : form.Menu("FileMenu")->actions())
    if (!action->isSeparator()) captions.push_back(action->text().toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{"&New", "&Open...", "Open &Measurement...", "&Save", "Save &as...",
                                                "&Close", "&Import...", "&Export...", "E&xit"}));
}

// Tools > Update AutoCalc Signals says what it did, or why there was nothing to do.
TEST_F(KoraxProgramTest, UpdateAutoCalcSignalsSaysWhyItDidNothing) {
  QAction* update = form.Item("UpdateAutoCalcSignals1");
  const auto said = [&] {
    update->trigger();
    return form.statusBar()->currentMessage().toStdString();
  };
  EXPECT_EQ(said(), "Update AutoCalc Signals: open a document first.");
  ASSERT_NE(form.OpenDocument("", true), nullptr);
  EXPECT_EQ(said(), "Update AutoCalc Signals: the document has no automatically calculated signals.");
}

}  // namespace
}  // namespace qv::app

namespace qv::app {
namespace {

// The command line as a user types it: a script that does not load, a folder, an empty file, a
// file that is gone and a document, the last two in a folder of non-ASCII name. Each that does not
// open says why in its own words; the document's name reads as the system spells it in its window,
// in the closed-files list, and opens again from there.
TEST(KoraxProgramCommandLine, EachArgumentThatDoesNotOpenSaysWhyAndNonAsciiNamesReadAsSpelt) {
  testing::SettingsScope settings;
  testing::ScratchDirectory folder;
  const std::string base = std::filesystem::path(folder.File("x")).lexically_normal().parent_path().string() + "/";
  const std::string bench = base + "Pr\xC3\xBC" "fstand";  // UTF-8, as the file system gives it
  std::filesystem::create_directories(bench);
  const std::string document = bench + "/\xC3\x96ldruck \xC3\xBC.krx";
  const std::string gone = bench + "/weg \xC3\xBC.krx";
  const std::string script = base + "job.sxw";
  const std::string folder_named = base + "folder.krx";
  const std::string empty = base + "empty.krx";
  {
    Document saved;
    ASSERT_TRUE(SaveToFileDirect(saved, document));
  }
  std::ofstream(script) << "no script";
  std::filesystem::create_directories(folder_named);
  std::ofstream{empty};

  ScriptedUserInterface ui;
  KoraxProgram program({script, folder_named, empty, gone, document}, false);
  {
    UserInterfaceScope ui_scope{ui};
    program.Start();
  }
  struct Case {
    std::string name, text;
  };
  const std::vector<Case> expected = {
      {"script", "Error 202: '" + script + "' is not a valid script file"},
      {"folder", "Cannot open " + folder_named + "\nThe file is a folder, not a file."},
      {"empty file", "Cannot open " + empty + "\nThe file is empty (0 bytes): it holds no document."},
      {"missing file", "Cannot open " + TextFromDesktopName(DesktopName(gone)) + "\nThe file does not exist."}};
  ASSERT_EQ(ui.shown().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(ui.shown()[i].text, expected[i].text) << expected[i].name;
  // Shown, the missing name reads as spelt.
  EXPECT_TRUE(gui::Binder::SuiteTextToQString(ui.shown()[3].text).contains(QString::fromUtf8("Pr\xC3\xBC" "fstand/weg \xC3\xBC.krx")));

  TMainForm& form = program.main_form();
  ASSERT_EQ(form.DocumentWindowCount(), 1);
  const QString spelt = QString::fromUtf8(document.c_str());
  EXPECT_TRUE(spelt.endsWith(QString::fromUtf8("Pr\xC3\xBC" "fstand/\xC3\x96ldruck \xC3\xBC.krx")));
  EXPECT_TRUE(form.ActiveDocument()->windowTitle().contains(QString::fromUtf8("\xC3\x96ldruck \xC3\xBC.krx")))
      << form.ActiveDocument()->windowTitle().toStdString();

  form.Item("FileCloseItem")->trigger();
  ASSERT_EQ(form.DocumentWindowCount(), 0);
  QAction* reopen = nullptr;
  for (QAction* action : form.Menu("FileMenu")->actions())
    if (action->text().startsWith("&1 ")) reopen = action;
  ASSERT_NE(reopen, nullptr);
  EXPECT_EQ(reopen->text(), "&1 " + spelt);
  reopen->trigger();
  ASSERT_EQ(form.DocumentWindowCount(), 1);
  EXPECT_EQ(form.ActiveDocument()->document().FileName, document);
}

}  // namespace
}  // namespace qv::app
