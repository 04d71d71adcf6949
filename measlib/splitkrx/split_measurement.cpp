#include "measlib/splitkrx/split_measurement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "measlib/krx_reader.h"
#include "measlib/qil_string.h"
#include "measlib/splitkrx/cut_points.h"
#include "measlib/splitkrx/piece_names.h"
#include "measlib/splitkrx/piece_writer.h"
#include "measlib/splitkrx/split_settings.h"
#include "model/ui/ui_services.h"
#include "platform/desktop_text.h"

namespace qv::measlib::splitkrx {

namespace {

// The source document, open for reading while the pieces are cut from it.
class SourceFile {
 public:
  explicit SourceFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st;
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
  }
  ~SourceFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  bool ok() const { return fd_ >= 0 && size_.has_value(); }
  int fd() const { return fd_; }
  uint64_t size() const { return size_.value_or(0); }

 private:
  int fd_;
  std::optional<uint64_t> size_;
};

// The pieces this call has written; removed again unless the whole split succeeds.
class WrittenPieces {
 public:
  WrittenPieces() = default;
  ~WrittenPieces() {
    for (const QilString& name : names_) ::unlink(name.Narrow());
  }
  WrittenPieces(const WrittenPieces&) = delete;
  WrittenPieces& operator=(const WrittenPieces&) = delete;

  void Add(const QilString& name) { names_.push_back(name); }
  void Keep() { names_.clear(); }

 private:
  std::vector<QilString> names_;
};

// Through the program's user-interface services when it has installed some; a program without a
// user interface gets the message on its error output. The caption names the file; the text is
// one of the suite's.
void ShowSplitMessage(const std::string& text, const std::string& file_name) {
  qv::UserInterface* installed = qv::SetCurrentUserInterface(nullptr);
  qv::SetCurrentUserInterface(installed);
  if (installed) {
    installed->MessageBox(text, qv::TextFromDesktopName(qv::DesktopName(file_name)), qv::MB_OK | qv::MB_ICONERROR);
  } else {
    std::fprintf(stderr, "%s: %s\n", file_name.c_str(), qv::DesktopNameFromText(text).spelling().c_str());
  }
}

// A document with one count or length that does not fit the rest of the file, where read with the
// value that fits (as the program and the import library read it) it holds measurements or rows
// that the splitter's reading of the number as stored does not: the clause naming that number.
std::optional<std::string> RowsBehindADamagedNumber(const std::string& path, const std::vector<KrxMeasurement>& read) {
  std::vector<KrxMeasurement> mended;
  KrxReading mended_reading;
  ReadKrxMeasurements(path, ReaderFlavour::kImportLibrary, mended, &mended_reading);
  if (mended_reading.damaged_number.empty()) return std::nullopt;
  bool more = mended.size() > read.size();
  for (size_t i = 0; !more && i < mended.size(); ++i) more = mended[i].SampleCount > read[i].SampleCount;
  if (!more) return std::nullopt;
  return mended_reading.damaged_number;
}

// Why a document without a signal of the trigger list is not split: the user chose the split and
// would otherwise see nothing happen.
std::string NoTriggerSignalText(const std::vector<std::string>& triggers) {
  std::string names;
  for (size_t i = 0; i < triggers.size(); ++i) {
    if (i > 0) names += i + 1 < triggers.size() ? ", " : " or ";
    names += "\"" + triggers[i] + "\"";
  }
  return "The measurement cannot be split at trigger changes: " +
         (names.empty() ? std::string("the converter names no trigger signal")
                        : "none of the document's signals is named " + names) +
         ". Nothing was written.";
}

// The start number: the setting rounded; null when no piece number can be made from it.
std::optional<uint32_t> StartNumber(double setting) {
  const double n = std::trunc(setting + 0.5);
  if (!(n >= 0 && n <= 4294967295.0)) return std::nullopt;
  return static_cast<uint32_t>(n);
}

// Time stamps as the reader gives them; a start time of 0 is taken from a stamp at row 0.
void TakeStartTimesFromStamps(std::vector<KrxMeasurement>& measurements) {
  for (KrxMeasurement& m : measurements) {
    if (m.StartTime == 0 && !m.TimeStamps.empty() && m.TimeStamps.front().SampleIndex == 0) {
      m.StartTime = m.TimeStamps.front().Time;
    }
  }
}

// Cut points must run forward inside the cut measurement, or the pieces would overlap or reach
// past its rows.
bool CutPointsAreUsable(const std::vector<tMeasTimeStamp>& cuts, uint32_t rows) {
  for (size_t i = 0; i < cuts.size(); ++i) {
    if (cuts[i].SampleIndex > rows || (i > 0 && cuts[i].SampleIndex < cuts[i - 1].SampleIndex)) return false;
  }
  return true;
}

struct CutPlan {
  size_t measurement = 0;
  std::vector<tMeasTimeStamp> cuts;
};

// cut_short: the last measurement is the one a cut of the file fell in, which holds fewer rows than
// its header counted.
// why gets the sentence for the user where the document holds no trigger signal.
std::optional<CutPlan> PlanCuts(const std::vector<KrxMeasurement>& measurements, const SplitSettings& settings,
                                const SourceFile& source, bool cut_short, std::string& why) {
  CutPlan plan;
  if (measurements.front().TimeStamps.size() >= 2) {
    plan.measurement = 0;
    if (cut_short && measurements.size() == 1) {
      // Time stamps past the rows the file still holds bound no piece (the program leaves them out
      // when it opens the document); the last row held ends the last piece.
      KrxMeasurement held = measurements.front();
      std::erase_if(held.TimeStamps, [&](const tMeasTimeStamp& s) { return s.SampleIndex > held.SampleCount; });
      plan.cuts = CutPointsFromTimeStamps(held);
    } else {
      plan.cuts = CutPointsFromTimeStamps(measurements.front());
    }
  } else {
    const std::optional<TriggerSignal> trigger = FindTriggerSignal(measurements, settings.triggers);
    if (!trigger) {
      why = NoTriggerSignalText(settings.triggers);
      return std::nullopt;
    }
    plan.measurement = trigger->measurement;
    const KrxMeasurement& m = measurements[plan.measurement];
    const std::optional<uint64_t> window = TriggerWindowRows(m, settings.time_window);
    if (!window) return std::nullopt;
    std::optional<std::vector<tMeasTimeStamp>> cuts = CutPointsFromTrigger(source.fd(), m, *trigger, *window);
    if (!cuts) return std::nullopt;
    plan.cuts = std::move(*cuts);
  }
  const uint32_t rows = measurements[plan.measurement].SampleCount;
  if (plan.cuts.size() <= 2 || rows == 0 || !CutPointsAreUsable(plan.cuts, rows)) return std::nullopt;
  return plan;
}

// The names of all pieces, numbered from the start number on; null when a name cannot be built.
std::optional<std::vector<QilString>> PieceNames(const PieceNaming& naming, uint32_t start, size_t count) {
  if (count - 1 > 4294967295u - start) return std::nullopt;
  std::vector<QilString> names;
  for (size_t i = 0; i < count; ++i) {
    std::optional<std::string> name = naming.NameOf(start + static_cast<uint32_t>(i));
    if (!name) return std::nullopt;
    names.emplace_back(*name);
  }
  return names;
}

}  // namespace

int32_t SplitMeasurementFile(const std::string& settings_path, const std::string& measurement_path) {
  const SplitSettings settings = ReadSplitSettings(settings_path);
  const std::optional<PieceNaming> naming = PieceNaming::Make(measurement_path, settings);
  std::optional<uint32_t> start = StartNumber(settings.start_number);
  // Without a number in the mask every piece would get the same name.
  const bool numbered = naming && std::any_of(naming->parts().begin(), naming->parts().end(),
                                              [](const PieceNaming::Part& p) { return p.number; });
  if (!numbered || !start) return 0;

  // A damaged document gives no positions for its later measurements; one that ends early is split
  // as far as it holds measurements, the one the cut fell in with its whole rows. One whose
  // measurements are whole is split whatever follows them. One with a count or length that does not
  // fit, which the program opens with more measurements or rows than are read here, is not split:
  // its pieces would lose them without a word.
  std::vector<KrxMeasurement> measurements;
  KrxReading reading;
  const bool whole = ReadKrxMeasurements(measurement_path, ReaderFlavour::kSplitter, measurements, &reading);
  if (!whole && !reading.ended_early) {
    if (const std::optional<std::string> clause = RowsBehindADamagedNumber(measurement_path, measurements)) {
      ShowSplitMessage("The document is damaged: " + *clause +
                           ". Split as it stands, its pieces would lack the measurements or rows read with the "
                           "number that fits. Nothing was written.",
                       measurement_path);
      return 0;
    }
  }
  if (!whole && !reading.ended_early && !reading.rest_unread && reading.document_end < 0) return 0;
  if (measurements.empty()) return 0;
  for (const KrxMeasurement& m : measurements) {
    if (m.positions.sample_count < 0 || m.positions.start_time < 0) return 0;
  }
  TakeStartTimesFromStamps(measurements);

  const SourceFile source(measurement_path);
  if (!source.ok() || !SourceLayoutIsSound(measurements, source.size())) return 0;

  const auto [smallest, largest] = std::minmax_element(
      measurements.begin(), measurements.end(),
      [](const KrxMeasurement& a, const KrxMeasurement& b) { return a.SampleCount < b.SampleCount; });
  std::string why;
  std::optional<CutPlan> plan = PlanCuts(measurements, settings, source, reading.last_cut, why);
  if (!plan) {
    if (!why.empty()) ShowSplitMessage(why, measurement_path);
    return 0;
  }
  const KrxMeasurement& cut_measurement = measurements[plan->measurement];
  AlignCutPoints(plan->cuts, cut_measurement, largest->SampleCount, smallest->SampleCount);
  const size_t piece_count = plan->cuts.size() - 1;

  if (settings.append_files) {
    for (;;) {
      const std::optional<std::string> first = naming->NameOf(*start);
      if (!first) return 0;
      if (!NameIsTaken(*first)) break;
      if (*start == 4294967295u) return 0;
      ++*start;
    }
  } else if (settings.remove_files) {
    naming->DeleteOldPieces(measurement_path);
  }

  const std::optional<std::vector<QilString>> names = PieceNames(*naming, *start, piece_count);
  if (!names) return 0;
  for (const QilString& name : *names) {
    if (NameIsTaken(std::string(name.NarrowView()))) {
      ShowSplitMessage(kFileExistsMessage, std::string(name.NarrowView()));
      return 0;
    }
  }

  WrittenPieces written;
  for (size_t i = 0; i < piece_count; ++i) {
    const PieceCut cut{plan->cuts[i], plan->cuts[i + 1], i + 1 == piece_count};
    const std::string target(names->at(i).NarrowView());
    if (!WritePiece(source.fd(), source.size(), measurements, cut_measurement.SampleCount, cut, target, nullptr,
                    &reading))
      return 0;
    written.Add(names->at(i));
  }
  written.Keep();
  return 1;
}

}  // namespace qv::measlib::splitkrx
