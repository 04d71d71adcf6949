#include "app/ui/main_window_presenter.h"

#include <algorithm>

#include "model/settings/settings.h"
#include "platform/ascii_text.h"
#include "platform/desktop_text.h"
#include "platform/paths.h"

namespace qv::app {

MainWindowPresenter::MainWindowPresenter(std::function<bool()> script_mode) : script_mode_(std::move(script_mode)) {
  view_.caption = "KORAX";
  UpdateMenuItems(0);
}

void MainWindowPresenter::UpdateMenuItems(int document_count, bool device_search) {
  if (InScriptMode()) return;
  for (const char* item : kDocumentItems) view_[item].enabled = document_count > 0;
  if (device_search) {
    for (const char* item : kItemsHeldBySearch) view_[item].enabled = false;
  } else if (held_by_search_) {
    // Those that need no document come back as they were.
    for (const char* item : {"FileExitItem", "ExitBtn", "Ausfhren1"}) view_[item].enabled = true;
  }
  held_by_search_ = device_search;
}

DocumentTarget MainWindowPresenter::PrepareDocument(const std::string& name) {
  DocumentTarget target;
  if (name.empty()) {
    target.file_name = target.caption = "NONAME" + std::to_string(untitled_counter_++);
    target.untitled = true;
    return target;
  }
  target.file = AbsolutePath(name);
  target.file_name = target.file;
  target.load = true;
  if (!EqualsIgnoreCase(ExtensionPart(target.file), ".krx")) {
    // A foreign file is read through its converter; its document gets a name of its own only on Save.
    target.file_name += ".krx";
    target.untitled = true;
  }
  target.caption = TextFromDesktopName(DesktopName(target.file_name));
  return target;
}

void MainWindowPresenter::LoadClosedFiles() {
  closed_files_ = ReadSettingSection(kClosedFilesSection);
  if (closed_files_.size() > kMaxClosedFiles)
    closed_files_.erase(closed_files_.begin(), closed_files_.end() - kMaxClosedFiles);
}

void MainWindowPresenter::StoreClosedFiles() const {
  if (InScriptMode()) return;
  WriteSettingFileList(&closed_files_, kClosedFilesSection);
}

void MainWindowPresenter::AddClosedFile(const std::string& file_name) {
  AddHistoryEntry(&closed_files_, file_name, static_cast<int>(kMaxClosedFiles));
}

std::vector<std::string> MainWindowPresenter::ClosedFileCaptions() const {
  std::vector<std::string> captions;
  if (InScriptMode()) return captions;
  const size_t n = closed_files_.size();
  for (size_t i = 0; i < n; ++i)
    captions.push_back("&" + std::to_string(i + 1) + " " + TextFromDesktopName(DesktopName(closed_files_[n - 1 - i])));
  return captions;
}

std::string MainWindowPresenter::ClosedFileChosen(const std::string& caption,
                                                  const std::function<bool(const std::string&)>& exists) {
  // The file behind the caption, as the list holds it: a caption is a text, the list the system's names.
  const std::vector<std::string> captions = ClosedFileCaptions();
  const auto shown = std::find(captions.begin(), captions.end(), caption);
  if (shown == captions.end()) return {};
  const std::string name = closed_files_[closed_files_.size() - 1 - static_cast<size_t>(shown - captions.begin())];
  if (exists(name)) return name;
  auto found = std::find(closed_files_.begin(), closed_files_.end(), name);
  if (found != closed_files_.end()) closed_files_.erase(found);
  return {};
}

namespace {

// The heading, the reason on its own line, and for a column text where such files come in.
std::string FailureText(std::string text, const std::string& file, const std::string& reason) {
  if (!reason.empty()) text += "\n" + reason;
  // The extensions the measurement import offers as text files.
  const std::string extension = ExtensionPart(file);
  if (EqualsIgnoreCase(extension, ".txt") || EqualsIgnoreCase(extension, ".asc") || EqualsIgnoreCase(extension, ".csv"))
    text += "\nText files come in through File > Import with \"Measurement Blocks\" selected in a document's tree.";
  return text;
}

}  // namespace

std::string OpenFailureText(const std::string& file, const std::string& reason) {
  return FailureText("Cannot open " + TextFromDesktopName(DesktopName(file)), file, reason);
}

std::string ImportFailureText(const std::string& file, const std::string& reason) {
  return FailureText("Cannot import device settings from " + TextFromDesktopName(DesktopName(file)), file, reason);
}

std::string KoraxHelpPage(const std::string& data_directory) {
  return HelpPagePath(data_directory, "KORAX Overview.html");
}

}  // namespace qv::app
