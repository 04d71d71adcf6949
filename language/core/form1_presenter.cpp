/*
 * Fills the language dialog's view model and carries out its OK. FormShow comes first: until it
 * has loaded the languages, ShowLanguage and OkButtonClick return at their range checks. List
 * rows, languages_ and each language_names share one index, the order of the INI file's sections.
 */
#include "language/core/form1_presenter.h"

#include <utility>

#include "model/ui/ui_services.h"

namespace qv::language {

Form1Presenter::Form1Presenter(std::string ini_path, std::string exe_dir, uint16_t user_lang_id)
    : ini_path_(std::move(ini_path)), exe_dir_(std::move(exe_dir)), user_lang_id_(user_lang_id) {
  view_["OkButton"].text = "Ok";
  view_["OkButton"].is_default = true;
  view_["CancelButton"].text = "Cancel";
  view_["ListBox"];
}

void Form1Presenter::FormShow() {
  std::string error;
  languages_ = LoadLanguages(ini_path_, exe_dir_, &error);
  if (languages_.empty()) {
    CurrentUserInterface().MessageBox(error, kProgramCaption, MB_OK | MB_ICONERROR);
    modal_result_ = IDCANCEL;
    return;
  }
  // Set before ShowLanguage, which uses it as an index into language_names; the initial -1 would
  // be out of range there.
  preselected_ = PreselectLanguage(languages_, user_lang_id_);
  ShowLanguage(preselected_);
}

void Form1Presenter::ShowLanguage(int k) {
  if (k == -1) k = view_["ListBox"].item_index;
  if (k < 0 || k >= static_cast<int>(languages_.size())) return;
  const TWexla& shown = languages_[static_cast<size_t>(k)];
  std::vector<std::string> rows;
  rows.reserve(languages_.size());
  // Each language by its name as written in the shown language, and in the preselected one.
  for (const TWexla& language : languages_) {
    // With 0 preselected and k = 2, row 1 is language 1's language_names[2], followed by its
    // language_names[0] in parentheses.
    std::string row = language.language_names[static_cast<size_t>(k)];
    if (k != preselected_) row += " (" + language.language_names[static_cast<size_t>(preselected_)] + ")";
    rows.push_back(std::move(row));
  }
  gui::ControlState& list = view_["ListBox"];
  list.items = std::move(rows);
  list.item_index = k;
  view_.caption = shown.title;
  view_["OkButton"].text = shown.ok_text;
  view_["CancelButton"].text = shown.cancel_text;
}

void Form1Presenter::OkButtonClick() {
  const int k = view_["ListBox"].item_index;
  // Without a highlighted row nothing is written and modal_result_ stays 0, so the dialog remains
  // open.
  if (k < 0 || k >= static_cast<int>(languages_.size())) return;
  const TWexla& chosen = languages_[static_cast<size_t>(k)];
  WriteRegEntries(chosen);
  CurrentUserInterface().MessageBox(chosen.message, chosen.title, MB_OK | MB_ICONINFORMATION);
  modal_result_ = IDOK;
}

}  // namespace qv::language
