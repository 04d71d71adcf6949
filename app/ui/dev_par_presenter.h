// The "Program Device" dialog without its window: the page "Info" with the label that names the
// device being programmed, and the page "Message" with the messages of a failed programming and the
// button Close. The Qt form (app/ui/qt/dev_par_form.h) shows it.
//
// View-model controls: "Notebook" (text = the page on display, "Info" or "Message"), "InitText"
// (the label; hidden until programming starts), "Group" ("Messages"), "Message" (the messages),
// "CloseButton" ("Close", the default button).
#pragma once

#include <cstdint>
#include <string>

#include "gui/core/view_model.h"

namespace qv::app {

inline constexpr const char* kDevParInfoPage = "Info";
inline constexpr const char* kDevParMessagePage = "Message";

class DevParPresenter {
 public:
  static constexpr int32_t kCancel = 2;  // the modal result of Close

  DevParPresenter();

  gui::ViewModel& view() { return view_; }
  const gui::ViewModel& view() const { return view_; }

  // Programming of the device starts: the label shows its Id in place of the "*" of its text (in
  // front of the text without a "*") and becomes visible.
  void ShowProgramming(const std::string& id);
  // The messages in the box; each call replaces the previous ones.
  void SetMessage(const std::string& text);
  // Programming failed: the "Message" page comes forward.
  void ShowMessages();
  void CloseButtonClick() { modal_result_ = kCancel; }

  // 0 while the dialog is shown modally; 2 (Cancel) after Close.
  int32_t modal_result() const { return modal_result_; }

 private:
  gui::ViewModel view_;
  int32_t modal_result_ = 0;
};

}  // namespace qv::app
