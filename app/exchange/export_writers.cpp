// The export dispatch and the binary export, a plain copy of the measurement's sample records.
#include "app/exchange/export_writers.h"

#include <exception>
#include <filesystem>
#include <memory>

#include "app/exchange/export_output_internal.h"
#include "model/files/binary_file.h"
#include "model/files/disk_space.h"
#include "model/ui/ui_services.h"
#include "platform/desktop_text.h"

namespace qv::app {

namespace {

constexpr uint32_t kCopyChunk = 65536;

// The copy and the file put in place: chunks go straight from the source into the target file,
// whose output buffer is never used.
bool CopyBinaryExport(const std::string& source_file, uint32_t offset, uint32_t size, const std::string& fileName) {
  detail::ExportOutput out(fileName, 1);
  if (!out.ok()) return false;
  tBinaryFile source;
  if (!source.OpenRead(source_file) || !source.SetBufferSize(kCopyChunk)) return false;
  source.Seek(static_cast<int32_t>(offset), 0);
  if (!source.Ok()) return false;

  std::unique_ptr<char[]> chunk(new char[kCopyChunk]);
  for (uint32_t left = size; left > 0;) {
    const uint32_t n = left < kCopyChunk ? left : kCopyChunk;
    if (!source.Read(chunk.get(), n) || !out.Put(chunk.get(), n)) return false;
    left -= n;
  }
  return out.Commit();
}

}  // namespace

bool WriteBinaryExport(const tMeasurement& m, const std::string& fileName) {
  const uint32_t size = m.Data.DataSize;
  if (!CheckDiskSpace(fileName, RoundToClusterSize(fileName, size))) return false;
  // Hundreds of megabytes on a large measurement, and more on a slow disk: the copy runs beside the
  // window's thread, which goes on painting meanwhile (this export shows no progress window).
  return CurrentUserInterface().RunBesideWindows(
      [&, source_file = m.Data.DataFile(), offset = m.Data.DataOffset] {
        try {
          return CopyBinaryExport(source_file, offset, size, fileName);
        } catch (const std::exception&) {
          return false;  // no memory for the chunk
        }
      },
      "Writing the exported file...");
}

bool WriteExportFile(const tMeasurement* measurement, const std::string& fileName, int32_t filterIndex,
                     ExportedFile* exported) {
  if (!measurement) return false;
  // Samples in a document that another program rewrote since they were found there are no longer
  // at their place: the export would hold that file's bytes as this measurement's values.
  if (measurement->Data.DataSize != 0 && measurement->Data.DataFileRewritten()) {
    if (exported) exported->failure = SamplesRewrittenText(measurement->Name, measurement->Data);
    return false;
  }
  bool written = false;
  bool* cancelled = exported ? &exported->cancelled : nullptr;
  switch (filterIndex) {
    case kExportText: written = WriteTextExport(*measurement, fileName, cancelled); break;
    case kExportXy: written = WriteXyExport(*measurement, fileName, cancelled); break;
    case kExportBinary: written = WriteBinaryExport(*measurement, fileName); break;
    default: return false;
  }
  if (written && exported) {
    exported->rows = measurement->RowCount();
    exported->signal_count = measurement->Signals.size();
    std::error_code ignored;
    const auto bytes = std::filesystem::file_size(fileName, ignored);
    exported->bytes = ignored ? 0 : bytes;
  }
  return written;
}

std::string ExportCancelledSentence(const std::string& fileName, bool existed) {
  return "Export to " + TextFromDesktopName(DesktopName(fileName)) + " cancelled: " +
         (existed ? std::string("the file keeps its previous contents.") : std::string("no file was written."));
}

std::string ExportSentence(const std::string& fileName, const ExportedFile& exported) {
  return "Exported to " + TextFromDesktopName(DesktopName(fileName)) + ": " +
         FormatWithThousandsSeparators(exported.rows) + (exported.rows == 1 ? " row of " : " rows of ") +
         std::to_string(exported.signal_count) + (exported.signal_count == 1 ? " signal, " : " signals, ") +
         FormatWithThousandsSeparators(exported.bytes) + " bytes.";
}

}  // namespace qv::app
