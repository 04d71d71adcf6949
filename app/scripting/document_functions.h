// Host functions of the module "KORAX" for documents and measurements: the document windows (close
// the program 0, open 1, close 2, bring to the top 3, modified flag 11, save 17), the active
// document's measurements (count 4, name 5, comment 6, export 7, calculate 8, delete 9, add 18,
// record count 23), their variables (document 31 and 32, measurement 19, signal 21), their signals
// (count 20) and their samples (rows 24, minimum and maximum 25).
//
// The functions reach the main window only through ScriptDocumentHost, which the program installs;
// without one every function returns its default result. Windows are handed to scripts as handles of
// their documents (handle_table.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/document/document.h"

namespace qv::app {

// Host function numbers of this group.
inline constexpr uint16_t kHostCloseProgram = 0;
inline constexpr uint16_t kHostOpenDocument = 1;
inline constexpr uint16_t kHostCloseDocument = 2;
inline constexpr uint16_t kHostBringToTop = 3;
inline constexpr uint16_t kHostMeasurementCount = 4;
inline constexpr uint16_t kHostMeasurementName = 5;
inline constexpr uint16_t kHostMeasurementComment = 6;
inline constexpr uint16_t kHostExportMeasurement = 7;
inline constexpr uint16_t kHostCalculateMeasurement = 8;
inline constexpr uint16_t kHostDeleteMeasurement = 9;
inline constexpr uint16_t kHostModifiedFlag = 11;
inline constexpr uint16_t kHostSaveDocument = 17;
inline constexpr uint16_t kHostAddMeasurement = 18;
inline constexpr uint16_t kHostMeasurementVariable = 19;
inline constexpr uint16_t kHostSignalCount = 20;
inline constexpr uint16_t kHostSignalVariable = 21;
inline constexpr uint16_t kHostRecordCount = 23;
inline constexpr uint16_t kHostSampleRows = 24;
inline constexpr uint16_t kHostMinMax = 25;
inline constexpr uint16_t kHostReadDocumentVariable = 31;
inline constexpr uint16_t kHostWriteDocumentVariable = 32;

// The functions of this group, in number order.
inline constexpr uint16_t kDocumentFunctions[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 17, 18, 19, 20, 21, 23, 24, 25, 31, 32};

// The export formats of function 7: 0 text, 1 ".xy", 2 binary.
inline constexpr int32_t kScriptExportFormats = 3;

// What the document functions need of the main window. Each document window is named by its
// document.
class ScriptDocumentHost {
 public:
  virtual ~ScriptDocumentHost() = default;
  // The documents of the open document windows in window-list order.
  virtual std::vector<Document*> DocumentWindows() const = 0;
  // The document of the active document window; null when there is none.
  virtual Document* ActiveDocument() const = 0;
  // Opens a document (an empty name creates an untitled one; reuse brings an open window of the
  // file to the top); null when nothing was opened, after the main window's own message.
  virtual Document* OpenDocument(const std::string& name, bool reuse) = 0;
  // The main window's add-device command for the active document.
  virtual void AddDevice() = 0;
  // Saves the document as File > Save does (a document without a file asks for a name); false
  // when it was not saved.
  virtual bool SaveDocument(Document& document) = 0;
  // Asks the document's window to close (its own questions apply) and destroys it in any case.
  virtual void CloseDocumentWindow(Document& document) = 0;
  // Makes the document's window the active one.
  virtual void BringToTop(Document& document) = 0;
  // Closes the main window, which ends the program unless its close handling keeps it open.
  virtual void CloseMainWindow() = 0;
};

// Installs the host (null removes it); returns the previous one.
ScriptDocumentHost* SetScriptDocumentHost(ScriptDocumentHost* host);

// Installs the bodies of the functions in kDocumentFunctions.
void InstallDocumentFunctions();

}  // namespace qv::app
