#include "candesc/core/lorbic_core.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "candesc/core/can_file.h"
#include "candesc/core/dbc_export.h"
#include "candesc/core/lorbic_directories.h"
#include "candesc/core/lorbic_strings.h"
#include "candesc/core/script_runner.h"
#include "model/ui/ui_services.h"
#include "platform/desktop_text.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace qv::candesc {

LorbicCore::LorbicCore(LorbicControls& controls) : controls_(controls) {
  gui::ViewModel& v = view_;
  v["Notebook"].visible = false;
  v["CanBaudrate"].items = {"500000", "1000000"};
  v["FrameType"].items = {"Standard (STD)", "Extented (XTD)"};
  v["FrameSize"].items = {"0", "1", "2", "3", "4", "5", "6", "7", "8"};
  v["FrameReceiveAccess"].text = "Enable message &reception";
  v["FrameTransmitAccess"].text = "Enable message &transmission";
  v["SignalByteOrder"].items = {"Intel", "Motorola"};
  v["SignalFormat"].items = {"unsigned", "signed"};
}

void LorbicCore::ShowError(const std::string& text) {
  CurrentUserInterface().MessageBox(text, LorbicString(kStrError), MB_ICONERROR);
}

void LorbicCore::ShowReadError(int text_id, const std::string& file_name) {
  ShowError(LorbicString(text_id) + TextFromDesktopName(DesktopName(file_name)) +
            (read_refusal_.empty() ? "" : "\n" + read_refusal_));
}

void LorbicCore::SelectAndShow(CanTreeNode* node) {
  tree_.Select(node);
  ShowNode(node);
}

bool LorbicCore::StoreSelected() {
  CanTreeNode* selected = tree_.Selected();
  if (!StoreNode(selected)) return false;
  ShowNode(selected);
  return true;
}

void LorbicCore::FormCreate() {
  NewDocument();
  tFormPlacement record = controls_.Placement();
  LoadFormPlacement(kPlacementName, record);
  controls_.ApplyPlacement(record);
  if (TreePanelWidthOf(record) >= 20) controls_.SetTreePanelWidth(TreePanelWidthOf(record));
}

bool LorbicCore::FormCloseQuery() {
  bool can_close = StoreNode(tree_.Selected());
  // The save question comes even when the page refused to be stored.
  if (modified_ && !QuerySave()) can_close = false;
  if (can_close) {
    tFormPlacement record = controls_.Placement();
    PutTreePanelWidth(record, controls_.TreePanelWidth());
    SaveFormPlacement(kPlacementName, record);
  }
  return can_close;
}

void LorbicCore::SetFileName(const std::string& name) {
  file_name_ = name;
  untitled_ = name.empty();
  view_.caption = LorbicString(kStrCaption) + (name.empty() ? "" : " - " + TextFromDesktopName(DesktopName(name)));
  controls_.Refresh();
}

void LorbicCore::NewDocument() {
  current_ = nullptr;
  tree_.Clear();
  CanTreeNode* root = tree_.Add(nullptr, "CAN", std::make_unique<tCanNode>());
  tree_.AddPlaceholderMessage();
  tree_.Expand(root);
  SelectAndShow(root);
  modified_ = false;
  opened_early_end_ = false;
  SetFileName("");
}

bool LorbicCore::QuerySave() {
  const std::string name = file_name_.empty() ? LorbicString(kStrNoname) : TextFromDesktopName(DesktopName(file_name_));
  const int32_t answer =
      CurrentUserInterface().MessageBox(LorbicString(kStrSaveModifications) + name + LorbicString(kStrQuestionEnd),
                                        LorbicString(kStrConfirmation), MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDYES) return Save();
  return answer == IDNO;
}

bool LorbicCore::Save() {
  if (untitled_) return SaveAs();
  if (!StoreSelected()) return false;
  if (opened_early_end_) {
    // The file holds more than was opened: writing over it would lose that without a word.
    const std::string text = "\"" + TextFromDesktopName(DesktopName(file_name_)) +
                             "\" ended early when it was opened: the messages after the last " +
                             "whole one could not be opened. Saving over it replaces the file with what was " +
                             "opened, and the file loses the rest.\n\nSave over \"" +
                             TextFromDesktopName(DesktopName(file_name_)) +
                             "\" all the same? Choose No to save under another name.";
    switch (CurrentUserInterface().MessageBox(text, "Warning", MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2)) {
      case IDYES:
        break;
      case IDNO:
        return SaveAs();
      default:
        return false;
    }
  }
  return WriteFile(file_name_);
}

bool LorbicCore::SaveAs() {
  if (!StoreSelected()) return false;
  tFileDialog dialog;
  dialog.title = "Save";
  dialog.filter = kCanFilter;
  dialog.default_ext = "can";
  dialog.initial_dir = LorbicDirectory("CAN");
  dialog.file_name = untitled_ ? "*.can" : file_name_;
  dialog.overwrite_prompt = true;
  if (!CurrentUserInterface().SaveFileDialog(dialog)) return false;
  return WriteFile(dialog.file_name);
}

bool LorbicCore::WriteFile(const std::string& file_name) {
  if (!WriteCanTree(tree_, file_name)) {
    ShowError(LorbicString(kStrCannotCreate) + TextFromDesktopName(DesktopName(file_name)));
    return false;
  }
  SetFileName(file_name);
  modified_ = false;
  opened_early_end_ = false;
  return true;
}

bool LorbicCore::ReadFile(const std::string& file_name) {
  bool ended_early = false;
  read_refusal_.clear();
  read_ended_early_ = false;
  if (!ReadCanTree(tree_, file_name, &ended_early, &read_refusal_)) return false;
  read_ended_early_ = ended_early;
  // A file cut short opens as far as its messages are whole; the user learns that more is missing.
  if (ended_early)
    CurrentUserInterface().MessageBox(CanFileEndsEarlyText(file_name), "Warning", MB_OK | MB_ICONWARNING);
  modified_ = false;
  return true;
}

namespace {

tFileDialog OpenDialog() {
  tFileDialog dialog;
  dialog.title = "Open";
  dialog.filter = kCanFilter;
  dialog.default_ext = "can";
  dialog.initial_dir = LorbicDirectory("CAN");
  return dialog;
}

}  // namespace

bool LorbicCore::MayReplaceDocument() {
  // The shown page goes into its node first, as on closing the window: an edit typed but not yet
  // confirmed is a modification the save question covers. A page that refuses keeps the document.
  if (!StoreSelected()) return false;
  return !modified_ || QuerySave();
}

void LorbicCore::Neu1Click() {
  if (!MayReplaceDocument()) return;
  NewDocument();
}

void LorbicCore::OpenItemClick() {
  if (!MayReplaceDocument()) return;
  tFileDialog dialog = OpenDialog();
  if (!CurrentUserInterface().OpenFileDialog(dialog)) return;
  NewDocument();
  if (!ReadFile(dialog.file_name)) {
    ShowReadError(kStrCannotOpen, dialog.file_name);
    NewDocument();
    return;
  }
  SelectAndShow(tree_.Root());
  SetFileName(dialog.file_name);
  modified_ = false;
  opened_early_end_ = read_ended_early_;
}

void LorbicCore::Anhngen1Click() {
  tFileDialog dialog = OpenDialog();
  if (!CurrentUserInterface().OpenFileDialog(dialog)) return;
  // The shown page goes into its node first: the read may replace the CAN node's fields or remove
  // the placeholder message shown.
  if (!StoreSelected()) return;
  // A file that is refused changes nothing: it is read on its own first, and appended only once it
  // reads.
  {
    CanTree trial;
    trial.Add(nullptr, "CAN", std::make_unique<tCanNode>());
    trial.AddPlaceholderMessage();
    read_refusal_.clear();
    if (!ReadCanTree(trial, dialog.file_name, nullptr, &read_refusal_)) {
      ShowReadError(kStrCannotAppend, dialog.file_name);
      return;
    }
  }
  if (!ReadFile(dialog.file_name)) ShowReadError(kStrCannotAppend, dialog.file_name);
  modified_ = true;
  SelectAndShow(tree_.Selected() ? tree_.Selected() : tree_.Root());
}

void LorbicCore::Importieren1Click() {
  // The conversion script is an outside file: without it the command ends before any question or
  // dialog, and the document stays as it is.
  if (const std::string script = ConversionScript(); !FileExists(script)) {
    ShowError(MissingScriptText(script) +
              "\nThe conversion script is an outside file, not part of this suite: CAN databases can be "
              "imported once a script of that name is placed there.");
    return;
  }
  if (!MayReplaceDocument()) return;
  tFileDialog dialog;
  dialog.title = "Import";
  dialog.filter = kImportFilter;
  dialog.default_ext = "dbc";
  dialog.initial_dir = LorbicDirectory("CAN");
  if (!CurrentUserInterface().OpenFileDialog(dialog)) return;
  NewDocument();
  if (!ImportFile(dialog.file_name)) {
    ShowError(LorbicString(kStrCannotImport) + TextFromDesktopName(DesktopName(dialog.file_name)));
    NewDocument();
    return;
  }
  // The result is untitled: the first save asks for a name.
  SelectAndShow(tree_.Selected() ? tree_.Selected() : tree_.Root());
  SetFileName("");
  modified_ = false;
}

namespace {

// A new empty file with a unique name in the folder, removed when this ends.
class TemporaryCanFile {
 public:
  explicit TemporaryCanFile(const std::string& folder) {
    std::string pattern = JoinPath(folder, "CANXXXXXX");
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    ::close(fd);
    path_ = pattern;
  }
  ~TemporaryCanFile() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove(path_, ignored);
  }
  TemporaryCanFile(const TemporaryCanFile&) = delete;
  TemporaryCanFile& operator=(const TemporaryCanFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string LorbicCore::ConversionScript() const {
  return JoinPath(script_directory_.empty() ? ProgramDataDirectory() : script_directory_, "canconv.sx");
}

std::string LorbicCore::MissingScriptText(const std::string& script) {
  std::string text = LorbicString(kStrScriptMissing);
  text.replace(text.find("%s"), 2, script);
  return text;
}

bool LorbicCore::ImportFile(const std::string& input) {
  TemporaryCanFile output(LorbicDirectory("Temp"));
  if (output.path().empty()) return false;
  const std::string script = ConversionScript();
  if (!FileExists(script)) {
    ShowError(MissingScriptText(script));
    return true;
  }
  // The file names go to the script as they are: each is a string of its own, blanks and all.
  const char* vector[] = {script.c_str(), script.c_str(), input.c_str(), output.path().c_str()};
  RunScript(4, vector);
  return ReadFile(output.path());
}

void LorbicCore::Exportieren1Click() {
  CanTreeNode* root = tree_.Root();
  if (!tree_.Selected() || !StoreSelected() || !root) return;
  if (root->ChildCount() <= 1) {
    CurrentUserInterface().MessageBox(kNothingToExport, "Export", MB_OK | MB_ICONINFORMATION);
    return;
  }
  // A signal whose place no database line can name is shown, not exported: one beyond its message
  // (only a damaged file holds one: the pages refuse it) or a Motorola one of no bits at bit 0 of a
  // message of one byte or none.
  if (CanTreeNode* outside = FirstSignalOutsideItsMessage(tree_)) {
    SelectAndShow(outside);
    CurrentUserInterface().MessageBox(SignalOutsideItsMessageText(*outside), "Export", MB_OK | MB_ICONERROR);
    return;
  }
  tFileDialog dialog;
  dialog.title = "Export";
  dialog.filter = kDbcFilter;
  dialog.default_ext = "dbc";
  dialog.file_name = "*.dbc";
  dialog.overwrite_prompt = true;
  if (!CurrentUserInterface().SaveFileDialog(dialog)) return;
  // Written whole beside the target and renamed over it: a failed write keeps the old file.
  if (!ReplaceFileContents(dialog.file_name, DbcText(tree_)))
    CurrentUserInterface().MessageBox(LorbicString(kStrCannotExport), "", MB_ICONERROR);
}

}  // namespace qv::candesc
