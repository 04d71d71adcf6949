#include "measlib/krx_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "model/document/document_damage.h"
#include "model/document/document_format.h"
#include "model/document/measurement_fields.h"
#include "model/document/measurement_records.h"
#include "model/document/view_records.h"
#include "model/measurement/double_sample.h"
#include "model/measurement/time_stamp_rules.h"
#include "model/tff/file_header.h"
#include "model/tff/tagged_file.h"
#include "model/tff/typed_fields.h"

namespace qv::measlib {

void NormalizeTimeStamps(std::vector<tMeasTimeStamp>& stamps, uint32_t sample_count) {
  tMeasTimeStamp* kept = CleanTimeStamps(
      stamps.data(), stamps.data() + stamps.size(), sample_count,
      [](const tMeasTimeStamp& s) { return s.SampleIndex; }, [](const tMeasTimeStamp& s) { return s.Time; });
  stamps.resize(static_cast<size_t>(kept - stamps.data()));
}

void CorrectMeasurementYears(KrxMeasurement& m) {
  CorrectMeasurementYear(m.SetupTime, m.SavedTime, m.StartTime, m.TimeStamps,
                         [](tMeasTimeStamp& s) -> double& { return s.Time; });
}

namespace {

// The libraries read what they can of any document: a value of another shape than expected keeps
// the default, and a field the file's schema does not know is no error.
constexpr FieldShapeRule kLenient = FieldShapeRule::kLenient;

// Each reads field id when the record holds it; an absent field leaves the target as it is.
bool ReadU8(TffObject& tff, uint32_t id, uint8_t& v) { return !tff.FindField(id) || ReadU8Value(tff, v, kLenient); }
bool ReadU16(TffObject& tff, uint32_t id, uint16_t& v) {
  return !tff.FindField(id) || ReadU16Value(tff, v, kLenient);
}
bool ReadU32(TffObject& tff, uint32_t id, uint32_t& v) {
  return !tff.FindField(id) || ReadU32Value(tff, v, kLenient);
}
bool ReadU64(TffObject& tff, uint32_t id, uint64_t& v) {
  return !tff.FindField(id) || ReadU64Value(tff, v, kLenient);
}
bool ReadDoubles(TffObject& tff, uint32_t id, double* v, uint32_t n) {
  return !tff.FindField(id) || ReadDoubleValues(tff, v, n, kLenient);
}
bool ReadText(TffObject& tff, uint32_t id, std::string& v) {
  return !tff.FindField(id) || ReadTextValue(tff, v, kLenient);
}

// Reads an array of records at the cursor, calling read_element for each; stops at the first element
// that fails, so a damaged count never makes the reader loop or allocate on its word. Each element
// is charged as an Element in memory before it is read.
template <typename Element, typename ReadElement>
bool ReadRecords(TffObject& tff, ReadElement read_element) {
  return ReadRecordArray(
      tff, sizeof(Element), [](uint32_t) { return true; }, [&](uint32_t) { return read_element(); }, kLenient);
}

// Reads an f64 header field; the splitter also notes where its value stands in the file.
bool ReadHeaderDouble(TffObject& tff, uint32_t id, ReaderFlavour flavour, double& value, int64_t& position) {
  if (!tff.FindField(id)) return true;
  if (flavour == ReaderFlavour::kSplitter) position = tff.Tell();
  return ReadDoubleValues(tff, &value, 1, kLenient);
}

bool ReadHeader(TffObject& tff, ReaderFlavour flavour, KrxMeasurement& m) {
  namespace F = MeasurementHeaderField;
  if (!tff.Enter()) return false;
  const bool splitter = flavour == ReaderFlavour::kSplitter;
  KrxPositions& at = m.positions;
  uint8_t ignore_calibration = 0;
  bool ok = ReadText(tff, F::Name, m.Name) && ReadText(tff, F::Comment, m.Comment) &&
            ReadText(tff, F::DeviceId, m.DeviceId) && ReadText(tff, F::DevicePort, m.DevicePort) &&
            ReadText(tff, F::SourceText, m.SourceText) && ReadU16(tff, F::DeviceWord, m.DeviceWord);
  if (ok && tff.FindField(F::IgnoreCalibration) && (ok = ReadU8Value(tff, ignore_calibration, kLenient))) {
    m.IgnoreCalibration = ignore_calibration != 0;
  }
  if (ok && tff.FindField(F::SampleInterval)) ok = ReadScaledFactorValue(tff, m.SampleInterval, kLenient);
  ok = ok && ReadU8(tff, F::HeaderByte9, m.HeaderByte9) && ReadU32(tff, F::MemorySampleCount, m.MemorySampleCount);
  if (ok && tff.FindField(F::SampleCount)) {
    if (splitter) at.sample_count = tff.Tell();
    ok = ReadU32Value(tff, m.SampleCount, kLenient);
  }
  ok = ok && ReadU32(tff, F::HeaderValue12, m.HeaderValue12) && ReadU8(tff, F::HeaderByte13, m.HeaderByte13) &&
       ReadU8(tff, F::NoDataBlock, m.NoDataBlock) && ReadText(tff, F::HeaderText15, m.HeaderText15) &&
       ReadU64(tff, F::HeaderValue16, m.HeaderValue16) && ReadU64(tff, F::HeaderValue17, m.HeaderValue17) &&
       ReadU8(tff, F::HeaderByte18, m.HeaderByte18) &&
       ReadHeaderDouble(tff, F::SetupTime, flavour, m.SetupTime, at.setup_time) &&
       ReadHeaderDouble(tff, F::SavedTime, flavour, m.SavedTime, at.saved_time) &&
       ReadHeaderDouble(tff, F::StartTime, flavour, m.StartTime, at.start_time);
  if (ok && splitter) ok = ReadPropertyMap(tff, F::Properties, m.Properties, kLenient);
  // The time stamps begin where the next unread field id stands (Tell counts an id read ahead as
  // unread); without them the range stays empty at the place it would take.
  if (ok && splitter) at.time_stamps_begin = at.time_stamps_end = tff.Tell();
  if (ok && tff.FindField(F::TimeStamps)) {
    ok = ReadTimeStampArray(tff, m.TimeStamps, kLenient);
    if (ok && splitter) at.time_stamps_end = tff.Tell();
  }
  return LeaveRecord(tff, kLenient) && ok;
}

bool ReadSignal(TffObject& tff, ReaderFlavour flavour, KrxSignal& s) {
  namespace F = SignalField;
  double factor_offset[2] = {s.Factor, s.Offset};
  double range[2] = {s.Minimum, s.Maximum};
  bool ok = ReadText(tff, F::Name, s.Name) && ReadText(tff, F::Text2, s.Text2) &&
            ReadDoubles(tff, F::ScalePoints, s.ScalePoints, 4) && ReadText(tff, F::Unit, s.Unit) &&
            ReadDoubles(tff, F::Range, s.Range, 2) && ReadDoubles(tff, F::ScalePoints2, s.ScalePoints2, 4) &&
            ReadText(tff, F::Unit2, s.Unit2) && ReadU32(tff, F::Channel, s.Channel) &&
            ReadDoubles(tff, F::FactorOffset, factor_offset, 2) && ReadU8(tff, F::DataType, s.DataType) &&
            ReadU8(tff, F::SampleSize, s.SampleSize) && ReadU32(tff, F::Flags, s.Flags) &&
            ReadU8(tff, F::Kind, s.Kind) && ReadDoubles(tff, F::MinimumMaximum, range, 2);
  s.Factor = factor_offset[0];
  s.Offset = factor_offset[1];
  s.Minimum = range[0];
  s.Maximum = range[1];
  if (ok && flavour == ReaderFlavour::kSplitter) ok = ReadPropertyMap(tff, F::Properties, s.Properties, kLenient);
  return ok;
}

// The data block at the cursor. A block that the file's end cuts short keeps the whole rows the
// file holds, as the program's own reader does: the sample count becomes those rows, and false is
// returned with rows_in set. Any other failure returns false with rows_in false.
bool ReadDataBlock(TffObject& tff, KrxMeasurement& m, bool& rows_in) {
  // The rows the header counts promise the block's length, which tells a file cut inside the block
  // from a damaged length.
  const uint64_t promised = uint64_t{m.SampleCount} * m.row_size;
  if (promised != 0 && promised < kTffInvalidNumber) tff.PromiseLength(static_cast<uint32_t>(promised));
  uint32_t position = 0, length = 0;
  if (tff.GetBlock(position, length)) {
    m.data_offset = position;
    m.data_length = length;
    return true;
  }
  if (!TffEndedEarly(tff)) return false;
  // Cut inside the block's length: none of its rows are in the file, and they would have begun
  // where the file ends.
  const uint64_t held = position == 0 ? 0 : std::min<uint64_t>(tff.Remaining(), length);
  const uint64_t kept = m.row_size == 0 ? 0 : held - held % m.row_size;
  m.data_offset = position != 0 ? position : tff.Tell() + uint64_t{tff.Remaining()};
  m.data_length = kept;
  if (m.row_size != 0) m.SampleCount = static_cast<uint32_t>(kept / m.row_size);
  rows_in = true;
  return false;
}

// One element of the document's measurements, with the cursor on the element's fields. rows_in is
// set when the file ends inside the measurement after its signals: it is then kept with the whole
// rows the file holds (none when the cut falls before its data block).
// The first signal (counted from 1) whose sample type takes more bytes than its place in a row
// holds; 0 when there is none. A signal without a place (size 0, as a counter has) reads no bytes.
size_t WideSignal(const KrxMeasurement& m) {
  for (size_t i = 0; i < m.Signals.size(); ++i) {
    const KrxSignal& s = m.Signals[i];
    if (s.SampleSize != 0 && SampleTypeWidth(s.DataType) > s.SampleSize) return i + 1;
  }
  return 0;
}

bool ReadMeasurement(TffObject& tff, ReaderFlavour flavour, KrxMeasurement& m, bool& rows_in) {
  if (!tff.FindField(MeasurementField::Header) || !ReadHeader(tff, flavour, m)) return false;
  if (flavour == ReaderFlavour::kImportLibrary) {
    CorrectMeasurementYears(m);
    NormalizeTimeStamps(m.TimeStamps, m.SampleCount);
    if (!m.TimeStamps.empty() && m.TimeStamps.front().SampleIndex == 0 && m.StartTime == 0) {
      m.StartTime = m.TimeStamps.front().Time;
    }
  }
  // The program writes no signal array and no data block for a measurement without them. The
  // import library reads such a measurement as empty; the splitter, which patches the data block,
  // needs both.
  const bool lenient_blocks = flavour == ReaderFlavour::kImportLibrary;
  m.file_name = tff.name;
  if (tff.FindField(MeasurementField::Signals)) {
    const bool signals_read = ReadRecords<KrxSignal>(tff, [&] {
      KrxSignal s;
      if (!ReadSignal(tff, flavour, s)) return false;
      m.row_size += s.SampleSize;
      m.Signals.push_back(std::move(s));
      return true;
    });
    if (!signals_read) return false;
  } else if (!lenient_blocks) {
    return false;
  }
  if (tff.FindField(MeasurementField::Data)) {
    if (flavour == ReaderFlavour::kSplitter) m.positions.data_length_begin = tff.Tell();
    if (!ReadDataBlock(tff, m, rows_in)) return false;
  } else if (TffEndedEarly(tff) && m.SampleCount != 0 && m.row_size != 0) {
    // Cut between the signals and the block: the measurement stays, none of its rows in the file.
    m.SampleCount = 0;
    rows_in = flavour == ReaderFlavour::kImportLibrary;  // the splitter needs the block's place
    return false;
  } else if (!lenient_blocks) {
    return false;
  }
  bool ok = TffReadOk(tff, kLenient);
  if (ok && flavour == ReaderFlavour::kSplitter && tff.FindField(MeasurementField::Markers)) {
    ok = ReadRecords<tSignalMarker>(tff, [&] {
      tSignalMarker k;
      if (!ReadSignalMarker(tff, k, kLenient)) return false;
      m.Markers.push_back(std::move(k));
      return true;
    });
  }
  ok = ok && TffReadOk(tff, kLenient);
  // A cut after the data block keeps the measurement with all its rows, without the markers it
  // broke off.
  if (!ok && TffEndedEarly(tff)) {
    rows_in = true;
    m.Markers.clear();
  }
  return ok;
}

// Whether every measurement's data block holds the rows its header counts (and at most part of one
// more) in rows of some bytes, as the program requires of a whole block: any other length, or rows
// of no bytes, means that the count, a sample size or the block's length did not come from the
// document as written.
bool BlocksHoldTheirRows(const std::vector<KrxMeasurement>& measurements) {
  for (const KrxMeasurement& m : measurements) {
    if (m.SampleCount != 0 && (m.row_size == 0 || m.data_length / m.row_size != m.SampleCount)) return false;
  }
  return true;
}

// The file information: only this program's documents of a version it knows are read.
bool AcceptFileInformation(TffObject& tff) {
  TffInfo info;
  return info.Read(tff) && CheckDocumentHeader(info);
}

}  // namespace

namespace {

// Reads the measurements; with end_at, as if the file ended there (TffObject::EndAt). zeros_from
// receives where the zero bytes that end the file begin; from_zeros (when given) whether the reading
// took from them a value no whole document ends with (a float, a text, samples).
bool ReadMeasurementsUpTo(const std::string& path, ReaderFlavour flavour, std::vector<KrxMeasurement>& measurements,
                          KrxReading& found, uint32_t end_at, uint32_t& zeros_from,
                          const DamagedDocumentNumber* mended = nullptr, bool* from_zeros = nullptr) {
  measurements.clear();
  found = KrxReading{};
  TffObject tff;
  if (!tff.Open(path)) return false;
  if (mended && !tff.ReadNumberAs(mended->at, mended->width, mended->fits)) return false;
  zeros_from = tff.ZeroTailStart();
  tff.WatchZerosFrom(zeros_from);
  tff.EndAt(end_at);
  if (!tff.CheckMagic() || !tff.ReadFormat() || !tff.Enter()) return false;
  if (tff.FindField(DocumentField::Header) && !AcceptFileInformation(tff)) return false;
  if (!tff.FindField(DocumentField::Measurements)) {
    // A document without measurements, whole only when the rest of the file is.
    tff.SkipFields();
    found.ended_early = TffEndedEarly(tff);
    return TffReadOk(tff, kLenient) && tff.AtEnd();
  }
  found.count_begin = tff.Tell();
  // The list grows as records are read: a damaged count then costs nothing, and a record that
  // cannot be read ends the list with the records before it.
  bool ok = true;
  bool counted = false;
  uint32_t count = 0;
  const bool complete = ReadRecordArray(
      tff, sizeof(KrxMeasurement),
      [&](uint32_t n) {
        found.count_end = tff.Tell();
        counted = true;
        count = n;
        return true;
      },
      [&](uint32_t) {
        KrxMeasurement m;
        bool rows_in = false;
        ok = ReadMeasurement(tff, flavour, m, rows_in);
        // The import library widens every value it reads: a type wider than its place would read
        // past it. The program refuses such a document, and so does the library.
        if (flavour == ReaderFlavour::kImportLibrary && (ok || rows_in) && WideSignal(m) != 0) {
          const KrxSignal& s = m.Signals[WideSignal(m) - 1];
          found.refusal = "The document is damaged: signal " + std::to_string(WideSignal(m)) + " of measurement " +
                          std::to_string(measurements.size() + 1) + " of " + std::to_string(count) +
                          " has the sample type " + std::to_string(s.DataType) + ", whose values take " +
                          std::to_string(SampleTypeWidth(s.DataType)) + " bytes, but its place in a row holds " +
                          std::to_string(s.SampleSize) + ".";
          ok = rows_in = false;
        }
        if (ok && flavour == ReaderFlavour::kSplitter) m.positions.record_end = tff.Tell();
        // The measurement a cut falls in stays with its whole rows, as the program opens it.
        if (ok || rows_in) measurements.push_back(std::move(m));
        found.last_cut = rows_in;
        return ok;
      },
      kLenient);
  if (!counted) found.count_begin = found.count_end = -1;
  if (!found.refusal.empty()) {
    measurements.clear();
    return false;
  }
  // What follows the measurements is not read, but a file that ends inside it, or whose rest is
  // damaged, is not whole all the same. (Where the rest of a cut file is all zero bytes only the
  // program's own readers, which know the lengths they expect, can tell that it was cut.)
  bool rest_whole = true;
  if (complete && ok) {
    tff.SkipFields();
    const bool rest_read = TffReadOk(tff, kLenient);
    rest_whole = rest_read && tff.AtEnd();
    found.rest_unread = !rest_read && !TffEndedEarly(tff);
    if (rest_read && !rest_whole) found.document_end = tff.Tell();
  }
  found.ended_early = TffEndedEarly(tff);
  if (from_zeros) *from_zeros = tff.ReadFromZeros() || tff.SamplesInZeros();
  if (flavour == ReaderFlavour::kSplitter) {
    for (KrxMeasurement& m : measurements) CorrectMeasurementYears(m);
  }
  return complete && ok && rest_whole && !found.ended_early;
}

}  // namespace

bool ReadKrxMeasurements(const std::string& path, ReaderFlavour flavour, std::vector<KrxMeasurement>& measurements,
                         KrxReading* reading, std::string* error) {
  KrxReading unused;
  KrxReading& found = reading ? *reading : unused;
  found = KrxReading{};
  measurements.clear();
  // Opening a named pipe for reading waits for a writer, and a device may never end: only plain
  // files (or links to them) are documents.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    found.refusal = "\"" + path + "\" is no document: it is " +
                    (S_ISDIR(st.st_mode) ? "a folder." : "no plain file (a pipe, a device or a socket).");
    if (error) *error = found.refusal;
    return false;
  }
  uint32_t zeros_from = 0;
  bool from_zeros = false;
  const bool whole =
      ReadMeasurementsUpTo(path, flavour, measurements, found, UINT32_MAX, zeros_from, nullptr, &from_zeros);
  if (!found.refusal.empty() && error) *error = found.refusal;
  std::error_code failed;
  const uint64_t size = std::filesystem::file_size(path, failed);
  const TffRereading next = TffRereadingOf(zeros_from, size);
  if (!whole && found.refusal.empty() && flavour == ReaderFlavour::kImportLibrary && !failed &&
      next.look_for_damaged_number && !found.ended_early) {
    // Damage that one count or length set otherwise mends, found as the program finds it: every
    // measurement, read with the value that fits.
    if (const std::optional<DamagedDocumentNumber> damaged = FindDamagedDocumentNumber(path)) {
      std::vector<KrxMeasurement> mended;
      KrxReading mended_reading;
      uint32_t unused_zeros = 0;
      if (ReadMeasurementsUpTo(path, flavour, mended, mended_reading, UINT32_MAX, unused_zeros, &*damaged)) {
        measurements = std::move(mended);
        found = mended_reading;
        found.damaged_number = damaged->clause;
        if (error) error->clear();
        return false;
      }
    }
  }
  if (whole || found.ended_early) return whole;
  // Every measurement whole and the rest of the document read to its end mark, its records whole as
  // the file holds them (DocumentRecordsWholeTo), with bytes after it, and no value taken from zeros that end the file (zero end marks and zero bytes after them, as
  // padding leaves a whole document): the document stands as read, whole with bytes after it, as
  // the program opens it. Only a reading that took values from the zeros is read again before them.
  if (found.document_end >= 0 && !from_zeros && BlocksHoldTheirRows(measurements) &&
      DocumentRecordsWholeTo(path, static_cast<uint64_t>(found.document_end)))
    return false;
  // Neither whole nor cut short (a refusal too, since what the zeros stand in for may be what was
  // refused): a file whose end is zero bytes, as a crash leaves one whose end was never written,
  // reads as cut where the zeros begin, as the program opens it. Read so, it must end there as a
  // cut file does; else the first reading stands.
  if (failed || !next.read_again_before_zeros) return false;
  std::vector<KrxMeasurement> before_zeros;
  KrxReading cut;
  uint32_t unused_zeros = 0;
  ReadMeasurementsUpTo(path, flavour, before_zeros, cut, zeros_from, unused_zeros);
  if (!cut.refusal.empty()) {
    found = cut;
    measurements.clear();
    if (error) *error = cut.refusal;
    return false;
  }
  if (!cut.ended_early) return false;
  measurements = std::move(before_zeros);
  found = cut;
  if (error) error->clear();
  return false;
}

}  // namespace qv::measlib
