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
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

// Each test gets a fresh document with two devices and a measurement, shown in an active window
// with the item pages installed. The window takes over the document, while the fixture keeps raw
// pointers into it, so tests can drive the widgets and then read the stored records directly.
class ItemPagesTest : public ::testing::Test {
 protected:
  ItemPagesTest() {
    std::string plain = qv::testing::EveryItemDescription();
    // The replacement covers exactly 22 characters, 11 for the Id line, the line feed and 10 for
    // the Driver line. If the description's first two keys change, find returns npos and replace
    // throws std::out_of_range, so the text and the count must be kept in step.
    plain.replace(plain.find("Id=EVERY100\nDriver=F6B"), 22, "Id=PLAIN100\nDriver=F7X");
    maker.client.AddDriverText(maker.scratch.File("plain.dat"), plain);
    maker.drivers.ReadDriverList();
    auto document = std::make_unique<Document>();
    // These pointers are taken before the document is moved. They stay valid because moving a
    // unique_ptr hands over ownership and leaves the Document at its address.
    every = maker.Add(*document);
    plain_device = document->GetDevice(AddDevice(*document, maker.drivers, "PLAIN100"));
    measurement = document->AddMeasurement(0);
    window = new TMDIChild(std::move(document), main_window);
    InstallItemPages(*window, &maker.drivers);
    window->SetCaption("Untitled1");
    window->setGeometry(40, 50, 900, 600);
    window->show();
    window->activateWindow();
    // QApplication::focusWidget() gives null while no window of the application is active, so the
    // focus checks in the tests depend on this wait. It is an EXPECT because a fatal gtest
    // assertion cannot be used in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    tree = window->Tree();
    // The cast is unchecked: the tree must be given a DocumentTreeModel itself, not a proxy around
    // one.
    model = static_cast<DocumentTreeModel*>(tree->model());
  }
  // The window is deleted in the destructor's body, so it goes while the members it was built
  // with, such as the driver list and the main window, still exist. The QPointer is null if the
  // window has already been destroyed, and then nothing is done.
  ~ItemPagesTest() override {
    if (window) {
      window->core().ClosedByProgram = true;
      window->document().Modified = 0;
      delete window.data();
    }
  }

  // Searches depth first in tree order: a child is tested before its own subtree, and that subtree
  // before the next sibling. The start node itself is not tested. The result is the first node of
  // the kind, or null, which is why the tests compare it with element 0 of the device's arrays.
  static TreeNode* NodeOf(TreeNode* node, int32_t kind) {
    for (size_t i = 0; i < node->ChildCount(); ++i) {
      if (node->Child(i)->Kind() == kind) return node->Child(i);
      if (TreeNode* found = NodeOf(node->Child(i), kind)) return found;
    }
    return nullptr;
  }
  // Asks for the node as a user would, with the focus moving to the tree first. The page being
  // left may refuse its entries and keep the old selection, so a test that relies on the change
  // has to check Selected() or ShownPage().
  void Select(TreeNode* node) {
    tree->setFocus();
    tree->setCurrentIndex(model->IndexOf(node));
  }
  TreeNode* Selected() const { return DocumentTreeModel::NodeOf(tree->currentIndex()); }
  std::string ShownPage() const {
    return window->findChild<QStackedWidget*>("Notebook")->currentWidget()->objectName().toStdString();
  }
  // A missing widget is reported but not fatal, because a gtest fatal assertion needs a function
  // returning void. The null goes back to the caller, so a wrong name shows up as this message
  // followed by a crash where the result is used.
  template <typename W>
  W* Find(const char* name) {
    W* widget = window->findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Sends real key events, so validators and the handlers of typed text run, which setText would
  // partly bypass. The selection makes the first key replace the old text; an empty text would
  // therefore leave the field as it was.
  void TypeInto(QLineEdit* edit, const char* text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  // Compares with exactly Qt::red in the palette's Base role; another shade, or a colour set
  // through a style sheet, would not count.
  static bool IsRed(QWidget* widget) { return widget->palette().color(QPalette::Base) == Qt::red; }
  // Gives the sheet's object name, so the tests depend neither on the order of the tabs nor on
  // their captions.
  std::string CurrentTab(const char* page_control) {
    return Find<QTabWidget>(page_control)->currentWidget()->objectName().toStdString();
  }

  // Members are built in this order and destroyed in reverse. The settings scope comes first so
  // that it surrounds all the others, and the user interface must precede the scope that refers to
  // it.
  qv::testing::SettingsScope settings;
  ScriptedUserInterface ui;
  UserInterfaceScope scope{ui};
  qv::testing::DescribedDeviceMaker maker;
  testing::FakeMainWindow main_window;
  // These point into the document owned by the window and must not be used once the window is
  // gone.
  tDevice* every = nullptr;
  tDevice* plain_device = nullptr;
  TreeNode* measurement = nullptr;
  QPointer<TMDIChild> window;
  QTreeView* tree = nullptr;
  DocumentTreeModel* model = nullptr;
};

TEST_F(ItemPagesTest, EveryBuiltPageReplacesItsPlaceholder) {
  // The captions must be spelled exactly like the placeholders' names, since findChild also gives
  // null for a name that never existed.
  for (const char* caption : {"Device", "AnalogInItem", "DigitalInItem", "SerialIn", "SerialInItem", "LogicInItem",
                              "Memory", "MemoryBlock", "Trigger", "TriggerItem", "MX40P", "Measurement", "SignalGroup",
                              "SignalGroupItem", "AnalogOutItem", "PortOutItem", "DigitalOutItem", "LogicOutItem",
                              "Display", "DisplayItem", "CalcItem"}) {
    EXPECT_EQ(window->findChild<QWidget*>(QString(caption) + "Placeholder"), nullptr) << caption;
  }
  EXPECT_NE(ItemPages::Of(*window), nullptr);
}

TEST_F(ItemPagesTest, DevicePageRefusesARateRatioOutOfRangeAndEscRestores) {
  Select(plain_device->Node);
  EXPECT_EQ(ShownPage(), "Device");
  QLineEdit* ratio = Find<QLineEdit>("DeviceRateRatio");
  EXPECT_EQ(ratio->text(), "10");
  // Another tab is put in front first, so the later check of the current tab proves that the
  // refusal itself brought DeviceGeneral forward.
  Find<QTabWidget>("DevicePageControl")->setCurrentIndex(2);
  TypeInto(ratio, "65");
  Select(every->Node);
  // The refusal is seen from several sides: the old node is still selected, the field is red, in
  // front and focused, its text is selected ready for overtyping, and the record still holds 10.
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
  // Return applies the page without leaving the node, so the refusal has to bring the tab and the
  // focus to the field by itself.
  QTest::keyClick(Find<QLineEdit>("DeviceMpxChannelCounterName"), Qt::Key_Return);
  EXPECT_EQ(CurrentTab("DevicePageControl"), "DeviceMultiplexer");
  EXPECT_EQ(QApplication::focusWidget(), Find<QLineEdit>("DeviceMpxChannelCounterName"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

  // A grid cell and the time slots through the widgets, then Enter applies.
  Find<QTableWidget>("DeviceMpxStringGrid")->item(0, 0)->setText("16");
  QComboBox* time_slots = Find<QComboBox>("DeviceMpxTimeSlots");
  time_slots->setFocus();
  QTest::keyClick(time_slots, Qt::Key_Up);
  // Rows count from 0 and their headers from 1. After the step to 15 time slots, row 14 is the
  // last numbered one, "15:", and row 15 has an empty header.
  EXPECT_EQ(Find<QTableWidget>("DeviceMpxStringGrid")->verticalHeaderItem(15)->text(), "");
  EXPECT_EQ(Find<QTableWidget>("DeviceMpxStringGrid")->verticalHeaderItem(14)->text(), "15:");
  // Return in the box applies the whole page, so the grid cell edited earlier is stored together
  // with the number of time slots.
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
  // The box is editable, so the keys go to its inner line edit, where "max" has to be selected to
  // be replaced.
  size->lineEdit()->selectAll();
  QTest::keyClicks(size->lineEdit(), "2048");
  QTest::keyClick(size->lineEdit(), Qt::Key_Return);
  // The size is typed in units of 1024 and stored in single ones: 2048 * 1024 = 2097152.
  EXPECT_EQ(every->Record.MemorySize, 2097152u);

  // Naming a second analog input has to come before the cycle is selected, because the page fills
  // its list of signals when it is shown.
  every->AnalogIn[1].Name = tSimpleString("water");
  Select(NodeOf(every->Node, NodeKind::MemoryCycle));
  EXPECT_EQ(ShownPage(), "MemoryBlock");
  QListWidget* available = Find<QListWidget>("MemoryBlockAvailBox");
  QListWidget* recorded = Find<QListWidget>("MemoryBlockRecBox");
  ASSERT_EQ(available->count(), 3);
  EXPECT_EQ(recorded->count(), 0);
  // Items 0 and 2 are chosen to show that a selection with a gap moves as a whole: of three
  // signals two go over and one stays.
  available->item(0)->setSelected(true);
  available->item(2)->setSelected(true);
  QTest::mouseClick(Find<QPushButton>("MemoryBlockLeftButton"), Qt::LeftButton);
  EXPECT_EQ(recorded->count(), 2);
  EXPECT_EQ(available->count(), 1);
  EXPECT_TRUE(Find<QGroupBox>("MemoryBlockGroupBox")->title().startsWith(" Record Duration: "));
  recorded->setFocus();
  recorded->item(0)->setSelected(true);
  // The arrow key does the work of a button: Right sends the selected signal back, leaving one of
  // the two recorded.
  QTest::keyClick(recorded, Qt::Key_Right);
  EXPECT_EQ(recorded->count(), 1);
  // No Return was pressed. Leaving the node is what stores the recorded list, so the single
  // remaining signal appears in FastRec.
  Select(every->Node);
  ASSERT_EQ(every->Record.FastRec.size(), 1u);
}

// A new logger's inputs have no names yet, so its cycle offers no signal: the page says why, and the
// note goes once an input is named on its page.
TEST_F(ItemPagesTest, TheCycleSaysWhyItOffersNoSignalUntilAnInputIsNamed) {
  TreeNode* cycle = NodeOf(plain_device->Node, NodeKind::MemoryCycle);
  Select(cycle);
  EXPECT_EQ(ShownPage(), "MemoryBlock");
  QListWidget* available = Find<QListWidget>("MemoryBlockAvailBox");
  auto* hint = Find<QLabel>("MemoryBlockHint");
  EXPECT_EQ(available->count(), 0);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_TRUE(hint->text().startsWith("No input of this logger has a name yet")) << hint->text().toStdString();

  Select(NodeOf(plain_device->Node, NodeKind::AnalogIn));
  // The name is only typed; selecting the cycle next leaves this page and thereby stores it. The
  // cycle's page then rebuilds its list from the document and finds one signal.
  TypeInto(Find<QLineEdit>("AnalogInItemName"), "oil");
  Select(cycle);
  EXPECT_EQ(Selected(), cycle);
  EXPECT_EQ(available->count(), 1);
  EXPECT_FALSE(hint->isVisible());
}

TEST_F(ItemPagesTest, TriggerPagesThroughTheirControls) {
  Select(NodeOf(every->Node, NodeKind::Control));
  EXPECT_EQ(ShownPage(), "Trigger");
  auto* negative = Find<QRadioButton>("TriggerModeInvExt");
  EXPECT_EQ(negative->text(), "External recording control with &negative logic");
  // QTest clicks the centre of a widget by default. A radio button stretched by its layout takes
  // clicks only on its mark and caption, so the click is aimed near the left edge.
  QTest::mouseClick(negative, Qt::LeftButton, Qt::NoModifier, QPoint(4, negative->height() / 2));
  EXPECT_TRUE(negative->isChecked());
  EXPECT_FALSE(Find<QRadioButton>("TriggerModeDynamic")->isChecked());
  QTest::keyClick(negative, Qt::Key_Return);
  // One radio button is stored in two fields: external control sets StaticTrigger, and the
  // negative logic adds InvertedStaticTrigger.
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
  // Both boxes are red, but the focus goes to the source, the entry that is missing, rather than
  // to the condition just changed.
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
  // The same text is typed twice: Esc throws the first away, and Return stores the second.
  TypeInto(start, "80,5");
  QTest::keyClick(start, Qt::Key_Escape);
  EXPECT_EQ(start->text(), "80");
  TypeInto(start, "80,5");
  QTest::keyClick(start, Qt::Key_Return);
  // 80.5 has an exact binary form, so comparing for equality is sound. The field keeps the comma
  // the user typed.
  EXPECT_EQ(every->CerStartThr, 80.5);
  EXPECT_EQ(start->text(), "80,5");
}

// Every editor a page can refuse turns red, and Esc, which shows the stored values again, gives it its
// normal colour back at once, not only when another node is shown.
TEST_F(ItemPagesTest, EscAfterARefusedEntryClearsTheRedField) {
  // Each row holds the node to show, the editor on its page and an entry it must refuse. The logic
  // addresses of 3000000000 and -3000000000 lie beyond a signed 32-bit integer, which ends at
  // 2147483647 and -2147483648.
  const struct {
    int32_t kind;
    const char* editor;
    const char* text;
  } refused[] = {{NodeKind::ClutchEvents, "MX40PEventSaveCounter", "0"},
                 {NodeKind::ClutchEvents, "MX40PScale", "70000"},
                 {NodeKind::ClutchEvents, "MX40PSamples", "-5"},
                 {NodeKind::LogicIn, "LogicInItemAddrLow", "3000000000"},
                 {NodeKind::LogicIn, "LogicInItemAddrHigh", "-3000000000"},
                 {NodeKind::LogicOut, "LogicOutItemAddrLow", "3000000000"},
                 {NodeKind::LogicOut, "LogicOutItemAddrHigh", "3000000000"}};
  for (const auto& r : refused) {
    TreeNode* node = NodeOf(every->Node, r.kind);
    ASSERT_NE(node, nullptr) << r.editor;
    Select(node);
    QLineEdit* edit = Find<QLineEdit>(r.editor);
    // Read after the page is shown and before typing, as the text that Esc has to bring back.
    const QString stored = edit->text();
    TypeInto(edit, r.text);
    Select(plain_device->Node);
    ASSERT_EQ(Selected(), node) << r.editor;
    EXPECT_TRUE(IsRed(edit)) << r.editor;
    // The sentence says what the field takes.
    EXPECT_EQ(ui.status_texts().back().rfind(std::string(kInvalidEntriesHint) + " (a whole number from ", 0), 0u)
        << ui.status_texts().back();

    // Esc also frees the page for the next round: with a refused entry still in place, the next
    // Select could not leave this node.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), stored) << r.editor;
    EXPECT_FALSE(IsRed(edit)) << r.editor;
    EXPECT_EQ(ui.status_texts().back(), kKeyboardHint) << r.editor;
  }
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
  // The memo's line feed is stored as CR LF and comes back as a single line feed when the comment
  // is shown again below.
  EXPECT_EQ(window->document().GetMeasurement(measurement)->Comment, "a\r\nb");

  // The setting is written while another page is in front and takes effect when the measurement is
  // shown again, on the same widget.
  WriteSettingInteger("Options", "MeasurementCommentReadOnly", 1);
  Select(measurement);
  EXPECT_TRUE(comment->isReadOnly());
  EXPECT_EQ(comment->toPlainText(), "a\nb");
}

TEST_F(ItemPagesTest, AnalogInPageRefusesEqualPointsWithTheirTabInFront) {
  // The curve's files are put in place before the input is selected, so that the box can offer
  // them. The entry is named after the file without its extension, "curve".
  std::filesystem::create_directories(settings.File("calc"));
  ASSERT_TRUE(SetDirectory("Calc", settings.File("calc")));
  std::ofstream(settings.File("calc/curve.tab"))
      << "[Table]\nExt=dat\nChan0=In,V,0,0,0,0,0,0, 0,0,0,0,0,0\nChan1=Out,bar,0,0,0,0,0,0, 0,65535,-1,9,0,8\n";
  std::ofstream(settings.File("calc/curve.dat")) << "0 1\n1 4\n";
  tAnalogIn& input = plain_device->AnalogIn[0];
  // Two distinct points, 0 to 100 over 0 to 10, give the input a range, so the Info tab has a
  // maximum to show at first.
  input.Phys0 = 0, input.Phys1 = 100, input.Volt0 = 0, input.Volt1 = 10;
  Select(NodeOf(plain_device->Node, NodeKind::AnalogIn));
  EXPECT_EQ(ShownPage(), "AnalogInItem");
  auto* pages = Find<QTabWidget>("AnalogInItemPageControl");
  pages->setCurrentIndex(pages->indexOf(Find<QWidget>("AnalogInItemInfo")));
  EXPECT_FALSE(Find<QLineEdit>("AnalogInItemMaxPhys")->text().isEmpty());
  QLineEdit* phys0 = Find<QLineEdit>("AnalogInItemPhys0");
  TypeInto(Find<QLineEdit>("AnalogInItemPhys1"), "0");
  // Entering the Info tab shows the range of the points typed: none for equal values.
  pages->setCurrentIndex(0);
  pages->setCurrentIndex(pages->indexOf(Find<QWidget>("AnalogInItemInfo")));
  EXPECT_TRUE(Find<QLineEdit>("AnalogInItemMaxPhys")->text().isEmpty());

  TreeNode* analog = NodeOf(plain_device->Node, NodeKind::AnalogIn);
  Select(every->Node);
  EXPECT_EQ(Selected(), analog);
  // Only Phys1 was typed, but the fault lies in the pair 0 and 0, so both fields turn red and the
  // first gets the focus. The 0 in the status text is the value of the other end.
  EXPECT_TRUE(IsRed(phys0));
  EXPECT_TRUE(IsRed(Find<QLineEdit>("AnalogInItemPhys1")));
  EXPECT_EQ(CurrentTab("AnalogInItemPageControl"), "AnalogInItemPar");
  EXPECT_EQ(QApplication::focusWidget(), phys0);
  EXPECT_EQ(ui.status_texts().back(),
            std::string(kInvalidEntriesHint) + " (a number other than 0, the other end of the range)");
  QTest::keyClick(phys0, Qt::Key_Escape);
  EXPECT_EQ(Find<QLineEdit>("AnalogInItemPhys1")->text(), "100");
  EXPECT_FALSE(IsRed(phys0));

  // Choosing the curve in its box makes the unit read-only.
  QComboBox* curves = Find<QComboBox>("AnalogInItemTableName");
  curves->setFocus();
  QTest::keyClick(curves, Qt::Key_Down);
  EXPECT_EQ(curves->currentText(), "curve");
  EXPECT_FALSE(Find<QLineEdit>("AnalogInItemUnit")->isEnabled());
  EXPECT_EQ(Find<QLineEdit>("AnalogInItemUnit")->text(), "V");
  // With a curve the input needs a name.
  QTest::keyClick(curves, Qt::Key_Return);
  EXPECT_TRUE(IsRed(Find<QLineEdit>("AnalogInItemName")));
  EXPECT_EQ(CurrentTab("AnalogInItemPageControl"), "AnalogInItemPar");
  TypeInto(Find<QLineEdit>("AnalogInItemName"), "AI1");
  QTest::keyClick(Find<QLineEdit>("AnalogInItemName"), Qt::Key_Return);
  EXPECT_EQ(Text(input.Table.TableName), "curve");
  // With a curve the record carries a second name, made from the input's own: "AI1" gives "AI1
  // (lin)".
  EXPECT_EQ(Text(input.TableInput.Name), "AI1 (lin)");
}

// A character the code page cannot hold is refused where it is typed; while the field refuses it,
// nothing of the page is stored, for the field does not hold what the user typed ("A" of "A測"):
// Enter and leaving the node keep the stored name, Esc takes the refusal back, typing on stores.
TEST_F(ItemPagesTest, NothingIsStoredWhileATypedCharacterIsRefused) {
  tAnalogIn& input = plain_device->AnalogIn[0];
  TreeNode* analog = NodeOf(plain_device->Node, NodeKind::AnalogIn);
  Select(analog);
  QLineEdit* name = Find<QLineEdit>("AnalogInItemName");
  const std::string stored = Text(input.Name);
  // The character has no Qt key code, so the event is sent as Key_unknown and carries the
  // character as its text.
  auto type_refused = [&] {
    QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString::fromUtf8("\u6E2C"), Qt::NoModifier);
  };
  TypeInto(name, "A");
  type_refused();
  EXPECT_EQ(name->text(), "A");
  EXPECT_TRUE(IsRed(name));
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_EQ(Text(input.Name), stored);
  // Here the hint stands alone, without the bracketed range that a refused number adds.
  EXPECT_EQ(ui.status_texts().back(), kInvalidEntriesHint);
  Select(every->Node);
  EXPECT_EQ(Selected(), analog);
  EXPECT_EQ(Text(input.Name), stored);

  QTest::keyClick(name, Qt::Key_Escape);
  EXPECT_FALSE(IsRed(name));
  EXPECT_EQ(name->text().toStdString(), stored);

  TypeInto(name, "A");
  type_refused();
  // An accepted character ends the refusal, since the field again holds what was typed last; "A"
  // and "B" are then stored together.
  QTest::keyClicks(name, "B");
  EXPECT_FALSE(IsRed(name));
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_EQ(Text(input.Name), "AB");
}

TEST_F(ItemPagesTest, DigitalInPageFollowsItsModeList) {
  Select(NodeOf(plain_device->Node, NodeKind::DigitalIn));
  EXPECT_EQ(ShownPage(), "DigitalInItem");
  auto* modes = Find<QListWidget>("DigitalInItemMode");
  ASSERT_EQ(modes->count(), 5);
  // The items of a list are drawn in its viewport and visualItemRect uses the viewport's
  // coordinates, so the click has to go there and not to the list itself.
  QTest::mouseClick(modes->viewport(), Qt::LeftButton, Qt::NoModifier, modes->visualItemRect(modes->item(1)).center());
  EXPECT_EQ(Find<QLabel>("DigitalInItemFreqUnit2")->text(), "bit");
  auto* level = Find<QSlider>("DigitalInItemDynamicLevel");
  level->setFocus();
  // End moves the slider to its maximum, which is stored as the fraction 1.0.
  QTest::keyClick(level, Qt::Key_End);
  QTest::keyClick(level, Qt::Key_Return);
  const tDigitalIn& input = plain_device->DigitalIn[0];
  EXPECT_EQ(input.Mode, 1u);
  EXPECT_EQ(input.DynamicLevel, 1.0);
}

TEST_F(ItemPagesTest, SerialAndLogicPagesThroughTheirEdits) {
  TreeNode* serial = NodeOf(plain_device->Node, NodeKind::SerialIn);
  Select(serial);
  EXPECT_EQ(ShownPage(), "SerialInItem");
  TypeInto(Find<QLineEdit>("SerialInItemAddress"), "1a2b");
  QTest::keyClick(Find<QLineEdit>("SerialInItemAddress"), Qt::Key_Return);
  // The address is read as hexadecimal whatever the case of its letters: "1a2b" is 0x1A2B, or
  // 6699.
  EXPECT_EQ(plain_device->RS232.Inputs[0].Address, 0x1A2Bu);
  Select(NodeOf(plain_device->Node, NodeKind::LogicIn));
  EXPECT_EQ(ShownPage(), "LogicInItem");
  // Coming back from another page fills the field from the record, which shows the digits in
  // capitals.
  Select(serial);
  EXPECT_EQ(Find<QLineEdit>("SerialInItemAddress")->text(), "1A2B");

  Select(NodeOf(plain_device->Node, NodeKind::Serial));
  EXPECT_EQ(ShownPage(), "SerialIn");
  EXPECT_EQ(Find<QComboBox>("SerialInBaudrate")->currentText(), "19200");
}

TEST_F(ItemPagesTest, GPSPageEnablesTheSignalsWhenApplied) {
  TreeNode* gps = NodeOf(plain_device->Node, NodeKind::GPS);
  Select(gps);
  EXPECT_EQ(ShownPage(), "GPS");
  auto* enabled = Find<QCheckBox>("GPSEnabled");
  auto* baud = Find<QComboBox>("GPSBaudrate");
  EXPECT_FALSE(enabled->isChecked());
  EXPECT_FALSE(baud->isEnabled());
  EXPECT_FALSE(Find<QCheckBox>("GPSAutoUpdate")->isVisible());
  // A check box takes clicks on its mark and caption, at its left.
  const QPoint mark(8, enabled->height() / 2);
  QTest::mouseClick(enabled, Qt::LeftButton, {}, mark);
  EXPECT_TRUE(baud->isEnabled());
  EXPECT_FALSE(Find<QComboBox>("GPSTrigger")->isEnabled());
  // A baud rate beyond 32 bits is refused with a message and a red field; nothing is stored.
  baud->setFocus();
  baud->lineEdit()->selectAll();
  QTest::keyClicks(baud, "96000000000000");
  QTest::keyClick(baud, Qt::Key_Return);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "'96000000000000' is not a valid integer value (a whole number from 0 to 4294967295)");
  EXPECT_TRUE(IsRed(baud));
  // The check box is ticked on the page, but a refused baud rate holds back the whole page, so the
  // record still has GPS switched off.
  EXPECT_EQ(plain_device->GPS.Enabled, 0);
  // Accepted again, it loses the red.
  baud->lineEdit()->selectAll();
  QTest::keyClicks(baud, "4800");
  QTest::keyClick(baud, Qt::Key_Return);
  EXPECT_EQ(plain_device->GPS.Enabled, 1);
  EXPECT_EQ(plain_device->GPS.Baudrate, 4800u);
  EXPECT_FALSE(IsRed(baud));

  Select(gps->Child(0));
  EXPECT_EQ(ShownPage(), "GPSItem");
  EXPECT_EQ(Find<QLineEdit>("GPSItemName")->text(), "Speed");
  EXPECT_TRUE(Find<QLineEdit>("GPSItemName")->isEnabled());
  EXPECT_EQ(Find<QLabel>("GPSItemRefUnit")->text(), "km/h");

  // Switching off asks; No leaves the box checked.
  Select(gps);
  // The answer has to be queued before the click, because the question is asked while the click is
  // being handled.
  ui.Answer(IDNO);
  QTest::mouseClick(enabled, Qt::LeftButton, {}, mark);
  EXPECT_TRUE(enabled->isChecked());
  EXPECT_TRUE(baud->isEnabled());
}

TEST_F(ItemPagesTest, AnalogOutPageTakesTheSourceAndUnitTypeFromItsBoxes) {
  // The unit and range are set before the page is shown, since choosing this input as the source
  // copies them: the upper point becomes 6 and its unit bar.
  every->AnalogIn[0].Unit = tSimpleString("bar");
  every->AnalogIn[0].Range0 = 0, every->AnalogIn[0].Range100 = 6;
  TreeNode* node = NodeOf(every->Node, NodeKind::AnalogOut);
  Select(node);
  EXPECT_EQ(ShownPage(), "AnalogOutItem");
  QLineEdit* phys1 = Find<QLineEdit>("AnalogOutItemPhys1");
  EXPECT_FALSE(phys1->isEnabled());
  QComboBox* source = Find<QComboBox>("AnalogOutItemSource");
  source->setFocus();
  // Steps down to the wanted source; the bound on the index ends the loop at the last entry, and
  // the assertion after it reports a source that was not found.
  while (source->currentText() != "oil" && source->currentIndex() + 1 < source->count())
    QTest::keyClick(source, Qt::Key_Down);
  ASSERT_EQ(source->currentText(), "oil");
  EXPECT_TRUE(phys1->isEnabled());
  EXPECT_EQ(phys1->text(), "6");
  EXPECT_EQ(Find<QLabel>("AnalogOutItemUnit2")->text(), "bar");
  QComboBox* unit_type = Find<QComboBox>("AnalogOutItemUnitType");
  unit_type->setFocus();
  // The next unit type is the percentage: the label changes to "%" and the upper output value to
  // 100, both before anything is applied.
  QTest::keyClick(unit_type, Qt::Key_Down);
  EXPECT_EQ(Find<QLabel>("AnalogOutItemUnitText")->text(), "%");
  EXPECT_EQ(Find<QLineEdit>("AnalogOutItemVolt1")->text(), "100");

  // Equal output values: both red, the selection stays, Esc restores.
  TypeInto(Find<QLineEdit>("AnalogOutItemVolt1"), "0");
  Select(every->Node);
  EXPECT_EQ(Selected(), node);
  EXPECT_TRUE(IsRed(Find<QLineEdit>("AnalogOutItemVolt0")));
  EXPECT_EQ(QApplication::focusWidget(), Find<QLineEdit>("AnalogOutItemVolt0"));
  // The refusal is ended here by typing a different value, 80, which Return then stores with the
  // source and unit type chosen earlier.
  TypeInto(Find<QLineEdit>("AnalogOutItemVolt1"), "80");
  QTest::keyClick(Find<QLineEdit>("AnalogOutItemVolt1"), Qt::Key_Return);
  const tAnalogOut& out = every->AnalogOut[0];
  EXPECT_EQ(Text(out.Source), "oil");
  EXPECT_EQ(out.UnitType, 1u);
  EXPECT_EQ(out.Volt1, 80.0);
}

TEST_F(ItemPagesTest, DisplayLineShowsItsDigitsAndStoresTheChoice) {
  Select(NodeOf(every->Node, NodeKind::Display));
  EXPECT_EQ(ShownPage(), "Display");
  EXPECT_EQ(Find<QTableWidget>("DisplayPlaceHolder")->item(2, 0)->text(), "@N");
  EXPECT_EQ(Find<QTableWidget>("DisplayPlaceHolder")->item(2, 1)->text(), "Userdefined Device Number");

  // A stored -1 stands for automatic digits and is shown as "auto". End jumps to the last entry,
  // 5, which is stored as the number itself.
  every->Display.Items[0].Digits = -1;
  Select(NodeOf(every->Node, NodeKind::DisplayItem));
  EXPECT_EQ(ShownPage(), "DisplayItem");
  QComboBox* digits = Find<QComboBox>("DisplayItemDigits");
  EXPECT_EQ(digits->currentText(), "auto");
  digits->setFocus();
  QTest::keyClick(digits, Qt::Key_End);
  EXPECT_EQ(digits->currentText(), "5");
  QTest::keyClick(digits, Qt::Key_Return);
  EXPECT_EQ(every->Display.Items[0].Digits, 5);
}

TEST_F(ItemPagesTest, CalcItemPageBringsARefusedSourceForward) {
  every->Calc[0].Operation = 4;  // the sum of S1 and S2
  // Kept as a copy of the text, to show later that the refused page left the unit alone.
  const std::string unit = Text(every->Calc[0].Unit);
  TreeNode* node = NodeOf(every->Node, NodeKind::Calc);
  Select(node);
  EXPECT_EQ(ShownPage(), "CalcItem");
  TypeInto(Find<QLineEdit>("CalcItemUnit"), "l/h");
  // The unit beside the other field follows the typing at once, before the page is applied.
  EXPECT_EQ(Find<QLabel>("CalcItemUnit3")->text(), "l/h");
  QTest::keyClick(Find<QLineEdit>("CalcItemUnit"), Qt::Key_Return);
  EXPECT_EQ(Selected(), node);
  // The unit typed is fine, but the sum lacks its sources, so Return stores nothing and brings
  // their tab forward with the first source focused.
  EXPECT_EQ(CurrentTab("CalcItemPageControl"), "CalcItemCalc");
  QComboBox* s2 = Find<QComboBox>("CalcItemSource2");
  EXPECT_TRUE(IsRed(s2));
  EXPECT_TRUE(IsRed(Find<QComboBox>("CalcItemSource1")));
  EXPECT_EQ(QApplication::focusWidget(), Find<QComboBox>("CalcItemSource1"));
  EXPECT_EQ(Text(every->Calc[0].Unit), unit);

  // One step down in each box picks a source for both operands, after which the unit typed earlier
  // is stored as well.
  for (QComboBox* box : {Find<QComboBox>("CalcItemSource1"), s2}) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
  }
  QTest::keyClick(s2, Qt::Key_Return);
  EXPECT_FALSE(IsRed(s2));
  EXPECT_EQ(Text(every->Calc[0].Unit), "l/h");
  // The record counts sources from 0, so the box CalcItemSource2 belongs to Sources[1].
  EXPECT_EQ(Text(every->Calc[0].Sources[1].Source), "oil");
}

}  // namespace
}  // namespace qv::editor
