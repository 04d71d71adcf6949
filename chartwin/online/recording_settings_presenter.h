// The recording settings dialog's rules: a document's recording settings shown as check boxes and
// edits (the rates in milliseconds), exactly one buffer limit selected, and OK writing back only
// what differs, so that the caller can tell whether the online display must be prepared again.
#pragma once

#include <functional>
#include <string>

#include "gui/core/view_model.h"
#include "model/document/recording_options.h"

namespace qv::chartwin {

class RecordingSettingsPresenter {
 public:
  explicit RecordingSettingsPresenter(gui::ViewModel& view);

  // The settings edited (not owned); null shows nothing.
  tOnlineRecordingOptions* Settings = nullptr;
  bool Changed = false;

  void FormShow();
  // Writes the controls that differ into the settings and sets Changed for each; true then. An edit
  // that holds no number of its field's range (a duration or rate that is no number or negative, a
  // size beyond 4294967295 KB, a chosen asynchronous rate of 0) is refused: marked red and named
  // through ShowError, nothing written, false.
  bool OKClick();
  std::function<void(const std::string& text, const std::string& caption)> ShowError;
  void AsyncCheckBoxClick();
  void UpdateSlotCheckBoxClick();
  void UpdateCurveCheckBoxClick();
  void UseMaxSampleCountCheckBoxClick();
  void UseMaxMemSizeCheckBoxClick();

 private:
  // The edit's number once OK has found one there; 0 for an empty edit.
  double TypedNumber(const char* edit);
  void EnableEdit(const char* edit, bool enabled);
  void LimitClick(const char* own, const char* own_edit, const char* other);

  gui::ViewModel& view_;
};

}  // namespace qv::chartwin
