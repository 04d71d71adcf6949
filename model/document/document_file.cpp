/*
 * Opens documents by choosing, from the extension or a given kind, between reading a file directly
 * and passing it through an outside converter first. A conversion writes a temporary document,
 * which then goes through the same LoadKrxFile as a directly opened one; an archive may need two
 * conversions in a row. Failures travel back as false with a sentence in error. The converter
 * folder and the installed document hooks are state shared by the whole program, and their setters
 * hand back the previous value so that a caller can restore it.
 */
#include "model/document/document_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>

#include "model/document/document_damage.h"
#include "model/document/document_file_internal.h"
#include "model/document/document_format.h"
#include "model/document/document_opening.h"
#include "model/document/measurement_records.h"
#include "model/document/view_records.h"
#include "model/files/disk_space.h"
#include "model/files/temporary_file.h"
#include "model/measurement/double_sample.h"
#include "model/measurement/measurement.h"
#include "model/measurement/time_stamp_rules.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/safe_file.h"

namespace qv {

namespace {

using detail::Fail;
using detail::Hooks;
using detail::Measurements;

std::string& ConverterDirectoryStore() {
  // One string for the whole program, created on first use. The reference lets
  // SetConverterDirectory write to it; empty stands for the default folder.
  static std::string directory;
  return directory;
}

// ---- converters -------------------------------------------------------------------------------

// Runs a converter with the source and destination names. False when it cannot be started.
bool RunConverter(const std::string& program, const std::vector<std::string>& arguments, int& exit_code) {
  return RunProgram(JoinPath(ConverterDirectory(), program), arguments, exit_code);
}

// The converters are programs of their own, which the suite does not bring: the reason says where one
// is looked for.
std::string NotStartedText(const std::string& program) {
  return "The converter \"" + program + "\" cannot be started: it is an outside program, not part of this suite, " +
         "looked for as \"" + JoinPath(ConverterDirectory(), program) + "\".";
}

// A fresh empty temporary file; a second attempt is made when the first gives no name.
bool MakeTemporary(tTemporaryFileName& file) {
  if (!file.GetName().empty()) return true;
  file.CreateName(false);
  return !file.GetName().empty();
}

// Reads the converted document; on success it stays on disk as the document's temporary file.
bool LoadConverted(Document& document, tTemporaryFileName& converted, std::string* error, DocumentOpening* opening) {
  if (!LoadKrxFile(document, converted.GetName(), error, opening)) return false;
  // Keeping the file is decided only after the read succeeded. Before that it is still an ordinary
  // temporary file, so a failed read leaves nothing behind that the document would have to own.
  converted.SetKeep(true);
  document.TemporaryFileName = converted.GetName();
  document.Untitled = true;
  return true;
}

// Converts source with a converter that answers 0 for a document, then reads the result.
bool ConvertAndLoad(Document& document, const char* program, const std::string& source, std::string* error,
                    DocumentOpening* opening) {
  tTemporaryFileName converted;
  if (!MakeTemporary(converted)) return Fail(error, "No temporary file can be created for the conversion.");
  int code = -1;
  if (!RunConverter(program, {source, converted.GetName()}, code))
    return Fail(error, NotStartedText(program));
  // Zero is the only success here, unlike the archive converter, whose success codes are 2, 3 and
  // 5.
  if (code != 0) return Fail(error, std::string("The converter \"") + program + "\" failed with code " +
                                        std::to_string(code) + ".");
  return LoadConverted(document, converted, error, opening);
}

// Unpacks the archive and lets the exit code say what came out. A document is read at once; curves
// or sound need a second converter. Code 3, for example, runs xy2krx on the unpacked file, and the
// result of that run becomes the document's temporary file. Code 0 is not among the expected
// answers and is reported as a failure.
bool ImportArchive(Document& document, const std::string& source, std::string* error, DocumentOpening* opening) {
  tTemporaryFileName unpacked;
  if (!MakeTemporary(unpacked)) return Fail(error, "No temporary file can be created for the conversion.");
  int code = -1;
  if (!RunConverter("kra", {"-x", source, unpacked.GetName()}, code))
    return Fail(error, NotStartedText("kra"));
  switch (code) {
    case ConverterExit::Document:
      return LoadConverted(document, unpacked, error, opening);
    case ConverterExit::Curves:
      // The unpacked file must exist until the second converter has read it, which holds because
      // its owner lives in this function until the call returns.
      return ConvertAndLoad(document, "xy2krx", unpacked.GetName(), error, opening);
    case ConverterExit::Sound:
      return ConvertAndLoad(document, "wav2krx", unpacked.GetName(), error, opening);
    default:
      return Fail(error, "The converter \"kra\" failed with code " + std::to_string(code) + ".");
  }
}

}  // namespace

std::string SetConverterDirectory(std::string directory) {
  std::string previous = std::move(ConverterDirectoryStore());
  ConverterDirectoryStore() = std::move(directory);
  return previous;
}

std::string ConverterDirectory() {
  const std::string& directory = ConverterDirectoryStore();
  // Decided at each call, so a folder set later applies from the next conversion on.
  return directory.empty() ? ProgramDirectory() : directory;
}

// Replaces the whole set rather than merging it: a member left empty in hooks is empty afterwards,
// whatever was installed before.
DocumentHooks SetDocumentHooks(DocumentHooks hooks) {
  DocumentHooks previous = std::move(Hooks());
  Hooks() = std::move(hooks);
  return previous;
}

bool LoadFromFile(Document& document, const std::string& file_name, std::string* error, DocumentOpening* opening) {
  if (HasExtension(file_name, ".krx")) return LoadKrxFile(document, file_name, error, opening);
  return ImportForeignFile(document, file_name, ForeignFileKind::FromExtension, error, opening);
}

bool ImportForeignFile(Document& document, const std::string& file_name, int kind, std::string* error,
                       DocumentOpening* opening) {
  // An explicit kind wins over the extension: kind 1 sends even a ".wav" name to the archive
  // converter.
  if (kind == ForeignFileKind::FromExtension) {
    if (HasExtension(file_name, ".kra")) {
      kind = ForeignFileKind::Archive;
    } else if (HasExtension(file_name, ".xy")) {
      kind = ForeignFileKind::Curves;
    } else if (HasExtension(file_name, ".wav")) {
      kind = ForeignFileKind::Sound;
    } else {
      // Read in place, without a converter, so the document gets no temporary file and is not made
      // untitled here.
      return LoadKrxFile(document, file_name, error, opening);
    }
  }
  // The converter is a separate process, so it gets a name that does not depend on the current
  // folder.
  const std::string source = AbsolutePath(file_name);
  // A converter given a file it cannot read would only report its exit code.
  if (const std::string why = WhyFileIsUnreadable(source); !why.empty()) return Fail(error, "The file " + why + ".");
  switch (kind) {
    case ForeignFileKind::Archive:
      return ImportArchive(document, source, error, opening);
    case ForeignFileKind::Curves:
      return ConvertAndLoad(document, "xy2krx", source, error, opening);
    case ForeignFileKind::Sound:
      return ConvertAndLoad(document, "wav2krx", source, error, opening);
    default:
      // Reached only with an explicit kind outside 1 to 3, such as 4.
      return Fail(error, "Unknown kind of file to import.");
  }
}

bool CorrectMeasurementYears(Document& document) {
  bool changed = false;
  for (tMeasurementNode* m : Measurements(document)) {
    // The lambda returns a reference, so the correction changes each stamp's Time in place. The
    // loop goes on after the first change because every measurement is judged by its own dates.
    if (CorrectMeasurementYear(m->SetupTime, m->SavedTime, m->StartTime, m->TimeStamps,
                               [](tMeasTimeStamp& stamp) -> double& { return stamp.Time; }))
      changed = true;
  }
  // Set only on a change and never cleared, so an earlier modified mark survives a call that
  // corrects nothing.
  if (changed) document.Modified = 1;
  return changed;
}

}  // namespace qv
