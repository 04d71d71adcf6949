// The user-interface services the data side calls: the progress window, the question box with its
// "Do not ask again" check box, the application's message box, the main window's status text, input
// queries, the file dialogs and the idle handler. The data side sees only these interfaces; the GUI
// supplies windows (gui/qt/qt_user_interface.h), while tests and batch mode use
// ScriptedUserInterface, which records what would have been shown and answers as it is told.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/ui/work_gate.h"
#include "platform/scoped_override.h"

namespace qv {

// Message box flags and modal results, with the values the stored answers and callers rely on.
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x200;

inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;
inline constexpr int32_t IDABORT = 3;
inline constexpr int32_t IDRETRY = 4;
inline constexpr int32_t IDIGNORE = 5;
inline constexpr int32_t IDYES = 6;
inline constexpr int32_t IDNO = 7;

// The buttons of a message box in their order (IDOK, IDYES, ...) and the one that is the default
// (MB_DEFBUTTON2 and MB_DEFBUTTON3 name the second and third; a number beyond the buttons the first).
std::vector<int32_t> MessageBoxButtons(uint32_t flags);
int32_t MessageBoxDefaultButton(uint32_t flags);

// Added to the question box's result when its check box was ticked and the box was not cancelled.
inline constexpr int32_t kQuestionCheckedBit = 0x8000;

// A modeless progress window. Position is a field callers may read: a file copy reads it before it
// starts and moves it on from there, so several copies share one display.
class TProgressForm {
 public:
  virtual ~TProgressForm() = default;

  // Shows the window with the text, sets the total (100 %), the position to 0, and the unit (bytes
  // per unit) in which the speed is shown with its unit text.
  void Start(const std::string& text, uint32_t total, uint32_t unit, const std::string& unit_text);

  // Sets the position (capped at the total) and redraws. False once the user has cancelled.
  bool SetProgress(uint32_t position);

  uint32_t Position = 0;
  uint32_t Total = 0;

  // The tick count (milliseconds) that speed and remaining time are measured from: a caller that
  // pauses the operation for a question moves it forward by the pause, so the pause counts for
  // neither.
  virtual uint32_t StartTick() const { return start_tick_; }
  virtual void SetStartTick(uint32_t tick) { start_tick_ = tick; }
  // Whether the operation was cancelled; callers may cancel it themselves to stop further work.
  virtual bool Cancelled() const { return cancelled_; }
  virtual void SetCancelled() {
    cancelled_ = true;
    if (work_gate_) work_gate_->Stop();
  }

  // The work on a thread of its own that this window shows (null: none; work on the window's own
  // thread stands still anyway while the window asks). The Cancel question holds it while it is open,
  // and a cancel stops it.
  void HoldWhileAsking(WorkGate* gate) { work_gate_ = gate; }
  WorkGate* work_gate() const { return work_gate_; }
  // A window that must go on painting and answering keys between two steps: long work that steps
  // it runs on a thread of its own (ProgressBeside) while the window's thread shows its progress.
  virtual bool NeedsItsThreadBetweenSteps() const { return false; }

 protected:
  virtual void Show(const std::string& text, uint32_t total, uint32_t unit, const std::string& unit_text) = 0;
  // Shows the new position; returns false when the user has cancelled.
  virtual bool Update(uint32_t position) = 0;

 private:
  uint32_t start_tick_ = 0;
  bool cancelled_ = false;
  WorkGate* work_gate_ = nullptr;
};

// An open or save file dialog: what it starts with and, once confirmed, what the user chose.
struct tFileDialog {
  std::string title;
  std::string filter;        // "KORAX Files|*.krx|All Files|*.*": description and pattern by turns
  int32_t filter_index = 1;  // 1-based; the chosen one after the dialog
  std::string initial_dir;
  std::string default_ext;   // without the dot; added to a typed name without an extension
  std::string file_name;     // proposed name; the chosen file after the dialog
  std::vector<std::string> files;  // every chosen file (one unless allow_multi_select)
  bool overwrite_prompt = false;   // save: ask before replacing an existing file
  bool file_must_exist = false;    // open: only existing files
  bool allow_multi_select = false;
};

// The application's idle handler: runs whenever the program has no window message left to handle.
// It leaves done true to wait for the next message, or sets it false to be called again at once.
class IdleHandler {
 public:
  virtual ~IdleHandler() = default;
  virtual void OnIdle(bool& done) = 0;
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // The application's message box: text, caption and MB_* flags; returns the ID* of the button.
  virtual int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags) = 0;

  // The question box with the check box "&Do not ask again" (ticked at first when checked is true);
  // with no_default the No button is the default. Returns IDYES, IDNO or IDCANCEL, with
  // kQuestionCheckedBit added when the check box was ticked and the box was not cancelled.
  virtual int32_t ShowMessageForm(const std::string& text, const std::string& caption, bool checked,
                                  bool no_default) = 0;

  // A new progress window, not yet shown; the caller owns it.
  virtual std::unique_ptr<TProgressForm> CreateProgressForm() = 0;

  // The text of the main window's status bar (what a search or a converter is doing).
  virtual void ShowStatusText(const std::string& text) = 0;
  // The sentence that ends a long command (what was written where): the status bar, and where the
  // bar is too narrow to show it whole, a message box as well.
  virtual void ShowClosingSentence(const std::string& text) { ShowStatusText(text); }

  // Asks for one line of text; value holds the proposal and, when the user confirms, the answer.
  // False (value unchanged) when cancelled.
  virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;

  // The file dialogs; false when cancelled (the dialog's fields are then unchanged).
  virtual bool OpenFileDialog(tFileDialog& dialog) = 0;
  virtual bool SaveFileDialog(tFileDialog& dialog) = 0;

  // The one idle handler of the application (null for none); installing returns the previous one,
  // which a window that installs its own keeps and puts back.
  virtual IdleHandler* SetIdleHandler(IdleHandler* handler) = 0;
  virtual IdleHandler* CurrentIdleHandler() const = 0;

  // Long work that shows no progress window: runs it and returns its result. The windows' services
  // run it on a thread of its own while the window's thread goes on painting and running its timers
  // and queued calls, under the hourglass; a wait longer than a moment shows a window named by
  // waiting_for ("Waiting for the device manager..."), which takes the keys and clicks meanwhile, so
  // that no command starts under the one that waits. The work must neither call these services nor
  // throw. Without windows it runs here.
  virtual bool RunBesideWindows(const std::function<bool()>& work, const std::string& waiting_for) {
    (void)waiting_for;
    return work();
  }
};

// Batch mode: nobody to ask, so every box takes its default button, input queries and file dialogs
// are cancelled and no progress is shown. So that a run's log tells what happened, every message
// and every question with the answer taken for the user goes to the stream (standard error).
class BatchUserInterface : public UserInterface {
 public:
  explicit BatchUserInterface(std::ostream& out);
  int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
  int32_t ShowMessageForm(const std::string& text, const std::string& caption, bool checked,
                          bool no_default) override;
  std::unique_ptr<TProgressForm> CreateProgressForm() override;
  void ShowStatusText(const std::string&) override {}
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  bool OpenFileDialog(tFileDialog&) override { return false; }
  bool SaveFileDialog(tFileDialog&) override { return false; }
  IdleHandler* SetIdleHandler(IdleHandler* handler) override;
  IdleHandler* CurrentIdleHandler() const override { return idle_handler_; }

 private:
  void Print(const std::string& caption, const std::string& text, const char* answer);

  std::ostream& out_;
  IdleHandler* idle_handler_ = nullptr;
};

// The services in use. Until a program installs its own, batch services on standard error answer
// every box with its default button and show no progress.
UserInterface& CurrentUserInterface();
// Installs services (null restores the built-in batch services); returns the previous ones.
UserInterface* SetCurrentUserInterface(UserInterface* services);

// Records every message, question, input query and file dialog and answers from queues; with the
// button queue empty it takes the default button (the first, or the second with MB_DEFBUTTON2 or
// no_default), with the text queue empty it cancels input queries and file dialogs.
class ScriptedUserInterface : public UserInterface {
 public:
  enum class Kind { MessageBox, Question, InputQuery, OpenFile, SaveFile };
  struct Shown {
    Kind kind;
    std::string text;         // message, question or prompt; the file dialog's initial folder
    std::string caption;      // caption or dialog title
    uint32_t flags = 0;       // message box
    bool checked = false;     // question: check box state on showing
    bool no_default = false;  // question
    int32_t result = 0;       // button; 1 or 0 for input queries and file dialogs (confirmed or not)
    std::string value{};      // input query: the proposal; file dialog: the proposed file name
    std::string filter{};     // file dialog
    int32_t filter_index = 0; // file dialog, as it opened
  };

  // What one progress window was asked to show. It cancels once the position reaches cancel_at
  // (never while cancel_at is 0).
  struct ProgressRecord {
    struct Started {
      std::string text;
      uint32_t total;
      uint32_t unit;
      std::string unit_text;
    };
    std::vector<Started> starts;
    std::vector<uint32_t> positions;
    uint32_t cancel_at = 0;
    bool cancelled = false;
    uint32_t start_tick = 0;
  };

  // A progress window that writes into a record (which outlives the window).
  class Progress : public TProgressForm {
   public:
    explicit Progress(std::shared_ptr<ProgressRecord> record = std::make_shared<ProgressRecord>())
        : record_(std::move(record)) {}
    ProgressRecord& record() { return *record_; }
    uint32_t StartTick() const override { return record_->start_tick; }
    void SetStartTick(uint32_t tick) override { record_->start_tick = tick; }

   protected:
    void Show(const std::string& text, uint32_t total, uint32_t unit, const std::string& unit_text) override;
    bool Update(uint32_t position) override;

   private:
    std::shared_ptr<ProgressRecord> record_;
  };

  // Queues the next answer: a message box result, or a question result (tick the check box by
  // adding kQuestionCheckedBit).
  void Answer(int32_t result) { answers_.push_back(result); }

  int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
  int32_t ShowMessageForm(const std::string& text, const std::string& caption, bool checked,
                          bool no_default) override;
  std::unique_ptr<TProgressForm> CreateProgressForm() override;
  void ShowStatusText(const std::string& text) override { status_texts_.push_back(text); }
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
  bool OpenFileDialog(tFileDialog& dialog) override;
  bool SaveFileDialog(tFileDialog& dialog) override;
  IdleHandler* SetIdleHandler(IdleHandler* handler) override;
  IdleHandler* CurrentIdleHandler() const override { return idle_handler_; }
  // Runs the work on a thread of its own, as the windows' services do, and waits for it.
  bool RunBesideWindows(const std::function<bool()>& work, const std::string& waiting_for) override;

  // Queues the answer of the next input query or file dialog: the text typed or the file chosen
  // (several files separated by '\n' for a multiple selection), or nullopt to cancel.
  void AnswerText(std::optional<std::string> text) { text_answers_.push_back(std::move(text)); }
  // Queues the filter the user picks in the next confirmed file dialog (without one, the dialog's
  // filter index stays as it opened).
  void AnswerFilterIndex(int32_t index) { filter_index_answers_.push_back(index); }
  // Runs the idle handler once, as the application does when no message is waiting; returns its
  // done flag (true when there is no handler).
  bool RunIdleHandler();

  const std::vector<Shown>& shown() const { return shown_; }
  const std::vector<std::string>& status_texts() const { return status_texts_; }
  // Cancel position for the progress windows created from now on.
  void CancelProgressAt(uint32_t position) { progress_cancel_at_ = position; }
  // What the progress windows created so far were shown (readable after the windows are gone).
  const std::vector<std::shared_ptr<ProgressRecord>>& progress_windows() const { return progress_; }

 private:
  bool FileDialog(Kind kind, tFileDialog& dialog);
  std::optional<std::string> NextText();

  std::deque<int32_t> answers_;
  std::deque<std::optional<std::string>> text_answers_;
  std::deque<int32_t> filter_index_answers_;
  IdleHandler* idle_handler_ = nullptr;
  std::vector<Shown> shown_;
  std::vector<std::string> status_texts_;
  std::vector<std::shared_ptr<ProgressRecord>> progress_;
  uint32_t progress_cancel_at_ = 0;
};

// Runs work that may tell the user what it found in message boxes (a document read that mends a
// damaged file) beside the windows, through the current services' RunBesideWindows. A box the work
// asks for on its own thread, where no window may be shown, is shown once the work is over, in its
// order, on the calling thread; the work takes the box's default button meanwhile, so such boxes
// should ask nothing. Every other call of the services goes to them as it is.
bool RunBesideWindowsTellingAfter(const std::function<bool()>& work, const std::string& waiting_for);

// Installs services for the life of a scope (tests), restoring the previous ones at its end.
class UserInterfaceScope : public ScopedOverride<UserInterface*> {
 public:
  explicit UserInterfaceScope(UserInterface& services) : ScopedOverride(SetCurrentUserInterface, &services) {}
};

}  // namespace qv
