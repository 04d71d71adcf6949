// The variables editor on a real document through its variable access object, with the scripted
// user interface answering the erase question.
#include "app/ui/var_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/document/document.h"
#include "model/measurement/measurement.h"
#include "model/ui/ui_services.h"

namespace {

using qv::app::TVarEditForm;
using qv::app::VarFocus;
using qv::app::VarPage;

class VarEditorTest : public ::testing::Test {
 protected:
  void SetNumber(int m, const char* name, double number) { ASSERT_TRUE(access_.SetVariable(&access_, m, -1, name, 1, &number)); }
  void SetText(int m, const char* name, const char* text) { ASSERT_TRUE(access_.SetVariable(&access_, m, -1, name, 2, text)); }
  // The value stored in the document: "n:<number>", "t:<text>", "none" or "missing".
  std::string Stored(int m, const char* name) {
    qv::tVariantMap& map = m < 0 ? doc_.Properties : doc_.GetMeasurementByIndex(m)->Properties;
    auto found = map.find(qv::tVariant(name));
    if (found == map.end()) return "missing";
    int type = 0;
    const void* value = nullptr;
    access_.GetVariable(&access_, m, -1, name, &type, &value);
    if (!value) return "none";
    if (type == 1) return "n:" + std::to_string(*static_cast<const double*>(value));
    return std::string("t:") + static_cast<const char*>(value);
  }
  // The tree as lines "  text" indented by depth, leaves marked with '*'.
  std::string Tree(const TVarEditForm& form, int node = 0, int depth = -1) {
    std::string out;
    if (node != 0) out += std::string(2 * depth, ' ') + form.nodes()[node].text + (form.nodes()[node].entry >= 0 ? "*" : "") + "\n";
    for (int child : form.nodes()[node].children) out += Tree(form, child, depth + 1);
    return out;
  }
  // The node of a leaf by its full name.
  int Leaf(const TVarEditForm& form, const std::string& full_name) {
    for (size_t i = 0; i < form.nodes().size(); ++i)
      if (form.nodes()[i].entry >= 0 && form.entries()[form.nodes()[i].entry].full_name == full_name) return static_cast<int>(i);
    return -1;
  }

  qv::Document doc_;
  qv::TKoraxVarAccess access_{doc_};
  qv::ScriptedUserInterface ui_;
  qv::UserInterfaceScope scope_{ui_};
};

TEST_F(VarEditorTest, TreeFromDottedNamesInMapOrder) {
  doc_.AddMeasurement(0);
  doc_.AddMeasurement(0);
  SetText(-1, "Operator.Name", "Ann");
  SetNumber(-1, "a.b", 1);
  SetNumber(-1, "A.c", 2);
  SetNumber(1, "speed", 3.5);
  TVarEditForm form(&access_);
  form.FormShow();
  EXPECT_EQ(Tree(form),
            "File\n  A\n    c*\n    b*\n  Operator\n    Name*\n"
            "Measurement\n  M2\n    speed*\n");
  // The first leaf is shown, with the tree focused.
  EXPECT_EQ(form.var_name(), "File.A.c");
  EXPECT_EQ(form.page(), VarPage::Double);
  EXPECT_EQ(form.double_edit, "2");
  EXPECT_EQ(form.focus(), VarFocus::Tree);
  EXPECT_EQ(form.status_text(), qv::app::kVarStatusTreeFull);
  // An inner node shows nothing and disables the type list.
  form.TreeViewChange(form.nodes()[form.selected_node()].parent);
  EXPECT_FALSE(form.data_type_enabled());
  EXPECT_EQ(form.page(), VarPage::Empty);
  EXPECT_EQ(form.var_name(), "");
}

TEST_F(VarEditorTest, ConfirmingAppliesOnlyChangesAndMovesOn) {
  SetNumber(-1, "a", 1.5);
  SetText(-1, "b", "line1\nline2");
  TVarEditForm form(&access_);
  form.FormShow();
  ASSERT_EQ(form.var_name(), "File.a");
  form.FormKeyDown(false);  // Enter in the tree: to the value editor
  EXPECT_EQ(form.focus(), VarFocus::DoubleEdit);
  form.double_edit = "1.50";
  doc_.Modified = false;
  form.FormKeyDown(false);  // the same number: nothing stored, next variable
  EXPECT_FALSE(doc_.Modified);
  EXPECT_EQ(form.var_name(), "File.b");
  EXPECT_EQ(form.page(), VarPage::Text);  // a line feed makes a multi-line text
  form.SetFocus(VarFocus::Memo);
  EXPECT_EQ(form.status_text(), qv::app::kVarStatusMemo);
  EXPECT_FALSE(form.FormKeyDown(false));  // Enter adds a line in the memo
  form.memo = "other";
  EXPECT_TRUE(form.FormKeyDown(true));  // Ctrl+Enter confirms
  EXPECT_EQ(Stored(-1, "b"), "t:other");
  // The last variable: the focus goes to "Close", or to "&Forward>" on the wizard's page.
  EXPECT_EQ(form.focus(), VarFocus::CloseButton);
}

TEST_F(VarEditorTest, ChangingTheDataTypeStoresTheConvertedValue) {
  SetNumber(-1, "x", 2.5);
  TVarEditForm form(&access_);
  form.button_page = 2;
  form.FormShow();
  form.DataTypeComboBoxChange(1);
  EXPECT_EQ(form.page(), VarPage::String);
  EXPECT_EQ(form.string_edit, "2.5");
  form.SetFocus(VarFocus::StringEdit);
  form.ModifyButtonClick();
  EXPECT_EQ(Stored(-1, "x"), "t:2.5");
  EXPECT_EQ(form.entries()[0].data_type, 2);
  EXPECT_EQ(form.focus(), VarFocus::ForwardButton);
}

// A number typed that is none is refused with a sentence, the field marked, the variable kept.
TEST_F(VarEditorTest, ANumberThatIsNoneIsRefusedAndTheVariableKept) {
  SetNumber(-1, "x", 2.5);
  TVarEditForm form(&access_);
  form.FormShow();
  for (const char* text : {"abc", "", "1e999"}) {
    SCOPED_TRACE(text);
    form.double_edit = text;
    form.SetFocus(VarFocus::DoubleEdit);
    form.ModifyButtonClick();
    EXPECT_EQ(Stored(-1, "x"), "n:2.500000");
    EXPECT_TRUE(form.double_refused());
    EXPECT_EQ(form.focus(), VarFocus::DoubleEdit);
    ASSERT_FALSE(ui_.shown().empty());
    EXPECT_EQ(ui_.shown().back().text, "'" + std::string(text) + "' is not a valid floating point value");
  }
  form.double_edit = "-0";
  form.ModifyButtonClick();
  EXPECT_EQ(Stored(-1, "x"), "n:0.000000");
  EXPECT_FALSE(form.double_refused());
}

TEST_F(VarEditorTest, SelectionListsChosenVariablesWithLabelsAndTypes) {
  doc_.AddMeasurement(0);
  doc_.AddMeasurement(0);
  SetNumber(1, "gain", 4);
  TVarEditForm form(&access_);
  form.selection = "Operator:Person.Name:String,1.gain:Gain:Number,missing.in:X:Number";
  form.FormShow();
  EXPECT_TRUE(form.selection_mode());
  EXPECT_EQ(form.status_text(), qv::app::kVarStatusTreeSelection);
  EXPECT_EQ(Tree(form), "Person\n  Name*\nGain*\nX*\n");
  // The missing document variable was created without a value; it edits as a one-line text.
  EXPECT_EQ(Stored(-1, "Operator"), "none");
  EXPECT_EQ(form.var_name(), "Person.Name");
  EXPECT_EQ(form.page(), VarPage::String);
  EXPECT_EQ(form.string_edit, "");
  const auto& gain = form.entries()[1];
  EXPECT_EQ(gain.name, "gain");
  EXPECT_EQ(gain.m, 1);
  EXPECT_EQ(gain.data_type, 1);
  EXPECT_EQ(gain.number, 4);

  // A value can only be confirmed in its own class: the number field refuses a text.
  form.TreeViewChange(Leaf(form, "Gain"));
  form.DataTypeComboBoxChange(1);
  form.string_edit = "abc";
  form.SetFocus(VarFocus::StringEdit);
  form.ModifyButtonClick();
  EXPECT_EQ(Stored(1, "gain"), "n:4.000000");
  EXPECT_EQ(form.var_name(), "Gain");  // refused: no move

  // Insert and Delete do nothing here.
  int erase_boxes = static_cast<int>(ui_.shown().size());
  form.SetFocus(VarFocus::Tree);
  form.TreeKeyDown(false);
  EXPECT_EQ(static_cast<int>(ui_.shown().size()), erase_boxes);
}

TEST_F(VarEditorTest, EraseAsksAndInsertCreatesAnEmptyText) {
  doc_.AddMeasurement(0);
  SetNumber(-1, "gone", 1);
  TVarEditForm form(&access_);
  std::vector<std::string> offered;
  form.insert_dialog = [&](const std::vector<std::string>& categories, int& index, std::string& name) {
    offered = categories;
    index = 1;
    name = "new.one";
    return true;
  };
  form.FormShow();
  ui_.Answer(qv::IDNO);
  form.TreeKeyDown(false);
  EXPECT_EQ(Stored(-1, "gone"), "n:1.000000");
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].text, "Really erase entry \"File.gone\"?");
  EXPECT_EQ(ui_.shown()[0].caption, "Erase entry");
  EXPECT_EQ(ui_.shown()[0].flags, qv::MB_YESNO | qv::MB_ICONQUESTION);
  ui_.Answer(qv::IDYES);
  form.TreeKeyDown(false);
  EXPECT_EQ(Stored(-1, "gone"), "missing");

  form.TreeKeyDown(true);
  EXPECT_EQ(offered, (std::vector<std::string>{"File", "Measurement.M1"}));
  EXPECT_EQ(Stored(0, "new.one"), "t:");
  EXPECT_EQ(Tree(form), "Measurement\n  M1\n    new\n      one*\n");
}

TEST(VarEditorNames, CategoriesPathsAndTheNameCheck) {
  EXPECT_EQ(qv::app::VarCategory(-1, -1), "File");
  EXPECT_EQ(qv::app::VarCategory(-1, 0), "Device.D1");
  EXPECT_EQ(qv::app::VarCategory(2, -1), "Measurement.M3");
  EXPECT_EQ(qv::app::VarCategory(0, 4), "Signal.M1.S5");
  EXPECT_EQ(qv::app::VarTreePath(" a . b/c\\\\d. "), "a\\b\\c\\d");

  struct Case {
    std::string in, out;
    bool ok;
  };
  for (const Case& c : {Case{" 3d.my value ", "_d.my_value", false}, Case{"Operator.Name", "Operator.Name", true},
                        Case{"a..b/ c", "a.b.c", true}, Case{"x.9", "x._", false}, Case{" . ", "", false},
                        Case{"a1.b2", "a1.b2", true}}) {
    std::string name = c.in;
    EXPECT_EQ(qv::app::CheckVarName(name), c.ok) << c.in;
    EXPECT_EQ(name, c.out) << c.in;
  }
}

}  // namespace
