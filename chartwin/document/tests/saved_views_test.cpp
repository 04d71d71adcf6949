/*
 * Exercises the saved views dialog's logic without a window. Each test owns a vector of views and
 * hands it to a SavedViewsPresenter, which sorts and edits that same vector, so results are
 * checked both there and in the presenter's tree. Entry 0 of the vector is a nameless start entry,
 * which is why sizes are one larger than the number of named views. Questions are answered from a
 * queue that has to be filled before the call that asks.
 */
#include "chartwin/document/saved_views.h"

#include <gtest/gtest.h>

#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/ui/ui_services.h"
#include "testing/scratch_directory.h"

namespace qv::chartwin {
namespace {

using Outcome = SavedViewsPresenter::Outcome;

// The message boxes answer from a queue while a test runs.
struct ScriptedAnswers {
  // Declared before the scope that refers to it, so it is built first and destroyed last.
  ScriptedUserInterface ui;
  UserInterfaceScope scope{ui};
};

tViewItem Named(const std::string& name, uint32_t colour = 0) {
  // The colour only serves to tell records apart, for example whether an import replaced a view of
  // the same name.
  tViewItem view;
  view.ViewName = name;
  // A pen group is kept only when set.
  if (colour != 0) view.ChartStateA = {colour, 0, 10, 0};
  return view;
}

std::vector<tViewItem> Views(std::initializer_list<const char*> names) {
  // Starts with the nameless entry, so the first given name has index 1.
  std::vector<tViewItem> views{tViewItem{}};
  for (const char* name : names) views.push_back(Named(name));
  return views;
}

std::vector<std::string> Names(const std::vector<tViewItem>& views) {
  std::vector<std::string> names;
  // Starts at 1 to leave out the nameless start entry; an empty vector gives an empty list.
  for (size_t k = 1; k < views.size(); ++k) names.push_back(views[k].ViewName);
  return names;
}

SavedViewsPresenter Shown(std::vector<tViewItem>& views) {
  SavedViewsPresenter p(views);
  // FormCreate comes before FormShow, after which the list is sorted and the tree can be searched.
  // The presenter goes on working on the caller's vector, which must therefore outlive it.
  p.FormCreate();
  p.FormShow();
  return p;
}

// The typed text is split at backslashes, each element is trimmed and empty ones are dropped. In
// the first case the elements "  A  ", "", " b c " and " d" become "A\b c\d"; blanks inside an
// element stay.
TEST(NormalizeViewName, TrimsElementsAndDropsEmptyOnes) {
  const struct {
    const char* typed;
    const char* name;
  } cases[] = {
      {"  A  \\\\ b c \\ d", "A\\b c\\d"},
      {"\\\\ \\x", "x"},
      {"x\\ \\", "x"},
      {" \\ ", ""},
      {"Brakes\\Front\\Detail", "Brakes\\Front\\Detail"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeViewName(c.typed), c.name) << c.typed;
}

TEST(SavedViews, SaveNormalisesAppendsSortsAndNamesTheViewToStore) {
  ScriptedAnswers answers;
  // Deliberately without the start entry, which the presenter has to add itself.
  std::vector<tViewItem> views;
  SavedViewsPresenter p = Shown(views);
  p.Name = " \\ Zeta \\\\ one ";
  EXPECT_EQ(p.SaveButtonClick(), Outcome::CloseOk);
  EXPECT_EQ(p.Name, "Zeta\\one");
  EXPECT_EQ(p.StoredName(), "Zeta\\one");
  EXPECT_TRUE(p.Changed());
  ASSERT_EQ(views.size(), 2u);  // the start entry came first
  EXPECT_EQ(views[0].ViewName, "");

  // A folder path, or a name of nothing, is ignored without a question.
  std::vector<tViewItem> more = Views({"b", "Zeta\\one"});
  SavedViewsPresenter q = Shown(more);
  for (const char* typed : {"A\\ ", "  ", "\\"}) {
    q.Name = typed;
    EXPECT_EQ(q.SaveButtonClick(), Outcome::Stay) << typed;
  }
  EXPECT_FALSE(q.Changed());
  q.Name = "a";
  EXPECT_EQ(q.SaveButtonClick(), Outcome::CloseOk);
  // A name that continues sorts before one that ends at that level.
  EXPECT_EQ(Names(more), (std::vector<std::string>{"Zeta\\one", "a", "b"}));
  EXPECT_TRUE(answers.ui.shown().empty());
}

TEST(SavedViews, OverwritingAskedAndRefusedChangesNothing) {
  ScriptedAnswers answers;
  std::vector<tViewItem> views = Views({"A\\x", "b"});
  SavedViewsPresenter p = Shown(views);
  p.Name = "b";
  // One answer serves one question. The refused save leaves the typed name in place, so the second
  // click asks the same question again and needs its own answer.
  answers.ui.Answer(IDNO);
  EXPECT_EQ(p.SaveButtonClick(), Outcome::Stay);
  EXPECT_FALSE(p.Changed());
  EXPECT_EQ(p.StoredName(), "");
  ASSERT_EQ(answers.ui.shown().size(), 1u);
  EXPECT_EQ(answers.ui.shown()[0].text, "Overwrite view \"b\"?");
  EXPECT_EQ(answers.ui.shown()[0].caption, "Save view");
  EXPECT_EQ(answers.ui.shown()[0].flags, MB_YESNO | MB_ICONQUESTION);
  answers.ui.Answer(IDYES);
  EXPECT_EQ(p.SaveButtonClick(), Outcome::CloseOk);
  // The start entry and two views: overwriting reuses the existing entry instead of appending one.
  EXPECT_EQ(views.size(), 3u);
  EXPECT_EQ(p.StoredName(), "b");
}

TEST(SavedViews, TreeHasFoldersSharedAcrossCaseAndHidesBackslashNames) {
  std::vector<tViewItem> views = Views({"\\hidden", "b\\y", "B\\x", "a", "b"});
  SavedViewsPresenter p = Shown(views);
  // Sorted (hidden names too), continuing names first.
  EXPECT_EQ(Names(views), (std::vector<std::string>{"\\hidden", "B\\x", "b\\y", "a", "b"}));
  const ViewTreeNode& tree = p.Tree();
  // Four visible names give only two top nodes: "b\y" and "B\x" share a folder that "b" joins as
  // well, and "\hidden" gets no node.
  ASSERT_EQ(tree.Children.size(), 2u);
  EXPECT_EQ(tree.Children[0]->Text, "a");
  const ViewTreeNode& b = *tree.Children[1];
  EXPECT_EQ(b.Text, "B");  // made by the first name, also a view
  // The position of "b" in the sorted list: "\hidden" is 1, "B\x" 2, "b\y" 3, "a" 4 and "b" 5. The
  // hidden view still counts, so tree indexes stay valid for the vector.
  EXPECT_EQ(b.Index, 5);
  ASSERT_EQ(b.Children.size(), 2u);
  p.TreeChange(b.Children[1].get());
  // The name is put together from the node texts, so the view stored as "b\y" shows the folder's
  // spelling "B".
  EXPECT_EQ(p.Name, "B\\y");
  p.TreeChange(tree.Children[1].get());
  // A node with children yields a folder path with a trailing backslash, even though this one is a
  // view too.
  EXPECT_EQ(p.Name, "B\\");
}

TEST(SavedViews, EraseAViewABranchOrAFolderOfOne) {
  ScriptedAnswers answers;
  std::vector<tViewItem> views = Views({"A\\x", "A\\y", "C\\z", "d"});
  SavedViewsPresenter p = Shown(views);
  p.TreeChange(p.FindPath({"A"}));
  answers.ui.Answer(IDNO);
  // The argument true makes the erase ask first. A refusal must leave the list, and the changed
  // flag, as they were.
  p.EraseSelectedView(true);
  EXPECT_EQ(answers.ui.shown().back().text, "Erase all 2 views of branch \"A\\\"?");
  EXPECT_EQ(answers.ui.shown().back().caption, "Erase views");
  EXPECT_EQ(views.size(), 5u);
  EXPECT_FALSE(p.Changed());
  answers.ui.Answer(IDYES);
  p.EraseSelectedView(true);
  EXPECT_EQ(Names(views), (std::vector<std::string>{"C\\z", "d"}));
  EXPECT_TRUE(p.Changed());
  ASSERT_EQ(p.Tree().Children.size(), 2u);

  // A folder with one view asks the single-view question.
  p.TreeChange(p.FindPath({"C"}));
  answers.ui.Answer(IDYES);
  p.EraseSelectedView(true);
  EXPECT_EQ(answers.ui.shown().back().text, "Really erase view \"C\\z\"?");
  EXPECT_EQ(answers.ui.shown().back().caption, "Erase view");
  EXPECT_EQ(Names(views), (std::vector<std::string>{"d"}));
  // The last entry went: the one before it is selected.
  p.TreeChange(p.FindPath({"d"}));
  answers.ui.Answer(IDYES);
  p.EraseSelectedView(true);
  EXPECT_EQ(views.size(), 1u);
  // Only the start entry is left, and it has no node in the tree, so nothing can be selected.
  EXPECT_EQ(p.Selected(), nullptr);
}

TEST(SavedViews, KeysOfTheTree) {
  ScriptedAnswers answers;
  std::vector<tViewItem> views = Views({"a", "b", "c"});
  SavedViewsPresenter p = Shown(views);
  p.TreeChange(p.FindPath({"b"}));
  // Shift+Delete, Ctrl+Delete: no question.
  EXPECT_EQ(p.TreeKeyDown(SavedViewsPresenter::kKeyDelete, SavedViewsPresenter::kShift),
            SavedViewsPresenter::KeyAction::Consumed);
  EXPECT_TRUE(answers.ui.shown().empty());
  EXPECT_EQ(Names(views), (std::vector<std::string>{"a", "c"}));
  ASSERT_NE(p.Selected(), nullptr);
  EXPECT_EQ(p.Selected()->Text, "c");  // the index of the erased view
  EXPECT_EQ(p.TreeKeyDown(SavedViewsPresenter::kKeyF2, 0), SavedViewsPresenter::KeyAction::StartEdit);
  answers.ui.Answer(IDNO);
  // Without Shift the same key asks first. The refusal keeps both views, and the key still counts
  // as consumed.
  EXPECT_EQ(p.TreeKeyDown(SavedViewsPresenter::kKeyDelete, 0), SavedViewsPresenter::KeyAction::Consumed);
  EXPECT_EQ(answers.ui.shown().size(), 1u);
  EXPECT_EQ(views.size(), 3u);
  EXPECT_EQ(p.TreeKeyDown('A', 0), SavedViewsPresenter::KeyAction::None);
}

TEST(SavedViews, RenameInPlace) {
  std::vector<tViewItem> views = Views({"A\\x", "A\\y", "A", "a\\z", "Ab\\q"});
  SavedViewsPresenter p = Shown(views);
  ViewTreeNode* folder = p.FindPath({"A"});
  ASSERT_NE(folder, nullptr);
  p.TreeEditing();
  EXPECT_TRUE(p.Editing());
  // While a node is being edited, Save only asks for the edit to be accepted; nothing is stored
  // and the dialog stays open.
  EXPECT_EQ(p.SaveButtonClick(), Outcome::EndEditAccept);
  // TreeEdited returns the text the node is to show: the trimmed new name, or the old one if the
  // change is rejected. The views are renamed where they stand: the sorted list "A\x", "A\y",
  // "a\z", "Ab\q", "A" becomes "B\x", "B\y", "B\z", "Ab\q", "B", which is no longer in sorted
  // order.
  EXPECT_EQ(p.TreeEdited(folder, " B "), "B");
  EXPECT_FALSE(p.Editing());
  // The folder and every view below it (any case), the view of the folder's own name too; "Ab\q" stays.
  EXPECT_EQ(Names(views), (std::vector<std::string>{"B\\x", "B\\y", "B\\z", "Ab\\q", "B"}));
  EXPECT_EQ(p.Name, "B\\");
  EXPECT_TRUE(p.Changed());

  // Rejected: a sibling view of that name, a backslash, nothing.
  std::vector<tViewItem> other = Views({"A\\x", "A\\y"});
  SavedViewsPresenter q = Shown(other);
  ViewTreeNode* x = q.FindPath({"A", "x"});
  for (const char* text : {"y", "p\\q", "  "}) EXPECT_EQ(q.TreeEdited(x, text), "x") << text;
  EXPECT_FALSE(q.Changed());
  EXPECT_EQ(Names(other), (std::vector<std::string>{"A\\x", "A\\y"}));
  // Renaming a view to the name of a sibling folder is allowed (different kinds).
  std::vector<tViewItem> third = Views({"y\\k", "x"});
  SavedViewsPresenter r = Shown(third);
  EXPECT_EQ(r.TreeEdited(r.FindPath({"x"}), "y"), "y");
  EXPECT_EQ(Names(third), (std::vector<std::string>{"y\\k", "y"}));
  // The renamed node takes its sorted place among its siblings.
  std::vector<tViewItem> fourth = Views({"b", "c"});
  SavedViewsPresenter s = Shown(fourth);
  s.TreeEdited(s.FindPath({"c"}), "a");
  EXPECT_EQ(s.Tree().Children[0]->Text, "a");
  // The move must not lose the selection: it stays on the renamed node in its new place.
  EXPECT_EQ(s.Selected(), s.Tree().Children[0].get());
}

TEST(SavedViews, CancelEndsAnEditFirst) {
  std::vector<tViewItem> views = Views({"a"});
  SavedViewsPresenter p = Shown(views);
  p.TreeEditing();
  EXPECT_EQ(p.CloseButtonClick(), Outcome::EndEditCancel);
  // The presenter is told when the edit has really ended; only after that does Close close the
  // dialog.
  p.TreeEditCancelled();
  EXPECT_EQ(p.CloseButtonClick(), Outcome::CloseCancel);
}

TEST(SavedViews, ImportFromAnotherDocumentAsksBeforeOverwriting) {
  ScriptedAnswers answers;
  testing::ScratchDirectory scratch;
  const std::string file = scratch.File("other.krx");
  {
    Document other;
    other.Views.push_back(tViewItem{});
    // The colours 1 to 3 differ from the 0 of the receiving views, so the checks below can tell
    // whose record is in the list.
    other.Views.push_back(Named("keep", 1));
    other.Views.push_back(Named("new\\one", 2));
    other.Views.push_back(Named("take", 3));
    ASSERT_TRUE(SaveToFileDirect(other, file));
  }
  std::vector<tViewItem> views = Views({"keep", "take"});
  SavedViewsPresenter p = Shown(views);
  // Answers are queued in the order of the boxes: the file name first, then one answer for each
  // name that exists already. "new\one" is not in the list and is taken without a question.
  answers.ui.AnswerText(file);
  answers.ui.Answer(IDNO);   // keep
  answers.ui.Answer(IDYES);  // take
  EXPECT_EQ(p.TreeKeyDown(SavedViewsPresenter::kKeyInsert, 0), SavedViewsPresenter::KeyAction::Consumed);
  const auto& shown = answers.ui.shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].caption, "Import View");
  EXPECT_EQ(shown[0].filter, "KORAX Files (*.krx)|*.krx");
  EXPECT_EQ(shown[1].text, "Overwrite view \"keep\"?");
  EXPECT_EQ(shown[1].caption, "Import Views");
  // The list is sorted again after the import, which puts the view in a folder first; the indexes
  // below rely on this order.
  EXPECT_EQ(Names(views), (std::vector<std::string>{"new\\one", "keep", "take"}));
  EXPECT_EQ(views[2].ChartStateA.Color, 0u);  // refused: the record stays
  EXPECT_EQ(views[3].ChartStateA.Color, 3u);
  EXPECT_EQ(views[1].ChartStateA.Color, 2u);
  EXPECT_TRUE(p.Changed());
  EXPECT_NE(p.FindPath({"new", "one"}), nullptr);

  // A file that cannot be read imports nothing and says so.
  std::vector<tViewItem> none = Views({"a"});
  SavedViewsPresenter q = Shown(none);
  answers.ui.AnswerText(scratch.File("missing.krx"));
  q.ImportButtonClick();
  EXPECT_EQ(answers.ui.shown().back().caption, "Error");
  EXPECT_FALSE(q.Changed());
  // Still the start entry and "a", so a failed import leaves the list untouched.
  EXPECT_EQ(none.size(), 2u);
}

}  // namespace
}  // namespace qv::chartwin
