// The export dispatch and the binary export, a plain copy of the measurement's sample records.
#include "app/exchange/export_writers.h"

#include <memory>

#include "app/exchange/export_output_internal.h"
#include "model/files/binary_file.h"
#include "model/files/disk_space.h"

namespace qv::app {

namespace {

constexpr uint32_t kCopyChunk = 65536;

}  // namespace

bool WriteBinaryExport(const tMeasurement& m, const std::string& fileName) {
  const uint32_t size = m.Data.DataSize;
  if (!CheckDiskSpace(fileName, RoundToClusterSize(fileName, size))) return false;
  // Chunks go straight from the source into the target file; the output buffer is never used.
  detail::ExportOutput out(fileName, 1);
  if (!out.ok()) return false;
  tBinaryFile source;
  if (!source.OpenRead(m.Data.DataFile()) || !source.SetBufferSize(kCopyChunk)) return false;
  source.Seek(static_cast<int32_t>(m.Data.DataOffset), 0);
  if (!source.Ok()) return false;

  std::unique_ptr<char[]> chunk(new char[kCopyChunk]);
  for (uint32_t left = size; left > 0;) {
    const uint32_t n = left < kCopyChunk ? left : kCopyChunk;
    if (!source.Read(chunk.get(), n) || !out.Put(chunk.get(), n)) return false;
    left -= n;
  }
  return out.Commit();
}

bool WriteExportFile(const tMeasurement* measurement, const std::string& fileName, int32_t filterIndex) {
  if (!measurement) return false;
  switch (filterIndex) {
    case kExportText: return WriteTextExport(*measurement, fileName);
    case kExportXy: return WriteXyExport(*measurement, fileName);
    case kExportBinary: return WriteBinaryExport(*measurement, fileName);
    default: return false;
  }
}

}  // namespace qv::app
