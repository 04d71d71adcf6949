// The add-device dialog through its real widgets, offscreen: choose a line and add it, and the two
// refusals (nothing chosen, no document) that keep it open.
#include "gui/dialogs/qt/add_device_form.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "model/device/device.h"
#include "model/driver/tests/driver_test_support.h"
#include "model/ui/ui_services.h"

namespace qv::gui {
namespace {

using qv::testing::Description;

class AddDeviceFormTest : public qv::testing::DriverFixture {
 protected:
  void SetUp() override {
    AddDriver(Description("ALPHA", "DigitalInCount=2\n", "F6", "Alpha"));
    AddDriver(Description("BETA", "", "F6", "Beta"));
    ReadDrivers();
    client.Connect("COM1", 2);
    drivers.UpdateDeviceList();
  }

  ScriptedUserInterface ui;
  UserInterfaceScope scope{ui};
};

TEST_F(AddDeviceFormTest, SelectAddAndRefuse) {
  TAddDeviceForm form(drivers);
  form.presenter().SetActiveDocument(&doc);
  form.show();
  EXPECT_EQ(form.windowTitle(), "Add Device");
  auto* list = form.findChild<QListWidget*>("ListBox");
  auto* add = form.findChild<QPushButton*>("Button1");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(add, nullptr);
  for (const char* name : {"Button2", "Button3", "Button4"}) EXPECT_NE(form.findChild<QPushButton*>(name), nullptr);
  EXPECT_EQ(add->text(), "&Add");
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text(), "Beta (COM1)");
  EXPECT_EQ(list->item(2)->text(), "Beta (Offline)");
  EXPECT_EQ(list->selectedItems(), QList<QListWidgetItem*>{list->item(0)});
  EXPECT_FALSE(form.findChild<QLabel*>("Hint")->isVisible());

  // A notification that lists the same devices keeps the choice. Refused: nothing chosen; the
  // dialog stays open and adds nothing.
  form.Refresh();
  EXPECT_EQ(list->selectedItems(), QList<QListWidgetItem*>{list->item(0)});
  list->setCurrentRow(-1);
  EXPECT_TRUE(list->selectedItems().isEmpty());
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(doc.DevicesRoot()->ChildCount(), 0u);

  // Chosen with the mouse, then added.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), AddDevicePresenter::kModalOk);
  ASSERT_EQ(doc.DevicesRoot()->ChildCount(), 1u);
  tDevice* device = doc.GetDevice(doc.DevicesRoot()->Child(0));
  EXPECT_STREQ(device->Id.text(), "ALPHA");
  EXPECT_EQ(device->DigitalIn.size(), 2u);

  // Shown again: the first line is chosen again. Without a document a double click adds nothing.
  form.presenter().SetActiveDocument(nullptr);
  list->setCurrentRow(2);
  form.show();
  EXPECT_EQ(list->selectedItems(), QList<QListWidgetItem*>{list->item(0)});
  const QPoint line = list->visualItemRect(list->item(0)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, line);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(doc.DevicesRoot()->ChildCount(), 1u);

  // With the document the double click adds the connected logger on its port.
  form.presenter().SetActiveDocument(&doc);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, line);
  EXPECT_FALSE(form.isVisible());
  ASSERT_EQ(doc.DevicesRoot()->ChildCount(), 2u);
  EXPECT_STREQ(doc.GetDevice(doc.DevicesRoot()->Child(1))->Port.text(), "COM1");
}

// No driver description installed: the dialog says where they go instead of showing an empty list
// alone; once the device manager has descriptions, that "&Search..." finds a connected logger; the
// note goes once a logger is listed.
class AddDeviceFormWithoutDriversTest : public qv::testing::DriverFixture {};

TEST_F(AddDeviceFormWithoutDriversTest, SaysWhereDriverDescriptionsGo) {
  TAddDeviceForm form(drivers);
  form.show();
  auto* hint = form.findChild<QLabel*>("Hint");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_TRUE(hint->text().contains("\"drivers.ini\"")) << hint->text().toStdString();
  EXPECT_TRUE(hint->text().contains("\".DAT\""));
  // The steps that work: the count line, restarting KORAX (which ends the manager), the examples.
  EXPECT_TRUE(hint->text().contains("\"DriverCount\""));
  EXPECT_TRUE(hint->text().contains("quit KORAX and start it again"));
  EXPECT_TRUE(hint->text().contains("examples"));
  EXPECT_TRUE(hint->text().contains("\"Search...\""));
  EXPECT_EQ(form.findChild<QListWidget*>("ListBox")->count(), 0);
  // Every wrapped line of the note is shown or scrolled to, also after the dialog was made narrower,
  // and the note's area lies within the dialog.
  auto* area = form.findChild<QScrollArea*>("HintArea");
  ASSERT_NE(area, nullptr);
  for (int width : {0, 250}) {
    if (width) form.resize(width, form.height());
    QCoreApplication::processEvents();
    EXPECT_GE(hint->height(), hint->heightForWidth(hint->width())) << width;
    EXPECT_GE(area->verticalScrollBar()->maximum() + area->viewport()->height(), hint->height()) << width;
    EXPECT_LT(area->geometry().bottom(), form.height()) << width;
  }

  AddDriver(Description("ALPHA", "", "F6", "Alpha"));
  ReadDrivers();
  drivers.UpdateDeviceList();
  form.Refresh();
  EXPECT_TRUE(hint->isVisible());
  EXPECT_TRUE(hint->text().contains("press \"Search...\"")) << hint->text().toStdString();
  EXPECT_EQ(form.findChild<QListWidget*>("ListBox")->count(), 1);

  client.Connect("COM1", 1);
  drivers.UpdateDeviceList();
  form.Refresh();
  EXPECT_FALSE(hint->isVisible());
  EXPECT_EQ(form.findChild<QListWidget*>("ListBox")->count(), 2);
}

// The keys start at the first line: it is chosen when the dialog opens, not only outlined, so that
// Return adds what the list shows chosen.
TEST_F(AddDeviceFormTest, TheKeysStartAtTheFirstLine) {
  struct Case {
    std::vector<Qt::Key> keys;
    const char* id;
    const char* port;
  };
  const Case cases[] = {{{Qt::Key_Return}, "BETA", "COM1"},
                        {{Qt::Key_Down, Qt::Key_Return}, "ALPHA", ""},
                        {{Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}, "BETA", "COM1"},
                        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter}, "BETA", ""}};
  for (const Case& c : cases) {
    Document document;
    TAddDeviceForm form(drivers);
    form.presenter().SetActiveDocument(&document);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* list = form.findChild<QListWidget*>("ListBox");
    ASSERT_TRUE(list->hasFocus());
    for (Qt::Key key : c.keys) QTest::keyClick(list, key);
    EXPECT_FALSE(form.isVisible()) << c.id;
    ASSERT_EQ(document.DevicesRoot()->ChildCount(), 1u) << c.id;
    const tDevice* device = document.GetDevice(document.DevicesRoot()->Child(0));
    EXPECT_STREQ(device->Id.text(), c.id);
    EXPECT_EQ(std::string(device->Port.text(), device->Port.length()), c.port) << c.id;
  }
}

TEST_F(AddDeviceFormTest, EscapeCancels) {
  TAddDeviceForm form(drivers);
  form.show();
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), AddDevicePresenter::kModalCancel);
}

// The device manager's notifications while the dialog is open: the logger unplugged, then plugged
// back. The list box shows each new list at once, the line chosen before the change stays chosen
// where its device is still listed, and Add adds the device of the line chosen.
TEST_F(AddDeviceFormTest, TheOpenDialogFollowsTheManagerAndAddsTheLineChosen) {
  TAddDeviceForm form(drivers);
  form.presenter().SetActiveDocument(&doc);
  form.show();
  auto* list = form.findChild<QListWidget*>("ListBox");
  auto* add = form.findChild<QPushButton*>("Button1");
  auto* hint = form.findChild<QLabel*>("Hint");
  auto lines = [&] {
    std::vector<std::string> shown;
    for (int i = 0; i < list->count(); ++i) shown.push_back(list->item(i)->text().toStdString());
    return shown;
  };
  auto chosen = [&] { return list->selectedItems().size() == 1 ? list->selectedItems()[0]->text().toStdString() : ""; };
  auto choose = [&](int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
  };
  auto added = [&](size_t index) {
    tDevice* device = doc.GetDevice(doc.DevicesRoot()->Child(index));
    return std::string(device->Id.text()) + " on \"" + std::string(device->Port.text(), device->Port.length()) + "\"";
  };
  ASSERT_EQ(lines(), (std::vector<std::string>{"Beta (COM1)", "Alpha (Offline)", "Beta (Offline)"}));

  // Unplugged with "Alpha (Offline)" chosen: two lines, Alpha still chosen, and added.
  choose(1);
  client.Disconnect("COM1");
  drivers.UpdateDeviceList();
  EXPECT_EQ(lines(), (std::vector<std::string>{"Alpha (Offline)", "Beta (Offline)"}));
  EXPECT_EQ(chosen(), "Alpha (Offline)");
  EXPECT_TRUE(hint->isVisible()) << "the dialog says no logger is connected";
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_EQ(doc.DevicesRoot()->ChildCount(), 1u);
  EXPECT_EQ(added(0), "ALPHA on \"\"");

  // Shown again without a logger, "Beta (Offline)" chosen; the logger is plugged back meanwhile.
  form.show();
  choose(1);
  client.Connect("COM1", 2);
  drivers.UpdateDeviceList();
  EXPECT_EQ(lines(), (std::vector<std::string>{"Beta (COM1)", "Alpha (Offline)", "Beta (Offline)"}));
  EXPECT_EQ(chosen(), "Beta (Offline)");
  EXPECT_FALSE(hint->isVisible());
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_EQ(doc.DevicesRoot()->ChildCount(), 2u);
  EXPECT_EQ(added(1), "BETA on \"\"");

  // The connected logger chosen, then unplugged: nothing is chosen, and Add adds nothing.
  form.show();
  choose(0);
  client.Disconnect("COM1");
  drivers.UpdateDeviceList();
  EXPECT_EQ(chosen(), "");
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(doc.DevicesRoot()->ChildCount(), 2u);
  // Back: the new line is the one chosen and added on its port.
  client.Connect("COM1", 2);
  drivers.UpdateDeviceList();
  choose(0);
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_EQ(doc.DevicesRoot()->ChildCount(), 3u);
  EXPECT_EQ(added(2), "BETA on \"COM1\"");
}

}  // namespace
}  // namespace qv::gui
