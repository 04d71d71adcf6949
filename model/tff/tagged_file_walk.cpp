/*
 * Steps through a tagged file along the schema in its own format block and reports what it meets
 * to a visitor. The constructor checks the magic, parses the block and notes where the root value
 * starts; each Walk then resets the shared cursor, path, depth and ok_ flag and runs Fields on the
 * root record. Fields and Value call each other down the schema, with RecordElements between them
 * for arrays of records. Bytes are read through Take, which draws on cached pages, while large
 * values are passed by moving the cursor. A failure clears ok_, and the loops and calls above it
 * then unwind without reading on.
 */
#include "model/tff/tagged_file_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace qv {

namespace {
// With kMostPages below, the cache holds at most 16 MiB.
constexpr uint64_t kPageSize = 65536;
// Pages kept across walks: the records of a document lie in few of them, its samples in none.
constexpr size_t kMostPages = 256;
}  // namespace

TffFileWalk::TffFileWalk(const std::string& file_name) {
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0) return;
  // Only a regular file has a size that the bounds checks can rely on.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  at_ = 0;
  ok_ = true;
  unsigned char magic[4];
  const bool started = Take(magic, 4) && std::memcmp(magic, kTffMagic, 4) == 0;
  const uint32_t length = started ? Number(TffWalkNumber::kLength, false) : 0;
  // The block's length is checked before anything is sized by it: a damaged length may claim
  // gigabytes in a file of a few hundred bytes.
  const bool fits = started && ok_ && length <= kTffMaxFormatBlock && length <= size_ - at_;
  std::vector<unsigned char> block(fits ? length : 0);
  if (!fits || !Take(block.data(), length) || !format_.Parse(block.data(), length)) {
    ::close(fd_);
    // Makes Ok report false and keeps the destructor from closing the descriptor again.
    fd_ = -1;
    return;
  }
  data_start_ = at_;
}

TffFileWalk::~TffFileWalk() {
  if (fd_ >= 0) ::close(fd_);
}

// The page must start inside the file, or the length computed below would wrap. The pointer
// returned holds only until a later call empties the cache.
const unsigned char* TffFileWalk::Page(uint64_t page) {
  if (page == last_page_) return last_bytes_;
  auto found = pages_.find(page);
  if (found != pages_.end()) {
    last_page_ = page;
    last_bytes_ = found->second.data();
    return last_bytes_;
  }
  if (pages_.size() >= kMostPages) {
    pages_.clear();
    // The remembered pointer led into the pages just dropped, so it must not match again.
    last_page_ = UINT64_MAX;
  }
  // The last page is shorter: a file of 70000 bytes gives page 1 only 4464.
  std::vector<unsigned char> bytes(static_cast<size_t>(std::min(kPageSize, size_ - page * kPageSize)));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd_, bytes.data() + got, bytes.size() - got, static_cast<off_t>(page * kPageSize + got));
    // An error or an early end of file leaves nothing in the cache.
    if (n <= 0) return nullptr;
    got += static_cast<size_t>(n);
  }
  last_page_ = page;
  last_bytes_ = pages_.emplace(page, std::move(bytes)).first->second.data();
  return last_bytes_;
}

bool TffFileWalk::Fail() {
  ok_ = false;
  return false;
}

// Copies n bytes at the cursor and advances it. On failure the cursor stays where it was, which is
// how Walk can report the failing position.
bool TffFileWalk::Take(unsigned char* out, uint64_t n) {
  // n is compared with size_ first so that size_ - n cannot wrap.
  if (!ok_ || n > size_ || at_ > size_ - n) return Fail();
  for (uint64_t done = 0; done < n;) {
    const uint64_t position = at_ + done;
    const unsigned char* page = Page(position / kPageSize);
    if (!page) return Fail();
    const uint64_t offset = position % kPageSize;
    // A read may cross pages: 10 bytes at 65530 take 6 from page 0 and 4 from page 1.
    const uint64_t part = std::min(n - done, kPageSize - offset);
    std::memcpy(out + done, page + offset, static_cast<size_t>(part));
    done += part;
  }
  // The number read as another value shows that value's bytes.
  if (read_as_ && at_ < read_as_->at + uint64_t{read_as_->width} && read_as_->at < at_ + n) {
    unsigned char encoded[7];
    encoded[0] = 0xFF;
    encoded[1] = encoded[2] = 0xFF;
    if (read_as_->width == 1) {
      encoded[0] = static_cast<unsigned char>(read_as_->value);
    } else if (read_as_->width == 3) {
      StoreLE16(encoded + 1, static_cast<uint16_t>(read_as_->value));
    } else {
      StoreLE32(encoded + 3, read_as_->value);
    }
    const uint64_t from = std::max<uint64_t>(at_, read_as_->at);
    const uint64_t to = std::min(at_ + n, read_as_->at + uint64_t{read_as_->width});
    for (uint64_t i = from; i < to; ++i) out[i - at_] = encoded[i - read_as_->at];
  }
  at_ += n;
  walked_ += n;
  return true;
}

// Returns 0 both for a stored 0 and for a failed read; callers tell them apart by ok_.
uint32_t TffFileWalk::Number(TffWalkNumber::Kind kind, bool report) {
  const uint64_t start = at_;
  unsigned char b[4];
  if (!Take(b, 1)) return 0;
  uint32_t v = b[0];
  uint32_t width = 1;
  if (v == 0xFF) {
    if (!Take(b, 2)) return 0;
    v = LoadLE16(b);
    width = 3;
    if (v == 0xFFFF) {
      if (!Take(b, 4)) return 0;
      v = LoadLE32(b);
      width = 7;
      if (v == kTffInvalidNumber) v = 0;
    }
  }
  if (report && visitor_) {
    TffWalkNumber number;
    number.kind = kind;
    number.at = static_cast<uint32_t>(start);
    number.width = width;
    number.value = v;
    visitor_->Number(number, path_);
  }
  return v;
}

// Multiplies the dimensions, reading a number from the file for each open one: {0, 3} with a
// stored 4 gives 12. No dimensions give 1.
uint64_t TffFileWalk::Elements(const TffNode& node) {
  uint64_t n = 1;
  for (uint32_t d : node.dims) {
    const bool length = node.ValueClass() == TffValueClass::kBasic;
    n *= d != 0 ? d : Number(length ? TffWalkNumber::kLength : TffWalkNumber::kCount, true);
    // Every element takes a byte at least: a count beyond the file is no walk.
    if (n > size_) {
      Fail();
      return 0;
    }
  }
  return n;
}

// Reads an id, then that field's value, until the closing 0. An id that is unknown or does not
// rise fails the walk.
void TffFileWalk::Fields(const TffNode& record, uint32_t last) {
  while (ok_) {
    const uint32_t id = Number(TffWalkNumber::kCount, false);
    if (!ok_ || id == 0) return;
    const TffNode* field = nullptr;
    for (const TffNode& child : record.children) {
      if (child.id == id) field = &child;
    }
    // Counts the record fields now open, which bounds the recursion through Value. Walk resets
    // depth_, so the failing exit need not lower it.
    if (!field || id <= last || ++depth_ > kTffMaxDepth) {
      Fail();
      return;
    }
    last = id;
    path_.push_back({id, kTffNoElement});
    if (visitor_) visitor_->Field(path_);
    Value(*field);
    path_.pop_back();
    --depth_;
  }
}

void TffFileWalk::Value(const TffNode& node) {
  if (!ok_) return;
  if (node.size != 0) {
    // Small values are reported only for direct record fields; tuple members and the nodes behind
    // a reference have no record as parent and are stepped over.
    if (node.size <= 8 && node.parent && node.parent->IsRecord()) {
      unsigned char bytes[8];
      if (Take(bytes, node.size) && visitor_) {
        // Take has already moved the cursor, so at_ is the end of the value.
        visitor_->FixedValue(path_, node.type, at_);
        visitor_->Value(path_, bytes, node.size);
      }
      return;
    }
    if (node.size > size_ || at_ > size_ - node.size) {
      Fail();
      return;
    }
    at_ += node.size;
    return;
  }
  switch (node.ValueClass()) {
    case TffValueClass::kTuple:
      for (const TffNode& member : node.children) Value(member);
      return;
    case TffValueClass::kRecord:
      Fields(node);
      return;
    case TffValueClass::kRecordArray:
      RecordElements(node, 0, Elements(node));
      return;
    case TffValueClass::kReference: {
      const uint64_t n = Elements(node);
      // Only the outermost array within a field numbers the frame; an array nested in its elements
      // leaves that index alone.
      const bool in_path = !node.dims.empty() && !path_.empty() && path_.back().element == kTffNoElement;
      for (uint64_t i = 0; i < n && ok_; ++i) {
        if (in_path) path_.back().element = static_cast<uint32_t>(i);
        Value(*node.ref);
        // A plain reference counts as one element, so ElementEnd is called for it too.
        if (ok_ && visitor_ && !visitor_->ElementEnd(path_)) Fail();
      }
      if (in_path) path_.back().element = kTffNoElement;
      return;
    }
    case TffValueClass::kBasic: {
      uint64_t bytes = 0;
      if (node.type == kTffDataBlock) {
        bytes = Number(TffWalkNumber::kBlockLength, true);
      } else {
        // An open array of 2-byte elements with a stored 10 gives 20 bytes.
        bytes = Elements(node) * node.ElementSize();
      }
      if (!ok_ || bytes > size_ || at_ > size_ - bytes) {
        Fail();
        return;
      }
      // Longer texts are stepped over like other arrays, so the buffer of 256 is enough.
      if (node.type == kTffChar && bytes < 256 && visitor_) {
        unsigned char text[256];
        if (Take(text, bytes)) visitor_->Value(path_, text, static_cast<uint32_t>(bytes));
        return;
      }
      at_ += bytes;
      return;
    }
    default:
      // Opaque records end here, since their contents cannot be followed.
      Fail();
  }
}

// Starting from a later element keeps the original numbering: first 3 of count 10 walks elements 3
// to 9.
void TffFileWalk::RecordElements(const TffNode& node, uint64_t first, uint64_t count) {
  const bool in_path = !path_.empty() && path_.back().element == kTffNoElement;
  for (uint64_t i = first; i < count && ok_; ++i) {
    if (in_path) path_.back().element = static_cast<uint32_t>(i);
    // One frame means that no record but the root encloses the array. The position is taken before
    // the element's first id is read.
    if (path_.size() == 1 && visitor_) visitor_->RootElementStart(path_, at_, static_cast<uint32_t>(count));
    Fields(node);
    if (ok_ && visitor_ && !visitor_->ElementEnd(path_)) Fail();
  }
  if (in_path) path_.back().element = kTffNoElement;
}

// Uses the walk's own cursor, flag and replaced number, so it must not be called from a visitor
// during a walk. Bytes from 0x80 up count as text.
bool TffFileWalk::Printable(uint64_t position, uint64_t n) {
  if (!Ok() || n > 256) return false;
  unsigned char bytes[256];
  at_ = position;
  ok_ = true;
  read_as_ = nullptr;
  if (!Take(bytes, n)) return false;
  for (uint64_t i = 0; i < n; ++i) {
    if (bytes[i] < 0x20 || bytes[i] == 0x7F) return false;
  }
  return true;
}

bool TffFileWalk::Walk(TffWalkVisitor& visitor, const TffWalkNumber* read_as, uint64_t& stopped_at,
                       const TffWalkResume* resume) {
  // Cleared before the first return so that RootClosed cannot answer for an earlier walk.
  closed_ = false;
  if (!Ok()) {
    stopped_at = 0;
    return false;
  }
  visitor_ = &visitor;
  read_as_ = read_as;
  path_.clear();
  at_ = data_start_;
  depth_ = 0;
  ok_ = true;
  uint32_t last = 0;
  if (resume) {
    const TffNode* field = nullptr;
    for (const TffNode& child : format_.root.children) {
      if (child.id == resume->field) field = &child;
    }
    if (!field || field->ValueClass() != TffValueClass::kRecordArray || resume->at > size_) {
      ok_ = false;
    } else {
      at_ = resume->at;
      path_.push_back({resume->field, kTffNoElement});
      // Repeats by hand what Fields does on entering a field, so path and depth match those of a
      // walk from the start.
      ++depth_;
      RecordElements(*field, resume->element, resume->count);
      --depth_;
      path_.clear();
      // The root record goes on after the resumed array, where only higher ids are accepted.
      last = resume->field;
    }
  }
  Fields(format_.root, last);
  // Closing and ending at the last byte are separate results: a root record that closes early sets
  // closed_ but returns false.
  closed_ = ok_;
  stopped_at = at_;
  const bool whole = ok_ && at_ == size_;
  // Both pointers belong to the caller and may not outlive this call.
  visitor_ = nullptr;
  read_as_ = nullptr;
  return whole;
}

}  // namespace qv
