// The document window through its real widgets, offscreen, with a test page that holds one pair
// check: selecting shows the page and the title, a refused pair keeps the selection and marks both
// editors, Esc restores, Enter applies, the three answers of the close question, and the "Child"
// placement.
#include "editor/window/qt/document_window.h"

#include <QApplication>
#include <QLabel>
#include <string>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>

#include "editor/window/qt/document_tree_model.h"
#include "editor/window/tests/fake_main_window.h"
#include "editor/window/tests/pair_check_page.h"
#include "model/ui/ui_services.h"
#include "testing/settings_scope.h"

namespace qv::editor {
namespace {

using testing::FakeMainWindow;

// The analog output page form of the test page: its two edits on one tab of a page control.
QWidget* PairCheckForm() {
  auto* form = new QWidget;
  auto* layout = new QVBoxLayout(form);
  auto* tabs = new QTabWidget(form);
  tabs->setObjectName("AnalogOutItemTabs");
  auto* other = new QWidget;
  other->setObjectName("AnalogOutItemOther");
  tabs->addTab(other, "Other");
  auto* scale = new QWidget;
  scale->setObjectName("AnalogOutItemScale");
  auto* scale_layout = new QVBoxLayout(scale);
  for (const char* name : {"AnalogOutItemVolt0", "AnalogOutItemVolt1"}) {
    auto* edit = new QLineEdit(scale);
    edit->setObjectName(name);
    scale_layout->addWidget(edit);
  }
  tabs->addTab(scale, "Scale");
  layout->addWidget(tabs);
  return form;
}

class DocumentWindowTest : public ::testing::Test {
 protected:
  DocumentWindowTest() {
    auto document = std::make_unique<Document>();
    doc = document.get();
    folder = doc->AddChild(doc->DevicesRoot(), "Analog Output",
                           std::make_unique<tTreeNodeData>(NodeKind::AnalogOutFolder, 0));
    out1.Label.Assign("AO1");
    out1.Volt1 = 10;
    out2.Label.Assign("AO2");
    out2.Volt1 = 5;
    item1 = AddOutput(out1);
    item2 = AddOutput(out2);
    window = new TMDIChild(std::move(document), main_window);
    page = std::make_unique<testing::PairCheckPage>(window->core().View());
    window->SetPage("AnalogOutItem", *page, PairCheckForm());
    for (const char* name : {"AnalogOutItemVolt0", "AnalogOutItemVolt1"}) window->binder().OnUser(name, {});
    window->SetCaption("Untitled1");
    window->setGeometry(40, 50, 691, 406);
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    tree = window->Tree();
    model = static_cast<DocumentTreeModel*>(tree->model());
  }
  ~DocumentWindowTest() override {
    if (window) {
      window->core().ClosedByProgram = true;
      window->document().Modified = 0;
      delete window.data();
    }
  }

  TreeNode* AddOutput(tAnalogOut& out) {
    auto data = std::make_unique<tTreeNodeData>(NodeKind::AnalogOut, 0);
    data->SetItem(&out);
    TreeNode* node = doc->AddChild(folder, out.Label.text(), std::move(data));
    doc->UpdateNodeCaption(node);
    return node;
  }

  void SelectInTree(TreeNode* node) {
    tree->setFocus();
    tree->setCurrentIndex(model->IndexOf(node));
  }
  QLineEdit* Edit(const char* name) { return window->findChild<QLineEdit*>(name); }
  bool IsRed(QLineEdit* edit) { return edit->palette().color(QPalette::Base) == Qt::red; }
  void TypeInto(QLineEdit* edit, const char* text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  bool Closed() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.isNull();
  }

  qv::testing::SettingsScope settings;
  ScriptedUserInterface ui;
  UserInterfaceScope scope{ui};
  FakeMainWindow main_window;
  tAnalogOut out1, out2;
  Document* doc = nullptr;
  TreeNode* folder = nullptr;
  TreeNode* item1 = nullptr;
  TreeNode* item2 = nullptr;
  QPointer<TMDIChild> window;
  std::unique_ptr<testing::PairCheckPage> page;
  QTreeView* tree = nullptr;
  DocumentTreeModel* model = nullptr;
};

TEST_F(DocumentWindowTest, HasTheNamedControlsAndShowsTheTree) {
  for (const char* name : {"TreePanel", "Tree", "Splitter1", "MainPanel", "InnerPanel", "NotebookTitlePanel",
                           "NotebookTitle", "NotebookTitleTopGap", "Notebook"}) {
    EXPECT_NE(window->findChild<QWidget*>(name), nullptr) << name;
  }
  auto* notebook = window->findChild<QStackedWidget*>("Notebook");
  EXPECT_EQ(notebook->count(), 28);
  for (const char* caption : kNotebookPages) EXPECT_NE(notebook->findChild<QWidget*>(caption), nullptr) << caption;
  EXPECT_FALSE(notebook->isVisible());
  EXPECT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->data(model->index(0, 0)).toString(), "Devices");
  EXPECT_EQ(model->data(model->index(1, 0)).toString(), "Measurement Blocks");
  EXPECT_EQ(model->rowCount(model->IndexOf(folder)), 2);

  // Nodes the document adds and removes show at once.
  TreeNode* measurement = doc->AddMeasurement(0);
  EXPECT_EQ(model->rowCount(model->index(1, 0)), 1);
  SelectInTree(measurement);
  EXPECT_EQ(notebook->currentWidget()->objectName(), "Measurement");
  EXPECT_EQ(window->findChild<QLabel*>("MeasurementPlaceholder")->text().toStdString(), measurement->Caption());
  doc->DeleteNode(measurement);
  EXPECT_EQ(model->rowCount(model->index(1, 0)), 0);
  EXPECT_EQ(doc->Selected(), doc->MeasurementsRoot());
}

TEST_F(DocumentWindowTest, SelectionShowsTheNamedPageAndTitle) {
  SelectInTree(item2);
  auto* notebook = window->findChild<QStackedWidget*>("Notebook");
  EXPECT_TRUE(notebook->isVisible());
  EXPECT_EQ(notebook->currentWidget()->objectName(), "AnalogOutItem");
  EXPECT_EQ(window->findChild<QLabel*>("NotebookTitle")->text().toStdString(),
            "\\Devices\\Analog Output\\" + item2->Caption());
  EXPECT_EQ(Edit("AnalogOutItemVolt1")->text(), "5");
  EXPECT_EQ(ui.status_texts().back(), kKeyboardHint);
}

TEST_F(DocumentWindowTest, AnInvalidPairKeepsTheSelectionEscRestoresEnterApplies) {
  SelectInTree(item1);
  QLineEdit* volt0 = Edit("AnalogOutItemVolt0");
  QLineEdit* volt1 = Edit("AnalogOutItemVolt1");
  auto* tabs = window->findChild<QTabWidget*>("AnalogOutItemTabs");
  tabs->setCurrentIndex(0);
  TypeInto(volt1, "0");  // hidden tab: typing still reaches the edit

  SelectInTree(item2);
  EXPECT_EQ(DocumentTreeModel::NodeOf(tree->currentIndex()), item1);
  EXPECT_EQ(doc->Selected(), item1);
  EXPECT_TRUE(IsRed(volt0));
  EXPECT_TRUE(IsRed(volt1));
  EXPECT_EQ(tabs->currentWidget()->objectName(), "AnalogOutItemScale");
  EXPECT_EQ(QApplication::focusWidget(), volt0);
  EXPECT_EQ(volt0->selectedText(), volt0->text());
  EXPECT_EQ(ui.status_texts().back(), kInvalidEntriesHint);
  EXPECT_EQ(out1.Volt1, 10.0);

  // Enter with the invalid entry: nothing applied, the focus stays.
  QTest::keyClick(volt0, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), volt0);
  EXPECT_EQ(out1.Volt1, 10.0);

  // Esc restores the stored values and gives the tree the focus.
  QTest::keyClick(volt0, Qt::Key_Escape);
  EXPECT_EQ(volt1->text(), "10");
  EXPECT_FALSE(IsRed(volt0));
  EXPECT_FALSE(IsRed(volt1));
  EXPECT_EQ(ui.status_texts().back(), kKeyboardHint);
  EXPECT_TRUE(tree->hasFocus());

  // Enter on the tree goes into the page; Enter in an edit applies and returns to the tree.
  QTest::keyClick(tree, Qt::Key_Return);
  EXPECT_NE(QApplication::focusWidget(), tree);
  TypeInto(volt0, "3");
  QTest::keyClick(volt0, Qt::Key_Return);
  EXPECT_EQ(out1.Volt0, 3.0);
  EXPECT_TRUE(doc->Modified);
  EXPECT_TRUE(tree->hasFocus());
  EXPECT_EQ(doc->EditNode, item1);

  SelectInTree(item2);
  EXPECT_EQ(doc->Selected(), item2);
}

TEST_F(DocumentWindowTest, DeleteOnTheTreeRemovesTheNodeAndShowsTheNextSelection) {
  TreeNode* first = doc->AddMeasurement(0);
  TreeNode* second = doc->AddMeasurement(0);
  SelectInTree(first);
  ui.Answer(IDYES);
  QTest::keyClick(tree, Qt::Key_Delete);
  ASSERT_EQ(doc->MeasurementsRoot()->ChildCount(), 1u);
  EXPECT_EQ(doc->Selected(), second);
  EXPECT_EQ(DocumentTreeModel::NodeOf(tree->currentIndex()), second);
  EXPECT_EQ(doc->EditNode, second);
  EXPECT_EQ(window->findChild<QLabel*>("MeasurementPlaceholder")->text().toStdString(), second->Caption());

  // The last one: the selection falls back to the root, which has no page.
  ui.Answer(IDYES);
  QTest::keyClick(tree, Qt::Key_Delete);
  EXPECT_EQ(doc->MeasurementsRoot()->ChildCount(), 0u);
  EXPECT_EQ(doc->Selected(), doc->MeasurementsRoot());
  EXPECT_FALSE(window->findChild<QStackedWidget*>("Notebook")->isVisible());
}

TEST_F(DocumentWindowTest, AltArrowsLeaveTheSelectionWhereItIs) {
  SelectInTree(item2);
  QTest::keyClick(tree, Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(DocumentTreeModel::NodeOf(tree->currentIndex()), item2);
  QTest::keyClick(tree, Qt::Key_Down);  // the tree's own key
  EXPECT_NE(DocumentTreeModel::NodeOf(tree->currentIndex()), item2);
}

TEST_F(DocumentWindowTest, F1AndF4GoToTheMainWindow) {
  QTest::keyClick(tree, Qt::Key_F1);
  QTest::keyClick(tree, Qt::Key_F4);
  QTest::keyClick(tree, Qt::Key_F4, Qt::ShiftModifier);
  EXPECT_EQ(main_window.help, 1);
  EXPECT_EQ(main_window.charts, 1);
}

TEST_F(DocumentWindowTest, CancelKeepsTheWindow) {
  doc->Modified = 1;
  ui.Answer(IDCANCEL);
  window->close();
  EXPECT_FALSE(Closed());
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->document().Modified);
}

// A page wider than the window scrolls; the tree panel keeps its width whatever is selected.
// Selections without a page show neither page nor scroll bars.
TEST_F(DocumentWindowTest, APageWiderThanTheWindowLeavesTheTreePanelItsWidth) {
  window->findChild<QWidget*>("AnalogOutItem")->setMinimumWidth(1500);
  const int width = window->TreePanelWidth();
  for (TreeNode* node : {item1, folder, item2}) {
    SelectInTree(node);
    QApplication::processEvents();
    EXPECT_EQ(window->TreePanelWidth(), width) << node->Caption();
    // Where no page stands, no scroll bars do either.
    EXPECT_EQ(window->findChild<QWidget*>("NotebookScrollArea")->isVisible(),
              window->findChild<QWidget*>("Notebook")->isVisible())
        << node->Caption();
  }
  EXPECT_LT(window->width(), 1500);
}

// A node with a very long caption (a long signal name) shows it in the page's title, which does not
// push the splitter into the tree panel.
TEST_F(DocumentWindowTest, ALongTitleLeavesTheTreePanelItsWidth) {
  const int width = window->TreePanelWidth();
  out2.Source.Assign(std::string(300, 'x').c_str());
  doc->UpdateNodeCaption(item2);
  SelectInTree(item2);
  QApplication::processEvents();
  ASSERT_NE(window->findChild<QLabel*>("NotebookTitle")->text().indexOf(QString(300, 'x')), -1);
  EXPECT_EQ(window->TreePanelWidth(), width);
  EXPECT_LT(window->width(), 1500);
}

TEST_F(DocumentWindowTest, NoClosesWithoutWritingAndStoresThePlacement) {
  doc->Modified = 1;
  ui.Answer(IDNO);
  window->SetTreePanelWidth(230);
  window->close();
  EXPECT_TRUE(Closed());
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "Save modifications of \"Untitled1\"?");
  tFormPlacement record;
  record.length = 0;
  LoadFormPlacement(kChildPlacementName, record);
  EXPECT_EQ(record.length, 44u);
  EXPECT_EQ(record.left, 40);
  EXPECT_EQ(record.top, 50);
  EXPECT_EQ(TreePanelWidthOf(record), 230);

  // A new window takes that placement and the tree panel's width.
  TMDIChild next(std::make_unique<Document>(), main_window);
  EXPECT_FALSE(next.PlacedOnScreen());
  next.RestoreChildPlacement();
  EXPECT_EQ(next.x(), 40);
  EXPECT_EQ(next.TreePanelWidth(), 230);
  next.core().ClosedByProgram = true;
}

TEST_F(DocumentWindowTest, YesOnAnUntitledDocumentRunsSaveAs) {
  doc->DeleteNode(folder);  // items without a device cannot be written
  doc->Modified = 1;
  const std::string file = settings.Temp() + "/closed.krx";
  ui.Answer(IDYES);
  ui.AnswerText(file);
  window->close();
  EXPECT_TRUE(Closed());
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(main_window.closed_files, std::vector<std::string>{file});
}

TEST_F(DocumentWindowTest, InScriptModeNoPlacementIsStored) {
  main_window.script_mode = true;
  window->close();
  EXPECT_TRUE(Closed());
  tFormPlacement record;
  record.length = 0;
  LoadFormPlacement(kChildPlacementName, record);
  EXPECT_EQ(record.length, 0u);
}

}  // namespace
}  // namespace qv::editor
