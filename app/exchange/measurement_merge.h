// Merging several measurements into one for a common export: the signals of all of them side by side
// (the shared time signal once) on the time base of the first, later measurements resampled by
// linear interpolation (stepwise for stepwise signals). The merged samples live in a temporary file
// that the merged measurement owns.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/exchange/export_writers.h"
#include "model/measurement/measurement.h"

namespace qv::app {

struct MergeResult {
  enum class Status {
    Merged,     // measurement holds the merge
    TooFew,     // fewer than two measurements: nothing to merge
    Cancelled,  // the user cancelled in the progress window
    Failed,     // a source could not be read or the measurements do not fit together (error says why)
  };
  Status status = Status::TooFew;
  std::unique_ptr<tMeasurement> measurement;
  std::string error;
};

// The measurements in export order: the first has the shortest sample interval. Each needs a sample
// interval other than 0, at least one sample and a computed time signal (a counter without bytes) as
// its first signal, and its data must hold its samples. Shows a progress window and can be cancelled;
// a cancel or a failure leaves no temporary file behind.
MergeResult MergeMeasurementsChecked(std::span<const tMeasurement* const> measurements);

// The same with the result alone: null for fewer than two measurements, a cancel or a failure. The
// caller owns the merged measurement; destroying it deletes its data file.
std::unique_ptr<tMeasurement> MergeMeasurements(const tMeasurement* const* measurements, int32_t count);

// The measurement export of a folder with several measurements: writes their merge with
// WriteExportFile. When there are too few to merge, alone is exported instead. False when the merge
// failed (a source that cannot be read: exported->failure then says why), the user cancelled it
// (exported->cancelled is then set) or the writer failed; nothing is written then.
bool WriteMergedExportFile(std::span<const tMeasurement* const> measurements, const tMeasurement& alone,
                           const std::string& fileName, int32_t filterIndex, ExportedFile* exported = nullptr);

}  // namespace qv::app
