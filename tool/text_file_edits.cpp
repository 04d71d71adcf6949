// Editing a text file (lines, sections, keys) and saving it: the text is built with CR LF line ends
// and replaces the file through a temporary file beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/file_io.h"
#include "platform/safe_file.h"
#include "tool/text_file_internal.h"

using namespace qv::detail;

namespace {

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

// The index of a key part that is the key followed by a decimal number (no digits: index 0); false
// when the part is another key. A number beyond every index reads as 2^32.
bool IndexOfKey(std::string_view part, std::string_view key, uint64_t* number) {
  size_t digits = part.size();
  while (digits > 0 && part[digits - 1] >= '0' && part[digits - 1] <= '9') --digits;
  if (!qv::EqualsIgnoreCase(part.substr(0, digits), key)) return false;
  *number = 0;
  for (size_t d = digits; d < part.size(); ++d) {
    *number = *number * 10 + static_cast<uint64_t>(part[d] - '0');
    if (*number > 0xFFFFFFFFu) *number = 0xFFFFFFFFu + 1ull;
  }
  return true;
}

// Writes the saved text. A regular file (or a new one) is replaced through a temporary file beside
// it, so a failed write leaves it whole; with backup on the old file keeps the backup name. Anything
// else (a device) is written in place and every write checked.
bool WriteTarget(const std::string& path, std::string_view bytes, bool backup, bool* linked) {
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    int fd = qv::OpenFile(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAllTo(fd, bytes);
    return (qv::CloseFile(fd) == 0) && ok;
  }
  qv::FileReplacement replacement(path);
  if (!replacement.ok() || !replacement.WriteAll(bytes)) return false;
  if (backup && exists) {
    // The old file gets the backup name; a failure there does not stop the save. The old file keeps
    // its own name until the new text is renamed over it: a hard link, or where links are refused
    // a copy, never a rename that would leave nothing under the name should the save fail later.
    std::string backup_name = BackupName(path);
    ::unlink(backup_name.c_str());
    if (qv::LinkFile(path.c_str(), backup_name.c_str()) == 0) {
      *linked = true;
    } else {
      std::string old_text;
      if (qv::ReadWholeFile(path, old_text)) qv::ReplaceFileContents(backup_name, old_text);
    }
  }
  return replacement.Commit();
}

}  // namespace

bool tbcTextFile::SetLine(uint32_t index, const char* text) {
  if (kind == kRange || !text) return false;
  if (!EnsureLoaded()) return false;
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

void tbcTextFile::Erase(uint32_t first, uint32_t count) {
  if (!EnsureLoaded()) return;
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

bool tbcTextFile::InsertLines(uint32_t index, uint32_t count) {
  if (!EnsureLoaded()) return false;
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

bool tbcTextFile::InsertSection(uint32_t index, const char* section_name) {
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

bool tbcTextFile::FindSection(const char* section_name, uint32_t* first, uint32_t* count) {
  if (!section_name) return false;
  if (!EnsureLoaded()) {
    read_failed_ = true;
    return false;
  }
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

int64_t tbcTextFile::FindKey(uint32_t first, uint32_t count, const char* key, int32_t index) {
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
    uint64_t number = 0;
    if (IndexOfKey(part, wanted, &number) && number == static_cast<uint64_t>(index)) return static_cast<int64_t>(i);
  }
  return -1;
}

int64_t tbcTextFile::HighestIndexedKey(const char* section_name, const char* key, uint64_t below) {
  if (!section_name || !key) return -1;
  RefreshIfChanged();
  uint32_t first = 0;
  uint32_t count = 0;
  if (!FindSection(section_name, &first, &count)) return -1;
  // The indexes a lookup by index would find: those of the key lines before the first line that
  // cannot be read, as FindKey stops there.
  int64_t highest = -1;
  for (uint64_t i = static_cast<uint64_t>(first) + 1; i < static_cast<uint64_t>(first) + count; ++i) {
    const char* text = ReadLine(static_cast<uint32_t>(i));
    if (!text) break;
    const char* equals = std::strchr(text, '=');
    if (!equals) continue;
    std::string_view part = Trim(std::string_view(text, static_cast<size_t>(equals - text)));
    uint64_t number = 0;
    if (part.empty() || !IndexOfKey(part, key, &number) || number >= below) continue;
    highest = std::max<int64_t>(highest, static_cast<int64_t>(number));
  }
  return highest;
}

const char* tbcTextFile::GetString(const char* section_name, const char* key, const char* def, int32_t index) {
  if (!section_name || !key) return def;
  RefreshIfChanged();
  read_failed_ = false;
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

bool tbcTextFile::WriteString(const char* section_name, const char* key, const char* value, int32_t index) {
  if (!section_name || !key || !value) return false;
  RefreshIfChanged();
  std::string line = key;
  if (index >= 0) line += std::to_string(index);
  line += '=';
  line += value;

  // Where the line goes depends on the lines read: a read that failed would put it in the wrong
  // place (a second section of the same name, a second key line), so the write fails instead.
  read_failed_ = false;
  uint32_t first = 0;
  uint32_t count = 0;
  const bool section_found = FindSection(section_name, &first, &count);
  if (read_failed_) return false;
  if (!section_found) {
    const uint32_t end = Size();
    if (!InsertSection(end, section_name)) return false;
    return SetLine(end + 1, line.c_str());
  }
  int64_t existing = FindKey(first, count, key, index);
  if (read_failed_) return false;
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
  if (read_failed_) return false;
  if (!InsertLines(last + 1, 1)) return false;
  return SetLine(last + 1, line.c_str());
}

void tbcTextFile::RemoveString(const char* section_name, const char* key, int32_t index) {
  if (!key) return;
  RefreshIfChanged();
  read_failed_ = false;
  uint32_t first = 0;
  uint32_t count = 0;
  if (!FindSection(section_name, &first, &count)) return;
  int64_t line = FindKey(first, count, key, index);
  if (line >= 0 && !read_failed_) Erase(static_cast<uint32_t>(line), 1);
}

void tbcTextFile::EraseSection(const char* section_name) {
  RefreshIfChanged();
  read_failed_ = false;
  uint32_t first = 0;
  uint32_t count = 0;
  if (FindSection(section_name, &first, &count) && !read_failed_) Erase(first, count);
}

const char* tbcTextFile::GetFirstSection() {
  EnsureLoaded();
  useSections = true;
  section_iterator_ = 0;
  return GetNextSection();
}

bool tbcTextFile::Flush() {
  if (!modified) {
    CloseSource();
    return true;
  }
  if (kind != kFile) return false;  // memory texts and ranges are never written
  // A text that was not read whole is never saved: it would replace the file with a part of it.
  if (!EnsureLoaded()) return false;
  // One check of the file's stamp before the text is read for writing (a changed file is read
  // anew, as on every reopening); the lines are then read without further checks. When the check
  // cannot tell, nothing is written and the edits stay. The source may still be open from the last
  // reads; a file rewritten in place since then is read anew all the same.
  bool unknown = false;
  if (state_ >= kLoaded && HasSourceLines() && SourceChanged(&unknown)) {
    Unload();
    if (!EnsureLoaded()) return false;
  }
  if (unknown) return false;
  // The unchanged lines are read from the source: when it cannot be read, they would be written
  // empty or cut short, so the save fails instead and the file and the edits stay as they are.
  read_failed_ = false;
  if (HasSourceLines() && state_ != kOpen && !OpenSource()) return false;
  std::string text;
  try {
    text = BuildSavedText();
  } catch (...) {
    CloseSource();
    return false;
  }
  CloseSource();
  if (read_failed_) return false;
  bool linked = false;
  if (!WriteTarget(name, text, backup, &linked)) {
    // The backup's link changed the file's stamp, not its text: without a fresh look it would pass
    // for a change by another program, and the edits would be dropped at the next access.
    qv::FileChangeCheck again;
    if (linked && again.Take(name)) source_check_ = again;
    return false;
  }
  Unload();
  modified = false;
  return true;
}

std::string tbcTextFile::BuildSavedText() {
  std::string text;
  size_t memory_bytes = 0;
  for (const Line& line : lines_) memory_bytes += 3 + line.text.size();
  text.reserve(source_size_ + memory_bytes);
  size_t keep = 0;  // bytes up to the end of the last line that is not empty
  for (uint32_t i = 0; i < lines_.size(); ++i) {
    const char* line = ReadLine(i, false);
    if (read_failed_) return {};
    if (line) text += line;
    text += "\r\n";
    if (line && *line) keep = text.size();
  }
  CloseSource();
  if (keep == 0 && !lines_.empty()) keep = 2;  // all lines empty: the first one is written
  text.resize(keep);
  return text;
}
