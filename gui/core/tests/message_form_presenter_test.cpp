/*
 * Drives the presenter of a question form without any widgets: Fill sets texts, check box and
 * default button, the click handlers stand in for the user, and the outcome is read from the view
 * or from Result.
 */
#include "gui/core/message_form_presenter.h"

#include <gtest/gtest.h>

#include "model/ui/ui_services.h"

namespace qv::gui {
namespace {

TEST(MessageFormPresenter, TheCheckBoxNamesTheButtons) {
  MessageFormPresenter form;
  form.Fill("Search the hardware first?", "Program Device", true, false);
  ViewModel& view = form.view();
  EXPECT_EQ(view.caption, "Program Device");
  EXPECT_EQ(view["Label"].text, "Search the hardware first?");
  EXPECT_EQ(view["YesButton"].text, "&Always");
  EXPECT_EQ(view["NoButton"].text, "Ne&ver");
  // The handler reads the check box from the view, so the new state must be set before
  // RememberClick runs.
  view["Remember"].checked = false;
  form.RememberClick();
  EXPECT_EQ(view["YesButton"].text, "&Yes");
  EXPECT_EQ(view["NoButton"].text, "&No");
  EXPECT_EQ(view["CancelButton"].text, "Cancel");
}

TEST(MessageFormPresenter, NoAsDefaultTakesTheFocusOnShow) {
  MessageFormPresenter form;
  form.Fill("q", "c", false, false);
  form.FormShow();
  EXPECT_TRUE(form.view()["YesButton"].is_default);
  // An empty focus leaves the focus where it is; a name is set only when No is the default.
  EXPECT_TRUE(form.view().focus.empty());

  MessageFormPresenter no_default;
  no_default.Fill("q", "c", false, true);
  no_default.FormShow();
  EXPECT_FALSE(no_default.view()["YesButton"].is_default);
  EXPECT_TRUE(no_default.view()["NoButton"].is_default);
  EXPECT_EQ(no_default.view().focus, "NoButton");
}

TEST(MessageFormPresenter, ResultCarriesTheCheckBoxUnlessCancelled) {
  struct Case {
    bool ticked;
    void (MessageFormPresenter::*button)();
    int32_t result;
  };
  // A ticked box adds its bit to Yes and No, but Cancel gives plain IDCANCEL either way.
  const Case cases[] = {
      {true, &MessageFormPresenter::YesButtonClick, IDYES | kQuestionCheckedBit},
      {true, &MessageFormPresenter::NoButtonClick, IDNO | kQuestionCheckedBit},
      {true, &MessageFormPresenter::CancelButtonClick, IDCANCEL},
      {false, &MessageFormPresenter::YesButtonClick, IDYES},
      {false, &MessageFormPresenter::NoButtonClick, IDNO},
      {false, &MessageFormPresenter::CancelButtonClick, IDCANCEL},
  };
  for (const Case& c : cases) {
    MessageFormPresenter form;
    form.Fill("q", "c", c.ticked, false);
    (form.*c.button)();
    EXPECT_EQ(form.Result(), c.result);
  }
}

}  // namespace
}  // namespace qv::gui
