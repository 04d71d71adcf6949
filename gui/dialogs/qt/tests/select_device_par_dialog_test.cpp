// The import's selection dialog through its real widgets, offscreen: "OK" without an entry keeps it
// open, a refill of "Import as" while it is open keeps the stored-device choice, "OK" with both
// closes with 1, Esc with 2.
#include "gui/dialogs/qt/select_device_par_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qv::gui {
namespace {

void ClickLine(QListWidget* list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

TEST(SelectDeviceParDialogForm, ChooseRefillAndClose) {
  TSelectDeviceParDialog dialog;
  dialog.SetFileName("/data/source.krx");
  for (const char* line : {"1: ALPHA", "2: BETA"}) dialog.ListBox().Add(line);
  dialog.ListBox().SetItemIndex(0);
  for (const char* line : {"Beta (COM1)", "Alpha (Offline)"}) dialog.DevListBox().Add(line);
  dialog.show();

  EXPECT_EQ(dialog.windowTitle(), "Import Parameter Set");
  EXPECT_EQ(dialog.size(), QSize(438, 257));
  auto* file_name = dialog.findChild<QLabel*>("FileName");
  auto* list = dialog.findChild<QListWidget*>("ListBox");
  auto* dev_list = dialog.findChild<QListWidget*>("DevListBox");
  auto* ok = dialog.findChild<QPushButton*>("Button1");
  ASSERT_TRUE(file_name && list && dev_list && ok);
  ASSERT_NE(dialog.findChild<QPushButton*>("Button2"), nullptr);
  EXPECT_EQ(dialog.findChild<QLabel*>("Label1")->text(), "Source: ");
  EXPECT_EQ(dialog.findChild<QGroupBox*>("GroupBox2")->title(), "&Import as");
  EXPECT_EQ(file_name->text(), "/data/source.krx");
  EXPECT_EQ(list->count(), 2);
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_TRUE(ok->isDefault());

  // Nothing chosen in "Import as": OK does nothing.
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());

  // The user chooses the second stored device and an entry; then the device manager's list changes.
  ClickLine(list, 1);
  ClickLine(dev_list, 0);
  dialog.DevListBox().Clear();
  for (const char* line : {"Beta (COM1)", "Alpha (COM2)", "Alpha (Offline)"}) dialog.DevListBox().Add(line);
  EXPECT_EQ(dev_list->count(), 3);
  EXPECT_EQ(dialog.DevListBox().ItemIndex(), -1);
  EXPECT_EQ(dialog.ListBox().ItemIndex(), 1);
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());

  ClickLine(dev_list, 1);
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), SelectDeviceParDialog::kModalOk);
  EXPECT_EQ(dialog.ListBox().ItemIndex(), 1);
  EXPECT_EQ(dialog.DevListBox().ItemIndex(), 1);

  dialog.show();
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), SelectDeviceParDialog::kModalCancel);
}

}  // namespace
}  // namespace qv::gui
