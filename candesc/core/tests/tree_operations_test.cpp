#include <gtest/gtest.h>

#include "candesc/core/tests/lorbic_fixture.h"

namespace qv::candesc {
namespace {

class TreeOperationsTest : public LorbicTest {
 protected:
  // Presses a key on the tree with the node selected; returns whether the key was consumed.
  bool KeyOnTree(CanTreeNode* node, uint16_t key, bool alt = false) {
    EXPECT_TRUE(Select(node));
    controls_.tree_focused = true;
    core_.FormKeyDown(key, gui::ShiftState{.alt = alt});
    return key == 0;
  }
};

TEST_F(TreeOperationsTest, DeleteSparesPlaceholdersTheCanNodeAndMultiplexers) {
  CanTreeNode* message = AddMessage("M", "1");
  CanTreeNode* mux = AddSignal(message, "Mux", 0, 8);
  CanTreeNode* a = AddSignal(message, "A", 8, 8, "Mux", 1);
  AddMessage("N", "2");
  ASSERT_TRUE(core_.WriteFile(scratch_.File("saved.can")));
  for (CanTreeNode* kept : {Root(), Root()->LastChild(), message->LastChild(), mux}) {
    KeyOnTree(kept, gui::VirtualKey::Delete);
    EXPECT_EQ(Texts(message), (std::vector<std::string>{"Mux", "A", "<New Signal>"}));
    EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"M", "N", "<New Message>"}));
  }
  EXPECT_FALSE(core_.Modified());

  KeyOnTree(a, gui::VirtualKey::Delete);
  EXPECT_EQ(Texts(message), (std::vector<std::string>{"Mux", "<New Signal>"}));
  // The entry after it is selected and shown; the document is modified.
  EXPECT_EQ(core_.tree().Selected(), message->LastChild());
  EXPECT_EQ(core_.CurrentNode(), message->LastChild());
  EXPECT_TRUE(core_.Modified());
  KeyOnTree(mux, gui::VirtualKey::Delete);  // no longer anyone's multiplexer
  EXPECT_EQ(Texts(message), std::vector<std::string>{"<New Signal>"});
  KeyOnTree(message, gui::VirtualKey::Delete);
  EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"N", "<New Message>"}));
  EXPECT_EQ(core_.View()["FrameName"].text, "N");
}

TEST_F(TreeOperationsTest, MovesKeepThePlaceholdersLast) {
  AddMessage("A", "1");
  AddMessage("B", "2");
  AddMessage("C", "3");
  CanTreeNode* b = Message(1);
  EXPECT_TRUE(KeyOnTree(b, gui::VirtualKey::Up, true));
  EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"B", "A", "C", "<New Message>"}));
  EXPECT_EQ(core_.tree().Selected(), b);
  EXPECT_TRUE(core_.Modified());
  EXPECT_FALSE(KeyOnTree(b, gui::VirtualKey::Up, true));                 // the first entry
  EXPECT_FALSE(KeyOnTree(Message(2), gui::VirtualKey::Down, true));       // the entry before the placeholder
  EXPECT_FALSE(KeyOnTree(Root()->LastChild(), gui::VirtualKey::Down, true));  // the placeholder
  EXPECT_FALSE(KeyOnTree(Root()->LastChild(), gui::VirtualKey::Up, true));
  EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"B", "A", "C", "<New Message>"}));

  // A page that fails its checks does not move.
  ASSERT_TRUE(Select(b));
  Text("FrameId") = "800";
  controls_.tree_focused = true;
  uint16_t key = gui::VirtualKey::Down;
  core_.FormKeyDown(key, gui::ShiftState{.alt = true});
  EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"B", "A", "C", "<New Message>"}));
  EXPECT_EQ(core_.View().focus, "FrameId");
}

TEST_F(TreeOperationsTest, SortsKeepThePlaceholdersLast) {
  AddMessage("beta", "5");
  AddMessage("Alpha", "7", 1);
  AddMessage("Gamma", "6");
  CanTreeNode* gamma = Message(2);
  AddSignal(gamma, "m2", 24, 8, "", 0);
  AddSignal(gamma, "Sel", 0, 4);
  AddSignal(gamma, "Plain", 8, 8);
  AddSignal(gamma, "m1", 16, 8, "Sel", 1);
  AddSignal(gamma, "m0", 16, 8, "Sel", 0);
  ASSERT_TRUE(Select(gamma->Child(0)));
  ASSERT_EQ(core_.View()["SignalMPName"].items, (std::vector<std::string>{"", "Sel", "Plain"}));
  core_.View()["SignalMPName"].item_index = 1;
  Text("SignalMPId") = "2";
  ASSERT_TRUE(Enter());
  CanTreeNode* beta = Message(0);
  AddSignal(beta, "z", 8, 8);
  AddSignal(beta, "a", 0, 8);

  ASSERT_TRUE(Select(Root()));
  core_.MessageSortNameItemClick();
  EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"Alpha", "beta", "Gamma", "<New Message>"}));
  core_.MessageSortIdentifierItemClick();  // standard before extended
  EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"beta", "Gamma", "Alpha", "<New Message>"}));
  core_.MessageSortInversItemClick();
  EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"Alpha", "Gamma", "beta", "<New Message>"}));
  core_.MessageSortInversItemClick();
  EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"beta", "Gamma", "Alpha", "<New Message>"}));

  // With the CAN node selected every message's signals are sorted: plain ones by start bit first,
  // then the multiplexed ones by multiplexer and id.
  core_.SignalSortPositionItemClick();
  EXPECT_EQ(Texts(gamma), (std::vector<std::string>{"Sel", "Plain", "m0", "m1", "m2", "<New Signal>"}));
  EXPECT_EQ(Texts(beta), (std::vector<std::string>{"a", "z", "<New Signal>"}));
  // With a signal selected only its message's signals.
  ASSERT_TRUE(Select(gamma->Child(1)));
  core_.SignalSortNameItemClick();
  EXPECT_EQ(Texts(gamma), (std::vector<std::string>{"m0", "m1", "m2", "Plain", "Sel", "<New Signal>"}));
  EXPECT_EQ(Texts(beta), (std::vector<std::string>{"a", "z", "<New Signal>"}));
  core_.SignalSortInversItemClick();
  EXPECT_EQ(Texts(gamma), (std::vector<std::string>{"Sel", "Plain", "m2", "m1", "m0", "<New Signal>"}));
  EXPECT_EQ(core_.tree().Selected()->Name(), "Plain");

  // A sort whose page fails its checks does nothing.
  Text("SignalFactor") = "0";
  core_.SignalSortNameItemClick();
  EXPECT_EQ(Texts(gamma), (std::vector<std::string>{"Sel", "Plain", "m2", "m1", "m0", "<New Signal>"}));
}

}  // namespace
}  // namespace qv::candesc
