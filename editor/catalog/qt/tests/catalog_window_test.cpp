// The catalog dialog through its real widgets in a document window, offscreen: the analog page's
// "Catalog..." button applies the page, the dialog saves it as an entry through the input query,
// and on another input the remembered entry is loaded back and applied.
#include "editor/catalog/qt/catalog_buttons.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "editor/catalog/qt/catalog_form.h"
#include "editor/pages/qt/item_pages.h"
#include "editor/window/qt/document_tree_model.h"
#include "editor/window/tests/fake_main_window.h"
#include "gui/qt/modal_display.h"
#include "model/driver/add_device.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "testing/described_device.h"
#include "testing/settings_scope.h"

namespace qv::editor {
namespace {

class CatalogWindowTest : public ::testing::Test {
 protected:
  CatalogWindowTest() {
    auto document = std::make_unique<Document>();
    device = maker.Add(*document);
    window = new TMDIChild(std::move(document), main_window);
    InstallItemPages(*window, &maker.drivers);
    InstallCatalogButtons(*window);
    window->setGeometry(40, 50, 900, 600);
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  }
  ~CatalogWindowTest() override {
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
    window->Tree()->setFocus();
    auto* model = static_cast<DocumentTreeModel*>(window->Tree()->model());
    window->Tree()->setCurrentIndex(model->IndexOf(node));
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

  qv::testing::SettingsScope settings;
  ScriptedUserInterface ui;
  UserInterfaceScope scope{ui};
  qv::testing::DescribedDeviceMaker maker;
  testing::FakeMainWindow main_window;
  tDevice* device = nullptr;
  QPointer<TMDIChild> window;
};

TEST_F(CatalogWindowTest, CatalogButtonSavesThePageAndLoadsItOntoAnotherInput) {
  ASSERT_TRUE(SetDirectory("Catalog", settings.File("catalog")));
  TreeNode* first = NodeOf(device->Node, NodeKind::AnalogIn);
  Select(first);
  TypeInto(Find<QLineEdit>("AnalogInItemUnit"), "bar");
  int shown = 0;
  // The dialog's window, worked through its widgets: the comment typed, then Save.
  {
    gui::ModalAnswerScope answer([&](TCatalogForm& form) {
      ++shown;
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
      EXPECT_EQ(form.findChild<QComboBox*>("FileBox")->currentText(), "Default");
      EXPECT_FALSE(form.findChild<QPushButton*>("LoadButton")->isEnabled());
      auto* memo = form.findChild<QPlainTextEdit*>("Memo");
      memo->setFocus();
      QTest::keyClicks(memo, "oil probe");
      ui.AnswerText("Oil\\Probe");
      QTest::mouseClick(form.findChild<QPushButton*>("SaveButton"), Qt::LeftButton);
      return form.result();
    });
    QTest::mouseClick(Find<QPushButton>("CatalogButton"), Qt::LeftButton);
  }
  ASSERT_EQ(shown, 1);
  // The page was applied before the dialog opened, so the entry holds the typed unit.
  EXPECT_EQ(Text(device->AnalogIn[0].Unit), "bar");
  std::ifstream saved(settings.File("catalog/Default.cat"), std::ios::binary);
  std::stringstream text;
  text << saved.rdbuf();
  EXPECT_NE(text.str().find("[AnalogInItem\\Oil\\Probe]\r\n"), std::string::npos);
  EXPECT_NE(text.str().find("Unit=\"bar\"\r\n"), std::string::npos);
  EXPECT_NE(text.str().find("_Comment=\"oil probe\"\r\n"), std::string::npos);

  // On the other input the remembered entry is selected; Load takes it onto the page, which is
  // applied when the dialog closes.
  Select(first->Parent()->Child(1));
  {
    gui::ModalAnswerScope answer([&](TCatalogForm& form) {
      ++shown;
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
      auto* tree_widget = form.findChild<QTreeWidget*>("Tree");
      EXPECT_EQ(tree_widget->currentItem()->text(0), "Probe");
      EXPECT_EQ(form.findChild<QPlainTextEdit*>("Memo")->toPlainText(), "oil probe");
      ui.Answer(IDYES);
      QTest::mouseClick(form.findChild<QPushButton*>("LoadButton"), Qt::LeftButton);
      return form.result();
    });
    QTest::mouseClick(Find<QPushButton>("CatalogButton"), Qt::LeftButton);
  }
  ASSERT_EQ(shown, 2);
  EXPECT_EQ(Text(device->AnalogIn[1].Unit), "bar");
  EXPECT_EQ(Find<QLineEdit>("AnalogInItemUnit")->text(), "bar");
}

}  // namespace
}  // namespace qv::editor
