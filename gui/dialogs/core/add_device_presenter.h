// The add-device dialog's rules without the window: its list shows the driver directory's lines,
// "&Add" (or a double click) adds the chosen entry's device to the active document on the entry's
// port, "&Manager..." shows the device manager's window, "&Search..." searches every port, "Cancel"
// closes. The Qt dialog (gui/dialogs/qt/add_device_form.h) shows the view-model.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/core/view_model.h"
#include "model/document/document.h"
#include "model/driver/driver_directory.h"

namespace qv::gui {

class AddDevicePresenter {
 public:
  static constexpr const char* kCaption = "Add Device";
  static constexpr int32_t kModalOk = 1;
  static constexpr int32_t kModalCancel = 2;

  // Follows the directory's list while it lives.
  explicit AddDevicePresenter(DriverDirectory& directory);
  ~AddDevicePresenter();
  AddDevicePresenter(const AddDevicePresenter&) = delete;
  AddDevicePresenter& operator=(const AddDevicePresenter&) = delete;

  ViewModel& view() { return view_; }
  const ViewModel& view() const { return view_; }

  // The main window's active document, which "&Add" adds to; null when no document window is
  // active.
  void SetActiveDocument(Document* document) { document_ = document; }

  // Copies the directory's lines into the list. The entry the user had chosen stays chosen where
  // it is still listed (the same driver on the same port, or the same offline entry); otherwise
  // nothing is chosen. Then Shown runs, so that an open window shows the new list. Without any driver
  // description the label "Hint" shows NoDriversText for the running program's data folder; with
  // descriptions but no connected logger listed, NoConnectedDeviceText.
  void ListChanged();
  // Where the device manager's driver descriptions go, for a dialog whose list must stay empty.
  static std::string NoDriversText(const std::string& data_folder);
  // That "&Search..." finds a connected logger.
  static std::string NoConnectedDeviceText();
  // That the device manager ended (or stopped answering) while the dialog showed, and took its list of
  // connected loggers with it.
  static std::string ManagerEndedText();
  // What the hint says after a search that found no logger on the ports searched.
  static std::string NothingFoundText(const SearchReport& report);
  // What the hint says while "&Search..." runs, and after "&Add" was pressed meanwhile.
  static std::string SearchingText();
  static std::string AddingText();
  // The user chose a line (a click, or a key that moves the choice): a logger that appears later
  // does not take the choice from it.
  void LineChosen() { offered_.reset(); }
  // The dialog comes forward: the list takes the focus with its first line chosen (none while it is
  // empty); the dialog is open again.
  void FormActivate();
  // "&Add" and the list's double click: with an active document and a selected line, adds the
  // line's device with the line's port and closes; otherwise the list takes the focus again. A
  // description that cannot be made into a device is reported and the dialog stays open. While a
  // search runs, the line chosen is added when the device manager has answered the port it checks
  // (the next ListChanged): the window closes then (Shown).
  void Button1Click();
  // "Cancel" or closing the dialog drops an add still waiting for the manager.
  void Closed() { pending_add_.reset(); }
  // "&Manager...": shows the device manager's window.
  void Button3Click();
  // "&Search...": starts the search of every port (the directory's StartSearchHardware) and returns;
  // the button stays disabled and the hint says that it searches until the search ends. Meanwhile
  // the list follows each port searched and the other buttons act on the line chosen. When no logger
  // was found, the hint says which ports were searched (NothingFoundText) until the user's next
  // command, whatever lists arrive meanwhile.
  void Button4Click();
  // "Cancel".
  void Button2Click() {
    Closed();
    modal_result_ = kModalCancel;
  }

  // 0 while the dialog is open; then kModalOk or kModalCancel.
  int32_t modal_result() const { return modal_result_; }

  // Runs after every ListChanged and when a search ends: the window pushes the view-model to its
  // controls.
  std::function<void()> Shown;

 private:
  // The hint for the list shown: where the descriptions go, that a search runs, what the last search
  // found, or how to find a logger; hidden while a logger is listed and no search runs.
  void ShowHint();
  bool LoggerListed() const;
  // The session bus the client library used has ended: no device manager can be reached.
  bool SessionBusEnded() const;
  // How often the device manager has ended under the client so far.
  uint32_t ManagerEnds() const;
  // The user acts: what the last search found is no longer news.
  void Acted();
  // Adds the entry's device to the active document and ends the dialog, or says why not.
  void Add(const tDeviceLinkage& entry);

  DriverDirectory& directory_;
  // The entries of the lines shown, in their order: what a chosen row stands for.
  std::vector<tDeviceLinkage> shown_;
  Document* document_ = nullptr;
  ViewModel view_;
  int32_t modal_result_ = 0;
  // The entry "&Add" chose while the manager was checking a port for a search.
  std::optional<tDeviceLinkage> pending_add_;
  // The line the dialog chose itself (the first, when it came forward, or a logger found since),
  // while the user has not chosen another: a logger that appears then takes the choice, so that Add
  // adds the logger the user searched for rather than an offline line.
  std::optional<tDeviceLinkage> offered_;
  // NothingFoundText of the last search, kept until the user acts.
  std::string search_result_;
  // The ends of the device manager that the hint has no more to say about: those before the dialog
  // and the user's last command. A later end took the manager's list of connected loggers with it
  // (the manager started again knows only the stored ones), which the hint says until the user acts.
  uint32_t ends_seen_ = 0;
  // Tells a search's end whether the presenter is still there.
  std::shared_ptr<AddDevicePresenter*> alive_ = std::make_shared<AddDevicePresenter*>(this);
};

}  // namespace qv::gui
