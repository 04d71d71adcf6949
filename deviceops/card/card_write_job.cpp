#include "deviceops/card/card_write_job.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "deviceops/card/card_file.h"
#include "deviceops/card/card_image.h"
#include "model/files/disk_space.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"

namespace qv {
namespace {

namespace F = CardFrame;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kAllFreeSpace = 0xFFFFFFFF;
// The progress window's texts: "37% reserved on the CF card", the speed in "MB/s" (string 1449).
constexpr const char* kProgressCaption = "reserved on the CF card";
constexpr const char* kProgressUnit = "MB/s";
constexpr uint32_t kProgressDivisor = 1048576;

// The writer thread's side: builds the image, then tells the window's thread that it is done.
class CardWriter {
 public:
  CardWriter(VOXL1_CfFile& card, const std::string& card_file, const std::string& parameter_file,
             const std::function<bool()>& before)
      : card_(card), card_file_(card_file), parameter_file_(parameter_file), before_(before) {
    card_.WatchReserve(&progress_);
  }
  ~CardWriter() {
    if (thread_.joinable()) thread_.join();
    card_.WatchReserve(nullptr);
  }
  CardWriter(const CardWriter&) = delete;
  CardWriter& operator=(const CardWriter&) = delete;

  void Start() {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      Run();  // no thread to be had: the work is done in line
    }
  }
  // Waits until the writer is done or the time has passed; true when it is done.
  bool WaitDone(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    return done_changed_.wait_for(lock, time, [this] { return done_; });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  CardReserveProgress& progress() { return progress_; }
  bool written() const { return written_; }
  bool prepared() const { return prepared_; }
  bool opened() const { return opened_; }
  const std::string& error() const { return error_; }

 private:
  void Run() {
    const bool prepared = !before_ || before_();
    // An existing card file is only ever opened; a new one is made only where none exists.
    bool opened = prepared && card_.Open(card_file_, true);
    // A file that is there but cannot be opened is named by that failure, not by the refused creation.
    const int open_error = card_.last_error();
    opened = opened || (prepared && card_.Create(card_file_));
    std::string too_large;
    const bool written = opened && BuildCardConfiguration(card_, parameter_file_, &too_large) != 0;
    std::string error;
    if (prepared && !opened) {
      const int reason = open_error != 0 && open_error != ENOENT ? open_error : card_.last_error();
      error = reason == EWOULDBLOCK ? "another program has \"" + card_file_ + "\" open"
                                    : "cannot open \"" + card_file_ + "\": " + std::strerror(reason);
    } else if (opened && !written && card_.last_error() != 0) {
      error = "cannot write \"" + card_file_ + "\": " + std::strerror(card_.last_error());
    } else if (opened && !written) {
      error = too_large;
    }
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
    prepared_ = prepared;
    opened_ = opened;
    written_ = written;
    done_ = true;
    done_changed_.notify_all();
  }

  VOXL1_CfFile& card_;
  const std::string& card_file_;
  const std::string& parameter_file_;
  const std::function<bool()>& before_;
  CardReserveProgress progress_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  bool prepared_ = false, opened_ = false, written_ = false;
  std::string error_;
  std::thread thread_;
};

// Steps the progress window on the window's thread while the writer works; a cancel there stops the
// reserve.
void WatchWriter(CardWriter& writer, const std::function<void(bool)>& busy) {
  const Clock::time_point quiet_until = Clock::now() + std::chrono::milliseconds(kCardWriteQuietMs);
  std::unique_ptr<TProgressForm> form;
  uint32_t shown_total = 0;
  while (!writer.WaitDone(std::chrono::milliseconds(form ? kCardWriteStepMs : 2))) {
    const CardReserveProgress::Figures figures = writer.progress().Now();
    const uint32_t total = figures.begun ? std::max<uint32_t>(figures.to - figures.from, 1) : 1;
    if (!form) {
      const bool large = figures.begun && total >= kCardWriteProgressFrom;
      if (!large && Clock::now() < quiet_until) continue;
      form = CurrentUserInterface().CreateProgressForm();
      // Its Cancel question holds the reserve while it is open.
      form->HoldWhileAsking(&writer.progress().gate());
      // The progress window says that the program works, and its Cancel must look usable.
      if (busy) busy(false);
    }
    if (total != shown_total) {
      form->Start(kProgressCaption, total, kProgressDivisor, kProgressUnit);
      shown_total = total;
    }
    const uint32_t position = figures.begun ? figures.size - figures.from : 0;
    if (!form->SetProgress(position)) writer.progress().Stop();
  }
  if (!form && busy) busy(false);
}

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
    writer.Start();
    WatchWriter(writer, busy);
    writer.Join();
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
  const std::string where = "\"" + logger + "\" in " + card_file + ": " + Bytes(outcome.file_size);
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
