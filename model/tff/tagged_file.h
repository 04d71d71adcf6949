// Reading and writing one tagged file.
//
// Writing is a plain sequence of numbers and raw bytes that the caller emits in the order of the
// schema it writes against; the object only encodes and counts. Reading walks the schema parsed from
// the file's own format block together with the file: the cursor (`current`) is the schema node that
// describes the next bytes of the file. Callers ask for fields by id, step into records, arrays and
// user types, read values as raw bytes, and let the object step over everything else.
//
// A record is written as its field id, its fields and a closing WriteNumber(0); an array of records
// as WriteArrayHeader(id, n) and n field lists, each closed by WriteNumber(0).
//
// Reading a record at the cursor: Enter; FindField for the wanted ids in ascending order, each
// followed by reading, entering or skipping the found field; SkipFields (which also consumes a
// pending id or end mark); Leave.
//
// Files come from outside: every length and count read is checked against the bytes that remain in
// the file. A file that breaks those limits, or ends inside a value, sets kTffErrorDamaged, after
// which nothing more is read: numbers read as 0 (so every open record ends), reads fail. Only a file
// that really ends inside the value is taken for one cut short (reachedEnd); a count or length that
// no file could hold from there, while the bytes that remain are whole records, is damage. Where the
// bytes left cannot tell the two apart (a file cut inside zero bytes ends with two 0 bytes, as a
// whole file does), a reader that knows the length its record promises says so (PromiseLength): a
// length running past the end that is the promised one is read as a cut, any other as damage.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/files/binary_file.h"
#include "model/tff/tagged_file_format.h"

namespace qv {

class TProgressForm;

// A field id that the file's schema does not have.
inline constexpr uint32_t kTffErrorUnknownField = 4;
// A value of a kind that cannot be read or skipped (record codes 12 and 20).
inline constexpr uint32_t kTffErrorUnreadable = 6;
// The file is damaged: a length or count runs past its end, or it ends inside a value.
inline constexpr uint32_t kTffErrorDamaged = 7;
// The readers built more in memory from the file than its size allows (TffObject::Charge).
inline constexpr uint32_t kTffErrorTooLarge = 8;

// What readers may build in memory from one file: this many bytes for every byte they have read
// from it, and this much besides.
inline constexpr uint64_t kTffMemoryPerByteRead = 16;
inline constexpr uint64_t kTffMemoryAllowance = uint64_t{16} << 20;

using TffPConstNodeVector = std::vector<const TffNode*>;

// Where one field of a record read whole by TffObject::ReadFlatRecord lies: its value's bytes from
// offset on (a text without its length).
struct TffFlatField {
  uint32_t offset;
  uint32_t size;
};

// How the fields of a record type lie in a file, worked out once for an array of such records, so
// that a reader of many small records (a measurement's signals) takes each in one step from the
// read buffer instead of field by field. Only numbered records of up to kMaxFields fields whose
// values have a fixed size, or are one-byte arrays of open size (texts), are taken in one step.
class TffFlatRecord {
 public:
  static constexpr uint32_t kMaxFields = 32;

  // record: the record type (the node whose children are its fields), or null.
  explicit TffFlatRecord(const TffNode* record);
  // The schema node of field id, or null.
  const TffNode* Field(uint32_t id) const {
    return id >= 1 && id <= count_ ? &record_->children[id - 1] : nullptr;
  }
  // Bytes of field id's value when they are fixed (one size for every record), else 0.
  uint32_t FixedSize(uint32_t id) const;
  // The reader reads field id: a record holding it is taken in one step only when accept is true
  // (the reader can take the field's value from its bytes), else field by field. Fields that the
  // reader does not read are stepped over.
  void Read(uint32_t id, bool accept);

 private:
  friend class TffObject;
  // Per field id: how a record holding it is taken, and the value's size when it is fixed.
  enum Take : uint32_t { kRefuse = 0, kFixedRead = 1, kFixedSkip = 2, kCountedRead = 3, kCountedSkip = 4 };
  static constexpr uint32_t kTakeShift = 28;
  static constexpr uint32_t kSizeMask = (1u << kTakeShift) - 1;
  const TffNode* record_ = nullptr;
  uint32_t count_ = 0;  // fields; 0 when records cannot be taken in one step
  uint32_t take_[kMaxFields + 1] = {};  // Take << kTakeShift | fixed size
};

class TffObject {
 public:
  TffObject() = default;
  ~TffObject();
  TffObject(const TffObject&) = delete;
  TffObject& operator=(const TffObject&) = delete;

  // Life cycle. Open, Create and BeginCount close first, so one object serves a counting pass and
  // then the real write.
  bool Open(const std::string& fileName);
  bool Create(const std::string& fileName);
  // Counting mode: every write only adds its bytes to byteCount and succeeds; no file is touched.
  void BeginCount();
  // Closes the file, writing out what is buffered; resets the object. After writing, true only when
  // everything written reached the file.
  bool Close();

  // Reading.
  bool CheckMagic();
  // Reads and parses the format block; puts the cursor on the root node.
  bool ReadFormat();
  // One number from the file; 0 when it cannot be read or is 0xFFFFFFFF.
  uint32_t ReadNumber();

  bool Enter();
  bool Leave();
  bool Next();
  bool SelectField(uint32_t id);
  bool ReadFieldId();
  // Reads field ids up to the asked one, skipping smaller ones. A larger id stays pending for the
  // next request and the field counts as absent, as does the end of the record.
  bool FindField(uint32_t id);
  // Elements of the value at the cursor: stored sizes of open dimensions are read from the file.
  uint32_t GetElementCount();

  bool Skip();
  // Skips the remaining fields of the record up to and including its closing 0.
  void SkipFields();
  // Appends the raw bytes of the value at the cursor to the buffer (record values without their
  // field ids, arrays without their stored sizes). False when they cannot be read; the buffer must
  // not be used then.
  bool ReadValue();
  // Empties the buffer, reads the value and copies it to destination; fails, copying nothing, when
  // it is larger than capacity.
  bool ReadValueTo(void* destination, uint32_t capacity);
  // Notes where the bytes of a data block lie in the file and steps over them. A block that runs
  // past the end of a file cut short (the length is the promised one, or the file does not end as
  // whole files do) returns false with reachedEnd set, position and length then saying where the
  // whole block would lie, of which the file holds the Remaining() bytes; any other length running
  // past the end is damage.
  bool GetBlock(uint32_t& position, uint32_t& length);
  // The length that the next text or data block read at the cursor has in a whole file, as its
  // record promises it (a measurement's rows, a state of fixed size kept as a text). Taken by the
  // next length read.
  void PromiseLength(uint32_t length) { promisedLength_ = length; }
  // The file position: while reading, the first byte not yet consumed, so a field id that FindField
  // read ahead and keeps pending counts as unread and the position points at it; while writing, the
  // position of the next byte written.
  uint32_t Tell() const;
  // The system's error number of the first write that failed since the file was created, kept
  // after Close (a full disk says so); 0 when none failed.
  int WriteError() const { return file.WriteError(); }
  // While reading: true once every byte of the file has been consumed (no id is pending).
  bool AtEnd() const;
  // The record value at the cursor (a record whose fields the cursor stands among, as after
  // entering an array of records) taken in one step: when the whole record lies in the read
  // buffer, every field it holds is one the layout takes, and nothing has gone wrong, bit id of
  // present marks each field the record holds, fields[id] says where it lies in the bytes
  // returned, and the cursor stands before the record's closing 0, as after reading its fields one
  // by one. Otherwise null, with nothing read: the caller reads the record field by field.
  const unsigned char* ReadFlatRecord(const TffFlatRecord& layout, TffFlatField* fields, uint64_t& present);
  // Bytes of the file after the read position.
  uint32_t Remaining() const;
  // While reading: where the run of zero bytes that ends the file begins; the file's size when its
  // last byte is not 0. A crash often leaves a file at its full length whose end was never written.
  uint32_t ZeroTailStart();
  // Right after Open: reads the file as if it ended at size, as a file cut short there (a file
  // whose end was never written, read up to where its zeros begin). A length or count that runs
  // past size but not past the file's real end is taken for the cut; one that runs past the real
  // end stays damage.
  void EndAt(uint32_t size);
  // Right after Open: reads the number of width bytes (1, 3 or 7) at position as value, in that
  // width, instead of what the file holds there: the file as it would be with that one number
  // mended. False, changing nothing, when value does not fit the width.
  bool ReadNumberAs(uint32_t position, uint32_t width, uint32_t value);
  // While reading: position is where a run of zero bytes that ends the file begins. ReadFromZeros
  // then says whether the reading took from those zeros a value that no writer leaves there: a
  // float or a text with any byte in them. Zero end marks, counts, lengths and integers are what a
  // whole file ends with as well. SamplesInZeros says whether a data block reaches into them:
  // samples of zeros end a whole file when nothing follows them but end marks.
  void WatchZerosFrom(uint32_t position) {
    zerosFrom_ = position;
    readFromZeros_ = false;
    samplesFromZeros_ = false;
    wholeNumberFromZeros_ = false;
  }
  bool ReadFromZeros() const { return readFromZeros_; }
  // Whether the reading took a whole number or flag whose every byte lies in those zeros: a 0 that a
  // whole file may hold as well as a crash's zeros.
  bool WholeNumberFromZeros() const { return wholeNumberFromZeros_; }
  bool SamplesInZeros() const { return samplesFromZeros_; }
  // Readers charge here the memory they build from the values they read. An empty record takes
  // one byte in the file but can stand for an object of hundreds of bytes, so a small file of
  // empty records could otherwise ask for hundreds of times its size. False, with
  // kTffErrorTooLarge, once the total passes kTffMemoryPerByteRead times the bytes read so far
  // plus kTffMemoryAllowance; readers stop there as for any other error. Bytes stepped over
  // (sample data left in the file, values nobody asked for) build nothing and allow nothing.
  bool Charge(uint64_t bytes);

  // Writing. Each is false when the write fails; in counting mode they only count.
  bool WriteNumber(uint32_t v);
  bool WriteMagic();
  bool WriteBytes(const void* p, uint32_t n);
  bool WriteElement(const void* p, uint32_t n);
  bool WriteCountedBytes(const void* p, uint32_t n);
  bool WriteField(uint32_t id, const void* p, uint32_t n);
  bool WriteArrayHeader(uint32_t id, uint32_t count);
  // The low size bytes (1, 2 or 4) of the value, little-endian.
  bool WriteFieldUInt(uint32_t id, uint32_t value, uint32_t size);
  bool WriteFieldInt(uint32_t id, int32_t value, uint32_t size);
  // A 64-bit float or time value. 64-bit integers go through WriteField with their 8 bytes.
  bool WriteFieldDouble(uint32_t id, double value);
  bool WriteFieldString(uint32_t id, const void* p, uint32_t n);
  // Number id, number n, then n bytes copied from the source file at offset; position receives
  // where they start in this file. Nothing is copied when n is 0 or while counting.
  bool WriteFieldFromFile(uint32_t id, const std::string& sourceName, TProgressForm* progress,
                          uint32_t& position, uint32_t n, uint32_t offset);

  std::string name;  // empty when closed
  bool counting = false;
  uint32_t byteCount = 0;
  uint32_t error = 0;  // the last error number; cleared only by Close
  // Set with kTffErrorDamaged when the file ends inside the value being read: the file may be whole
  // up to there and merely cut short. A count or length that runs past the end while the bytes
  // after it are not the start of what it promises (the rest of a whole file) leaves it false: the
  // file is damaged. Cleared only by Close.
  bool reachedEnd = false;
  uint32_t dataStart = 0;
  TffFormat format;
  const TffNode* current = nullptr;
  // A field id read from the file but not yet consumed; -1 when none. Wide enough for any id.
  int64_t pendingId = -1;
  TffBuffer buffer;
  TffPConstNodeVector nodeStack;
  uint64_t charged = 0;  // memory charged by readers since the file was opened

 private:
  bool Damaged();
  // A read that needs bytes beyond the end of the file: damaged, and noted as reaching the end.
  bool PastEnd();
  // A length of bytes at the cursor that runs past the end: cut when nothing follows the length,
  // when the file does not end with the end marks that close every whole file, or when the length
  // is the one promised (promised, -1 for none), else damaged.
  bool LengthPastEnd(uint64_t length, int64_t promised);
  // A count of elements at the cursor that the bytes left cannot hold: cut when the elements run
  // on up to the file's end, else damaged.
  void CountPastEnd(uint64_t count, int64_t promised);
  // The promised length, once; -1 when none was given.
  int64_t TakePromise() {
    const int64_t promised = promisedLength_;
    promisedLength_ = -1;
    return promised;
  }
  // Steps over elements of the array at the cursor, from the file position on, until one cannot be
  // stepped over; true when that was because the file ended inside it (not behind an element that
  // is nothing but an end mark, as the closing marks of a whole file read). Leaves the object as it was.
  bool ElementsRunToTheEnd();
  bool ReadRaw(void* destination, uint32_t n);
  // Notes a value of n bytes at the cursor that reaches into the zeros after WatchZerosFrom's
  // position as read from them.
  void NoteValueInZeros(uint32_t n);
  bool SkipRaw(uint32_t n);
  bool Put(const void* p, uint32_t n);
  // Counting mode: adds n bytes to the counted size, refusing sizes beyond the format's 32 bits.
  bool Count(uint32_t n);
  // Skips (store false) or reads (store true) the value at the cursor; Skip and ReadValue wrap it
  // and put the cursor back where it was when it fails.
  bool Walk(bool store);
  bool WalkComposite(const TffNode& node, bool store);
  bool WalkFields(bool store);
  bool TakeBytes(uint32_t n, bool store);

  tBinaryFile file;
  uint64_t fileSize_ = 0;
  // The file's size on disk; larger than fileSize_ after EndAt.
  uint64_t realSize_ = 0;
  uint64_t bytesRead_ = 0;
  // The file's last two bytes are 0, as the end marks of a root record and of its last field are in
  // every whole file the program writes.
  bool endsClosed_ = false;
  // Where the last field id read from the file began: the position of the pending id, if any.
  uint32_t pendingIdStart_ = 0;
  int64_t promisedLength_ = -1;  // PromiseLength's length until the next length is read
  uint32_t zerosFrom_ = UINT32_MAX;  // WatchZerosFrom's position
  bool readFromZeros_ = false;
  bool samplesFromZeros_ = false;
  bool wholeNumberFromZeros_ = false;
};

// The rule every reader of the program's documents keeps for a file whose reading came out neither
// whole nor cut short (damaged, or refused for what zeros at its end stand in for), judged by where
// the run of zero bytes that ends the file begins (zeros_from, ZeroTailStart) and its size:
// - a file of nothing but zeros is no document at all, and nothing else is tried;
// - one whose zeros are no more than the end marks and last values of a whole document (the last
//   16 bytes) may hold one count or length that does not fit the rest: that number is looked for
//   first (FindDamagedDocumentNumber);
// - one that ends in zeros is read again as the same file cut where the zeros begin
//   (EndAt(zeros_from)), as a crash leaves a file at its full length whose end was never written;
//   that reading stands when it ends there as a cut file does, else the first one's failure stands.
struct TffRereading {
  bool only_zeros = false;
  bool look_for_damaged_number = false;
  bool read_again_before_zeros = false;
};
inline TffRereading TffRereadingOf(uint32_t zeros_from, uint64_t size) {
  TffRereading next;
  next.only_zeros = zeros_from == 0;
  next.look_for_damaged_number = !next.only_zeros && zeros_from + uint64_t{16} >= size;
  next.read_again_before_zeros = zeros_from != 0 && zeros_from < size;
  return next;
}

// The header record at the start of the system's tagged files (field 1 of their root record).
struct TffInfo {
  std::string creator;
  unsigned char version[4] = {};  // u8 major, u8 minor, u16 build, little-endian
  std::string company;
  std::string createdBy;
  uint8_t flags = 0;

  // Reads creator and version from the record at the cursor; the other fields are skipped.
  bool Read(TffObject& object);

  uint8_t Major() const { return version[0]; }
  uint8_t Minor() const { return version[1]; }
  uint16_t Build() const { return LoadLE16(version + 2); }
};

}  // namespace qv
