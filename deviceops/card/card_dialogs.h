// The logic of the two card dialogs: "Select CF Card", which writes the configuration of a
// document's card logger into the card file of a chosen card or logger folder, and "Save
// Measurement from CF Card", which saves a card measurement as a document, marks it saved, may
// clear it from the card and eject the card, and deletes card measurements. Controls are named as
// in the windows; the forms show the view and forward the user's clicks and the 500 ms timer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deviceops/card/card_eject.h"
#include "deviceops/card/card_targets.h"
#include "gui/core/view_model.h"

namespace qv {

class Document;
class TreeNode;
class tDevice;

// The settings of the card dialogs (integers 0 or 1 under "Options").
namespace CardSetting {
inline constexpr const char* kKey = "Options";
inline constexpr const char* kEjectCfCard = "EjectCfCard";
inline constexpr const char* kAutoRemoveMeasurement = "AutoRemoveMeasurement";
inline constexpr const char* kEjectCfCardAfterTransfer = "EjectCfCardAfterTransfer";
}  // namespace CardSetting

// What both dialogs use of their surroundings; empty members use the real operations.
struct CardDialogServices {
  std::function<std::vector<CardVolume>()> readable_volumes;  // GetReadableCardVolumes
  CardEjectServices eject;
  std::function<void(bool busy)> busy;  // the hourglass cursor while the card is written or read
};

// The timer's interval and the modal results the dialogs close with.
inline constexpr int kCardDialogTimerInterval = 500;  // ms
inline constexpr int kModalOk = 1;
inline constexpr int kModalCancel = 2;

// The list part both dialogs share: the readable volumes last seen and the entries built from them.
class CardListPresenter {
 public:
  explicit CardListPresenter(CardDialogServices services);
  virtual ~CardListPresenter() = default;

  gui::ViewModel view;
  // The control that has the focus, as the form last saw it.
  std::string focus_owner;
  int modal_result = 0;
  bool timer_enabled = false;

  const std::vector<CardTarget>& targets() const { return targets_; }
  // The entry the list box selects, or null.
  const CardTarget* Selected() const;

  // Every 500 ms: the list is built again only when the readable volumes, or what the dialog lists
  // of them (ListChanged), changed.
  void TimerTimer();
  void CancelButtonClick() { modal_result = kModalCancel; }

 protected:
  std::vector<CardVolume> ReadableVolumes() const;
  std::vector<CardVolumeSnapshot> Snapshots(bool with_states) const;
  void Busy(bool busy) const {
    if (services_.busy) services_.busy(busy);
  }
  // Ejects the card beside the window's thread: the desktop's disk service and the pass-through
  // service wait on the system bus and the card, and the attempts pause in between.
  bool Eject(const CardVolume& volume) const;
  virtual void Rebuild() = 0;
  // Whether the list built now would differ from the one shown although the volumes are the same.
  virtual bool ListChanged() const { return false; }

  CardDialogServices services_;
  std::vector<CardVolume> volumes_;
  std::vector<CardTarget> targets_;
  // A card is being written or read: the window's events run meanwhile, the timer waits.
  bool writing_ = false;
  // The card files found unreadable, not read again at each tick until they change, so that their
  // read errors reach the log once.
  mutable CardReadFailures read_failures_;
};

// "Select CF Card": ListBox, HintLabel (what makes a drive a card, shown while the list is empty),
// EjectCheckBox, OkButton, RefreshButton (hidden), CancelButton. The list also follows the card
// and logger folders made or removed while the dialog is open, so that a card prepared then shows up.
class CopyToCfCardPresenter : public CardListPresenter {
 public:
  // The document of the active window and its selected tree node (may be null).
  CopyToCfCardPresenter(Document& document, TreeNode* selected, CardDialogServices services = {});

  void FormShow();
  void RefreshButtonClick() { Rebuild(); }
  void ListBoxClick();
  void OkButtonClick();

  // Shown while no drive offers a target, followed by each folder taken as a card that is no card
  // yet, and why.
  static constexpr const char* kNoCardHint =
      "No card found. A card is a FAT or exFAT drive in a card reader or an SD card slot that holds "
      "the folder QUORVIK/VOXL. On a freshly formatted card, make the folder QUORVIK and in it the "
      "folder VOXL: the card then shows up here. Help > KORAX Overview tells more.";

 protected:
  void Rebuild() override;
  bool ListChanged() const override;

 private:
  // The lines of the device's parameter file for the card, naming the document copy; false, with
  // the sentence when the comment's parameter block is at fault, when they cannot be made.
  bool MakeParameterTextFor(tDevice& device, std::string& text, const std::string& copy, std::string* error);

  Document& document_;
  TreeNode* selected_;
};

// What the save dialog needs of the main window.
struct CardMainWindowServices {
  std::function<void(const std::string& file)> OpenDocument;  // reusing a window of that file
  std::function<bool(const std::string& file)> CloseDocumentWindow;  // without a question
  std::function<void(const std::string& file)> RunAutoCalc;
};

// "Save Measurement from CF Card": ListBox, HintLabel (why the list is empty, shown while it is),
// AutoRemoveCheckBox, EjectCheckBox, Memo, OkButton, RefreshButton, DeleteButton, CancelButton, and
// the file dialog "Save measurement as".
class WriteFromCfCardPresenter : public CardListPresenter {
 public:
  WriteFromCfCardPresenter(CardMainWindowServices main_window, CardDialogServices services = {});

  void FormShow();
  void RefreshButtonClick() { Rebuild(); }
  void ListBoxClick();
  void OkButtonClick();
  void DeleteButtonClick();

  // Opens the card file writable, deletes its measurement and closes it.
  static bool DeleteMeasurement(const std::string& card_file);

  // Shown while the list is empty: no drive is a card (followed by the folders taken as cards that
  // are none yet, and why), a card file cannot be read (followed by each and why), or the cards
  // hold no recording.
  static constexpr const char* kNoCardHint =
      "No card found. A card is a FAT or exFAT drive in a card reader or an SD card slot that holds "
      "the folder QUORVIK/VOXL. Put the logger's card in and it shows up here. Help > KORAX Overview "
      "tells more.";
  static constexpr const char* kNoRecordingHint =
      "The card holds no recording yet. A card is written with Hardware > Write to CF Card; once the "
      "logger has recorded onto it, its measurement shows up here.";
  static constexpr const char* kUnreadableCardFileHint = "The card holds no recording that can be read.";

 protected:
  void Rebuild() override;
  // A recording made, saved or removed, or a card prepared, while the dialog is open shows at the
  // next tick, as an inserted card does.
  bool ListChanged() const override;

 private:
  // The measurements the cards hold and, when there are none, the hint that says why.
  struct Listing {
    std::vector<CardTarget> targets;
    std::string hint;
  };
  Listing List() const;
  // The chosen target file, asked until it can be written; empty when the user cancels.
  std::string ChooseTarget();
  void StoreSettings() const;

  CardMainWindowServices main_window_;
  std::string initial_dir_;
};

}  // namespace qv
