// Test support: the editor's logic with a fake of its window, the scripted user-interface services
// and private settings, and shortcuts to type into a page and store it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "candesc/core/can_file.h"
#include "candesc/core/lorbic_core.h"
#include "model/tff/tagged_file.h"
#include "model/ui/ui_services.h"
#include "platform/safe_file.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"

namespace qv::candesc {

// Magic and format block: what every ".can" file starts with.
inline constexpr size_t kPrefixSize = 4 + 78;

inline std::string Bytes(const std::string& path) {
  std::string bytes;
  ReadWholeFile(path, bytes);
  return bytes;
}

// A ".can" file without header: one message "M" with one signal "S" that has only the fields 1, 4
// (start bit 8) and 5 (4 bits).
inline void WriteHeaderlessCanFile(const std::string& path) {
  ASSERT_TRUE(WriteCanDataFile(path, tCanData{}, "x"));
  const std::string prefix = Bytes(path).substr(0, kPrefixSize);
  TffObject o;
  tCanNode can;
  tFrameNode frame;
  AssignText(frame.Name, "M");
  bool ok = o.Create(path) && o.WriteBytes(prefix.data(), kPrefixSize) && o.WriteArrayHeader(2, 1) &&
            o.WriteArrayHeader(6, 1) && o.WriteNumber(1) && WriteCanDataDescription(o, can) &&
            o.WriteArrayHeader(2, 1) && o.WriteNumber(1) && WriteCanDataFrameDescription(o, frame) &&
            o.WriteArrayHeader(2, 1) && o.WriteFieldString(1, "S", 1) && o.WriteFieldUInt(4, 8, 1) &&
            o.WriteFieldUInt(5, 4, 1) && o.WriteNumber(0) && o.WriteNumber(0) && o.WriteNumber(0) &&
            o.WriteNumber(0) && o.WriteNumber(0);
  ASSERT_TRUE(o.Close() && ok);
}

class FakeControls : public LorbicControls {
 public:
  bool TreeFocused() const override { return tree_focused; }
  bool ActiveControlIsMemo() const override { return memo_focused; }
  void FocusNextAfterTree() override { tree_focused = false; }
  void FocusTree() override { tree_focused = true; }
  tFormPlacement Placement() const override { return placement; }
  void ApplyPlacement(const tFormPlacement& record) override { placement = record; }
  int32_t TreePanelWidth() const override { return tree_width; }
  void SetTreePanelWidth(int32_t width) override { tree_width = width; }
  void ShowAboutBox() override { ++about_boxes; }
  void CloseWindow() override { ++close_requests; }
  void Refresh() override {}

  bool tree_focused = true;
  bool memo_focused = false;
  tFormPlacement placement;
  int32_t tree_width = 188;
  int about_boxes = 0;
  int close_requests = 0;
};

class LorbicTest : public ::testing::Test {
 protected:
  LorbicTest() { core_.FormCreate(); }

  CanTreeNode* Root() { return core_.tree().Root(); }
  CanTreeNode* Message(size_t i) { return Root()->Child(i); }
  // Selects the node as the user does in the tree and shows its page.
  bool Select(CanTreeNode* node) {
    if (!core_.TreeChanging(node)) return false;
    core_.TreeChange(node);
    return true;
  }
  std::string& Text(const char* control) { return core_.View()[control].text; }
  // What the status bar shows last.
  std::string StatusText() const { return ui_.status_texts().empty() ? std::string() : ui_.status_texts().back(); }
  // Presses Enter in a page field; true when the page was stored.
  bool Enter() {
    controls_.tree_focused = false;
    uint16_t key = gui::VirtualKey::Return;
    core_.FormKeyDown(key, {});
    return controls_.tree_focused;
  }
  // Presses Esc in a page field.
  void Escape() {
    uint16_t key = gui::VirtualKey::Escape;
    core_.FormKeyDown(key, {});
  }
  // Names the placeholder message and stores it; returns the new message.
  CanTreeNode* AddMessage(const std::string& name, const std::string& id, int type = 0, int length = 8) {
    CanTreeNode* placeholder = Root()->LastChild();
    EXPECT_TRUE(Select(placeholder));
    Text("FrameName") = name;
    Text("FrameId") = id;
    core_.View()["FrameType"].item_index = type;
    core_.View()["FrameSize"].item_index = length;
    EXPECT_TRUE(Enter()) << name;
    return placeholder;
  }
  CanTreeNode* AddSignal(CanTreeNode* message, const std::string& name, int start, int length,
                         const std::string& mpx_name = "", int mpx_id = 0) {
    CanTreeNode* placeholder = message->LastChild();
    EXPECT_TRUE(Select(placeholder));
    Text("SignalName") = name;
    Text("SignalStartBit") = std::to_string(start);
    Text("SignalBitLength") = std::to_string(length);
    gui::ControlState& mpx = core_.View()["SignalMPName"];
    for (size_t i = 0; i < mpx.items.size(); ++i)
      if (mpx.items[i] == mpx_name) mpx.item_index = static_cast<int>(i);
    Text("SignalMPId") = std::to_string(mpx_id);
    EXPECT_TRUE(Enter()) << name;
    return placeholder;
  }
  // The texts of the node's children.
  static std::vector<std::string> Texts(const CanTreeNode* node) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < node->ChildCount(); ++i) texts.push_back(node->Child(i)->Text());
    return texts;
  }

  testing::SettingsScope settings_;
  testing::ScratchDirectory scratch_;
  ScriptedUserInterface ui_;
  UserInterfaceScope ui_scope_{ui_};
  FakeControls controls_;
  LorbicCore core_{controls_};
};

}  // namespace qv::candesc
