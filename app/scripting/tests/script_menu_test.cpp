// The script menu through host functions 37 to 39, with a stand-in window that plays what the user
// does while it is shown.
#include "app/scripting/script_menu.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/scripting/handle_table.h"
#include "app/scripting/host_module.h"
#include "app/scripting/script_host.h"
#include "app/scripting/tests/script_files.h"
#include "model/ui/ui_services.h"
#include "platform/scoped_override.h"
#include "script/tests/test_values.h"
#include "testing/scratch_directory.h"

namespace {

using qv::app::MenuPage;
using qv::app::ScriptValue;
using qv::app::TMenuForm;
using qv::script::testing::Show;

// What the user does in the next modal run: a key, a double click or the close box, after moving
// the selection (or not, with -1).
enum class Act { Enter, Escape, DoubleClick, CloseBox };
struct Step {
  Act act;
  int32_t select = -1;
};

struct Played {
  std::deque<Step> steps;
  std::vector<std::string> messages;  // messages shown modelessly
  std::vector<int32_t> preselected;   // selection when each run started
};

class StandInView : public qv::app::MenuFormView {
 public:
  StandInView(TMenuForm& form, Played& played) : form_(form), played_(played) {}
  void ShowMessage() override { played_.messages.push_back(form_.message); }
  int32_t ShowModal() override {
    played_.preselected.push_back(form_.selected);
    Step step = played_.steps.empty() ? Step{Act::CloseBox} : played_.steps.front();
    if (!played_.steps.empty()) played_.steps.pop_front();
    if (step.select >= 0) form_.selected = step.select;
    switch (step.act) {
      case Act::Enter:
        form_.button1_default ? form_.Button1Click() : form_.Button2Click();
        break;
      case Act::Escape:
        form_.button1_cancel ? form_.Button1Click() : form_.Button2Click();
        break;
      case Act::DoubleClick:
        form_.ListBoxDblClick();
        break;
      case Act::CloseBox:
        break;
    }
    return qv::app::kMenuResultCancel;  // closing a modal window that set no result
  }

 private:
  TMenuForm& form_;
  Played& played_;
};

class ScriptMenuTest : public ::testing::Test {
 protected:
  ScriptMenuTest() {
    for (uint16_t f : {qv::app::kHostMenuCreate, qv::app::kHostMenuRun, qv::app::kHostMenuDestroy})
      saved_.emplace_back(f, nullptr);
    qv::app::InstallScriptMenuFunctions();
  }
  ~ScriptMenuTest() override {
    qv::app::DestroyScriptMenus();
  }

  // Runs host function `function` with the arguments through an assembled script.
  ScriptValue Call(uint32_t function, const std::vector<ScriptValue>& arguments) {
    std::string path = qv::app::testing::WriteListing(
        dir_, "call.sx", qv::app::testing::CallHost(function, static_cast<uint32_t>(arguments.size())));
    qv::app::KoraxScript script;
    EXPECT_TRUE(script.Load(ScriptValue(path)));
    ScriptValue result;
    EXPECT_TRUE(script.Execute(0, ScriptValue::Array(arguments), result)) << script.LastError();
    return result;
  }

  Played played_;
  qv::ScopedOverride<qv::app::MenuFormViewFactory> view_factory_{
      qv::app::SetMenuFormViewFactory,
      [this](TMenuForm& form) { return std::make_unique<StandInView>(form, played_); }};
  // The bodies before the test, back when it ends.
  std::deque<qv::app::HostFunctionScope> saved_;
  qv::testing::ScratchDirectory dir_;
  qv::ScriptedUserInterface ui_;
  qv::UserInterfaceScope scope_{ui_};
};

TEST_F(ScriptMenuTest, ScriptsCreateRunAndDestroyAMenuByItsHandle) {
  ScriptValue items = ScriptValue::Array({ScriptValue("a"), ScriptValue("b"), ScriptValue(3.0)});
  ScriptValue handle = Call(37, {ScriptValue("Choose"), items, ScriptValue("Run"), ScriptValue("Quit"), ScriptValue(0.0)});
  TMenuForm* form = qv::app::ScriptHandles().Find<TMenuForm>(qv::app::ScriptInteger(handle.get()));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->caption, "Choose");
  EXPECT_EQ(form->items, (std::vector<std::string>{"a", "b", "3"}));
  EXPECT_EQ(form->button1_caption, "Run");
  EXPECT_EQ(form->button2_caption, "Quit");
  EXPECT_TRUE(played_.messages.empty());

  // Enter chooses the moved selection; Esc returns -1; preselection 7 of 3 items becomes 0.
  played_.steps = {{Act::Enter, 2}, {Act::Escape}};
  EXPECT_EQ(Show(Call(38, {handle, ScriptValue(1.0)}).get()), "2");
  EXPECT_EQ(Show(Call(38, {handle, ScriptValue(7.0)}).get()), "-1");
  EXPECT_EQ(played_.preselected, (std::vector<int32_t>{1, 0}));

  Call(39, {handle});
  EXPECT_EQ(qv::app::ScriptHandles().Find<TMenuForm>(qv::app::ScriptInteger(handle.get())), nullptr);
  // The destroyed handle does nothing any more.
  EXPECT_EQ(Show(Call(38, {handle, ScriptValue(0.0)}).get()), "0");
  EXPECT_EQ(played_.preselected.size(), 2u);

  // A single text is one item.
  ScriptValue single = Call(37, {ScriptValue("t"), ScriptValue("only"), ScriptValue("OK"), ScriptValue(""), ScriptValue(0.0)});
  form = qv::app::ScriptHandles().Find<TMenuForm>(qv::app::ScriptInteger(single.get()));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->items, std::vector<std::string>{"only"});
}

// The form's rules, table-driven: the buttons the user reaches and what a run returns.
TEST_F(ScriptMenuTest, RunResultsFollowTheDefaultButton) {
  struct Case {
    bool swap;
    Step step;
    int32_t expected;
  };
  for (const Case& c : {Case{false, {Act::Enter, 1}, 1}, Case{false, {Act::Escape, 1}, -1},
                        Case{false, {Act::DoubleClick, 2}, 2}, Case{false, {Act::CloseBox}, -1},
                        Case{true, {Act::Enter, 1}, 1}, Case{true, {Act::Escape, 1}, -1},
                        Case{true, {Act::DoubleClick, 2}, 2}, Case{true, {Act::CloseBox}, -1}}) {
    TMenuForm form;
    form.Setup("t", {"x", "y", "z"}, "OK", "Cancel", c.swap);
    played_.steps = {c.step};
    EXPECT_EQ(form.Run(0), c.expected) << c.swap << " " << static_cast<int>(c.step.act);
  }
}

// A script that loops over its menu: the close box after a choice must not repeat that choice.
TEST_F(ScriptMenuTest, TheCloseBoxAfterAChoiceReturnsMinusOne) {
  for (bool swap : {false, true}) {
    TMenuForm form;
    form.Setup("Menu test", {"Apple", "Banana", "Cherry"}, "Execute", "Exit", swap);
    played_.steps = {{Act::CloseBox}, {Act::Enter, 2}, {Act::CloseBox}, {Act::DoubleClick, 1}, {Act::CloseBox}};
    std::vector<int32_t> results;
    for (int run = 0; run < 5; ++run) results.push_back(form.Run(0));
    EXPECT_EQ(results, (std::vector<int32_t>{-1, 2, -1, 1, -1})) << swap;
  }
}

TEST_F(ScriptMenuTest, OneTextIsOneItemAndAnEmptyFirstCaptionMakesAMessage) {
  TMenuForm single;
  single.Setup("t", {"only"}, "Execute", "Exit", false);
  EXPECT_EQ(single.items, std::vector<std::string>{"only"});
  EXPECT_EQ(single.page, MenuPage::Menu);

  TMenuForm message;
  message.Setup("Please wait", {"Copying...", "ignored"}, "", "", false);
  EXPECT_EQ(played_.messages, std::vector<std::string>{"Copying..."});
  EXPECT_EQ(message.page, MenuPage::Empty);
  EXPECT_FALSE(message.buttons_visible);
  EXPECT_TRUE(message.items.empty());
  EXPECT_EQ(message.Run(0), -1);
  EXPECT_TRUE(played_.preselected.empty());  // never shown modally
}

TEST_F(ScriptMenuTest, HandlesThatWereNotGivenOutOrAreDestroyedDoNothing) {
  for (double handle : {0.0, 12345.0, -1.0}) {
    EXPECT_EQ(Show(Call(38, {ScriptValue(handle), ScriptValue(0.0)}).get()), "0") << handle;
    Call(39, {ScriptValue(handle)});
  }
  EXPECT_TRUE(played_.preselected.empty());
}

}  // namespace
