// A walk over a tagged file's values along its own schema, without reading them into anything: the
// counts and lengths it meets and the small values of record fields are handed to a visitor, and the
// walk says whether the root record ends exactly at the file's last byte. A number of the file can
// be read as another value (what the file would hold with that number mended), so that a reader can
// try which one number of a damaged file, set otherwise, makes the whole file fit.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/tff/tagged_file_format.h"

namespace qv {

// Where a walk stands: from the root record down, the id of the field walked in each record and,
// inside an array, the element (from 0; kTffNoElement outside arrays).
inline constexpr uint32_t kTffNoElement = UINT32_MAX;
struct TffWalkFrame {
  uint32_t field = 0;
  uint32_t element = kTffNoElement;
};
using TffWalkPath = std::vector<TffWalkFrame>;

// One count or length in the file: the elements of an array, the bytes of a text (an open array) or
// of a data block.
struct TffWalkNumber {
  enum Kind { kCount, kLength, kBlockLength };
  Kind kind = kCount;
  uint32_t at = 0;     // its first byte
  uint32_t width = 0;  // its bytes: 1, 3 or 7
  uint32_t value = 0;
};

class TffWalkVisitor {
 public:
  virtual ~TffWalkVisitor() = default;
  // A count or length, at the path of the array, text or block it belongs to.
  virtual void Number(const TffWalkNumber& /*number*/, const TffWalkPath& /*path*/) {}
  // A record field begins: path ends with its id.
  virtual void Field(const TffWalkPath& /*path*/) {}
  // A record field's value of fixed size of the basic type code (kTffUInt8, kTffFloat64, ...),
  // ending before the byte end; called before Value for the values Value is told of.
  virtual void FixedValue(const TffWalkPath& /*path*/, uint32_t /*type*/, uint64_t /*end*/) {}
  // A record field's value of at most 8 bytes of fixed size, or a text of at most 255 bytes.
  virtual void Value(const TffWalkPath& /*path*/, const unsigned char* /*bytes*/, uint32_t /*size*/) {}
  // An element of an array of records ended; false stops the walk as failed.
  virtual bool ElementEnd(const TffWalkPath& /*path*/) { return true; }
  // An element of an array of records that is a field of the root record begins at position; count
  // is the array's element count. A later walk can begin there (TffWalkResume).
  virtual void RootElementStart(const TffWalkPath& /*path*/, uint64_t /*position*/, uint32_t /*count*/) {}
};

// Where a walk can begin instead of at the root record's start: an element of an array of records
// that is a field of the root record, as RootElementStart reported it. Everything before it must
// read as it did when it was reported.
struct TffWalkResume {
  uint64_t at = 0;
  uint32_t field = 0;
  uint32_t element = 0;
  uint32_t count = 0;
};

class TffFileWalk {
 public:
  // Opens the file and parses its format block; Ok says whether that worked.
  explicit TffFileWalk(const std::string& file_name);
  ~TffFileWalk();
  TffFileWalk(const TffFileWalk&) = delete;
  TffFileWalk& operator=(const TffFileWalk&) = delete;

  bool Ok() const { return fd_ >= 0; }
  uint64_t Size() const { return size_; }
  // Walks the root value. read_as (or null): a number of the file, read as its value instead of the
  // file's. Field ids must rise within a record, as every writer stores them. True when the root
  // record closes at the file's last byte; stopped_at receives where the walk stopped (the failing
  // byte, or the position after the root record).
  bool Walk(TffWalkVisitor& visitor, const TffWalkNumber* read_as, uint64_t& stopped_at,
            const TffWalkResume* resume = nullptr);
  // Whether the last walk's root record closed along the schema (at its stopped_at), wherever that
  // lies in the file.
  bool RootClosed() const { return closed_; }
  // Whether the n bytes of the file at position are text: none a control character.
  bool Printable(uint64_t position, uint64_t n);
  // Bytes taken from the file by all walks so far (values stepped over not counted).
  uint64_t BytesWalked() const { return walked_; }

 private:
  bool Take(unsigned char* out, uint64_t n);
  uint32_t Number(TffWalkNumber::Kind kind, bool report);
  uint64_t Elements(const TffNode& node);
  // The fields of record, after the field last (0 from the first).
  void Fields(const TffNode& record, uint32_t last = 0);
  // The elements from first on of an array of records; count is the array's element count.
  void RecordElements(const TffNode& node, uint64_t first, uint64_t count);
  void Value(const TffNode& node);
  bool Fail();
  const unsigned char* Page(uint64_t page);

  int fd_ = -1;
  uint64_t size_ = 0;
  TffFormat format_;
  uint64_t data_start_ = 0;
  std::map<uint64_t, std::vector<unsigned char>> pages_;  // of the file, read as the walks need them
  uint64_t last_page_ = UINT64_MAX;                        // the page last used, and its bytes
  const unsigned char* last_bytes_ = nullptr;
  uint64_t walked_ = 0;
  bool closed_ = false;  // the last walk's root record closed
  // The walk under way.
  TffWalkVisitor* visitor_ = nullptr;
  const TffWalkNumber* read_as_ = nullptr;
  TffWalkPath path_;
  uint64_t at_ = 0;
  uint32_t depth_ = 0;
  bool ok_ = true;
};

}  // namespace qv
