#include "deviceops/card/card_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "model/files/disk_space.h"
#include "model/settings/config.h"
#include "platform/byte_order.h"
#include "platform/file_io.h"

namespace qv {
namespace {

namespace F = CardFrame;

// Units written at once while reserving: whole sectors, so the file ends as sector writes would
// leave it.
constexpr uint32_t kReserveChunk = 2048 * F::kSector;

unsigned Errno(int error) { return static_cast<unsigned>(error); }

// What steps 1 to 12 of the state test find.
struct FrameView {
  CardMeasurementState failure = CardMeasurementState::CardFileInvalid;
  bool ok = false;    // the frame and (when D is not 0) the last segment header are sound
  std::string why;    // when not ok: what is wrong with the file, as a user reads it
  uint32_t size = 0;  // of the file
  uint32_t a = 0;     // the pointer sector's offset
  uint32_t w = 0;     // block length in 16-bit words
  uint8_t pointer[F::kSector] = {};
  uint32_t d = 0;     // the last segment header's offset; 0 = no measurement
  uint8_t header[F::kSector] = {};
};

// Reads the sector at offset; a failure says in view.why what could not be read, and whether the
// file ends before it.
bool ReadSector(VOXL1_File& file, FrameView& view, uint32_t offset, uint8_t* sector, const char* what) {
  if (file.SetPosition(offset) && file.Read(sector, F::kSector)) return true;
  const std::string at = " at byte " + std::to_string(offset);
  view.why = uint64_t(offset) + F::kSector > view.size
                 ? "the file is cut short: it ends after " + std::to_string(view.size) + " bytes, before the end of " +
                       what + at
                 : std::string("reading ") + what + at + " failed";
  return false;
}

// Steps 1 to 8 (through the pointer sector); with segment set, 9 to 12 as well when D is not 0.
FrameView ReadFrame(VOXL1_File& file, bool segment) {
  FrameView view;
  uint8_t sector0[F::kSector];
  if (!file.GetSize(view.size)) {
    view.why = "its size cannot be read";
    return view;
  }
  if (!ReadSector(file, view, 0, sector0, "its first sector")) return view;
  if (sector0[0] != 0 || LoadLE32(sector0 + F::kMagicOffset) != F::kMagic) {
    view.why = "it is no card file or its first sector is damaged";
    return view;
  }
  if (const uint16_t version = LoadLE16(sector0 + F::kVersionOffset); version > 0) {
    view.failure = CardMeasurementState::CardFileVersionUnsupported;
    view.why = "its format version " + std::to_string(version) + " is newer than this program reads";
    return view;
  }
  view.a = LoadLE32(sector0 + F::kPointerSectorOffset);
  if (view.a < F::kSector || view.a % F::kSector != 0) {
    view.why = "its pointer sector offset " + std::to_string(view.a) + " is damaged";
    return view;
  }
  view.w = LoadLE16(sector0 + F::kBlockWordsOffset);
  if (!ReadSector(file, view, view.a, view.pointer, "its pointer sector")) return view;
  view.d = LoadLE32(view.pointer + 4);
  if (segment && view.d != 0) {
    if (uint64_t(view.d) < uint64_t(view.a) + F::kSector || view.d % F::kSector != 0) {
      view.why = "the offset " + std::to_string(view.d) + " of its last recording segment is damaged";
      return view;
    }
    if (!ReadSector(file, view, view.d, view.header, "the header of its last recording segment")) return view;
    if (LoadLE16(view.header) != F::kSegmentSignature) {
      view.why = "the header of its last recording segment at byte " + std::to_string(view.d) + " is damaged";
      return view;
    }
  }
  view.ok = true;
  return view;
}

// Where the last segment ends: its header, then R blocks of 2W bytes, in 64 bits so that a damaged
// header cannot wrap it.
uint64_t EndOfData(const FrameView& view) {
  const uint32_t n1 = LoadLE32(view.header + 4), n2 = LoadLE32(view.header + 8);
  const uint16_t n3 = LoadLE16(view.header + 12);
  const uint64_t blocks = n2 != 0 ? n2 : uint64_t(n1) + (n3 != 0 ? 1 : 0);
  return uint64_t(view.d) + F::kSector + blocks * 2 * view.w;
}

}  // namespace

// ---- VOXL1_CfFile -------------------------------------------------------------------------------

bool VOXL1_CfFile::OpenLocked(const std::string& path, int flags, int lock) {
  Close();
  const int fd = OpenFile(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    last_error_ = errno;
    return false;
  }
  if (::flock(fd, lock | LOCK_NB) != 0) {
    last_error_ = errno;
    CloseFile(fd);
    return false;
  }
  fd_ = fd;
  position_ = 0;
  last_error_ = 0;
  path_ = path;
  return true;
}

bool VOXL1_CfFile::Open(const std::string& path, bool writable) {
  return OpenLocked(path, writable ? O_RDWR : O_RDONLY, writable ? LOCK_EX : LOCK_SH);
}

bool VOXL1_CfFile::Create(const std::string& path) { return OpenLocked(path, O_RDWR | O_CREAT | O_EXCL, LOCK_EX); }

void VOXL1_CfFile::Close() {
  if (fd_ >= 0) CloseFile(fd_);
  fd_ = -1;
  path_.clear();
}

bool VOXL1_CfFile::SetPosition(uint32_t offset) {
  position_ = offset;
  return true;
}

bool VOXL1_CfFile::GetPosition(uint32_t& offset) {
  offset = position_;
  return true;
}

bool VOXL1_CfFile::GetSize(uint32_t& size) {
  struct stat status;
  if (fd_ < 0 || ::fstat(fd_, &status) != 0 || status.st_size < 0 || uint64_t(status.st_size) > UINT32_MAX)
    return false;
  size = static_cast<uint32_t>(status.st_size);
  return true;
}

bool VOXL1_CfFile::Read(void* buffer, uint32_t length) { return Transfer(buffer, nullptr, length); }

bool VOXL1_CfFile::Write(const void* buffer, uint32_t length) { return Transfer(nullptr, buffer, length); }

bool VOXL1_CfFile::Transfer(void* read, const void* write, uint32_t length) {
  if (fd_ < 0) return false;
  const bool writing = write != nullptr;
  const char* name = writing ? "Write" : "Read";
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A transfer past 4 GiB cannot be positioned: a card file is smaller.
    if (uint64_t(position_) + length > UINT32_MAX + uint64_t(1)) {
      LogPrintf("WARNING: SetFilePointer error in CF-%s @ %u (ErrNo = %u)", name, position_, Errno(EOVERFLOW));
      continue;
    }
    const IoCount count = writing ? WriteAllAt(fd_, write, length, position_) : ReadAllAt(fd_, read, length, position_);
    if (!count.ok) {
      last_error_ = errno;
      LogPrintf(writing ? "WARNING: WriteFile error in CF-Write @ %u (ErrNo = %u)"
                        : "WARNING: ReadFile error in CF-Read @ %u (ErrNo = %u)",
                position_, Errno(errno));
      continue;
    }
    if (count.bytes != length) {
      last_error_ = writing ? ENOSPC : EIO;
      LogPrintf("WARNING: %s size mismatch error in CF-%s @ %u (%u <> %u)", name, name, position_,
                static_cast<unsigned>(count.bytes), length);
      continue;
    }
    position_ += length;
    return true;
  }
  LogPrintf("ERROR: %s error in CF-%s @ %u (%u bytes)", name, name, position_, length);
  return false;
}

bool VOXL1_CfFile::Reserve(uint32_t size) {
  uint32_t current = 0;
  if (!GetSize(current)) return false;
  if (size == current) return true;
  if (size < current) return false;
  // The largest size the file can reach: the free rest of its last cluster and every free cluster,
  // summed in 64 bits and kept below 4 GiB.
  uint64_t free_bytes = 0, total = 0, total_free = 0;
  if (!GetDiskSpace(path_, free_bytes, total, total_free)) return false;
  const uint64_t cluster = std::max<uint32_t>(GetClusterSize(path_), 1);
  const uint64_t rest_of_cluster = current % cluster == 0 ? 0 : cluster - current % cluster;
  const uint64_t largest =
      std::min<uint64_t>(uint64_t(current) + rest_of_cluster + free_bytes / cluster * cluster, F::kLargestFileSize);
  const uint64_t target = std::min<uint64_t>(size, largest);
  if (reserve_progress_) reserve_progress_->Begin(current, static_cast<uint32_t>(target), size);
  std::vector<uint8_t> fill(kReserveChunk, 0xCC);
  bool ok = true;
  position_ = current;
  for (uint64_t end = current; ok && end < target;) {
    // A stop between two pieces leaves the file grown by whole sectors, as a lack of space does.
    if (reserve_progress_ && !reserve_progress_->GoOn()) {
      ok = false;
      break;
    }
    const uint64_t units = std::min<uint64_t>((target - end + F::kSector - 1) / F::kSector, kReserveChunk / F::kSector);
    const auto bytes = static_cast<uint32_t>(units * F::kSector);
    ok = Write(fill.data(), bytes);
    if (ok) end += bytes;
    if (reserve_progress_) reserve_progress_->Advance(static_cast<uint32_t>(end));
  }
  position_ = 0;
  return ok;
}

// ---- the frame ----------------------------------------------------------------------------------

bool ReadCardFileAt(VOXL1_File& file, uint32_t offset, void* buffer, uint32_t length) {
  if (offset % F::kSector != 0 || !file.SetPosition(offset)) return false;
  if (length == 0) return true;
  const uint32_t whole = length - length % F::kSector;
  auto* bytes = static_cast<uint8_t*>(buffer);
  if (whole != 0 && !file.Read(bytes, whole)) return false;
  if (whole == length) return true;
  uint8_t scratch[F::kSector];
  if (!file.Read(scratch, F::kSector)) return false;
  std::memcpy(bytes + whole, scratch, length - whole);
  return true;
}

CardMeasurementState GetCardMeasurementState(VOXL1_File& file, uint32_t* end_of_data, std::string* error) {
  using S = CardMeasurementState;
  const FrameView view = ReadFrame(file, true);
  if (!view.ok) {
    if (error) *error = view.why;
    return view.failure;
  }
  if (view.d == 0) return S::CardFileEmpty;
  // A header whose blocks would reach past 4 GiB is damaged. The end is where the header says the
  // last segment ends, also in a file cut short before it: reading the blocks there fails and
  // says so, instead of a measurement that ends quietly at the cut.
  const uint64_t end = EndOfData(view);
  if (end > UINT32_MAX) {
    if (error) *error = "the header of its last recording segment gives a length past 4 GiB";
    return S::CardFileInvalid;
  }
  if (end_of_data) *end_of_data = static_cast<uint32_t>(end);
  const uint16_t flags = LoadLE16(view.header + 2);
  if ((flags & F::kUnsavedFlag) == 0) return S::CardMeasurementSaved;
  if (flags == F::kSpecialFlags) return S::CardMeasurementSpecial;
  if (view.d != view.a + F::kSector) return S::CardMeasurementUnsaved;
  if (LoadLE32(view.header + 4) != 0 || LoadLE32(view.header + 8) != 0 || LoadLE16(view.header + 12) > 1)
    return S::CardMeasurementUnsaved;
  // A first linear segment without a block after block 0 and at most one word in it.
  return S::CardFileEmpty;
}

bool MarkCardMeasurementSaved(VOXL1_File& file) {
  FrameView view = ReadFrame(file, true);
  if (!view.ok || view.d == 0) return false;
  const uint16_t flags = LoadLE16(view.header + 2);
  if ((flags & F::kUnsavedFlag) == 0) return true;
  StoreLE16(view.header + 2, flags & 0x7FFF);
  return file.SetPosition(view.d) && file.Write(view.header, F::kSector);
}

bool DeleteCardMeasurement(VOXL1_File& file) {
  FrameView view = ReadFrame(file, false);
  if (!view.ok || view.d == 0) return false;
  std::memcpy(view.pointer + 8, view.pointer, 8);
  std::memset(view.pointer, 0, 8);
  return file.SetPosition(view.a) && file.Write(view.pointer, F::kSector);
}

}  // namespace qv
