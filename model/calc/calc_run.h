// The calculated-signal engine: derives a new measurement of a document from one of its
// measurements through a calculation rule file. The run optionally de-multiplexes the source
// (calc_demux.h), makes every sample a record of 64-bit floats, lets the rules' calculation modules
// compute the new signals into those records chunk by chunk, one cache window at a time, turns the
// kept signals back into stored samples and appends the result to the document. The records are
// kept in memory when the new signals' values fit into the cache setting (the source records are then
// decoded from the measurement's file as they are needed), else in a temporary cache file; the result
// is the same to the byte.
//
// The run is not re-entrant: modules read records through a callback without an argument, which
// finds the one run going on. It runs on the GUI thread and shows its steps through
// tCalcProgress (calc_progress.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "model/calc/calc_module.h"
#include "model/document/document.h"

namespace qv {

// Results of a run besides 0 (a measurement was added). Any other number was set by a module.
inline constexpr int32_t kCalcErrorNoSource = 2;
// kCalcErrorModuleNotLoaded (3) is in calc_module.h.
inline constexpr int32_t kCalcErrorDiskSpace = 8;     // the user declined, or a temporary file could not be written
inline constexpr int32_t kCalcErrorNoData = 9;        // the result would hold no sample data
inline constexpr int32_t kCalcErrorNotAdded = 10;     // the document refused the new measurement
// The cache file could not be created, held in memory or read back, or the cache or the result
// would pass the 4 GiB that 32-bit file positions and sizes reach.
inline constexpr int32_t kCalcErrorCacheFile = 11;

// The setting of the cache window ("Options", "CalcSampleCacheSize", in MiB) and its default.
inline constexpr const char* kCalcCacheSizeKey = "Options";
inline constexpr const char* kCalcCacheSizeName = "CalcSampleCacheSize";
inline constexpr int32_t kCalcCacheSizeDefault = 150;
// 0 stands for this many MiB.
inline constexpr uint32_t kCalcCacheSizeForZero = 1024;
// The largest window: the most MiB a 32-bit byte count can name. Larger settings (and negative
// ones, read as unsigned) are taken as this.
inline constexpr uint32_t kCalcCacheSizeMax = 4095;

// Records in one window of the cache file: the setting's bytes divided by the record size, no more
// than the sample count, and never fewer than one record (also for a sample count of 0).
uint32_t CalcWindowRecords(int32_t cache_size_setting, uint32_t record_size, uint32_t sample_count);

// Creates the new measurement in the document, or refuses (null). Empty: Document::AddMeasurement.
using tCalcAddMeasurement = std::function<TreeNode*(Document& document, uint32_t signal_count)>;
// Installs how the run adds its measurement (tests make it refuse); returns the previous way.
tCalcAddMeasurement SetCalcAddMeasurement(tCalcAddMeasurement add);

// Calculates the measurement of source (a measurement of document) with the rule file at path.
// Returns 0 when the new measurement was added (it then owns its temporary data file, the document
// is marked modified), else one of the numbers above or a module's number; then nothing was added
// and no temporary file is left.
int32_t CalculateMeasurement(Document& document, const std::string& rule_file, tMeasurementNode* source);

// The record callback handed to modules: copies record n of the running calculation's cache into
// the context's record buffer and returns 1; 0 when n is not below the sample count, when no run is
// in its module pass, or when the record cannot be loaded.
uint32_t GetCalcRecord(uint32_t n);

}  // namespace qv
