// The main window's logic, free of any toolkit: the enabling of the menu items that need a document,
// the caption and file state of documents being opened ("NONAME" numbering, foreign files), the
// closed-files list (at most 9, oldest first) and its numbered File menu entries (newest first).
// The Qt window (app/ui/qt/) shows the view-model: each menu item is a control named like the item.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/core/view_model.h"

namespace qv::app {

// The items that need at least one open document.
inline constexpr const char* kDocumentItems[] = {
    "FileCloseItem",     "FileSaveItem",       "FileSaveAsItem",      "FileExportItem",
    "ProgramDeviceItem", "CalibrateDeviceItem", "ChartMenuItem",       "EditVariablesMenuItem",
    "CopyToCFCardItem",  "SaveBtn",            "CutBtn",              "CopyBtn",
    "PasteBtn",          "WindowCascadeItem",  "WindowTileItem",      "WindowArrangeItem",
    "WindowMinimizeItem"};

// The items that stay disabled while the search before programming a device runs beside the
// window: those that would close its document (or the program), and those that would start another
// device command or a script (which may close documents) in the middle of it.
inline constexpr const char* kItemsHeldBySearch[] = {"FileCloseItem",       "FileExitItem",     "ExitBtn",
                                                     "ProgramDeviceItem",   "CalibrateDeviceItem",
                                                     "CopyToCFCardItem",    "Ausfhren1"};

// The settings section of the closed-files list, and its length.
inline constexpr char kClosedFilesSection[] = "Closed Files";
inline constexpr size_t kMaxClosedFiles = 9;

// How a document is opened: the name to read (empty: nothing), its window's caption and file name,
// and whether it has no file of its own yet.
struct DocumentTarget {
  std::string file;     // the expanded name; empty for a new document
  std::string file_name;  // the document's file name as the system spells it ("NONAME1" for a new one)
  std::string caption;    // the window's caption: that name as a text
  bool load = false;
  bool untitled = false;
};

class MainWindowPresenter {
 public:
  // script_mode tells whether a start-up script is loaded.
  explicit MainWindowPresenter(std::function<bool()> script_mode);

  gui::ViewModel& View() { return view_; }
  const gui::ViewModel& View() const { return view_; }
  bool InScriptMode() const { return script_mode_(); }

  // The items needing a document follow whether one is open; while a device search of programming
  // runs (device_search), the items it holds are disabled. Nothing in script mode.
  void UpdateMenuItems(int document_count, bool device_search = false);

  // The caption and state of the window for name; an empty name takes the next "NONAME" number.
  DocumentTarget PrepareDocument(const std::string& name);
  int UntitledCounter() const { return untitled_counter_; }

  // ---- closed files ----
  void LoadClosedFiles();
  // Unless in script mode.
  void StoreClosedFiles() const;
  const std::vector<std::string>& ClosedFiles() const { return closed_files_; }
  void AddClosedFile(const std::string& file_name);
  // The numbered entries of the File menu, newest first ("&1 " + newest, ...); none in script mode.
  std::vector<std::string> ClosedFileCaptions() const;
  // A numbered entry was chosen: returns the file to open, or "" when the file (exists() false) has
  // gone; the entry is then dropped.
  std::string ClosedFileChosen(const std::string& caption, const std::function<bool(const std::string&)>& exists);

 private:
  std::function<bool()> script_mode_;
  gui::ViewModel view_;
  std::vector<std::string> closed_files_;
  int untitled_counter_ = 1;
  bool held_by_search_ = false;
};

// What File > Open says when the file cannot be read: "Cannot open " and the name, then the reader's
// reason (a damaged file, a converter that is not installed); for a column text, where such files
// come in instead.
std::string OpenFailureText(const std::string& file, const std::string& reason);

// What File > Import says when a file holds no device settings to import: "Cannot import device
// settings from " and the name, the reason, and for a column text where such files come in.
std::string ImportFailureText(const std::string& file, const std::string& reason);

// KORAX's overview help page in the data folder (Help > "&KORAX Overview" and F1 of the document
// windows).
std::string KoraxHelpPage(const std::string& data_directory);

}  // namespace qv::app
