#include "model/tff/tagged_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace qv {

namespace {

// Moves a file forward by n bytes; the file's seek takes signed 32-bit distances.
void SeekForward(tBinaryFile& file, uint32_t n, int origin) {
  while (n > INT32_MAX) {
    file.Seek(INT32_MAX, origin);
    origin = 1;
    n -= INT32_MAX;
  }
  file.Seek(static_cast<int32_t>(n), origin);
}

}  // namespace

TffObject::~TffObject() { Close(); }

bool TffObject::Open(const std::string& fileName) {
  Close();
  if (!file.OpenRead(fileName)) return false;
  struct stat st;
  // Positions in the format are 32-bit; larger files cannot be read.
  if (::fstat(file.Handle(), &st) != 0 || uint64_t(st.st_size) > kTffInvalidNumber) {
    file.Close();
    return false;
  }
  fileSize_ = realSize_ = uint64_t(st.st_size);
  unsigned char last[2] = {1, 1};
  endsClosed_ = fileSize_ >= 2 && ::pread(file.Handle(), last, 2, static_cast<off_t>(fileSize_ - 2)) == 2 &&
                last[0] == 0 && last[1] == 0;
  name = fileName;
  return true;
}

bool TffObject::Create(const std::string& fileName) {
  Close();
  if (!file.OpenWrite(fileName)) return false;
  name = fileName;
  return true;
}

void TffObject::BeginCount() {
  Close();
  counting = true;
}

bool TffObject::Close() {
  const bool ok = file.IsOpen() ? file.Close() : true;
  counting = false;
  byteCount = 0;
  error = 0;
  reachedEnd = false;
  dataStart = 0;
  name.clear();
  format.Clear();
  current = nullptr;
  pendingId = -1;
  pendingIdStart_ = 0;
  buffer.Free();
  nodeStack.clear();
  charged = 0;
  fileSize_ = realSize_ = 0;
  bytesRead_ = 0;
  endsClosed_ = false;
  promisedLength_ = -1;
  zerosFrom_ = UINT32_MAX;
  readFromZeros_ = false;
  samplesFromZeros_ = false;
  wholeNumberFromZeros_ = false;
  return ok;
}

// ---- raw access -------------------------------------------------------------------------------

bool TffObject::Damaged() {
  error = kTffErrorDamaged;
  return false;
}

bool TffObject::PastEnd() {
  reachedEnd = true;
  return Damaged();
}

bool TffObject::LengthPastEnd(uint64_t length, int64_t promised) {
  // A file cut inside a text ends with the text's first characters, or right behind its length.
  // A whole file ends with the end marks of its last record and of its root: a length running
  // past the end of such a file is damage, unless it is the length the record promises, whose
  // bytes may themselves end in zeros.
  reachedEnd = Remaining() == 0 || !endsClosed_ || (promised >= 0 && length == uint64_t(promised));
  // Read up to where a zero tail begins, a length that the whole file could not hold either is no
  // cut.
  if (realSize_ > fileSize_ && length > realSize_ - file.Tell()) reachedEnd = false;
  return Damaged();
}

void TffObject::CountPastEnd(uint64_t count, int64_t promised) {
  if (current->ValueClass() == TffValueClass::kBasic) {
    LengthPastEnd(count * std::max<uint64_t>(current->ElementSize(), 1), promised);
  } else if (realSize_ > fileSize_ && count > realSize_ - file.Tell()) {
    Damaged();  // every element takes a byte at least, also in the zeros after the end read
  } else if (ElementsRunToTheEnd()) {
    PastEnd();
  } else {
    Damaged();
  }
}

bool TffObject::ElementsRunToTheEnd() {
  const TffNode* const array = current;
  const TffPConstNodeVector stack = nodeStack;
  const int64_t pending = pendingId;
  const uint32_t pendingStart = pendingIdStart_;
  const uint64_t read = bytesRead_;
  const uint32_t savedError = error;
  const bool fromZeros = readFromZeros_;
  const bool numberFromZeros = wholeNumberFromZeros_;
  const uint32_t position = file.Tell();
  const bool records = array->ValueClass() != TffValueClass::kReference || (array->ref && array->ref->IsRecord());
  // A file cut inside the array holds elements up to the cut. A whole file whose count is damaged
  // holds the elements, then the records around the array, read as elements until one does not
  // fit, or until its closing end marks read as elements of nothing but an end mark.
  bool onlyEndMark = false;
  error = 0;
  if (Enter()) {
    for (;;) {
      const uint32_t start = file.Tell();
      if (!(array->ValueClass() == TffValueClass::kReference ? Walk(false) : WalkFields(false))) break;
      if (file.Tell() == start) break;  // elements of no bytes never reach the end
      onlyEndMark = records && file.Tell() == start + 1;
    }
  }
  const bool cut = reachedEnd && !onlyEndMark;
  current = array;
  nodeStack = stack;
  pendingId = pending;
  pendingIdStart_ = pendingStart;
  bytesRead_ = read;
  error = savedError;
  readFromZeros_ = fromZeros;
  wholeNumberFromZeros_ = numberFromZeros;
  reachedEnd = false;
  SeekForward(file, position, 0);
  return cut;
}

uint32_t TffObject::ZeroTailStart() {
  if (!file.IsOpen() || file.IsWriting()) return 0;
  uint64_t end = realSize_;
  unsigned char chunk[64 * 1024];
  // The last page first: a whole file's end holds few zeros, and opening it reads no more.
  uint64_t step = 4096;
  while (end > 0) {
    const uint64_t n = std::min<uint64_t>(end, step);
    step = sizeof chunk;
    if (::pread(file.Handle(), chunk, n, static_cast<off_t>(end - n)) != static_cast<ssize_t>(n)) break;
    uint64_t zeros = 0;
    while (zeros < n && chunk[n - 1 - zeros] == 0) ++zeros;
    end -= zeros;
    if (zeros < n) break;
  }
  return static_cast<uint32_t>(end);
}

void TffObject::EndAt(uint32_t size) {
  if (size >= fileSize_) return;
  fileSize_ = size;
  unsigned char last[2] = {1, 1};
  endsClosed_ = fileSize_ >= 2 && ::pread(file.Handle(), last, 2, static_cast<off_t>(fileSize_ - 2)) == 2 &&
                last[0] == 0 && last[1] == 0;
}

bool TffObject::ReadNumberAs(uint32_t position, uint32_t width, uint32_t value) {
  unsigned char bytes[7] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  if (width == 1 && value < 0xFF) {
    bytes[0] = static_cast<unsigned char>(value);
  } else if (width == 3 && value < 0xFFFF) {
    StoreLE16(bytes + 1, static_cast<uint16_t>(value));
  } else if (width == 7 && value < kTffInvalidNumber) {
    StoreLE32(bytes + 3, value);
  } else {
    return false;
  }
  file.ReadAs(position, bytes, width);
  return true;
}

uint32_t TffObject::Remaining() const {
  if (!file.IsOpen() || file.IsWriting()) return 0;
  const uint64_t position = file.Tell();
  return position < fileSize_ ? static_cast<uint32_t>(fileSize_ - position) : 0;
}

bool TffObject::ReadRaw(void* destination, uint32_t n) {
  if (error == kTffErrorDamaged) return false;
  if (n > Remaining()) return PastEnd();
  if (!file.Read(destination, n)) return Damaged();
  bytesRead_ += n;
  return true;
}

void TffObject::NoteValueInZeros(uint32_t n) {
  if (uint64_t{file.Tell()} + n > zerosFrom_) readFromZeros_ = true;
}

bool TffObject::SkipRaw(uint32_t n) {
  if (error == kTffErrorDamaged) return false;
  if (n > Remaining()) return PastEnd();
  if (n) SeekForward(file, n, 1);
  return file.Ok() || Damaged();
}

uint32_t TffObject::ReadNumber() {
  unsigned char bytes[4];
  if (!ReadRaw(bytes, 1)) return 0;
  if (bytes[0] < 255) return bytes[0];
  if (!ReadRaw(bytes, 2)) return 0;
  const uint16_t word = LoadLE16(bytes);
  if (word < 65535) return word;
  if (!ReadRaw(bytes, 4)) return 0;
  const uint32_t value = LoadLE32(bytes);
  return value == kTffInvalidNumber ? 0 : value;
}

bool TffObject::CheckMagic() {
  unsigned char magic[4];
  return ReadRaw(magic, 4) && std::memcmp(magic, kTffMagic, 4) == 0;
}

bool TffObject::ReadFormat() {
  format.Clear();
  current = nullptr;
  const uint32_t length = ReadNumber();
  if (error == kTffErrorDamaged) return false;
  if (length > Remaining()) return Damaged();  // before allocating anything
  if (length > kTffMaxFormatBlock) return false;
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[std::max<uint32_t>(length, 1)]);
  if (!bytes || !ReadRaw(bytes.get(), length) || !format.Parse(bytes.get(), length)) return false;
  dataStart = file.Tell();
  current = &format.root;
  nodeStack.clear();
  pendingId = -1;
  return true;
}

// ---- cursor -----------------------------------------------------------------------------------

bool TffObject::Enter() {
  if (!current) return false;
  if (current->ref) {
    nodeStack.push_back(current);
    current = current->ref;
    return true;
  }
  if (current->children.empty()) return false;
  current = current->children.begin();
  return true;
}

bool TffObject::Leave() {
  if (!current) return false;
  if (current->parent) {
    current = current->parent;
    return true;
  }
  if (nodeStack.empty()) return false;
  current = nodeStack.back();
  nodeStack.pop_back();
  return true;
}

bool TffObject::Next() {
  if (current && current->next) {
    current = current->next;
    return true;
  }
  Leave();
  return false;
}

bool TffObject::SelectField(uint32_t id) {
  const TffNode* record = current ? current->parent : nullptr;
  const TffNode* found = nullptr;
  if (record && record->IsNumberedRecord()) {
    if (id >= 1 && id <= record->children.size()) found = &record->children[id - 1];
  } else if (record && record->IsRecord()) {
    // Ids stand in strictly ascending order.
    const TffNode* first = record->children.begin();
    const TffNode* last = record->children.end();
    const TffNode* at = std::lower_bound(first, last, id, [](const TffNode& n, uint32_t v) { return n.id < v; });
    if (at != last && at->id == id) found = at;
  }
  if (!found) {
    error = kTffErrorUnknownField;
    return false;
  }
  current = found;
  return true;
}

bool TffObject::ReadFieldId() {
  uint32_t id;
  if (pendingId >= 0) {
    id = static_cast<uint32_t>(pendingId);
    pendingId = -1;
  } else {
    pendingIdStart_ = file.Tell();
    id = ReadNumber();
  }
  return id != 0 && SelectField(id);
}

bool TffObject::FindField(uint32_t id) {
  for (;;) {
    if (!ReadFieldId()) {
      pendingId = 0;  // the end of the record stays seen
      return false;
    }
    if (current->id == id) return true;
    if (current->id > id) {
      pendingId = current->id;
      return false;
    }
    if (!Skip()) {
      pendingId = 0;
      return false;
    }
  }
}

uint32_t TffObject::GetElementCount() {
  if (!current || current->dims.empty()) return 1;
  const int64_t promised = TakePromise();
  uint64_t count = 1;
  for (uint32_t d : current->dims) {
    count *= d ? d : ReadNumber();
    if (count > kTffInvalidNumber) {
      Damaged();
      return 0;
    }
  }
  if (error == kTffErrorDamaged) return 0;
  // Every element takes at least this many bytes, so a stored count cannot exceed what is left.
  // Elements of no bytes are held to one byte each: callers size their arrays by this count, and
  // the system's schemas have no such elements.
  const uint64_t elementMin = std::max<uint64_t>(current->ElementMinSize(), 1);
  if (count > Remaining() / elementMin) {
    CountPastEnd(count, promised);
    return 0;
  }
  return static_cast<uint32_t>(count);
}

// ---- records in one step ------------------------------------------------------------------------

TffFlatRecord::TffFlatRecord(const TffNode* record) {
  if (!record || record->type < kTffNumberedRecord || record->type >= kTffNumberedRecordOpaque) return;
  const size_t n = record->children.size();
  if (n == 0 || n > kMaxFields) return;
  for (uint32_t id = 1; id <= n; ++id) {
    // Fields are stepped over until the reader says it reads them.
    const TffNode& field = record->children[id - 1];
    uint32_t fixed = field.size;
    // A tuple of fixed size (or a record of one) stays a reference: its value is the tuple's bytes.
    if (fixed == 0 && field.ValueClass() == TffValueClass::kReference && field.dims.empty() && field.ref)
      fixed = field.ref->size;
    if (fixed != 0 && fixed <= kSizeMask) {
      take_[id] = kFixedSkip << kTakeShift | fixed;
    } else if (fixed == 0 && field.ValueClass() == TffValueClass::kBasic && field.type != kTffDataBlock &&
               field.dims.size() == 1 && field.dims[0] == 0 && field.ElementSize() == 1) {
      take_[id] = kCountedSkip << kTakeShift;
    }
  }
  record_ = record;
  count_ = static_cast<uint32_t>(n);
}

uint32_t TffFlatRecord::FixedSize(uint32_t id) const {
  if (id < 1 || id > count_) return 0;
  const uint32_t take = take_[id] >> kTakeShift;
  return take == kFixedRead || take == kFixedSkip ? take_[id] & kSizeMask : 0;
}

void TffFlatRecord::Read(uint32_t id, bool accept) {
  if (id < 1 || id > count_) return;
  const uint32_t take = take_[id] >> kTakeShift;
  if (!accept || take == kRefuse) {
    take_[id] = kRefuse;
  } else if (take == kFixedSkip) {
    take_[id] = kFixedRead << kTakeShift | (take_[id] & kSizeMask);
  } else if (take == kCountedSkip) {
    take_[id] = kCountedRead << kTakeShift;
  }
}

namespace {

// One number from bytes[at, available), as TffObject::ReadNumber decodes it; false when the bytes
// end inside it.
bool TakeNumber(const unsigned char* bytes, uint32_t available, uint32_t& at, uint32_t& value) {
  if (at >= available) return false;
  if (bytes[at] < 255) {
    value = bytes[at++];
    return true;
  }
  if (available - at < 3) return false;
  const uint16_t word = LoadLE16(bytes + at + 1);
  if (word < 65535) {
    value = word;
    at += 3;
    return true;
  }
  if (available - at < 7) return false;
  value = LoadLE32(bytes + at + 3);
  if (value == kTffInvalidNumber) value = 0;
  at += 7;
  return true;
}

}  // namespace

const unsigned char* TffObject::ReadFlatRecord(const TffFlatRecord& layout, TffFlatField* fields, uint64_t& present) {
  if (error != 0 || pendingId >= 0 || layout.count_ == 0 || !current || current->parent != layout.record_)
    return nullptr;
  uint32_t available = 0;
  const unsigned char* bytes = file.Buffered(available);
  available = std::min(available, Remaining());  // the buffer may hold bytes past an EndAt
  uint64_t found = 0;
  uint32_t at = 0;
  uint32_t last = 0;
  uint32_t skipped = 0;  // value bytes a field-by-field reader steps over (they do not count as read)
  for (;;) {
    const uint32_t start = at;
    uint32_t id = 0;
    if (!TakeNumber(bytes, available, at, id)) return nullptr;
    if (id == 0) {
      at = start;  // the end mark stays for the reader's own end of the record
      break;
    }
    // Ids out of order and ids the schema does not have are left to the field-by-field reader,
    // which steps over or refuses them.
    if (id <= last || id > TffFlatRecord::kMaxFields) return nullptr;
    const uint32_t take = layout.take_[id] >> TffFlatRecord::kTakeShift;
    uint32_t size = layout.take_[id] & TffFlatRecord::kSizeMask;
    if (take == TffFlatRecord::kRefuse) return nullptr;
    if (take >= TffFlatRecord::kCountedRead && !TakeNumber(bytes, available, at, size)) return nullptr;
    if (size > available - at) return nullptr;
    if (take == TffFlatRecord::kFixedSkip || take == TffFlatRecord::kCountedSkip) skipped += size;
    fields[id] = TffFlatField{at, size};
    found |= uint64_t{1} << id;
    at += size;
    last = id;
  }
  file.Consume(at);
  bytesRead_ += at - skipped;
  present = found;
  if (last != 0) current = layout.Field(last);
  return bytes;
}

// ---- values -----------------------------------------------------------------------------------

bool TffObject::TakeBytes(uint32_t n, bool store) {
  if (!store) return SkipRaw(n);
  if (error == kTffErrorDamaged) return false;
  if (n > Remaining()) return PastEnd();  // before the buffer grows
  unsigned char* out = buffer.Prepare(n);
  if (!out || !ReadRaw(out, n)) return false;
  buffer.Commit(n);
  return true;
}

bool TffObject::Skip() { return Walk(false); }

bool TffObject::ReadValue() { return Walk(true); }

bool TffObject::Walk(bool store) {
  if (!current) return false;
  const TffNode& node = *current;
  if (node.size) {
    if (node.type == kTffFloat32 || node.type == kTffFloat64 || node.type == kTffTime) NoteValueInZeros(node.size);
    if (node.type >= kTffUInt8 && node.type <= kTffInt64 && file.Tell() >= zerosFrom_) wholeNumberFromZeros_ = true;
    return TakeBytes(node.size, store);
  }
  const TffNode* start = current;
  const size_t stackDepth = nodeStack.size();
  const bool ok = WalkComposite(node, store);
  if (!ok) {
    current = start;
    if (nodeStack.size() > stackDepth) nodeStack.resize(stackDepth);
  }
  return ok;
}

bool TffObject::WalkFields(bool store) {
  while (ReadFieldId()) {
    if (!Walk(store) || error) return false;
  }
  return error == 0;
}

bool TffObject::WalkComposite(const TffNode& node, bool store) {
  switch (node.ValueClass()) {
    case TffValueClass::kBasic: {
      if (node.type == kTffDataBlock) {
        const int64_t promised = TakePromise();
        const uint32_t n = ReadNumber();
        if (error != kTffErrorDamaged && n > Remaining()) return LengthPastEnd(n, promised);
        return TakeBytes(n, store);
      }
      const uint64_t bytes = uint64_t(GetElementCount()) * node.ElementSize();
      if (node.ElementSize() == 1) NoteValueInZeros(static_cast<uint32_t>(bytes));  // a text
      // The count was checked against the bytes left, so this fits.
      return error != kTffErrorDamaged && TakeBytes(static_cast<uint32_t>(bytes), store);
    }
    case TffValueClass::kTuple:
      if (error || !Enter()) return false;
      do {
        if (!Walk(store)) return false;
      } while (Next());
      return error == 0;
    case TffValueClass::kRecord:
    case TffValueClass::kRecordArray: {
      if (error) return false;
      const uint32_t n = GetElementCount();
      if (error || !Enter()) return false;
      for (uint32_t i = 0; i < n; ++i) {
        if (!WalkFields(store)) return false;
      }
      Leave();
      return true;
    }
    case TffValueClass::kReference: {
      if (error) return false;
      const uint32_t n = GetElementCount();
      if (error) return false;
      if (node.ref->minSize == 0) return true;  // the elements occupy no bytes
      Enter();
      for (uint32_t i = 0; i < n; ++i) {
        if (!Walk(store)) return false;
      }
      Next();
      return error == 0;
    }
    default:
      error = kTffErrorUnreadable;
      return false;
  }
}

void TffObject::SkipFields() {
  while (ReadFieldId()) {
    if (!Skip()) break;
  }
}

bool TffObject::ReadValueTo(void* destination, uint32_t capacity) {
  buffer.size = 0;
  if (!ReadValue() || buffer.size > capacity) return false;
  if (buffer.size) std::memcpy(destination, buffer.data.get(), buffer.size);
  return true;
}

bool TffObject::GetBlock(uint32_t& position, uint32_t& length) {
  if (GetElementCount() != 1) return false;
  const int64_t promised = TakePromise();
  const uint32_t n = ReadNumber();
  if (error == kTffErrorDamaged) return false;
  position = file.Tell();
  length = n;
  if (uint64_t{file.Tell()} + n > zerosFrom_) samplesFromZeros_ = true;
  if (n <= Remaining()) return SkipRaw(n);
  // Cut inside the block (reachedEnd) or damaged: the position stays at the block's first byte.
  return LengthPastEnd(n, promised);
}

uint32_t TffObject::Tell() const { return pendingId >= 0 ? pendingIdStart_ : file.Tell(); }

bool TffObject::AtEnd() const { return pendingId < 0 && file.Tell() >= fileSize_; }

bool TffObject::Charge(uint64_t bytes) {
  if (error == kTffErrorTooLarge) return false;
  // At most 4 GiB are read, so the allowance cannot overflow.
  const uint64_t allowance = bytesRead_ * kTffMemoryPerByteRead + kTffMemoryAllowance;
  if (bytes > allowance - charged) {
    error = kTffErrorTooLarge;
    return false;
  }
  charged += bytes;
  return true;
}

// ---- writing ----------------------------------------------------------------------------------

bool TffObject::Count(uint32_t n) {
  // The format's sizes are 32-bit: a file that would not fit is refused.
  if (n > kTffInvalidNumber - byteCount) return false;
  byteCount += n;
  return true;
}

bool TffObject::Put(const void* p, uint32_t n) {
  if (!counting) return file.Write(p, n);
  return Count(n);
}

bool TffObject::WriteNumber(uint32_t v) {
  unsigned char bytes[7];
  const uint32_t n = EncodeTffNumber(v, bytes);
  return n != 0 && Put(bytes, n);
}

bool TffObject::WriteMagic() { return Put(kTffMagic, sizeof kTffMagic); }

bool TffObject::WriteBytes(const void* p, uint32_t n) { return Put(p, n); }

bool TffObject::WriteElement(const void* p, uint32_t n) { return Put(p, n); }

bool TffObject::WriteCountedBytes(const void* p, uint32_t n) { return WriteNumber(n) && Put(p, n); }

bool TffObject::WriteField(uint32_t id, const void* p, uint32_t n) { return WriteNumber(id) && Put(p, n); }

bool TffObject::WriteArrayHeader(uint32_t id, uint32_t count) { return WriteNumber(id) && WriteNumber(count); }

bool TffObject::WriteFieldUInt(uint32_t id, uint32_t value, uint32_t size) {
  if (size != 1 && size != 2 && size != 4) return false;
  unsigned char bytes[4];
  StoreLE32(bytes, value);
  return WriteField(id, bytes, size);
}

bool TffObject::WriteFieldInt(uint32_t id, int32_t value, uint32_t size) {
  return WriteFieldUInt(id, static_cast<uint32_t>(value), size);
}

bool TffObject::WriteFieldDouble(uint32_t id, double value) {
  unsigned char bytes[8];
  StoreLEDouble(bytes, value);
  return WriteField(id, bytes, 8);
}

bool TffObject::WriteFieldString(uint32_t id, const void* p, uint32_t n) {
  return WriteNumber(id) && WriteCountedBytes(p, n);
}

bool TffObject::WriteFieldFromFile(uint32_t id, const std::string& sourceName, TProgressForm* progress,
                                   uint32_t& position, uint32_t n, uint32_t offset) {
  if (!WriteNumber(id) || !WriteNumber(n)) return false;
  if (n == 0) return true;
  if (counting) return Count(n);
  position = file.Tell();
  tBinaryFile source;
  if (!source.OpenRead(sourceName)) return false;
  SeekForward(source, offset, 0);
  const bool ok = source.Ok() && file.CopyFrom(source, n, progress);
  source.Close();
  return ok;
}

// ---- header -----------------------------------------------------------------------------------

bool TffInfo::Read(TffObject& object) {
  if (!object.current || object.current->ValueClass() != TffValueClass::kRecord) return false;
  object.Enter();
  if (object.FindField(1)) {
    object.buffer.size = 0;
    if (object.ReadValue())
      creator.assign(reinterpret_cast<const char*>(object.buffer.data.get()), object.buffer.size);
  }
  if (object.FindField(2)) {
    unsigned char bytes[4];
    std::memcpy(bytes, version, 4);
    if (object.ReadValueTo(bytes, 4)) std::memcpy(version, bytes, 4);
  }
  object.SkipFields();
  object.Leave();
  return object.error == 0;
}

}  // namespace qv
