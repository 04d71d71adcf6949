// The selection dialog of the device-settings import: "OK" closes only with both lists chosen, and
// the view-model lists as the model's listing and refresh fill them.
#include "gui/dialogs/core/select_device_par_presenter.h"

#include <gtest/gtest.h>

namespace qv::gui {
namespace {

TEST(SelectDeviceParPresenter, OkNeedsBothSelectionsCancelAlwaysCloses) {
  SelectDeviceParPresenter p;
  EXPECT_EQ(p.view().caption, "Import Parameter Set");
  EXPECT_EQ(p.view()["GroupBox1"].text, "&Parameter Set");
  EXPECT_EQ(p.view()["GroupBox2"].text, "&Import as");
  EXPECT_TRUE(p.view()["Button1"].is_default);
  ViewModelListControl stored(p.view(), "ListBox");
  ViewModelListControl entries(p.view(), "DevListBox");
  stored.Add("1: ALPHA");
  entries.Add("Alpha (Offline)");
  p.FormShow();

  struct Case {
    int stored, entry;
    int32_t result;
  } cases[] = {{-1, -1, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 0, SelectDeviceParPresenter::kModalOk}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.stored << "," << c.entry);
    p.FormShow();
    stored.SetItemIndex(c.stored);
    entries.SetItemIndex(c.entry);
    p.Button1Click();
    EXPECT_EQ(p.modal_result(), c.result);
  }
  p.FormShow();
  p.Button2Click();
  EXPECT_EQ(p.modal_result(), SelectDeviceParPresenter::kModalCancel);
}

TEST(ViewModelListControl, FollowsTheControlAndReportsChanges) {
  ViewModel view;
  int changes = 0;
  ViewModelListControl list(view, "DevListBox", [&] { ++changes; });
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.ItemIndex(), -1);
  list.Add("a");
  list.Add("b");
  list.SetItemIndex(1);
  EXPECT_EQ(list.Text(), "b");
  list.SetItemIndex(5);  // beyond the lines: nothing selected
  EXPECT_EQ(list.ItemIndex(), -1);
  list.SetItemIndex(0);
  list.Clear();
  EXPECT_EQ(view["DevListBox"].items.size(), 0u);
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(changes, 6);
}

}  // namespace
}  // namespace qv::gui
