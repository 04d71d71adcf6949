// The item pages through their real widgets in a document window, offscreen: for each page one rule
// driven by keys and clicks, an invalid entry that turns red and keeps the selection, and Esc that
// restores the stored values.
#include "editor/pages/qt/item_pages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include "editor/window/qt/document_tree_model.h"
#include "editor/window/tests/fake_main_window.h"
#include "model/driver/add_device.h"
#include "model/measurement/measurement.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "testing/described_device.h"
#include "testing/settings_scope.h"

namespace qv::editor {
namespace {

class ItemPagesTest : public ::testing::Test {
 protected:
  ItemPagesTest() {
    std::string plain = qv::testing::EveryItemDescription();
    plain.replace(plain.find("Id=EVERY100\nDriver=F6B"), 22, "Id=PLAIN100\nDriver=F7X");
    maker.client.AddDriverText(maker.scratch.File("plain.dat"), plain);
    maker.drivers.ReadDriverList();
    auto document = std::make_unique<Document>();
    every = maker.Add(*document);
    plain_device = document->GetDevice(AddDevice(*document, maker.drivers, "PLAIN100"));
    measurement = document->AddMeasurement(0);
    window = new TMDIChild(std::move(document), main_window);
    InstallItemPages(*window, &maker.drivers);
    window->SetCaption("Untitled1");
    window->setGeometry(40, 50, 900, 600);
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    tree = window->Tree();
    model = static_cast<DocumentTreeModel*>(tree->model());
  }
  ~ItemPagesTest() override {
    if (window) {
      window->core().ClosedByProgram = true;
      window->document().Modified = 0;
      delete window.data();
    }
  }

  static TreeNode* NodeOf(TreeNode* node, int32_t kind) {
    for (size_t i = 0; i < node->ChildCount(); ++i) {
      if (node->Child(i)->Kind() == kind) return node->Child(i);
      if (TreeNode* found = NodeOf(node->Child(i), kind)) return found;
    }
    return nullptr;
  }
  void Select(TreeNode* node) {
    tree->setFocus();
    tree->setCurrentIndex(model->IndexOf(node));
  }
  TreeNode* Selected() const { return DocumentTreeModel::NodeOf(tree->currentIndex()); }
  std::string ShownPage() const {
    return window->findChild<QStackedWidget*>("Notebook")->currentWidget()->objectName().toStdString();
  }
  template <typename W>
  W* Find(const char* name) {
    W* widget = window->findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  void TypeInto(QLineEdit* edit, const char* text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  static bool IsRed(QWidget* widget) { return widget->palette().color(QPalette::Base) == Qt::red; }
  std::string CurrentTab(const char* page_control) {
    return Find<QTabWidget>(page_control)->currentWidget()->objectName().toStdString();
  }

  qv::testing::SettingsScope settings;
  ScriptedUserInterface ui;
  UserInterfaceScope scope{ui};
  qv::testing::DescribedDeviceMaker maker;
  testing::FakeMainWindow main_window;
  tDevice* every = nullptr;
  tDevice* plain_device = nullptr;
  TreeNode* measurement = nullptr;
  QPointer<TMDIChild> window;
  QTreeView* tree = nullptr;
  DocumentTreeModel* model = nullptr;
};

TEST_F(ItemPagesTest, EveryBuiltPageReplacesItsPlaceholder) {
  for (const char* caption : {"Device", "Memory", "MemoryBlock", "Trigger", "TriggerItem", "MX40P", "Measurement",
                              "SignalGroup", "SignalGroupItem"}) {
    EXPECT_EQ(window->findChild<QWidget*>(QString(caption) + "Placeholder"), nullptr) << caption;
  }
  EXPECT_NE(ItemPages::Of(*window), nullptr);
}

TEST_F(ItemPagesTest, DevicePageRefusesARateRatioOutOfRangeAndEscRestores) {
  Select(plain_device->Node);
  EXPECT_EQ(ShownPage(), "Device");
  QLineEdit* ratio = Find<QLineEdit>("DeviceRateRatio");
  EXPECT_EQ(ratio->text(), "10");
  Find<QTabWidget>("DevicePageControl")->setCurrentIndex(2);
  TypeInto(ratio, "65");
  Select(every->Node);
  EXPECT_EQ(Selected(), plain_device->Node);
  EXPECT_TRUE(IsRed(ratio));
  EXPECT_EQ(CurrentTab("DevicePageControl"), "DeviceGeneral");
  EXPECT_EQ(QApplication::focusWidget(), ratio);
  EXPECT_EQ(ratio->selectedText(), "65");
  EXPECT_EQ(plain_device->RateRatio, 10u);

  QTest::keyClick(ratio, Qt::Key_Escape);
  EXPECT_EQ(ratio->text(), "10");
  EXPECT_FALSE(IsRed(ratio));

  // The same name for both counters brings the multiplexer tab forward.
  TypeInto(Find<QLineEdit>("DeviceTimeName"), "cnt");
  TypeInto(Find<QLineEdit>("DeviceMpxChannelCounterName"), "cnt");
  QTest::keyClick(Find<QLineEdit>("DeviceMpxChannelCounterName"), Qt::Key_Return);
  EXPECT_EQ(CurrentTab("DevicePageControl"), "DeviceMultiplexer");
  EXPECT_EQ(QApplication::focusWidget(), Find<QLineEdit>("DeviceMpxChannelCounterName"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

  // A grid cell and the time slots through the widgets, then Enter applies.
  Find<QTableWidget>("DeviceMpxStringGrid")->item(0, 0)->setText("20");
  QComboBox* time_slots = Find<QComboBox>("DeviceMpxTimeSlots");
  time_slots->setFocus();
  QTest::keyClick(time_slots, Qt::Key_Up);
  EXPECT_EQ(Find<QTableWidget>("DeviceMpxStringGrid")->verticalHeaderItem(15)->text(), "");
  EXPECT_EQ(Find<QTableWidget>("DeviceMpxStringGrid")->verticalHeaderItem(14)->text(), "15:");
  QTest::keyClick(time_slots, Qt::Key_Return);
  EXPECT_EQ(plain_device->MpxSlotChannel[0], 15u);
  EXPECT_EQ(plain_device->MpxTimeSlots, 15u);
  EXPECT_TRUE(window->document().Modified);
}

TEST_F(ItemPagesTest, MemoryPagesTakeTheSizeAndMoveSignals) {
  Select(NodeOf(every->Node, NodeKind::Memory));
  EXPECT_EQ(ShownPage(), "Memory");
  QComboBox* size = Find<QComboBox>("MemorySize");
  EXPECT_EQ(size->currentText(), "max");
  size->setFocus();
  size->lineEdit()->selectAll();
  QTest::keyClicks(size->lineEdit(), "2048");
  QTest::keyClick(size->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(every->Record.MemorySize, 2097152u);

  every->AnalogIn[1].Name = tSimpleString("water");
  Select(NodeOf(every->Node, NodeKind::MemoryCycle));
  EXPECT_EQ(ShownPage(), "MemoryBlock");
  QListWidget* available = Find<QListWidget>("MemoryBlockAvailBox");
  QListWidget* recorded = Find<QListWidget>("MemoryBlockRecBox");
  ASSERT_EQ(available->count(), 3);
  EXPECT_EQ(recorded->count(), 0);
  available->item(0)->setSelected(true);
  available->item(2)->setSelected(true);
  QTest::mouseClick(Find<QPushButton>("MemoryBlockLeftButton"), Qt::LeftButton);
  EXPECT_EQ(recorded->count(), 2);
  EXPECT_EQ(available->count(), 1);
  EXPECT_TRUE(Find<QGroupBox>("MemoryBlockGroupBox")->title().startsWith(" Record Duration: "));
  recorded->setFocus();
  recorded->item(0)->setSelected(true);
  QTest::keyClick(recorded, Qt::Key_Right);
  EXPECT_EQ(recorded->count(), 1);
  Select(every->Node);
  ASSERT_EQ(every->Record.FastRec.size(), 1u);
}

TEST_F(ItemPagesTest, TriggerPagesThroughTheirControls) {
  Select(NodeOf(every->Node, NodeKind::Control));
  EXPECT_EQ(ShownPage(), "Trigger");
  auto* negative = Find<QRadioButton>("TriggerModeInvExt");
  EXPECT_EQ(negative->text(), "External recording control with &negative logic");
  QTest::mouseClick(negative, Qt::LeftButton, Qt::NoModifier, QPoint(4, negative->height() / 2));
  EXPECT_TRUE(negative->isChecked());
  EXPECT_FALSE(Find<QRadioButton>("TriggerModeDynamic")->isChecked());
  QTest::keyClick(negative, Qt::Key_Return);
  EXPECT_EQ(every->Record.StaticTrigger, 1);
  EXPECT_EQ(every->Record.InvertedStaticTrigger, 1);

  // A condition without a source: both boxes red, the selection stays; Esc restores.
  TreeNode* item = NodeOf(every->Node, NodeKind::Trigger);
  Select(item);
  EXPECT_EQ(ShownPage(), "TriggerItem");
  QComboBox* condition = Find<QComboBox>("TriggerItemCond");
  condition->setFocus();
  QTest::keyClick(condition, Qt::Key_Down);
  Select(every->Node);
  EXPECT_EQ(Selected(), item);
  EXPECT_TRUE(IsRed(condition));
  EXPECT_TRUE(IsRed(Find<QComboBox>("TriggerItemSource")));
  EXPECT_EQ(QApplication::focusWidget(), Find<QComboBox>("TriggerItemSource"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(condition->currentIndex(), 0);
  EXPECT_FALSE(IsRed(condition));
  EXPECT_EQ(ui.status_texts().back(), kKeyboardHint);
}

TEST_F(ItemPagesTest, ClutchEventPageReadsACommaAsDecimalPoint) {
  TreeNode* node = NodeOf(every->Node, NodeKind::ClutchEvents);
  Select(node);
  EXPECT_EQ(ShownPage(), "MX40P");
  EXPECT_EQ(Find<QCheckBox>("MX40PEnabled")->text(), "Enable event &logging");
  QLineEdit* start = Find<QLineEdit>("MX40PStart");
  EXPECT_EQ(start->text(), "80");
  TypeInto(start, "80,5");
  QTest::keyClick(start, Qt::Key_Escape);
  EXPECT_EQ(start->text(), "80");
  TypeInto(start, "80,5");
  QTest::keyClick(start, Qt::Key_Return);
  EXPECT_EQ(every->CerStartThr, 80.5);
  EXPECT_EQ(start->text(), "80,5");
}

TEST_F(ItemPagesTest, MeasurementCommentIsStoredWhenTheNodeIsLeft) {
  Select(measurement);
  EXPECT_EQ(ShownPage(), "Measurement");
  EXPECT_EQ(Find<QLabel>("MeasurementStart")->text(), "");
  auto* comment = Find<QPlainTextEdit>("MeasurementComment");
  comment->setFocus();
  QTest::keyClicks(comment, "a");
  QTest::keyClick(comment, Qt::Key_Return);  // a new line in the memo, not an apply
  QTest::keyClicks(comment, "b");
  Select(every->Node);
  EXPECT_EQ(window->document().GetMeasurement(measurement)->Comment, "a\r\nb");

  WriteSettingInteger("Options", "MeasurementCommentReadOnly", 1);
  Select(measurement);
  EXPECT_TRUE(comment->isReadOnly());
  EXPECT_EQ(comment->toPlainText(), "a\nb");
}

}  // namespace
}  // namespace qv::editor
