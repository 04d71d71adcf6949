// The user-interface services the data side calls: the progress window, the question box with its
// "Do not ask again" check box, the application's message box and the main window's status text. The data side sees only these
// interfaces; the GUI supplies windows, while tests and batch mode use ScriptedUserInterface, which
// records what would have been shown and answers as it is told.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/scoped_override.h"

namespace qv {

// Message box flags and modal results, with the values the stored answers and callers rely on.
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;

inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;
inline constexpr int32_t IDYES = 6;
inline constexpr int32_t IDNO = 7;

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

 protected:
  virtual void Show(const std::string& text, uint32_t total, uint32_t unit, const std::string& unit_text) = 0;
  // Shows the new position; returns false when the user has cancelled.
  virtual bool Update(uint32_t position) = 0;
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // The application's message box: text, caption and MB_* flags; returns the ID* of the button.
  virtual int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags) = 0;

  // The question box with the check box "Do not ask &again" (ticked at first when checked is true);
  // with no_default the No button is the default. Returns IDYES, IDNO or IDCANCEL, with
  // kQuestionCheckedBit added when the check box was ticked and the box was not cancelled.
  virtual int32_t ShowMessageForm(const std::string& text, const std::string& caption, bool checked,
                                  bool no_default) = 0;

  // A new progress window, not yet shown; the caller owns it.
  virtual std::unique_ptr<TProgressForm> CreateProgressForm() = 0;

  // The text of the main window's status bar (what a search or a converter is doing).
  virtual void ShowStatusText(const std::string& text) = 0;
};

// The services in use. Until a program installs its own, batch services answer every box with its
// default button and show no progress.
UserInterface& CurrentUserInterface();
// Installs services (null restores the built-in batch services); returns the previous ones.
UserInterface* SetCurrentUserInterface(UserInterface* services);

// Records every message and question and answers from a queue; with the queue empty it takes the
// default button (the first, or the second with MB_DEFBUTTON2 or no_default).
class ScriptedUserInterface : public UserInterface {
 public:
  enum class Kind { MessageBox, Question };
  struct Shown {
    Kind kind;
    std::string text;
    std::string caption;
    uint32_t flags = 0;       // message box
    bool checked = false;     // question: check box state on showing
    bool no_default = false;  // question
    int32_t result = 0;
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
  };

  // A progress window that writes into a record (which outlives the window).
  class Progress : public TProgressForm {
   public:
    explicit Progress(std::shared_ptr<ProgressRecord> record = std::make_shared<ProgressRecord>())
        : record_(std::move(record)) {}
    ProgressRecord& record() { return *record_; }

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

  const std::vector<Shown>& shown() const { return shown_; }
  const std::vector<std::string>& status_texts() const { return status_texts_; }
  // Cancel position for the progress windows created from now on.
  void CancelProgressAt(uint32_t position) { progress_cancel_at_ = position; }
  // What the progress windows created so far were shown (readable after the windows are gone).
  const std::vector<std::shared_ptr<ProgressRecord>>& progress_windows() const { return progress_; }

 private:
  std::deque<int32_t> answers_;
  std::vector<Shown> shown_;
  std::vector<std::string> status_texts_;
  std::vector<std::shared_ptr<ProgressRecord>> progress_;
  uint32_t progress_cancel_at_ = 0;
};

// Installs services for the life of a scope (tests), restoring the previous ones at its end.
class UserInterfaceScope : public ScopedOverride<UserInterface*> {
 public:
  explicit UserInterfaceScope(UserInterface& services) : ScopedOverride(SetCurrentUserInterface, &services) {}
};

}  // namespace qv
