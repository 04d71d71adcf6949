// The card file "00000001.ZMF" of a card logger: read and written only in whole 512-byte units at
// 512-aligned offsets, each transfer tried three times with a log line for every failure. Its frame:
// sector 0 (magic, format version, the offsets of the configuration blocks, the pointer sector's
// offset A and the block length), the pointer sector (segment count and the offset D of the last
// segment header) and the chain of segments that holds a recorded measurement. Functions here
// report failure by their result and never show messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "model/ui/work_gate.h"

namespace qv {

// How far a reserve has come, shared between the thread that writes it and one that watches it (the
// window's thread with a progress window), and the watcher's hold and stop. The reserve passes the
// gate before each piece it writes, so a hold keeps the file as it is and a stop leaves it grown by
// whole sectors.
class CardReserveProgress {
 public:
  struct Figures {
    bool begun = false;
    uint32_t from = 0;   // the file's size when the reserve began
    uint32_t to = 0;     // the size it grows toward: the size asked for, or as far as the space allows
    uint32_t asked = 0;  // the size asked for (0xFFFFFFFF: all free space)
    uint32_t size = 0;   // the file's size now
  };

  // The writing side.
  void Begin(uint32_t from, uint32_t to, uint32_t asked) {
    from_.store(from, std::memory_order_relaxed);
    to_.store(to, std::memory_order_relaxed);
    asked_.store(asked, std::memory_order_relaxed);
    size_.store(from, std::memory_order_relaxed);
    begun_.store(true, std::memory_order_release);
  }
  void Advance(uint32_t size) { size_.store(size, std::memory_order_release); }
  // Before every piece: waits while the watching side holds the reserve (its Cancel question is
  // open); false once it is to stop.
  bool GoOn() { return gate_.Pass(); }

  // The watching side.
  WorkGate& gate() { return gate_; }
  void Stop() { gate_.Stop(); }
  bool StopRequested() const { return gate_.Stopped(); }
  Figures Now() const {
    Figures figures;
    figures.begun = begun_.load(std::memory_order_acquire);
    if (!figures.begun) return figures;
    figures.from = from_.load(std::memory_order_relaxed);
    figures.to = to_.load(std::memory_order_relaxed);
    figures.asked = asked_.load(std::memory_order_relaxed);
    figures.size = size_.load(std::memory_order_acquire);
    return figures;
  }

 private:
  WorkGate gate_;
  std::atomic<bool> begun_{false};
  std::atomic<uint32_t> from_{0}, to_{0}, asked_{0}, size_{0};
};

// The card-file interface the image builder, the conversion and the dialogs use.
class VOXL1_File {
 public:
  virtual ~VOXL1_File() = default;
  virtual bool SetPosition(uint32_t offset) = 0;
  virtual bool Read(void* buffer, uint32_t length) = 0;
  virtual bool Write(const void* buffer, uint32_t length) = 0;
  virtual bool GetPosition(uint32_t& offset) = 0;
  virtual bool GetSize(uint32_t& size) = 0;
  // Grows the file to size bytes (never shrinks it), as far as the volume's free space allows.
  virtual bool Reserve(uint32_t size) = 0;
};

// The card file on the host's file system. While it is open no other program may write it: an
// exclusive lock for writing, a shared one for reading, both refused when they cannot be had.
class VOXL1_CfFile : public VOXL1_File {
 public:
  VOXL1_CfFile() = default;
  ~VOXL1_CfFile() override { Close(); }
  VOXL1_CfFile(const VOXL1_CfFile&) = delete;
  VOXL1_CfFile& operator=(const VOXL1_CfFile&) = delete;

  // Opens an existing file (closing the open one first).
  bool Open(const std::string& path, bool writable);
  // Creates a new file for writing; fails when the file exists already (an existing card file may
  // hold another program's measurement and is opened, never truncated).
  bool Create(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  // The system's error number of the last open, lock or transfer that failed (ENOSPC for a write
  // the volume took only in part); 0 while none failed.
  int last_error() const { return last_error_; }

  bool SetPosition(uint32_t offset) override;
  bool Read(void* buffer, uint32_t length) override;
  bool Write(const void* buffer, uint32_t length) override;
  bool GetPosition(uint32_t& offset) override;
  bool GetSize(uint32_t& size) override;
  bool Reserve(uint32_t size) override;
  // Reports the next reserves to progress and stops them when it asks (null: nobody watches).
  void WatchReserve(CardReserveProgress* progress) { reserve_progress_ = progress; }

 private:
  bool OpenLocked(const std::string& path, int flags, int lock);
  // One of read and write is null: the direction of the transfer.
  bool Transfer(void* read, const void* write, uint32_t length);

  int fd_ = -1;
  uint32_t position_ = 0;
  std::string path_;
  CardReserveProgress* reserve_progress_ = nullptr;
  int last_error_ = 0;
};

// The frame of the card file.
namespace CardFrame {
constexpr uint32_t kSector = 512;
constexpr uint32_t kMagic = 0xB2817F34;
constexpr uint32_t kMagicOffset = 256;
constexpr uint32_t kVersionOffset = 264;
constexpr uint32_t kTimeOffset = 272;
constexpr uint32_t kGuidOffset = 288;
constexpr uint32_t kFurtherBlockOffset = 384;
constexpr uint32_t kDocumentBlockOffset = 392;
constexpr uint32_t kSettingsBlockOffset = 400;
constexpr uint32_t kRecordingBlockOffset = 408;
constexpr uint32_t kPointerSectorOffset = 448;
constexpr uint32_t kRecordingFlagsOffset = 452;
constexpr uint32_t kBlockWordsOffset = 454;
constexpr uint32_t kSegmentSettingOffset = 460;
constexpr uint32_t kRingSizeOffset = 464;
constexpr uint16_t kSegmentSignature = 0x2200;
constexpr uint16_t kUnsavedFlag = 0x8000;
constexpr uint16_t kSpecialFlags = 0xA7E1;
// The largest size a card file may reach: the last multiple of 512 below 4 GiB.
constexpr uint32_t kLargestFileSize = 0xFFFFFE00;
}  // namespace CardFrame

// Callers compare the states by order: 4 or more means a measurement is present, 5 or more that it
// has not been saved.
enum class CardMeasurementState : int {
  CardFileInvalid = 1,
  CardFileVersionUnsupported = 2,
  CardFileEmpty = 3,
  CardMeasurementSaved = 4,
  CardMeasurementUnsaved = 5,
  CardMeasurementSpecial = 6,
};
inline bool HasMeasurement(CardMeasurementState state) { return state >= CardMeasurementState::CardMeasurementSaved; }
inline bool IsUnsaved(CardMeasurementState state) { return state >= CardMeasurementState::CardMeasurementUnsaved; }

// Reads length bytes at a 512-aligned offset: the whole units straight into the buffer, the rest
// through one more unit read into a scratch sector.
bool ReadCardFileAt(VOXL1_File& file, uint32_t offset, void* buffer, uint32_t length);
// The state of the card file's measurement; end_of_data (when given) receives where the last
// segment ends, for a file that holds a measurement, and error (when given) what is wrong with a
// file found invalid or of an unsupported version.
CardMeasurementState GetCardMeasurementState(VOXL1_File& file, uint32_t* end_of_data = nullptr,
                                             std::string* error = nullptr);
// Clears the not-saved flag of the last segment header (nothing is written when it is clear).
bool MarkCardMeasurementSaved(VOXL1_File& file);
// Moves the pointer sector's segment count and D to its bytes 8..15 and zeroes them: the card then
// holds no measurement; the segments stay untouched.
bool DeleteCardMeasurement(VOXL1_File& file);

}  // namespace qv
