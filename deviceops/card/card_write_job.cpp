#include "deviceops/card/card_write_job.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "deviceops/card/card_file.h"
#include "deviceops/card/card_image.h"
#include "model/files/disk_space.h"
#include "model/ui/beside_window.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "platform/desktop_text.h"

namespace qv {
namespace {

namespace F = CardFrame;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kAllFreeSpace = 0xFFFFFFFF;
// The progress window's texts: "37% reserved on the CF card", the speed in "MB/s" (string 1449).
constexpr const char* kProgressCaption = "reserved on the CF card";
constexpr const char* kProgressUnit = "MB/s";
constexpr uint32_t kProgressDivisor = 1048576;

// The writer's side, beside the window's thread: builds the image.
class CardWriter {
 public:
  CardWriter(VOXL1_CfFile& card, const std::string& card_file, const std::string& parameter_file,
             const std::function<bool()>& before)
      : card_(card), card_file_(card_file), parameter_file_(parameter_file), before_(before) {
    card_.WatchReserve(&progress_);
  }
  ~CardWriter() { card_.WatchReserve(nullptr); }
  CardWriter(const CardWriter&) = delete;
  CardWriter& operator=(const CardWriter&) = delete;

  void Run() {
    NoteWaitingCall("the CF card");
    prepared_ = !before_ || before_();
    // An existing card file is only ever opened; a new one is made only where none exists.
    opened_ = prepared_ && card_.Open(card_file_, true);
    // A file that is there but cannot be opened is named by that failure, not by the refused creation.
    const int open_error = card_.last_error();
    opened_ = opened_ || (prepared_ && card_.Create(card_file_));
    std::string too_large;
    written_ = opened_ && BuildCardConfiguration(card_, parameter_file_, &too_large) != 0;
    if (prepared_ && !opened_) {
      const int reason = open_error != 0 && open_error != ENOENT ? open_error : card_.last_error();
      error_ = reason == EWOULDBLOCK
                   ? "another program has \"" + TextFromDesktopName(DesktopName(card_file_)) + "\" open"
                   : "cannot open \"" + TextFromDesktopName(DesktopName(card_file_)) + "\": " + std::strerror(reason);
    } else if (opened_ && !written_ && card_.last_error() != 0) {
      error_ =
          "cannot write \"" + TextFromDesktopName(DesktopName(card_file_)) + "\": " + std::strerror(card_.last_error());
    } else if (opened_ && !written_) {
      error_ = too_large;
    }
  }
  CardReserveProgress& progress() { return progress_; }
  bool written() const { return written_; }
  bool prepared() const { return prepared_; }
  bool opened() const { return opened_; }
  const std::string& error() const { return error_; }

 private:
  VOXL1_CfFile& card_;
  const std::string& card_file_;
  const std::string& parameter_file_;
  const std::function<bool()>& before_;
  CardReserveProgress progress_;
  bool prepared_ = false, opened_ = false, written_ = false;
  std::string error_;
};

// Steps the progress window on the window's thread while the writer works; a cancel there stops the
// reserve. The window comes only for a large reserve or once the work has taken a while.
class WriterWatch {
 public:
  WriterWatch(CardWriter& writer, const std::function<void(bool)>& busy) : writer_(writer), busy_(busy) {}
  ~WriterWatch() {
    if (!form_ && busy_) busy_(false);
  }
  WriterWatch(const WriterWatch&) = delete;
  WriterWatch& operator=(const WriterWatch&) = delete;

  void Turn() {
    if (form_ && Clock::now() < next_step_) return;
    const CardReserveProgress::Figures figures = writer_.progress().Now();
    const uint32_t total = figures.begun ? std::max<uint32_t>(figures.to - figures.from, 1) : 1;
    if (!form_) {
      const bool large = figures.begun && total >= kCardWriteProgressFrom;
      if (!large && Clock::now() < quiet_until_) return;
      form_ = CurrentUserInterface().CreateProgressForm();
      // Its Cancel question holds the reserve while it is open.
      form_->HoldWhileAsking(&writer_.progress().gate());
      // The progress window says that the program works, and its Cancel must look usable.
      if (busy_) busy_(false);
    }
    next_step_ = Clock::now() + std::chrono::milliseconds(kCardWriteStepMs);
    if (total != shown_total_) {
      form_->Start(kProgressCaption, total, kProgressDivisor, kProgressUnit);
      shown_total_ = total;
    }
    const uint32_t position = figures.begun ? figures.size - figures.from : 0;
    if (!form_->SetProgress(position)) writer_.progress().Stop();
  }

 private:
  CardWriter& writer_;
  const std::function<void(bool)>& busy_;
  const Clock::time_point quiet_until_ = Clock::now() + std::chrono::milliseconds(kCardWriteQuietMs);
  Clock::time_point next_step_{};
  std::unique_ptr<TProgressForm> form_;
  uint32_t shown_total_ = 0;
};

// Where the image written ends: behind the pointer sector that sector 0 names.
uint32_t ImageEnd(VOXL1_File& card) {
  uint8_t sector0[F::kSector];
  if (!ReadCardFileAt(card, 0, sector0, F::kSector)) return 0;
  return LoadLE32(sector0 + F::kPointerSectorOffset) + F::kSector;
}

std::string Bytes(uint64_t n) { return FormatWithThousandsSeparators(n) + " bytes"; }

}  // namespace

CardWriteOutcome WriteCardConfiguration(const std::string& card_file, const std::string& parameter_file,
                                        const std::function<void(bool)>& busy, const std::function<bool()>& before) {
  CardWriteOutcome outcome;
  if (busy) busy(true);
  VOXL1_CfFile card;
  CardReserveProgress::Figures figures;
  {
    CardWriter writer(card, card_file, parameter_file, before);
    {
      WriterWatch watch(writer, busy);
      RunBeside(
          [&writer] {
            writer.Run();
            return true;
          },
          [&watch] { watch.Turn(); }, std::chrono::milliseconds(2));
    }
    outcome.prepared = writer.prepared();
    outcome.opened = writer.opened();
    outcome.written = writer.written();
    outcome.error = writer.error();
    figures = writer.progress().Now();
    outcome.cancelled = writer.progress().StopRequested();
  }
  if (!outcome.written) return outcome;
  outcome.image_end = ImageEnd(card);
  card.GetSize(outcome.file_size);
  if (figures.begun) {
    outcome.reserved = true;
    outcome.asked = figures.asked;
    outcome.planned = figures.to;
    // A stop that came after the last piece stopped nothing.
    outcome.cancelled = outcome.cancelled && outcome.file_size < figures.to;
    outcome.short_of_space = !outcome.cancelled && (outcome.file_size < figures.to ||
                                                    (figures.asked != kAllFreeSpace && outcome.file_size < figures.asked));
  } else {
    outcome.cancelled = false;
  }
  return outcome;
}

std::string CardWriteSentence(const std::string& logger, const std::string& card_file, const CardWriteOutcome& outcome) {
  const uint32_t room = outcome.file_size > outcome.image_end ? outcome.file_size - outcome.image_end : 0;
  const std::string where =
      "\"" + logger + "\" in " + TextFromDesktopName(DesktopName(card_file)) + ": " + Bytes(outcome.file_size);
  if (outcome.cancelled)
    return "Write to CF Card cancelled: " + where + ", only " + Bytes(room) +
           " of them for the recording. Write to CF Card again to reserve the rest.";
  std::string sentence = "Written to CF card: " + where + ", " + Bytes(room) + " of them for the recording";
  if (outcome.short_of_space) {
    const uint32_t wanted = outcome.asked != kAllFreeSpace ? outcome.asked : outcome.planned;
    const uint32_t wanted_room = wanted > outcome.image_end ? wanted - outcome.image_end : 0;
    sentence += ", as the card had no room for the " + Bytes(wanted_room) + " asked for";
  }
  return sentence + ".";
}

}  // namespace qv
