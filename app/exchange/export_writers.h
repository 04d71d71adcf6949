// The measurement export: one measurement (from a document, or merged from several) written as a
// tab-separated text file, as a Kurvoskriber ".xy" file, or as its raw sample records.
//
// Every writer returns true or false and shows no message; the calling command reports a failure.
// The file is written beside its target and renamed over it when complete, so a failure or a cancel
// leaves no partial export behind and keeps a file that was there before.
#pragma once

#include <cstdint>
#include <string>

#include "model/measurement/measurement.h"

namespace qv::app {

// The filter indexes of the export dialog ("Text Files (*.txt)", "Kurvoskriber Files (*.xy)",
// "Binary Files (*.bin)").
inline constexpr int32_t kExportText = 1;
inline constexpr int32_t kExportXy = 2;
inline constexpr int32_t kExportBinary = 3;

// What an export file holds, for the sentence that ends the command.
struct ExportedFile {
  uint64_t rows = 0;     // sample records
  size_t signal_count = 0;  // not "signals", which Qt defines as a keyword
  uint64_t bytes = 0;    // the file's size
  bool cancelled = false;  // nothing written because the user cancelled it in the progress window
  std::string failure;     // why nothing was written, when the writer can say ("" otherwise)
};

// Writes the measurement in the format of the filter index; any other index (and a null
// measurement) writes nothing and gives false. When written, what the file holds goes to exported
// (may be null); when not, whether the user cancelled it.
bool WriteExportFile(const tMeasurement* measurement, const std::string& fileName, int32_t filterIndex,
                     ExportedFile* exported = nullptr);

// The sentence that ends the export command: the file, its rows and signals, its size.
std::string ExportSentence(const std::string& fileName, const ExportedFile& exported);
// The sentence of an export the user cancelled: the file that was there before keeps its contents,
// or none was written.
std::string ExportCancelledSentence(const std::string& fileName, bool existed);

// Names and units in two header lines, then one line per sample record with every signal's decoded
// value; tab-separated, CR LF line ends, the decimal separator of the user's regional settings.
// cancelled (may be null) tells whether a false result is the user's Cancel in the progress window.
bool WriteTextExport(const tMeasurement& measurement, const std::string& fileName, bool* cancelled = nullptr);
// The same with a given decimal separator.
bool WriteTextExport(const tMeasurement& measurement, const std::string& fileName, char decimalSeparator,
                     bool* cancelled = nullptr);

// The ".xy" file: fixed header, signal descriptors, display records, record list and data records.
// Needs a computed time signal first, no further counter signal and only types the format knows.
// cancelled as for the text.
bool WriteXyExport(const tMeasurement& measurement, const std::string& fileName, bool* cancelled = nullptr);

// The measurement's sample records exactly as stored, without a header. No progress window: the
// copy runs beside the window's thread (UserInterface::RunBesideWindows).
bool WriteBinaryExport(const tMeasurement& measurement, const std::string& fileName);

// The per-signal codes of the ".xy" format: bytes of a sample (0 for types the format cannot hold),
// the type code (the width, plus 128 for signed integers; floats 5, 8, 10) and the flags (1 rising,
// else 2 falling; +16 time signal; +0x800 counter).
uint16_t XySampleWidth(const tMeasSignal& signal);
uint16_t XyTypeCode(const tMeasSignal& signal);
uint16_t XySignalFlags(const tMeasSignal& signal);

}  // namespace qv::app
