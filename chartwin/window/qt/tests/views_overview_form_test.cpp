#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "chartwin/document/tests/chart_document_fixture.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/overview/qt/overview_form.h"
#include "chartwin/document/qt/saved_views_form.h"
#include "model/settings/config.h"
#include "model/ui/ui_services.h"
#include "testing/settings_scope.h"

namespace qv::chartwin {
namespace {

std::vector<tViewItem> Views(std::initializer_list<const char*> names) {
  std::vector<tViewItem> views{tViewItem{}};
  for (const char* name : names) {
    views.emplace_back();
    views.back().ViewName = name;
  }
  return views;
}

QTreeWidgetItem* ItemAt(QTreeWidget* tree, std::initializer_list<const char*> texts) {
  QTreeWidgetItem* item = nullptr;
  for (const char* text : texts) {
    const int count = item == nullptr ? tree->topLevelItemCount() : item->childCount();
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < count && next == nullptr; ++i) {
      QTreeWidgetItem* child = item == nullptr ? tree->topLevelItem(i) : item->child(i);
      if (child->text(0) == text) next = child;
    }
    if (next == nullptr) return nullptr;
    item = next;
  }
  return item;
}

TEST(SaveViewForm, TreeRenameEraseAndSaveThroughTheWidgets) {
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  std::vector<tViewItem> views = Views({"A\\x", "A\\y", "b"});
  {
    TSaveViewForm form(views);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* tree = form.findChild<QTreeWidget*>("Tree");
    auto* name = form.findChild<QLineEdit*>("Name");
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(form.windowTitle(), "Save View");
    ASSERT_NE(ItemAt(tree, {"A", "y"}), nullptr);
    // Selecting a folder puts its path into the name field.
    tree->setCurrentItem(ItemAt(tree, {"A"}));
    EXPECT_EQ(name->text(), "A\\");
    // F2 edits the label; the new text renames every view below the folder.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F2);
    EXPECT_TRUE(form.Rules().Editing());
    auto* editor = tree->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "B");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();  // the edit ends queued
    EXPECT_FALSE(form.Rules().Editing());
    EXPECT_EQ(views[1].ViewName, "B\\x");
    EXPECT_EQ(views[2].ViewName, "B\\y");
    EXPECT_EQ(name->text(), "B\\");
    EXPECT_NE(ItemAt(tree, {"B", "x"}), nullptr);
    // Shift+Delete erases the selected view without a question.
    tree->setCurrentItem(ItemAt(tree, {"b"}));
    QTest::keyClick(tree, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_TRUE(ui.shown().empty());
    EXPECT_EQ(views.size(), 3u);
    EXPECT_EQ(ItemAt(tree, {"b"}), nullptr);
    // A typed name and Save close the dialog with the view to store.
    name->clear();
    QTest::keyClicks(name, " new \\\\ one ");
    QTest::mouseClick(form.findChild<QPushButton*>("SaveButton"), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Rules().StoredName(), "new\\one");
    EXPECT_TRUE(form.Rules().Changed());
  }
  EXPECT_EQ(views.back().ViewName, "new\\one");
}

// A name field or label editor that refused a typed character (測, which the code page cannot hold)
// stores nothing: neither Save nor Enter takes "Ansicht ü\é " for the typed "Ansicht ü\é 測".
TEST(SaveViewForm, NothingIsStoredWhileATypedCharacterIsRefused) {
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  std::vector<tViewItem> views = Views({"b"});
  auto type = [](QWidget* field, const char* utf8) {
    for (QChar character : QString::fromUtf8(utf8))
      QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(character), Qt::NoModifier);
  };
  {
    TSaveViewForm form(views);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* tree = form.findChild<QTreeWidget*>("Tree");
    auto* name = form.findChild<QLineEdit*>("Name");
    name->clear();
    type(name, "Ansicht \xC3\xBC\\\xC3\xA9 \xE6\xB8\xAC");
    EXPECT_EQ(name->text(), QString::fromUtf8("Ansicht \xC3\xBC\\\xC3\xA9 "));
    QTest::keyClick(name, Qt::Key_Return);
    QTest::mouseClick(form.findChild<QPushButton*>("SaveButton"), Qt::LeftButton);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.Rules().Changed());
    // The label editor of the tree: Enter after the refusal leaves the label as it was.
    tree->setCurrentItem(ItemAt(tree, {"b"}));
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F2);
    auto* editor = tree->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    type(editor, "c\xE6\xB8\xAC");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(views[1].ViewName, "b");
    EXPECT_NE(ItemAt(tree, {"b"}), nullptr);
    form.reject();
  }
  EXPECT_EQ(views.size(), 2u);
  EXPECT_EQ(views[1].ViewName, "b");
}

// A document holding the fixture's measurement A (its records in a real data file).
struct OverviewDocumentFixture {
  OverviewDocumentFixture() {
    tMeasurementNode* m = test::AddShownMeasurement(document, data.measurement);
    m->Signals[0].Minimum = 0;
    m->Signals[0].Maximum = 10;
    m->Signals[1].Minimum = 0;
    m->Signals[1].Maximum = 200;
  }
  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
  test::RecordFile data{scratch.File("a.bin"), test::MeasurementA(), 100};
  Document document;
  ChartWindowServices services;
};

uint32_t StoredOptionsWord() {
  tFormPlacement record;
  record.reserved.fill(0);
  LoadFormPlacement("OverviewChart", record);
  uint32_t word = 0;
  for (size_t i = 0; i < 4; ++i) word |= static_cast<uint32_t>(record.reserved[i]) << (8 * i);
  return word;
}

TEST(MiniChartForm, TheMenuItemShowsAndHidesTheOverviewAndItsOptionsAreKept) {
  OverviewDocumentFixture f;
  std::unique_ptr<TKoraxChartForm> owner = OpenOfflineChart(f.document, "doc.krx", -1, f.services);
  ASSERT_NE(owner, nullptr);
  TKoraxChartForm* form = owner.get();
  form->resize(800, 600);
  form->show();
  QAction* item = form->MenuItem("OverviewMenuItem");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isEnabled());
  EXPECT_TRUE(item->isCheckable());
  EXPECT_TRUE(form->MenuItem("SaveViewMenuItem")->isEnabled());
  TMiniChartForm* overview = form->Overview();
  ASSERT_NE(overview, nullptr);
  EXPECT_FALSE(overview->isVisible());
  EXPECT_FALSE(overview->Rules().Coupled());
  // Before the first show only "Take over range" can be used.
  EXPECT_FALSE(overview->findChild<QAction*>("GridVisibleMenuItem")->isEnabled());
  EXPECT_TRUE(overview->findChild<QAction*>("InitMenuItem")->isEnabled());

  item->trigger();
  EXPECT_TRUE(overview->isVisible());
  EXPECT_TRUE(item->isChecked());
  ASSERT_TRUE(overview->Rules().Coupled());
  EXPECT_EQ(overview->windowTitle(), "v, t");
  // No stored value: the menu's defaults (axes, grid, colours, markers on the shown part).
  EXPECT_EQ(overview->Rules().Options.Word(), 29u);
  QAction* grid = overview->findChild<QAction*>("GridVisibleMenuItem");
  EXPECT_TRUE(grid->isEnabled());
  EXPECT_TRUE(grid->isChecked());
  grid->trigger();
  EXPECT_FALSE(overview->Rules().XAxis().GridLines);
  QAction* total = overview->findChild<QAction*>("AllMarkersVisibleMenuItem");
  total->trigger();
  EXPECT_FALSE(overview->findChild<QAction*>("MarkerVisibleMenuItem")->isChecked());
  // The overview draws the shown part (the whole chart here) in the curve's red over the whole range.
  overview->ChartControl().Invalidate();
  EXPECT_TRUE(overview->ChartControl().WaitForCurveLayer(10000));
  const QImage picture = overview->ChartControl().Picture();
  int red = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb p = picture.pixel(x, y);
      red += qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
    }
  }
  EXPECT_GT(red, 50);

  // Closing only hides it, and the menu item follows.
  overview->close();
  EXPECT_FALSE(overview->isVisible());
  EXPECT_FALSE(item->isChecked());
  item->trigger();
  EXPECT_TRUE(overview->isVisible());
  item->trigger();
  EXPECT_FALSE(overview->isVisible());

  // The window goes: placement and options word are stored.
  owner.reset();
  EXPECT_EQ(StoredOptionsWord(), 1u | 32u | 8u);
}

TEST(ChartForm, ViewsChangedStoresTheLayoutIntoTheSavedViewAndRebuildsTheViewMenu) {
  OverviewDocumentFixture f;
  f.document.Views = Views({"A\\x", "b"});
  std::unique_ptr<TKoraxChartForm> opened(OpenOfflineChart(f.document, "doc.krx", 0, f.services));
  ASSERT_NE(opened, nullptr);
  TKoraxChartForm& form = *opened;
  form.ChartDocument().SignalNodes()[1]->Slot->Title = "speed";
  f.document.Modified = 0;
  f.document.Views.push_back(tViewItem{});
  f.document.Views.back().ViewName = "c";
  form.ViewsChanged("c");
  ASSERT_FALSE(f.document.Views.back().Panels.empty());
  bool found = false;
  for (const tViewSlot& slot : f.document.Views.back().Panels[0].Slots) found = found || slot.SlotName == "speed";
  EXPECT_TRUE(found);
  EXPECT_TRUE(f.document.Views[1].Panels.empty());  // other views keep what they held
  EXPECT_EQ(f.document.Modified, 1);
  QStringList captions;
  for (QAction* action : form.ViewMenu()->actions()) captions << action->text();
  EXPECT_TRUE(captions.contains("c"));
  EXPECT_TRUE(captions.contains("A"));
}

}  // namespace
}  // namespace qv::chartwin
