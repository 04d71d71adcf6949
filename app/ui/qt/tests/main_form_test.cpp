#include "app/ui/qt/main_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

#include "app/exchange/export_writers.h"
#include "app/scripting/script_host.h"
#include "testing/script_assembler.h"
#include "app/ui/qt/script_chart_host.h"
#include "app/ui/qt/tests/saved_measurement_document.h"
#include "chartwin/window/qt/chart_form.h"
#include "gui/qt/modal_display.h"
#include "gui/qt/progress_window.h"
#include "gui/qt/wait_window.h"
#include "gui/qt/qt_user_interface.h"
#include "gui/qt/tests/window_thread_watch.h"
#include "devclient/qdm_notify_event.h"
#include "model/document/document_file.h"
#include "model/files/disk_space.h"
#include "model/driver/driver_directory.h"
#include "model/measurement/measurement.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
#include "testing/fake_device_manager_client.h"
#include "gui/dialogs/qt/select_device_par_dialog.h"
#include "model/devicerecord/document_devices.h"
#include "model/driver/add_device.h"
#include "model/driver/tests/driver_test_support.h"
#include "testing/environment_scope.h"
#include "testing/settings_scope.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;

class MainFormTest : public ::testing::Test {
 protected:
  testing::SettingsScope settings;
  ScriptedUserInterface user_interface;
  UserInterfaceScope interface_scope{user_interface};
  testing::FakeDeviceManagerClient client;
  DriverDirectory drivers{&client};
  bool script_mode = false;

  std::string SavedDocument(const std::string& name) {
    Document document;
    std::string file = AbsolutePath(settings_files.File(name));
    EXPECT_TRUE(SaveToFileDirect(document, file));
    return file;
  }
  testing::ScratchDirectory settings_files;
};

TEST_F(MainFormTest, DocumentItemsEnableWithTheFirstWindowAndNewWindowsAreNumbered) {
  TMainForm form([this] { return script_mode; }, &drivers);
  EXPECT_EQ(form.windowTitle(), "KORAX");
  for (const char* item : kDocumentItems) EXPECT_FALSE(form.Item(item)->isEnabled()) << item;
  EXPECT_TRUE(form.Item("FileNewItem")->isEnabled());
  EXPECT_FALSE(form.Item("Gertesuchen1")->isVisible());

  editor::TMDIChild* first = form.OpenDocument("", true);
  editor::TMDIChild* second = form.OpenDocument("", true);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Caption(), "NONAME1");
  EXPECT_EQ(second->Caption(), "NONAME2");
  EXPECT_TRUE(second->document().Untitled);
  EXPECT_EQ(form.DocumentWindowCount(), 2);
  for (const char* item : kDocumentItems) EXPECT_TRUE(form.Item(item)->isEnabled()) << item;

  // Closing every window disables the items again; the numbering goes on.
  EXPECT_TRUE(form.CloseDocumentWindow("NONAME1"));
  EXPECT_TRUE(form.CloseDocumentWindow("NONAME2"));
  QApplication::processEvents();
  EXPECT_EQ(form.DocumentWindowCount(), 0);
  EXPECT_FALSE(form.Item("FileSaveItem")->isEnabled());
  EXPECT_EQ(form.OpenDocument("", true)->Caption(), "NONAME3");
}

// A document window opens at its starting size; the size and maximised state it had when it closed
// come back with the next window, and leaving the maximised state gives back the size it had before.
TEST_F(MainFormTest, TheDocumentWindowsSizeAndMaximisedStateComeBackWithTheNextWindow) {
  TMainForm form([this] { return script_mode; }, &drivers);
  form.resize(1200, 900);
  form.show();
  editor::TMDIChild* first = form.OpenDocument("", true);
  ASSERT_NE(first, nullptr);
  auto* frame = qobject_cast<QMdiSubWindow*>(first->parentWidget());
  ASSERT_NE(frame, nullptr);
  EXPECT_GE(first->width(), 691);
  EXPECT_GE(first->height(), 406);

  const QRect normal(30, 20, 520, 330);
  frame->setGeometry(normal);
  frame->showMaximized();
  ASSERT_TRUE(frame->isMaximized());
  EXPECT_TRUE(frame->close());
  QApplication::processEvents();

  editor::TMDIChild* next = form.OpenDocument("", true);
  ASSERT_NE(next, nullptr);
  auto* next_frame = qobject_cast<QMdiSubWindow*>(next->parentWidget());
  EXPECT_TRUE(next_frame->isMaximized());
  next_frame->showNormal();
  EXPECT_EQ(next_frame->geometry(), normal);

  // Closed in the normal state, the next window comes back normal at that place and size.
  const QRect moved(60, 40, 600, 360);
  next_frame->setGeometry(moved);
  EXPECT_TRUE(next_frame->close());
  QApplication::processEvents();
  auto* last_frame = qobject_cast<QMdiSubWindow*>(form.OpenDocument("", true)->parentWidget());
  EXPECT_FALSE(last_frame->isMaximized());
  EXPECT_EQ(last_frame->geometry(), moved);
}

// A new document window shows every page whole (the units beside the values) where the area allows,
// and never grows beyond the main window's area.
TEST_F(MainFormTest, ANewDocumentWindowShowsItsLargestPageWholeWithinTheArea) {
  TMainForm form([this] { return script_mode; }, &drivers);
  form.resize(2400, 1600);
  form.show();
  auto* area = form.findChild<QMdiArea*>();
  ASSERT_NE(area, nullptr);
  editor::TMDIChild* child = form.OpenDocument("", true);
  ASSERT_NE(child, nullptr);
  auto* notebook = child->findChild<QStackedWidget*>("Notebook");
  ASSERT_NE(notebook, nullptr);
  QSize largest(0, 0);
  for (int i = 0; i < notebook->count(); ++i) largest = largest.expandedTo(notebook->widget(i)->sizeHint());
  ASSERT_GT(largest.width(), 0);
  // The window asks for the tree beside the largest page, and gets it as far as the area allows.
  const int tree = child->findChild<QWidget*>("TreePanel")->width();
  EXPECT_GE(child->sizeHint().width(), tree + largest.width());
  EXPECT_GE(child->width(), tree + largest.width()) << "the area is wide enough here";
  EXPECT_GE(child->sizeHint().height(), largest.height());
  QWidget* frame = child->parentWidget();
  const QSize viewport = area->viewport()->size();
  EXPECT_EQ(frame->width(), std::max(std::min(frame->sizeHint().width(), viewport.width()), frame->minimumSizeHint().width()));
  EXPECT_EQ(frame->height(), std::max(std::min(frame->sizeHint().height(), viewport.height()), frame->minimumSizeHint().height()));
}

TEST_F(MainFormTest, AFileThatCannotBeReadIsReportedAndLeavesNoWindow) {
  TMainForm form([this] { return script_mode; }, &drivers);
  const std::string missing = AbsolutePath(settings_files.File("gone.krx"));
  user_interface.Answer(IDOK);
  EXPECT_EQ(form.OpenDocument(missing, true), nullptr);
  EXPECT_EQ(form.DocumentWindowCount(), 0);
  ASSERT_EQ(user_interface.shown().size(), 1u);
  // The name, then the reason.
  EXPECT_EQ(user_interface.shown()[0].text, "Cannot open " + missing + "\nThe file does not exist.");
  EXPECT_EQ(user_interface.shown()[0].caption, "Error");

  // A foreign file whose outside converter is not installed says so.
  const std::string curves = AbsolutePath(settings_files.File("run.xy"));
  std::ofstream(curves) << "curves";
  EXPECT_EQ(form.OpenDocument(curves, true), nullptr);
  ASSERT_EQ(user_interface.shown().size(), 2u);
  EXPECT_NE(user_interface.shown()[1].text.find("\"xy2krx\""), std::string::npos) << user_interface.shown()[1].text;
  EXPECT_NE(user_interface.shown()[1].text.find("not part of this suite"), std::string::npos);
}

// File > Open of a column text says where such files come in: the reader's reason stays, and the
// way to import it follows. A damaged document says nothing of text files.
TEST_F(MainFormTest, OpeningATextFileSaysThatTextFilesComeInThroughTheImport) {
  TMainForm form([this] { return script_mode; }, &drivers);
  const std::string text_file = AbsolutePath(settings_files.File("run.txt"));
  const std::string damaged = AbsolutePath(settings_files.File("damaged.krx"));
  std::ofstream(text_file) << "Time\tTemp\ns\tC\n0\t20.5\n";
  std::ofstream(damaged) << "Time\tTemp\ns\tC\n0\t20.5\n";
  for (const std::string& file : {text_file, damaged}) {
    user_interface.AnswerText(file);
    form.Item("FileOpenItem")->trigger();
    EXPECT_EQ(form.DocumentWindowCount(), 0);
    ASSERT_EQ(user_interface.shown().back().caption, "Error");
  }
  const std::vector<std::string> lines = {
      "Cannot open " + text_file, "The file is not a document: its first bytes are wrong.",
      "Text files come in through File > Import with \"Measurement Blocks\" selected in a document's tree."};
  const auto& shown = user_interface.shown();
  ASSERT_EQ(shown.size(), 4u) << "each file dialog, then its message";
  std::string expected;
  for (const std::string& line : lines) expected += (expected.empty() ? "" : "\n") + line;
  EXPECT_EQ(shown[1].text, expected);
  EXPECT_EQ(shown[3].text, "Cannot open " + damaged + "\n" + lines[1]);
}

TEST_F(MainFormTest, NineClosedFilesStandNewestFirstBetweenTheFixedItemsAndExit) {
  TMainForm form([this] { return script_mode; }, &drivers);
  QMenu* file = form.Menu("FileMenu");
  EXPECT_EQ(file->actions().size(), 11);
  for (int i = 1; i <= 10; ++i) form.AddClosedFile("/d/f" + std::to_string(i) + ".krx");
  QList<QAction*> actions = file->actions();
  ASSERT_EQ(actions.size(), 21);
  EXPECT_EQ(actions[10]->text(), "&1 /d/f10.krx");
  EXPECT_EQ(actions[18]->text(), "&9 /d/f2.krx");
  EXPECT_TRUE(actions[19]->isSeparator());
  EXPECT_EQ(actions[20]->objectName(), "FileExitItem");

  // An entry whose file has gone is dropped silently when chosen.
  actions[10]->trigger();
  EXPECT_EQ(file->actions().size(), 20);
  EXPECT_EQ(file->actions()[10]->text(), "&1 /d/f9.krx");
  EXPECT_TRUE(user_interface.shown().empty());
}

TEST_F(MainFormTest, ClosedFilesComeBackWithTheNextMainWindow) {
  {
    TMainForm form([this] { return script_mode; }, &drivers);
    form.AddClosedFile("/d/a.krx");
    form.AddClosedFile("/d/b.krx");
  }
  TMainForm form([this] { return script_mode; }, &drivers);
  QList<QAction*> actions = form.Menu("FileMenu")->actions();
  ASSERT_EQ(actions.size(), 14);
  EXPECT_EQ(actions[10]->text(), "&1 /d/b.krx");
  EXPECT_EQ(actions[11]->text(), "&2 /d/a.krx");
}

TEST_F(MainFormTest, DeviceManagerNotificationRefreshesTheDeviceLists) {
  TMainForm form([this] { return script_mode; }, &drivers);
  int port_lists = 0;
  form.UpdateDevicePortList = [&](editor::TMDIChild&, uint32_t) { ++port_lists; };
  const int before = client.updates;
  QApplication::postEvent(&form, new QdmNotifyEvent(kDeviceManagerNotification, 7));
  QApplication::processEvents();
  EXPECT_EQ(client.updates, before + 1);
  EXPECT_EQ(port_lists, 0);  // no document window active

  form.show();
  editor::TMDIChild* child = form.OpenDocument("", true);
  ASSERT_NE(child, nullptr);
  std::vector<editor::TMDIChild*> refreshed;
  form.UpdateDevicePortList = [&](editor::TMDIChild& window, uint32_t) { refreshed.push_back(&window); };
  QApplication::postEvent(&form, new QdmNotifyEvent(kDeviceManagerNotification, 8));
  QApplication::processEvents();
  EXPECT_EQ(client.updates, before + 2);
  EXPECT_EQ(refreshed, std::vector<editor::TMDIChild*>{child});

  // Another program's window has the focus (the device manager's, say): Qt makes no subwindow
  // active, and the report still reaches the document's device page.
  QEvent deactivated(QEvent::ApplicationDeactivate);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &deactivated);
  ASSERT_EQ(form.findChild<QMdiArea*>()->activeSubWindow(), nullptr);
  QApplication::postEvent(&form, new QdmNotifyEvent(kDeviceManagerNotification, 9));
  QApplication::processEvents();
  EXPECT_EQ(refreshed, (std::vector<editor::TMDIChild*>{child, child}));
  QEvent activated(QEvent::ApplicationActivate);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &activated);
}

TEST_F(MainFormTest, ScriptModeRefusesToCloseTheMainWindow) {
  script_mode = true;
  TMainForm form([this] { return script_mode; }, &drivers);
  form.show();
  EXPECT_FALSE(form.close());
  script_mode = false;
  EXPECT_TRUE(form.close());
}

}  // namespace
}  // namespace qv::app

namespace qv::app {
namespace {

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST_F(MainFormTest, ReportConvertersFollowTheDiademEntryAndCallTheModuleForEachChosenFile) {
  TMainForm form([this] { return script_mode; }, &drivers);
  testing::ScratchDirectory folder;
  WriteText(folder.File("split.cvt"), std::string("[module]\ntype=report\nDLL=") + QV_REPORT_TEST_MODULE +
                                          "\n[english]\nmenu=Split files...\ncaption=Split\n");
  WriteText(folder.File("other.cvt"), "[module]\ntype=import\nDLL=x.so\n[english]\nmenu=Import\n");
  form.LoadConverters(folder.path());
  QList<QAction*> actions = form.Menu("ConvertFileMenuItem")->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->objectName(), "FirstConvertMenuItem");
  EXPECT_EQ(actions[1]->text(), "Split files...");

  const std::string a = folder.File("a.krx"), b = folder.File("b.krx");
  user_interface.AnswerText(a + "\n" + b);
  actions[1]->trigger();
  for (const std::string& file : {a, b}) {
    std::ifstream report(file + ".report");
    std::string settings_file;
    std::getline(report, settings_file);
    EXPECT_EQ(settings_file, folder.File("split.cvt")) << file;
  }
  EXPECT_EQ(GetDirectory("OpenMeasurement"), DirectoryPart(a));
  ASSERT_FALSE(user_interface.status_texts().empty());
  EXPECT_EQ(user_interface.status_texts().back(), "");
}

// A converter whose module cannot be loaded says so when chosen, before asking for any file.
TEST_F(MainFormTest, AConverterWhoseModuleIsMissingSaysSoWhenChosen) {
  TMainForm form([this] { return script_mode; }, &drivers);
  testing::ScratchDirectory folder;
  WriteText(folder.File("gone.cvt"), "[module]\ntype=report\nDLL=" + folder.File("gone.so") +
                                         "\n[english]\nmenu=Gone...\ncaption=Gone\n");
  form.LoadConverters(folder.path());
  QList<QAction*> actions = form.Menu("ConvertFileMenuItem")->actions();
  ASSERT_EQ(actions.size(), 2);
  user_interface.AnswerText(folder.File("a.krx"));
  actions[1]->trigger();
  ASSERT_EQ(user_interface.shown().size(), 1u);
  EXPECT_NE(user_interface.shown()[0].text.find("gone.so"), std::string::npos) << user_interface.shown()[0].text;
  EXPECT_FALSE(std::filesystem::exists(folder.File("a.krx.report")));
}

// The desktop opens an entry's file with its own program (an xdg-open here that writes down what it
// got and ends with the code in the file "code", as xdg-open ends with 3 when it finds no program).
// An entry whose file the desktop cannot open is named in an error box and disabled, also when that
// turns out only after the opener has ended.
TEST_F(MainFormTest, MenuFileEntriesGoIntoTheHelpMenuAndCommandsOpenOrDisable) {
  TMainForm form([this] { return script_mode; }, &drivers);
  testing::ScratchDirectory folder;
  testing::ScratchDirectory bin;
  testing::EnvironmentScope path("PATH", bin.File("").c_str());
  {
    std::ofstream opener(bin.File("xdg-open"));
    opener << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << bin.File("opened") << "'\nread code < '" << bin.File("code")
           << "'\nexit $code\n";
  }
  ::chmod(bin.File("xdg-open").c_str(), 0755);
  const auto open_ends_with = [&](int code) { std::ofstream(bin.File("code")) << code << "\n"; };
  const auto opened = [&] {
    std::ifstream in(bin.File("opened"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto openers_ended = [] { return QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(); };
  const std::string menu_file = folder.File("index.ini");
  WriteText(menu_file, "[Main]\nTitle\nInert=<\nMore=[Sub]\nManual=manual.pdf\nScript=gone.sxw\n[Sub]\nDeep=deep.pdf\n");
  form.AddIniMenuItems(menu_file, form.Menu("HelpMenu"), 1);
  QList<QAction*> actions = form.Menu("HelpMenu")->actions();
  ASSERT_EQ(actions.size(), 8);
  EXPECT_EQ(actions[0]->objectName(), "HelpOverviewItem");
  EXPECT_EQ(actions[1]->text(), "Title");
  EXPECT_FALSE(actions[1]->isEnabled());
  EXPECT_TRUE(actions[2]->isEnabled());
  ASSERT_NE(actions[3]->menu(), nullptr);
  EXPECT_EQ(actions[3]->menu()->actions().size(), 1);
  EXPECT_EQ(actions[6]->objectName(), "N5");
  EXPECT_EQ(form.ExtraItems().size(), 3u);

  open_ends_with(0);
  actions[4]->trigger();
  ASSERT_TRUE(QTest::qWaitFor(openers_ended));
  QApplication::processEvents();
  EXPECT_EQ(opened(), folder.File("manual.pdf") + "\n");
  EXPECT_TRUE(actions[4]->isEnabled());
  EXPECT_TRUE(user_interface.shown().empty());
  open_ends_with(3);
  actions[4]->trigger();
  ASSERT_TRUE(QTest::qWaitFor(openers_ended));
  QApplication::processEvents();
  EXPECT_FALSE(actions[4]->isEnabled());
  // The desktop had no program for it: said so, naming the file.
  ASSERT_EQ(user_interface.shown().size(), 1u);
  EXPECT_EQ(user_interface.shown()[0].text, "The file \"" + folder.File("manual.pdf") +
                                                "\" cannot be shown: the desktop has no program set up to show it "
                                                "(xdg-open ended with code 3).");
  // A script file that is missing disables its entry; nothing is opened.
  actions[5]->trigger();
  EXPECT_FALSE(actions[5]->isEnabled());
  EXPECT_EQ(opened(), folder.File("manual.pdf") + "\n" + folder.File("manual.pdf") + "\n");
}

}  // namespace
}  // namespace qv::app

namespace qv::app {
namespace {

TEST_F(MainFormTest, ImportWithoutADocumentClosesTheNewWindowWhenTheImportIsCancelled) {
  TMainForm form([this] { return script_mode; }, &drivers);
  user_interface.AnswerText(std::nullopt);
  form.Item("FileImportItem")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(form.DocumentWindowCount(), 0);
  ASSERT_FALSE(user_interface.shown().empty());
  EXPECT_EQ(user_interface.shown().back().kind, ScriptedUserInterface::Kind::OpenFile);
  EXPECT_FALSE(form.Item("FileSaveItem")->isEnabled());
}

// A column text typed into File > Import's dialog from the empty start: the window made for the
// import goes again, and a message says why and where text files come in.
TEST_F(MainFormTest, ImportWithoutADocumentSaysWhyATextFileBringsNoDevice) {
  TMainForm form([this] { return script_mode; }, &drivers);
  const std::string text = AbsolutePath(settings_files.File("run.csv"));
  std::ofstream(text) << "Time;Temp\ns;C\n0;20.5\n";
  user_interface.AnswerText(text);
  form.Item("FileImportItem")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(form.DocumentWindowCount(), 0);
  const auto& shown = user_interface.shown();
  ASSERT_EQ(shown.size(), 2u) << "the file dialog, then the message";
  EXPECT_EQ(shown[0].caption, "Import Device Settings");
  EXPECT_EQ(shown[1].caption, "Error");
  EXPECT_EQ(shown[1].text, "Cannot import device settings from " + text +
                               "\nThe file is not a document: its first bytes are wrong."
                               "\nText files come in through File > Import with \"Measurement Blocks\" selected in "
                               "a document's tree.");
}

// A logger plugged in while the selection is open: "Import as" shows the new lines, so the line the
// user chooses names the device that is made.
TEST_F(MainFormTest, ImportAsFollowsTheDeviceManagerWhileTheSelectionIsOpen) {
  testing::ScratchDirectory files;
  client.AddDriverText(files.File("alpha.dat"), testing::Description("ALPHA", "DigitalInCount=2\n"));
  client.AddDriverText(files.File("beta.dat"), testing::Description("BETA", "DigitalInCount=3\n"));
  drivers.ReadDriverList();
  client.Connect("COM1", 2);
  drivers.UpdateDeviceList();
  DocumentDevicesScope device_hooks(drivers);
  const std::string source = files.File("source.krx");
  {
    Document stored;
    ASSERT_NE(AddDevice(stored, drivers, "ALPHA"), nullptr);
    ASSERT_TRUE(SaveToFileDirect(stored, source));
  }
  TMainForm form([this] { return script_mode; }, &drivers);
  user_interface.AnswerText(source);
  std::vector<std::string> offered;
  {
    gui::ModalAnswerScope answer([&](gui::TSelectDeviceParDialog& dialog) {
      client.Connect("COM2", 1);
      QApplication::postEvent(&form, new QdmNotifyEvent(kDeviceManagerNotification, 9));
      QApplication::processEvents();
      auto* list = dialog.findChild<QListWidget*>("DevListBox");
      for (int i = 0; list && i < list->count(); ++i) offered.push_back(list->item(i)->text().toStdString());
      const auto chosen = std::find(offered.begin(), offered.end(), "BETA Logger (Offline)");
      dialog.DevListBox().SetItemIndex(chosen == offered.end() ? -1 : static_cast<int>(chosen - offered.begin()));
      return SelectDeviceParDialog::kModalOk;
    });
    form.Item("FileImportItem")->trigger();
  }

  EXPECT_EQ(offered, drivers.Lines);
  editor::TMDIChild* child = form.ActiveDocument();
  ASSERT_NE(child, nullptr);
  tDevice* device = child->document().GetFirstDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_STREQ(device->Id.text(), "BETA");
}

TEST_F(MainFormTest, DeviceManagerItemAsksTheManagerToShowItsWindow) {
  TMainForm form([this] { return script_mode; }, &drivers);
  form.Item("GerteManager1")->trigger();
  ASSERT_EQ(client.controls.size(), 1u);
  EXPECT_EQ(client.controls[0], std::make_pair(1u, 0u));
}

}  // namespace
}  // namespace qv::app

namespace qv::app {
namespace {

TEST_F(MainFormTest, MeasurementBlocksOfAKrxFileWithAnUpperCaseExtensionAreImported) {
  TMainForm form([this] { return script_mode; }, &drivers);
  std::string file = AbsolutePath(settings_files.File("SOURCE.KRX"));
  {
    Document source;
    tMeasurementNode* m = source.GetMeasurement(source.AddMeasurement(0));
    m->Name = "block";
    ASSERT_TRUE(SaveToFileDirect(source, file));
  }
  editor::TMDIChild* child = form.OpenDocument("", true);
  ASSERT_NE(child, nullptr);
  TreeNode* measurements = child->document().MeasurementsRoot();
  child->document().GetMeasurement(child->document().AddMeasurement(0))->Name = "earlier";
  user_interface.AnswerText(file);
  form.MeasurementImportItemClick();
  ASSERT_EQ(measurements->ChildCount(), 2u);
  EXPECT_EQ(child->document().GetMeasurementByIndex(1)->Name, "block");
  EXPECT_EQ(user_interface.shown().back().caption, "Import Measurement Blocks");
  // As for a text, the tree shows what the import made: the new measurement, selected, its root
  // expanded, its page in front.
  EXPECT_EQ(child->document().Selected(), measurements->Child(1));
  auto* tree = child->findChild<QTreeView*>("Tree");
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(tree->isExpanded(tree->currentIndex().parent()));
  EXPECT_EQ(child->findChild<QStackedWidget*>("Notebook")->currentWidget()->objectName(), "Measurement");
}

// The page of a measurement that File > Import made opens at its top, also when the page of the
// measurement shown before was scrolled down.
TEST_F(MainFormTest, AnImportedMeasurementOpensItsPageAtItsTop) {
  TMainForm form([this] { return script_mode; }, &drivers);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  const std::string text = AbsolutePath(settings_files.File("run.txt"));
  std::ofstream(text) << "Time\tTemp\ns\tC\n0\t20.5\n0.5\t21\n";
  editor::TMDIChild* child = form.OpenDocument("", true);
  ASSERT_NE(child, nullptr);
  auto* pages = child->findChild<QScrollArea*>("NotebookScrollArea");
  auto* notebook = child->findChild<QStackedWidget*>("Notebook");
  ASSERT_TRUE(pages && notebook);
  // A window lower than the page, so that the page scrolls.
  child->parentWidget()->resize(child->parentWidget()->width(), 260);
  TreeNode* measurements = child->document().MeasurementsRoot();
  for (size_t imported = 1; imported <= 2; ++imported) {
    child->SelectNode(measurements);
    user_interface.AnswerText(text);
    form.MeasurementImportItemClick();
    QTest::qWait(50);
    ASSERT_EQ(measurements->ChildCount(), imported);
    ASSERT_EQ(child->document().Selected(), measurements->Child(imported - 1));
    ASSERT_EQ(notebook->currentWidget()->objectName(), "Measurement");
    QScrollBar& down = *pages->verticalScrollBar();
    EXPECT_EQ(down.value(), 0) << imported;
    EXPECT_EQ(notebook->y(), 0) << imported;
    ASSERT_GT(down.maximum(), 0) << "the page scrolls";
    down.setValue(down.maximum());
  }
}

TEST_F(MainFormTest, OtherFilesAreImportedAsTextMeasurementsOrRefusedWithTheReason) {
  TMainForm form([this] { return script_mode; }, &drivers);
  const std::string text = AbsolutePath(settings_files.File("run.txt"));
  std::ofstream(text) << "Time\tTemp\ns\tC\n0\t20.5\n0.5\t21\n";
  editor::TMDIChild* child = form.OpenDocument("", true);
  ASSERT_NE(child, nullptr);
  user_interface.AnswerText(text);
  form.MeasurementImportItemClick();
  ASSERT_NE(child->document().GetFirstMeasurement(), nullptr);
  EXPECT_EQ(child->document().GetFirstMeasurement()->Signals.size(), 2u);
  // The tree shows what the import made: the new measurement, selected, its root expanded.
  TreeNode* measurements = child->document().MeasurementsRoot();
  EXPECT_EQ(child->document().Selected(), measurements->Child(0));
  auto* tree = child->findChild<QTreeView*>("Tree");
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(tree->isExpanded(tree->currentIndex().parent()));

  const std::string missing = AbsolutePath(settings_files.File("missing.txt"));
  user_interface.AnswerText(missing);
  const size_t shown = user_interface.shown().size();
  form.MeasurementImportItemClick();
  ASSERT_EQ(user_interface.shown().size(), shown + 2) << "the file dialog, then the error";
  EXPECT_EQ(user_interface.shown().back().caption, "Error");
  EXPECT_FALSE(user_interface.shown().back().text.empty());
}

}  // namespace
}  // namespace qv::app

namespace qv::app {
namespace {

TEST_F(MainFormTest, ClosingADocumentWithAFileOfItsOwnPutsItFirstInTheClosedFiles) {
  TMainForm form([this] { return script_mode; }, &drivers);
  form.show();
  const std::string file = SavedDocument("closed.krx");
  ASSERT_NE(form.OpenDocument(file, true), nullptr);
  form.Item("FileCloseItem")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(form.DocumentWindowCount(), 0);
  QList<QAction*> actions = form.Menu("FileMenu")->actions();
  ASSERT_EQ(actions.size(), 13);
  EXPECT_EQ(actions[10]->text().toStdString(), "&1 " + file);
}

TEST_F(MainFormTest, SavingUnderANameMakesItTheWindowCaption) {
  TMainForm form([this] { return script_mode; }, &drivers);
  form.show();
  editor::TMDIChild* child = form.OpenDocument("", true);
  ASSERT_NE(child, nullptr);
  const std::string first = AbsolutePath(settings_files.File("first.krx"));
  const std::string second = AbsolutePath(settings_files.File("second.krx"));

  // Save of an untitled document asks for the name.
  user_interface.AnswerText(first);
  form.Item("FileSaveItem")->trigger();
  EXPECT_EQ(child->Caption(), first);
  EXPECT_EQ(child->windowTitle().toStdString(), first);
  EXPECT_FALSE(child->document().Untitled);

  user_interface.AnswerText(second);
  form.Item("FileSaveAsItem")->trigger();
  EXPECT_EQ(child->Caption(), second);
  EXPECT_EQ(child->windowTitle().toStdString(), second);
  EXPECT_TRUE(FileExists(second));

  // A cancelled dialog keeps the name.
  user_interface.AnswerText(std::nullopt);
  form.Item("FileSaveAsItem")->trigger();
  EXPECT_EQ(child->Caption(), second);
}

}  // namespace
}  // namespace qv::app

#include "app/ui/qt/dev_par_form.h"
#include "app/ui/qt/program_device_host.h"
#include "editor/window/qt/document_tree_model.h"
#include "editor/window/item_page.h"
#include "model/device/device.h"
#include "testing/described_device.h"

namespace qv::app {
namespace {

// Records the messages of every failed programming and closes the dialog, in place of its modal loop.
struct ProgramDialogScope {
  std::vector<std::string> messages;
  gui::ModalAnswerScope answer{[this](TDevParForm& form) {
    messages.push_back(form.presenter().view()["Message"].text);
    form.presenter().CloseButtonClick();
    return 2;
  }};
};

// A device page that accepts everything.
class AcceptingPage : public editor::ItemPage {
 public:
  void Fill(Document&, TreeNode&) override {}
  editor::ReadBackOutcome ReadBack(Document&, TreeNode&) override { return {}; }
};

// A device page whose entries are always invalid.
class RefusingPage : public editor::ItemPage {
 public:
  void Fill(Document&, TreeNode&) override {}
  editor::ReadBackOutcome ReadBack(Document&, TreeNode&) override { return {"DevicePort", "", "", ""}; }
};

// What the programming tests share: a scratch "DriverTemp", no question about searching the
// hardware first, and a new document of the form holding one described device on the port (none
// when empty), with its checks skipped when asked.
struct ProgrammingDocument {
  ProgrammingDocument(TMainForm& form, const char* port, bool skip_check) {
    SetDirectory("DriverTemp", temp.path());
    if (skip_check) WriteSettingInteger("Devices\\EVERY100", "SkipCheck", 1);
    WriteSettingInteger("Answers", "UpdateQDM", 0);
    child = form.OpenDocument("", false);
    device = child ? maker.Add(child->document()) : nullptr;
    if (device && *port) device->Port = tSimpleString(port);
  }

  testing::ScratchDirectory temp;
  testing::DescribedDeviceMaker maker;
  editor::TMDIChild* child = nullptr;
  tDevice* device = nullptr;
};

TEST_F(MainFormTest, ProgramDeviceWritesTheParameterFileOfTheActiveDocumentsDevice) {
  ProgramDialogScope dialogs;
  TMainForm form([this] { return script_mode; }, &drivers);
  // Without a device nothing is programmed, and the status bar says why and how to add one.
  ASSERT_TRUE(form.OpenDocument("", true));
  form.Item("ProgramDeviceItem")->trigger();
  EXPECT_TRUE(user_interface.shown().empty());
  ASSERT_FALSE(user_interface.status_texts().empty());
  EXPECT_EQ(user_interface.status_texts().back(),
            "Program Device: the document has no device to program; select \"Devices\" in its tree and press Insert "
            "to add one.");

  ProgrammingDocument made(form, "COM1", true);
  ASSERT_TRUE(made.device);
  tDevice* device = made.device;
  testing::ScratchDirectory& temp = made.temp;
  form.Item("ProgramDeviceItem")->trigger();
  // An "F6B" device runs no script: the parameter file names the device, and the programming
  // succeeds unless the device's signals outnumber its channels.
  std::ifstream file(temp.File("DEVICE.P01"), std::ios::binary);
  std::string head;
  std::getline(file, head);
  EXPECT_EQ(head, "[Parameters]\r");
  EXPECT_EQ(device->LastProgramTime != 0.0, dialogs.messages.empty());
  EXPECT_TRUE(user_interface.shown().empty());
}

// Write to CF Card takes the selected device, else the first: a card logger further down the tree
// is named as the one to select, and only a document without one is said to have none.
TEST_F(MainFormTest, WriteToCardNamesACardLoggerThatIsNotSelected) {
  TMainForm form([this] { return script_mode; }, &drivers);
  editor::TMDIChild* child = form.OpenDocument("", true);
  ASSERT_TRUE(child);
  Document& document = child->document();
  const auto add = [&](const char* driver) {
    auto device = std::make_unique<tDevice>();
    device->Driver = tSimpleString(driver);
    return document.AddChild(document.DevicesRoot(), driver, std::move(device));
  };
  const auto said = [&] {
    form.Item("CopyToCFCardItem")->trigger();
    return user_interface.status_texts().empty() ? std::string() : user_interface.status_texts().back();
  };
  add("F6B");
  document.Select(document.DevicesRoot());
  EXPECT_EQ(said(), "Write to CF Card: the document has no logger that records on a CF card.");
  add("VOXL1");
  EXPECT_EQ(said(), "Write to CF Card: the selected device does not record on a CF card; select the card logger in "
                    "the document's tree first.");
  EXPECT_TRUE(user_interface.shown().empty());
}

TEST_F(MainFormTest, ProgramDeviceStopsWhenThePendingEditsAreRefused) {
  ProgramDialogScope dialogs;
  TMainForm form([this] { return script_mode; }, &drivers);
  ProgrammingDocument made(form, "COM1", true);
  ASSERT_TRUE(made.device);
  editor::TMDIChild* child = made.child;
  tDevice* device = made.device;
  testing::ScratchDirectory& temp = made.temp;
  RefusingPage page;
  child->SetPage("Device", page, new QWidget);
  child->document().Select(DeviceNode(child->document(), device));

  form.Item("ProgramDeviceItem")->trigger();
  EXPECT_FALSE(std::filesystem::exists(temp.File("DEVICE.P01")));
  EXPECT_TRUE(dialogs.messages.empty());
  ASSERT_FALSE(user_interface.status_texts().empty());
  EXPECT_EQ(user_interface.status_texts().back(), editor::kInvalidEntriesHint);
}

}  // namespace
}  // namespace qv::app

namespace qv::app {
namespace {

// The device page's form: the port box on the "General" tab of its page control.
QWidget* DevicePageForm() {
  auto* form = new QWidget;
  auto* layout = new QVBoxLayout(form);
  auto* tabs = new QTabWidget(form);
  tabs->setObjectName("DevicePageControl");
  auto* other = new QWidget;
  other->setObjectName("DeviceOther");
  tabs->addTab(other, "Other");
  auto* general = new QWidget;
  general->setObjectName("DeviceGeneral");
  auto* port = new QComboBox(general);
  port->setObjectName("DevicePort");
  tabs->addTab(general, "General");
  tabs->setCurrentIndex(0);
  layout->addWidget(tabs);
  return form;
}

TEST_F(MainFormTest, ADeviceWithoutPortIsBroughtIntoViewOnItsPortBox) {
  ProgramDialogScope dialogs;
  TMainForm form([this] { return script_mode; }, &drivers);
  ProgrammingDocument made(form, "", false);
  ASSERT_TRUE(made.device);
  editor::TMDIChild* child = made.child;
  tDevice* device = made.device;
  testing::ScratchDirectory& temp = made.temp;
  AcceptingPage page;
  QWidget* page_form = DevicePageForm();
  child->SetPage("Device", page, page_form);
  TreeNode* node = DeviceNode(child->document(), device);
  QTreeView* tree = child->Tree();
  auto* model = static_cast<editor::DocumentTreeModel*>(tree->model());
  tree->collapse(model->IndexOf(node->Parent()));
  ASSERT_NE(child->document().Selected(), node);

  // Programming from the menu with the measurement root selected: the first device is programmed.
  child->document().Select(child->document().MeasurementsRoot());
  form.Item("ProgramDeviceItem")->trigger();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], "ERROR: Device not registered with Quorvik Device Manager!");
  EXPECT_FALSE(std::filesystem::exists(temp.File("DEVICE.P01")));
  EXPECT_TRUE(tree->isExpanded(model->IndexOf(node->Parent())));
  EXPECT_EQ(editor::DocumentTreeModel::NodeOf(tree->currentIndex()), node);
  EXPECT_EQ(child->document().Selected(), node);
  EXPECT_EQ(child->core().ActivePage(), "Device");
  EXPECT_EQ(page_form->findChild<QTabWidget*>("DevicePageControl")->currentWidget()->objectName(), "DeviceGeneral");
  EXPECT_EQ(child->focusWidget(), page_form->findChild<QWidget*>("DevicePort"));
}

}  // namespace
}  // namespace qv::app

namespace qv::app {
namespace {

// A calibration dialog without signals: it is loaded and then given up.
class EmptyCalibrationDialog : public CalibrationDialog {
 public:
  explicit EmptyCalibrationDialog(tDevice*& loaded) : loaded_(loaded) {}
  void LoadDevice(Document&, tDevice& device) override { loaded_ = &device; }
  int RowCount() const override { return 1; }
  void HideAutoProgram() override {}
  int32_t ShowModal() override { return kOk; }
  void CloseDevice() override {}
  void ApplyCalibration() override {}
  bool ValuesChanged() const override { return false; }
  bool AutoProgram() const override { return false; }

 private:
  tDevice*& loaded_;
};

TEST_F(MainFormTest, CalibrateDeviceSkipsTheProgrammingOfAnUnchangedDevice) {
  ProgramDialogScope dialogs;
  TMainForm form([this] { return script_mode; }, &drivers);
  ProgrammingDocument made(form, "COM1", true);
  ASSERT_TRUE(made.device);
  editor::TMDIChild* child = made.child;
  tDevice* device = made.device;
  testing::ScratchDirectory& temp = made.temp;
  device->LastProgramTime = 46000.5;
  device->LastProgramActivateUnused = device->ActivateUnusedInput;
  tDevice* loaded = nullptr;
  form.CreateCalibrationDialog = [&] { return std::make_unique<EmptyCalibrationDialog>(loaded); };

  form.Item("CalibrateDeviceItem")->trigger();
  EXPECT_EQ(loaded, device);
  EXPECT_FALSE(std::filesystem::exists(temp.File("DEVICE.P01")));
  EXPECT_EQ(device->LastProgramTime, 46000.5);

  // A changed device is programmed first; without a calibration dialog the command ends there.
  device->LastProgramActivateUnused = !device->ActivateUnusedInput;
  form.CreateCalibrationDialog = nullptr;
  EXPECT_FALSE(form.CalibrateDevice(*child, nullptr, true));
  EXPECT_TRUE(std::filesystem::exists(temp.File("DEVICE.P01")));
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0];
}

}  // namespace
}  // namespace qv::app

namespace qv::app {
namespace {

using testing_support::SavedMeasurementDocument;

// The online chart accepts a logger only on a port the device list registers with a suitable driver
// (the first entry on the port decides) and only with a suitable name.
TEST_F(MainFormTest, OnlineChartsAcceptRegisteredPortsAndCompatibleLoggers) {
  drivers.Drivers.SetSize(1);
  drivers.Drivers[0].Id = tSimpleString("MX40");
  drivers.Drivers[0].Compatible = tSimpleString("MX40P");
  drivers.Devices.SetSize(3);
  const char* lines[][2] = {{"MX40", "COM1"}, {"OTHER", "COM2"}, {"MX40", "COM2"}};
  for (size_t i = 0; i < 3; ++i) {
    drivers.Devices[i].DriverId = tSimpleString(lines[i][0]);
    drivers.Devices[i].Port = tSimpleString(lines[i][1]);
  }
  TMainForm form([this] { return script_mode; }, &drivers);
  EXPECT_TRUE(form.PortListedFor("COM1", "MX40P"));
  EXPECT_FALSE(form.PortListedFor("COM1", "MX20"));
  EXPECT_FALSE(form.PortListedFor("COM2", "MX40"));  // its first entry's driver does not suit
  EXPECT_FALSE(form.PortListedFor("COM3", "MX40"));
  EXPECT_TRUE(form.LoggerNameCompatible("MX40", "MX40P"));
  EXPECT_FALSE(form.LoggerNameCompatible("MX40P", "MX40"));
}

// View > Diagram shows the chart window of the document modally in place of the hidden main window;
// while it is shown the document's first measurement records it, and nothing can reach the document
// tree. A marker set in the chart makes the document modified, so that closing it asks to save.
TEST_F(MainFormTest, DiagramShowsTheChartModallyInPlaceOfTheMainWindowAndItsMarkersReachTheDocument) {
  testing::ScratchDirectory folder;
  const std::string file = SavedMeasurementDocument(folder);
  // A script menu for chart windows, with one command.
  const std::string menu = folder.File("charts.ini");
  std::ofstream(menu) << "[Main]\nRun=run.sxw\n";
  WriteSettingString("Options", "ChartMenu", menu);
  TMainForm form([this] { return script_mode; }, &drivers);
  form.show();
  editor::TMDIChild* child = form.OpenDocument(file, true);
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(child->document().Modified, 0);
  auto commands = [&form] {
    return std::count_if(form.ExtraItems().begin(), form.ExtraItems().end(),
                         [](const MainMenuExtraItem& item) { return !item.command.empty(); });
  };
  QPointer<QWidget> shown;
  bool main_hidden = false, top_level = false, recorded = false, blocked = false;
  std::string title, last_menu;
  long menu_commands = 0;
  size_t markers = 0;
  gui::ModalAnswerScope answer([&](QWidget& window) {
    shown = &window;
    main_hidden = !form.isVisible();
    top_level = window.isWindow() && window.parentWidget() == nullptr &&
                window.windowModality() == Qt::ApplicationModal;
    // The document tree (where Delete would remove the measurement) takes no input meanwhile.
    blocked = !child->isVisible() || !child->isEnabled() || QApplication::activeModalWidget() == &window;
    title = window.windowTitle().toStdString();
    recorded = child->document().GetFirstMeasurement()->ChartWindow == &window;
    if (auto* bar = window.findChild<QMenuBar*>("MainMenu"); bar != nullptr && !bar->actions().isEmpty()) {
      last_menu = bar->actions().back()->text().toStdString();
    }
    menu_commands = commands();
    // A cursor on the speed's curve at sample 12, M for the marker menu, and its "Set new marker".
    auto* chart_form = dynamic_cast<chartwin::TKoraxChartForm*>(&window);
    ASSERT_NE(chart_form, nullptr);
    chart::TQvChartSlotControl& slot_bar = chart_form->SlotControl().Control();
    slot_bar.SetSelectedIndex(1);
    auto* slot = slot_bar.VisibleSlotAt(1);
    ASSERT_NE(slot, nullptr);
    chart::TQvChart& chart = chart_form->ChartControl().Chart();
    chart.SetCursorMode(true);
    chart.SetCursorCurve(slot->Curve);
    chart.SetCursorPosition(0, 12);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, "m");
    QApplication::sendEvent(&chart_form->ChartControl(), &key);
    ASSERT_NE(chart_form->MarkerMenu(), nullptr);
    ASSERT_FALSE(chart_form->MarkerMenu()->actions().isEmpty());
    chart_form->MarkerMenu()->actions().front()->trigger();
    chart_form->MarkerMenu()->close();
    markers = child->document().GetFirstMeasurement()->Markers.size();
  });
  form.Item("ChartMenuItem")->trigger();
  EXPECT_TRUE(main_hidden);
  EXPECT_TRUE(top_level);
  EXPECT_TRUE(blocked);
  EXPECT_EQ(markers, 1u);
  EXPECT_EQ(title, "KORAX Chart - [" + child->Caption() + "]");
  EXPECT_TRUE(recorded);
  EXPECT_EQ(last_menu, "Run");  // the menu file's entry follows the chart window's own menus
  EXPECT_EQ(menu_commands, 1);
  // Afterwards the main window is back, the chart window and its menu commands are gone.
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(shown.isNull());
  EXPECT_EQ(commands(), 0);
  tMeasurementNode* first = child->document().GetFirstMeasurement();
  EXPECT_EQ(first->ChartWindow, nullptr);
  // The marker made the document modified: closing it asks to save (Cancel keeps it open).
  EXPECT_EQ(child->document().Modified, 1);
  user_interface.Answer(IDCANCEL);
  EXPECT_FALSE(child->close());
  ASSERT_FALSE(user_interface.shown().empty());
  EXPECT_EQ(user_interface.shown().back().text, "Save modifications of \"" + child->Caption() + "\"?");
}

}  // namespace
}  // namespace qv::app

namespace qv::app {
namespace {

// Opens the document's chart with command 1212 (a marker on signal 0 at 12.5) and its event function;
// the event function answers every event with command 1201, which writes "seen" into the window's
// info line.
constexpr const char* kChartScript = R"(
    .module builtins
    .module KORAX 109
    .number offline 2
    .number forward 4
    .number setMarker 1212
    .number infoText 1201
    .number position 12.5
    .string empty ""
    .string note "from script"
    .string seen "seen"
  .function main
    push0
    rtop 0
    pushabs offline
    pushabs setMarker
    pushfn event
    pushabs empty
    pushabs position
    pushabs note
    setn 6
    ext KORAX:22
    aresult
    store
    ret 0
  .function event
    args 1
    push0
    rtop 0
    pushabs forward
    pushabs infoText
    pushabs seen
    setn 3
    ext KORAX:22
    aresult
    store
    ret 1
)";

TEST_F(MainFormTest, AScriptDrivesAChartWindowThroughItsEventFunction) {
  testing::ScratchDirectory folder;
  const std::string file = SavedMeasurementDocument(folder);
  TMainForm form([this] { return script_mode; }, &drivers);
  ChartFunctionsScope charts(form);
  editor::TMDIChild* child = form.OpenDocument(file, true);
  ASSERT_NE(child, nullptr);
  std::string info;
  size_t markers = 0;
  bool shown = false;
  gui::ModalAnswerScope answer([&](QWidget& window) {  // the chart window
    shown = true;
    if (auto* panel = window.findChild<QLabel*>("InfoPanel")) info = panel->text().toStdString();
    markers = child->document().GetFirstMeasurement()->Markers.size();
  });
  const qv::testing::AssembledListing assembled = qv::testing::AssembleListing(kChartScript);
  ASSERT_TRUE(assembled.ok) << assembled.error;
  const std::string script = folder.File("chart.sx");
  std::ofstream(script, std::ios::binary) << assembled.Build();
  int32_t result = -1;
  EXPECT_TRUE(RunScriptFileChecked(script, "", result));
  EXPECT_TRUE(shown);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(info, "seen");  // the event of the new marker reached the script, which drove the window
  ASSERT_EQ(markers, 1u);
  const tSignalMarker& marker = child->document().GetFirstMeasurement()->Markers[0];
  EXPECT_EQ(marker.Id, "_M1");
  EXPECT_EQ(marker.Position, 12.5);
  EXPECT_EQ(marker.Text, "from script");
  EXPECT_EQ(child->document().Modified, 1);
  // The window went when its modal display ended.
  for (QMdiSubWindow* sub : form.MdiArea()->subWindowList()) EXPECT_NE(sub->widget()->objectName(), "TKoraxChartForm");
}

}  // namespace
}  // namespace qv::app

namespace qv::app {
namespace {

// Opens the document's chart with an event function that answers every event with a text.
constexpr const char* kLayoutScript = R"(
    .module builtins
    .module KORAX 109
    .number offline 2
    .number nothing 1211
    .string layout "/reports/brakes.lbl"
  .function main
    push0
    rtop 0
    pushabs offline
    pushabs nothing
    pushfn event
    setn 3
    ext KORAX:22
    aresult
    store
    ret 0
  .function event
    args 1
    aresult
    pushabs layout
    store
    ret 1
)";

TEST_F(MainFormTest, AScriptsTextAnswerToTheLayoutEventNamesTheReportLayout) {
  testing::ScratchDirectory folder;
  const std::string file = SavedMeasurementDocument(folder);
  TMainForm form([this] { return script_mode; }, &drivers);
  ChartFunctionsScope charts(form);
  ASSERT_NE(form.OpenDocument(file, true), nullptr);
  // Diagram > Preview on the layout file the script named: that file does not exist, and the error
  // box (through the user-interface services) names it.
  std::string message;
  gui::ModalAnswerScope answers([&](QWidget& window) {  // the chart window
    QAction* preview = window.findChild<QAction*>("PreviewMenuItem");
    ASSERT_NE(preview, nullptr);
    preview->trigger();
    // The preview runs once the chart's data are read.
    auto* chart = dynamic_cast<chartwin::TKoraxChartForm*>(&window);
    ASSERT_NE(chart, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chart->WaitingForPage(); }, 60000));
  });
  const qv::testing::AssembledListing assembled = qv::testing::AssembleListing(kLayoutScript);
  ASSERT_TRUE(assembled.ok) << assembled.error;
  const std::string script = folder.File("layout.sx");
  std::ofstream(script, std::ios::binary) << assembled.Build();
  int32_t result = -1;
  EXPECT_TRUE(RunScriptFileChecked(script, "", result));
  for (const ScriptedUserInterface::Shown& shown : user_interface.shown()) {
    if (shown.kind == ScriptedUserInterface::Kind::MessageBox) message = shown.text;
  }
  EXPECT_NE(message.find("\"/reports/brakes.lbl\""), std::string::npos) << message;
}

}  // namespace
}  // namespace qv::app

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

namespace qv::app {
namespace {

// Delete on a device node whose page holds an edit not yet applied: the edit goes with the device
// (nothing is checked or asked), the tree selects the next device, and the page and its title path
// show that device, so that what is typed afterwards reaches the device shown.
TEST_F(MainFormTest, DeleteOnADeviceShowsTheDeviceSelectedAfterwardsAndWhatIsTypedReachesIt) {
  TMainForm form([this] { return script_mode; }, &drivers);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  editor::TMDIChild* child = form.OpenDocument("", true);
  ASSERT_NE(child, nullptr);
  Document& document = child->document();
  testing::DescribedDeviceMaker maker;
  tDevice* first = maker.Add(document);
  tDevice* second = maker.Add(document);
  ASSERT_TRUE(first && second) << maker.error;
  first->Name = tSimpleString("first");
  second->Name = tSimpleString("second");
  first->F6BProtocol = 0;  // a logger whose rate ratio the user edits
  TreeNode* second_node = DeviceNode(document, second);
  child->SelectNode(DeviceNode(document, first));
  auto* name = child->findChild<QLineEdit*>("DeviceName");
  ASSERT_NE(name, nullptr);
  ASSERT_EQ(name->text(), "first");

  auto* ratio = child->findChild<QLineEdit*>("DeviceRateRatio");
  ASSERT_NE(ratio, nullptr);
  ratio->setFocus();
  ratio->selectAll();
  QTest::keyClicks(ratio, "abc");  // no number, and not applied

  QTreeView* tree = child->Tree();
  tree->setFocus();
  QTest::keyClick(tree, Qt::Key_Delete);
  ASSERT_EQ(document.DevicesRoot()->ChildCount(), 1u);
  EXPECT_TRUE(user_interface.shown().empty()) << user_interface.shown()[0].text;
  EXPECT_EQ(document.Selected(), second_node);
  EXPECT_EQ(editor::DocumentTreeModel::NodeOf(tree->currentIndex()), second_node);
  EXPECT_TRUE(tree->selectionModel()->isSelected(tree->currentIndex()));
  EXPECT_EQ(ratio->text(), QString::number(second->RateRatio));
  EXPECT_EQ(child->findChild<QLabel*>("NotebookTitle")->text().toStdString(), "\\Devices\\" + second_node->Caption());
  EXPECT_EQ(name->text(), "second");

  name->setFocus();
  name->selectAll();
  QTest::keyClicks(name, "renamed");
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_STREQ(second->Name.text(), "renamed");
}

// Alt+Down and Alt+Up on an input exchange its settings with the next or previous input's: the page
// and its title path show the selected node with what it holds now, not its old name.
TEST_F(MainFormTest, AltArrowsOnAnInputShowTheSelectedNodeWithItsNewCaption) {
  TMainForm form([this] { return script_mode; }, &drivers);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  editor::TMDIChild* child = form.OpenDocument("", true);
  ASSERT_NE(child, nullptr);
  Document& document = child->document();
  testing::DescribedDeviceMaker maker;
  tDevice* device = maker.Add(document);
  ASSERT_NE(device, nullptr) << maker.error;
  ASSERT_GE(device->AnalogIn.size(), 2u);
  std::function<TreeNode*(TreeNode*)> find = [&](TreeNode* node) -> TreeNode* {
    if (node->Kind() == NodeKind::AnalogIn && node->Data()->ItemAs<tAnalogIn>() == &device->AnalogIn[0]) return node;
    for (size_t i = 0; i < node->ChildCount(); ++i)
      if (TreeNode* found = find(node->Child(i))) return found;
    return nullptr;
  };
  TreeNode* first = find(document.DevicesRoot());
  ASSERT_NE(first, nullptr);
  TreeNode* second = first->Parent()->Child(first->Index() + 1);
  auto* name = child->findChild<QLineEdit*>("AnalogInItemName");
  auto* title = child->findChild<QLabel*>("NotebookTitle");
  ASSERT_TRUE(name && title);
  const auto path = [](const TreeNode* node) {
    std::string text;
    for (; node; node = node->Parent()) text = "\\" + node->Caption() + text;
    return text;
  };
  for (const auto& [node, input] : {std::pair{first, "Speed"}, std::pair{second, "Force"}}) {
    child->SelectNode(node);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, input);
    QTest::keyClick(name, Qt::Key_Return);
  }
  child->SelectNode(first);
  ASSERT_EQ(name->text(), "Speed");
  QTreeView* tree = child->Tree();
  tree->setFocus();
  QTest::keyClick(tree, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(document.Selected(), first);
  EXPECT_EQ(name->text(), "Force");
  EXPECT_NE(first->Caption().find("Force"), std::string::npos) << first->Caption();
  EXPECT_EQ(title->text().toStdString(), path(first));

  child->SelectNode(second);
  tree->setFocus();
  QTest::keyClick(tree, Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(document.Selected(), second);
  EXPECT_EQ(name->text(), "Force");
  EXPECT_NE(second->Caption().find("Force"), std::string::npos) << second->Caption();
  EXPECT_EQ(title->text().toStdString(), path(second));
}

// View > Diagram on a device without signal groups programs it with every input activated; when
// that programming fails, the device page it brought into view shows the device's own flag again,
// so that applying the page later changes nothing: the configuration and the modified flag stay as
// they were, and closing asks nothing.
TEST_F(MainFormTest, AFailedProgrammingForTheOnlineChartLeavesTheConfigurationAsItWas) {
  ProgramDialogScope dialogs;
  TMainForm form([this] { return script_mode; }, &drivers);
  form.show();
  ProgrammingDocument made(form, "", false);
  ASSERT_TRUE(made.device);
  editor::TMDIChild* child = made.child;
  Document& document = child->document();
  tDevice* device = made.device;
  TreeNode* node = DeviceNode(document, device);
  for (size_t i = 0; i < node->ChildCount(); ++i) {
    TreeNode* folder = node->Child(i);
    if (folder->Kind() != NodeKind::SignalGroupFolder) continue;
    while (folder->ChildCount() > 0) ASSERT_TRUE(document.DeleteItem(folder->Child(0), true));
  }
  ASSERT_TRUE(device->SignalGroups.empty());
  device->ActivateUnusedInput = 0;
  child->SelectNode(node);
  document.Modified = 0;
  auto* activate = child->findChild<QCheckBox*>("DeviceActivateUnusedInput");
  ASSERT_NE(activate, nullptr);
  ASSERT_FALSE(activate->isChecked());

  bool charted = false;
  {
    gui::ModalAnswerScope chart([&](chartwin::TKoraxChartForm&) { charted = true; });
    form.Item("ChartMenuItem")->trigger();
  }
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], "ERROR: Device not registered with Quorvik Device Manager!");
  EXPECT_TRUE(charted);  // the chart opens without a connection
  EXPECT_EQ(document.GetFirstMeasurement(), nullptr);
  EXPECT_FALSE(activate->isChecked());
  EXPECT_TRUE(child->core().ApplyChanges(document.Selected()));
  EXPECT_EQ(device->ActivateUnusedInput, 0);
  EXPECT_EQ(document.Modified, 0);
  const size_t shown = user_interface.shown().size();
  EXPECT_TRUE(child->close());
  EXPECT_EQ(user_interface.shown().size(), shown);
}

}  // namespace
}  // namespace qv::app

#include "app/ui/qt/chart_opening.h"
#include "chartwin/online/online_live.h"
#include "chartwin/online/tests/online_fakes.h"

namespace qv::app {
namespace {

// A device none of whose inputs has a name has nothing to show online: View > Diagram says so and
// opens nothing; a script's chart opens nothing and says nothing.
TEST_F(MainFormTest, DiagramOfADeviceWithoutNamedInputsSaysWhy) {
  ProgramDialogScope dialogs;
  TMainForm form([this] { return script_mode; }, &drivers);
  ProgrammingDocument made(form, "COM1", true);
  ASSERT_TRUE(made.device);
  for (tInput* input : made.device->Inputs) input->Name = tSimpleString();
  // As on a new document: the optional settings name is empty, the tree names the device.
  made.device->Name = tSimpleString();
  Document& document = made.child->document();

  EXPECT_EQ(OpenOnlineChart(form, *made.child, -1, false, nullptr, std::make_unique<chartwin::test::FakeLogger>()),
            nullptr);
  EXPECT_TRUE(user_interface.shown().empty());

  bool charted = false;
  {
    gui::ModalAnswerScope look([&](chartwin::TKoraxChartForm&) { charted = true; });
    form.Item("ChartMenuItem")->trigger();
  }
  EXPECT_FALSE(charted);
  EXPECT_EQ(document.GetFirstMeasurement(), nullptr);
  ASSERT_EQ(user_interface.shown().size(), 1u);
  const std::string caption = DeviceNode(document, made.device)->Caption();
  ASSERT_FALSE(caption.empty());
  EXPECT_EQ(user_interface.shown()[0].text,
            "The device \"" + caption +
                "\" has no input with a name, so none can be shown online. Give its inputs names on their pages, "
                "then choose View > Diagram again.");
  EXPECT_TRUE(dialogs.messages.empty());
}

// A logger whose description has no sample counter and no clock timer answers, but no sample can
// be asked of it: the Diagram command opens the chart without a connection, as after a failed
// programming, and its status bar says why; a script's chart opens nothing.
TEST_F(MainFormTest, ADeviceWithoutACounterOpensItsChartWithoutAConnectionAndSaysWhy) {
  ProgramDialogScope dialogs;
  ScopedOverride<MemoryStatusQuery> memory{SetMemoryStatusQuery, &chartwin::test::HundredMiB};
  TMainForm form([this] { return script_mode; }, &drivers);
  ProgrammingDocument made(form, "COM1", true);
  ASSERT_TRUE(made.device);
  made.device->SampleCounter.Channel = 0;
  made.device->ClockTimer.Channel = 0;
  Document& document = made.child->document();
  document.Modified = 0;

  EXPECT_EQ(OpenOnlineChart(form, *made.child, -1, false, nullptr, std::make_unique<chartwin::test::FakeLogger>()),
            nullptr);
  EXPECT_EQ(document.GetFirstMeasurement(), nullptr);

  tDevice* shown = nullptr;
  std::unique_ptr<chartwin::TKoraxChartForm> chart =
      OpenOnlineChart(form, *made.child, -1, true, &shown, std::make_unique<chartwin::test::FakeLogger>());
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(shown, made.device);
  EXPECT_EQ(chart->State(), chartwin::OnlineState::Offline);
  EXPECT_EQ(chart->StatusText(0), chartwin::kNoSampleCounterText);
  EXPECT_EQ(chart->StatusText(2), "Offline");
  EXPECT_FALSE(chart->MenuItem("OnlineMenuItem")->isEnabled());
  EXPECT_TRUE(dialogs.messages.empty());
  CloseChart(*made.child, std::move(chart));
  chartwin::DropOnlineMeasurement(document, document.GetFirstMeasurement()->Node);
  EXPECT_EQ(document.Modified, 0);
}

// File > Export of a measurement: writing the file out to disk (a slow disk here) goes on beside the
// window's thread, which keeps answering its timer meanwhile: the text export's progress window at
// 100 % with Cancel disabled while the file is put in place; the binary export's copy, which shows
// no progress window, under the hourglass (and the wait window, should it last). Then each file stands complete and nothing is reported.
// File > Open of a large document (tens of megabytes of measurements and signals, seconds to read):
// the window's timer goes on turning while it is read, and the document opens whole.
TEST_F(MainFormTest, TheWindowAnswersWhileALargeDocumentIsRead) {
  constexpr int kMeasurements = 200, kSignals = 1000;
  const std::string file = AbsolutePath(settings_files.File("large.krx"));
  {
    Document document;
    for (int m = 0; m < kMeasurements; ++m) {
      tMeasurementNode* measurement = document.GetMeasurement(document.AddMeasurement(kSignals));
      measurement->Name = "Measurement " + std::to_string(m);
      for (int k = 0; k < kSignals; ++k) {
        tMeasSignal& signal = measurement->Signals[static_cast<size_t>(k)];
        signal.Name = "Signal " + std::to_string(k);
        signal.Unit = "V";
        signal.Channel = static_cast<uint32_t>(k);
      }
    }
    ASSERT_TRUE(SaveToFileDirect(document, file));
  }
  ASSERT_GT(fs::file_size(file), 25u * 1000 * 1000);
  testing::ScriptedWindows ui;
  UserInterfaceScope ui_scope(ui);
  TMainForm form([this] { return script_mode; }, &drivers);
  form.show();
  editor::TMDIChild* child = nullptr;
  {
    testing::WindowTicks ticks;
    child = form.OpenDocument(file, true);
    const std::chrono::milliseconds gap = ticks.LongestGap();
    EXPECT_LE(gap.count(), testing::kLongestWindowGap.count()) << "the window's thread stood still for " << gap.count() << " ms";
  }
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->document().MeasurementsRoot()->ChildCount(), static_cast<size_t>(kMeasurements));
  const tMeasurementNode* last = child->document().GetMeasurementByIndex(kMeasurements - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->Signals.size(), static_cast<size_t>(kSignals));
  EXPECT_EQ(last->Signals[kSignals - 1].Name.str(), "Signal 999");
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(MainFormTest, TheWindowAnswersWhileAnExportIsWrittenOutToDisk) {
  // The boxes and dialogs scripted, the progress windows and the waits beside the window the
  // program's own.
  struct Interface : ScriptedUserInterface {
    std::unique_ptr<TProgressForm> CreateProgressForm() override { return std::make_unique<gui::ProgressWindow>(); }
    bool RunBesideWindows(const std::function<bool()>& work, const std::string& waiting_for) override {
      return gui::RunBesideWindowThread(work, waiting_for);
    }
  } ui;
  UserInterfaceScope ui_scope(ui);
  testing::ScratchDirectory folder;
  const std::string file = SavedMeasurementDocument(folder);
  TMainForm form([this] { return script_mode; }, &drivers);
  form.show();
  editor::TMDIChild* child = form.OpenDocument(file, true);
  ASSERT_NE(child, nullptr);

  std::atomic<int> ticks{0};
  std::atomic<bool> putting_in_place{false}, at_total_without_cancel{true};
  std::atomic<bool> copying{false}, hourglass_without_window{true};
  std::atomic<bool> converting{false}, escape_wanted{false};
  // The end of an export held where the window must already show its total (below).
  std::atomic<bool> at_last_read{false}, let_go{false}, put_in_place{false};
  std::atomic<bool> put_in_place_while_cancel_offered{false};
  QTimer timer;
  timer.setInterval(1);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (converting && escape_wanted) {
      if (auto* progress = qobject_cast<gui::ProgressWindow*>(QApplication::activeModalWidget())) {
        escape_wanted = false;
        QTest::keyClick(progress, Qt::Key_Escape);
      }
    }
    if (putting_in_place) {
      auto* progress = QApplication::activeModalWidget();
      auto* cancel = progress ? progress->findChild<QWidget*>("CancelButton") : nullptr;
      auto* percentage = progress ? progress->findChild<QLabel*>("Percentage") : nullptr;
      if (!cancel || cancel->isEnabled() || !percentage || percentage->text() != "100") {
        at_total_without_cancel = false;
      }
    }
    if (at_last_read && !let_go) {
      // Inside one of the window's steps, which showed a position short of the total: the worker
      // goes on from its last read, and this step waits to see whether it gets to putting the file
      // in place meanwhile. It must not, since it waits for the window to show the total first, so
      // this wait runs out.
      let_go = true;
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!put_in_place && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      auto* progress = QApplication::activeModalWidget();
      auto* cancel = progress ? progress->findChild<QWidget*>("CancelButton") : nullptr;
      if (put_in_place && cancel && cancel->isEnabled()) put_in_place_while_cancel_offered = true;
    }
    if (copying) {
      const QCursor* cursor = QApplication::overrideCursor();
      QWidget* modal = QApplication::activeModalWidget();
      if ((modal && !qobject_cast<gui::WaitWindow*>(modal)) || !cursor || cursor->shape() != Qt::WaitCursor) {
        hourglass_without_window = false;
      }
    }
    ++ticks;
  });
  timer.start();
  // The file call waits until the window's thread has answered a few ticks, unless it is made on
  // that thread, which cannot answer meanwhile.
  const std::thread::id window_thread = std::this_thread::get_id();
  const auto wait_for_ticks = [&](std::atomic<bool>& during) {
    if (std::this_thread::get_id() == window_thread) return false;
    during = true;
    const int from = ticks;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ticks < from + 3 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    during = false;
    return ticks >= from + 3;
  };

  // Exports to the file name in the format, the file calls slow_call picks waiting for the ticks
  // (with during set); whether the window's thread answered them.
  const auto export_on_a_slow_disk = [&](const char* name, int32_t format,
                                         const std::function<bool(FileCall, const char*)>& slow_call,
                                         std::atomic<bool>& during) {
    bool answered = false;
    ScopedOverride<FileCallFailure> slow_disk(SetFileCallFailure, [&](FileCall call, const char* path) {
      if (slow_call(call, path)) answered = wait_for_ticks(during) || answered;
      return 0;
    });
    ui.AnswerText(folder.File(name));
    ui.AnswerFilterIndex(format);
    form.Item("FileExportItem")->trigger();
    return answered;
  };

  const auto putting_out_txt_in_place = [](FileCall call, const char* path) {
    return call == FileCall::kRename && std::string(path).find("/.out.txt.") != std::string::npos;
  };
  EXPECT_TRUE(export_on_a_slow_disk("out.txt", kExportText, putting_out_txt_in_place, putting_in_place));
  EXPECT_TRUE(at_total_without_cancel);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(folder.File("out.txt"), text));
  EXPECT_EQ(text.rfind("t\tv\r\ns\tkm/h\r\n", 0), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 102);
  EXPECT_EQ(ui.shown().size(), 1u);  // the save dialog, and no message
  const auto sentence = [&](const char* name) {
    return "Exported to " + AbsolutePath(folder.File(name)) + ": 100 rows of 2 signals, " +
           FormatWithThousandsSeparators(fs::file_size(folder.File(name))) + " bytes.";
  };
  EXPECT_EQ(ui.status_texts().back(), sentence("out.txt"));

  // The records are read and converted beside the window's thread as well, for the text and the .xy
  // export, and the sentence says what the file holds.
  const auto reading = [](FileCall call, const char*) { return call == FileCall::kRead; };
  for (const auto& [name, format] : {std::pair{"rows.txt", kExportText}, std::pair{"rows.xy", kExportXy}}) {
    EXPECT_TRUE(export_on_a_slow_disk(name, format, reading, converting)) << name;
    ASSERT_TRUE(fs::exists(folder.File(name))) << name;
    EXPECT_EQ(ui.status_texts().back(), sentence(name));
  }
  EXPECT_EQ(ui.shown().size(), 3u);  // the save dialogs, and no message

  // The last step of the text export and the file put in place: between them the window must come
  // to show its total, with Cancel disabled, before the worker goes on, or a Cancel the window still
  // offers would come when the file is already being put in place. The worker is held at its last
  // read until the window's thread, in one of its steps, lets it go and then waits there.
  {
    std::atomic<int> reads_per_export{0};
    {
      ScopedOverride<FileCallFailure> count(SetFileCallFailure, [&](FileCall call, const char*) {
        if (call == FileCall::kRead) ++reads_per_export;
        return 0;
      });
      ui.AnswerText(folder.File("count.txt"));
      ui.AnswerFilterIndex(kExportText);
      form.Item("FileExportItem")->trigger();
    }
    ASSERT_GT(reads_per_export, 0);
    std::atomic<int> reads{0};
    ScopedOverride<FileCallFailure> hold(SetFileCallFailure, [&](FileCall call, const char*) {
      if (call == FileCall::kRead && ++reads == reads_per_export) {
        at_last_read = true;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!let_go && std::chrono::steady_clock::now() < give_up)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (at_last_read && (call == FileCall::kWrite || call == FileCall::kRename)) put_in_place = true;
      return 0;
    });
    ui.AnswerText(folder.File("end.txt"));
    ui.AnswerFilterIndex(kExportText);
    form.Item("FileExportItem")->trigger();
    EXPECT_TRUE(let_go);
    EXPECT_TRUE(put_in_place);
    EXPECT_FALSE(put_in_place_while_cancel_offered);
    ASSERT_TRUE(ReadWholeFile(folder.File("end.txt"), text));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 102);
    EXPECT_EQ(ui.status_texts().back(), sentence("end.txt"));
    EXPECT_EQ(ui.shown().size(), 5u);  // the save dialogs, and no message
  }

  // Escape in the progress window while the records are read asks "Cancel operation?". No lets the
  // export go on to the whole file; Yes stops it, and the file of that name from before stays.
  for (const int32_t answer : {IDNO, IDYES}) {
    std::ofstream(folder.File("old.txt"), std::ios::binary) << "old";
    const size_t shown_before = ui.shown().size();
    ui.Answer(answer);
    escape_wanted = true;
    EXPECT_TRUE(export_on_a_slow_disk("old.txt", kExportText, reading, converting));
    EXPECT_FALSE(escape_wanted);
    ASSERT_GE(ui.shown().size(), shown_before + 2);
    EXPECT_EQ(ui.shown()[shown_before + 1].text, "Cancel operation?");
    ASSERT_TRUE(ReadWholeFile(folder.File("old.txt"), text));
    if (answer == IDNO) {
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 102);
      EXPECT_EQ(ui.shown().size(), shown_before + 2);
    } else {
      // A cancel is no failure: no error box; the status bar says what was kept.
      EXPECT_EQ(text, "old");
      EXPECT_EQ(ui.shown().size(), shown_before + 2);
      EXPECT_EQ(ui.status_texts().back(),
                "Export to " + AbsolutePath(folder.File("old.txt")) + " cancelled: the file keeps its previous contents.");
    }
  }
  EXPECT_EQ(std::count_if(fs::directory_iterator(folder.path()), fs::directory_iterator(), [](const auto& entry) {
              return entry.path().filename().string().rfind(".old.txt", 0) == 0;
            }), 0);

  // The binary copy's writes (on descriptors: no path) are slowed the same way.
  const size_t shown_before_copy = ui.shown().size();
  const auto writing = [](FileCall call, const char*) { return call == FileCall::kWrite; };
  EXPECT_TRUE(export_on_a_slow_disk("out.bin", kExportBinary, writing, copying));
  EXPECT_TRUE(hourglass_without_window);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  const tMeasurement* m = child->document().GetFirstMeasurement();
  ASSERT_NE(m, nullptr);
  std::string source, copy;
  ASSERT_TRUE(ReadWholeFile(m->Data.DataFile(), source));
  ASSERT_TRUE(ReadWholeFile(folder.File("out.bin"), copy));
  EXPECT_EQ(copy, source.substr(m->Data.DataOffset, m->Data.DataSize));
  EXPECT_GT(copy.size(), 0u);
  EXPECT_EQ(ui.shown().size(), shown_before_copy + 1);  // the save dialog, and no message
  EXPECT_EQ(ui.status_texts().back(), sentence("out.bin"));
}


// The search before programming finds no logger: the sentence names the command the user chose as
// the way back, for it programs the logger again for that command.
TEST_F(MainFormTest, ALoggerNotFoundNamesTheCommandChosenAsTheWayBack) {
  ProgramDialogScope dialogs;
  ScopedOverride<MemoryStatusQuery> memory{SetMemoryStatusQuery, &chartwin::test::HundredMiB};
  TMainForm form([this] { return script_mode; }, &drivers);
  ProgrammingDocument made(form, "", false);
  ASSERT_TRUE(made.device);
  WriteSettingInteger("Answers", "UpdateQDM", 1);
  const struct {
    const char* item;
    const char* way_back;
  } commands[] = {
      {"ProgramDeviceItem", "and choose Program Device again."},
      {"CalibrateDeviceItem", "and choose Calibrate Device again."},
      {"ChartMenuItem", "and close the chart and choose View > Diagram (F4) again."},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.item);
    const size_t shown = user_interface.shown().size();
    {
      gui::ModalAnswerScope chart([](chartwin::TKoraxChartForm&) {});
      form.Item(command.item)->trigger();
    }
    ASSERT_EQ(user_interface.shown().size(), shown + 1);
    const std::string& text = user_interface.shown().back().text;
    EXPECT_EQ(text.rfind(made.device->Id.text() + std::string(" not found!"), 0), 0u) << text;
    EXPECT_TRUE(text.ends_with(command.way_back)) << text;
  }
}

}  // namespace
}  // namespace qv::app
