/*
 * Turns measurement records into a tree of typed properties and serves the sample values from the
 * document file on demand. Building the tree reads no samples: it works out where each signal lies
 * in the rows and creates iterators that open the file at their first request. The signals of a
 * measurement whose values lie inside its rows share one row window, which counts its users and
 * closes the file when the last one lets go. A converted iterator owns a raw iterator and applies
 * the factor and offset from SignalScaling to what that one fetches. Iterators only move forward;
 * a rewind starts again at the first sample.
 */
#include "measlib/qil_krx_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "platform/desktop_text.h"
#include "platform/file_io.h"

namespace qv::measlib {

namespace {

// Bytes of rows fetched by one read when a signal's values are interleaved with other signals: small
// enough that the rows are still in the processor's cache when the values are picked out of them.
constexpr uint64_t kWindowBytes = 256 * 1024;
// While several signals read side by side, a window holds at least the rows of the request, so that
// the others find them there when they ask for the same rows; up to this many bytes.
constexpr uint64_t kSharedWindowBytes = 8 * 1024 * 1024;

// For texts stored in the document. The document's path does not pass through here, since it must
// reach open() unchanged.
QilString TextOf(const std::string& text) { return QilString(qv::Utf8FromKeptText(text)); }

// The type code is what the property reports; the value itself is handed over as 64 bits whatever
// the code, so callers must choose a type that holds it.
void AddUnsigned(QilProperty* parent, int32_t index, uint32_t type, uint64_t value) {
  QilProperty::Create<QilProperty>(parent, index, type)->Value() = QilVariant::Unsigned(value);
}

// The property reports kQilFloat64 although its value is kept in extended precision.
void AddExtended(QilProperty* parent, int32_t index, long double value) {
  QilProperty::Create<QilProperty>(parent, index, kQilFloat64)->Value() = QilVariant::Extended(value);
}

void AddTime(QilProperty* parent, int32_t index, double days) {
  QilProperty::Create<QilProperty>(parent, index, kQilTime64)->Value() = QilVariant::Time(days);
}

void AddText(QilProperty* parent, int32_t index, const QilString& text) {
  QilProperty::Create<QilProperty>(parent, index, kQilString)->Value() = QilVariant::String(text);
}

}  // namespace

// ---- Row window -----------------------------------------------------------------------------------

KrxRowWindow::KrxRowWindow(QilString file_name, uint64_t data_offset, uint64_t row_size, uint64_t row_count)
    : fileName_(std::move(file_name)), dataOffset_(data_offset), rowSize_(row_size), rowCount_(row_count) {}

// Iterators hold the window by shared pointer and release it in their destructors, so the file is
// normally closed before this runs.
KrxRowWindow::~KrxRowWindow() {
  if (fd_ >= 0) ::close(fd_);
}

// Each success must be matched by one Release. A failed open leaves the user count alone, so it
// must not be followed by a Release.
bool KrxRowWindow::Acquire() {
  if (fd_ < 0) {
    fd_ = ::open(fileName_.Narrow(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  ++users_;
  return true;
}

void KrxRowWindow::Release() {
  // The test for zero comes first because decrementing an unsigned 0 would wrap. With two users,
  // the first Release only lowers the count to 1 and the file and rows stay for the other.
  if (users_ == 0 || --users_ != 0) return;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  window_.clear();
  // clear() keeps the capacity, which may be several megabytes; this asks for the memory back.
  window_.shrink_to_fit();
  // Forgets the loaded range, so that rows are read afresh once the file is opened again.
  windowFirst_ = windowBytes_ = 0;
}

bool KrxRowWindow::ReadAt(uint64_t at, unsigned char* out, size_t n) {
  // Written as a subtraction so that adding n to a large position cannot wrap past the check.
  if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - n) return false;
  // An error, or the file ends before the values.
  return qv::ReadAllAt(fd_, out, n, static_cast<int64_t>(at)).bytes == n;
}

// Returns the start of row first, not of the value: the caller adds column and steps by the row
// size. On success got is at least 1 but may be below count, so callers loop. The pointer holds
// only until the next call, which may load other rows, or until the last Release.
const unsigned char* KrxRowWindow::Rows(uint64_t first, uint64_t count, uint64_t column, uint64_t size,
                                        uint64_t& got) {
  got = 0;
  // Rows from first on whose bytes column to column + size are loaded.
  auto covered = [&]() -> uint64_t {
    if (first < windowFirst_ || rowSize_ == 0) return 0;
    const uint64_t rows_in = first - windowFirst_;
    // Also keeps the multiplication below from overflowing when first lies far beyond the window.
    if (rows_in > windowBytes_ / rowSize_) return 0;
    const uint64_t start = rows_in * rowSize_ + column;
    if (start + size > windowBytes_) return 0;
    // Counts a cut-off last row when this column still lies in it. With 95 bytes loaded, rows of
    // 10 and values of 2 bytes, column 2 gives (95 - 2 - 2) / 10 + 1 = 10 rows, but column 4 gives
    // 9, as its tenth value would end at byte 96.
    return (windowBytes_ - start - size) / rowSize_ + 1;
  };
  uint64_t n = covered();
  if (n == 0) {
    // Load whole rows from first on, never beyond the data block, and at least this value.
    const uint64_t rows_left = first < rowCount_ ? rowCount_ - first : 0;
    uint64_t window_bytes = kWindowBytes;
    // With rows of 16 bytes and a request for 100000 of them, the window grows from 262144 to
    // 1600000 bytes, and the next signal asking for the same rows needs no read. A lone user keeps
    // the small window and loops over it.
    if (users_ > 1 && rowSize_ != 0)
      window_bytes = std::max(window_bytes, std::min(count, kSharedWindowBytes / rowSize_) * rowSize_);
    const uint64_t rows_per_window = rowSize_ == 0 || rowSize_ >= window_bytes ? 1 : window_bytes / rowSize_;
    uint64_t bytes = std::min(rows_per_window, rows_left) * rowSize_;
    // A row at least as large as the window is not loaded whole, only up to the end of the wanted
    // value. The second test covers a row range that would end before that value.
    if (rowSize_ >= window_bytes || bytes < column + size) bytes = column + size;
    // Checks that the file position below cannot overflow; the divisor is at least 1 because the
    // row size may be 0.
    if (first > (std::numeric_limits<uint64_t>::max() - dataOffset_) / std::max<uint64_t>(rowSize_, 1)) return nullptr;
    const uint64_t at = dataOffset_ + first * rowSize_;
    if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - bytes) return nullptr;
    // The buffer only grows while in use, so alternating request sizes do not allocate and clear
    // it again.
    if (window_.size() < bytes) window_.resize(static_cast<size_t>(bytes));
    windowFirst_ = first;
    // Marked empty before reading, so that a failed read cannot leave the former rows counted
    // under the new first row.
    windowBytes_ = 0;
    // A short read at the end of the file leaves fewer rows, which the check below catches.
    const qv::IoCount read = qv::ReadAllAt(fd_, window_.data(), static_cast<size_t>(bytes), static_cast<int64_t>(at));
    windowBytes_ = read.ok ? read.bytes : 0;
    if (!read.ok) return nullptr;
    n = covered();
    if (n == 0) return nullptr;
  }
  got = std::min(n, count);
  return window_.data() + (first - windowFirst_) * rowSize_;
}

// ---- Raw iterator -------------------------------------------------------------------------------------

QilKoraxRawDataIterator::QilKoraxRawDataIterator(int32_t index, uint32_t type, QilString file_name, uint64_t offset,
                                                 uint32_t value_size, uint32_t skip, uint32_t item_count)
    : QilProperty(index, type),
      rows_(std::make_shared<KrxRowWindow>(std::move(file_name), offset, uint64_t(value_size) + skip, item_count)),
      column_(0),
      valueSize_(value_size),
      skip_(skip),
      itemCount_(item_count) {}

// Shares the rows with the measurement's other signals. skip_ is whatever the row holds besides
// this value, so value size plus skip is again the row size. It is computed from rows_, which must
// therefore be declared before skip_.
QilKoraxRawDataIterator::QilKoraxRawDataIterator(int32_t index, uint32_t type, std::shared_ptr<KrxRowWindow> rows,
                                                 uint64_t column, uint32_t value_size, uint32_t item_count)
    : QilProperty(index, type),
      rows_(std::move(rows)),
      column_(column),
      valueSize_(value_size),
      skip_(static_cast<uint32_t>(rows_->RowSize() - value_size)),
      itemCount_(item_count) {}

QilKoraxRawDataIterator::~QilKoraxRawDataIterator() { Close(); }

bool QilKoraxRawDataIterator::Open() {
  open_ = rows_->Acquire();
  return open_;
}

// open_ remembers whether this iterator counts as a user, so closing twice releases only once and
// cannot take away another signal's hold.
void QilKoraxRawDataIterator::Close() {
  if (open_) rows_->Release();
  open_ = false;
}

// Also gives up the file, which the next request opens again; a file that has gone missing shows
// only then, not in this result.
bool QilKoraxRawDataIterator::RewindIterator() {
  position_ = 0;
  Close();
  return true;
}

bool QilKoraxRawDataIterator::Begin(uint32_t count) {
  if (!open_ && !Open()) return false;
  // A request that passes the end fails as a whole: at position 90 of 100, asking for 20 delivers
  // nothing and leaves the position at 90, so asking for 10 still works.
  if (position_ + count > itemCount_) {
    Close();
    return false;
  }
  return true;
}

void QilKoraxRawDataIterator::Finish(bool ok, uint32_t count) {
  // The position moves only on success, so a failed request can be repeated from the same item,
  // though its buffer may be partly filled.
  if (!ok) return Close();
  position_ += count;
  if (position_ >= itemCount_) Close();
}

// Hands the request to piece in runs, as far as the window reaches each time: values points to the
// run's first value, stride leads to the next one, and done is the number of items delivered
// before it. Values without stored bytes call piece not at all, but the position still advances.
bool QilKoraxRawDataIterator::NextPieces(uint32_t count, Piece piece, void* context) {
  if (!Begin(count)) return false;
  const uint64_t stride = uint64_t(valueSize_) + skip_;
  bool ok = true;
  uint64_t done = 0;
  while (ok && valueSize_ != 0 && done < count) {
    uint64_t got = 0;
    const unsigned char* rows = rows_->Rows(position_ + done, count - done, column_, valueSize_, got);
    ok = rows != nullptr;
    if (ok) piece(context, rows + column_, stride, done, got);
    done += got;
  }
  Finish(ok, count);
  return ok;
}

bool QilKoraxRawDataIterator::GetNextIteratorItems(void* buffer, uint32_t count) {
  if (!buffer) return false;
  if (skip_ != 0) {
    // The signal's values are picked out of whole rows, fetched a window at a time.
    pickTarget_ = static_cast<unsigned char*>(buffer);
    // The lambda captures nothing so that it can be passed as a Piece; the iterator comes back to
    // it through context.
    return NextPieces(
        count,
        [](void* context, const unsigned char* values, uint64_t stride, uint64_t done, uint64_t n) {
          auto* self = static_cast<QilKoraxRawDataIterator*>(context);
          PickValues(self->pickTarget_ + done * self->valueSize_, values, n, stride, self->valueSize_);
        },
        this);
  }
  // Without a skip the row is the value itself, so the items lie back to back and go straight into
  // the caller's buffer without the window. Item 100 of a 4-byte signal starts 400 bytes into the
  // data.
  if (!Begin(count)) return false;
  bool ok = true;
  if (count != 0 && valueSize_ != 0)
    ok = rows_->ReadAt(rows_->DataOffset() + column_ + position_ * valueSize_, static_cast<unsigned char*>(buffer),
                       size_t(count) * valueSize_);
  Finish(ok, count);
  return ok;
}

// ---- Converted iterator ----------------------------------------------------------------------------------

QilKoraxDataIterator::QilKoraxDataIterator(int32_t index, uint32_t type, std::unique_ptr<QilKoraxRawDataIterator> raw,
                                           uint8_t data_type, double factor, double offset, uint32_t item_count)
    : QilProperty(index, type),
      raw_(std::move(raw)),
      widener_(data_type, raw_->GetIteratorItemSize()),
      dataType_(data_type),
      factor_(factor),
      offset_(offset),
      itemCount_(item_count) {}

// Both positions go back together, since the stored values are fetched from the raw iterator's own
// position.
bool QilKoraxDataIterator::RewindIterator() {
  position_ = 0;
  return raw_->RewindIterator();
}

bool QilKoraxDataIterator::GetNextIteratorItems(void* buffer, uint32_t count) {
  // Checked here as well because a counter never asks the raw iterator, which would otherwise
  // refuse the request.
  if (!buffer || position_ + count > itemCount_) return false;
  auto* out = static_cast<double*>(buffer);
  // At position 10 with factor 0.5 and offset 2, the first two values are 7 and 7.5.
  if (dataType_ == 1) {
    // A counter stores nothing: its value follows from the sample index.
    for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<double>(position_ + i) * factor_ + offset_;
    position_ += count;
    return true;
  }
  if (raw_->Interleaved()) {
    // Picked out of the shared rows and widened in one pass.
    WidenTarget target{this, out};
    if (!raw_->NextPieces(count, WidenPiece, &target)) return false;
    position_ += count;
    return true;
  }
  const uint32_t size = raw_->GetIteratorItemSize();
  // Each result takes 8 bytes, so raw values up to that size fit in the caller's buffer. Going
  // backwards matters: with 4-byte values, writing result 0 first would cover bytes 0 to 7 and
  // destroy raw value 1.
  if (size <= 8) {
    // Raw values are read into the caller's buffer and widened in place from the last to the first,
    // so no unread raw value is overwritten.
    if (!raw_->GetNextIteratorItems(buffer, count)) return false;
    widener_.WidenInPlace(buffer, count, factor_, offset_);
  } else {
    // Never empty: a request for no items still goes through the raw iterator (and succeeds there).
    std::vector<unsigned char> wide(std::max<size_t>(1, size_t(count) * size));
    if (!raw_->GetNextIteratorItems(wide.data(), count)) return false;
    widener_.Widen(wide.data(), size, out, count, factor_, offset_);
  }
  position_ += count;
  return true;
}

// done counts items from the start of the request, so each run lands right behind the previous one
// in the caller's buffer.
void QilKoraxDataIterator::WidenPiece(void* context, const unsigned char* values, uint64_t stride, uint64_t done,
                                      uint64_t n) {
  const auto& target = *static_cast<const WidenTarget*>(context);
  const QilKoraxDataIterator& self = *target.self;
  self.widener_.Widen(values, stride, target.out + done, n, self.factor_, self.offset_);
}

// ---- Tree ---------------------------------------------------------------------------------------------------

void SignalScaling(const measlib::KrxMeasurement& m, const measlib::KrxSignal& s, double& factor, double& offset) {
  const double physical1 = s.ScalePoints[0], raw1 = s.ScalePoints[1];
  const double physical2 = s.ScalePoints[2], raw2 = s.ScalePoints[3];
  // Equal raw values would divide by zero, and equal physical values would map every sample to one
  // number; both count as no scaling.
  if (raw1 == raw2 || physical1 == physical2) {
    factor = 1;
    offset = 0;
  } else {
    // The line through both points: raw 100 for 10 and raw 300 for 20 give factor 10 / 200 = 0.05
    // and offset 10 - 0.05 * 100 = 5.
    factor = (physical2 - physical1) / (raw2 - raw1);
    offset = physical1 - factor * raw1;
  }
  const double a = m.IgnoreCalibration ? 1 : s.Factor;
  const double b = m.IgnoreCalibration ? 0 : s.Offset;
  // Calibration applies first, then the line: factor * (a * raw + b) + offset. The offset must be
  // computed before factor is overwritten. With 0.05 and 5 from the line, a = 2 and b = 4 give
  // offset 5.2 and factor 0.1, so raw 100 becomes 15.2.
  offset = factor * b + offset;
  factor = a * factor;
}

namespace {

void BuildTimes(QilProperty* measurement, const measlib::KrxMeasurement& m) {
  QilProperty* times = QilProperty::Create<QilProperty>(measurement, 4, kQilNode);
  QilProperty* dates = QilProperty::Create<QilProperty>(times, 1, kQilNode);
  // A time of 0 counts as not set and gets no child; the others keep their index, so the start
  // time is always child 2.
  if (m.SetupTime != 0) AddTime(dates, 1, m.SetupTime);
  if (m.StartTime != 0) AddTime(dates, 2, m.StartTime);
  if (m.SavedTime != 0) AddTime(dates, 3, m.SavedTime);
  if (m.TimeStamps.empty()) return;
  QilProperty* stamps = QilProperty::Create<QilProperty>(dates, 4, kQilVector);
  for (const tMeasTimeStamp& t : m.TimeStamps) {
    // Items of a vector are created with index 0, as they are found by their position, which is
    // the order of creation.
    QilProperty* stamp = QilProperty::Create<QilProperty>(stamps, 0, kQilNode);
    AddUnsigned(stamp, 1, kQilUInt64, t.SampleIndex);
    AddTime(stamp, 2, t.Time);
  }
}

// The raw iterator of a signal, under parent (or owned by the caller when parent is null): through
// the measurement's shared rows where its values lie inside them, else through rows of its own.
QilKoraxRawDataIterator* RawIterator(QilProperty* parent, int32_t index, const std::shared_ptr<KrxRowWindow>& window,
                                     const measlib::KrxMeasurement& m, const measlib::KrxSignal& s,
                                     uint64_t byte_offset, uint32_t rows, const QilString& path) {
  const uint64_t column = byte_offset - m.data_offset;
  // A signal whose bytes would reach past the end of the row cannot be picked out of the shared
  // rows.
  if (column + s.SampleSize <= m.row_size)
    return QilProperty::Create<QilKoraxRawDataIterator>(parent, index, kQilIterator, window, column, s.SampleSize, rows);
  const uint32_t skip = static_cast<uint32_t>(m.row_size - s.SampleSize);
  return QilProperty::Create<QilKoraxRawDataIterator>(parent, index, kQilIterator, path, byte_offset, s.SampleSize, skip,
                                                      rows);
}

void BuildSignal(QilProperty* signals, const measlib::KrxMeasurement& m, const measlib::KrxSignal& s,
                 uint64_t byte_offset, uint32_t rows, const QilString& path,
                 const std::shared_ptr<KrxRowWindow>& window) {
  QilProperty* signal = QilProperty::Create<QilProperty>(signals, 0, kQilNode);
  QilProperty* names = QilProperty::Create<QilProperty>(signal, 1, kQilNode);
  AddText(names, 1, TextOf(s.Name));
  AddText(names, 2, TextOf(s.Text2));
  AddText(signal, 3, TextOf(s.Unit));

  double factor = 1, offset = 0;
  SignalScaling(m, s, factor, offset);
  const uint32_t skip = static_cast<uint32_t>(m.row_size - s.SampleSize);

  QilProperty* data = QilProperty::Create<QilProperty>(signal, 4, kQilNode);
  QilProperty* raw = QilProperty::Create<QilProperty>(data, 1, kQilNode);
  AddUnsigned(raw, 1, kQilUInt16, s.DataType);
  AddExtended(raw, 2, factor);
  AddExtended(raw, 3, offset);
  // A signal without stored bytes, such as a counter, gets neither a location nor a raw iterator,
  // only the converted one below.
  if (s.SampleSize != 0) {
    QilProperty* location = QilProperty::Create<QilProperty>(raw, 4, kQilNode);
    AddText(location, 1, path);
    AddUnsigned(location, 2, kQilUInt64, byte_offset);
    AddUnsigned(location, 3, kQilUInt64, s.SampleSize);
    // Lets a caller read the file directly: from the byte offset, take the value's bytes, then
    // pass over skip bytes. A 2-byte value in a 10-byte row has skip 8.
    AddUnsigned(location, 4, kQilUInt64, skip);
    RawIterator(raw, 5, window, m, s, byte_offset, rows, path);
  }
  // A second raw iterator, outside the tree, so that reading the raw values and reading the
  // converted ones do not move each other's position.
  std::unique_ptr<QilKoraxRawDataIterator> own(RawIterator(nullptr, 0, window, m, s, byte_offset, rows, path));
  QilProperty::Create<QilKoraxDataIterator>(data, 3, kQilIterator, std::move(own), s.DataType, factor, offset, rows);
  QilProperty* flags = QilProperty::Create<QilProperty>(data, 4, kQilNode);
  if (s.Kind == 5) AddUnsigned(flags, 1, kQilFlag, 1);

  QilProperty* range = QilProperty::Create<QilProperty>(signal, 6, kQilNode);
  AddExtended(range, 1, s.Range[0]);
  AddExtended(range, 2, s.Range[1]);
}

// Rows the iterators may read: the sample count, but never beyond the stored data block.
uint32_t ReadableRows(const measlib::KrxMeasurement& m) {
  if (m.row_size == 0) return m.SampleCount;
  // A partly stored last row does not count: 1000 samples in rows of 10 bytes with 9995 bytes of
  // data give 999. The result never exceeds the sample count, so the cast loses nothing.
  return static_cast<uint32_t>(std::min<uint64_t>(m.SampleCount, m.data_length / m.row_size));
}

}  // namespace

void BuildKoraxTree(QilProperty* contents, const std::vector<measlib::KrxMeasurement>& measurements,
                    const QilString& path) {
  QilProperty* files = QilProperty::Create<QilProperty>(contents, 3, kQilVector);
  QilProperty* file = QilProperty::Create<QilProperty>(files, 0, kQilNode);
  QilProperty* list = QilProperty::Create<QilProperty>(file, 2, kQilVector);
  for (const measlib::KrxMeasurement& m : measurements) {
    QilProperty* measurement = QilProperty::Create<QilProperty>(list, 0, kQilNode);
    // The count from the record; the iterators may hold fewer items when the data block is
    // shorter, so buffers are better sized by the iterator's own item count.
    AddUnsigned(measurement, 2, kQilUInt64, m.SampleCount);
    AddExtended(measurement, 3, m.SampleInterval.Get(0));
    BuildTimes(measurement, m);
    QilProperty* signals = QilProperty::Create<QilProperty>(measurement, 5, kQilVector);
    const uint32_t rows = ReadableRows(m);
    // One window per measurement, kept alive by the iterators that hold it.
    auto window = std::make_shared<KrxRowWindow>(path, m.data_offset, m.row_size, rows);
    uint64_t byte_offset = m.data_offset;
    for (const measlib::KrxSignal& s : m.Signals) {
      BuildSignal(signals, m, s, byte_offset, rows, path, window);
      // The values of a row follow each other in the order of the signals, so this order must not
      // change. Sizes 4, 0 and 2 give columns 0, 4 and 4.
      byte_offset += s.SampleSize;
    }
  }
}

}  // namespace qv::measlib
