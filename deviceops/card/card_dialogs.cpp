#include "deviceops/card/card_dialogs.h"

#include <fcntl.h>

#include <filesystem>
#include <system_error>

#include "deviceops/card/card_conversion.h"
#include "deviceops/card/card_strings.h"
#include "deviceops/card/card_write_job.h"
#include "deviceops/paramfile/parameter_file.h"
#include "model/device/device.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/desktop_text.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace qv {
namespace {

namespace S = CardStringId;

constexpr uint32_t kQuestion = MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2;

// The message of the id, and the reason on a line of its own when there is one.
void ShowError(int id, const std::string& why = {}) {
  CurrentUserInterface().MessageBox(why.empty() ? std::string(CardString(id)) : CardString(id) + ("\n" + why),
                                    CardString(S::kError), MB_OK | MB_ICONERROR);
}
bool Ask(int id) { return CurrentUserInterface().MessageBox(CardString(id), "KORAX", kQuestion) == IDYES; }

bool ReadFlag(const char* name) { return ReadSettingInteger(CardSetting::kKey, "", name, 0) != 0; }
void WriteFlag(const char* name, bool value) { WriteSettingInteger(CardSetting::kKey, name, value ? 1 : 0); }

// The device's position among the document's devices; 0 when it is not found there.
uint32_t DevicePosition(const Document& document, const tDevice* device) {
  TreeNode* root = document.DevicesRoot();
  for (size_t i = 0; i < root->ChildCount(); ++i)
    if (root->Child(i)->Data() == device) return static_cast<uint32_t>(i);
  return 0;
}

// The logger as the document's tree names it.
std::string LoggerCaption(const Document& document, const tDevice* device) {
  TreeNode* root = document.DevicesRoot();
  for (size_t i = 0; i < root->ChildCount(); ++i)
    if (root->Child(i)->Data() == device) return root->Child(i)->Caption();
  return std::string(device->Name.text(), device->Name.length());
}

// An existing file that can be written, tested without changing it.
bool IsWritableFile(const std::string& path) {
  const int fd = OpenFile(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  CloseFile(fd);
  return true;
}

gui::ControlState& Button(gui::ViewModel& view, const char* name, const char* caption, bool enabled) {
  gui::ControlState& button = view[name];
  button.text = caption;
  button.enabled = enabled;
  return button;
}

void SetList(gui::ViewModel& view, const std::vector<CardTarget>& targets) {
  gui::ControlState& list = view["ListBox"];
  list.items.clear();
  for (const CardTarget& target : targets) list.items.push_back(target.text);
  list.item_index = -1;
}

// The hint of an empty list when no drive is a card, with each folder taken as a card (the setting
// "CardRoots", the environment's QUORVIK_CARD_ROOTS) that is no card yet and why.
std::string NoCardHint(const char* hint) {
  std::string roots;
  for (const DesktopName& root : GetExtraCardRoots()) {
    std::string why;
    if (!IsExistingDirectory(root.spelling()))
      why = " does not exist";
    else if (!ListCardLoggers(CardVolumeAt(root)))
      why = " holds no folder QUORVIK/VOXL";
    else
      continue;
    roots += (roots.empty() ? "" : "; ") + TextFromDesktopName(root) + why;
  }
  if (roots.empty()) return hint;
  return std::string(hint) + " The folders named in CardRoots or QUORVIK_CARD_ROOTS are no cards yet: " + roots + ".";
}

}  // namespace

// ---- the list ---------------------------------------------------------------------------------------

CardListPresenter::CardListPresenter(CardDialogServices services) : services_(std::move(services)) {}

const CardTarget* CardListPresenter::Selected() const {
  const gui::ControlState* list = view.Find("ListBox");
  if (!list || list->item_index < 0 || static_cast<size_t>(list->item_index) >= targets_.size()) return nullptr;
  return &targets_[static_cast<size_t>(list->item_index)];
}

bool CardListPresenter::Eject(const CardVolume& volume) const {
  return CurrentUserInterface().RunBesideWindows([&] { return EjectCard(volume, services_.eject); },
                                                 "Waiting for the card to be ejected...");
}

std::vector<CardVolume> CardListPresenter::ReadableVolumes() const {
  return services_.readable_volumes ? services_.readable_volumes() : GetReadableCardVolumes();
}

std::vector<CardVolumeSnapshot> CardListPresenter::Snapshots(bool with_states) const {
  std::vector<CardVolumeSnapshot> snapshots;
  for (const CardVolume& volume : volumes_)
    snapshots.push_back(TakeCardVolumeSnapshot(volume, with_states, &read_failures_));
  return snapshots;
}

void CardListPresenter::TimerTimer() {
  // While a card is written or read, the entry being worked on stays as it is.
  if (writing_) return;
  std::vector<CardVolume> volumes = ReadableVolumes();
  if (volumes == volumes_ && !ListChanged()) return;
  volumes_ = std::move(volumes);
  Rebuild();
}

// ---- "Select CF Card" -------------------------------------------------------------------------------

CopyToCfCardPresenter::CopyToCfCardPresenter(Document& document, TreeNode* selected, CardDialogServices services)
    : CardListPresenter(std::move(services)), document_(document), selected_(selected) {
  view.caption = "Select CF Card";
  view["EjectCheckBox"].text = "&Eject CF card upon success";
  Button(view, "OkButton", "OK", false).is_default = true;
  Button(view, "RefreshButton", "&Refresh", true).visible = false;
  view["CancelButton"].text = "Cancel";
  view["ListBox"];
  view["HintLabel"].text = kNoCardHint;
  view["HintLabel"].visible = false;
}

void CopyToCfCardPresenter::FormShow() {
  view["EjectCheckBox"].checked = ReadFlag(CardSetting::kEjectCfCard);
  volumes_ = ReadableVolumes();
  Rebuild();
  if (!targets_.empty()) {
    view["ListBox"].item_index = 0;
    view["OkButton"].enabled = true;
  }
  timer_enabled = true;
}

void CopyToCfCardPresenter::Rebuild() {
  if (focus_owner == "OkButton") view.focus = "CancelButton";
  view["OkButton"].enabled = false;
  targets_ = BuildWriteTargets(Snapshots(false));
  SetList(view, targets_);
  view["HintLabel"].visible = targets_.empty();
  if (targets_.empty()) view["HintLabel"].text = NoCardHint(kNoCardHint);
  if (targets_.size() == 1) {
    view["ListBox"].item_index = 0;
    view["OkButton"].enabled = true;
  }
}

bool CopyToCfCardPresenter::ListChanged() const { return BuildWriteTargets(Snapshots(false)) != targets_; }

void CopyToCfCardPresenter::ListBoxClick() {
  if (Selected()) view["OkButton"].enabled = true;
}

bool CopyToCfCardPresenter::MakeParameterTextFor(tDevice& device, std::string& text, const std::string& copy,
                                                 std::string* error) {
  const std::string name = document_.Untitled ? std::string() : document_.FileName;
  // The card logger's parameter file names the card as its port.
  const tSimpleString port = device.Port;
  device.Port = tSimpleString("CF");
  const bool whole = MakeParameterText(device, text, name, copy, DevicePosition(document_, &device), false, error);
  device.Port = port;
  return whole;
}

void CopyToCfCardPresenter::OkButtonClick() {
  tDevice* device = document_.GetDevice(selected_);
  if (!device) device = document_.GetFirstDevice();
  const CardTarget* target = Selected();
  if (!device || !target) return;
  const CardVolume volume = target->volume;
  std::string card_path;
  if (!MakeCardFilePath(volume, target->serial, card_path)) {
    ShowError(S::kCannotWriteConfiguration);
    return;
  }
  {
    VOXL1_CfFile card;
    if (card.Open(card_path, false) && IsUnsaved(GetCardMeasurementState(card)) && !Ask(S::kOverwriteUnsaved)) return;
  }
  const std::string parameter_file = JoinPath(GetDirectory("DriverTemp"), kParameterFileName);
  const std::string copy = ChangeExtension(parameter_file, ".P02");
  const bool eject = view["EjectCheckBox"].checked;
  // The parameter file's lines are made here, where the document lives (the channel assignment
  // changes the device). The job then writes them, saves the document's copy (both flushed to the
  // disk, which may take seconds while the disk is busy) and writes the card, in that order, behind
  // the progress window; the list stays as it is meanwhile, and what failed is said here.
  std::string parameter_text, why;
  if (!MakeParameterTextFor(*device, parameter_text, copy, &why)) {
    // Nothing is written, neither the parameter file nor the card: the sentence names the slip in
    // the device's comment.
    CurrentUserInterface().MessageBox(why.empty() ? CardString(S::kCannotCreateParameterFile) : "ERROR: " + why, "",
                                      MB_OK | MB_ICONERROR);
    return;
  }
  if (device->ChannelShortage != 0) {
    // Signals without a channel would be read into and computed from no channel on the logger: the
    // card keeps what it holds, as Program Device sends nothing to a logger in that case.
    CurrentUserInterface().MessageBox(ChannelShortageText(device->ChannelShortage), "", MB_OK | MB_ICONERROR);
    return;
  }
  enum class Failed { Nothing, ParameterFile, Copy } failed = Failed::Nothing;
  auto before = [&] {
    if (!WriteParameterText(parameter_file, parameter_text)) {
      failed = Failed::ParameterFile;
      return false;
    }
    // The copy is embedded in the card: an old one must never stand in for a copy that failed. The
    // save asks nothing off the window's thread: a drive too short of space fails it.
    std::error_code ignored;
    std::filesystem::remove(copy, ignored);
    if (!SaveToFileUnasked(document_, copy, nullptr, false)) {
      failed = Failed::Copy;
      return false;
    }
    return true;
  };
  writing_ = true;
  const CardWriteOutcome outcome = WriteCardConfiguration(card_path, parameter_file, services_.busy, before);
  writing_ = false;
  if (failed == Failed::ParameterFile) {
    CurrentUserInterface().MessageBox(CardString(S::kCannotCreateParameterFile), "", MB_OK | MB_ICONERROR);
  } else if (!outcome.written) {
    const std::string text = CardString(S::kCannotWriteConfiguration);
    CurrentUserInterface().MessageBox(outcome.error.empty() ? text : text + "\n" + outcome.error, CardString(S::kError),
                                      MB_OK | MB_ICONERROR);
  } else {
    CurrentUserInterface().ShowClosingSentence(CardWriteSentence(LoggerCaption(document_, device), card_path, outcome));
    // A cancelled reserve leaves a sound image with less room: the dialog stays for another try.
    if (!outcome.cancelled) {
      modal_result = kModalOk;
      if (eject && !Eject(volume)) ShowError(S::kCannotEject);
    }
  }
  // A parameter file that could not be made leaves the choice of ejecting as it was.
  if (failed != Failed::ParameterFile) WriteFlag(CardSetting::kEjectCfCard, view["EjectCheckBox"].checked);
}

// ---- "Save Measurement from CF Card" -----------------------------------------------------------------

WriteFromCfCardPresenter::WriteFromCfCardPresenter(CardMainWindowServices main_window, CardDialogServices services)
    : CardListPresenter(std::move(services)), main_window_(std::move(main_window)) {
  view.caption = "Save Measurement from CF Card";
  view["GroupBox1"].text = "&Measurement";
  view["AutoRemoveCheckBox"].text = "C&lear measurement on CF card after transfer";
  view["EjectCheckBox"].text = "&Eject CF card after transfer";
  view["GroupBox2"].text = "&Comment";
  Button(view, "OkButton", "&Save...", false).is_default = true;
  view["RefreshButton"].text = "&Refresh";
  Button(view, "DeleteButton", "&Delete", false);
  view["CancelButton"].text = "Cancel";
  view["ListBox"];
  view["HintLabel"].visible = false;
  view["Memo"];
}

void WriteFromCfCardPresenter::FormShow() {
  view["AutoRemoveCheckBox"].checked = ReadFlag(CardSetting::kAutoRemoveMeasurement);
  view["EjectCheckBox"].checked = ReadFlag(CardSetting::kEjectCfCardAfterTransfer);
  initial_dir_ = GetDirectory("OpenMeasurement");
  volumes_ = ReadableVolumes();
  Rebuild();
  if (!targets_.empty()) view["ListBox"].item_index = 0;
  timer_enabled = true;
}

void WriteFromCfCardPresenter::Rebuild() {
  if (focus_owner == "OkButton" || focus_owner == "DeleteButton") view.focus = "RefreshButton";
  view["OkButton"].enabled = false;
  view["DeleteButton"].enabled = false;
  Listing listing = List();
  targets_ = std::move(listing.targets);
  SetList(view, targets_);
  gui::ControlState& hint = view["HintLabel"];
  hint.visible = targets_.empty();
  if (hint.visible) hint.text = listing.hint;
  if (targets_.size() == 1) {
    view["ListBox"].item_index = 0;
    view["OkButton"].enabled = true;
    view["DeleteButton"].enabled = true;
  }
}

WriteFromCfCardPresenter::Listing WriteFromCfCardPresenter::List() const {
  const std::vector<CardVolumeSnapshot> snapshots = Snapshots(true);
  Listing listing;
  listing.targets = BuildMeasurementList(snapshots);
  if (!listing.targets.empty()) return listing;
  if (BuildWriteTargets(snapshots).empty()) {
    listing.hint = NoCardHint(kNoCardHint);
    return listing;
  }
  // A card file that cannot be read may hold a recording: the hint says so, and why, where the
  // card file exists but its test failed.
  std::string unreadable;
  auto add = [&](const CardVolume& volume, const CardFileSnapshot& file) {
    std::string path;
    if (file.exists && !file.error.empty() && MakeCardFilePath(volume, file.serial, path))
      unreadable += " The card file " + TextFromDesktopName(DesktopName(path)) + " cannot be read: " + file.error + ".";
  };
  for (const CardVolumeSnapshot& v : snapshots) {
    if (!v.has_card) continue;
    add(v.volume, v.folder);
    for (const CardFileSnapshot& logger : v.loggers) add(v.volume, logger);
  }
  listing.hint = unreadable.empty() ? std::string(kNoRecordingHint) : kUnreadableCardFileHint + unreadable;
  return listing;
}

bool WriteFromCfCardPresenter::ListChanged() const {
  const Listing listing = List();
  const gui::ControlState* hint = view.Find("HintLabel");
  return listing.targets != targets_ || (hint && hint->visible && listing.hint != hint->text);
}

void WriteFromCfCardPresenter::ListBoxClick() {
  if (!Selected()) return;
  view["OkButton"].enabled = true;
  view["DeleteButton"].enabled = true;
}

std::string WriteFromCfCardPresenter::ChooseTarget() {
  for (;;) {
    tFileDialog dialog;
    dialog.title = "Save measurement as";
    dialog.filter = "KORAX Files|*.krx";
    dialog.default_ext = "krx";
    dialog.file_name = "*.krx";
    dialog.initial_dir = initial_dir_;
    dialog.overwrite_prompt = true;
    if (!CurrentUserInterface().SaveFileDialog(dialog)) return {};
    const std::string& chosen = dialog.file_name;
    // A folder that takes no file is named now, not after the whole conversion.
    if (const std::string why = WhyFileCannotBeSaved(chosen); !why.empty()) {
      ShowError(S::kCannotSaveMeasurement, why);
      continue;
    }
    if (!IsExistingFile(chosen)) return chosen;
    if (main_window_.CloseDocumentWindow) main_window_.CloseDocumentWindow(chosen);
    // The file stays as it is until the conversion has succeeded: the save replaces it then.
    if (IsWritableFile(chosen)) return chosen;
    ShowError(S::kCannotOverwriteFile);
  }
}

void WriteFromCfCardPresenter::StoreSettings() const {
  const gui::ControlState* auto_remove = view.Find("AutoRemoveCheckBox");
  const gui::ControlState* eject = view.Find("EjectCheckBox");
  WriteFlag(CardSetting::kAutoRemoveMeasurement, auto_remove && auto_remove->checked);
  WriteFlag(CardSetting::kEjectCfCardAfterTransfer, eject && eject->checked);
}

void WriteFromCfCardPresenter::OkButtonClick() {
  const CardTarget* target = Selected();
  if (!target) return;
  const CardVolume volume = target->volume;
  std::string card_path;
  if (!MakeCardFilePath(volume, target->serial, card_path)) return;
  VOXL1_CfFile card;
  card.Open(card_path, false);  // a failure shows as a failed conversion
  const std::string chosen = ChooseTarget();
  bool saved = false;
  if (!chosen.empty()) {
    initial_dir_ = DirectoryPart(chosen);
    SetDirectory("OpenMeasurement", initial_dir_);
    Busy(true);
    writing_ = true;
    std::string why;
    saved = card.IsOpen() && ConvertCardMeasurement(card, chosen, view["Memo"].text, &why);
    writing_ = false;
    Busy(false);
    if (saved) modal_result = kModalCancel;
    else ShowError(S::kCannotSaveMeasurement, why);
  }
  card.Close();
  if (saved) {
    bool eject = view["EjectCheckBox"].checked;
    if (main_window_.OpenDocument) main_window_.OpenDocument(chosen);
    if (!card.Open(card_path, true) || !MarkCardMeasurementSaved(card)) {
      ShowError(S::kCannotMarkSaved);
      eject = false;
    }
    card.Close();
    if (view["AutoRemoveCheckBox"].checked && !DeleteMeasurement(card_path)) {
      ShowError(S::kCannotDeleteMeasurement);
      eject = false;
    }
    if (eject && !Eject(volume)) ShowError(S::kCannotEject);
    if (main_window_.RunAutoCalc) main_window_.RunAutoCalc(chosen);
  }
  StoreSettings();
}

void WriteFromCfCardPresenter::DeleteButtonClick() {
  const CardTarget* target = Selected();
  if (!target) return;
  std::string card_path;
  if (!MakeCardFilePath(target->volume, target->serial, card_path)) return;
  {
    VOXL1_CfFile card;
    if (!card.Open(card_path, false)) {
      Rebuild();
      return;
    }
    if (!Ask(IsUnsaved(GetCardMeasurementState(card)) ? S::kDeleteUnsaved : S::kDeleteSaved)) return;
  }
  DeleteMeasurement(card_path);
  Rebuild();
}

bool WriteFromCfCardPresenter::DeleteMeasurement(const std::string& card_file) {
  VOXL1_CfFile card;
  return card.Open(card_file, true) && DeleteCardMeasurement(card);
}

}  // namespace qv
