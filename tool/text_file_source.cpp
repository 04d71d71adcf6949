// The source of a text file and the index of its lines: the file read through a window, the line
// starts and section headers found in one pass, lines read on demand, and reloading when another
// program changed the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"
#include "tool/text_file_internal.h"

using namespace qv::detail;

namespace qv::detail {

// The name of a section header line, or false when the line is no header: the first byte after
// blanks and tabs is "[" and a "]" follows.
bool HeaderName(std::string_view line, std::string_view* name) {
  size_t i = 0;
  while (i < line.size() && IsBlankOrTab(line[i])) ++i;
  if (i == line.size() || line[i] != '[') return false;
  size_t close = line.find(']', i + 1);
  if (close == std::string_view::npos) return false;
  std::string_view inner = qv::TrimBlanks(line.substr(i + 1, close - i - 1));
  if (name) *name = inner;
  return true;
}

}  // namespace qv::detail

bool tbcTextFile::Source::Open(const std::string& path, uint64_t limit) {
  Close();
  fd_ = qv::OpenFile(path.c_str(), O_RDONLY | O_CLOEXEC);
  limit_ = limit;
  failed_ = false;
  window_length_ = 0;
  // A small file gets a window of its size rather than the full one.
  window_capacity_ = kStreamBufferSize;
  struct stat st;
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
    window_capacity_ = static_cast<size_t>(std::clamp<off_t>(st.st_size, 1, static_cast<off_t>(kStreamBufferSize)));
  return fd_ >= 0;
}

void tbcTextFile::Source::Close() {
  if (fd_ >= 0) qv::CloseFile(fd_);  // nothing was written through it: a failed close loses nothing
  fd_ = -1;
  window_length_ = 0;
}

const char* tbcTextFile::Source::Span(uint64_t position, size_t* available) {
  *available = 0;
  if (position >= limit_) return nullptr;
  if (position < window_start_ || position >= window_start_ + window_length_) {
    window_.resize(window_capacity_);
    const qv::IoCount count = qv::ReadAllAt(fd_, window_.data(), window_.size(), static_cast<int64_t>(position));
    window_start_ = position;
    window_length_ = count.ok ? count.bytes : 0;
    if (!count.ok) failed_ = true;
    if (window_length_ == 0) return nullptr;
  }
  const size_t offset = static_cast<size_t>(position - window_start_);
  *available = static_cast<size_t>(std::min<uint64_t>(window_length_ - offset, limit_ - position));
  return window_.data() + offset;
}

size_t tbcTextFile::Source::ReadLineAt(uint64_t position, char* out, size_t max, bool* at_end) {
  size_t n = 0;
  while (n < max) {
    size_t available = 0;
    const char* bytes = Span(position + n, &available);
    if (available == 0) {
      *at_end = true;
      return n;
    }
    const size_t end = std::min(available, max - n);
    for (size_t i = 0; i < end; ++i) {
      const char c = bytes[i];
      if (c == 0) {
        *at_end = true;
        return n;
      }
      if (c == '\r' || c == '\n') return n;
      out[n++] = c;
    }
  }
  return n;
}

bool tbcTextFile::EnsureLoaded() {
  if (state_ >= kLoaded && !load_failed_) return true;
  if (state_ >= kLoaded) Unload();  // the last load failed: try again
  Load();
  return !load_failed_;
}

void tbcTextFile::Unload() {
  CloseSource();
  load_failed_ = false;
  lines_.clear();
  lines_.shrink_to_fit();
  line_buffer_.clear();
  line_buffer_.shrink_to_fit();
  state_ = kRecorded;
}

void tbcTextFile::RefreshIfChanged() {
  EnsureLoaded();
  // Also while the source is still open from the last reads: a file rewritten in place would
  // otherwise be read through the old line index, its new bytes at the old lines' places.
  if (state_ >= kLoaded && HasSourceLines() && SourceChanged()) {
    Unload();
    Load();
  }
}

bool tbcTextFile::OpenSource() {
  if (kind == kMemory) return false;
  if (!source_.Open(name, SourceLimit())) {
    read_failed_ = true;
    return false;
  }
  state_ = kOpen;
  return true;
}

void tbcTextFile::Load() {
  lines_.clear();
  line_buffer_size_ = 0;
  std::vector<Section> found;
  // Only a file that does not exist is an empty text. A file that cannot be opened or read whole
  // (out of descriptors, a read error, out of memory) is not: its next save would cut it short.
  bool whole = kind != kFile || source_check_.Take(name);
  if (whole && kind != kMemory) {
    if (source_.Open(name, SourceLimit())) {
      try {
        IndexLines(found);
        whole = !source_.failed();
      } catch (...) {
        whole = false;
      }
    } else {
      whole = errno == ENOENT;
    }
  }
  source_.Close();
  if (!whole) {
    lines_.clear();
    found.clear();
    line_buffer_size_ = 0;
    source_size_ = 0;
  }
  load_failed_ = !whole;
  state_ = kLoaded;
  line_buffer_.assign(static_cast<size_t>(line_buffer_size_) + 1, 0);
  sections_ = std::move(found);
  if (!sections_.empty()) sections_ever_held_ = true;
  if (!sections_ever_held_) {
    useSections = false;
    sections_.clear();
  }
}

void tbcTextFile::IndexLines(std::vector<Section>& found) {
  const uint64_t start = SourceStart();
  uint64_t position = start;
  size_t last_non_blank = 0;
  bool open = false;
  uint64_t line_start = 0;
  bool keep_head = false;  // whether the line's bytes still go into head
  std::string head;        // the line's text as a reader sees it, for recognising headers
  auto store = [&](uint64_t end) {
    lines_.push_back(Line{kSourceLine, static_cast<uint32_t>(line_start), {}});
    line_buffer_size_ = std::max<uint32_t>(line_buffer_size_, static_cast<uint32_t>(end - line_start));
    std::string_view header;
    if (HeaderName(head, &header))
      found.push_back(Section{static_cast<uint32_t>(lines_.size() - 1), std::string(header)});
    open = false;
  };
  bool ended = false;
  while (!ended) {
    size_t available = 0;
    const char* bytes = source_.Span(position, &available);
    if (available == 0) break;
    for (size_t i = 0; i < available; ++i, ++position) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (c == 0) {  // a zero byte ends the text
        ended = true;
        break;
      }
      if (!IsWhite(c)) last_non_blank = lines_.size();
      if (!open) {
        if (c == '\r') continue;
        open = true;
        line_start = position;
        keep_head = true;
        head.clear();
      }
      if (c == '\n') {
        store(position + 1);
      } else if (c == '\r') {
        keep_head = false;  // a reader of the line stops at a carriage return
      } else if (keep_head) {
        head.push_back(static_cast<char>(c));
        // Beyond the probe, the rest of a long line is kept only when it may be a section header.
        if (head.size() == kHeaderProbe) {
          const size_t first = head.find_first_not_of(" \t");
          keep_head = first == std::string::npos || head[first] == '[';
        }
      }
    }
  }
  if (open) store(position);
  if (lines_.size() > last_non_blank + 1) lines_.resize(last_non_blank + 1);
  source_size_ = static_cast<uint32_t>(position);
  // Headers among the dropped blank lines cannot exist; nothing else to trim in found.
}

uint32_t tbcTextFile::Size() {
  if (!EnsureLoaded()) read_failed_ = true;
  return static_cast<uint32_t>(lines_.size());
}

const char* tbcTextFile::ReadLine(uint32_t index, bool check_changed) {
  if (!EnsureLoaded()) {
    read_failed_ = true;
    return nullptr;
  }
  if (index >= lines_.size()) return nullptr;
  if (lines_[index].kind == kSourceLine && state_ == kLoaded && check_changed && SourceChanged()) {
    // Another program changed the file: its lines (and any edits) are read anew.
    Unload();
    if (!EnsureLoaded()) {
      read_failed_ = true;
      return nullptr;
    }
    return ReadLine(index, false);
  }
  const Line& line = lines_[index];
  if (line.kind == kPlaceholder) return nullptr;
  char* buffer = line_buffer_.data();
  if (line.kind == kMemoryLine) {
    size_t n = std::min<size_t>(line.text.size(), line_buffer_size_);
    std::memcpy(buffer, line.text.data(), n);
    buffer[n] = 0;
    return buffer;
  }
  if (state_ != kOpen && !OpenSource()) return nullptr;
  bool at_end = false;
  size_t n = source_.ReadLineAt(line.offset, buffer, line_buffer_size_, &at_end);
  buffer[n] = 0;
  if (source_.failed()) {
    // A line cut short by a read error is no line: it must not be taken for the real one.
    read_failed_ = true;
    CloseSource();
    return nullptr;
  }
  if (at_end) CloseSource();
  return buffer;
}
