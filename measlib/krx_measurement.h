// The measurement records that the measurement libraries read from ".krx" documents, without the
// document model: header values, time stamps, signals and where the sample rows lie in the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/base/scaled_factor.h"

namespace measlib {

// Decimal mantissa with a power-of-ten exponent; a negative mantissa stands for the reciprocal.
using tScaledFactor = qv::tScaledFactor;

struct tMeasTimeStamp {
  uint32_t index = 0;
  double time = 0;  // days since 1899-12-30
};

// One entry of a property map: a text key with a number or a text.
struct tPropertyEntry {
  std::string key;
  double number = 0;
  std::string text;
};

// Kept by the splitter as read; not interpreted.
struct tSignalMarker {
  std::string id;
  uint32_t signal = 0;
  double position = -1;
  uint32_t type = 0;
  std::string text;
  int32_t angle = -1;
  int32_t distance = -1;
  bool enabled = true;
};

struct tMeasSignal {
  std::string name;                            // field 1
  std::string text2;                           // field 2
  double calibration[4] = {0, 0, 1, 1};        // field 3: physical 1, raw 1, physical 2, raw 2
  std::string unit;                            // field 4
  double range[2] = {0, 0};                    // field 5
  double scalePoints2[4] = {0, 0, 1, 1};       // field 6
  std::string unit2;                           // field 7
  uint32_t channel = 0;                        // field 8
  double preScale[2] = {1, 0};                 // field 9: a, b
  uint8_t dataType = 4;                        // field 10
  uint8_t valueSize = 2;                       // field 11
  uint32_t flags = 0;                          // field 12
  uint8_t kind = 0;                            // field 13
  double minMax[2] = {1, 0};                   // field 14
  std::vector<tPropertyEntry> properties;      // field 15 (splitter only)
};

// Byte offsets in the document of values the splitter patches in its copies (filled by the splitter's
// reader only). Values: their first byte, -1 when the field is absent.
struct tMeasPositions {
  int64_t sampleCount = -1;
  int64_t firstReferenceDate = -1;
  int64_t secondReferenceDate = -1;
  int64_t startTime = -1;
  // Header field 23, from the first byte of its field id to the first byte after its value; without
  // the field an empty range where it would stand (the next field id or the header's end mark).
  int64_t timeStampsBegin = -1;
  int64_t timeStampsEnd = -1;
  int64_t dataLengthBegin = -1;  // first byte of the data block's length number; its end is dataOffset
};

struct tMeasurement {
  std::string name, comment, deviceId, devicePort, sourceText;  // header fields 1 to 5
  uint16_t deviceWord = 0;                                      // 6
  bool ignoreCalibration = false;                               // 7: the raw pre-scaling is not applied
  tScaledFactor sampleInterval;                                 // 8: seconds per sample
  uint8_t headerByte9 = 0;
  uint32_t memorySampleCount = 0;                               // 10
  uint32_t sampleCount = 0;                                     // 11: number of sample rows
  uint32_t headerValue12 = 0;
  uint8_t headerByte13 = 0, headerByte14 = 0;
  std::string headerText15;
  uint64_t headerValue16 = 0, headerValue17 = 0;
  uint8_t headerByte18 = 0;
  double firstReferenceDate = 0;                                // 19
  double secondReferenceDate = 0;                               // 20
  double startTime = 0;                                         // 21
  std::vector<tPropertyEntry> properties;                       // 22 (splitter only)
  std::vector<tMeasTimeStamp> timeStamps;                       // 23
  std::vector<tMeasSignal> signals;
  uint64_t dataOffset = 0;  // file position of the first sample byte
  uint64_t dataLength = 0;
  std::string fileName;     // the document itself
  std::vector<tSignalMarker> markers;  // splitter only
  tMeasPositions positions;            // splitter only
  uint64_t rowSize = 0;                // sum of the value sizes
};

}  // namespace measlib
