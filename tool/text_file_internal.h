// The text file object behind the tool library's tbTextFile handles. Its units: reading the source
// and indexing its lines (text_file_source.cpp), editing and saving (text_file_edits.cpp), the table
// of open files (text_file_table.cpp) and the C exports (text_file.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/file_stamp.h"
#include "tool/text_file.h"

namespace qv::detail {

// The source is read through a window of this size.
constexpr size_t kStreamBufferSize = 64 * 1024;
// Line positions are 32-bit: text beyond 4 GiB is not indexed.
constexpr uint64_t kMaxSourceSize = 0xFFFFFFFFu;
// The most placeholder lines one call may add. An index or count beyond this would only grow the
// text to a size no description file has.
constexpr uint64_t kMaxLinesAdded = 1u << 20;
// How much of a line the indexing keeps before it knows whether the line can be a section header.
constexpr size_t kHeaderProbe = 256;

inline bool IsWhite(unsigned char c) { return IsAsciiSpace(static_cast<char>(c)); }
inline std::string_view Trim(std::string_view text) { return TrimAsciiSpace(text); }

// The name of a section header line, or false when the line is no header: the first byte after
// blanks and tabs is "[" and a "]" follows.
bool HeaderName(std::string_view line, std::string_view* name);

}  // namespace qv::detail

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

  bool Matches(SourceKind k, const std::string& n, const char* m, uint32_t len, uint32_t off) const;

  void Record() { state_ = kRecorded; }

  // --- Loading (text_file_source.cpp) ----------------------------------------------------------------------

  // Loads when needed; false when the source could not be read whole (a missing file is an empty
  // text). Such a text reads as empty, refuses edits and is never saved; the next access tries again.
  bool EnsureLoaded();

  void Unload();

  // Reads the file anew when another program changed it while the source was closed, before a
  // lookup starts, so that one lookup never mixes the old section bounds with the new lines.
  void RefreshIfChanged();

  // --- Lines (reading: text_file_source.cpp; editing: text_file_edits.cpp) ---------------------------------

  uint32_t Size();

  // The line's text in the line buffer; null beyond the end, for a placeholder, and when the source
  // cannot be read (which also sets the read failure flag).
  const char* ReadLine(uint32_t index, bool check_changed = true);

  bool SetLine(uint32_t index, const char* text);

  void Erase(uint32_t first, uint32_t count);

  bool InsertLines(uint32_t index, uint32_t count);

  bool InsertSection(uint32_t index, const char* section_name);

  // --- Sections and keys (text_file_edits.cpp) -------------------------------------------------------------

  bool FindSection(const char* section_name, uint32_t* first, uint32_t* count);

  // The line index of the key line within the section (first, count), or -1.
  int64_t FindKey(uint32_t first, uint32_t count, const char* key, int32_t index);

  // The highest index below the limit for which a lookup of the key with that index finds a line
  // in the section, or -1: one pass over the section for what a numbered list without its count
  // would otherwise look up index by index.
  int64_t HighestIndexedKey(const char* section_name, const char* key, uint64_t below);

  const char* GetString(const char* section_name, const char* key, const char* def, int32_t index);

  bool WriteString(const char* section_name, const char* key, const char* value, int32_t index);

  void RemoveString(const char* section_name, const char* key, int32_t index);

  void EraseSection(const char* section_name);

  const char* GetFirstSection();

  const char* GetNextSection() {
    if (!useSections || section_iterator_ >= sections_.size()) return nullptr;
    return sections_[section_iterator_++].name.c_str();
  }

  void SetUseSections(bool on) {
    useSections = on;
    if (!on) sections_.clear();
  }

  uint32_t MaxLineSize() const { return line_buffer_size_; }

  // --- Saving (text_file_edits.cpp) ------------------------------------------------------------------------

  bool Flush();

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
    bool Open(const std::string& path, uint64_t limit);
    void Close();
    bool is_open() const { return fd_ >= 0; }
    // Whether a read failed since the source was opened (as opposed to meeting its end).
    bool failed() const { return failed_; }

    // The bytes from position on that the window holds (reading the window there when needed);
    // *available is 0 at the end of the file or the limit.
    const char* Span(uint64_t position, size_t* available);

    // Copies a line's bytes up to CR, LF, a zero byte, the end or max bytes; at_end tells whether
    // the end of the file or a zero byte was met.
    size_t ReadLineAt(uint64_t position, char* out, size_t max, bool* at_end);

   private:
    int fd_ = -1;
    uint64_t limit_ = 0;
    bool failed_ = false;
    size_t window_capacity_ = 0;
    std::vector<char> window_;
    uint64_t window_start_ = 0;
    size_t window_length_ = 0;
  };

  uint64_t SourceStart() const { return kind == kRange ? offset : 0; }
  uint64_t SourceLimit() const {
    return kind == kRange ? std::min<uint64_t>(static_cast<uint64_t>(offset) + length, qv::detail::kMaxSourceSize)
                          : qv::detail::kMaxSourceSize;
  }

  bool OpenSource();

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
  // When the contents would decide and cannot be read, the file counts as unchanged and *unknown
  // is set.
  bool SourceChanged(bool* unknown = nullptr) {
    if (unknown) *unknown = false;
    return kind == kFile && source_check_.Changed(name, unknown);
  }

  // Indexes the lines of the source and builds the section index; a source that cannot be read whole
  // leaves no lines and sets load_failed_.
  void Load();

  void IndexLines(std::vector<Section>& found);

  std::string BuildSavedText();

  State state_ = kNoSource;
  std::vector<Line> lines_;
  std::vector<char> line_buffer_;
  uint32_t line_buffer_size_ = 0;
  uint32_t source_size_ = 0;
  qv::FileChangeCheck source_check_;
  Source source_;
  std::vector<Section> sections_;
  bool load_failed_ = false;
  // Set by a line read that failed; the operations that must not go on with a partial view (a
  // save, a write whose place depends on the lines read) clear it first and check it after.
  bool read_failed_ = false;
  bool sections_ever_held_ = false;
  size_t section_iterator_ = 0;
};

namespace qv::detail {

// ---- the table of open text files (text_file_table.cpp) ------------------------------------------

// The path under which an open file is shared: absolute, with symbolic links resolved as far as the
// path exists. Two names that differ in case are two files here.
std::string CanonicalName(const char* fileName);
// The open object of the same source with one more holder, or a new one; null when out of memory.
tbTextFile OpenShared(tbcTextFile::SourceKind kind, const std::string& name, const char* memory, uint32_t length,
                      uint32_t offset);
void AddHolder(tbTextFile tf);
// Drops one holder; the last one saves unsaved edits and frees the object.
void ReleaseHolder(tbTextFile tf);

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

}  // namespace qv::detail
