// The text export: two header lines and one line of decoded values per sample record.
#include <exception>

#include "app/exchange/export_number.h"
#include "app/exchange/export_output_internal.h"
#include "app/exchange/export_writers.h"
#include "model/files/binary_file.h"
#include "model/measurement/double_sample.h"

namespace qv::app {

namespace {

constexpr size_t kTextBufferSize = 32768;
constexpr char kLineEnd[] = "\r\n";

// One header line: a field per signal, tab-separated.
bool WriteHeaderLine(detail::ExportOutput& out, const tMeasurement& m, tCompactText tMeasSignal::*field) {
  for (size_t j = 0; j < m.Signals.size(); ++j) {
    if (j != 0) out.Put("\t", 1);
    const tCompactText& text = m.Signals[j].*field;
    out.Put(text.data(), text.size());
  }
  return out.Put(kLineEnd, 2);
}

// The records, then the file written out and put in place behind the same progress window.
bool WriteRecordsAndCommit(detail::ExportOutput& out, tBinaryFile& source, const tMeasurement& m, char separator,
                           bool* cancelled) {
  tDoubleSample sample;
  sample.SetLayout(std::span<const tMeasSignal>(m.Signals.begin(), m.Signals.end()), m.IgnoreCalibration);
  const uint32_t record_size = sample.RecordSize;
  // Without stored bytes there is no record count: the file holds the header lines alone.
  const uint64_t records = record_size == 0 ? 0 : m.Data.DataSize / record_size;
  const uint32_t n = sample.ChannelCount;

  detail::RecordProgress progress("converted", records, 1024);
  const bool written = progress.Run([&] {
    for (uint64_t i = 0; i < records; ++i) {
      if (!progress.Step(i, i)) break;
      if (!source.Read(sample.Record.get(), record_size)) {
        progress.Cancel();
        break;
      }
      sample.SampleNumber = static_cast<uint32_t>(i);
      sample.Decode();
      for (uint32_t j = 0; j < n; ++j) {
        char* p = out.Reserve(kExportNumberRoom + 2);
        if (!p) return false;
        if (j != 0) *p++ = '\t';
        p = FormatExportNumber(p, sample.Values[j], separator);
        if (j + 1 == n) *p++ = '\r', *p++ = '\n';
        out.Advance(p);
      }
    }
    return !progress.Cancelled() && out.Commit(progress);
  });
  if (cancelled) *cancelled = !written && progress.UserCancelled();
  return written;
}

}  // namespace

bool WriteTextExport(const tMeasurement& m, const std::string& fileName, char decimalSeparator, bool* cancelled) {
  if (cancelled) *cancelled = false;
  tBinaryFile source;
  if (!source.OpenRead(m.Data.DataFile())) return false;
  source.Seek(static_cast<int32_t>(m.Data.DataOffset), 0);
  if (!source.Ok()) return false;

  detail::ExportOutput out(fileName, kTextBufferSize);
  if (!out.ok()) return false;
  try {
    if (!WriteHeaderLine(out, m, &tMeasSignal::Name) || !WriteHeaderLine(out, m, &tMeasSignal::Unit)) return false;
    return WriteRecordsAndCommit(out, source, m, decimalSeparator, cancelled);
  } catch (const std::exception&) {
    return false;  // no memory for a record of this size, or no thread for the write-out
  }
}

bool WriteTextExport(const tMeasurement& m, const std::string& fileName, bool* cancelled) {
  return WriteTextExport(m, fileName, UserDecimalSeparator(), cancelled);
}

}  // namespace qv::app
