#include "model/ui/ui_services.h"

#include <algorithm>

namespace qv {

void TProgressForm::Start(const std::string& text, uint32_t total, uint32_t unit, const std::string& unit_text) {
  Total = total;
  Position = 0;
  Show(text, total, unit, unit_text);
}

bool TProgressForm::SetProgress(uint32_t position) {
  Position = std::min(position, Total);
  return Update(Position);
}

void ScriptedUserInterface::Progress::Show(const std::string& text, uint32_t total, uint32_t unit,
                                           const std::string& unit_text) {
  record_->starts.push_back({text, total, unit, unit_text});
}

bool ScriptedUserInterface::Progress::Update(uint32_t position) {
  record_->positions.push_back(position);
  if (record_->cancel_at != 0 && position >= record_->cancel_at) record_->cancelled = true;
  return !record_->cancelled;
}

int32_t ScriptedUserInterface::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  int32_t result;
  if (!answers_.empty()) {
    result = answers_.front();
    answers_.pop_front();
  } else {
    bool second = (flags & 0xF00) == MB_DEFBUTTON2;
    switch (flags & 0xF) {
      case MB_YESNO:
      case MB_YESNOCANCEL:
        result = second ? IDNO : IDYES;
        break;
      case MB_OKCANCEL:
        result = second ? IDCANCEL : IDOK;
        break;
      default:
        result = IDOK;
        break;
    }
  }
  shown_.push_back({Kind::MessageBox, text, caption, flags, false, false, result});
  return result;
}

int32_t ScriptedUserInterface::ShowMessageForm(const std::string& text, const std::string& caption, bool checked,
                                               bool no_default) {
  int32_t result;
  if (!answers_.empty()) {
    result = answers_.front();
    answers_.pop_front();
  } else {
    result = (no_default ? IDNO : IDYES) | (checked ? kQuestionCheckedBit : 0);
  }
  shown_.push_back({Kind::Question, text, caption, 0, checked, no_default, result});
  return result;
}

std::unique_ptr<TProgressForm> ScriptedUserInterface::CreateProgressForm() {
  auto record = std::make_shared<ProgressRecord>();
  record->cancel_at = progress_cancel_at_;
  progress_.push_back(record);
  return std::make_unique<Progress>(record);
}

namespace {

// Batch mode: nobody to ask, so every box takes its default button, and nothing is kept.
class BatchUserInterface : public UserInterface {
 public:
  int32_t MessageBox(const std::string&, const std::string&, uint32_t flags) override {
    ScriptedUserInterface defaults;
    return defaults.MessageBox({}, {}, flags);
  }
  int32_t ShowMessageForm(const std::string&, const std::string&, bool checked, bool no_default) override {
    return (no_default ? IDNO : IDYES) | (checked ? kQuestionCheckedBit : 0);
  }
  std::unique_ptr<TProgressForm> CreateProgressForm() override { return std::make_unique<SilentProgress>(); }
  void ShowStatusText(const std::string&) override {}

 private:
  class SilentProgress : public TProgressForm {
   protected:
    void Show(const std::string&, uint32_t, uint32_t, const std::string&) override {}
    bool Update(uint32_t) override { return true; }
  };
};

UserInterface*& InstalledUserInterface() {
  static UserInterface* installed = nullptr;
  return installed;
}

}  // namespace

UserInterface& CurrentUserInterface() {
  static BatchUserInterface batch_services;
  UserInterface* installed = InstalledUserInterface();
  return installed ? *installed : batch_services;
}

UserInterface* SetCurrentUserInterface(UserInterface* services) {
  UserInterface* previous = InstalledUserInterface();
  InstalledUserInterface() = services;
  return previous;
}

}  // namespace qv
