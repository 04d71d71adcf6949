// Wexla's dialog without the window: the list of languages, each row written in the language the
// dialog currently speaks (with the name in the preselected language in parentheses when that is
// another one), the caption and the button texts of that language. OK writes the highlighted
// language's registry values and shows its confirmation; Cancel writes nothing. The Qt dialog
// (language/qt/form1.h) shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/core/view_model.h"
#include "language/core/language_file.h"

namespace qv::language {

class Form1Presenter {
 public:
  // The caption of the message shown when the INI file cannot be used.
  static constexpr const char* kProgramCaption = "Wexla";

  // ini_path: the INI file; exe_dir: the program's folder with its trailing separator (for
  // "<ExeDir>"); user_lang_id: the user's default language identifier.
  Form1Presenter(std::string ini_path, std::string exe_dir, uint16_t user_lang_id);

  gui::ViewModel& view() { return view_; }
  const gui::ViewModel& view() const { return view_; }

  // Reads the INI file, preselects a language and shows the dialog in it. Without a language (the
  // file missing, empty or without sections) it says so in a message box and asks to be closed.
  void FormShow();
  // The dialog speaks the language of the highlighted row.
  void ListBoxClick() { ShowLanguage(-1); }
  void OkButtonClick();
  void CancelButtonClick() { modal_result_ = 2; }

  // Fills the list and the texts in language k (-1: the highlighted row); an index outside the
  // languages changes nothing.
  void ShowLanguage(int k);

  const std::vector<TWexla>& languages() const { return languages_; }
  // The language preselected by FormShow; -1 before.
  int preselected() const { return preselected_; }
  // 0 while the dialog is open; then 1 (OK) or 2 (Cancel, or nothing to offer): the form closes.
  int32_t modal_result() const { return modal_result_; }

 private:
  std::string ini_path_;
  std::string exe_dir_;
  uint16_t user_lang_id_;
  gui::ViewModel view_;
  std::vector<TWexla> languages_;
  int preselected_ = -1;
  int32_t modal_result_ = 0;
};

}  // namespace qv::language
