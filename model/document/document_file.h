// Opening and saving documents.
//
// Opening fills an empty Document from a ".krx" file, or from a foreign file (archive, curve file,
// sound file) that an outside converter first turns into a temporary ".krx". Only metadata are
// read: sample data stay in the file and are located by offset and size.
//
// Saving runs the whole writer once in counting mode to learn the size, asks about the disk space,
// writes a temporary ".~kr" file beside the target, flushes it to disk and renames it over the
// target. The old document is never removed or truncated first: any failure keeps it as it was and
// removes the temporary file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "model/document/document.h"
#include "model/document/document_opening.h"
#include "model/measurement/time_stamp_rules.h"
#include "model/tff/tagged_file.h"

namespace qv {

// Expected document sizes above this show a progress window while saving.
inline constexpr uint32_t kSaveProgressThreshold = 0x800000;
inline constexpr char kTemporaryDocumentExtension[] = ".~kr";

// Kinds of foreign files; 0 takes the kind from the extension.
namespace ForeignFileKind {
constexpr int FromExtension = 0;
constexpr int Archive = 1;  // ".kra"
constexpr int Curves = 2;   // ".xy"
constexpr int Sound = 3;    // ".wav"
}  // namespace ForeignFileKind

// The converters' exit codes as they arrive here: the system passes only the low byte of an exit
// code, so the archive converter's 0x8002 (a document), 0x8003 (a curve file) and 0x8005 (a sound
// file) arrive as 2, 3 and 5.
namespace ConverterExit {
constexpr int Document = 0x8002 & 0xFF;
constexpr int Curves = 0x8003 & 0xFF;
constexpr int Sound = 0x8005 & 0xFF;
}  // namespace ConverterExit

// The outside converters are looked up here; the program's own folder unless set (tests set it).
// An empty folder restores the default. Returns the folder set before ("" for the default).
std::string SetConverterDirectory(std::string directory);
std::string ConverterDirectory();

// What the layers above the document model install so that documents can hold devices: making a
// device from its driver's description, and the device records, which belong to the device model
// (DeviceDocumentHooks, model/devicerecord/document_devices.h). Without them a document that holds a
// device can be neither read nor written, and says so.
struct DocumentHooks {
  // Creates the device of the driver, from its driver description, with its tree node under
  // "Devices"; null for an unknown driver.
  std::function<TreeNode*(Document&, const std::string& driver_id)> AddDevice;
  // Reads the rest of one device element into the device of node. The cursor stands inside the
  // element's general record, just after its driver Id; the handler leaves that record, and the
  // element's unread fields are skipped after it.
  std::function<bool(TffObject&, Document&, TreeNode*)> ReadDeviceSettings;
  // Writes one element of the devices array for the device that node carries.
  std::function<bool(TffObject&, TreeNode*)> WriteDeviceSettings;
};
// Installs hooks; returns the previous ones.
DocumentHooks SetDocumentHooks(DocumentHooks hooks);

// ---- opening ----------------------------------------------------------------------------------
// Each returns false when the file cannot be read; error (when given) then says why. What was read
// before a failure stays in the document: callers discard it. A document that opens with something
// to tell (cut short, damaged, bytes after it) is told of in a message box; with opening given,
// nothing is shown and opening receives what was read, what was left out and why, for the caller to
// tell (TellDocumentOpening).

// ".krx" (any case) is read directly, everything else through ImportForeignFile.
bool LoadFromFile(Document& document, const std::string& file_name, std::string* error = nullptr,
                  DocumentOpening* opening = nullptr);
// Reads a document file; on success the document is not marked modified.
bool LoadKrxFile(Document& document, const std::string& file_name, std::string* error = nullptr,
                 DocumentOpening* opening = nullptr);
// Converts a foreign file into a temporary document and reads that. On success the temporary
// document stays on disk as the document's TemporaryFileName and the document is untitled; every
// other temporary file is removed. Kind 0 with an unknown extension reads the file as a document.
bool ImportForeignFile(Document& document, const std::string& file_name, int kind, std::string* error = nullptr,
                       DocumentOpening* opening = nullptr);
// Reads the whole document from an open object.
bool ReadDocumentData(Document& document, TffObject& object, std::string* error = nullptr);

// For every measurement whose two reference dates are set and lie in one year, moves its start
// time and time stamps into that year (CorrectMeasurementYear of time_stamp_rules.h, which also
// offers CorrectYear). Marks the document modified and returns true when any date
// changed.
bool CorrectMeasurementYears(Document& document);

// ---- saving -----------------------------------------------------------------------------------

// Writes the whole document to an object open for writing or counting; a progress window is shown
// when expected_size is above the threshold.
bool WriteDocumentData(Document& document, TffObject& object, bool with_measurements, uint32_t expected_size,
                       std::string* error = nullptr);
// Saves safely through the temporary file. Changes nothing in the document besides the written
// measurements' SavedOffset.
bool SaveToFile(Document& document, const std::string& file_name, bool with_measurements,
                std::string* error = nullptr);
// The same without a progress window.
bool SaveToFileDirect(Document& document, const std::string& file_name, std::string* error = nullptr);
// The same without any window or question, for a save off the user interface's thread: a drive
// too short of space fails, and error says how short. Without measurements: the document's devices,
// views and properties only.
bool SaveToFileUnasked(Document& document, const std::string& file_name, std::string* error = nullptr,
                       bool with_measurements = true);
// Saves with measurements and reports a failure in a message box. On success the file becomes the
// document's file, its measurements read their samples from it (their temporary data files are
// deleted), a converted temporary document is removed and the document is titled and unmodified.
bool WriteDocument(Document& document, const std::string& file_name);

// What the document's window supplies to the File commands.
class DocumentWindow {
 public:
  virtual ~DocumentWindow() = default;
  // Reads the pending edits of the node's page into its item; false when an entry is invalid.
  virtual bool ApplyChanges(TreeNode* node) = 0;
  // The save dialog ("Save File as", default extension "krx", filter "KORAX Files|*.krx", asking
  // before overwriting), opened in the folder with the proposed name. False when cancelled.
  virtual bool ExecuteSaveDialog(const std::string& initial_directory, std::string& file_name) = 0;
  // The caption of another window of the program whose document is the file file_name (the same
  // file under any name), "" when no other window holds it.
  virtual std::string OtherWindowOnFile(const std::string& /*file_name*/) const { return ""; }
};

// Whether file_name is the file the document was opened from while that file ended early (it holds
// more than the document), or was read with one damaged count or length mended: LeftInFile says
// what.
bool WritesOverCutFile(const Document& document, const std::string& file_name);
// How the question before writing over such a file offers its No.
enum class CutFileChoice {
  YesNo,            // No saves nothing
  YesOtherName,     // No goes back to choosing a name
  YesSaveAsCancel,  // No saves under another name, Cancel saves nothing
};
// Asks before writing the document over file_name when that is the file it was opened from and
// the file ended early, naming what the file would lose. IDYES (also when there is nothing to
// ask), IDNO or IDCANCEL.
int AskBeforeWritingOverCutFile(const Document& document, const std::string& file_name, CutFileChoice choice);
// The name the save dialog proposes for a document opened from a file that ended early: beside it,
// "name (opened part).krx", numbered when that exists.
std::string NameBesideCutFile(const std::string& file_name);

// File > Save: Save As for an untitled document, otherwise the pending edits and WriteDocument. A
// document opened from a file that ends early (LeftInFile) is written over that file only when the
// user says Yes to the question that names what the file would lose; No saves under another name
// (Save As), Cancel saves nothing.
bool Save(Document& document, DocumentWindow& window);
// File > Save As: the pending edits, the save dialog in the "Data" folder, WriteDocument. For a
// document opened from a file that ended early the dialog proposes another name, and choosing that
// file asks first (No chooses again). A file that another window holds open is refused with a
// message naming that window, and the dialog opens again: two windows on one file would each write
// over what the other saved.
bool SaveAs(Document& document, DocumentWindow& window);

// The last steps of a save, replaceable so that tests can make them fail. Each returns false on
// failure. Empty members use the real operations.
struct DocumentSaveOperations {
  std::function<bool(TffObject& object)> close;  // flushes and closes the written object
  std::function<bool(const std::string& from, const std::string& to)> rename;
};
// Installs operations; returns the previous ones.
DocumentSaveOperations SetDocumentSaveOperations(DocumentSaveOperations operations);

}  // namespace qv
