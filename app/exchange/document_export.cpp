#include "app/exchange/document_export.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "app/exchange/export_writers.h"
#include "app/exchange/measurement_merge.h"
#include "gui/core/file_filter.h"
#include "model/settings/config.h"
#include "platform/paths.h"

namespace qv::app {

namespace {

ParameterSetExporter& Exporter() {
  static ParameterSetExporter exporter;
  return exporter;
}

// The measurements of the document in tree order.
std::vector<const tMeasurement*> DocumentMeasurements(const Document& document) {
  std::vector<const tMeasurement*> list;
  const TreeNode* root = document.MeasurementsRoot();
  for (size_t i = 0; i < root->ChildCount(); ++i) {
    if (const tMeasurement* m = document.GetMeasurement(root->Child(i))) list.push_back(m);
  }
  return list;
}

// The extension of the filter at the 1-based index when its first pattern is a plain "*.ext"; the
// given fallback for "*.*", a pattern with wildcards in its extension, or an index out of range.
std::string FilterExtension(const std::string& filter, int32_t index, const std::string& fallback) {
  const std::vector<gui::FileFilterEntry> entries = gui::ParseFileFilter(filter);
  if (index < 1 || size_t(index) > entries.size() || entries[size_t(index) - 1].patterns.empty()) return fallback;
  const std::string& first = entries[size_t(index) - 1].patterns.front();
  const bool plain = first.size() > 2 && first.compare(0, 2, "*.") == 0 && first.find_first_of("*?", 2) == std::string::npos;
  return plain ? first.substr(2) : fallback;
}

// The 1-based index of the filter's first file type whose first pattern is "*." and the extension;
// 1 when there is none.
int32_t FilterIndexOf(const std::string& filter, const std::string& extension) {
  const std::vector<gui::FileFilterEntry> entries = gui::ParseFileFilter(filter);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (FilterExtension(filter, static_cast<int32_t>(i + 1), "") == extension) return static_cast<int32_t>(i + 1);
  }
  return 1;
}

// The file type a typed name asks for: the filter's type of the name's extension, compared without
// regard to case, so that "run.can" is written as a CAN description whatever type the list still
// showed; the type chosen in the dialog when the name has none of the filter's extensions.
int32_t FilterIndexForName(const std::string& filter, const std::string& name, int32_t chosen) {
  const size_t count = gui::ParseFileFilter(filter).size();
  for (size_t i = 0; i < count; ++i) {
    const std::string extension = FilterExtension(filter, static_cast<int32_t>(i + 1), "");
    if (!extension.empty() && HasExtension(name, "." + extension)) return static_cast<int32_t>(i + 1);
  }
  return chosen;
}

}  // namespace

ParameterSetExporter SetParameterSetExporter(ParameterSetExporter exporter) {
  return std::exchange(Exporter(), std::move(exporter));
}

bool QualifiesForExportMerge(const tMeasurement& m) {
  if (m.SampleInterval.Get(0) == 0.0 || m.SampleCount == 0) return false;
  if (m.Signals.empty() || m.Signals[0].DataType != SampleType::Counter) return false;
  for (const tMeasSignal& signal : m.Signals) {
    if (signal.SampleSize != 0) return true;
  }
  return false;
}

std::vector<const tMeasurement*> CollectExportList(const Document& document) {
  std::vector<const tMeasurement*> list;
  for (const tMeasurement* m : DocumentMeasurements(document)) {
    if (QualifiesForExportMerge(*m)) list.push_back(m);
  }
  if (list.size() < 2) return list;
  size_t shortest = 0;
  for (size_t k = 1; k < list.size(); ++k) {
    if (list[k]->SampleInterval.Get(0) < list[shortest]->SampleInterval.Get(0)) shortest = k;
  }
  const tMeasurement* first = list[shortest];
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(shortest));
  list.insert(list.begin(), first);
  return list;
}

std::unique_ptr<tMeasurement> CollectExportMeasurements(const Document& document) {
  const std::vector<const tMeasurement*> list = CollectExportList(document);
  if (list.size() < 2) return nullptr;
  return MergeMeasurements(list.data(), static_cast<int32_t>(list.size()));
}

std::string ProposedExportName(const Document& document, const std::string& default_ext) {
  std::string name;
  if (!document.Untitled) name = ChangeExtension(FileNamePart(document.FileName), "." + default_ext);
  return name.empty() ? "*." + default_ext : name;
}

DocumentExport::DocumentExport() {
  measurement_dialog.title = "Save Measurement as";
  measurement_dialog.filter = "Text Files (*.txt)|*.txt|Kurvoskriber Files (*.xy)|*.xy|Binary Files (*.bin)|*.bin";
  measurement_dialog.default_ext = "txt";
  measurement_dialog.overwrite_prompt = true;
  device_dialog.title = "Save Device Settings as";
  device_dialog.filter = "Report Files (*.txt)|*.txt|CAN Descriptions (*.can)|*.can|Kurvoskriber Files (*.xy)|*.xy";
  device_dialog.default_ext = "txt";
  device_dialog.overwrite_prompt = true;
}

bool DocumentExport::ExportMeasurements(Document& document, DocumentWindow& window, const std::string& caption) {
  TreeNode* selected = document.Selected();
  if (selected && !window.ApplyChanges(selected)) return false;

  tDevice* device = selected ? document.GetDevice(selected) : nullptr;
  const tMeasurement* measurement = selected ? document.GetMeasurement(selected) : nullptr;
  const bool inside_measurement = measurement != nullptr;
  if (!device && !measurement) {
    measurement = document.GetFirstMeasurement();
    if (!device) device = document.GetFirstDevice();
  }
  if (!device && !measurement) return false;

  const bool measurement_export = measurement != nullptr;
  tFileDialog& dialog = measurement_export ? measurement_dialog : device_dialog;
  if (measurement_export) {
    // Until a choice is remembered the dialog opens on the type of its default extension.
    dialog.default_ext = "xy";
    dialog.filter_index = FilterIndexOf(dialog.filter, dialog.default_ext);
    FileDialogState state{dialog.initial_dir, dialog.default_ext, dialog.filter_index, {}};
    LoadFileDialogState(state, kExportDialogKey);
    dialog.initial_dir = state.initial_dir;
    dialog.default_ext = state.default_ext;
    dialog.filter_index = state.filter_index;
  }
  // The proposed name takes the extension of the file type the dialog opens on, not that of another
  // type chosen there last time.
  dialog.default_ext = FilterExtension(dialog.filter, dialog.filter_index, dialog.default_ext);
  dialog.file_name = ProposedExportName(document, dialog.default_ext);
  if (!CurrentUserInterface().SaveFileDialog(dialog)) return true;
  SaveFileDialogState({dialog.initial_dir, dialog.default_ext, dialog.filter_index, dialog.file_name}, kExportDialogKey);

  const std::string name = AbsolutePath(dialog.file_name);
  const int32_t filter_index = FilterIndexForName(dialog.filter, name, dialog.filter_index);
  bool result;
  std::string reason;
  if (measurement_export) {
    std::error_code ignored;
    const bool existed = std::filesystem::exists(name, ignored);
    ExportedFile exported;
    if (!inside_measurement) {
      // The merge of the complete measurements, or, when there are fewer than two or the merge is
      // cancelled, the measurement found above alone.
      const std::vector<const tMeasurement*> list = CollectExportList(document);
      result = WriteMergedExportFile(list, *measurement, name, filter_index, &exported);
    } else {
      result = WriteExportFile(measurement, name, filter_index, &exported);
    }
    if (result) CurrentUserInterface().ShowClosingSentence(ExportSentence(name, exported));
    reason = exported.failure;
    // The user's Cancel is no failure: said as such, with what became of the file.
    if (!result && exported.cancelled) {
      CurrentUserInterface().ShowClosingSentence(ExportCancelledSentence(name, existed));
      return true;
    }
  } else {
    const ParameterSetExporter& exporter = Exporter();
    result = exporter && exporter(*device, name, filter_index, &reason);
  }

  // The writers replace the file only when they succeed, so nothing partial is left to remove, and
  // a file that was there before keeps its contents.
  if (!result) {
    std::string text = kExportErrorText + caption;
    if (!reason.empty()) text += "\n" + reason;
    CurrentUserInterface().MessageBox(text, kErrorCaption, MB_OK | MB_ICONERROR);
  }
  return result;
}

}  // namespace qv::app
