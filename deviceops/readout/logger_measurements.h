// The measurements a logger's recording becomes in the document of the parameter set the logger was
// programmed with: "Fast" and "Slow" with a computed time signal and one signal per recorded input,
// the statistics lists "Statistics" and "Slow2" of the MX40P, and "SegmentInfo", the sub-measurement
// number of every row when several sub-measurements share one document. Each builder only names its
// data file, which the saving has already copied out of the logger.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "deviceops/readout/logger_routines.h"
#include "deviceops/readout/memory_description.h"
#include "model/device/device.h"
#include "model/document/document.h"
#include "model/measurement/measurement.h"

namespace qv {

// What every builder takes from the read-out besides the document.
struct tLoggerMeasurementSource {
  const tLoggerMemoryDescription* Description = nullptr;
  std::string Comment;    // the dialog's "Comment" text
  bool OneFile = false;   // all sub-measurements in one document: the time stamps go with "Fast"/"Slow"
  double SavedTime = 0.0;  // when the Save command started (day count)
};

// Names and codes of the builders.
namespace LoggerMeasurement {
constexpr int kFast = 0;
constexpr int kSlow = 1;
constexpr uint32_t kStatisticsRecordSize = 24;
constexpr uint32_t kSlow2RecordSize = 16;
// One distance count of the statistics lists in km (65536 / 36 000 000).
constexpr double kDistancePerCount = 0.0018204444444444446;
inline constexpr char kWarningProperty[] = "Info.Warning";
// What the saving says when the logger and the parameter set disagree on the recorded channels.
inline constexpr char kChannelsDisagree[] =
    "The channels the logger recorded differ from those of its parameter set: the signals are named by the "
    "parameter set and may show another channel's values.";
}  // namespace LoggerMeasurement

// The header's device number and setup time.
uint16_t LoggerDeviceNumber(const tLoggerMemoryDescription& description);
double LoggerSetupTime(const tLoggerMemoryDescription& description);

// The document's device at that position under "Devices", or null.
tDevice* LoggerDevice(const Document& document, uint32_t number);

// The statistics areas of an MX40P as the statistics block gives them.
struct tStatisticsAreas {
  tMemoryPiece A, B;  // a begin after its end gives an empty area
  uint32_t ExtraA = 0, ExtraB = 0;
  uint32_t IntervalCodeB = 0;
  uint16_t DistanceCode = 0;
};
tStatisticsAreas StatisticsAreas(const tLoggerMemoryDescription& description);

// A signal computed from the row number (a time "t" or a counter "n"): no stored bytes, physical
// factor per row in both characteristics, its unit in both, the range and display range 0 to
// maximum, presentation 6, the source class given.
void SetComputedSignal(tMeasSignal& signal, const std::string& name, double factor, const std::string& unit,
                       double maximum, uint32_t class_code);

// True when a signal bears exactly this name (case-sensitive).
bool FindSignalByName(const SimpleVector<tMeasSignal>& signals, const std::string& name);

// Takes over the input's name, scaling, unit, range and channel number, and the channel table's
// factor and offset for that channel (1 and 0 without an entry); 16-bit samples; the class from the
// input's kind (an analog input 4; a digital one by its mode: 0 2, 1 5, 2 7, 3 6; others 0).
void CopyInputToSignal(tMeasSignal& signal, const tInput& input, const SimpleVector<tCalItem>& channel_table);

// The channels the logger recorded in the fast (kind 0) or slow (kind 1) cycle, as its
// configuration block lists them (as far as the block holds them).
std::vector<uint8_t> LoggerChannels(const tLoggerMemoryDescription& description, int kind);

// Adds "Fast" (kind 0) or "Slow" (kind 1) for the block record (one of the description's blocks,
// or its whole-memory record). False, with nothing added, when the document has no device at the
// header's device number. The signals are the recorded inputs of the document's device; when the
// channels they were programmed on differ from those the logger recorded, the measurement's
// "Info.Warning" says so too, and so does disagreement (when given).
bool CreateLoggerMeasurement(Document& document, const tLoggerMeasurementSource& source, int kind,
                             const std::string& data_file, const MX40BlockData2* record,
                             std::string* disagreement = nullptr);
// Add "Statistics" (area A) and "Slow2" (area B); the same failure.
bool CreateStatisticsMeasurement(Document& document, const tLoggerMeasurementSource& source,
                                 const std::string& data_file);
bool CreateSlow2Measurement(Document& document, const tLoggerMeasurementSource& source, const std::string& data_file);

// Bytes of one "Segment" value for that many sub-measurements: 1 up to 256, else 2.
uint32_t SegmentValueSize(uint32_t sub_measurements);
// Adds "SegmentInfo" for rows rows of that many sub-measurements; with fast rows present the fast
// interval is its time base, else the slow one. False without the device.
bool CreateSegmentInfoMeasurement(Document& document, const tLoggerMeasurementSource& source,
                                  const std::string& data_file, uint32_t sub_measurements, uint32_t rows,
                                  bool fast_rows);

}  // namespace qv
