// What the export writers and the merge share: the buffered output that replaces its target only
// when complete, and the record loop's progress window.
#pragma once

#include <fcntl.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "model/ui/progress_beside.h"
#include "model/ui/ui_services.h"
#include "platform/safe_file.h"

namespace qv::app::detail {

class RecordProgress;

// An export file under construction: bytes go through a buffer into a temporary file beside the
// target, which Commit renames over it. Until then an existing file of that name stays as it was;
// an output dropped without Commit leaves nothing behind.
class ExportOutput {
 public:
  ExportOutput(const std::string& target, size_t buffer_size)
      : file_(target), buffer_(new char[buffer_size]), capacity_(buffer_size) {
    failed_ = !file_.ok();
  }
  ExportOutput(const ExportOutput&) = delete;
  ExportOutput& operator=(const ExportOutput&) = delete;

  // False once the file could not be created or a write failed.
  bool ok() const { return !failed_; }

  // Room for n bytes (n at most the buffer size), to be claimed with Advance; null after a failure.
  char* Reserve(size_t n) {
    if (capacity_ - used_ < n && !Flush()) return nullptr;
    return buffer_.get() + used_;
  }
  void Advance(char* end) { used_ = static_cast<size_t>(end - buffer_.get()); }

  bool Put(const void* bytes, size_t n) {
    if (n <= capacity_ - used_) {
      std::memcpy(buffer_.get() + used_, bytes, n);
      used_ += n;
      return !failed_;
    }
    if (!Flush()) return false;
    if (n < capacity_) return Put(bytes, n);
    failed_ = !file_.WriteAll(std::string_view(static_cast<const char*>(bytes), n));
    written_ += n;
    StartWriteBack();
    return !failed_;
  }

  bool Flush() {
    if (used_ != 0 && !failed_) {
      failed_ = !file_.WriteAll(std::string_view(buffer_.get(), used_));
      written_ += used_;
      StartWriteBack();
    }
    used_ = 0;
    return !failed_;
  }

  // Writes what is pending, flushes to disk and renames over the target.
  bool Commit() {
    if (!Flush()) return false;
    EndWriteBack();
    return file_.Commit();
  }
  // The same at the end of a record loop, beside its progress window (RecordProgress::RunAtEnd): the
  // flush to disk waits for the whole file, and the rename frees the blocks of a large file it
  // replaces.
  bool Commit(RecordProgress& progress);

 private:
  // Large exports: the disk starts on what is written while the rest is still being made, so that
  // the flush before the rename has little left to wait for. Only a hint; the flush decides. The
  // hint waits while the disk's queue is full (a tenth of a second on a busy disk), so it is given
  // on a thread of its own; while one is still at work, its successor takes the range with the next.
  void StartWriteBack() {
    constexpr uint64_t kWriteBackStep = 8 << 20;
    if (failed_ || written_ - written_back_ < kWriteBackStep) return;
    if (write_back_.valid() && write_back_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    const auto from = static_cast<off_t>(written_back_), length = static_cast<off_t>(written_ - written_back_);
    try {
      write_back_ = std::async(std::launch::async, [fd = file_.fd(), from, length] {
        ::sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE);
      });
    } catch (const std::system_error&) {
      return;  // no thread for it: the flush does it all
    }
    written_back_ = written_;
  }
  // Waits for the hint, which must be done before the descriptor is closed.
  void EndWriteBack() {
    if (write_back_.valid()) write_back_.wait();
  }

  FileReplacement file_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_;
  size_t used_ = 0;
  uint64_t written_ = 0;
  uint64_t written_back_ = 0;
  bool failed_ = false;
  // Destroyed before file_: its destruction waits for the hint.
  std::future<void> write_back_;
};

// Saturates a count for the progress window's 32-bit figures.
inline uint32_t ProgressFigure(uint64_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }

// The progress window of a loop over sample records: reports once per 10000 records, and in between
// once the last report is kStepMs old (a measurement of many signals takes long for 10000 records);
// remembers a cancel, whether the user gave it or a failed read did. The loop runs through Run: beside
// a window that must go on answering, on a thread of its own (ProgressBeside), so that the window's
// thread goes on painting and answering keys, and the Cancel question holds the loop while it is open.
class RecordProgress {
 public:
  // On the window's thread.
  RecordProgress(const std::string& text, uint64_t total, uint64_t unit)
      : form_(CurrentUserInterface().CreateProgressForm()), beside_(form_.get()) {
    if (form_) form_->Start(text, ProgressFigure(total), ProgressFigure(unit), "KSamples/s");
  }

  // Runs the loop, with what ends it, and returns its result.
  bool Run(const std::function<bool()>& loop) { return beside_.Run(loop); }

  // Called for every record index; false once the loop must stop.
  bool Step(uint64_t index, uint64_t position) {
    // The clock is read every kClockEvery records only: a record of a few signals takes less than a
    // microsecond.
    bool due = index > last_ + kReportEvery;
    if (!due && index % kClockEvery == 0) due = std::chrono::steady_clock::now() >= next_;
    if (due) {
      if (!beside_.Step(ProgressFigure(position))) cancelled_ = user_cancelled_ = true;
      last_ = index;
      next_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepMs);
    }
    return !cancelled_;
  }
  void Cancel() { cancelled_ = true; }
  bool Cancelled() const { return cancelled_; }
  // The user cancelled (a failed read cancels too, but is no choice of the user's).
  bool UserCancelled() const { return user_cancelled_; }

  // Runs the loop's last work and returns its result. Meanwhile the window shows its total, where its
  // Cancel button is disabled (the work puts the file in place: a cancel would come too late). On the
  // window's thread the work goes to a thread of its own while the window is stepped every
  // kEndStepMs, so that the window's thread goes on painting and answering keys. Without a window
  // the work runs here.
  bool RunAtEnd(std::function<bool()> work) {
    if (!form_) return work();
    if (beside_.beside()) {
      // A cancel given up to here still stops the export.
      if (!beside_.Step(form_->Total) || !beside_.Ending()) {
        cancelled_ = user_cancelled_ = true;
        return false;
      }
      return work();
    }
    std::packaged_task<bool()> task(std::move(work));
    std::future<bool> result = task.get_future();
    std::thread worker(std::move(task));
    while (result.wait_for(std::chrono::milliseconds(kEndStepMs)) != std::future_status::ready) {
      form_->SetProgress(form_->Total);
    }
    worker.join();
    return result.get();
  }

 private:
  static constexpr uint64_t kReportEvery = 10000;
  static constexpr uint64_t kClockEvery = 64;
  static constexpr int kStepMs = 20;
  static constexpr int kEndStepMs = 5;
  std::unique_ptr<TProgressForm> form_;
  ProgressBeside beside_;
  uint64_t last_ = 0;
  std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepMs);
  bool cancelled_ = false;
  bool user_cancelled_ = false;
};

inline bool ExportOutput::Commit(RecordProgress& progress) {
  return progress.RunAtEnd([this] { return Commit(); });
}

}  // namespace qv::app::detail
