/*
 * Answers requests for boxes, text, files and progress in two ways without windows: from queues,
 * keeping a record, or with default buttons and a printed log. Message boxes in both work out the
 * default button from the same flag arithmetic. One static pointer holds the installed services,
 * and CurrentUserInterface falls back to the batch services while it is null.
 * RunBesideWindowsTellingAfter puts a forwarding layer over the current services for the length of
 * the work; the layer keeps boxes asked for on other threads, and they are shown on the calling
 * thread afterwards.
 */
#include "model/ui/ui_services.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

#include "model/ui/beside_window.h"
#include "platform/desktop_text.h"

namespace qv {

void TProgressForm::Start(const std::string& text, uint32_t total, uint32_t unit, const std::string& unit_text) {
  Total = total;
  Position = 0;
  Show(text, total, unit, unit_text);
}

bool TProgressForm::SetProgress(uint32_t position) {
  Position = std::min(position, Total);
  const bool go_on = Update(Position);
  // ProgressBeside ignores the result of this call, so stopping the gate is how a cancel reaches
  // work on another thread.
  if (!go_on && work_gate_) work_gate_->Stop();
  return go_on;
}

void ScriptedUserInterface::Progress::Show(const std::string& text, uint32_t total, uint32_t unit,
                                           const std::string& unit_text) {
  record_->starts.push_back({text, total, unit, unit_text});
}

bool ScriptedUserInterface::Progress::Update(uint32_t position) {
  record_->positions.push_back(position);
  // A position may jump past the mark, hence >=. The flag is not taken back here, so a later,
  // lower position still reports the cancel.
  if (record_->cancel_at != 0 && position >= record_->cancel_at) record_->cancelled = true;
  return !record_->cancelled;
}

std::vector<int32_t> MessageBoxButtons(uint32_t flags) {
  // The low four bits name the button set; the icon and default bits above them are masked off. A
  // value without a case, 0x6 for one, gives the single OK button.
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
  // MB_DEFBUTTON2 (0x100) becomes index 1. With MB_OK there is one button, so index 1 falls back
  // to the first, IDOK.
  size_t index = (flags & 0xF00) >> 8;
  return index < buttons.size() ? buttons[index] : buttons.front();
}

int32_t ScriptedUserInterface::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  int32_t result;
  // Message boxes and questions share this queue, so answers must be queued in the order of both
  // kinds of call. A queued answer is not checked against the buttons in flags.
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
  // An empty queue and a queued nullopt look the same to the caller; the queued one is also
  // removed.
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
  // A cancel leaves the dialog's fields alone, and a queued filter index waits for the next
  // confirmed dialog.
  if (!answer) return false;
  dialog.files.clear();
  size_t start = 0;
  // Splits at line breaks and drops empty pieces. For "a", a break and "b" (size 3), start goes 0,
  // 2, 4 and the loop ends with two files. An empty answer gives no files and an empty file_name,
  // yet counts as confirmed.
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

bool ScriptedUserInterface::RunBesideWindows(const std::function<bool()>& work, const std::string&) {
  return RunBeside(work, {}, std::chrono::milliseconds(5));
}

std::unique_ptr<TProgressForm> ScriptedUserInterface::CreateProgressForm() {
  // Shared by the window and progress_, so that it can be read after the window is destroyed.
  auto record = std::make_shared<ProgressRecord>();
  record->cancel_at = progress_cancel_at_;
  progress_.push_back(record);
  return std::make_unique<Progress>(record);
}

namespace {

const char* ButtonName(int32_t id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
  }
}

class SilentProgress : public TProgressForm {
 protected:
  void Show(const std::string&, uint32_t, uint32_t, const std::string&) override {}
  bool Update(uint32_t) override { return true; }
};

}  // namespace

BatchUserInterface::BatchUserInterface(std::ostream& out) : out_(out) {}

void BatchUserInterface::Print(const std::string& caption, const std::string& text, const char* answer) {
  // The texts are the suite's (file names in them kept as spelled); the log is read as UTF-8.
  out_ << Utf8FromKeptText(caption.empty() ? text : caption + ": " + text);
  if (answer) out_ << " [answered \"" << answer << "\" in batch mode]";
  // endl also flushes, so the message has left the stream's buffer before the run goes on.
  out_ << std::endl;
}

int32_t BatchUserInterface::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  const int32_t answer = MessageBoxDefaultButton(flags);
  // A box with one button asks nothing.
  Print(caption, text, MessageBoxButtons(flags).size() > 1 ? ButtonName(answer) : nullptr);
  return answer;
}

int32_t BatchUserInterface::ShowMessageForm(const std::string& text, const std::string& caption, bool checked,
                                            bool no_default) {
  const int32_t answer = no_default ? IDNO : IDYES;
  Print(caption, text, ButtonName(answer));
  return answer | (checked ? kQuestionCheckedBit : 0);
}

std::unique_ptr<TProgressForm> BatchUserInterface::CreateProgressForm() { return std::make_unique<SilentProgress>(); }

IdleHandler* BatchUserInterface::SetIdleHandler(IdleHandler* handler) {
  IdleHandler* previous = idle_handler_;
  idle_handler_ = handler;
  return previous;
}

namespace {

// Returns the pointer itself by reference, so that one function serves both reading and
// installing. The services are not owned: whoever installs them must put others back before
// destroying them.
UserInterface*& InstalledUserInterface() {
  static UserInterface* installed = nullptr;
  return installed;
}

}  // namespace

UserInterface& CurrentUserInterface() {
  static BatchUserInterface batch_services(std::cerr);
  UserInterface* installed = InstalledUserInterface();
  return installed ? *installed : batch_services;
}

// The previous pointer may be null; passing it back here then restores the batch services.
UserInterface* SetCurrentUserInterface(UserInterface* services) {
  UserInterface* previous = InstalledUserInterface();
  InstalledUserInterface() = services;
  return previous;
}

namespace {

// The current services, but for message boxes asked for off the thread that made it: those are kept
// and shown afterwards (ShowKept).
class BoxesKeptForAfter : public UserInterface {
 public:
  explicit BoxesKeptForAfter(UserInterface& shown) : shown_(shown) {}

  int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override {
    if (std::this_thread::get_id() == thread_) return shown_.MessageBox(text, caption, flags);
    std::lock_guard lock(mutex_);
    kept_.push_back({text, caption, flags});
    // The work gets its answer at once; the button pressed when the box is shown later is
    // discarded.
    return MessageBoxDefaultButton(flags);
  }
  void ShowKept() {
    std::vector<Box> kept;
    {
      // Takes the boxes out under the lock but shows them without it, so that an open box does not
      // block a thread asking for another.
      std::lock_guard lock(mutex_);
      kept.swap(kept_);
    }
    for (const Box& box : kept) shown_.MessageBox(box.text, box.caption, box.flags);
  }

  int32_t ShowMessageForm(const std::string& text, const std::string& caption, bool checked,
                          bool no_default) override {
    return shown_.ShowMessageForm(text, caption, checked, no_default);
  }
  std::unique_ptr<TProgressForm> CreateProgressForm() override { return shown_.CreateProgressForm(); }
  void ShowStatusText(const std::string& text) override { shown_.ShowStatusText(text); }
  // Must be forwarded: the base class would turn it into ShowStatusText and pass over the
  // services' own way of showing the sentence.
  void ShowClosingSentence(const std::string& text) override { shown_.ShowClosingSentence(text); }
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override {
    return shown_.InputQuery(caption, prompt, value);
  }
  bool OpenFileDialog(tFileDialog& dialog) override { return shown_.OpenFileDialog(dialog); }
  bool SaveFileDialog(tFileDialog& dialog) override { return shown_.SaveFileDialog(dialog); }
  IdleHandler* SetIdleHandler(IdleHandler* handler) override { return shown_.SetIdleHandler(handler); }
  IdleHandler* CurrentIdleHandler() const override { return shown_.CurrentIdleHandler(); }
  bool RunBesideWindows(const std::function<bool()>& work, const std::string& waiting_for) override {
    return shown_.RunBesideWindows(work, waiting_for);
  }

 private:
  struct Box {
    std::string text, caption;
    uint32_t flags;
  };
  UserInterface& shown_;
  // Set at construction, so the object must be made on the thread that will show the boxes.
  const std::thread::id thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::vector<Box> kept_;
};

}  // namespace

bool RunBesideWindowsTellingAfter(const std::function<bool()>& work, const std::string& waiting_for) {
  // Taken before the scope below replaces the current services, so that the layer forwards to the
  // real ones.
  UserInterface& shown = CurrentUserInterface();
  BoxesKeptForAfter keeping(shown);
  bool result;
  {
    // Makes the work find keeping as its services. The scope ends before ShowKept, so the earlier
    // services are back in place while the boxes are open.
    UserInterfaceScope scope(keeping);
    result = shown.RunBesideWindows(work, waiting_for);
  }
  keeping.ShowKept();
  return result;
}

}  // namespace qv
