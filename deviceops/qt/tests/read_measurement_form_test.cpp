// The "Save Measurement" window through its real widgets, offscreen, with simulated loggers: the
// list shows only the connected loggers and the first is read at once, the buttons and pages follow
// the dialog state, "Erase" disables itself, "Search logger" refills the list through the
// add-device list's notification, "Close" ends with 2.
#include "deviceops/qt/read_measurement_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "testing/settings_scope.h"
#include "testing/simulated_logger_client.h"
#include "testing/simulated_logger_memory.h"

namespace qv {
namespace {

using testing::SimulatedLoggerClient;
using testing::SimulatedLoggerMemory;

void Recording(SimulatedLoggerMemory& memory, const std::string& type_text, bool with_data) {
  memory.SetIdentity(type_text, 300);
  memory.SetConfiguration({0x1000, 0x9000, 0x9000, 0xB000, 0, {1, 2}, {3}});
  memory.SetWritePointers(with_data ? 0x3000 : 0x1000, with_data ? 0x9400 : 0x9000);
  memory.SetMeasurementIdentity("recid001");
  SimulatedLoggerMemory::Header header;
  header.identity_copy = "recid001";
  header.file_name = "run.krx";
  memory.SetHeader(header);
  memory.SetSampling(4, 40);
}

void List(DriverDirectory& directory, const std::vector<std::pair<std::string, std::string>>& entries) {
  directory.Devices.SetSize(entries.size());
  directory.Lines.clear();
  for (size_t i = 0; i < entries.size(); ++i) {
    directory.Devices[i].DriverId = tSimpleString(entries[i].first.c_str());
    directory.Devices[i].Port = tSimpleString(entries[i].second.c_str());
    directory.Lines.push_back(entries[i].first + (entries[i].second.empty() ? " (Offline)" : " (" + entries[i].second + ")"));
  }
}

void ClickLine(QListWidget* list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

TEST(ReadMeasurementForm, ListsReadsAndFollowsTheDialogState) {
  testing::SettingsScope settings;
  SimulatedLoggerMemory logger_r, logger_p;
  Recording(logger_r, "MX40R", true);
  Recording(logger_p, "MX40P", false);
  SimulatedLoggerClient client;
  client.AddLogger("/dev/ttyS0", logger_r);
  client.AddLogger("/dev/ttyS1", logger_p);
  DriverDirectory directory;
  List(directory, {{"MX40R", "/dev/ttyS0"}, {"MX40P", "/dev/ttyS1"}, {"MX40R", ""}, {"MX40RS", ""}, {"MX40P", ""}});
  int searches = 0;
  tReadMeasurementHooks hooks;
  hooks.SearchHardware = [&](const DriverDirectory::SearchDone& done) {
    ++searches;
    List(directory, {{"MX40P", "/dev/ttyS1"}});
    directory.NotifyTarget();
    done(SearchReport::OfPresentPorts({"/dev/ttyS0", "/dev/ttyS1"}));
  };
  TDevReadMeasurementForm form(directory, client, hooks);
  form.show();

  EXPECT_EQ(form.windowTitle(), "Save Measurement");
  auto* list = form.findChild<QListWidget*>("DeviceListBox");
  auto* notebook = form.findChild<QStackedWidget*>("Notebook");
  auto* update = form.findChild<QPushButton*>("UpdateButton");
  auto* read = form.findChild<QPushButton*>("ReadButton");
  auto* clear = form.findChild<QPushButton*>("ClearButton");
  auto* search = form.findChild<QPushButton*>("SearchButton");
  auto* close = form.findChild<QPushButton*>("Button3");
  ASSERT_TRUE(list && notebook && update && read && clear && search && close);
  EXPECT_EQ(read->text(), "&Save as...");
  EXPECT_EQ(clear->text(), "&Erase Measurem.");

  // Two connected loggers give two lines; the first is read at once.
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), "MX40R (/dev/ttyS0)");
  EXPECT_EQ(list->item(1)->text(), "MX40P (/dev/ttyS1)");
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_EQ(notebook->currentWidget()->objectName(), "Info");
  EXPECT_FALSE(notebook->isEnabled());
  EXPECT_TRUE(update->isEnabled());
  EXPECT_TRUE(read->isEnabled());
  EXPECT_TRUE(clear->isEnabled());
  EXPECT_EQ(form.findChild<QLabel*>("ParFileName")->text(), "run");

  // "Erase" sets the erased bit and disables itself; Save stays.
  QTest::mouseClick(clear, Qt::LeftButton);
  EXPECT_EQ(logger_r.ReadU32(0x801007), 2u);
  EXPECT_FALSE(clear->isEnabled());
  EXPECT_TRUE(read->isEnabled());

  // The second logger holds no recording: state 2, only Update.
  ClickLine(list, 1);
  EXPECT_EQ(form.controller().DialogState, 2);
  EXPECT_EQ(notebook->currentWidget()->objectName(), "Info");
  EXPECT_TRUE(update->isEnabled());
  EXPECT_FALSE(read->isEnabled());
  EXPECT_FALSE(clear->isEnabled());

  // A comment typed into the memo reaches the controller with the next command.
  form.findChild<QPlainTextEdit*>("Comment")->setPlainText("line 1\nline 2");
  QTest::mouseClick(update, Qt::LeftButton);
  EXPECT_EQ(form.controller().view.Comment, "line 1\r\nline 2");

  // "Search logger" refills the list through the add-device list's notification.
  QTest::mouseClick(search, Qt::LeftButton);
  EXPECT_EQ(searches, 1);
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), "MX40P (/dev/ttyS1)");
  EXPECT_TRUE(search->isEnabled());
  EXPECT_EQ(client.open_handles(), 0);

  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_EQ(form.result(), 2);
  EXPECT_FALSE(form.isVisible());
}

TEST(ReadMeasurementForm, WithoutConnectedLoggersOnlySearchAndCloseWork) {
  testing::SettingsScope settings;
  SimulatedLoggerClient client;
  DriverDirectory directory;
  List(directory, {{"MX40R", ""}});
  TDevReadMeasurementForm form(directory, client, {});
  EXPECT_EQ(form.findChild<QListWidget*>("DeviceListBox")->count(), 0);
  EXPECT_EQ(form.findChild<QStackedWidget*>("Notebook")->currentWidget()->objectName(), "Empty");
  for (const char* name : {"UpdateButton", "ReadButton", "ClearButton"}) {
    EXPECT_FALSE(form.findChild<QPushButton*>(name)->isEnabled()) << name;
  }
  EXPECT_TRUE(form.findChild<QPushButton*>("SearchButton")->isEnabled());
  EXPECT_FALSE(form.findChild<QCheckBox*>("OneFileCheckBox")->isVisible());
}

// With no logger listed the dialog says so and what to do, before "Search logger", while it runs
// and after it found none; the manager's notifications meanwhile and afterwards keep what was said.
TEST(ReadMeasurementForm, AnEmptyListSaysWhatToDoBeforeDuringAndAfterTheSearch) {
  testing::SettingsScope settings;
  SimulatedLoggerClient client;
  DriverDirectory directory;
  List(directory, {{"MX40R", ""}});
  DriverDirectory::SearchDone end;
  tReadMeasurementHooks hooks;
  hooks.SearchHardware = [&](DriverDirectory::SearchDone done) { end = std::move(done); };
  TDevReadMeasurementForm form(directory, client, hooks);
  form.show();
  auto* hint = form.findChild<QLabel*>("Hint");
  auto* search = form.findChild<QPushButton*>("SearchButton");
  ASSERT_TRUE(hint && search);
  const auto says = [&] { return hint->isVisible() ? hint->text().toStdString() : std::string(); };
  EXPECT_EQ(says(), TDevReadMeasurementController::NoLoggerText());

  QTest::mouseClick(search, Qt::LeftButton);
  ASSERT_TRUE(end);
  EXPECT_FALSE(search->isEnabled());
  EXPECT_EQ(says(), TDevReadMeasurementController::SearchingText());
  directory.NotifyTarget();
  EXPECT_EQ(says(), TDevReadMeasurementController::SearchingText());

  end(SearchReport::OfPresentPorts({"COM1", "COM2"}));
  EXPECT_TRUE(search->isEnabled());
  const std::string found = says();
  EXPECT_TRUE(found.starts_with("No logger answered on COM1, COM2.")) << found;
  EXPECT_NE(found.find("\"Search logger\" again"), std::string::npos) << found;
  directory.NotifyTarget();
  EXPECT_EQ(says(), found);

  // A logger listed later: the note about the empty list goes. (No logger answers on COM1 here: the
  // note names it instead, as not answering yet.)
  List(directory, {{"MX40R", "COM1"}, {"MX40R", ""}});
  directory.NotifyTarget();
  EXPECT_EQ(says(), TDevReadMeasurementController::NotAnsweringText("MX40R (COM1)", true));
}

// What the user types into the comment and ticks while a search runs stays through every refresh the
// user did not start: the list's change, the search's end reading the chosen logger, and a logger
// read again by itself; the controller holds it as typed. A character the comment cannot store is
// refused.
TEST(ReadMeasurementForm, TypingDuringASearchSurvivesItsEndAndTheListsChanges) {
  testing::SettingsScope settings;
  SimulatedLoggerMemory logger;
  Recording(logger, "MX40R", true);
  SimulatedLoggerClient client;
  client.AddLogger("/dev/ttyS0", logger);
  DriverDirectory directory;
  List(directory, {{"MX40R", "/dev/ttyS0"}});
  DriverDirectory::SearchDone end;
  std::vector<std::function<void()>> read_again;
  tReadMeasurementHooks hooks;
  hooks.SearchHardware = [&](DriverDirectory::SearchDone done) { end = std::move(done); };
  hooks.ReadAgainLater = [&](std::function<void()> read) { read_again.push_back(std::move(read)); };
  TDevReadMeasurementForm form(directory, client, hooks);
  form.show();
  auto* comment = form.findChild<QPlainTextEdit*>("Comment");
  auto* one_file = form.findChild<QCheckBox*>("OneFileCheckBox");
  auto* search = form.findChild<QPushButton*>("SearchButton");
  ASSERT_TRUE(comment && one_file && search);
  const auto shown = [&] { return comment->toPlainText().toStdString(); };

  QTest::mouseClick(search, Qt::LeftButton);
  ASSERT_TRUE(end);
  comment->setFocus();
  QTest::keyClicks(comment, "Run 7");
  comment->insertPlainText(" ü");  // Typed keys are ASCII only; the rest enters at the cursor.
  one_file->setChecked(false);
  // The list changes meanwhile: the logger on ttyS1 does not answer, so it is read again later.
  List(directory, {{"MX40R", "/dev/ttyS1"}, {"MX40R", "/dev/ttyS0"}});
  directory.NotifyTarget();
  EXPECT_EQ(shown(), "Run 7 ü");
  comment->insertPlainText(" 測定");  // refused: the documents' code page cannot hold it
  EXPECT_EQ(shown(), "Run 7 ü");
  comment->insertPlainText(" 12€");
  end(SearchReport::OfPresentPorts({"/dev/ttyS0", "/dev/ttyS1"}));
  EXPECT_EQ(shown(), "Run 7 ü 12€");
  QTest::keyClick(comment, Qt::Key_Return);
  QTest::keyClicks(comment, "line 2");
  directory.NotifyTarget();
  EXPECT_EQ(shown(), "Run 7 ü 12€\nline 2");
  ASSERT_FALSE(read_again.empty());
  read_again.back()();
  EXPECT_EQ(shown(), "Run 7 ü 12€\nline 2");
  EXPECT_FALSE(one_file->isChecked());
  EXPECT_EQ(form.controller().view.Comment, "Run 7 \xFC 12\x80\r\nline 2");  // Windows-1252
  EXPECT_FALSE(form.controller().view.OneFileCheckBox);
}

}  // namespace
}  // namespace qv
