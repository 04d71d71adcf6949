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

std::vector<int32_t> MessageBoxButtons(uint32_t flags) {
  switch (flags & 0xF) {
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {IDOK};
  }
}

int32_t MessageBoxDefaultButton(uint32_t flags) {
  std::vector<int32_t> buttons = MessageBoxButtons(flags);
  size_t index = (flags & 0xF00) >> 8;
  return index < buttons.size() ? buttons[index] : buttons.front();
}

int32_t ScriptedUserInterface::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  int32_t result;
  if (!answers_.empty()) {
    result = answers_.front();
    answers_.pop_front();
  } else {
    result = MessageBoxDefaultButton(flags);
  }
  Shown shown{Kind::MessageBox, text, caption};
  shown.flags = flags;
  shown.result = result;
  shown_.push_back(std::move(shown));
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
  Shown shown{Kind::Question, text, caption};
  shown.checked = checked;
  shown.no_default = no_default;
  shown.result = result;
  shown_.push_back(std::move(shown));
  return result;
}

std::optional<std::string> ScriptedUserInterface::NextText() {
  if (text_answers_.empty()) return std::nullopt;
  std::optional<std::string> text = std::move(text_answers_.front());
  text_answers_.pop_front();
  return text;
}

bool ScriptedUserInterface::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  Shown shown{Kind::InputQuery, prompt, caption};
  shown.value = value;
  std::optional<std::string> answer = NextText();
  shown.result = answer ? 1 : 0;
  shown_.push_back(std::move(shown));
  if (answer) value = *answer;
  return answer.has_value();
}

bool ScriptedUserInterface::FileDialog(Kind kind, tFileDialog& dialog) {
  Shown shown{kind, dialog.initial_dir, dialog.title};
  shown.value = dialog.file_name;
  shown.filter = dialog.filter;
  shown.filter_index = dialog.filter_index;
  std::optional<std::string> answer = NextText();
  shown.result = answer ? 1 : 0;
  shown_.push_back(std::move(shown));
  if (!answer) return false;
  dialog.files.clear();
  size_t start = 0;
  while (start <= answer->size()) {
    size_t end = answer->find('\n', start);
    if (end == std::string::npos) end = answer->size();
    if (end > start) dialog.files.push_back(answer->substr(start, end - start));
    start = end + 1;
  }
  dialog.file_name = dialog.files.empty() ? std::string() : dialog.files.front();
  if (!filter_index_answers_.empty()) {
    dialog.filter_index = filter_index_answers_.front();
    filter_index_answers_.pop_front();
  }
  return true;
}

bool ScriptedUserInterface::OpenFileDialog(tFileDialog& dialog) { return FileDialog(Kind::OpenFile, dialog); }

bool ScriptedUserInterface::SaveFileDialog(tFileDialog& dialog) { return FileDialog(Kind::SaveFile, dialog); }

IdleHandler* ScriptedUserInterface::SetIdleHandler(IdleHandler* handler) {
  IdleHandler* previous = idle_handler_;
  idle_handler_ = handler;
  return previous;
}

bool ScriptedUserInterface::RunIdleHandler() {
  bool done = true;
  if (idle_handler_) idle_handler_->OnIdle(done);
  return done;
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
    return MessageBoxDefaultButton(flags);
  }
  int32_t ShowMessageForm(const std::string&, const std::string&, bool checked, bool no_default) override {
    return (no_default ? IDNO : IDYES) | (checked ? kQuestionCheckedBit : 0);
  }
  std::unique_ptr<TProgressForm> CreateProgressForm() override { return std::make_unique<SilentProgress>(); }
  void ShowStatusText(const std::string&) override {}
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  bool OpenFileDialog(tFileDialog&) override { return false; }
  bool SaveFileDialog(tFileDialog&) override { return false; }
  IdleHandler* SetIdleHandler(IdleHandler* handler) override {
    IdleHandler* previous = idle_handler_;
    idle_handler_ = handler;
    return previous;
  }
  IdleHandler* CurrentIdleHandler() const override { return idle_handler_; }

 private:
  IdleHandler* idle_handler_ = nullptr;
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
