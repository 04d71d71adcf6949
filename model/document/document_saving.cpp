// Saving documents: the writer of the whole document, the safe save through a temporary file beside
// the target, and the File commands Save and Save As with their questions before a file that was
// opened incomplete or damaged is written over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "model/document/document_file.h"
#include "model/document/document_file_internal.h"
#include "model/document/document_format.h"
#include "model/document/measurement_records.h"
#include "model/document/view_records.h"
#include "model/files/disk_space.h"
#include "model/files/temporary_file.h"
#include "model/measurement/measurement.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/desktop_text.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace qv {

namespace {

using detail::Fail;
using detail::Hooks;
using detail::kCaptionWarning;
using detail::Measurements;

// Texts of the program's string table.
constexpr char kTextOfFileSaved[] = "of file saved";    // 1450
constexpr char kTextMegabytesPerSecond[] = "MB/s";      // 1449
constexpr char kTextCannotCreateFile[] = "Cannot create file ";  // 1140
constexpr char kTextExclamation[] = "!";                // 1141
constexpr char kCaptionError[] = "Error";               // 1142
constexpr uint32_t kProgressUnit = 1048576;

DocumentSaveOperations& SaveOperations() {
  static DocumentSaveOperations operations;
  return operations;
}


// Holds the progress window of a write; at the end it shows 100 % and closes the window, on every
// way out.
class TProgress {
 public:
  ~TProgress() {
    if (form) form->SetProgress(form->Total);
  }
  std::unique_ptr<TProgressForm> form;
};

bool WriteDevices(Document& document, TffObject& object, std::string* error) {
  TreeNode* root = document.DevicesRoot();
  if (root->ChildCount() == 0) return true;
  const DocumentHooks& handlers = Hooks();
  if (!handlers.WriteDeviceSettings) return Fail(error, "No writer for the document's devices is installed.");
  object.WriteNumber(DocumentField::Devices);
  object.WriteNumber(static_cast<uint32_t>(root->ChildCount()));
  for (size_t i = 0; i < root->ChildCount(); ++i) {
    if (!handlers.WriteDeviceSettings(object, root->Child(i)))
      return Fail(error, "The settings of device " + std::to_string(i + 1) + " cannot be written.");
  }
  return true;
}

bool WriteMeasurements(Document& document, TffObject& object, TProgressForm* progress, std::string* error) {
  const std::vector<tMeasurementNode*> list = Measurements(document);
  object.WriteNumber(DocumentField::Measurements);
  object.WriteNumber(static_cast<uint32_t>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    tMeasurement& m = *list[i];
    // Positions in the file are 32-bit: sample data that would end beyond them cannot be placed.
    if (object.counting && uint64_t{object.byteCount} + m.Data.DataSize > kTffInvalidNumber - 1)
      return Fail(error, "The document would be larger than 4 GiB, which its format cannot hold.");
    // Samples in a file that another program rewrote since they were found there are no longer at
    // their place: copying them would store that file's bytes as this measurement's samples.
    if (m.NoDataBlock == 0 && m.Data.DataSize != 0 && m.Data.DataFileRewritten())
      return Fail(error, "The sample data of measurement " + std::to_string(i + 1) + " cannot be copied: " +
                             m.Data.RewrittenReason() + ".");
    if (!WriteMeasurementBlock(object, m, progress))
      return Fail(error, "The sample data of measurement " + std::to_string(i + 1) + " cannot be copied.");
  }
  return true;
}

bool DefaultClose(TffObject& object) {
  const std::string name = object.name;
  if (!object.Close()) return false;
  // The data must be on the disk before the new file takes the old one's place.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

bool DefaultRename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  // Best effort: make the new directory entry durable as well.
  std::string directory = DirectoryPart(to);
  const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return true;
}

bool IsTemporaryExtension(const std::string& file_name) {
  const std::string extension = ExtensionPart(file_name);
  return extension.size() > 1 && extension[1] == '~';
}

// An existing target must be writable: without any write permission it counts as read-only
// (also for a privileged user), and it must open for appending without being changed.
bool TargetWritable(const std::string& file_name, mode_t& mode, bool& exists) {
  struct stat st;
  exists = ::stat(file_name.c_str(), &st) == 0;
  if (!exists) return true;
  mode = st.st_mode & 07777;
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return false;
  const int fd = ::open(file_name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// How a save may speak to the user: a progress window for large files and the question when the
// drive looks too small; only the question; or not at all (off the user interface's thread).
enum class SaveDialogs { ProgressAndQuestion, Question, None };

// Saves through the temporary file. A name that is a symbolic link stays one: the file it leads to
// is written (its temporary file beside it, renamed there).
// content_failed (when given) is set when the document itself cannot be written (the counting pass
// fails: samples that are gone, a size the format cannot hold), before any file is touched.
bool SaveThroughTemporary(Document& document, const std::string& name, bool with_measurements, SaveDialogs dialogs,
                          std::string* error, bool* content_failed = nullptr) {
  const std::string file_name = FileBehindLinks(name);
  if (IsTemporaryExtension(name) || IsTemporaryExtension(file_name))
    return Fail(error, "Documents are never saved under a name whose extension begins with \"~\".");
  mode_t mode = 0;
  bool exists = false;
  if (!TargetWritable(file_name, mode, exists))
    return Fail(error, "\"" + TextFromDesktopName(DesktopName(file_name)) + "\" is read-only or in use.");

  TffObject object;
  object.BeginCount();
  if (!WriteDocumentData(document, object, with_measurements, 0, error)) {
    if (content_failed) *content_failed = true;
    return false;
  }
  const uint32_t needed = RoundToClusterSize(file_name, object.byteCount);
  object.Close();
  if (dialogs == SaveDialogs::None) {
    std::string shortage;
    if (!EnoughDiskSpace(file_name, needed, &shortage))
      return Fail(error, shortage);
  } else if (!CheckDiskSpace(file_name, needed)) {
    return Fail(error, "There is not enough space on the drive.");
  }

  const std::string temporary = ChangeExtension(file_name, kTemporaryDocumentExtension);
  struct stat st;
  // A read-only leftover of an earlier attempt becomes writable.
  if (::stat(temporary.c_str(), &st) == 0) ::chmod(temporary.c_str(), (st.st_mode & 07777) | S_IWUSR);
  if (!object.Create(temporary)) {
    ::unlink(temporary.c_str());
    return Fail(error, "The temporary file \"" + temporary + "\" cannot be created.");
  }
  const DocumentSaveOperations& operations = SaveOperations();
  bool ok =
      WriteDocumentData(document, object, with_measurements, dialogs == SaveDialogs::ProgressAndQuestion ? needed : 0, error);
  if (!ok) {
    object.Close();
  } else if (!(operations.close ? operations.close(object) : DefaultClose(object))) {
    ok = Fail(error, "The document cannot be written completely to \"" + temporary + "\".");
  } else {
    if (exists) ::chmod(temporary.c_str(), mode);
    ok = operations.rename ? operations.rename(temporary, file_name) : DefaultRename(temporary, file_name);
    if (!ok)
      Fail(error, "\"" + TextFromDesktopName(DesktopName(file_name)) + "\" cannot be replaced by the new document.");
    // Measurements that read their samples from the file replaced now read this program's own file.
    if (ok) {
      for (tMeasurementNode* m : Measurements(document)) {
        std::error_code failed;
        if (!m->Data.StampedFile.empty() && (m->Data.StampedFile == file_name ||
                                             std::filesystem::equivalent(m->Data.StampedFile, file_name, failed)))
          m->Data.NoteDataFile();
      }
    }
  }
  if (!ok) {
    // Whichever write met the full disk first, the user learns that it is full and where.
    if (IsDiskFullError(object.WriteError())) {
      Fail(error, DiskFullText("the document", temporary) + (error && !error->empty() ? " " + *error : ""));
    } else if (error && error->empty()) {
      *error = "The document cannot be written to \"" + temporary + "\".";
    }
    ::unlink(temporary.c_str());
  }
  return ok;
}

}  // namespace

DocumentSaveOperations SetDocumentSaveOperations(DocumentSaveOperations operations) {
  DocumentSaveOperations previous = std::move(SaveOperations());
  SaveOperations() = std::move(operations);
  return previous;
}

bool WriteDocumentData(Document& document, TffObject& object, bool with_measurements, uint32_t expected_size,
                       std::string* error) {
  TProgress progress;
  if (expected_size > kSaveProgressThreshold) {
    progress.form = CurrentUserInterface().CreateProgressForm();
    if (progress.form) progress.form->Start(kTextOfFileSaved, expected_size, kProgressUnit, kTextMegabytesPerSecond);
  }
  if (!object.WriteMagic()) return Fail(error, "The document cannot be written.");
  // The results of the single writes show in the file's state and in the closing write.
  object.WriteBytes(kDocumentFormatBlock, kDocumentFormatBlockSize);
  WriteDocumentHeader(object);
  if (!WriteDevices(document, object, error)) return false;
  if (with_measurements && !WriteMeasurements(document, object, progress.form.get(), error)) return false;
  WriteOnlineRecordingOptions(object, document.RecordingOptions);
  if (!document.Views.empty()) {
    object.WriteNumber(DocumentField::Views);
    object.WriteNumber(static_cast<uint32_t>(document.Views.size()));
    for (const tViewItem& view : document.Views) {
      if (!WriteViewItem(object, view)) return Fail(error, "The views of the document cannot be written.");
    }
  }
  WritePropertyMap(object, DocumentField::Properties, document.Properties);
  if (!object.WriteNumber(0)) return Fail(error, "The document cannot be written.");
  return true;
}

bool SaveToFile(Document& document, const std::string& file_name, bool with_measurements, std::string* error) {
  return SaveThroughTemporary(document, file_name, with_measurements, SaveDialogs::ProgressAndQuestion, error);
}

bool SaveToFileDirect(Document& document, const std::string& file_name, std::string* error) {
  return SaveThroughTemporary(document, file_name, true, SaveDialogs::Question, error);
}

bool SaveToFileUnasked(Document& document, const std::string& file_name, std::string* error,
                       bool with_measurements) {
  return SaveThroughTemporary(document, file_name, with_measurements, SaveDialogs::None, error);
}

bool WriteDocument(Document& document, const std::string& file_name) {
  std::string why;
  bool content_failed = false;
  if (!SaveThroughTemporary(document, file_name, true, SaveDialogs::ProgressAndQuestion, &why, &content_failed)) {
    // A document that cannot be written anywhere (its samples are gone) says so first: the file
    // itself could have been created.
    const std::string text =
        content_failed && !why.empty()
            ? why + " Nothing has been written to \"" + TextFromDesktopName(DesktopName(file_name)) + "\"."
            : kTextCannotCreateFile + TextFromDesktopName(DesktopName(file_name)) + kTextExclamation +
                  (why.empty() ? std::string() : "\n" + why);
    CurrentUserInterface().MessageBox(text, kCaptionError, MB_OK | MB_ICONERROR);
    return false;
  }
  for (tMeasurementNode* m : Measurements(document)) {
    if (!m->Data.SourceFileName.empty() || m->Data.SavedOffset == 0) continue;
    m->DeleteDataFile();
    m->Data.DataFileName = file_name;
    m->Data.DataOffset = m->Data.SavedOffset;
    m->Data.SavedOffset = 0;
    m->Data.NoteDataFile();
  }
  document.FileName = file_name;
  if (!document.TemporaryFileName.empty()) {
    RemoveTemporaryFile(document.TemporaryFileName);
    document.TemporaryFileName.clear();
  }
  document.Untitled = false;
  document.Modified = 0;
  document.LeftInFile.clear();
  document.LeftInFileEnd = Document::FileEnd::Early;
  return true;
}

bool WritesOverCutFile(const Document& document, const std::string& file_name) {
  if (document.LeftInFile.empty() || document.FileName.empty()) return false;
  std::error_code failed;
  if (std::filesystem::equivalent(file_name, document.FileName, failed)) return true;
  return !failed && file_name == document.FileName;
}

int AskBeforeWritingOverCutFile(const Document& document, const std::string& file_name, CutFileChoice choice) {
  if (!WritesOverCutFile(document, file_name)) return IDYES;
  // The file holds more than the document: writing over it would lose that without a word.
  const std::string name = "\"" + TextFromDesktopName(DesktopName(document.FileName)) + "\"";
  std::string text;
  switch (document.LeftInFileEnd) {
    case Document::FileEnd::BytesAfter:
      text = name + " holds more than its document: " + document.LeftInFile + ". Saving over it replaces the " +
             "file with the document, and the file loses those bytes.";
      break;
    case Document::FileEnd::Zeros:
      text = name + " ends in zero bytes where its end was never written, and not all of it could be opened: " +
             document.LeftInFile + ". Saving over it replaces the file with what was opened, and the file loses " +
             "the rest.";
      break;
    case Document::FileEnd::ZerosReadAsEnd:
      text = name + " ends in zero bytes: " + document.LeftInFile + ". Saving over it replaces the file with " +
             "what was opened, and the file loses the zeros and whatever they stand for.";
      break;
    case Document::FileEnd::OneNumberDamaged:
      text = name + " is damaged: " + document.LeftInFile + ". Saving over it replaces the file with the document " +
             "as it was opened, read with that number mended.";
      break;
    case Document::FileEnd::Damaged:
      text = name + " is damaged, and only what reads whole before the damage could be opened; left out is " +
             document.LeftInFile + ". Saving over it replaces the file with what was opened, and the file loses " +
             "the rest.";
      break;
    case Document::FileEnd::Early:
      text = name + " ended early when it was opened, and not all of it could be opened: " + document.LeftInFile +
             ". Saving over it replaces the file with what was opened, and the file loses the rest.";
      break;
  }
  text += "\n\nSave over " + name + " all the same?";
  uint32_t buttons = MB_YESNO;
  if (choice == CutFileChoice::YesSaveAsCancel) {
    text += " Choose No to save under another name.";
    buttons = MB_YESNOCANCEL;
  } else if (choice == CutFileChoice::YesOtherName) {
    text += " Choose No to choose another name.";
  }
  return CurrentUserInterface().MessageBox(text, kCaptionWarning, buttons | MB_ICONWARNING | MB_DEFBUTTON2);
}

std::string NameBesideCutFile(const std::string& file_name) {
  const std::string extension = ExtensionPart(file_name);
  const std::string stem = file_name.substr(0, file_name.size() - extension.size());
  for (int n = 1;; ++n) {
    const std::string name = stem + " (opened part" + (n == 1 ? std::string() : " " + std::to_string(n)) + ")" +
                             (extension.empty() ? std::string(".krx") : extension);
    std::error_code failed;
    if (!std::filesystem::exists(name, failed) && !failed) return name;
    if (n == 1000) return name;  // the dialog's own question takes over
  }
}

bool Save(Document& document, DocumentWindow& window) {
  if (document.Untitled) return SaveAs(document, window);
  if (document.Selected() && !window.ApplyChanges(document.Selected())) return false;
  switch (AskBeforeWritingOverCutFile(document, document.FileName, CutFileChoice::YesSaveAsCancel)) {
    case IDYES:
      return WriteDocument(document, document.FileName);
    case IDNO:
      return SaveAs(document, window);
    default:
      return false;
  }
}

bool SaveAs(Document& document, DocumentWindow& window) {
  if (document.Selected() && !window.ApplyChanges(document.Selected())) return false;
  // A document opened from a file that ended early is not proposed to go back over that file; one
  // that opened whole (bytes after it, or one damaged number mended) is proposed under its own name,
  // over which a save asks first.
  const bool opened_whole = document.LeftInFileEnd == Document::FileEnd::BytesAfter ||
                            document.LeftInFileEnd == Document::FileEnd::OneNumberDamaged;
  std::string file_name = document.LeftInFile.empty() || opened_whole ? document.FileName
                                                                      : NameBesideCutFile(document.FileName);
  for (;;) {
    if (!window.ExecuteSaveDialog(GetDirectory("Data"), file_name)) return false;
    const std::string other = window.OtherWindowOnFile(file_name);
    if (!other.empty()) {
      CurrentUserInterface().MessageBox("\"" + TextFromDesktopName(DesktopName(file_name)) +
                                            "\" is open in the window \"" + other +
                                            "\". Close that window first, or save under another name.",
                                        kCaptionWarning, MB_OK | MB_ICONWARNING);
      continue;
    }
    const int answer = AskBeforeWritingOverCutFile(document, file_name, CutFileChoice::YesOtherName);
    if (answer == IDYES) break;
    if (answer != IDNO) return false;
  }
  return WriteDocument(document, file_name);
}

}  // namespace qv
