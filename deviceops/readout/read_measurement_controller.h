// The logic of the "Save Measurement" dialog: the logger list taken from the add-device dialog's
// device list, the selection, the Update command, the dialog state that decides which buttons and
// which page are available, opening and closing a logger through the client, and the commands on a
// logger's recording (Save as, Erase, Search logger, the memory test with its size probe). Boxes,
// file dialogs and the progress window go through the user-interface services; the program's
// windows through the hooks. The Qt form shows the view state below and forwards its events here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deviceops/readout/logger_client.h"
#include "deviceops/readout/memory_description.h"
#include "deviceops/readout/save_measurement.h"
#include "model/driver/driver_directory.h"

namespace qv {

// The texts of the commands.
namespace ReadMeasurementText {
inline constexpr char kKrxFilter[] = "KORAX Files|*.krx";
inline constexpr char kSaveTitle[] = "Save measurement as";
inline constexpr char kOpenTitle[] = "Select parameter set for measurement";
inline constexpr char kInvalidSubMeasurements[] = "Invalid sub-measurements!";
inline constexpr char kInvalidMeasurement[] = "Invalid measurement!";
inline constexpr char kCannotOverwrite[] = "Cannot overwrite file!";
inline constexpr char kCannotSave[] = "Cannot save measurement!";
// Follows kCannotSave on its own line when the logger stopped answering: logger name, port.
inline constexpr char kDoesNotRespond[] = " does not respond!";
// What was under way when the device manager ended during the copy, and what the user does then
// (ManagerEndText); the sentence follows kCannotSave on its own line.
inline constexpr char kManagerEndedDuring[] = " while the logger was being read";
inline constexpr char kManagerEndedWayBack[] =
    "Press \"Update\": the device manager is started again and lists the logger.";
inline constexpr char kCannotOpenDevice[] = "Cannot open device!";
// Follows the logger name and port when its memory holds no recording.
inline constexpr char kNoMeasurement[] = " holds no measurement: there is nothing to save.";
// Follows the list line of a logger whose memory holds no readable description.
inline constexpr char kNoDescription[] =
    " answers, but its memory holds no measurement that can be read (it is blank or was not written by a "
    "programming): there is nothing to save.";
inline constexpr char kInvalidCardSize[] = "Invalid card size!";
inline constexpr char kContinue[] = "Continue memory test?";
inline constexpr char kCanceled[] = "Operation canceled!";
}  // namespace ReadMeasurementText

// Fills length bytes with the memory test's pattern: a 32-bit linear congruential generator started
// at the seed; each byte is the top eight bits of the generator's next state.
void FillTestPattern(uint8_t* buffer, size_t length, uint32_t seed);

// What the dialog's commands need of the program around it.
struct tReadMeasurementHooks {
  // Closes a document window showing that file, without a question.
  std::function<void(const std::string& file)> CloseDocumentWindow;
  // Opens the file in a document window (reusing one of the same file).
  std::function<void(const std::string& file)> OpenDocument;
  // The automatic calculations on the opened document of that file.
  std::function<void(const std::string& file)> RunAutoCalc;
  // The add-device dialog's hardware search (which refreshes this dialog's list through the
  // directory); done gets the ports searched when it has ended, which in a window is later, from
  // its event loop.
  std::function<void(DriverDirectory::SearchDone done)> SearchHardware;
  // The current local date and time as a day count; the system clock when unset.
  std::function<double()> Now;
  // The seed of the memory test's pattern; the system's millisecond tick when unset.
  std::function<uint32_t()> TickCount;
  // Told after the add-device list refilled the logger list, or after the logger was read again by
  // itself (the form shows the new state).
  std::function<void()> ListRefreshed;
  // Runs the function a moment later from the window's event loop: a logger listed while the device
  // manager still checks its port cannot be opened yet and is read again then. Unset: it is not.
  std::function<void(std::function<void()>)> ReadAgainLater;
};

class TDevReadMeasurementController {
 public:
  static constexpr size_t kIdentitySize = tF6DeviceInfo::kIdentitySize;
  static constexpr size_t kIdentityNameOffset = 10;
  static constexpr size_t kIdentityVersionOffset = 240;

  // What the dialog's controls show.
  struct View {
    std::vector<std::string> DeviceListBox;
    int ItemIndex = -1;
    bool UpdateButton = false;
    bool ReadButton = false;
    bool ClearButton = false;
    bool SearchButton = true;
    std::string NotebookPage = "Empty";  // "Empty" or "Info"
    bool OneFileCheckBoxVisible = false;
    bool OneFileCheckBox = true;
    std::string Comment;
    // The note under the logger list: why it is empty and what to do, or that a search runs; empty
    // (hidden) while a logger is listed and no search runs.
    std::string Hint;
    int ModalResult = 0;
  };

  TDevReadMeasurementController(DriverDirectory& directory, LoggerClient& client);
  ~TDevReadMeasurementController();
  TDevReadMeasurementController(const TDevReadMeasurementController&) = delete;
  TDevReadMeasurementController& operator=(const TDevReadMeasurementController&) = delete;

  // Lists the loggers and registers with the add-device list for its changes.
  void FormCreate();
  // Removes the registration.
  void FormDestroy();
  // Lists the loggers again and reads the first.
  void UpdateDeviceList();
  // Lists the loggers again, none chosen.
  void ListLoggers();
  void DeviceListBoxClick();
  void UpdateButtonClick();
  void Button3Click() { view.ModalResult = 2; }
  // States 0 (no logger listed) to 3 (measurement present); other values change no control.
  void SetDialogState(int state);
  // Opens the selected logger and gives it "SY" = 1; false, silently, on any fault.
  bool OpenDevice();
  // Gives the logger "SY" = 0 and releases the handle; nothing when none is open.
  void CloseDevice();
  // Opens the logger of PortName as the device manager's table lists it; 0 when it is not listed
  // (listed false), not an F6B logger or cannot be opened.
  uint32_t OpenListedLogger(bool& listed);
  // Reads the memory description through the open handle and fills the "Info" page.
  void ReadMemoryDescription(uint32_t handle);

  // Saves the records from first (count consecutive block records, or the whole-memory record) of
  // the description through the open handle as documents under the names (SaveLoggerMeasurement),
  // with the comment, the one-file flag and the saved time below; true when every step succeeded.
  bool SaveMeasurement(const MX40BlockData2* first, uint32_t count, const std::vector<std::string>& names,
                       bool run_script);
  // The last save failed because the logger stopped answering.
  bool LoggerStopped = false;
  // The state of "OneFileCheckBox" and the moment the Save command started, set by that command.
  bool OneFile = false;
  double SavedTime = 0.0;
  // Where the last save found the logger's recorded channels and its parameter set disagreeing.
  std::string ChannelNotes;
  // Runs the "ReadMeasurement" script on a saved document (the program's script host).
  ReadMeasurementScriptRunner ScriptRunner;

  // "Save as...": saves the recording under a chosen name, marks it saved in the logger (and says so
  // when the logger's recorded channels and its parameter set disagree), closes the
  // dialog and opens the document with its automatic calculations.
  void ReadButtonClick();
  // "Erase Measurem.": marks the recording erased.
  void ClearButtonClick();
  // "Search logger": starts the add-device dialog's hardware search and returns. Until it ends the
  // button is disabled, the logger's commands too (they would wait for the search), a logger chosen
  // meanwhile is read only when it ends, and the note says that it searches; a search that found no
  // logger says where it looked until the next one.
  void SearchButtonClick();
  // The notes: no logger listed yet, a search running, no logger found by the search.
  static std::string NoLoggerText();
  static std::string SearchingText();
  // The note while the listed logger (its line) could not be opened: still being read again by
  // itself, or no longer.
  static std::string NotAnsweringText(const std::string& line, bool reading_again);
  // The note while the logger on the port whose command the device manager's end cut short has not
  // answered the search of that port since.
  static std::string NotAnsweredSinceText(const std::string& port);
  // How often a logger that could not be opened when it was listed is read again by itself.
  static constexpr int kReadAgainCount = 10;
  static std::string NothingFoundText(const SearchReport& report);
  // Writes the state flags and the current measurement identity into the logger's header, then reads
  // the description again and shows state 3. Nothing without an open logger.
  void WriteMeasurementState(uint32_t flags);
  // The logger memory test (run by Update when the comment begins with the "Memtest" setting); its
  // log goes into the comment.
  void RunMemoryTest();
  // The memory size in MB from the probe under address folding: 1, 2, 4 or 8; 0 when the probe
  // fails; another value when the memory answers unexpectedly. The probed bytes are put back.
  uint8_t DetectMemorySize();
  // Appends a line end and the text to the comment.
  void AppendCommentLine(const std::string& text);

  tReadMeasurementHooks Hooks;

  View view;
  int DialogState = -1;
  uint32_t DeviceHandle = 0;
  std::string TypeText;
  std::string PortName;
  std::array<uint8_t, kIdentitySize> LoggerIdentity{};
  std::string LoggerName;
  uint8_t MX40P = 0;
  uint8_t MX40RS = 0;
  tLoggerMemoryDescription Description;

  uint16_t Version() const;

 private:
  // The note for the list shown and the search's state.
  void ShowHint();
  // The search's end: the buttons back, the note saying what it found.
  void SearchEnded(const SearchReport& report);
  // Whether the logger type is one the dialog reads.
  bool ReadableType() const;
  // Reads the logger that did not answer again a moment later, while it stays selected.
  void ReadAgainLater();

  DriverDirectory& directory_;
  LoggerClient& client_;
  bool registered_ = false;
  bool searching_ = false;
  // A logger was chosen while the search ran: it is read when the search ends.
  bool update_after_search_ = false;
  // NothingFoundText of the last search while no logger is listed.
  std::string search_result_;
  // The line of the selected logger when it could not be opened; empty once it was (or none is).
  std::string unread_;
  // The list line of a logger that answered but whose memory holds no description that can be read
  // (blank, or not written by a programming); empty otherwise.
  std::string no_description_;
  int read_again_left_ = 0;
  // The port of the logger whose command the device manager's end cut short: "Update" searches it.
  std::string lost_port_;
  // "Update" searched that port and no logger answered there; false once one is listed on it.
  bool lost_unanswered_ = false;
  // Tells a search's end whether the dialog is still there.
  std::shared_ptr<TDevReadMeasurementController*> alive_ = std::make_shared<TDevReadMeasurementController*>(this);
};

}  // namespace qv
