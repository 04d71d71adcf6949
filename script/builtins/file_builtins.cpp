// Built-ins 100-109: byte, line and value access to files through small handle numbers. Each open
// file is a buffered C stream in the run-time object's file table; handle h names slot h - 1.
// Failures are reported only through the result.
//
// A stream opened without "b" is a text stream, whose files have CR LF line ends: reading, a CR
// directly followed by LF gives LF (a lone CR stays); writing, each LF becomes CR LF. The C library
// here translates nothing, so the reads and writes below do it. Positions, seeks and lengths stay
// byte positions in the file.
//
// Value records (FileWriteValue, FileReadValue) have no header and no alignment, little-endian:
//   number  00, then the 8 bytes of the IEEE double
//   string  01, then u32 length n, then the n bytes
//   vector  02, then u32 element count n, then n complete records
// Function references have no record.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "platform/byte_order.h"
#include "script/builtins.h"
#include "script/builtins/system_arguments_internal.h"
#include "script/owned_variable.h"
#include "script/run_time_module.h"

namespace qv::script {
namespace {

using detail::system::AssignText;
using detail::system::Integer;
using detail::system::PathText;
using detail::system::SystemText;
using detail::system::Text;

// Vectors nested deeper than this are neither written nor read: releasing a value walks its
// nesting recursively, so a record of millions of nested vectors must not become a value.
constexpr uint32_t kMaxRecordDepth = 1000;
// The smallest complete record (an empty string or vector) takes 5 bytes.
constexpr uint64_t kMinimumRecordSize = 5;

enum RecordKind : uint8_t { kRecordNumber = 0, kRecordString = 1, kRecordVector = 2 };

pcFileTag StreamOf(pcRunTimeModule* rtm, int32_t handle) {
  if (!rtm || handle <= 0) return {};
  return rtm->FileOfHandle(static_cast<uint32_t>(handle));
}

// Standard input and output stay byte-exact, as everything else on this system expects.
pcFileTag StandardStream(FILE* stream) { return {stream, false}; }

// Reads up to n characters; fewer only at the end of the file or on an error. In a text stream a CR
// whose LF lies beyond the block just read looks at the next byte, and puts it back when it is no LF.
size_t ReadCharacters(pcFileTag file, char* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    size_t wanted = n - done;
    size_t got = std::fread(data + done, 1, wanted, file.stream);
    if (!file.text) return done + got;
    char* block = data + done;
    size_t kept = 0;
    for (size_t i = 0; i < got; ++i) {
      if (block[i] == '\r') {
        if (i + 1 < got) {
          if (block[i + 1] == '\n') continue;  // the LF that follows is kept in its place
        } else {
          int next = std::getc(file.stream);
          if (next == '\n') {
            block[kept++] = '\n';
            continue;
          }
          if (next != EOF) std::ungetc(next, file.stream);
        }
      }
      block[kept++] = block[i];
    }
    done += kept;
    if (got != wanted) break;
  }
  return done;
}

// One character, or EOF.
int GetCharacter(pcFileTag file) {
  int c = std::getc(file.stream);
  if (c != '\r' || !file.text) return c;
  int next = std::getc(file.stream);
  if (next == '\n') return '\n';
  if (next != EOF) std::ungetc(next, file.stream);
  return c;
}

// A number truncated toward zero to 64 bits; nothing for NaN and values outside that range.
std::optional<int64_t> Integer64(const pcVariable* arguments, uint32_t count, uint32_t i) {
  double x = i < count ? pcbVariableGetDouble(&arguments[i]) : 0.0;
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return std::nullopt;
  return static_cast<int64_t>(x);
}

// Reads exactly n bytes. The buffer grows with what arrives, so a huge count on a short file costs
// no more memory than the file holds. False on a short read; what was read stays consumed.
bool ReadExactly(pcFileTag file, uint64_t n, std::string& bytes) {
  bytes.clear();
  constexpr uint64_t kFirstChunk = 64 * 1024;
  uint64_t chunk = kFirstChunk;
  while (bytes.size() < n) {
    uint64_t part = std::min<uint64_t>(chunk, n - bytes.size());
    size_t old_size = bytes.size();
    try {
      bytes.resize(old_size + part);
    } catch (const std::bad_alloc&) {
      return false;
    }
    size_t got = ReadCharacters(file, bytes.data() + old_size, part);
    bytes.resize(old_size + got);
    if (got != part) return false;
    if (chunk < (uint64_t(1) << 26)) chunk *= 2;
  }
  return true;
}

bool WriteBlock(pcFileTag file, const void* data, size_t size) {
  if (!file.text) return size == 0 || std::fwrite(data, size, 1, file.stream) == 1;
  const char* text = static_cast<const char*>(data);
  const char* end = text + size;
  while (text != end) {
    const char* line_end = std::find(text, end, '\n');
    size_t length = size_t(line_end - text);
    if (length > 0 && std::fwrite(text, length, 1, file.stream) != 1) return false;
    if (line_end == end) break;
    if (std::fwrite("\r\n", 2, 1, file.stream) != 1) return false;
    text = line_end + 1;
  }
  return true;
}

// ---- the file table ------------------------------------------------------------------------------

// Opening takes the first empty slot (the lowest free handle), else appends one.
uint32_t StoreStream(pcRunTimeModule* rtm, pcFileTag file) {
  for (size_t i = 0; i < rtm->files.size(); ++i) {
    if (!rtm->files[i].stream) {
      rtm->files[i] = file;
      return static_cast<uint32_t>(i + 1);
    }
  }
  rtm->files.push_back(file);
  return static_cast<uint32_t>(rtm->files.size());
}

void FileOpenHandle(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  std::string name = PathText(arguments, count, 0);
  std::string mode = SystemText(arguments, count, 1);
  int32_t buffer = count >= 3 ? Integer(arguments, count, 2) : 0;
  FILE* stream = rtm && !name.empty() ? std::fopen(name.c_str(), mode.c_str()) : nullptr;
  // The C library opens a folder for reading, but it holds no bytes a script could read: a
  // folder is no file.
  struct stat st;
  if (stream && ::fstat(::fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(stream);
    stream = nullptr;
  }
  if (!stream) {
    pcbVariableAssignDouble(result, 0.0);
    return;
  }
  if (buffer > 0) std::setvbuf(stream, nullptr, _IOFBF, static_cast<size_t>(buffer));  // failure ignored
  uint32_t handle = 0;
  try {
    handle = StoreStream(rtm, {stream, mode.find('b') == std::string::npos});
  } catch (const std::bad_alloc&) {
    std::fclose(stream);
  }
  pcbVariableAssignDouble(result, handle);
}

// Closing the last slot removes it; closing any other slot empties it for the next opening.
void FileCloseHandle(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable*) {
  int32_t handle = Integer(arguments, count, 0);
  if (!rtm || handle <= 0 || uint32_t(handle) > rtm->files.size()) return;
  pcFileTag& slot = rtm->files[size_t(handle) - 1];
  if (slot.stream) std::fclose(slot.stream);
  slot = {};
  if (uint32_t(handle) == rtm->files.size()) rtm->files.pop_back();
}

// ---- bytes, texts and positions ------------------------------------------------------------------

void FileReadBytes(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  pcFileTag file = StreamOf(rtm, Integer(arguments, count, 0));
  int32_t size = Integer(arguments, count, 1);
  std::string bytes;
  if (!file.stream || size < 0 || !ReadExactly(file, uint64_t(size), bytes)) bytes.clear();
  AssignText(result, bytes);
}

void FileWriteText(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  int32_t handle = Integer(arguments, count, 0);
  pcFileTag file = handle == 0 ? StandardStream(stdout) : StreamOf(rtm, handle);
  std::string text = Text(arguments, count, 1);
  // An empty text has nothing to fail on: it counts as written.
  pcbVariableAssignDouble(result, file.stream && WriteBlock(file, text.data(), text.size()) ? 1.0 : 0.0);
}

// The size the file system reports, without what waits in the write buffer; the full 64-bit value.
void FileLength(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  FILE* stream = StreamOf(rtm, Integer(arguments, count, 0)).stream;
  struct stat status {};
  double length = stream && ::fstat(fileno(stream), &status) == 0 ? double(status.st_size) : -1.0;
  pcbVariableAssignDouble(result, length);
}

void FilePosition(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  FILE* stream = StreamOf(rtm, Integer(arguments, count, 0)).stream;
  pcbVariableAssignDouble(result, stream ? double(::ftello(stream)) : -1.0);
}

void FileSetPosition(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  FILE* stream = StreamOf(rtm, Integer(arguments, count, 0)).stream;
  std::optional<int64_t> position = Integer64(arguments, count, 1);
  bool moved = stream && position && ::fseeko(stream, static_cast<off_t>(*position), SEEK_SET) == 0;
  pcbVariableAssignDouble(result, moved ? 1.0 : 0.0);
}

// Reads up to and including the first separator byte, or to the end of the file.
void FileReadLine(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  int32_t handle = Integer(arguments, count, 0);
  pcFileTag file = handle == 0 ? StandardStream(stdin) : StreamOf(rtm, handle);
  std::string separators = count >= 2 ? Text(arguments, count, 1) : std::string(1, '\n');
  bool is_separator[256] = {};
  for (char c : separators) is_separator[static_cast<unsigned char>(c)] = true;
  std::string line;
  if (file.stream) {
    line.reserve(512);
    for (int c; (c = GetCharacter(file)) != EOF;) {
      line.push_back(static_cast<char>(c));
      if (is_separator[c]) break;
    }
  }
  AssignText(result, line);
}

// ---- value records -------------------------------------------------------------------------------

bool WriteRecord(pcFileTag stream, const pcVariable* value, uint32_t depth) {
  if (value->tag == pcFunction || depth > kMaxRecordDepth) return false;
  unsigned char head[9];
  head[0] = value->tag == pcNumber ? kRecordNumber : value->tag == pcString ? kRecordString : kRecordVector;
  if (!WriteBlock(stream, head, 1)) return false;
  switch (value->tag) {
    case pcNumber:
      StoreLEDouble(head, value->number);
      return WriteBlock(stream, head, 8);
    case pcString: {
      uint32_t length = pcbVariableGetLength(value);
      StoreLE32(head, length);
      return WriteBlock(stream, head, 4) && WriteBlock(stream, SimpleStringText(value->string), length);
    }
    default: {
      uint32_t size = pcbVariableGetSize(value);
      StoreLE32(head, size);
      if (!WriteBlock(stream, head, 4)) return false;
      for (uint32_t i = 0; i < size; ++i)
        if (!WriteRecord(stream, pcbVariableGetConstElt(value, i), depth + 1)) return false;
      return true;
    }
  }
}

void FileWriteValue(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  pcFileTag stream = StreamOf(rtm, Integer(arguments, count, 0));
  // The value is copied first: the result position may be the value itself.
  const OwnedVariable value = OwnedVariable::CopyOf(count >= 2 ? &arguments[1] : nullptr);
  bool written = stream.stream && WriteRecord(stream, value.get(), 0);
  pcbVariableAssignDouble(result, written ? 1.0 : 0.0);
}

// Reads records from a stream. For a regular file the bytes left are known, and a stored length or
// count larger than they can hold fails before anything is allocated for it. For other streams
// (pipes, devices) strings and vectors grow only with the data that actually arrives. A text stream
// gives no more characters than it has bytes left, so the bytes left bound it as well.
class RecordReader {
 public:
  explicit RecordReader(pcFileTag stream) : stream_(stream) {
    struct stat status {};
    off_t position = ::ftello(stream.stream);
    if (::fstat(fileno(stream.stream), &status) == 0 && S_ISREG(status.st_mode) && position >= 0)
      left_ = status.st_size > position ? uint64_t(status.st_size - position) : 0;
  }

  bool Read(pcVariable* out, uint32_t depth) {
    unsigned char head[8];
    if (depth > kMaxRecordDepth || !ReadBlock(head, 1)) return false;
    switch (head[0]) {
      case kRecordNumber:
        if (!ReadBlock(head, 8)) return false;
        pcbVariableAssignDouble(out, LoadLEDouble(head));
        return true;
      case kRecordString: {
        if (!ReadBlock(head, 4)) return false;
        uint32_t length = LoadLE32(head);
        std::string bytes;
        if (!Fits(length, 1) || !ReadExactly(stream_, length, bytes)) return false;
        Consume(length);
        AssignText(out, bytes);
        return true;
      }
      case kRecordVector: {
        if (!ReadBlock(head, 4)) return false;
        uint32_t size = LoadLE32(head);
        if (!Fits(size, kMinimumRecordSize)) return false;
        pcbVariableAssignVector(out, nullptr);  // count 0 is the empty vector
        for (uint32_t i = 0; i < size; ++i) {
          OwnedVariable element;
          if (!Read(element.get(), depth + 1) || !pcbVariablePushBack(out, element.get())) return false;
        }
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // Whether count items of at least item_size bytes each can still be in the file.
  bool Fits(uint64_t count, uint64_t item_size) const { return !left_ || count * item_size <= *left_; }
  void Consume(uint64_t n) {
    if (left_) *left_ = n <= *left_ ? *left_ - n : 0;
  }
  bool ReadBlock(unsigned char* data, size_t size) {
    if (ReadCharacters(stream_, reinterpret_cast<char*>(data), size) != size) return false;
    Consume(size);
    return true;
  }

  pcFileTag stream_;
  std::optional<uint64_t> left_;
};

void FileReadValue(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  pcFileTag stream = StreamOf(rtm, Integer(arguments, count, 0));
  if (!stream.stream) {
    pcbVariableAssignDouble(result, 0.0);
    return;
  }
  OwnedVariable value;
  bool ok = false;
  try {
    ok = RecordReader(stream).Read(value.get(), 0);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // One element holding the value read, or the empty vector for end of file and damaged records.
  if (ok)
    pcbVariableAssignVariableArray(result, value.get(), 1);
  else
    pcbVariableAssignVariableArray(result, nullptr, 0);
}

}  // namespace

void AddFileBuiltIns(BuiltInTable& table) {
  table[100] = FileOpenHandle;
  table[101] = FileCloseHandle;
  table[102] = FileReadBytes;
  table[103] = FileWriteText;
  table[104] = FileLength;
  table[105] = FilePosition;
  table[106] = FileSetPosition;
  table[107] = FileReadLine;
  table[108] = FileWriteValue;
  table[109] = FileReadValue;
}

}  // namespace qv::script
