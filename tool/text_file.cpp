#include "tool/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/file_io.h"
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace {

constexpr size_t kStreamBufferSize = 64 * 1024;
// Line positions are 32-bit: text beyond 4 GiB is not indexed.
constexpr uint64_t kMaxSourceSize = 0xFFFFFFFFu;
// The most placeholder lines one call may add. An index or count beyond this would only grow the
// text to a size no description file has.
constexpr uint64_t kMaxLinesAdded = 1u << 20;
// How much of a line the indexing keeps before it knows whether the line can be a section header.
constexpr size_t kHeaderProbe = 256;

bool IsWhite(unsigned char c) { return qv::IsAsciiSpace(static_cast<char>(c)); }
using qv::IsBlankOrTab;
std::string_view Trim(std::string_view text) { return qv::TrimAsciiSpace(text); }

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

// The path under which an open file is shared: absolute, with symbolic links resolved as far as the
// path exists. Two names that differ in case are two files here.
std::string CanonicalName(const char* fileName) {
  std::string absolute = qv::AbsolutePath(fileName);
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute : canonical.string();
}

// The backup name: the extension of the last path component replaced by ".BAK", or ".BAK" appended.
std::string BackupName(const std::string& path) {
  size_t start = path.find_last_of("/\\");
  if (start == std::string::npos)
    start = (path.size() >= 2 && path[1] == ':') ? 2 : 0;
  else
    ++start;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= start) return path + ".BAK";
  return path.substr(0, dot) + ".BAK";
}

bool WriteAllTo(int fd, std::string_view bytes) { return qv::WriteAll(fd, bytes.data(), bytes.size()).ok; }

// Writes the saved text. A regular file (or a new one) is replaced through a temporary file beside
// it, so a failed write leaves it whole; with backup on the old file keeps the backup name. Anything
// else (a device) is written in place and every write checked.
bool WriteTarget(const std::string& path, std::string_view bytes, bool backup) {
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAllTo(fd, bytes);
    return (::close(fd) == 0) && ok;
  }
  qv::FileReplacement replacement(path);
  if (!replacement.ok() || !replacement.WriteAll(bytes)) return false;
  if (backup && exists) {
    // The old file gets the backup name; a failure there does not stop the save. A hard link keeps
    // the target in place until the new text is renamed over it.
    std::string backup_name = BackupName(path);
    ::unlink(backup_name.c_str());
    if (::link(path.c_str(), backup_name.c_str()) != 0) ::rename(path.c_str(), backup_name.c_str());
  }
  return replacement.Commit();
}

}  // namespace

class tbcTextFile {
 public:
  enum SourceKind : uint8_t { kFile = 0, kMemory = 1, kRange = 2 };
  enum State : int32_t { kNoSource = 0, kRecorded = 1, kLoaded = 2, kOpen = 3 };

  // Links in the table of open text files; guarded by the table's mutex, as is refCount.
  tbcTextFile* previous = nullptr;
  tbcTextFile* next = nullptr;
  uint32_t refCount = 1;
  // Serialises calls on one object from several holders.
  std::mutex mutex;

  SourceKind kind = kFile;
  std::string name;               // file and range: canonical path
  const char* memory = nullptr;   // memory text: the caller's address (not read)
  uint32_t length = 0;            // memory: its length; range: bytes of the range
  uint32_t offset = 0;            // range: first byte

  bool backup = false;
  bool modified = false;
  bool useSections = false;

  bool Matches(SourceKind k, const std::string& n, const char* m, uint32_t len, uint32_t off) const {
    if (k != kind) return false;
    switch (kind) {
      case kFile: return n == name;
      case kMemory: return m == memory && len == length;
      case kRange: return n == name && off == offset && len == length;
    }
    return false;
  }

  void Record() { state_ = kRecorded; }

  // --- Loading -------------------------------------------------------------------------------------

  bool EnsureLoaded() {
    if (state_ >= kLoaded) return true;
    Load();
    return true;
  }

  void Unload() {
    CloseSource();
    lines_.clear();
    lines_.shrink_to_fit();
    line_buffer_.clear();
    line_buffer_.shrink_to_fit();
    state_ = kRecorded;
  }

  // Reads the file anew when another program changed it while the source was closed, before a
  // lookup starts, so that one lookup never mixes the old section bounds with the new lines.
  void RefreshIfChanged() {
    EnsureLoaded();
    if (state_ == kLoaded && HasSourceLines() && SourceChanged()) {
      Unload();
      Load();
    }
  }

  // --- Lines -----------------------------------------------------------------------------------------

  uint32_t Size() {
    EnsureLoaded();
    return static_cast<uint32_t>(lines_.size());
  }

  // The line's text in the line buffer; null beyond the end or for a placeholder.
  const char* ReadLine(uint32_t index, bool check_changed = true) {
    EnsureLoaded();
    if (index >= lines_.size()) return nullptr;
    if (lines_[index].kind == kSourceLine && state_ == kLoaded && check_changed && SourceChanged()) {
      // Another program changed the file: its lines (and any edits) are read anew.
      Unload();
      Load();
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
    if (state_ != kOpen && !OpenSource()) {
      buffer[0] = 0;
      return buffer;
    }
    bool at_end = false;
    size_t n = source_.ReadLineAt(line.offset, buffer, line_buffer_size_, &at_end);
    buffer[n] = 0;
    if (at_end) CloseSource();
    return buffer;
  }

  bool SetLine(uint32_t index, const char* text) {
    if (kind == kRange || !text) return false;
    EnsureLoaded();
    size_t n = std::strlen(text);
    if (index >= lines_.size() && index - lines_.size() >= kMaxLinesAdded) return false;
    if (n > line_buffer_size_) {
      if (n > kMaxSourceSize) return false;
      try {
        line_buffer_.resize(n + 1);
      } catch (...) {
        return false;
      }
      line_buffer_size_ = static_cast<uint32_t>(n);
    }
    try {
      modified = true;
      if (index >= lines_.size()) lines_.resize(static_cast<size_t>(index) + 1);
      Line& line = lines_[index];
      line.kind = kMemoryLine;
      line.text.assign(text, n);
      return true;
    } catch (...) {
      return false;
    }
  }

  void Erase(uint32_t first, uint32_t count) {
    EnsureLoaded();
    modified = true;
    if (first >= lines_.size() || count == 0) return;
    uint64_t last = std::min<uint64_t>(static_cast<uint64_t>(first) + count, lines_.size());
    const auto removed = static_cast<uint32_t>(last - first);
    lines_.erase(lines_.begin() + first, lines_.begin() + static_cast<ptrdiff_t>(last));
    for (size_t i = sections_.size(); i-- > 0;) {
      Section& section = sections_[i];
      if (section.line < first) break;
      if (section.line < last)
        sections_.erase(sections_.begin() + static_cast<ptrdiff_t>(i));
      else
        section.line -= removed;
    }
  }

  bool InsertLines(uint32_t index, uint32_t count) {
    EnsureLoaded();
    if (index > lines_.size() || count > kMaxLinesAdded) return false;
    try {
      lines_.insert(lines_.begin() + index, count, Line());
    } catch (...) {
      return false;
    }
    modified = true;
    for (size_t i = sections_.size(); i-- > 0;) {
      if (sections_[i].line < index) break;
      sections_[i].line += count;
    }
    return true;
  }

  bool InsertSection(uint32_t index, const char* section_name) {
    if (!section_name) return false;
    std::string header = std::string("[") + section_name + "]";
    if (!InsertLines(index, 1)) return false;
    if (!SetLine(index, header.c_str())) {
      Erase(index, 1);
      return false;
    }
    if (useSections) {
      size_t at = 0;
      while (at < sections_.size() && sections_[at].line <= index) ++at;
      sections_.insert(sections_.begin() + static_cast<ptrdiff_t>(at), Section{index, section_name});
      sections_ever_held_ = true;
    }
    return true;
  }

  // --- Sections and keys -------------------------------------------------------------------------------

  bool FindSection(const char* section_name, uint32_t* first, uint32_t* count) {
    if (!section_name) return false;
    EnsureLoaded();
    const uint32_t size = static_cast<uint32_t>(lines_.size());
    if (useSections) {
      for (size_t i = 0; i < sections_.size(); ++i) {
        if (!qv::EqualsIgnoreCase(sections_[i].name, section_name)) continue;
        uint32_t end = i + 1 < sections_.size() ? sections_[i + 1].line : size;
        *first = sections_[i].line;
        *count = end - sections_[i].line;
        return true;
      }
      return false;
    }
    bool found = false;
    for (uint32_t i = 0; i < Size(); ++i) {
      const char* text = ReadLine(i);
      if (!text) return false;
      std::string_view header;
      if (!HeaderName(text, &header)) continue;
      if (found) {
        *count = i - *first;
        return true;
      }
      if (qv::EqualsIgnoreCase(header, section_name)) {
        found = true;
        *first = i;
      }
    }
    if (found) *count = Size() - *first;
    return found;
  }

  // The line index of the key line within the section (first, count), or -1.
  int64_t FindKey(uint32_t first, uint32_t count, const char* key, int32_t index) {
    const std::string_view wanted(key);
    for (uint64_t i = static_cast<uint64_t>(first) + 1; i < static_cast<uint64_t>(first) + count; ++i) {
      const char* text = ReadLine(static_cast<uint32_t>(i));
      if (!text) return -1;
      const char* equals = std::strchr(text, '=');
      if (!equals) continue;
      std::string_view part = Trim(std::string_view(text, static_cast<size_t>(equals - text)));
      if (part.empty()) continue;
      if (index < 0) {
        if (qv::EqualsIgnoreCase(part, wanted)) return static_cast<int64_t>(i);
        continue;
      }
      size_t digits = part.size();
      while (digits > 0 && part[digits - 1] >= '0' && part[digits - 1] <= '9') --digits;
      uint64_t number = 0;
      for (size_t d = digits; d < part.size(); ++d) {
        number = number * 10 + static_cast<uint64_t>(part[d] - '0');
        if (number > 0xFFFFFFFFu) number = 0xFFFFFFFFu + 1ull;  // beyond every index
      }
      if (number == static_cast<uint64_t>(index) && qv::EqualsIgnoreCase(part.substr(0, digits), wanted))
        return static_cast<int64_t>(i);
    }
    return -1;
  }

  const char* GetString(const char* section_name, const char* key, const char* def, int32_t index) {
    if (!section_name || !key) return def;
    RefreshIfChanged();
    uint32_t first = 0;
    uint32_t count = 0;
    if (!FindSection(section_name, &first, &count)) return def;
    int64_t line = FindKey(first, count, key, index);
    if (line < 0) return def;
    char* text = const_cast<char*>(ReadLine(static_cast<uint32_t>(line)));
    if (!text) return def;
    char* equals = std::strchr(text, '=');
    if (!equals) return def;
    std::string_view value = Trim(equals + 1);
    std::memmove(text, value.data(), value.size());
    text[value.size()] = 0;
    return text;
  }

  bool WriteString(const char* section_name, const char* key, const char* value, int32_t index) {
    if (!section_name || !key || !value) return false;
    RefreshIfChanged();
    std::string line = key;
    if (index >= 0) line += std::to_string(index);
    line += '=';
    line += value;

    uint32_t first = 0;
    uint32_t count = 0;
    if (!FindSection(section_name, &first, &count)) {
      const uint32_t end = Size();
      if (!InsertSection(end, section_name)) return false;
      return SetLine(end + 1, line.c_str());
    }
    int64_t existing = FindKey(first, count, key, index);
    if (existing >= 0) return SetLine(static_cast<uint32_t>(existing), line.c_str());
    // After the last line of the section that is not blank (a placeholder counts as not blank).
    uint32_t last = first + count - 1;
    // A reload while reading (the file changed on disk) can shorten the lines under the bounds.
    while (last > first && last < lines_.size()) {
      if (lines_[last].kind == kPlaceholder) break;
      const char* text = ReadLine(last);
      if (!text || !Trim(text).empty()) break;
      --last;
    }
    if (!InsertLines(last + 1, 1)) return false;
    return SetLine(last + 1, line.c_str());
  }

  void RemoveString(const char* section_name, const char* key, int32_t index) {
    if (!key) return;
    RefreshIfChanged();
    uint32_t first = 0;
    uint32_t count = 0;
    if (!FindSection(section_name, &first, &count)) return;
    int64_t line = FindKey(first, count, key, index);
    if (line >= 0) Erase(static_cast<uint32_t>(line), 1);
  }

  void EraseSection(const char* section_name) {
    RefreshIfChanged();
    uint32_t first = 0;
    uint32_t count = 0;
    if (FindSection(section_name, &first, &count)) Erase(first, count);
  }

  const char* GetFirstSection() {
    EnsureLoaded();
    useSections = true;
    section_iterator_ = 0;
    return GetNextSection();
  }

  const char* GetNextSection() {
    if (!useSections || section_iterator_ >= sections_.size()) return nullptr;
    return sections_[section_iterator_++].name.c_str();
  }

  void SetUseSections(bool on) {
    useSections = on;
    if (!on) sections_.clear();
  }

  uint32_t MaxLineSize() const { return line_buffer_size_; }

  // --- Saving --------------------------------------------------------------------------------------------

  bool Flush() {
    if (!modified) {
      CloseSource();
      return true;
    }
    if (kind != kFile) return false;  // memory texts and ranges are never written
    EnsureLoaded();
    // One check of the file's stamp before the text is read for writing (a changed file is read
    // anew, as on every reopening); the lines are then read without further checks.
    RefreshIfChanged();
    // The unchanged lines are read from the source: when it cannot be read, they would be written
    // empty, so the save fails instead and the file stays as it is.
    if (HasSourceLines() && state_ != kOpen && !OpenSource()) return false;
    std::string text;
    try {
      text = BuildSavedText();
    } catch (...) {
      return false;
    }
    CloseSource();
    if (!WriteTarget(name, text, backup)) return false;
    Unload();
    modified = false;
    return true;
  }

 private:
  enum LineKind : uint8_t { kPlaceholder = 0, kSourceLine = 1, kMemoryLine = 2 };
  struct Line {
    LineKind kind = kPlaceholder;
    uint32_t offset = 0;  // kSourceLine: first byte in the source
    std::string text;     // kMemoryLine
  };
  struct Section {
    uint32_t line;
    std::string name;
  };

  // The source file, read through a 64 KB window so that consecutive lines cost no system call.
  class Source {
   public:
    ~Source() { Close(); }
    bool Open(const std::string& path, uint64_t limit) {
      Close();
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      limit_ = limit;
      window_length_ = 0;
      return fd_ >= 0;
    }
    void Close() {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      window_length_ = 0;
    }
    bool is_open() const { return fd_ >= 0; }

    // The byte at position, or -1 at the end of the file or the limit.
    // The bytes from position on that the window holds (reading the window there when needed);
    // *available is 0 at the end of the file or the limit.
    const char* Span(uint64_t position, size_t* available) {
      *available = 0;
      if (position >= limit_) return nullptr;
      if (position < window_start_ || position >= window_start_ + window_length_) {
        window_.resize(kStreamBufferSize);
        const qv::IoCount count = qv::ReadAllAt(fd_, window_.data(), window_.size(), static_cast<int64_t>(position));
        window_start_ = position;
        window_length_ = count.ok ? count.bytes : 0;
        if (window_length_ == 0) return nullptr;
      }
      const size_t offset = static_cast<size_t>(position - window_start_);
      *available = static_cast<size_t>(std::min<uint64_t>(window_length_ - offset, limit_ - position));
      return window_.data() + offset;
    }

    // Copies a line's bytes up to CR, LF, a zero byte, the end or max bytes; at_end tells whether
    // the end of the file or a zero byte was met.
    size_t ReadLineAt(uint64_t position, char* out, size_t max, bool* at_end) {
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

   private:
    int fd_ = -1;
    uint64_t limit_ = 0;
    std::vector<char> window_;
    uint64_t window_start_ = 0;
    size_t window_length_ = 0;
  };

  uint64_t SourceStart() const { return kind == kRange ? offset : 0; }
  uint64_t SourceLimit() const {
    return kind == kRange ? std::min<uint64_t>(static_cast<uint64_t>(offset) + length, kMaxSourceSize)
                          : kMaxSourceSize;
  }

  bool OpenSource() {
    if (kind == kMemory) return false;
    if (!source_.Open(name, SourceLimit())) return false;
    state_ = kOpen;
    return true;
  }

  void CloseSource() {
    source_.Close();
    if (state_ == kOpen) state_ = kLoaded;
  }

  bool HasSourceLines() const {
    for (const Line& line : lines_)
      if (line.kind == kSourceLine) return true;
    return false;
  }

  // A rewrite within one clock tick of the last change keeps the file's times: the check then looks
  // at the contents.
  bool SourceChanged() { return kind == kFile && source_check_.Changed(name); }

  // Indexes the lines of the source and builds the section index.
  void Load() {
    lines_.clear();
    line_buffer_size_ = 0;
    std::vector<Section> found;
    if (kind == kFile) source_check_.Take(name);
    if (kind != kMemory && source_.Open(name, SourceLimit())) {
      try {
        IndexLines(found);
      } catch (...) {
        lines_.clear();
        found.clear();
      }
    }
    source_.Close();
    state_ = kLoaded;
    line_buffer_.assign(static_cast<size_t>(line_buffer_size_) + 1, 0);
    sections_ = std::move(found);
    if (!sections_.empty()) sections_ever_held_ = true;
    if (!sections_ever_held_) {
      useSections = false;
      sections_.clear();
    }
  }

  void IndexLines(std::vector<Section>& found) {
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

  std::string BuildSavedText() {
    std::string text;
    size_t memory_bytes = 0;
    for (const Line& line : lines_) memory_bytes += 3 + line.text.size();
    text.reserve(source_size_ + memory_bytes);
    size_t keep = 0;  // bytes up to the end of the last line that is not empty
    for (uint32_t i = 0; i < lines_.size(); ++i) {
      const char* line = ReadLine(i, false);
      if (line) text += line;
      text += "\r\n";
      if (line && *line) keep = text.size();
    }
    CloseSource();
    if (keep == 0 && !lines_.empty()) keep = 2;  // all lines empty: the first one is written
    text.resize(keep);
    return text;
  }

  State state_ = kNoSource;
  std::vector<Line> lines_;
  std::vector<char> line_buffer_;
  uint32_t line_buffer_size_ = 0;
  uint32_t source_size_ = 0;
  qv::FileChangeCheck source_check_;
  Source source_;
  std::vector<Section> sections_;
  bool sections_ever_held_ = false;
  size_t section_iterator_ = 0;
};

namespace {

// The table of open text files: a doubly linked list, guarded because several threads use it.
std::mutex g_table_mutex;
tbcTextFile* g_first = nullptr;
tbcTextFile* g_last = nullptr;

tbcTextFile* FindOpen(tbcTextFile::SourceKind kind, const std::string& name, const char* memory, uint32_t length,
                      uint32_t offset) {
  for (tbcTextFile* tf = g_first; tf; tf = tf->next)
    if (tf->Matches(kind, name, memory, length, offset)) return tf;
  return nullptr;
}

void Append(tbcTextFile* tf) {
  tf->previous = g_last;
  tf->next = nullptr;
  if (g_last)
    g_last->next = tf;
  else
    g_first = tf;
  g_last = tf;
}

void Unlink(tbcTextFile* tf) {
  if (tf->previous)
    tf->previous->next = tf->next;
  else
    g_first = tf->next;
  if (tf->next)
    tf->next->previous = tf->previous;
  else
    g_last = tf->previous;
}

tbTextFile Open(tbcTextFile::SourceKind kind, const std::string& name, const char* memory, uint32_t length,
                uint32_t offset) {
  std::lock_guard<std::mutex> table(g_table_mutex);
  if (tbcTextFile* shared = FindOpen(kind, name, memory, length, offset)) {
    ++shared->refCount;
    return shared;
  }
  auto* tf = new (std::nothrow) tbcTextFile();
  if (!tf) return nullptr;
  tf->kind = kind;
  tf->name = name;
  tf->memory = memory;
  tf->length = length;
  tf->offset = offset;
  Append(tf);
  tf->Record();
  tf->EnsureLoaded();
  return tf;
}

// Runs an operation on one object under its own lock; no exception leaves the library.
template <typename Result, typename Operation>
Result Locked(tbTextFile tf, Result fallback, Operation operation) {
  if (!tf) return fallback;
  try {
    std::lock_guard<std::mutex> lock(tf->mutex);
    return operation(*tf);
  } catch (...) {
    return fallback;
  }
}

}  // namespace

extern "C" {

tbTextFile tbTextFileCreateFromFileName(const char* fileName) {
  if (!fileName) return nullptr;
  try {
    return Open(tbcTextFile::kFile, CanonicalName(fileName), nullptr, 0, 0);
  } catch (...) {
    return nullptr;
  }
}

tbTextFile tbTextFileCreateFromString(const char* text, uint32_t length) {
  if (!text) return nullptr;
  try {
    return Open(tbcTextFile::kMemory, std::string(), text, length, 0);
  } catch (...) {
    return nullptr;
  }
}

tbTextFile tbTextFileCreateFromSubFile(const char* fileName, uint32_t offset, uint32_t length) {
  if (!fileName) return nullptr;
  try {
    return Open(tbcTextFile::kRange, CanonicalName(fileName), nullptr, length, offset);
  } catch (...) {
    return nullptr;
  }
}

void tbTextFileCopy(tbTextFile tf) {
  if (!tf) return;
  std::lock_guard<std::mutex> table(g_table_mutex);
  ++tf->refCount;
}

void tbTextFileDestroy(tbTextFile tf) {
  if (!tf) return;
  // The last release saves while the table is locked, so that nobody opens the file meanwhile and
  // reads the text before it is written.
  std::lock_guard<std::mutex> table(g_table_mutex);
  if (--tf->refCount != 0) return;
  {
    std::lock_guard<std::mutex> lock(tf->mutex);
    try {
      tf->Flush();
    } catch (...) {
    }
    tf->Unload();
  }
  Unlink(tf);
  delete tf;
}

bool tbTextFileFlush(tbTextFile tf) {
  return Locked(tf, false, [](tbcTextFile& t) { return t.Flush(); });
}

void tbTextFileUndo(tbTextFile tf) {
  Locked(tf, 0, [](tbcTextFile& t) {
    t.modified = false;
    t.Unload();
    return 0;
  });
}

uint32_t tbTextFileSize(tbTextFile tf) {
  return Locked(tf, 0u, [](tbcTextFile& t) { return t.Size(); });
}

const char* tbTextFileGetLine(tbTextFile tf, uint32_t index) {
  return Locked(tf, static_cast<const char*>(nullptr), [&](tbcTextFile& t) { return t.ReadLine(index); });
}

bool tbTextFileSetLine(tbTextFile tf, uint32_t index, const char* text) {
  return Locked(tf, false, [&](tbcTextFile& t) { return t.SetLine(index, text); });
}

void tbTextFileErase(tbTextFile tf, uint32_t first, uint32_t count) {
  Locked(tf, 0, [&](tbcTextFile& t) {
    t.Erase(first, count);
    return 0;
  });
}

bool tbTextFileInsertLines(tbTextFile tf, uint32_t index, uint32_t count) {
  return Locked(tf, false, [&](tbcTextFile& t) { return t.InsertLines(index, count); });
}

bool tbTextFileInsertSection(tbTextFile tf, uint32_t index, const char* name) {
  return Locked(tf, false, [&](tbcTextFile& t) { return t.InsertSection(index, name); });
}

const char* tbTextFileGetString(tbTextFile tf, const char* section, const char* key, const char* def,
                                int32_t index) {
  return Locked(tf, def, [&](tbcTextFile& t) { return t.GetString(section, key, def, index); });
}

bool tbTextFileWriteString(tbTextFile tf, const char* section, const char* key, const char* value, int32_t index) {
  return Locked(tf, false, [&](tbcTextFile& t) { return t.WriteString(section, key, value, index); });
}

void tbTextFileRemoveString(tbTextFile tf, const char* section, const char* key, int32_t index) {
  Locked(tf, 0, [&](tbcTextFile& t) {
    t.RemoveString(section, key, index);
    return 0;
  });
}

bool tbTextFileFindSection(tbTextFile tf, const char* name, uint32_t* first, uint32_t* count) {
  return Locked(tf, false, [&](tbcTextFile& t) {
    uint32_t f = 0;
    uint32_t c = 0;
    t.RefreshIfChanged();
    if (!t.FindSection(name, &f, &c)) return false;
    if (first) *first = f;
    if (count) *count = c;
    return true;
  });
}

void tbTextFileEraseSection(tbTextFile tf, const char* name) {
  Locked(tf, 0, [&](tbcTextFile& t) {
    t.EraseSection(name);
    return 0;
  });
}

const char* tbTextFileGetFirstSection(tbTextFile tf) {
  return Locked(tf, static_cast<const char*>(nullptr), [](tbcTextFile& t) { return t.GetFirstSection(); });
}

const char* tbTextFileGetNextSection(tbTextFile tf) {
  return Locked(tf, static_cast<const char*>(nullptr), [](tbcTextFile& t) { return t.GetNextSection(); });
}

bool tbTextFileGetBackup(tbTextFile tf) {
  return Locked(tf, false, [](tbcTextFile& t) { return t.backup; });
}

void tbTextFileSetBackup(tbTextFile tf, bool backup) {
  Locked(tf, 0, [&](tbcTextFile& t) {
    t.backup = backup;
    return 0;
  });
}

bool tbTextFileGetUseSections(tbTextFile tf) {
  return Locked(tf, false, [](tbcTextFile& t) { return t.useSections; });
}

void tbTextFileSetUseSections(tbTextFile tf, bool useSections) {
  Locked(tf, 0, [&](tbcTextFile& t) {
    t.SetUseSections(useSections);
    return 0;
  });
}

uint32_t tbTextFileGetMaxLineSize(tbTextFile tf) {
  return Locked(tf, 0u, [](tbcTextFile& t) { return t.MaxLineSize(); });
}

}  // extern "C"
