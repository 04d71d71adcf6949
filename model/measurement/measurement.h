// The in-memory model of one measurement: its header, signals, time stamps, markers and where its
// sample rows lie. The rows themselves stay in a file and are read row by row through tDoubleSample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/base/scaled_factor.h"
#include "model/base/simple_vector.h"
#include "model/base/tree_node_data.h"
#include "model/base/variant.h"
#include "model/measurement/meas_signal.h"
#include "platform/file_stamp.h"

namespace qv {

// The time of day at one sample row. Dates are day counts since 30 December 1899 (0.0: not set).
struct tMeasTimeStamp {
  uint32_t SampleIndex = 0;
  double Time = 0.0;
};

class tMeasTimeStampVector : public SimpleVector<tMeasTimeStamp> {
 public:
  // Becomes a copy of other's stamps.
  void Assign(const tMeasTimeStampVector& other);
  // Sorts by sample index (equal indices by time) and keeps of each index only the last stamp;
  // drops stamps at or beyond sample_count, stamps whose time goes back behind the latest non-zero
  // time kept so far, and stamps with a negative time. Stamps with time 0.0 always stay. The rule
  // is CleanTimeStamps (time_stamp_rules.h), which the measurement libraries apply too.
  void Normalize(uint32_t sample_count);
};

// Position and size of a stored block of rows.
struct tBlockInfo32 {
  uint32_t Position = 0;
  uint32_t Size = 0;
};

struct tSignalMarker {
  std::string Id;
  uint32_t Signal = 0;    // Number of the signal the marker belongs to
  double Position = -1.0;  // sample position on the curve; negative when not set on the curve
  uint32_t Type = 0;
  std::string Text;
  int32_t Angle = -1;     // degrees; -1 = none
  int32_t Distance = -1;  // millimetres; -1 = none
  bool Enabled = true;
};

// Where the sample data of a measurement lie.
struct tFileDataBlock {
  // A file of the measurement's own choosing; when set it takes precedence over DataFileName.
  std::string SourceFileName;
  uint32_t DataOffset = 0;  // of the first row in the data file
  uint32_t DataSize = 0;    // bytes of sample data; 0 means no data
  // The document after loading or saving, or a temporary file after recording or calculation.
  std::string DataFileName;
  uint32_t SavedOffset = 0;   // where the last document write placed the data; 0 when none
  bool OwnsDataFile = false;  // DataFileName is a temporary file deleted with the measurement

  const std::string& DataFile() const { return SourceFileName.empty() ? DataFileName : SourceFileName; }

  // The data file as it was when the samples were found in it (a document this program read or
  // wrote). Another program that rewrites the file meanwhile leaves other bytes at DataOffset.
  std::string StampedFile;
  qv::FileStamp Stamp;
  // Notes the data file as it is now.
  void NoteDataFile();
  // True when the data file is the one noted and has been rewritten, replaced or removed since.
  bool DataFileRewritten() const;
  // Empty while the samples may be copied from the data file; when it was rewritten, why not, as
  // a clause ("\"file\" was changed by another program after they were read from it"). Every
  // command that copies samples from the file (save, exports, merge, sound, track) asks this.
  std::string RewrittenReason() const;
};

struct tFileDataVector : tFileDataBlock {
  uint32_t Extra1 = 0;
  uint32_t Extra2 = 0;
};

class tMeasurement {
 public:
  tMeasurement() { Clear(); }
  virtual ~tMeasurement() { DeleteDataFile(); }
  tMeasurement(const tMeasurement&) = delete;
  tMeasurement& operator=(const tMeasurement&) = delete;

  // Every header field to its default, signals, blocks, markers and time stamps emptied, the data
  // location reset without deleting any file. Properties stay.
  void Clear();
  // Deletes an owned temporary data file (a failure is ignored) and forgets it.
  void DeleteDataFile();
  // Takes the other measurement's header and time stamps; not its signals, data location, markers
  // or properties. Deletes an owned data file first.
  void CopyHeader(const tMeasurement& other);
  // The n-th (0-based) marker on signal s in vector order, or null.
  tSignalMarker* FindSignalMarker(uint32_t s, uint32_t n);

  // Bytes of one sample row: the sum of the signals' sample sizes.
  uint64_t RowSize() const;
  // Rows in the data: DataSize / RowSize (0 without signal bytes).
  uint64_t RowCount() const;

  std::string Name;
  std::string Comment;
  std::string DeviceId;
  std::string DevicePort;
  std::string SourceText;
  uint16_t DeviceWord;
  bool IgnoreCalibration;  // decoding leaves out the signals' Factor and Offset
  tScaledFactor SampleInterval;
  uint32_t MemorySampleCount;
  uint32_t SampleCount;
  uint32_t HeaderValue12;
  uint32_t HeaderByte9;
  uint32_t HeaderByte13;
  uint32_t NoDataBlock;
  std::string HeaderText15;
  uint64_t HeaderValue16;
  uint64_t HeaderValue17;
  uint32_t HeaderByte18;
  double SetupTime;
  double SavedTime;
  double StartTime;
  tMeasTimeStampVector TimeStamps;
  SimpleVector<tMeasSignal> Signals;  // in the column order of a sample row
  tFileDataVector Data;
  SimpleVector<tBlockInfo32> Blocks;
  std::vector<tSignalMarker> Markers;
  tVariantMap Properties;
  uint32_t Spare;
};

// The caption of a signal's tree node: "S" with its 1-based number, then ": " and its name when it
// has one.
std::string MeasSignalCaption(const tMeasSignal& signal);

// The data of a signal's tree node: kind 34, Item the signal. The caption is made from the signal on
// each request, so the node stores none.
class tMeasSignalNodeData final : public tTreeNodeData {
 public:
  explicit tMeasSignalNodeData(const tMeasSignal* signal) : tTreeNodeData(NodeKind::MeasSignal, 0) {
    SetItem(signal);
  }
  bool MakeCaption(std::string& caption) const override;
};

// A measurement as it hangs in a document's tree: kind 33, Item its running number among the
// document's measurements, Node the tree node that carries it.
class tMeasurementNode : public tTreeNodeData, public tMeasurement {
 public:
  tMeasurementNode() { Kind = NodeKind::Measurement; }
  // The chart window open on the document, recorded by the document's first measurement while the
  // window exists (null when none): the measurements it shows must stay.
  const void* ChartWindow = nullptr;
};

// "" while a measurement's samples may be read from its data file; otherwise the sentence that says
// they cannot (tFileDataBlock::RewrittenReason), for every command that reads or copies them.
std::string SamplesRewrittenText(const std::string& measurement_name, const tFileDataBlock& data);

}  // namespace qv
