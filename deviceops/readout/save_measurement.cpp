/*
 * Copies a recording from an open logger into temporary files, builds documents on those files and
 * saves them under the requested names. SaveLoggerMeasurement runs one Saver per request. Its Run
 * checks the records, adds up the bytes for the disk check and the progress form, then copies the
 * parameter set first, because the documents are built on it. After that it makes either one
 * document per record or a single document for all of them. The copy steps return nothing: a
 * failed read or write, or a cancel by the user, sets the shared Cancelled flag, which stops
 * further copying and which Run turns into a failed save.
 */
#include "deviceops/readout/save_measurement.h"

#include <cstdio>
#include <memory>
#include "model/document/document_file.h"
#include "model/files/disk_space.h"
#include "model/files/temporary_file.h"
#include "model/settings/settings.h"
#include "platform/ascii_text.h"
#include "platform/desktop_text.h"
#include "platform/paths.h"

namespace qv {

namespace {

// Totals are added up in 64 bits, but the disk check and the progress form are given 32-bit
// values. A sum beyond that range stays at the maximum instead of wrapping to a small number.
uint32_t Clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

uint64_t FastLength(const tRingPieces& p) { return uint64_t(p.Fast1.Length) + p.Fast2.Length; }
uint64_t SlowLength(const tRingPieces& p) { return uint64_t(p.Slow1.Length) + p.Slow2.Length; }

// One save: the temporary files, the document and the progress, released in the right order (the
// document before the files its measurements name).
class Saver {
 public:
  explicit Saver(const tSaveMeasurementRequest& r) : r_(r), d_(*r.Source.Description) {}

  bool Run();
  bool LoggerSilent() const { return progress_.LoggerSilent; }

 private:
  // Reports no result: a failure shows only in progress_.Cancelled, and once that is set further
  // calls copy nothing.
  void Copy(tBinaryFile& file, const tMemoryPiece& piece) {
    if (piece.Length != 0)
      CopyLoggerRange(progress_, file, *r_.Client, r_.Handle, piece.Address, piece.Length, chunk_);
  }
  // Opens a temporary file afresh (empty) for writing; a failure stops the copy.
  void Rewrite(tTemporaryFile& file) {
    if (!file.OpenWrite(file.GetName(), FILE_ATTRIBUTE_TEMPORARY)) progress_.Cancelled = true;
  }
  // Closes the file so that the document code can open it by name. A failed close counts as a
  // failed copy, and a file that Rewrite could not open is passed over.
  void Finish(tTemporaryFile& file) {
    if (file.IsOpen() && !file.Close()) progress_.Cancelled = true;
  }
  void CopyRecordPieces(const MX40BlockData2& record);
  void CopyStatistics();
  void WriteSegmentFile(uint32_t first_index, bool fast_rows);
  bool LoadParameterDocument(bool rescue);
  bool AddMeasurements(const MX40BlockData2& record, bool fast, bool slow);
  bool Save(const std::string& target, bool correct_years);

  // Both members are references, so the request and its description must outlive the Saver. Run
  // also compares addresses inside the description, so First has to point into this very object
  // and not into a copy.
  const tSaveMeasurementRequest& r_;
  const tLoggerMemoryDescription& d_;
  // Members are destroyed in reverse order of declaration, so document_ has to stay below these
  // files to be released before them.
  tTemporaryFile parameter_file_, fast_file_, slow_file_, statistics_a_, statistics_b_, segment_file_;
  std::unique_ptr<Document> document_;
  tSaveProgress progress_;
  tStatisticsAreas areas_;
  uint32_t chunk_ = 0;
};

// A ring area can give two pieces for one record. Appending the second directly after the first
// makes the rows contiguous in the temporary file, so the order of these calls matters.
void Saver::CopyRecordPieces(const MX40BlockData2& record) {
  const tRingPieces p = ComputeRingPieces(record, d_.FastFrameSize, d_.SlowRecordSize);
  Copy(fast_file_, p.Fast1);
  Copy(fast_file_, p.Fast2);
  Copy(slow_file_, p.Slow1);
  Copy(slow_file_, p.Slow2);
}

void Saver::CopyStatistics() {
  Rewrite(statistics_a_);
  Copy(statistics_a_, areas_.A);
  Finish(statistics_a_);
  Rewrite(statistics_b_);
  Copy(statistics_b_, areas_.B);
  Finish(statistics_b_);
}

// The sub-measurement number k of every row of sub-measurement k, in 1 or 2 little-endian bytes.
void Saver::WriteSegmentFile(uint32_t first_index, bool fast_rows) {
  Rewrite(segment_file_);
  const uint32_t size = SegmentValueSize(r_.Count);
  std::string buffer;
  for (uint32_t k = 0; k < r_.Count && !progress_.Cancelled; ++k) {
    const tBlockDataInfo& info = d_.BlockInfos[first_index + k];
    uint64_t rows = fast_rows ? info.FastRows : info.SlowRows;
    // The low byte comes first: sub-measurement 300 gives 2C 01. With a value size of 1 only the
    // low byte is written.
    const char value[2] = {static_cast<char>(k & 0xFF), static_cast<char>(k >> 8)};
    while (rows > 0 && !progress_.Cancelled) {
      // Rows go out in batches of at most 65536, which bounds the buffer and lets a cancel take
      // effect in between. 150000 rows become 65536, 65536 and 18928.
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(rows, 65536));
      buffer.clear();
      for (uint32_t i = 0; i < n; ++i) buffer.append(value, size);
      if (!segment_file_.Write(buffer.data(), static_cast<uint32_t>(buffer.size()))) progress_.Cancelled = true;
      progress_.Advance(static_cast<uint32_t>(buffer.size()));
      rows -= n;
    }
  }
  Finish(segment_file_);
}

// The document of the parameter set: the copied parameter document, else (one-file mode) the
// "DefaultLoggerParameters" document, else the parameter file named by the logger.
bool Saver::LoadParameterDocument(bool rescue) {
  // Each attempt starts with a new Document, so nothing of a failed load is left in the next one.
  // When no source can be loaded, document_ ends up null and the result is false.
  document_ = std::make_unique<Document>();
  if (LoadKrxFile(*document_, parameter_file_.GetName())) return true;
  if (rescue) {
    const std::string fallback = ReadSettingString(LoggerSaveText::kOptionsKey, LoggerSaveText::kDefaultParameters);
    if (!fallback.empty()) {
      document_ = std::make_unique<Document>();
      if (LoadFromFile(*document_, fallback)) return true;
      // The message does not end the attempt: the parameter file named by the logger is still
      // tried afterwards.
      CurrentUserInterface().MessageBox(
          std::string(LoggerSaveText::kRescueFailedBegin) + TextFromDesktopName(DesktopName(fallback)) +
              LoggerSaveText::kRescueFailedEnd,
          LoggerSaveText::kCaption, MB_OK | MB_ICONERROR);
    }
  }
  document_ = std::make_unique<Document>();
  if (!d_.ParameterFileName.empty() && LoadFromFile(*document_, d_.ParameterFileName)) return true;
  document_.reset();
  return false;
}

// Adds the measurements in a fixed order: fast, slow, then for an MX40P the one from area B and
// the one from area A. The first failure skips the rest, but notes already received are still
// collected.
bool Saver::AddMeasurements(const MX40BlockData2& record, bool fast, bool slow) {
  bool ok = true;
  std::string fast_note, slow_note;
  if (ok && fast)
    ok = CreateLoggerMeasurement(*document_, r_.Source, LoggerMeasurement::kFast, fast_file_.GetName(), &record,
                                 &fast_note);
  if (ok && slow)
    ok = CreateLoggerMeasurement(*document_, r_.Source, LoggerMeasurement::kSlow, slow_file_.GetName(), &record,
                                 &slow_note);
  // Every document of a series has the same parameter set and logger: each note once.
  for (const std::string& note : {fast_note, slow_note}) {
    // The search in the text collected so far is what keeps a repeated note out when this runs
    // once per document. Different notes are separated by a line break.
    if (r_.ChannelNotes && !note.empty() && r_.ChannelNotes->find(note) == std::string::npos)
      *r_.ChannelNotes += (r_.ChannelNotes->empty() ? "" : "\r\n") + note;
  }
  if (r_.MX40P) {
    if (ok && areas_.B.Length != 0) ok = CreateSlow2Measurement(*document_, r_.Source, statistics_b_.GetName());
    if (ok && areas_.A.Length != 0) ok = CreateStatisticsMeasurement(*document_, r_.Source, statistics_a_.GetName());
  }
  return ok;
}

// Writes the document and, when asked, runs the read-out script on the saved file.
bool Saver::Save(const std::string& target, bool correct_years) {
  if (correct_years) CorrectMeasurementYears(*document_);
  if (!SaveToFile(*document_, target, true)) return false;
  if (!r_.RunScript) return true;
  // The script works on the file as saved, so it is loaded again into a new document. If this load
  // fails the save counts as failed, although the file has been written.
  document_ = std::make_unique<Document>();
  if (!LoadFromFile(*document_, target)) return false;
  const std::string script = ReadSettingString(LoggerSaveText::kScriptKey, LoggerSaveText::kReadMeasurementScript);
  // Without a script file or a runner the saved document stands as it is, and that is a success.
  if (!FileExists(script) || !r_.ScriptRunner) return true;
  // Closes the progress window before the script runs. Advance does nothing without a form, so
  // later documents of a series are copied without progress display.
  progress_.Form.reset();
  // Cleared so that a nonzero value after the script means that the script changed the document;
  // only then is it written a second time.
  document_->Modified = 0;
  r_.ScriptRunner(script, target, *document_);
  if (document_->Modified == 0) return true;
  if (correct_years) CorrectMeasurementYears(*document_);
  return SaveToFile(*document_, target, true);
}

// Two flags steer the sequence: ok skips the remaining steps, and progress_.Cancelled stops the
// copy loops. Cancelled is carried over into ok after the copying, before measurements are added.
bool Saver::Run() {
  if (!r_.Client || !r_.Source.Description || !r_.First || r_.Count == 0 || r_.Names.empty()) return false;
  // The records must lie in the description: the whole-memory record alone, or consecutive blocks.
  size_t first_index = 0;
  const bool whole = r_.First == &d_.WholeMemory;
  if (whole) {
    if (r_.Count != 1) return false;
  } else {
    if (d_.Blocks.empty() || r_.First < d_.Blocks.data() || r_.First >= d_.Blocks.data() + d_.Blocks.size())
      return false;
    first_index = static_cast<size_t>(r_.First - d_.Blocks.data());
    // Blocks and BlockInfos are read with the same index, so the requested range has to fit in
    // both.
    if (first_index + r_.Count > d_.Blocks.size() || first_index + r_.Count > d_.BlockInfos.size()) return false;
  }

  bool ok = true;
  progress_.Form = CurrentUserInterface().CreateProgressForm();
  const bool segments = r_.Count > 1 && r_.Source.OneFile;
  areas_ = r_.MX40P ? StatisticsAreas(d_) : tStatisticsAreas();
  const uint32_t parameter_length = d_.ParameterDocumentLength;

  // This is the number of bytes to be copied or generated, used for the progress range and the
  // chunk size. The parameter set counts once, since it is read from the logger once even for a
  // series.
  uint64_t total = uint64_t(parameter_length) + d_.UsedBytes;
  if (r_.MX40P) total += uint64_t(areas_.A.Length) + areas_.B.Length;
  uint64_t fast_row_sum = 0, slow_row_sum = 0;
  if (segments) {
    for (uint32_t k = 0; k < r_.Count; ++k) {
      fast_row_sum += d_.BlockInfos[first_index + k].FastRows;
      slow_row_sum += d_.BlockInfos[first_index + k].SlowRows;
    }
    // The sub-measurement numbers follow the fast rows if any block has some, otherwise the slow
    // rows. WriteSegmentFile and CreateSegmentInfoMeasurement below are given the same choice and
    // have to stay in step with it.
    total += (fast_row_sum != 0 ? fast_row_sum : slow_row_sum) * SegmentValueSize(r_.Count);
  }

  // Each further document holds its own parameter set: with 3 records and a set of 20000 bytes,
  // 40000 bytes are added to the total.
  const uint64_t needed = uint64_t(r_.Count - 1) * parameter_length + total + kSaveSpareBytes;
  // Too little space does not return at once. With both flags set, the steps below copy nothing
  // and the common release at the end still runs.
  if (!CheckDiskSpace(parameter_file_.GetName(), Clamp32(needed))) {
    ok = false;
    progress_.Cancelled = true;
  }

  if (progress_.Form)
    progress_.Form->Start(LoggerSaveText::kProgress, Clamp32(total), LoggerSaveText::kSpeedDivisor,
                          LoggerSaveText::kSpeedUnit);
  // Has to be set before the first Copy, because CopyLoggerRange takes a chunk of 0 as the whole
  // range in one request.
  chunk_ = SaveChunkSize(total);

  Rewrite(parameter_file_);
  Copy(parameter_file_, {d_.ParameterDocumentAddress, parameter_length});
  Finish(parameter_file_);

  if (!r_.Source.OneFile) {
    for (uint32_t i = 0; ok && i < r_.Count; ++i) {
      const std::string target = SeparateDocumentName(r_.Names, i, r_.Count);
      const MX40BlockData2& record = r_.First[i];
      const tRingPieces pieces = ComputeRingPieces(record, d_.FastFrameSize, d_.SlowRecordSize);
      Rewrite(fast_file_);
      Rewrite(slow_file_);
      CopyRecordPieces(record);
      Finish(fast_file_);
      Finish(slow_file_);
      // The statistics are copied once, with the first record. Their files stay unchanged
      // afterwards and serve the later documents of the series too.
      if (r_.MX40P && i == 0) CopyStatistics();
      if (progress_.Cancelled) ok = false;
      if (ok) {
        if (!document_) {
          ok = LoadParameterDocument(false);
        } else {
          while (tMeasurementNode* m = document_->GetFirstMeasurement()) document_->DeleteNode(m->Node);
        }
      }
      if (ok) ok = AddMeasurements(record, FastLength(pieces) != 0, SlowLength(pieces) != 0);
      if (ok) ok = Save(target, false);
    }
  } else {
    if (ok) ok = LoadParameterDocument(true);
    uint64_t fast_bytes = 0, slow_bytes = 0;
    if (ok) {
      // One file takes the fast data of all records back to back, and a second pass does the same
      // for the slow data. The records go in index order, the same order in which WriteSegmentFile
      // numbers their rows.
      Rewrite(fast_file_);
      for (uint32_t i = 0; i < r_.Count; ++i) {
        const tRingPieces p = ComputeRingPieces(r_.First[i], d_.FastFrameSize, d_.SlowRecordSize);
        Copy(fast_file_, p.Fast1);
        Copy(fast_file_, p.Fast2);
        fast_bytes += FastLength(p);
      }
      Finish(fast_file_);
      Rewrite(slow_file_);
      for (uint32_t i = 0; i < r_.Count; ++i) {
        const tRingPieces p = ComputeRingPieces(r_.First[i], d_.FastFrameSize, d_.SlowRecordSize);
        Copy(slow_file_, p.Slow1);
        Copy(slow_file_, p.Slow2);
        slow_bytes += SlowLength(p);
      }
      Finish(slow_file_);
      if (r_.MX40P) CopyStatistics();
      if (segments) WriteSegmentFile(static_cast<uint32_t>(first_index), fast_row_sum != 0);
    }
    if (progress_.Cancelled) ok = false;
    // "Fast" and "Slow" come with any data of any record, not only with data of the last one.
    if (ok) ok = AddMeasurements(*r_.First, fast_bytes != 0, slow_bytes != 0);
    if (ok && segments) {
      ok = CreateSegmentInfoMeasurement(*document_, r_.Source, segment_file_.GetName(), r_.Count,
                                        Clamp32(fast_row_sum != 0 ? fast_row_sum : slow_row_sum), fast_row_sum != 0);
    }
    if (ok) ok = Save(r_.Names.front(), true);
  }

  progress_.Form.reset();
  document_.reset();
  return ok;
}

}  // namespace

// Aims at roughly 500 steps per save, in multiples of 1024 bytes: a total of 8388608 gives 16777 +
// 1024 = 17801, cut down to 17408. Results below 10240 are replaced by 10240, or by the total if
// that is smaller, so a total of 0 gives 0.
uint32_t SaveChunkSize(uint64_t total) {
  const uint64_t chunk = (total / 500 + 1024) & ~uint64_t(1023);
  if (chunk < 10240) return static_cast<uint32_t>(std::min<uint64_t>(total, 10240));
  return Clamp32(chunk);
}

// A name given for this index is used unchanged. Otherwise the name is built from the first one,
// without its extension and an earlier number: "Run #3.krx" with i = 1 and count = 12 becomes "Run
// #02.krx". The padding follows the count, so the names of a series sort in order.
std::string SeparateDocumentName(const std::vector<std::string>& names, uint32_t i, uint32_t count) {
  if (names.empty()) return {};
  if (count == 1) return names.front();
  if (names.size() > 1 && names.size() > i) return names[i];
  std::string base = names.front();
  const size_t folder_end = base.find_last_of("/\\");
  // Dots and hash signs are looked for only after the last separator, so a folder such as "a.b" is
  // not cut.
  const size_t name_begin = folder_end == std::string::npos ? 0 : folder_end + 1;
  if (size_t dot = base.rfind('.'); dot != std::string::npos && dot >= name_begin) base.erase(dot);
  if (size_t hash = base.rfind('#'); hash != std::string::npos && hash >= name_begin) base.erase(hash);
  base = std::string(TrimAsciiSpace(base));
  const int digits = count < 10 ? 1 : count < 100 ? 2 : count < 1000 ? 3 : 4;
  char number[16];
  std::snprintf(number, sizeof number, "%0*u", digits, i + 1);
  return base + " #" + number + ".krx";
}

void tSaveProgress::Advance(uint32_t n) {
  if (Form && !Form->SetProgress(Form->Position + n)) Cancelled = true;
}

// Reads and writes chunk by chunk: 25000 bytes in chunks of 10240 are read as 10240, 10240 and
// 4520. It returns no result, so callers have to look at progress.Cancelled.
void CopyLoggerRange(tSaveProgress& progress, tBinaryFile& file, LoggerClient& client, uint32_t handle,
                     uint32_t address, uint32_t length, uint32_t chunk) {
  if (chunk == 0) chunk = length;
  std::string data;
  while (length > 0 && !progress.Cancelled) {
    const uint32_t n = std::min(length, chunk);
    // An answer of the wrong length is treated like no answer. LoggerSilent is set only here,
    // which lets the caller tell a logger fault from a file error or a cancel.
    if (!client.DevF6ReadBlock(handle, address, n, data) || data.size() != n) {
      progress.Cancelled = true;
      progress.LoggerSilent = true;
      return;
    }
    if (!file.Write(data.data(), n)) {
      progress.Cancelled = true;
      return;
    }
    progress.Advance(n);
    address += n;
    length -= n;
  }
}

bool SaveLoggerMeasurement(const tSaveMeasurementRequest& request, bool* logger_silent) {
  Saver saver(request);
  const bool saved = saver.Run();
  // Written on success too, then as false, so the caller does not see an old value. The pointer
  // may be null.
  if (logger_silent) *logger_silent = !saved && saver.LoggerSilent();
  return saved;
}

}  // namespace qv
