/*
 * Checks that a ViewModel and the Qt widgets of a form stay in step through Binder, which pairs a
 * view-model key with the widget of the same object name. Texts are Windows-1252 bytes on the
 * view-model's side and Unicode in the widgets; a character the code page lacks is refused when
 * typed, but shown and kept when it is already stored behind its mark. Push carries states out and
 * must not set off the handlers; changes come back through the widgets once OnUser has been called
 * for a name. The form tests therefore fill the view-model, push, act on the widgets by key
 * events, clicks or setters, and compare both sides.
 */
#include "gui/qt/binder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qv::gui {
namespace {

// Types the text key by key, as a keyboard of any layout delivers it.
void Type(QWidget* widget, const QString& text) {
  // The character travels in the event's text, with no key code, so the result does not depend on
  // a key mapping. One event is sent per UTF-16 unit, so a character outside the basic plane would
  // arrive as two halves; the texts used here have none.
  for (QChar character : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character), Qt::NoModifier);
}

TEST(Binder, TextsAreWindows1252InsideAndUnicodeInTheWidgets) {
  // The literal is split after \xDF because "e" is a hex digit and would otherwise be read as part
  // of the escape. The same split appears below wherever a hex digit follows an escaped byte.
  const std::string bytes = "Gr\xF6\xDF" "e \x80 \x96";  // "Größe € –" in Windows-1252
  QString shown = Binder::SuiteTextToQString(bytes);
  EXPECT_EQ(shown, QString::fromUtf8("Gr\u00F6\u00DFe \u20AC \u2013"));
  EXPECT_EQ(Binder::SuiteTextFromQString(shown), bytes);
  // A character the code page cannot hold is kept as spelled, behind its mark, and shown so.
  EXPECT_EQ(Binder::SuiteTextFromQString(QString::fromUtf8("\u4E2D")), "\x81\xE4\xB8\xAD");
  // The mark is the byte 0x81, to which Windows-1252 assigns no character; the three UTF-8 bytes
  // of U+4E2D (E4 B8 AD) follow it.
  EXPECT_EQ(Binder::SuiteTextToQString("\x81\xE4\xB8\xAD"), QString::fromUtf8("\u4E2D"));
}

// A stored text reads the same in every kind of control: code-page characters whose bytes would
// spell UTF-8 ("æ¸¬" would spell 測, "ß”" ߔ) stay as typed, and a name kept as spelled (a file's)
// shows as spelled.
TEST(Binder, AStoredTextHasOneReadingInEveryControl) {
  // The first text holds E6 B8 AC without a mark, so it must read as three code-page characters;
  // the second holds the same bytes behind 0x81, so they must read as the single character U+6E2C.
  // Only the mark decides, not whether the bytes happen to form valid UTF-8.
  for (const std::string& text : {std::string("M\xE6\xB8\xAC Ma\xDF\x94"), std::string("Karte \xFC \x81\xE6\xB8\xAC")}) {
    // The second byte tells the two texts apart: 0xE6 in the first, "a" of "Karte" in the second.
    const QString spelled = text[1] == '\xE6' ? QString::fromUtf8("M\u00E6\u00B8\u00AC Ma\u00DF\u201D")
                                              : QString::fromUtf8("Karte \u00FC \u6E2C");
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    // The object name is the key under which Binder finds the widget. Adding it to the form's
    // layout also makes the form its parent, so the form deletes it.
    auto add = [&](QWidget* widget, const char* name) {
      widget->setObjectName(name);
      layout->addWidget(widget);
    };
    auto* edit = new QLineEdit;
    auto* label = new QLabel;
    auto* button = new QPushButton;
    auto* combo = new QComboBox;
    auto* list = new QListWidget;
    auto* tree = new QTreeWidget;
    auto* grid = new QTableWidget(1, 1);
    // With the row header hidden, the single item lands in cell (0, 0). Where the header shows, as
    // in PageForm, the first item of a row becomes its title instead.
    grid->verticalHeader()->hide();
    add(edit, "Edit");
    add(label, "Label");
    add(button, "Button");
    add(combo, "Combo");
    add(list, "List");
    add(tree, "Tree");
    add(grid, "Grid");
    ViewModel view;
    for (const char* name : {"Edit", "Label", "Button"}) view[name].text = text;
    for (const char* name : {"Combo", "List", "Tree", "Grid"}) view[name].items = {text};
    Binder binder(form, view);
    binder.Push();
    EXPECT_EQ(edit->text(), spelled);
    EXPECT_EQ(label->text(), spelled);
    EXPECT_EQ(button->text(), spelled);
    EXPECT_EQ(combo->itemText(0), spelled);
    // ASSERT rather than EXPECT, since item(0) of an empty list is null and the next line would
    // dereference it. The checks on the tree and the grid do the same.
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), spelled);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), spelled);
    ASSERT_NE(grid->item(0, 0), nullptr);
    EXPECT_EQ(grid->item(0, 0)->text(), spelled);
  }
}

TEST(Binder, MultiLineTextsEndTheirLinesWithCrLfInsideAndLfInTheWidgets) {
  // Covers three line ends at once: the pair CR LF becomes LF, while the lone CR before "x" and
  // the lone LF at the end pass through unchanged.
  const std::string bytes = "\x80 1\r\n2\rx\n";
  const QString shown = Binder::ToMemoText(bytes);
  EXPECT_EQ(shown, QString::fromUtf8("\u20AC 1\n2\rx\n"));
  EXPECT_EQ(Binder::FromMemoText(QString::fromUtf8("\u20AC 1\n2")), "\x80 1\r\n2");
}

// A small form: an edit whose text is mirrored into a label, a combo box, a check box, a bar.
class BoundForm : public ::testing::Test {
 protected:
  BoundForm() {
    auto* layout = new QVBoxLayout(&form_);
    for (const char* name : {"NameEdit"}) Add<QLineEdit>(*layout, name);
    Add<QLabel>(*layout, "Echo");
    Add<QComboBox>(*layout, "KindBox");
    Add<QCheckBox>(*layout, "EnabledCheck");
    Add<QProgressBar>(*layout, "Bar");
    Add<QPushButton>(*layout, "OkButton");
  }
  template <class Widget>
  Widget* Add(QVBoxLayout& layout, const char* name) {
    auto* widget = new Widget;
    widget->setObjectName(name);
    layout.addWidget(widget);
    return widget;
  }
  // Searches the form's children at every depth and returns null if the name is absent or belongs
  // to a widget of another type.
  template <class Widget>
  Widget* Find(const char* name) {
    return form_.findChild<Widget*>(name);
  }

  QWidget form_;
  ViewModel view_;
  // Declared last, so it is destroyed before the form and the view-model it was given. It is also
  // constructed before the constructor body adds the widgets, so the tests rely on names being
  // looked up at OnUser and Push, not when the Binder is made.
  Binder binder_{form_, view_};
};

TEST_F(BoundForm, PushCopiesEveryStateToTheWidgetOfItsName) {
  view_.caption = "Input \xB0" "C";
  view_["NameEdit"].text = "first";
  view_["NameEdit"].read_only = true;
  view_["KindBox"].items = {"Voltage", "Current"};
  view_["KindBox"].item_index = 1;
  view_["EnabledCheck"].checked = true;
  view_["EnabledCheck"].enabled = false;
  view_["Bar"].value = 42;
  view_["OkButton"].visible = false;
  view_["OkButton"].is_default = true;
  view_["NameEdit"].color = ControlColor::Red;
  // No widget has this name; Push has to pass over such an entry and still bring the others to the
  // form.
  view_["NoSuchControl"].text = "kept in the view-model only";
  binder_.Push();
  EXPECT_EQ(form_.windowTitle(), QString::fromUtf8("Input \u00B0C"));
  EXPECT_EQ(Find<QLineEdit>("NameEdit")->text(), "first");
  EXPECT_TRUE(Find<QLineEdit>("NameEdit")->isReadOnly());
  EXPECT_EQ(Find<QLineEdit>("NameEdit")->palette().color(QPalette::Base), QColor(Qt::red));
  EXPECT_EQ(Find<QComboBox>("KindBox")->count(), 2);
  EXPECT_EQ(Find<QComboBox>("KindBox")->currentText(), "Current");
  EXPECT_TRUE(Find<QCheckBox>("EnabledCheck")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("EnabledCheck")->isEnabled());
  EXPECT_EQ(Find<QProgressBar>("Bar")->value(), 42);
  // The form is never shown in this test, so isVisible() would be false for every widget.
  // isVisibleTo() asks whether the button would show if the form did.
  EXPECT_FALSE(Find<QPushButton>("OkButton")->isVisibleTo(&form_));
  EXPECT_TRUE(Find<QPushButton>("OkButton")->isDefault());
}

TEST_F(BoundForm, UserEditsReachTheViewModelAndTheHandlerButPushesDoNot) {
  int edits = 0, picks = 0, clicks = 0;
  // The handler reads NameEdit from the view-model, so the typed text must have been copied there
  // before the handler runs.
  ASSERT_TRUE(binder_.OnUser("NameEdit", [&] {
    ++edits;
    view_["Echo"].text = view_["NameEdit"].text;
  }));
  ASSERT_TRUE(binder_.OnUser("KindBox", [&] { ++picks; }));
  ASSERT_TRUE(binder_.OnUser("EnabledCheck", [&] { ++clicks; }));
  EXPECT_FALSE(binder_.OnUser("Echo", [] {}));  // a label has no user signal
  EXPECT_FALSE(binder_.OnUser("Missing", [] {}));
  view_["KindBox"].items = {"Voltage", "Current"};
  view_["KindBox"].item_index = 0;
  view_["NameEdit"].text = "set by the program";
  view_["EnabledCheck"].checked = true;
  binder_.Push();
  // Push has just changed the edit, the combo box and the check box. The counters only go up, so a
  // sum of 0 means that none of the three handlers ran.
  EXPECT_EQ(edits + picks + clicks, 0);

  form_.show();
  QTest::sendKeyEvent(QTest::Click, Find<QLineEdit>("NameEdit"), Qt::Key_unknown, QString(QChar(0xE4)),
                      Qt::NoModifier);
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(view_["NameEdit"].text, "set by the program\xE4");
  // The test does not call Push after the key press: what a handler writes to the view-model must
  // reach the other widgets by itself.
  EXPECT_EQ(Find<QLabel>("Echo")->text(), QString::fromUtf8("set by the program\u00E4"));

  auto* check = Find<QCheckBox>("EnabledCheck");
  // The layout stretches the check box to the form's width, and only its box and label react to
  // the mouse. A click at the default position, the widget's centre, could miss them.
  QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(4, check->height() / 2));  // on the box
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(view_["EnabledCheck"].checked);

  QTest::keyClick(Find<QComboBox>("KindBox"), Qt::Key_Down);
  EXPECT_EQ(picks, 1);
  EXPECT_EQ(view_["KindBox"].item_index, 1);
}

// A character the system's texts cannot hold is refused where it is typed, never kept as "?".
TEST_F(BoundForm, ACharacterOutsideTheCodePageIsRefusedWithARedFieldAndItsReason) {
  int edits = 0;
  ASSERT_TRUE(binder_.OnUser("NameEdit", [&] { ++edits; }));
  auto* edit = Find<QLineEdit>("NameEdit");
  // A tool tip of the field's own, so that the test can tell whether it comes back after the
  // reason for a refusal has replaced it.
  edit->setToolTip("Name of the input");
  view_["NameEdit"].text = "U";
  binder_.Push();
  form_.show();
  edit->setFocus();
  const QColor normal = edit->palette().color(QPalette::Base);
  // The third input mixes both cases: "a" is accepted and U+0416 refused, so "U" becomes "Ua".
  // After the first two inputs the field still reads "U".
  for (const char* refused : {"\u03A9", "\u4E2D", "a\u0416"}) {
    Type(edit, QString::fromUtf8(refused));
    EXPECT_EQ(edit->text(), QString::fromUtf8(refused[0] == 'a' ? "Ua" : "U")) << refused;
    EXPECT_EQ(view_["NameEdit"].text, refused[0] == 'a' ? "Ua" : "U") << refused;
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(Qt::red)) << refused;
    EXPECT_TRUE(edit->toolTip().contains("Windows-1252")) << refused;
    EXPECT_TRUE(edit->toolTip().contains(Binder::UnstorableCharacter(QString::fromUtf8(refused)))) << refused;
    // Widget and view-model are reset together, without a Push, so that the next round starts from
    // "U" on both sides.
    edit->setText("U");
    view_["NameEdit"].text = "U";
  }
  // Serves as a baseline only, since the accepted "a" of the third input was a real edit. The euro
  // sign must then add exactly one.
  const int refused_edits = edits;
  Type(edit, QString::fromUtf8("\u20AC"));  // the euro sign is in the code page
  EXPECT_EQ(edits, refused_edits + 1);
  EXPECT_EQ(view_["NameEdit"].text, "U\x80");
  EXPECT_EQ(edit->palette().color(QPalette::Base), normal);
  EXPECT_EQ(edit->toolTip(), "Name of the input");
  // The mark stays while the field shows the text it refused an edit of, and goes when the form
  // shows another text there (the next input's page).
  Type(edit, QString::fromUtf8("\u4E2D"));
  // Pushing the text the field already shows must leave the mark alone; otherwise the reason would
  // vanish at the next Push for any other control. The empty text pushed afterwards differs from
  // "U\x80" and so clears it.
  binder_.Push();
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(Qt::red));
  view_["NameEdit"].text = "";
  binder_.Push();
  EXPECT_EQ(edit->text(), "");
  EXPECT_EQ(edit->palette().color(QPalette::Base), normal);
  EXPECT_EQ(edit->toolTip(), "Name of the input");
}

// The controls of the item pages: a page control with two tab sheets, radio buttons, a memo, a list
// with several selected items, a grid with a fixed first column and a track bar.
class PageForm : public ::testing::Test {
 protected:
  PageForm() {
    auto* layout = new QVBoxLayout(&form_);
    tabs_ = new QTabWidget;
    tabs_->setObjectName("Pages");
    layout->addWidget(tabs_);
    for (const char* name : {"FirstTab", "SecondTab"}) {
      auto* sheet = new QWidget;
      sheet->setObjectName(name);
      tabs_->addTab(sheet, name);
    }
    // The other controls all sit on the first sheet (index 0); the second stays empty and serves
    // only for switching and hiding tabs.
    auto* sheet_layout = new QVBoxLayout(tabs_->widget(0));
    for (const char* name : {"ModeA", "ModeB"}) {
      auto* radio = new QRadioButton;
      radio->setObjectName(name);
      sheet_layout->addWidget(radio);
    }
    memo_ = new QPlainTextEdit;
    memo_->setObjectName("Memo");
    sheet_layout->addWidget(memo_);
    list_ = new QListWidget;
    list_->setObjectName("List");
    // The default mode of a list keeps a single item selected, so a selection such as {0, 2} could
    // not be shown.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    sheet_layout->addWidget(list_);
    grid_ = new QTableWidget(2, 2);
    grid_->setObjectName("Grid");
    sheet_layout->addWidget(grid_);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName("Level");
    slider_->setRange(0, 4);
    sheet_layout->addWidget(slider_);
    // An empty handler still connects the widget: its changes are copied to the view-model and no
    // further code is called. This has to come after the widgets are made, because OnUser finds
    // nothing under a name that does not exist yet.
    for (const char* name : {"Pages", "ModeA", "ModeB", "Memo", "List", "Level"}) binder_.OnUser(name, {});
    // Only the grid counts its calls, so handled_ says nothing about the other controls.
    binder_.OnUser("Grid", [this] { ++handled_; });
  }

  QWidget form_;
  ViewModel view_;
  Binder binder_{form_, view_};
  // These pointers only borrow the widgets; form_ owns them through their parents.
  QTabWidget* tabs_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  QListWidget* list_ = nullptr;
  QTableWidget* grid_ = nullptr;
  QSlider* slider_ = nullptr;
  int handled_ = 0;
};

TEST_F(PageForm, PushShowsTheStatesOfThePageControls) {
  // A page control's text is the object name of the sheet it shows, not the caption or index of
  // its tab.
  view_["Pages"].text = "SecondTab";
  view_["Memo"].text = "line 1\r\nline 2";
  view_["Memo"].read_only = true;
  view_["List"].items = {"a", "b", "c"};
  view_["List"].selection = {0, 2};
  // Each row takes three items: its title, then its two cells. Cell (row, column) is item 3 * row
  // + 1 + column, so cell (1, 1) is item 5, "4", and the title of row 1 is item 3, "02:".
  view_["Grid"].items = {"01:", "1", "2", "02:", "3", "4"};
  view_["Level"].value = 3;
  view_["ModeB"].checked = true;
  binder_.Push();
  EXPECT_EQ(tabs_->currentWidget()->objectName(), "SecondTab");
  EXPECT_EQ(memo_->toPlainText(), "line 1\nline 2");
  EXPECT_TRUE(memo_->isReadOnly());
  EXPECT_TRUE(list_->item(0)->isSelected());
  EXPECT_FALSE(list_->item(1)->isSelected());
  EXPECT_TRUE(list_->item(2)->isSelected());
  EXPECT_EQ(grid_->verticalHeaderItem(1)->text(), "02:");
  EXPECT_EQ(grid_->item(1, 1)->text(), "4");
  EXPECT_EQ(slider_->value(), 3);
  EXPECT_TRUE(form_.findChild<QRadioButton*>("ModeB")->isChecked());
  EXPECT_EQ(handled_, 0);

  // A hidden tab sheet hides its tab; the page control then names the tab it shows.
  view_["SecondTab"].visible = false;
  // Push also writes back here: the view-model still asks for SecondTab, which can no longer be
  // shown, and afterwards holds FirstTab. That is why showing the second tab again below does not
  // switch back to it.
  binder_.Push();
  EXPECT_FALSE(tabs_->isTabVisible(1));
  EXPECT_EQ(view_["Pages"].text, "FirstTab");
  view_["SecondTab"].visible = true;
  binder_.Push();
  EXPECT_TRUE(tabs_->isTabVisible(1));
  EXPECT_EQ(tabs_->currentWidget()->objectName(), "FirstTab");
}

// A pair of radio buttons set from a value that is neither shows neither checked, also where one was
// checked before (Qt would keep it), and a click still chooses one of them alone.
TEST_F(PageForm, RadioButtonsShowNoneCheckedWhenTheViewModelHoldsNone) {
  auto* a = form_.findChild<QRadioButton*>("ModeA");
  auto* b = form_.findChild<QRadioButton*>("ModeB");
  QButtonGroup group;
  // Qt keeps radio buttons exclusive in two ways, among siblings of one parent or within a
  // QButtonGroup, and clearing both buttons has to work under either. The second round goes on
  // with the same buttons, now grouped.
  for (bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "in a button group" : "auto-exclusive");
    if (grouped) {
      group.addButton(a);
      group.addButton(b);
    }
    view_["ModeA"].checked = true;
    view_["ModeB"].checked = false;
    binder_.Push();
    ASSERT_TRUE(a->isChecked());
    // Qt ignores setChecked(false) on the checked button of an exclusive set, so a plain copy of
    // the state would leave ModeA checked.
    view_["ModeA"].checked = false;
    binder_.Push();
    EXPECT_FALSE(a->isChecked());
    EXPECT_FALSE(b->isChecked());
    EXPECT_FALSE(view_["ModeA"].checked);
    EXPECT_FALSE(view_["ModeB"].checked);
    b->click();
    EXPECT_TRUE(view_["ModeB"].checked);
    // Only ModeA is clicked, yet ModeB's state in the view-model has to fall to false as well, or
    // both would be stored as checked.
    a->click();
    EXPECT_TRUE(view_["ModeA"].checked);
    EXPECT_FALSE(b->isChecked());
    EXPECT_FALSE(view_["ModeB"].checked);
  }
}

TEST_F(PageForm, WhatTheUserChangesIsCopiedBack) {
  view_["List"].items = {"a", "b", "c"};
  view_["Grid"].items = {"01:", "1", "2", "02:", "3", "4"};
  view_["ModeA"].checked = true;
  binder_.Push();
  form_.show();
  // A setter called outside Push counts as the user's change, because it raises the same signals.
  // The list, the grid and the slider below are driven this way too.
  tabs_->setCurrentIndex(1);
  EXPECT_EQ(view_["Pages"].text, "SecondTab");
  tabs_->setCurrentIndex(0);
  form_.findChild<QRadioButton*>("ModeB")->click();
  EXPECT_FALSE(view_["ModeA"].checked);
  EXPECT_TRUE(view_["ModeB"].checked);
  memo_->setFocus();
  QTest::keyClicks(memo_, "x");
  QTest::keyClick(memo_, Qt::Key_Return);
  QTest::keyClicks(memo_, "y");
  EXPECT_EQ(view_["Memo"].text, "x\r\ny");
  list_->item(1)->setSelected(true);
  list_->item(2)->setSelected(true);
  EXPECT_EQ(view_["List"].selection, (std::vector<int>{1, 2}));
  // Cell (0, 1) is item 2 of the flat list. The titles "01:" and "02:" must come back in their
  // places, since the whole list is read again.
  grid_->item(0, 1)->setText("9");
  EXPECT_EQ(view_["Grid"].items, (std::vector<std::string>{"01:", "1", "9", "02:", "3", "4"}));
  EXPECT_EQ(handled_, 1);
  slider_->setValue(2);
  EXPECT_EQ(view_["Level"].value, 2);
}

TEST_F(PageForm, MemosAndGridsRefuseACharacterOutsideTheCodePage) {
  view_["Memo"].text = "ab";
  view_["Grid"].items = {"01:", "1", "2", "02:", "3", "4"};
  binder_.Push();
  form_.show();
  memo_->setFocus();
  // After a Push the cursor stands at the start of the memo; without this move the "c" typed below
  // would give "cab" instead of "abc".
  memo_->moveCursor(QTextCursor::End);
  Type(memo_, QString::fromUtf8("\u03A9"));
  EXPECT_EQ(memo_->toPlainText(), "ab");
  EXPECT_EQ(view_["Memo"].text, "ab");
  EXPECT_EQ(memo_->palette().color(QPalette::Base), QColor(Qt::red));
  QTest::keyClicks(memo_, "c");
  EXPECT_EQ(view_["Memo"].text, "abc");
  // The cell goes back to its last accepted text, "3". Neither the refused text nor the restoring
  // may reach the handler, so handled_ stays 0.
  grid_->item(1, 0)->setText(QString::fromUtf8("\u4E2D"));
  EXPECT_EQ(grid_->item(1, 0)->text(), "3");
  EXPECT_EQ(view_["Grid"].items, (std::vector<std::string>{"01:", "1", "2", "02:", "3", "4"}));
  EXPECT_EQ(handled_, 0);
  EXPECT_EQ(grid_->palette().color(QPalette::Base), QColor(Qt::red));
}

// A comment that names a file as spelled ("Imported from" a folder 測定): shown so, edited, and given
// back with the name as it was; a new such character is still refused.
TEST_F(PageForm, AMemoShowsANameKeptAsSpelledAndGivesItBack) {
  // Each of the two characters of the folder name carries a 0x81 of its own before its three
  // bytes, while the \xFC before them is an ordinary code-page character.
  const std::string kept = "Imported from \"/Pr\xFC" "f/\x81\xE6\xB8\xAC\x81\xE5\xAE\x9A\"\r\nok";
  view_["Memo"].text = kept;
  binder_.Push();
  form_.show();
  EXPECT_EQ(memo_->toPlainText(), QString::fromUtf8("Imported from \"/Pr\u00FCf/\u6E2C\u5B9A\"\nok"));
  memo_->setFocus();
  memo_->moveCursor(QTextCursor::End);
  QTest::keyClicks(memo_, "!");
  EXPECT_EQ(view_["Memo"].text, kept + "!");
  // This very character already stands in the memo as part of the kept name. That does not make it
  // typable: only the stored occurrence keeps its place.
  Type(memo_, QString::fromUtf8("\u5B9A"));
  EXPECT_EQ(view_["Memo"].text, kept + "!");
  EXPECT_EQ(memo_->palette().color(QPalette::Base), QColor(Qt::red));
  EXPECT_EQ(Binder::FromMemoText(Binder::ToMemoText(kept)), kept);
}

// A line edit and an editable combo box show a text that names a file as spelled ("測定", kept behind
// its mark in the text) and give it back as it was, unchanged or edited elsewhere; a character the
// code page cannot hold that the user types is still refused.
TEST(Binder, TypedFieldsShowNamesAsSpelledAndKeepTheirBytes) {
  const std::string kept = "Imported from \"\x81\xE6\xB8\xAC\x81\xE5\xAE\x9A/d\xFC.txt\"";
  const QString spelled = QString::fromUtf8("Imported from \"\u6E2C\u5B9A/d\u00FC.txt\"");
  // One row: text is pushed and must appear as shown, edit then acts as the user, stored is the
  // text expected in the view-model afterwards, and refused says whether the field must end up
  // red.
  struct Case {
    const char* what;
    std::string text;
    QString shown;
    std::function<void(QLineEdit*)> edit;
    std::string stored;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"unchanged", kept, spelled, [](QLineEdit* edit) {
         // Typing and deleting an "x" leaves the text as it was but sends it through the editing
         // path twice, which must give back the marked bytes.
         edit->end(false);
         QTest::keyClicks(edit, "x");
         QTest::keyClick(edit, Qt::Key_Backspace);
       }, kept, false},
      {"edited at the end", kept, spelled, [](QLineEdit* edit) {
         edit->end(false);
         QTest::keyClicks(edit, "x");
       }, kept + "x", false},
      {"edited in front", kept, spelled, [](QLineEdit* edit) {
         // Replaces "I" by "i" at the front, so the name behind it shifts one place to the left
         // and back again while its bytes must survive. "I" is one byte, hence substr(1) in the
         // expected text.
         edit->home(false);
         QTest::keyClick(edit, Qt::Key_Delete);
         edit->home(false);
         QTest::keyClicks(edit, "i");
       }, "i" + kept.substr(1), false},
      {"typed \u6D4B refused", kept, spelled, [](QLineEdit* edit) {
         edit->end(false);
         // U+6D4B is not the U+6E2C of the stored name, so it counts as a new character and is
         // refused.
         Type(edit, QString::fromUtf8("\u6D4B"));
       }, kept, true},
      {"plain \u00FC", "Gr\xFC\xDF" "e", QString::fromUtf8("Gr\u00FC\u00DFe"), [](QLineEdit* edit) {
         edit->end(false);
         Type(edit, QString::fromUtf8("\u00FC"));
       }, "Gr\xFC\xDF" "e\xFC", false},
  };
  for (const bool combo : {false, true}) {
    for (const Case& c : cases) {
      QWidget form;
      auto* layout = new QVBoxLayout(&form);
      QLineEdit* edit = nullptr;
      if (combo) {
        auto* box = new QComboBox;
        box->setEditable(true);
        box->setObjectName("Field");
        layout->addWidget(box);
        // The box is the widget that carries the name and is bound; its inner line edit takes the
        // keys.
        edit = box->lineEdit();
      } else {
        edit = new QLineEdit;
        edit->setObjectName("Field");
        layout->addWidget(edit);
      }
      ViewModel view;
      view["Field"].text = c.text;
      if (combo) view["Field"].items = {"other", c.text};
      // No item is chosen, so an editable combo box has to show the text of the view-model rather
      // than that of an item.
      view["Field"].item_index = -1;
      Binder binder(form, view);
      int handled = 0;
      ASSERT_TRUE(binder.OnUser("Field", [&] { ++handled; }));
      binder.Push();
      form.show();
      edit->setFocus();
      EXPECT_EQ(edit->text(), c.shown) << c.what << (combo ? " (combo)" : "");
      if (combo) {
        EXPECT_EQ(static_cast<QComboBox*>(edit->parentWidget())->itemText(1), c.shown) << c.what;
      }
      c.edit(edit);
      EXPECT_EQ(view["Field"].text, c.stored) << c.what << (combo ? " (combo)" : "");
      // The red may be set on the line edit itself or on the combo box around it, so either one
      // counts.
      EXPECT_EQ(edit->palette().color(QPalette::Base) == QColor(Qt::red) ||
                    edit->parentWidget()->palette().color(QPalette::Base) == QColor(Qt::red),
                c.refused)
          << c.what << (combo ? " (combo)" : "");
      if (c.refused) {
        EXPECT_EQ(edit->text(), c.shown) << c.what;
      }
    }
  }
  // Choosing the item that names the file gives the item's own bytes.
  QWidget form;
  auto* box = new QComboBox(&form);
  box->setEditable(true);
  box->setObjectName("Field");
  ViewModel view;
  view["Field"].items = {"other", kept};
  Binder binder(form, view);
  ASSERT_TRUE(binder.OnUser("Field", {}));
  binder.Push();
  form.show();
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Down);
  // From no choice at all, the first press reaches "other" and the second the item with the file
  // name, index 1.
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(view["Field"].text, kept);
  EXPECT_EQ(view["Field"].item_index, 1);
}

TEST(Binder, AFieldOutsideABinderRefusesACharacterOutsideTheCodePageToo) {
  QLineEdit edit;
  // Needs neither a ViewModel nor a Binder object: the field alone takes on the rule, the red
  // background and the tool tip.
  Binder::KeepStorable(edit);
  edit.show();
  edit.setFocus();
  Type(&edit, QString::fromUtf8("Ma\u00DF\u03A9"));
  EXPECT_EQ(edit.text(), QString::fromUtf8("Ma\u00DF"));
  EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(Qt::red));
  EXPECT_FALSE(edit.toolTip().isEmpty());
  // The next accepted character lifts the mark and brings back the tool tip the field had before,
  // which here was empty.
  QTest::keyClicks(&edit, "e");
  EXPECT_EQ(edit.text(), QString::fromUtf8("Ma\u00DF" "e"));
  EXPECT_NE(edit.palette().color(QPalette::Base), QColor(Qt::red));
  EXPECT_TRUE(edit.toolTip().isEmpty());
}

TEST(Binder, TreesShowTheirNodesByLevelAndReportTheUsersChoice) {
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto* tree = new QTreeWidget;
  tree->setObjectName("Tree");
  layout->addWidget(tree);
  ViewModel view;
  Binder binder(form, view);
  int handled = 0;
  binder.OnUser("Tree", [&] { ++handled; });
  view["Tree"].items = {"A", "a1", "a2", "B", "b1"};
  // Items and levels run in parallel, in the order of the tree read from top to bottom; an item of
  // level 1 hangs under the nearest item of level 0 before it. So a1 and a2 belong to A, and b1 to
  // B.
  view["Tree"].levels = {0, 1, 1, 0, 1};
  // The index counts through the flat list, not among siblings: 4 is b1, the first child of the
  // second top node. The user's choice of a2 below likewise comes back as 2.
  view["Tree"].item_index = 4;
  binder.Push();
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
  EXPECT_EQ(tree->topLevelItem(1)->child(0)->text(0), "b1");
  EXPECT_EQ(tree->currentItem(), tree->topLevelItem(1)->child(0));
  EXPECT_EQ(handled, 0);

  tree->setCurrentItem(tree->topLevelItem(0)->child(1));
  EXPECT_EQ(view["Tree"].item_index, 2);
  EXPECT_EQ(handled, 1);
  // New nodes replace the old ones; nothing selected.
  view["Tree"].items = {"C"};
  view["Tree"].levels = {0};
  view["Tree"].item_index = -1;
  binder.Push();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->currentItem(), nullptr);
  // Replacing the nodes takes away the current one, a change of selection the user did not make,
  // so the count stays at 1.
  EXPECT_EQ(handled, 1);
}

}  // namespace
}  // namespace qv::gui
