// Saving what a logger recorded as measurement documents (".krx"): the stored parameter document and
// the recorded memory ranges are copied out of the logger in chunks into temporary files, under a
// progress window that can cancel; the parameter document becomes the document, the builders of
// logger_measurements.h add the measurements, and the document is written safely. Several
// sub-measurements become one document each ("Run #01.krx", ...) or one document with the
// sub-measurement number of every row ("SegmentInfo"). Nothing is written to the logger.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "deviceops/readout/logger_client.h"
#include "deviceops/readout/logger_measurements.h"
#include "model/files/binary_file.h"
#include "model/ui/ui_services.h"

namespace qv {

// The texts of the saving.
namespace LoggerSaveText {
inline constexpr char kProgress[] = " saved";
inline constexpr char kSpeedUnit[] = "KB/s";
inline constexpr uint32_t kSpeedDivisor = 1024;
inline constexpr char kRescueFailedBegin[] = "Rescue attempt failed: Cannot load '";
inline constexpr char kRescueFailedEnd[] = "'!";
inline constexpr char kCaption[] = "KORAX";
// Settings: the document loaded when the logger's parameter document is unusable, and the script
// run on every saved document.
inline constexpr char kOptionsKey[] = "Options";
inline constexpr char kDefaultParameters[] = "DefaultLoggerParameters";
inline constexpr char kScriptKey[] = "Script";
inline constexpr char kReadMeasurementScript[] = "ReadMeasurement";
}  // namespace LoggerSaveText

// Free space asked for beyond the copied bytes.
inline constexpr uint64_t kSaveSpareBytes = 1048576;

// The chunk of one logger read for a copy of total bytes: the next multiple of 1024 above total /
// 500, but at least 10240 (or total, when smaller).
uint32_t SaveChunkSize(uint64_t total);

// The target of record i of count in separate documents: the first name for a single record; the
// i-th name when the list holds more than one and more than i; else the base of the first name (cut
// at its last "." and then its last "#", trimmed) + " #" + i + 1 in as many digits as count needs
// + ".krx". The cuts look only at the file name, never into the folders.
std::string SeparateDocumentName(const std::vector<std::string>& names, uint32_t i, uint32_t count);

// The progress window of a save and whether the copy was stopped (by the user, a failed read or
// write, or a refused disk-space question). Without a window a copy cannot be cancelled.
struct tSaveProgress {
  std::unique_ptr<TProgressForm> Form;
  bool Cancelled = false;
  // The logger stopped answering (a read failed or came back short): the copy was cut off by it.
  bool LoggerSilent = false;
  void Advance(uint32_t n);
};

// Appends length bytes of logger memory from address to the open file, chunk bytes per read;
// nothing once the progress is cancelled. A failed read or write cancels it; a failed read also
// marks the logger silent.
void CopyLoggerRange(tSaveProgress& progress, tBinaryFile& file, LoggerClient& client, uint32_t handle,
                     uint32_t address, uint32_t length, uint32_t chunk);

// Runs the read-out script on a saved document: the script file, the saved document's file name as
// its argument, and the document loaded from it (which the script may change).
using ReadMeasurementScriptRunner =
    std::function<void(const std::string& script, const std::string& document_file, Document& document)>;

struct tSaveMeasurementRequest {
  LoggerClient* Client = nullptr;
  uint32_t Handle = 0;
  bool MX40P = false;
  tLoggerMeasurementSource Source;  // description, comment, one-file flag, saved time
  // The first record to save (one of the description's blocks, or its whole-memory record) and the
  // number of consecutive records (1 for the whole memory).
  const MX40BlockData2* First = nullptr;
  uint32_t Count = 1;
  std::vector<std::string> Names;  // target files, at least one
  bool RunScript = false;
  ReadMeasurementScriptRunner ScriptRunner;
  // Receives, when given, where the logger's recorded channels and the parameter set disagree: one
  // line per cycle, empty when they agree.
  std::string* ChannelNotes = nullptr;
};

// Copies, builds and writes the documents; true when every step succeeded. Documents written for
// earlier sub-measurements stay when a later one fails or is cancelled; the temporary files are
// removed whatever the outcome, and no document is written from a copy that was cut off.
// logger_silent (when given) tells whether a failure came from the logger no longer answering.
bool SaveLoggerMeasurement(const tSaveMeasurementRequest& request, bool* logger_silent = nullptr);

}  // namespace qv
