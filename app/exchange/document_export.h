// The export command of a document window: depending on the selected tree node it exports one
// measurement, the merge of the document's complete measurements, or a device's parameter set, into
// a file chosen in a save dialog. The remembered dialog state is kept under "Export\Measurement".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deviceops/paramexport/parameter_export.h"
#include "model/device/device.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/measurement/measurement.h"
#include "model/ui/ui_services.h"

namespace qv::app {

// The settings key of the remembered export dialog state (both dialogs store it, the measurement
// dialog reads it).
inline constexpr const char* kExportDialogKey = "Export\\Measurement";
// Texts 1150 and 1142 of the string table.
inline constexpr const char* kExportErrorText = "Error during attempt to export ";
inline constexpr const char* kErrorCaption = "Error";

// Writes a device's parameter set in the format of the device export dialog's filter index
// (kParameterReport, kParameterCan, kParameterXy). It must leave no file behind when it fails, and
// then says why in error. The program installs the device operations' ExportParameterSet; without
// one a device export fails and is reported.
using ParameterSetExporter =
    std::function<bool(tDevice& device, const std::string& file_name, int32_t filter_index, std::string* error)>;
// Installs the exporter (empty for none); returns the previous one.
ParameterSetExporter SetParameterSetExporter(ParameterSetExporter exporter);

// Whether a measurement takes part in the merge of a document's measurements: a sample interval
// other than 0, samples, a counter as its first signal and at least one signal with bytes.
bool QualifiesForExportMerge(const tMeasurement& measurement);

// The document's qualifying measurements in tree order, the first one with the smallest sample
// interval moved to the front (of equal ones the earliest).
std::vector<const tMeasurement*> CollectExportList(const Document& document);
// The merge of that list; null for fewer than two, or when the merge gives nothing.
std::unique_ptr<tMeasurement> CollectExportMeasurements(const Document& document);

// The name the export dialog proposes: the document's file name without its folder, its extension
// replaced by the default extension; "*." and the extension for a document without a file of its
// own.
std::string ProposedExportName(const Document& document, const std::string& default_ext);

// The command with the two save dialogs of one document window, which keep their state between
// uses as the window's dialogs do.
class DocumentExport {
 public:
  DocumentExport();

  // Exports as the selected node says. True after a successful export, after a cancelled dialog and
  // after an export the user cancelled in its progress window (the status bar says so and what
  // became of the file); false when there is nothing to export, when the pending edits are refused, and when the
  // export fails (a message box then names the window's caption, and for a device's parameter set
  // the reason on a line of its own; the writers leave no partial file,
  // and a file of that name that was there before stays as it was).
  bool ExportMeasurements(Document& document, DocumentWindow& window, const std::string& caption);

  tFileDialog measurement_dialog;
  tFileDialog device_dialog;
};

}  // namespace qv::app
