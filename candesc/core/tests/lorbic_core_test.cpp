#include <gtest/gtest.h>

#include "candesc/core/lorbic_directories.h"
#include "candesc/core/tests/lorbic_fixture.h"
#include "model/settings/settings.h"

namespace qv::candesc {
namespace {

using Kind = ScriptedUserInterface::Kind;

TEST_F(LorbicTest, StartsUntitledAndUnmodified) {
  EXPECT_EQ(core_.View().caption, "CAN Editor");
  EXPECT_TRUE(core_.Untitled());
  EXPECT_FALSE(core_.Modified());
  EXPECT_EQ(core_.tree().Selected(), Root());
  EXPECT_EQ(Root()->Text(), "CAN");
  EXPECT_TRUE(Root()->Expanded());
  // Closing an unmodified document asks nothing.
  EXPECT_TRUE(core_.FormCloseQuery());
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(LorbicTest, TheSaveQuestionOfAModifiedUntitledDocument) {
  AddMessage("A", "1");
  // Yes leads to the save dialog; cancelling it keeps the window open.
  ui_.Answer(IDYES);
  EXPECT_FALSE(core_.FormCloseQuery());
  ASSERT_EQ(ui_.shown().size(), 2u);
  EXPECT_EQ(ui_.shown()[0].text, "Save modifications of Noname?");
  EXPECT_EQ(ui_.shown()[0].caption, "Confirmation");
  EXPECT_EQ(ui_.shown()[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION);
  EXPECT_EQ(ui_.shown()[1].kind, Kind::SaveFile);
  EXPECT_EQ(ui_.shown()[1].caption, "Save");
  EXPECT_EQ(ui_.shown()[1].value, "*.can");
  EXPECT_EQ(ui_.shown()[1].filter, "CAN Description Files (*.can)|*.can");

  // Cancel keeps the document; No goes on.
  ui_.Answer(IDCANCEL);
  core_.Neu1Click();
  EXPECT_EQ(Message(0)->Name(), "A");
  ui_.Answer(IDNO);
  core_.Neu1Click();
  EXPECT_EQ(Root()->ChildCount(), 1u);
  EXPECT_FALSE(core_.Modified());

  // Yes with a name saves; the document takes the name.
  AddMessage("B", "2");
  const std::string path = scratch_.File("b.can");
  ui_.Answer(IDYES);
  ui_.AnswerText(path);
  EXPECT_TRUE(core_.FormCloseQuery());
  EXPECT_EQ(core_.View().caption, "CAN Editor - " + path);
  EXPECT_FALSE(core_.Modified());

  // Open asks about the modified titled document by its name, then reads the file.
  AddMessage("C", "3");
  ui_.Answer(IDNO);
  ui_.AnswerText(path);
  core_.OpenItemClick();
  EXPECT_EQ(ui_.shown()[ui_.shown().size() - 2].text, "Save modifications of " + path + "?");
  EXPECT_EQ(ui_.shown().back().caption, "Open");
  EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"B", "<New Message>"}));
  EXPECT_EQ(core_.tree().Selected(), Root());
  EXPECT_EQ(core_.View().caption, "CAN Editor - " + path);
  EXPECT_FALSE(core_.Modified());
}

// New, Open and Import store the shown page first, as closing the window does: an edit typed but not
// confirmed with Enter is asked about, not dropped; a page that refuses keeps the document.
TEST_F(LorbicTest, NewOpenAndImportAskAboutAnUnconfirmedPageEdit) {
  const std::string path = scratch_.File("kept.can");
  for (int command = 0; command < 2; ++command) {
    SCOPED_TRACE(command);
    core_.Neu1Click();
    Text("CanName") = "Body";  // typed, no Enter
    ui_.Answer(IDCANCEL);
    if (command == 0) {
      core_.Neu1Click();
    } else {
      core_.OpenItemClick();
    }
    ASSERT_FALSE(ui_.shown().empty());
    EXPECT_EQ(ui_.shown().back().text, "Save modifications of Noname?");
    EXPECT_EQ(TextOf(Root()->Can()->Name), "Body");
    EXPECT_TRUE(core_.Modified());
    ui_.Answer(IDNO);
    core_.Neu1Click();
  }
  // A refused page: nothing is asked and the document stays.
  Text("CanBaudrate") = "1,5";
  const size_t shown = ui_.shown().size();
  core_.Neu1Click();
  EXPECT_EQ(ui_.shown().size(), shown);
  EXPECT_EQ(Text("CanBaudrate"), "1,5");
  EXPECT_EQ(core_.View().focus, "CanBaudrate");
}

TEST_F(LorbicTest, AClosingPageThatFailsItsChecksKeepsTheWindowOpen) {
  AddMessage("A", "1");
  ASSERT_TRUE(Select(Message(0)));
  Text("FrameName") = "";
  ui_.Answer(IDNO);
  EXPECT_FALSE(core_.FormCloseQuery());
  // The question is asked all the same.
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(core_.View().focus, "FrameName");
}

TEST_F(LorbicTest, PlacementAndTreeWidthAreKept) {
  controls_.placement.left = 10;
  controls_.placement.right = 700;
  controls_.tree_width = 250;
  EXPECT_TRUE(core_.FormCloseQuery());

  FakeControls next;
  next.tree_width = 188;
  LorbicCore restored(next);
  restored.FormCreate();
  EXPECT_EQ(next.placement.left, 10);
  EXPECT_EQ(next.placement.right, 700);
  EXPECT_EQ(next.tree_width, 250);

  // A stored width below 20 is ignored.
  tFormPlacement narrow;
  PutTreePanelWidth(narrow, 19);
  SaveFormPlacement(kPlacementName, narrow);
  FakeControls third;
  LorbicCore ignored(third);
  ignored.FormCreate();
  EXPECT_EQ(third.tree_width, 188);
}

TEST_F(LorbicTest, NamedDirectories) {
  const std::string home = std::getenv("HOME");
  EXPECT_EQ(LorbicDirectory("Data"), home);
  EXPECT_EQ(LorbicDirectory("CAN"), home);
  SetDirectory("Data", "/data/");
  SetDirectory("CAN", "/can\\");
  SetDirectory("Temp", "<Temp>");
  EXPECT_EQ(LorbicDirectory("CAN"), "/can");
  EXPECT_EQ(LorbicDirectory("Calc"), "/data");
  EXPECT_NE(LorbicDirectory("Temp").find("tmp"), std::string::npos);
  // The open dialog starts there.
  ui_.AnswerText(std::nullopt);
  core_.OpenItemClick();
  EXPECT_EQ(ui_.shown().back().text, "/can");
}

}  // namespace
}  // namespace qv::candesc
