// The measurement records that the measurement libraries read from ".krx" documents, without the
// document model's tree and data files: header values, time stamps, signals, markers and where the
// sample rows lie in the file. The fields carry the names of the model's fields they hold
// (tMeasurement, tMeasSignal; model/document/measurement_fields.h numbers them); time stamps and
// markers are the model's own records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/base/scaled_factor.h"
#include "model/base/variant.h"
#include "model/measurement/measurement.h"

namespace qv::measlib {

struct KrxSignal {
  std::string Name;
  std::string Text2;
  double ScalePoints[4] = {0, 0, 1, 1};  // physical 1, electrical 1, physical 2, electrical 2
  std::string Unit;
  double Range[2] = {0, 0};
  double ScalePoints2[4] = {0, 0, 1, 1};
  std::string Unit2;
  uint32_t Channel = 0;
  double Factor = 1;  // from the stored value to the electrical value
  double Offset = 0;
  uint8_t DataType = 4;
  uint8_t SampleSize = 2;  // bytes in a sample row
  uint32_t Flags = 0;
  uint8_t Kind = 0;
  double Minimum = 1;  // no value range while Minimum > Maximum
  double Maximum = 0;
  tVariantMap Properties;  // splitter only
};

// Byte offsets in the document of values the splitter patches in its copies (filled by the splitter's
// reader only). Values: their first byte, -1 when the field is absent.
struct KrxPositions {
  int64_t sample_count = -1;
  int64_t setup_time = -1;
  int64_t saved_time = -1;
  int64_t start_time = -1;
  // Header field TimeStamps, from the first byte of its field id to the first byte after its value;
  // without the field an empty range where it would stand (the next field id or the header's end mark).
  int64_t time_stamps_begin = -1;
  int64_t time_stamps_end = -1;
  int64_t data_length_begin = -1;  // first byte of the data block's length number; its end is data_offset
  // The end mark of the measurement's record, when it was read whole.
  int64_t record_end = -1;
};

struct KrxMeasurement {
  std::string Name, Comment, DeviceId, DevicePort, SourceText;
  uint16_t DeviceWord = 0;
  bool IgnoreCalibration = false;  // the signals' Factor and Offset are not applied
  tScaledFactor SampleInterval;    // seconds per sample
  uint8_t HeaderByte9 = 0;
  uint32_t MemorySampleCount = 0;
  uint32_t SampleCount = 0;  // number of sample rows
  uint32_t HeaderValue12 = 0;
  uint8_t HeaderByte13 = 0, NoDataBlock = 0;
  std::string HeaderText15;
  uint64_t HeaderValue16 = 0, HeaderValue17 = 0;
  uint8_t HeaderByte18 = 0;
  double SetupTime = 0;  // first reference date
  double SavedTime = 0;  // second reference date
  double StartTime = 0;
  tVariantMap Properties;  // splitter only
  std::vector<tMeasTimeStamp> TimeStamps;
  std::vector<KrxSignal> Signals;
  std::vector<tSignalMarker> Markers;  // splitter only

  uint64_t data_offset = 0;  // file position of the first sample byte
  uint64_t data_length = 0;
  std::string file_name;     // the document itself
  KrxPositions positions;    // splitter only
  uint64_t row_size = 0;     // sum of the sample sizes
};

}  // namespace qv::measlib
