#include "measlib/splitkrx/piece_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "measlib/splitkrx/piece_names.h"
#include "platform/byte_order.h"
#include "platform/safe_file.h"

namespace qv::measlib::splitkrx {

namespace {

// Copies ranges of the source into the piece and adds the replaced values, in file order. Small
// pieces of text go through a buffer; sample blocks are copied by the kernel where it can.
class PieceOutput {
 public:
  PieceOutput(int source, qv::FileReplacement& target) : source_(source), target_(target) { buffer_.reserve(kBufferSize); }

  // Copies the source from the current position up to end.
  bool CopyTo(uint64_t end) {
    if (end < position_) return Fail("the document's fields are out of order");
    uint64_t left = end - position_;
    if (left >= kDirectCopySize) {
      if (!Flush()) return false;
      while (left > 0 && direct_) {
        loff_t from = static_cast<loff_t>(position_);
        const ssize_t n = ::copy_file_range(source_, &from, target_.fd(), nullptr, left, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
          direct_ = false;  // not between these files: copy through the buffer
          break;
        }
        if (n <= 0) return Fail(n == 0 ? "the document ends early" : std::strerror(errno));
        position_ += static_cast<uint64_t>(n);
        left -= static_cast<uint64_t>(n);
      }
    }
    while (left > 0) {
      if (buffer_.size() == kBufferSize && !Flush()) return false;
      const size_t room = kBufferSize - buffer_.size();
      const size_t want = left < room ? static_cast<size_t>(left) : room;
      const size_t used = buffer_.size();
      buffer_.resize(used + want);
      const ssize_t n = ::pread(source_, buffer_.data() + used, want, static_cast<off_t>(position_));
      if (n < 0 && errno == EINTR) {
        buffer_.resize(used);
        continue;
      }
      if (n <= 0) return Fail(n == 0 ? "the document ends early" : std::strerror(errno));
      buffer_.resize(used + static_cast<size_t>(n));
      position_ += static_cast<uint64_t>(n);
      left -= static_cast<uint64_t>(n);
    }
    return true;
  }

  void SkipTo(uint64_t position) { position_ = position; }

  bool Put(const unsigned char* bytes, size_t size) {
    if (buffer_.size() + size > kBufferSize && !Flush()) return false;
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return true;
  }

  bool Flush() {
    if (buffer_.empty()) return true;
    const bool ok = target_.WriteAll(std::string_view(reinterpret_cast<const char*>(buffer_.data()), buffer_.size()));
    buffer_.clear();
    return ok || Fail(target_.error());
  }

  uint64_t position() const { return position_; }
  const std::string& error() const { return error_; }

 private:
  static constexpr size_t kBufferSize = 1 << 20;
  static constexpr uint64_t kDirectCopySize = 1 << 16;

  bool Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  int source_;
  qv::FileReplacement& target_;
  std::vector<unsigned char> buffer_;
  uint64_t position_ = 0;
  bool direct_ = true;
  std::string error_;
};

bool WriteMeasurement(PieceOutput& out, const KrxMeasurement& m, uint32_t cut_rows, const PieceCut& cut) {
  const KrxPositions& at = m.positions;
  const RowRange rows = PieceRows(m.SampleCount, cut_rows, cut.from.SampleIndex, cut.to.SampleIndex, cut.last);
  const uint64_t count = rows.end - rows.first;
  const uint64_t length = count * m.row_size;

  unsigned char value[8];
  qv::StoreLE32(value, static_cast<uint32_t>(count));
  if (!out.CopyTo(static_cast<uint64_t>(at.sample_count)) || !out.Put(value, 4)) return false;
  out.SkipTo(static_cast<uint64_t>(at.sample_count) + 4);

  qv::StoreLEDouble(value, cut.from.Time);
  if (!out.CopyTo(static_cast<uint64_t>(at.start_time)) || !out.Put(value, 8)) return false;
  out.SkipTo(static_cast<uint64_t>(at.start_time) + 8);

  if (!out.CopyTo(static_cast<uint64_t>(at.time_stamps_begin))) return false;
  out.SkipTo(static_cast<uint64_t>(at.time_stamps_end));

  // The data length in the long form of a tagged-file number, whatever form the source used.
  unsigned char number[7] = {0xFF, 0xFF, 0xFF};
  qv::StoreLE32(number + 3, static_cast<uint32_t>(length));
  if (!out.CopyTo(static_cast<uint64_t>(at.data_length_begin)) || !out.Put(number, sizeof number)) return false;
  out.SkipTo(m.data_offset + rows.first * m.row_size);
  if (!out.CopyTo(out.position() + length)) return false;
  // Past the whole block, also past any bytes it holds beyond its last full row.
  out.SkipTo(m.data_offset + m.data_length);
  return true;
}

// A block's rows follow its length number; a block that a cut inside that number left empty
// begins where the file ends, which may be that number's first byte.
bool BlockFollowsItsLength(const KrxMeasurement& m) {
  const uint64_t length_at = static_cast<uint64_t>(m.positions.data_length_begin);
  return m.data_length == 0 ? length_at <= m.data_offset : length_at < m.data_offset;
}

}  // namespace

bool SourceLayoutIsSound(const std::vector<KrxMeasurement>& measurements, uint64_t source_size) {
  uint64_t after = 0;  // first byte after the previous measurement's data block
  for (const KrxMeasurement& m : measurements) {
    const KrxPositions& at = m.positions;
    if (at.sample_count < 0 || at.start_time < 0 || at.time_stamps_begin < 0 || at.data_length_begin < 0) return false;
    const auto position = [](int64_t p) { return static_cast<uint64_t>(p); };
    const bool ordered = after <= position(at.sample_count) && position(at.sample_count) + 4 <= position(at.start_time) &&
                         position(at.start_time) + 8 <= position(at.time_stamps_begin) &&
                         at.time_stamps_begin <= at.time_stamps_end &&
                         position(at.time_stamps_end) <= position(at.data_length_begin) &&
                         BlockFollowsItsLength(m) && m.data_offset + m.data_length <= source_size;
    if (!ordered) return false;
    // The pieces take whole rows from the block: the rows the header counts must be there.
    if (uint64_t{m.SampleCount} * m.row_size > m.data_length) return false;
    after = m.data_offset + m.data_length;
  }
  return true;
}

bool WritePiece(int source_fd, uint64_t source_size, const std::vector<KrxMeasurement>& measurements,
                uint32_t cut_rows, const PieceCut& cut, const std::string& target, std::string* error,
                const KrxReading* reading) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  qv::FileReplacement file(target);
  if (!file.ok()) return fail(file.error());
  PieceOutput out(source_fd, file);
  // A source that ends early, or whose fields after the measurements cannot be read, gives pieces
  // closed after the measurements.
  const bool ended_early = reading && (reading->ended_early || reading->rest_unread);
  if (ended_early) {
    // The piece holds the measurements read: its count says so.
    if (reading->count_begin < 0 || measurements.empty()) return fail("the document holds no measurement");
    unsigned char number[7] = {0xFF, 0xFF, 0xFF};
    qv::StoreLE32(number + 3, static_cast<uint32_t>(measurements.size()));
    if (!out.CopyTo(static_cast<uint64_t>(reading->count_begin)) || !out.Put(number, sizeof number))
      return fail(out.error());
    out.SkipTo(static_cast<uint64_t>(reading->count_end));
  }
  for (const KrxMeasurement& m : measurements) {
    if (!WriteMeasurement(out, m, cut_rows, cut)) return fail(out.error());
  }
  if (ended_early) {
    // A measurement read whole keeps its markers; then the end marks of the last measurement and of
    // the document.
    const int64_t end = measurements.back().positions.record_end;
    static const unsigned char kEndMarks[2] = {0, 0};
    if ((!reading->last_cut && (end < 0 || !out.CopyTo(static_cast<uint64_t>(end)))) || !out.Put(kEndMarks, 2))
      return fail(out.error().empty() ? "the document's fields are out of order" : out.error());
  } else if (!out.CopyTo(reading && reading->document_end >= 0 ? static_cast<uint64_t>(reading->document_end)
                                                                 : source_size)) {
    return fail(out.error());
  }
  if (!out.Flush()) return fail(out.error());
  // The name was free when the split began; a file that took it since is left alone.
  if (NameIsTaken(target)) return fail("\"" + target + "\" exists");
  if (!file.Commit()) return fail(file.error());
  return true;
}

}  // namespace qv::measlib::splitkrx
