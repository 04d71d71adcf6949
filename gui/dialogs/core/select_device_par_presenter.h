// The rules of the selection dialog "Import Parameter Set" without the window: the chosen document
// after "Source: ", the stored devices in "&Parameter Set", the add-device dialog's device entries
// in "&Import as"; "OK" closes only when both lists have a selected line, "Cancel" always. The Qt
// dialog (gui/dialogs/qt/select_device_par_dialog.h) shows the view-model.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gui/core/view_model.h"
#include "model/driver/device_port_list.h"

namespace qv::gui {

// A list box or combo box of the view-model seen as the list control of the model's refreshes and
// listings. changed runs after every change (a form pushes the view-model to its widgets there).
class ViewModelListControl : public PortListControl {
 public:
  ViewModelListControl(ViewModel& view, std::string control, std::function<void()> changed = {})
      : view_(view), control_(std::move(control)), changed_(std::move(changed)) {}
  std::string Text() const override;
  int ItemIndex() const override;
  void SetItemIndex(int index) override;
  int Count() const override;
  void Clear() override;
  void Add(const std::string& text) override;

 private:
  void Changed() {
    if (changed_) changed_();
  }
  ViewModel& view_;
  std::string control_;
  std::function<void()> changed_;
};

class SelectDeviceParPresenter {
 public:
  static constexpr const char* kCaption = "Import Parameter Set";
  static constexpr int32_t kModalOk = 1;
  static constexpr int32_t kModalCancel = 2;

  SelectDeviceParPresenter();

  ViewModel& view() { return view_; }
  const ViewModel& view() const { return view_; }

  void SetFileName(const std::string& file_name) { view_["FileName"].text = file_name; }

  // The dialog is shown: it is open until a button ends it.
  void FormShow() { modal_result_ = 0; }
  // "OK": ends the dialog with kModalOk when a stored device and an entry are selected; otherwise
  // nothing happens.
  void Button1Click();
  // "Cancel".
  void Button2Click() { modal_result_ = kModalCancel; }

  // 0 while the dialog is open; then kModalOk or kModalCancel.
  int32_t modal_result() const { return modal_result_; }

 private:
  ViewModel view_;
  int32_t modal_result_ = 0;
};

}  // namespace qv::gui
