/*
 * Checks how key events that arrive at a window are translated and handed to the window's key
 * logic, and when they count as consumed. A table of cases sets the Qt key, the modifiers, the
 * tree focus and what the logic consumes. Each case sends a press and then a release through
 * TakeWindowKey, with a recording logic and stub controls as its two collaborators. The return
 * value and the recorded calls are both compared with the table.
 */
#include "gui/qt/key_routing.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QWidget>
#include <string>
#include <vector>

namespace qv::gui {
namespace {

// Writes down what reaches it; consumes the key down it is told to, and the Return press when told.
class RecordingLogic : public WindowKeyLogic {
 public:
  void FormKeyDown(uint16_t& key, ShiftState shift) override {
    // Recorded before the key is zeroed, so the list holds the code that arrived even when it is
    // consumed.
    calls.push_back("down " + std::to_string(key) + (shift.alt ? " alt" : ""));
    // Zero written back through the reference marks the key as taken: with consume_down 13, Return
    // records "down 13" and no "press" is expected after it.
    if (key == consume_down) key = 0;
  }
  void FormKeyPress(char& key) override {
    calls.push_back("press");
    if (consume_press) key = 0;
  }

  std::vector<std::string> calls;
  uint16_t consume_down = 0;
  bool consume_press = false;
};

// Only the tree focus varies between cases; the other answers are fixed.
class Controls : public TreeWindowControls {
 public:
  bool TreeFocused() const override { return tree_focused; }
  bool ActiveControlIsMemo() const override { return false; }
  void FocusNextAfterTree() override {}
  void FocusTree() override {}
  tFormPlacement Placement() const override { return {}; }
  int32_t TreePanelWidth() const override { return 0; }
  void Refresh() override {}

  bool tree_focused = false;
};

TEST(WindowKeys, GoToTheLogicAsVirtualKeysWithReturnPressedAndAltArrowsTakenFromTheTree) {
  struct Case {
    const char* what;
    int qt_key;
    Qt::KeyboardModifiers modifiers;
    bool tree_focused;
    // 0 leaves every key to go on, since zeroing a key that is already 0 changes nothing.
    uint16_t consume_down;
    bool consume_press;
    std::vector<std::string> calls;
    bool consumed;
  };
  // Alt+Up on the tree is expected consumed although the logic leaves it; Alt+Down in a field is
  // not.
  const Case cases[] = {
      {"Enter in a field, left by the logic", Qt::Key_Enter, Qt::KeypadModifier, false, 0, false, {"down 13", "press"},
       false},
      {"Return taken by the key press", Qt::Key_Return, Qt::NoModifier, false, 0, true, {"down 13", "press"}, true},
      {"Return taken by the key down", Qt::Key_Return, Qt::NoModifier, true, 13, false, {"down 13"}, true},
      {"Alt+Up on the tree", Qt::Key_Up, Qt::AltModifier, true, 0, false, {"down 38 alt"}, true},
      {"Alt+Down in a field", Qt::Key_Down, Qt::AltModifier, false, 0, false, {"down 40 alt"}, false},
      {"Up on the tree", Qt::Key_Up, Qt::NoModifier, true, 0, false, {"down 38"}, false},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, false, 27, false, {"down 27"}, true},
      {"Insert", Qt::Key_Insert, Qt::NoModifier, true, 0, false, {"down 45"}, false},
      {"Delete", Qt::Key_Delete, Qt::NoModifier, true, 46, false, {"down 46"}, true},
      {"F1", Qt::Key_F1, Qt::NoModifier, false, 112, false, {"down 112"}, true},
      {"Shift+F4", Qt::Key_F4, Qt::ShiftModifier, false, 0, false, {"down 115"}, false},
      {"a letter", Qt::Key_A, Qt::NoModifier, false, 0, false, {}, false},
  };
  QWidget window;
  for (const Case& c : cases) {
    // Fresh for each case, so that recorded calls do not carry over.
    RecordingLogic logic;
    logic.consume_down = c.consume_down;
    logic.consume_press = c.consume_press;
    Controls controls;
    controls.tree_focused = c.tree_focused;
    // Nothing in the application has the focus: the key arrives at the window itself.
    QKeyEvent press(QEvent::KeyPress, c.qt_key, c.modifiers);
    EXPECT_EQ(TakeWindowKey(window, &window, press, logic, controls), c.consumed) << c.what;
    EXPECT_EQ(logic.calls, c.calls) << c.what;
    QKeyEvent release(QEvent::KeyRelease, c.qt_key, c.modifiers);
    // The same logic is used again, so a call made for the release would lengthen the list
    // compared below.
    EXPECT_FALSE(TakeWindowKey(window, &window, release, logic, controls)) << c.what;
    EXPECT_EQ(logic.calls, c.calls) << c.what << ": a key release reaches nobody";
  }
}

}  // namespace
}  // namespace qv::gui
