// The question box with the check box "&Do not ask again", without the window: while the box is
// ticked its buttons read "&Always" and "Ne&ver". The Qt dialog (gui/qt/message_form.h) shows it.
#pragma once

#include <cstdint>
#include <string>

#include "gui/core/view_model.h"

namespace qv::gui {

class MessageFormPresenter {
 public:
  // Texts of the program's string table.
  static constexpr const char* kAlways = "&Always";  // 1420
  static constexpr const char* kNever = "Ne&ver";    // 1421
  static constexpr const char* kYes = "&Yes";        // 1422
  static constexpr const char* kNo = "&No";          // 1423

  MessageFormPresenter();

  ViewModel& view() { return view_; }
  const ViewModel& view() const { return view_; }

  // The question: caption, text, the check box's first state and whether No is the default button.
  void Fill(const std::string& text, const std::string& caption, bool checked, bool no_default);

  void RememberClick();
  void FormShow();
  void YesButtonClick() { modal_result_ = 6; }
  void NoButtonClick() { modal_result_ = 7; }
  void CancelButtonClick() { modal_result_ = 2; }

  // 0 while the box is open; then 6 (Yes), 7 (No) or 2 (Cancel).
  int32_t modal_result() const { return modal_result_; }
  // What the question returns: the modal result, with 0x8000 added when the check box is ticked
  // and the box was not cancelled.
  int32_t Result() const;

 private:
  ViewModel view_;
  bool no_default_ = false;
  int32_t modal_result_ = 0;
};

}  // namespace qv::gui
