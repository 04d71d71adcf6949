// De-multiplexing, the optional first step of a calculation run. A logger that records several slow
// quantities through one analog input behind a multiplexer stores 16-bit samples whose low 4 bits
// name the multiplexer channel and whose upper 12 bits hold the value; the channels follow each
// other in a fixed cycle. This step turns such a measurement into a temporary one with one 16-bit
// signal per wanted channel and one sample per cycle, which then stands in for the source for the
// rest of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/calc/calc_rules.h"
#include "model/files/binary_file.h"
#include "model/measurement/measurement.h"

namespace qv {

// One accepted "DeMpxSignal" rule.
struct tDempxSignal {
  std::string NewName;
  std::string SourceName;
  int32_t Position = 0;            // wanted channel; only 0 to 15 can ever match
  uint32_t ChannelMask = 15;       // the bits of a sample that hold the channel number
  const tMeasSignal* Source = nullptr;  // the multiplexed signal (the last of its name)
  uint32_t Offset = 0;             // of the first signal of that name in a stored record
  uint32_t ValueMask = 0xFFF0;     // the bits of a sample that hold the value
};

// The rules that fit the measurement, in list order. A rule is skipped when no signal carries its
// source name, when a signal already carries its new name, when its source is not an unsigned 16-bit
// signal of 2 bytes, or when the measurement's first signal is not the counter (type 1, size 0).
std::vector<tDempxSignal> AcceptDempxSignals(const tMeasurement& source, const std::vector<tCalcDempxRule>& rules);

// The de-multiplexed measurement for a cycle of cycle_size samples (taken as unsigned), or null
// when there is nothing to do: a cycle of 1 or less, no signal, or the user declined the disk space
// for its data file (not an error: the run goes on with the source). The header is the source's with
// the sample counts divided by the cycle and the interval multiplied by it; the signals are the
// counter (its second physical scale values multiplied by the cycle) and one copy of each rule's
// source signal under the rule's new name. Each cycle gives one record of the rules' last values
// of their channel (0 until one occurs). A record that cannot be read ends the data at the last
// whole cycle read, and the sample count says so. The data lie in a temporary file the measurement
// owns.
std::unique_ptr<tMeasurement> DemultiplexMeasurement(const tMeasurement& source,
                                                     const std::vector<tDempxSignal>& signals,
                                                     uint32_t cycle_size);

// Opens the measurement's data file for reading at its first sample row. The file is the one the
// measurement reads its samples from: SourceFileName when set, else DataFileName.
bool OpenSampleData(tBinaryFile& file, const tMeasurement& measurement);

// Stamps after de-multiplexing: every sample index divided by the cycle size; of consecutive stamps
// with the same index only the first stays.
void CompactTimeStamps(tMeasTimeStampVector& stamps, uint32_t cycle_size);

}  // namespace qv
