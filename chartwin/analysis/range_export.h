// Exporting what a chart shows into a new document: per measurement the signals of the shown curves
// (with the time base, the x signal and the signals without bytes in a record) and the union of the
// sample ranges those curves have inside the visible part of their axes. The samples are copied
// record by record, only the chosen signals' bytes, into a packed layout; the new document gets the
// chart's current layout as its start view, each curve over its whole (already cut) signal.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chartwin/document/chart_document.h"

namespace qv {
class Document;
}

namespace qv::chartwin {

struct tExportSignalData {
  bool used = false;
  int32_t first = 1, last = 0;  // the visible samples of the signal's curve, [first, last)
};

struct tExportMeasData {
  bool used = false;
  tKoraxChartMeas* measurement = nullptr;
  int32_t first = 1, last = 0;  // the samples to export, [first, last); empty while first > last
  std::vector<tExportSignalData> signals;  // one per signal of the measurement, in signal order
};

struct RangeExportSelection {
  std::vector<tExportMeasData> measurements;  // every measurement of the chart, in file order
  int exportable_slots = 0;                    // slots whose measurement and signal go out
};

// What the chart's shown curves select. Fewer than two exportable slots: nothing to export.
RangeExportSelection ChooseVisibleRange(tKoraxChart& chart);

// The export in two steps, so that the copy, which grows with the samples, can run on a thread of
// its own: PrepareRangeExport takes everything it needs from the chart (the new document's
// measurements, signals and start view, and where each measurement's records lie), and WriteRangeExport
// then copies the records and saves the document, touching nothing of the chart.
struct RangeExportCopy;
struct RangeExport {
  RangeExport();
  ~RangeExport();
  RangeExport(RangeExport&&) noexcept;
  RangeExport& operator=(RangeExport&&) noexcept;

  std::unique_ptr<Document> document;
  std::vector<RangeExportCopy> copies;  // one per measurement of the new document
  // Whether the save may ask the user to go on when the drive looks too small: only on the user
  // interface's thread. Otherwise such a save fails, and its error says how short the space is.
  bool may_ask = false;
  // The bytes of the samples to copy, for the disk space a save will need.
  uint64_t SampleBytes() const;
};

RangeExport PrepareRangeExport(tKoraxChart& chart, const RangeExportSelection& selection);

// Copies the records and saves the new document. share moves from 0 to 1 with the records copied; a
// stop set meanwhile ends it without a file and without an error. False, with error set and no file
// written, when a record could not be read or copied or the document not saved.
bool WriteRangeExport(RangeExport& how, const std::string& file_name, const std::atomic<bool>& stop,
                      std::atomic<double>& share, std::string* error = nullptr);

// Both steps at once: the selection as a new document file with the chart's layout as its start view.
bool ExportVisibleRange(tKoraxChart& chart, const RangeExportSelection& selection, const std::string& file_name,
                        std::string* error = nullptr);

}  // namespace qv::chartwin
