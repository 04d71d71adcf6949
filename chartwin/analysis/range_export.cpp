// Export of the visible range into a new document.
#include "chartwin/analysis/range_export.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "chart/core/chart_axis.h"
#include "chartwin/document/chart_views.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/files/binary_file.h"
#include "model/files/temporary_file.h"
#include "platform/desktop_text.h"

namespace qv::chartwin {

namespace {

bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

// The chart signal points into its measurement's contiguous Signals array, so the distance from
// the first element is its index. The same index is used for the signals of a tExportMeasData.
size_t SignalIndex(const tKoraxChartSignal& s) {
  return static_cast<size_t>(s.Signal - &s.MeasurementNode()->Measurement->Signals[0]);
}

// Moves the file's position forward from the start by an offset that may exceed a signed 32-bit seek.
void SeekFromStart(tBinaryFile& file, uint64_t offset) {
  // An offset of 5,000,000,000 is taken in three steps: twice 2,147,483,647 and then 705,032,706.
  file.Seek(0, 0);
  while (offset > 0) {
    const uint64_t step = std::min<uint64_t>(offset, INT32_MAX);
    file.Seek(static_cast<int32_t>(step), 1);
    offset -= step;
  }
}

// The stamps of [first, last) moved to start at sample 0; a stamp before first that is still in
// force there is moved to first, its time advanced by the samples in between.
void CutTimeStamps(tMeasurement& m, uint32_t first, uint32_t last) {
  // For the samples 100 to 200 and stamps at 0, 150 and 250, the stamp at 0 moves to 100 and the
  // one at 250 falls away; the result has stamps at 0 and 50. The stamps must be in ascending
  // order of their sample index.
  tMeasTimeStampVector& stamps = m.TimeStamps;
  const size_t n = stamps.size();
  if (n == 0) return;
  size_t s1 = 0;
  while (s1 < n && stamps[s1].SampleIndex < first) ++s1;
  size_t s2 = s1;
  while (s2 < n && stamps[s2].SampleIndex < last) ++s2;
  // An earlier stamp is needed only if none stands exactly at first. Stepping back by one also
  // leaves a stamp for a range that holds none of its own.
  if (s1 != 0 && (s1 == n || stamps[s1].SampleIndex > first)) {
    --s1;
    tMeasTimeStamp& stamp = stamps[s1];
    const double interval = m.SampleInterval.Get(0);
    // The interval is in seconds and the time in days: 864,000 samples of 0.1 s move the stamp on
    // by one day. Without an interval the time at first cannot be worked out and becomes 0.
    stamp.Time = interval == 0 ? 0 : stamp.Time + (first - stamp.SampleIndex) * interval / 86400;
    stamp.SampleIndex = first;
  }
  std::vector<tMeasTimeStamp> kept;
  for (size_t k = s1; k < s2; ++k) kept.push_back({stamps[k].SampleIndex - first, stamps[k].Time});
  stamps.SetSize(kept.size());
  for (size_t k = 0; k < kept.size(); ++k) stamps[k] = kept[k];
}

}  // namespace

// Where one measurement's records lie and which of their bytes go out; the new measurement they go to.
struct RangeExportCopy {
  // Not owned: it points into the document of the same RangeExport, which must live as long as the
  // copy is used.
  tMeasurement* target = nullptr;
  std::string name, data_file;
  uint64_t data_offset = 0;
  // Counted in samples, first being the index in the source measurement.
  uint32_t first = 0, count = 0;
  // Bytes of one record: with all signals in the source, and with only the used ones in the new
  // file.
  uint32_t source_size = 0, new_size = 0;
  // One used signal's bytes within a source record: the offset from the record's start and the
  // length.
  struct Field {
    uint32_t from, size;
  };
  std::vector<Field> fields;
  // The source's data file as it was when the chart read its samples: a file that another program
  // rewrote since holds other bytes at their place.
  tFileDataVector source_data;
};

// Defaulted here and not in the class, because destroying or moving the list of copies needs
// RangeExportCopy as a complete type.
RangeExport::RangeExport() = default;
RangeExport::~RangeExport() = default;
RangeExport::RangeExport(RangeExport&&) noexcept = default;
RangeExport& RangeExport::operator=(RangeExport&&) noexcept = default;

uint64_t RangeExport::SampleBytes() const {
  uint64_t bytes = 0;
  // Widened before the multiplication: 100 bytes times 50,000,000 records no longer fits into 32
  // bits.
  for (const RangeExportCopy& copy : copies) bytes += uint64_t{copy.new_size} * copy.count;
  return bytes;
}

namespace {

// A record holds the signals' samples one after another. For sizes of 2, 4 and 2 bytes with the
// first and third used, the fields are {0, 2} and {6, 2}, source_size is 8 and new_size is 4.
RangeExportCopy PlanCopy(const tExportMeasData& record, tMeasurement& target) {
  const tMeasurement& source = *record.measurement->Measurement;
  RangeExportCopy copy;
  copy.target = &target;
  uint32_t position = 0;
  for (size_t k = 0; k < source.Signals.size(); ++k) {
    const uint32_t size = source.Signals[k].SampleSize;
    if (record.signals[k].used && size > 0) {
      copy.fields.push_back({position, size});
      copy.new_size += size;
    }
    // Unused signals advance the offset too, since their bytes still lie in the source record.
    position += size;
  }
  copy.source_size = position;
  copy.first = static_cast<uint32_t>(record.first);
  copy.count = static_cast<uint32_t>(record.last - record.first);
  copy.name = source.Name;
  copy.data_file = source.Data.DataFile();
  copy.data_offset = source.Data.DataOffset;
  copy.source_data = source.Data;
  target.SampleCount = copy.count;
  // The new measurement refers to no data file until CopyRecords has written one; if its signals
  // have no stored bytes, it stays that way.
  target.Data = tFileDataVector{};
  return copy;
}

// How many records go between two looks at the stop flag and two moves of the share.
constexpr uint32_t kCopyStep = 4096;

// Copies the used signals' bytes of the records into a new temporary file that the target
// measurement then owns. done counts the records copied of all measurements, out of total.
bool CopyRecords(const RangeExportCopy& copy, const std::atomic<bool>& stop, std::atomic<double>& share,
                 uint64_t& done, uint64_t total, std::string* error) {
  tMeasurement& target = *copy.target;
  // All used signals are without stored bytes, so no file is needed. The records still count as
  // done, because total includes them.
  if (copy.new_size == 0) {
    done += copy.count;
    return true;
  }
  const std::string& name = copy.data_file;
  // The data file and its measurement, as the chart window names them when their reads fail.
  const std::string file = "The data file \"" + TextFromDesktopName(DesktopName(name)) + "\"" +
                           (copy.name.empty() ? std::string() : " of the measurement \"" + copy.name + "\"");
  // Tested at the time of copying, since another program may have rewritten the file after the
  // export was prepared.
  if (const std::string why = SamplesRewrittenText(copy.name, copy.source_data); !why.empty())
    return Fail(error, why + " Nothing was exported.");
  tBinaryFile in;
  if (name.empty() || !in.OpenRead(name)) return Fail(error, file + " cannot be read; nothing was exported.");
  // With data at offset 1000, records of 8 bytes and first at 100, reading starts at byte 1800.
  // The product is formed in 64 bits.
  SeekFromStart(in, copy.data_offset + uint64_t{copy.source_size} * copy.first);
  tTemporaryFile out;
  if (!out.Create()) return Fail(error, "A temporary file for the exported samples cannot be created.");
  std::vector<uint8_t> row(copy.source_size), packed(copy.new_size);
  for (uint32_t i = 0; i < copy.count; ++i) {
    // True for the first record as well, so a stop set beforehand ends the copy before anything is
    // read. A stop returns false without setting error, which is how a caller tells it from a
    // failure.
    if (i % kCopyStep == 0) {
      if (stop) return false;
      share = total == 0 ? 1.0 : static_cast<double>(done + i) / static_cast<double>(total);
    }
    if (!in.Read(row.data(), copy.source_size)) {
      return Fail(error, file + " could be read only up to sample " + std::to_string(copy.first + i) +
                             "; nothing was exported.");
    }
    uint32_t at = 0;
    // Closes the gaps that unused signals leave: with the fields {0, 2} and {6, 2}, bytes 6 and 7
    // of the row become bytes 2 and 3.
    for (const RangeExportCopy::Field& p : copy.fields) {
      std::copy_n(row.data() + p.from, p.size, packed.data() + at);
      at += p.size;
    }
    if (!out.Write(packed.data(), copy.new_size)) return Fail(error, "The exported samples cannot be written.");
  }
  done += copy.count;
  if (!out.Close()) return Fail(error, "The exported samples cannot be written.");
  // Marked to be kept only after every write and the closing have succeeded; OwnsDataFile below
  // then hands the file over to the measurement.
  out.SetKeep(true);
  target.Data.DataFileName = out.GetName();
  target.Data.DataOffset = 0;
  target.Data.DataSize = copy.new_size * copy.count;
  target.Data.OwnsDataFile = true;
  return true;
}

}  // namespace

// Makes one record per measurement, then goes over the slots twice. The shown ones decide which
// signals go out and how far the range reaches; after that all slots, hidden ones too, are counted
// as exportable or not.
RangeExportSelection ChooseVisibleRange(tKoraxChart& chart) {
  RangeExportSelection result;
  auto& records = result.measurements;
  for (tTreeNode* file : chart.Children()) {
    for (tTreeNode* node : file->Children()) {
      auto* meas = static_cast<tKoraxChartMeas*>(node);
      tExportMeasData record;
      record.measurement = meas;
      record.signals.resize(meas->Measurement->Signals.size());
      records.push_back(std::move(record));
    }
  }
  // The pointers it returns stay valid because records no longer grows after the loop above. Null
  // means that the signal's measurement is not in the chart's tree.
  auto record_of = [&records](const tKoraxChartSignal& s) -> tExportMeasData* {
    for (tExportMeasData& r : records) {
      if (r.measurement == s.MeasurementNode()) return &r;
    }
    return nullptr;
  };
  // The signal and its measurement's time base go out.
  auto mark = [&](const tKoraxChartSignal& s) -> tExportMeasData* {
    tExportMeasData* r = record_of(s);
    if (r == nullptr) return nullptr;
    r->used = true;
    if (const tKoraxChartSignal* base = s.MeasurementNode()->TimeBase) r->signals[SignalIndex(*base)].used = true;
    r->signals[SignalIndex(s)].used = true;
    return r;
  };
  // The X signal goes out even if no slot shows it, but it adds nothing to the range.
  if (chart.XSignal != nullptr) mark(*chart.XSignal);
  chart::TQvChartSlotControl& bar = *chart.SlotBar;
  for (int i = 0; chart::TQvChartSlot* base = bar.VisibleSlotAt(i); ++i) {
    auto* slot = dynamic_cast<tKoraxChartSlot*>(base);
    if (slot == nullptr || slot->Signal == nullptr || slot->Curve == nullptr || !slot->Curve->Visible) continue;
    tExportMeasData* r = mark(*slot->Signal);
    if (r == nullptr) continue;
    chart::TQvChartCurve* curve = slot->Curve;
    // The signal is already marked and stays so; without a mapping the curve just has no say in
    // the range.
    if (!curve->PrepareMapping()) continue;
    int32_t first = 0, last = chart::kIndexEnd;
    curve->Data->LimitIndexRange(first, last, curve->XAxis->Low, curve->XAxis->High, curve->YAxis->Low,
                                 curve->YAxis->High);
    tExportSignalData& entry = r->signals[SignalIndex(*slot->Signal)];
    entry.first = first;
    entry.last = last;
    if (first <= last) {
      // first above last means that the record has no range yet. After that the range grows to
      // cover every curve: 100 to 500 and 300 to 800 give 100 to 800.
      if (r->first > r->last) {
        r->first = first;
        r->last = last;
      } else {
        r->first = std::min(r->first, first);
        r->last = std::max(r->last, last);
      }
    }
  }
  for (chart::TQvChartSlot* base : bar.Slots()) {
    auto* slot = dynamic_cast<tKoraxChartSlot*>(base);
    if (slot == nullptr || slot->Signal == nullptr) continue;
    tExportMeasData* r = record_of(*slot->Signal);
    if (r == nullptr) continue;
    tExportSignalData& entry = r->signals[SignalIndex(*slot->Signal)];
    // A signal without stored bytes adds nothing to the data file, so it is taken along even when
    // hidden. It goes out only if something else made its measurement used.
    if (slot->Signal->Signal->SampleSize == 0) entry.used = true;
    if (r->used && entry.used) ++result.exportable_slots;
  }
  return result;
}

// Builds the new document with headers, signals and view but without samples; these are only
// planned here, and WriteRangeExport copies them later without needing the chart.
RangeExport PrepareRangeExport(tKoraxChart& chart, const RangeExportSelection& selection) {
  RangeExport how;
  how.document = std::make_unique<Document>();
  Document& document = *how.document;
  for (const tExportMeasData& record : selection.measurements) {
    // A measurement whose curves show no sample in the visible range is left out, even if its
    // signals are marked.
    if (!record.used || record.first >= record.last) continue;
    const tMeasurement& source = *record.measurement->Measurement;
    const uint32_t n = static_cast<uint32_t>(std::count_if(record.signals.begin(), record.signals.end(),
                                                           [](const tExportSignalData& s) { return s.used; }));
    TreeNode* node = document.AddMeasurement(0);
    tMeasurementNode* target = document.GetMeasurement(node);
    target->CopyHeader(source);
    // Works on the target's own stamps and sample interval, so the header must have been copied
    // before.
    CutTimeStamps(*target, static_cast<uint32_t>(record.first), static_cast<uint32_t>(record.last));
    document.CreateMeasurementSignals(node, n);
    uint32_t k = 0;
    for (size_t i = 0; i < source.Signals.size(); ++i) {
      if (!record.signals[i].used) continue;
      // The used signals keep their source order. PlanCopy packs the bytes in that same order, so
      // the records fit the new signal list.
      tMeasSignal& signal = target->Signals[k++];
      signal = source.Signals[i];
      // A counter's values follow from the sample index: its scaling moves with the cut.
      if (signal.DataType == SampleType::Counter) {
        // With first at 100, points at 0 and 10 become -100 and -90. New sample 0 is then as far
        // from them as sample 100 was before, and gives the same value.
        signal.ScalePoints[1] -= record.first;
        signal.ScalePoints[3] -= record.first;
      }
    }
    target->IgnoreCalibration = source.IgnoreCalibration;
    // The target belongs to the document, which is held by pointer, so the address kept in the
    // copy survives a move of the RangeExport.
    how.copies.push_back(PlanCopy(record, *target));
  }
  ChartViews views(chart, document.Views);
  if (document.Views.empty()) document.Views.emplace_back();
  document.Views[0].ViewName.clear();
  views.StoreView(document.Views[0]);
  if (!document.Views[0].Panels.empty()) {
    for (tViewSlot& slot : document.Views[0].Panels[0].Slots) {
      slot.RangeBegin = 1.0;
      slot.RangeEnd = 0.0;
    }
  }
  return how;
}

bool WriteRangeExport(RangeExport& how, const std::string& file_name, const std::atomic<bool>& stop,
                      std::atomic<double>& share, std::string* error) {
  // Both count records over all measurements, so the share runs once from 0 to 1 and not anew for
  // each one.
  uint64_t total = 0, done = 0;
  for (const RangeExportCopy& copy : how.copies) total += copy.count;
  for (const RangeExportCopy& copy : how.copies) {
    // The first failure or stop ends the export before the document is saved, so nothing is
    // written under file_name.
    if (!CopyRecords(copy, stop, share, done, total, error)) return false;
  }
  share = 1.0;
  // The last look at the flag: a stop after the final record still prevents the file, but one set
  // during the saving has no effect.
  if (stop) return false;
  std::string why;
  const bool saved = how.may_ask ? SaveToFileDirect(*how.document, file_name, &why)
                                 : SaveToFileUnasked(*how.document, file_name, &why);
  if (!saved) return Fail(error, "Cannot create file " + TextFromDesktopName(DesktopName(file_name)) + ": " + why);
  return true;
}

bool ExportVisibleRange(tKoraxChart& chart, const RangeExportSelection& selection, const std::string& file_name,
                        std::string* error) {
  RangeExport how = PrepareRangeExport(chart, selection);
  how.may_ask = true;
  // Never set, so a false result here is an error and not a stop.
  const std::atomic<bool> stop{false};
  std::atomic<double> share{0};
  return WriteRangeExport(how, file_name, stop, share, error);
}

}  // namespace qv::chartwin
