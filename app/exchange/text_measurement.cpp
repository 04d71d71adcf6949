#include "app/exchange/text_measurement.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>

#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/files/disk_space.h"
#include "model/files/temporary_file.h"
#include "model/measurement/measurement.h"
#include "platform/ascii_text.h"
#include "platform/byte_order.h"
#include "platform/c_numbers.h"
#include "platform/day_count_date.h"
#include "platform/desktop_text.h"
#include "platform/paths.h"
#include "platform/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::app {

namespace {

constexpr size_t kStreamBuffer = 32768;
// The block lines are cut from: twice the longest line a measurement may have, and more.
constexpr size_t kLineBlock = 262144;
constexpr size_t kLongestLine = 65536;
// The values of the rows the statistics take at a time.
constexpr size_t kRowBlockValues = 16384;
// What a column holds before a row gives it a number: its cells are empty in the first rows.
constexpr double kNoValueYet = 0.0;

bool IsNumberStart(char c) { return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWhite(char c) { return c >= 1 && c <= 32; }

bool IsBlank(std::string_view line) {
  for (char c : line)
    if (!IsWhite(c) && c != 0) return false;
  return true;
}

// Calls f(value) for every number in a normalised text; the scan follows the C library's reading.
// Reads a number at p as the C library's strtod does (p is within a NUL-terminated text). The plain
// decimal forms go through std::from_chars; whatever it reads differently (hexadecimal, a range error)
// goes to the C library. Returns the end of the number, p when none.
const char* ReadNumber(const char* p, const char* end, double& value) {
  const char* q = *p == '+' && p + 1 < end && p[1] != '+' && p[1] != '-' ? p + 1 : p;
  const auto [stop, ec] = std::from_chars(q, end, value);
  if (ec == std::errc() && (stop >= end || (*stop != 'x' && *stop != 'X'))) return stop;
  char* c_stop = nullptr;
  value = StrToDoubleC(p, &c_stop);
  return c_stop && c_stop > p ? std::min<const char*>(c_stop, end) : p;
}

template <typename F>
size_t ScanNumbers(const char* p, const char* end, F&& f) {
  size_t count = 0;
  while (p < end) {
    if (IsNumberStart(*p)) {
      double value = 0;
      const char* stop = ReadNumber(p, end, value);
      if (stop > p) {
        f(value);
        ++count;
        p = stop;
        continue;
      }
    }
    ++p;
  }
  return count;
}

// The line feeds in [p, end). Sixteen bytes are compared at a time, the matches added up in byte
// counters that are summed before they can overflow.
size_t CountLineFeeds(const char* p, const char* end) {
  size_t count = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  while (end - p >= 16) {
    const size_t blocks = std::min<size_t>(static_cast<size_t>(end - p) / 16, 255);
    __m128i counters = zero;
    for (size_t i = 0; i < blocks; ++i, p += 16)
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf));
    const __m128i sums = _mm_sad_epu8(counters, zero);
    count += static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  return count + static_cast<size_t>(std::count(p, end, '\n'));
}

// True when no byte of the text is one the normalisation may change (exponent letters other than
// "E", commas). One library search a letter: those compare many bytes at a time.
bool NeedsNoNormalization(const char* p, size_t n) {
  for (const char c : {',', 'e', 'd', 'D'})
    if (std::memchr(p, c, n)) return false;
  return true;
}

// Whether a file beginning with these two bytes is written in UTF-16: it begins with the byte order
// mark, or with a character of the ASCII range beside a zero byte.
bool IsUtf16Start(char a, char b) {
  const auto byte = [](char c) { return static_cast<unsigned char>(c); };
  if ((byte(a) == 0xFF && byte(b) == 0xFE) || (byte(a) == 0xFE && byte(b) == 0xFF)) return true;
  return (a == 0) != (b == 0) && byte(a) < 0x80 && byte(b) < 0x80;
}

// The number of bytes a UTF-8 sequence beginning with this byte takes (1 for ASCII and for a byte no
// sequence begins with).
size_t SequenceLength(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
}

// Where the next byte from 0x80 up stands in bytes from at on (bytes.size(): none). Eight bytes are
// looked at a time: most texts are ASCII through and through.
size_t NextHighByte(std::string_view bytes, size_t at) {
  for (uint64_t word = 0; at + 8 <= bytes.size(); at += 8) {
    std::memcpy(&word, bytes.data() + at, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
  return at;
}

// Whether every byte of a text read block by block belongs to a well-formed UTF-8 sequence; a sequence
// that a block's end cuts is finished with the next block's first bytes.
class Utf8Watch {
 public:
  void Take(std::string_view block);
  // Whether the text, now at its end, was UTF-8 through and through (also when it is ASCII).
  bool WellFormed() const { return !malformed_ && pending_.empty(); }

 private:
  void Check(std::string_view bytes);
  std::string pending_;  // the bytes of a cut sequence
  bool malformed_ = false;
};

void Utf8Watch::Take(std::string_view block) {
  if (malformed_) return;
  if (!pending_.empty()) {
    const size_t more = std::min(SequenceLength(pending_[0]) - pending_.size(), block.size());
    pending_.append(block.substr(0, more));
    block.remove_prefix(more);
    if (pending_.size() < SequenceLength(pending_[0])) return;
    Check(pending_);
    pending_.clear();
  }
  // A sequence the block's end cuts waits for the next block.
  size_t whole = block.size();
  for (size_t back = 1; back <= 3 && back <= block.size(); ++back) {
    const char c = block[block.size() - back];
    if (static_cast<unsigned char>(c) < 0x80) break;
    if (static_cast<unsigned char>(c) >= 0xC0) {
      if (SequenceLength(c) > back) whole = block.size() - back;
      break;
    }
  }
  pending_.assign(block.substr(whole));
  Check(block.substr(0, whole));
}

void Utf8Watch::Check(std::string_view bytes) {
  for (size_t i = NextHighByte(bytes, 0); i < bytes.size() && !malformed_; i = NextHighByte(bytes, i)) {
    size_t length = 1;
    malformed_ = DecodeUtf8(bytes, i, length) < 0;
    i += length;
  }
}

// Whether a character of the code page, standing behind a letter, ends a word or follows it as a sign:
// a closing quote or apostrophe, the ellipsis, a dash, a no-break space, a degree, a superscript, the
// trade marks, a middle dot. A closing mark (all but the apostrophe, ellipsis, dashes, no-break space,
// degree and middle dot) is followed by no letter.
enum class SignAfterWord { kNone, kAnyFollows, kNoLetterFollows };
SignAfterWord SignAfterWordOf(char c) {
  switch (static_cast<unsigned char>(c)) {
    case 0x85: case 0x92: case 0x96: case 0x97: case 0xA0: case 0xB0: case 0xB7:  // … ’ – — NBSP ° ·
      return SignAfterWord::kAnyFollows;
    // ” ™ › ® ² ³ ´ ¹ »
    case 0x94: case 0x99: case 0x9B: case 0xAE: case 0xB2: case 0xB3: case 0xB4: case 0xB9: case 0xBB:
      return SignAfterWord::kNoLetterFollows;
    default:
      return SignAfterWord::kNone;
  }
}

bool IsAsciiLowerLetter(char c) { return c >= 'a' && c <= 'z'; }

// Whether a UTF-8 sequence (at, length) of the text, read as single bytes of the code page, spells
// what a text of the code page holds there: a letter and one or more signs after it (Maß”, TENSIÓ’,
// é…). A capital (Â to Þ) does not stand right behind a small letter (kÎ© is kΩ, PrÃ¼fung
// Prüfung); each byte behind it is a sign that follows a word; a closing sign is followed by no letter.
bool SingleByteReadingFits(std::string_view text, size_t at, size_t length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const bool capital = lead <= 0xDE && lead != 0xD7;  // × is a sign
  if (capital && at > 0 && IsAsciiLowerLetter(text[at - 1])) return false;
  for (size_t k = 1; k < length; ++k)
    if (SignAfterWordOf(text[at + k]) == SignAfterWord::kNone) return false;
  const bool letter_follows = at + length < text.size() && IsAsciiLetter(text[at + length]);
  return !(letter_follows && SignAfterWordOf(text[at + length - 1]) == SignAfterWord::kNoLetterFollows);
}

// Whether a character is a letter of a script of its own beside the Latin one, or one no name is
// written with: Latin Extended-B (apart from the Latin letters of Extended-A, which stand in Polish,
// Czech and other names beside plain Latin ones), the phonetic letters and spacing modifiers, Greek,
// Cyrillic and the scripts from Armenian to N'Ko. Combining marks (U+0300 to U+036F) belong to the
// letter before them and are not among them.
bool IsLetterOfAnotherScript(int32_t code_point) {
  return (code_point >= 0x180 && code_point < 0x300) || (code_point >= 0x370 && code_point <= 0x7FF);
}

// Whether the names and units at the head of a text are read as UTF-8, else as single bytes of the
// code page. A text is written one way as a whole, and a text of the code page is UTF-8 by chance
// where each of its characters from 0x80 up is a letter before one or more signs (Maß” is also the
// UTF-8 of ߔ beside Ma, TENSIÓ’ of TENSIӒ, HUMIDITÉ and a no-break space of HUMIDITɠ). So:
// - a text that begins with the UTF-8 byte-order mark is UTF-8;
// - a text with a byte anywhere, its rows included, that no UTF-8 sequence holds is single-byte
//   (file_is_utf8 false), and so is a head without a character of two or more bytes;
// - a head whose UTF-8 holds a control character (U+0080 to U+009F: Â before a sign) is single-byte;
// - otherwise each character of two or more bytes is read both ways, and the reading under which
//   fewer of them do not fit is taken, UTF-8 where both fit as well (as most tools write UTF-8 today).
//   As UTF-8, a character does not fit when it is a letter of another script (IsLetterOfAnotherScript)
//   alone among ASCII characters beside a Latin letter, as no name is written (TENSIӒ), while kΩ,
//   Δp, Uвх and Prędkość fit. As single bytes, it does not fit where the code page's letter and signs
//   would not stand so (SingleByteReadingFits): the capital in kÎ© and PrÃ¼fung follows a small
//   letter, the signs of æ¸¬ or Î© do not follow words, the closing quote of Î”p is followed by a letter.
// What cannot be told apart: a single Greek or Cyrillic letter right behind a Latin capital whose
// bytes spell a capital and a closing sign (Iа, as IÐ°) is read single-byte; a capital Ä or Å before
// a sign (BLÅ’) is read as the Central European letter its UTF-8 spells (BLŒ), as LIETUVIŲ must be;
// and a text whose every byte forms UTF-8 with Ã or Â before a sign (PrÃ¼fung, Â°C) is read as UTF-8
// (Prüfung, °C), which is what such bytes were most likely written as.
bool NamesReadAsUtf8(std::string_view head, bool file_is_utf8) {
  const TextFileBytes file = DecodeTextFile(head);
  if (file.byte_order_mark) return true;
  if (!file.utf8 || !file_is_utf8) return false;
  // Each character of two or more bytes, read both ways.
  struct Character {
    size_t at, length;
    int32_t code_point;
  };
  const std::string_view bytes = file.content;
  std::vector<Character> wide;
  for (size_t i = NextHighByte(bytes, 0); i < bytes.size(); i = NextHighByte(bytes, i)) {
    size_t length = 1;
    const int32_t code_point = DecodeUtf8(bytes, i, length);
    if (code_point >= 0x80 && code_point <= 0x9F) return false;  // a control character: no text holds one
    wide.push_back({i, length, code_point});
    i += length;
  }
  size_t misfits_as_utf8 = 0, misfits_as_single_bytes = 0;
  for (size_t k = 0; k < wide.size(); ++k) {
    const Character& c = wide[k];
    const size_t end = c.at + c.length;
    // Alone among ASCII characters, with a Latin letter on one side at least.
    const bool alone = (k == 0 || wide[k - 1].at + wide[k - 1].length < c.at) &&
                       (k + 1 == wide.size() || wide[k + 1].at > end);
    const bool beside_latin =
        (c.at > 0 && IsAsciiLetter(bytes[c.at - 1])) || (end < bytes.size() && IsAsciiLetter(bytes[end]));
    if (alone && beside_latin && IsLetterOfAnotherScript(c.code_point)) ++misfits_as_utf8;
    if (!SingleByteReadingFits(bytes, c.at, c.length)) ++misfits_as_single_bytes;
  }
  return misfits_as_single_bytes >= misfits_as_utf8;
}

}  // namespace

double TTextMeasurementSignal::ConstantStep() const {
  if (std::fabs(MinimumStep - MaximumStep) <= 1e-10) return (MinimumStep + MaximumStep) / 2;
  return 0.0;
}

std::string TTextMeasurementSignal::DefaultName() const { return "Signal" + std::to_string(Index + 1); }

std::string TTextMeasurement::NormalizeNumbers(const std::string& line, TextSeparator separator) {
  std::string work;
  NormalizeInto(line, work, separator);
  return work;
}

void TTextMeasurement::NormalizeInto(std::string_view line, std::string& work, TextSeparator separator) {
  work.assign(line);
  NormalizeLine(work.data(), work.size(), separator);
}

std::vector<double> TTextMeasurement::Numbers(const std::string& normalized) {
  std::vector<double> numbers;
  ScanNumbers(normalized.c_str(), normalized.c_str() + normalized.size(), [&](double v) { numbers.push_back(v); });
  return numbers;
}

std::vector<std::string> TTextMeasurement::Fields(const std::string& line) {
  std::vector<std::string> fields;
  const size_t n = line.size();
  if (line.find('\t') != std::string::npos) {
    size_t start = 0;
    while (start < n) {
      size_t stop = line.find('\t', start);
      if (stop == std::string::npos) stop = n;
      size_t a = start, b = stop;
      while (a < b && IsWhite(line[a])) ++a;
      while (b > a && IsWhite(line[b - 1])) --b;
      std::string field = line.substr(a, b - a);
      if (field.size() >= 2 && (field.front() == '"' || field.front() == '\'') && field.back() == field.front())
        field = Unquoted(std::string_view(field).substr(1, field.size() - 2), field.front());
      fields.push_back(std::move(field));
      start = stop + 1;
    }
    return fields;
  }
  size_t i = 0;
  auto separator = [](char c) { return IsWhite(c) || c == ',' || c == ';'; };
  while (i < n) {
    while (i < n && IsWhite(line[i])) ++i;
    if (i >= n) break;
    // After a closing quote or a blank, one comma or semicolon still belongs to the separation
    // ("Time","Temp" and a , b are two fields each); a second one in a row makes an empty field.
    const auto skip_separation = [&] {
      while (i < n && IsWhite(line[i])) ++i;
      if (i < n && (line[i] == ',' || line[i] == ';')) ++i;
    };
    if (line[i] == '"' || line[i] == '\'') {
      // The field runs to the quote that closes it: a doubled quote is one quote of the name.
      const char quote = line[i];
      size_t close = line.find(quote, i + 1);
      while (close != std::string::npos && close + 1 < n && line[close + 1] == quote) close = line.find(quote, close + 2);
      if (close == std::string::npos) {
        fields.push_back(Unquoted(std::string_view(line).substr(i + 1), quote));
        break;
      }
      fields.push_back(Unquoted(std::string_view(line).substr(i + 1, close - i - 1), quote));
      i = close + 1;
      skip_separation();
      continue;
    }
    size_t stop = i;
    while (stop < n && !separator(line[stop])) ++stop;
    fields.push_back(line.substr(i, stop - i));
    i = stop + 1;
    if (stop < n && IsWhite(line[stop])) skip_separation();
  }
  return fields;
}

void TTextMeasurement::Close() {
  if (file_) std::fclose(file_);
  block_.reset();
  block_pos_ = block_end_ = 0;
  file_ = nullptr;
  stream_buffer_.clear();
  stream_buffer_.shrink_to_fit();
  columns_.clear();
  line_.clear();
  line_data_ = nullptr;
  line_size_ = 0;
  line_count_ = lines_read_ = first_data_line_ = 0;
  sample_count_ = 0;
  separator_ = TextSeparator::kBlank;
  separator_line_ = 0;
  line_commas_ = CommaUse::kNone;
  given_.clear();
  never_given_ = 0;
  cells_ = 0;
  cell_column_.clear();
  empty_columns_.clear();
  crowded_cell_ = std::string::npos;
  other_separator_.reset();
  line_separator_.reset();
}

void TTextMeasurement::Rewind() {
  std::rewind(file_);
  lines_read_ = 0;
  block_pos_ = block_end_ = 0;
}

bool TTextMeasurement::ReadLine() {
  if (lines_read_ >= line_count_) return false;
  // Not cleared: only what was read into it is looked at.
  if (block_ == nullptr) block_ = std::make_unique_for_overwrite<char[]>(block_size_ + 1);
  char* p = block_.get() + block_pos_;
  char* end = block_.get() + block_end_;
  char* lf = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
  if (!lf) {
    // The rest of the block moves to its front and the block is filled up behind it.
    const size_t kept = static_cast<size_t>(end - p);
    std::memmove(block_.get(), p, kept);
    block_end_ = kept + std::fread(block_.get() + kept, 1, block_size_ - kept, file_);
    block_[block_end_] = '\0';
    p = block_.get();
    end = p + block_end_;
    block_returns_ = std::memchr(p, '\r', block_end_) != nullptr;
    block_plain_ = NeedsNoNormalization(p, block_end_);
    lf = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
  }
  char* const line_end = lf ? lf + 1 : end;
  block_pos_ = static_cast<size_t>(line_end - block_.get());
  end = lf ? lf : end;
  if (!block_returns_) {
    // The line is used where it stands in the block.
    line_data_ = p;
    line_size_ = static_cast<size_t>(end - p);
    line_plain_ = block_plain_;
  } else {
    // Carriage returns are dropped wherever they stand.
    line_.clear();
    while (p < end) {
      char* cr = static_cast<char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
      char* stop = cr ? cr : end;
      line_.append(p, stop);
      p = cr ? cr + 1 : end;
    }
    line_data_ = line_.data();
    line_size_ = line_.size();
    line_plain_ = false;
  }
  ++lines_read_;
  return true;
}

size_t TTextMeasurement::ParseRow() {
  line_commas_ = CommaUse::kNone;
  if (IsBlank(Line())) return 0;
  if (!line_plain_) {
    if (std::memchr(line_data_, ',', line_size_)) line_commas_ = LineCommaUse(Line(), &line_separator_);
    // The raw line is not used after this: it is normalised where it stands.
    NormalizeLine(line_data_, line_size_, separator_);
  }
  return separator_ == TextSeparator::kBlank ? ParseNumbers() : ParseCells(SeparatorChar(separator_));
}

size_t TTextMeasurement::ParseNumbers() {
  const size_t cells = cells_;
  size_t given = 0;
  ScanNumbers(line_data_, line_data_ + line_size_, [&](double v) {
    if (given < cells) Give(given, v);
    ++given;
  });
  return given;
}

size_t TTextMeasurement::ParseCells(const char separator) {
  // One walk over the line: a cell's first number is read where it starts (no number runs over a
  // separator), then the rest of the cell is passed over. Only a cell that begins with a quote (after
  // blanks) is measured first: its quotes may hold a separator.
  // A cell that holds a further number behind its first (0 1 where semicolons separate) is noted:
  // reading only the first would drop the others without a word.
  const size_t cells = cells_;
  const char* p = line_data_;
  const char* const end = p + line_size_;
  size_t given = 0;
  crowded_cell_ = std::string::npos;
  other_separator_.reset();
  for (size_t cell = 0; cell < cells; ++cell) {
    const char* const quoted_end = p < end && (*p == '"' || *p == ' ') ? CellEnd(p, end, separator) : nullptr;
    const char* const limit = quoted_end ? quoted_end : end;
    const char* number_end = nullptr;
    for (; p < limit && (quoted_end || *p != separator); ++p) {
      if (!IsNumberStart(*p)) continue;
      double value = 0;
      const char* const after = ReadNumber(p, limit, value);
      if (after > p) {
        Give(cell, value);
        ++given;
        p = number_end = after;
        break;
      }
    }
    if (quoted_end)
      p = quoted_end;
    else
      while (p < end && *p != separator) ++p;
    if (p >= end && cell == 0) {
      // A line without the text's separator is one cell: its numbers fill the columns in their order,
      // unless it separates them with tabs or semicolons of its own, whose empty cells would be lost.
      if (std::memchr(line_data_, ';', line_size_) || std::memchr(line_data_, '\t', line_size_)) {
        const std::optional<TextSeparator> own = LineSeparator(Line());
        if (own == TextSeparator::kTab || own == TextSeparator::kSemicolon) other_separator_ = own;
      }
      return ParseNumbers();
    }
    if (number_end && crowded_cell_ == std::string::npos && std::any_of(number_end, p, IsDigit) &&
        ScanNumbers(number_end, p, [](double) {}) > 0)
      crowded_cell_ = cell;
    if (p >= end) break;
    ++p;
  }
  return given;
}

void TTextMeasurement::NoteGiven(size_t column) {
  if (given_[column]) return;
  given_[column] = true;
  --never_given_;
}

namespace {

// The running statistics of N columns from their third sample on, the columns side by side: their
// chains of comparisons are independent of each other, so the processor works on them at once. The
// rules of the first two samples without branches on the values: the minimum never exceeds the
// maximum, so the two comparisons are independent, and a value that is neither equal to nor above
// the previous one (below it, or not a number) ends rising.
template <size_t N>
void GatherColumns(TTextMeasurementSignal* const signals, const double* values, size_t stride, size_t rows) {
  double minimum[N], maximum[N], minimum_step[N], maximum_step[N], previous[N];
  bool strict[N], falling[N], rising[N];
  for (size_t i = 0; i < N; ++i) {
    const TTextMeasurementSignal& s = signals[i];
    minimum[i] = s.Minimum;
    maximum[i] = s.Maximum;
    minimum_step[i] = s.MinimumStep;
    maximum_step[i] = s.MaximumStep;
    previous[i] = s.Previous;
    strict[i] = s.Strict;
    falling[i] = s.Falling;
    rising[i] = s.Rising;
  }
  for (size_t k = 0; k < rows; ++k, values += stride) {
    for (size_t i = 0; i < N; ++i) {
      const double v = values[i];
      const double step = v - previous[i];
      minimum[i] = v < minimum[i] ? v : minimum[i];
      maximum[i] = v > maximum[i] ? v : maximum[i];
      strict[i] = strict[i] & !(v == previous[i]);
      falling[i] = falling[i] & !(v > previous[i]);
      rising[i] = rising[i] & ((v == previous[i]) | (v > previous[i]));
      minimum_step[i] = step < minimum_step[i] ? step : minimum_step[i];
      maximum_step[i] = step > maximum_step[i] ? step : maximum_step[i];
      previous[i] = v;
    }
  }
  for (size_t i = 0; i < N; ++i) {
    TTextMeasurementSignal& s = signals[i];
    s.Minimum = minimum[i];
    s.Maximum = maximum[i];
    s.MinimumStep = minimum_step[i];
    s.MaximumStep = maximum_step[i];
    s.Previous = previous[i];
    s.Strict = strict[i];
    s.Falling = falling[i];
    s.Rising = rising[i];
  }
}

}  // namespace

// Adds rows rows of values (a value of each column a row) to the columns' statistics; the first of
// them is sample number first.
void TTextMeasurement::GatherStatistics(const double* values, size_t rows, uint64_t first) {
  const size_t columns = columns_.size();
  // The first two samples set the starting values.
  size_t k = 0;
  for (const double* row = values; k < rows && first + k < 2; ++k, row += columns) {
    for (size_t c = 0; c < columns; ++c) {
      TTextMeasurementSignal& s = columns_[c];
      const double v = row[c];
      if (first + k == 0) {
        s.First = s.Minimum = s.Maximum = v;
      } else {
        if (v < s.Minimum)
          s.Minimum = v;
        else if (v > s.Maximum)
          s.Maximum = v;
        if (v == s.Previous)
          s.Strict = false;
        else if (v > s.Previous)
          s.Falling = false;
        else
          s.Rising = false;
        s.MinimumStep = s.MaximumStep = v - s.Previous;
      }
      s.Previous = v;
    }
  }
  if (k == rows) return;
  const double* const rest = values + k * columns;
  size_t c = 0;
  for (; c + 2 <= columns; c += 2) GatherColumns<2>(&columns_[c], rest + c, columns, rows - k);
  if (c < columns) GatherColumns<1>(&columns_[c], rest + c, columns, rows - k);
}

bool TTextMeasurement::Open(const std::string& file_name, const RowBlockSink& row_block) {
  Close();
  failure_.clear();
  // A folder opens as a file here and fails only when read.
  if (std::string why = WhyFileIsUnreadable(file_name); !why.empty()) return Fail(std::move(why));
  file_ = std::fopen(file_name.c_str(), "rb");
  if (!file_) return FailReading();
  stream_buffer_.resize(kStreamBuffer);
  std::setvbuf(file_, stream_buffer_.data(), _IOFBF, stream_buffer_.size());
  LineCensus census;
  if (!CountLines(census) || !CountColumns(census) || !FindFirstDataLine()) {
    Close();
    return false;
  }
  ReadNamesAndUnits();
  if (!GatherSamples(row_block)) return false;
  if (std::ferror(file_)) return FailReading();
  if (!RewindToData()) return Fail("holds no samples");
  return true;
}

bool TTextMeasurement::Fail(std::string reason) {
  Close();
  failure_ = std::move(reason);
  return false;
}

bool TTextMeasurement::FailReading() { return Fail(std::string("cannot be read: ") + std::strerror(errno)); }

bool TTextMeasurement::CountLines(LineCensus& census) {
  // Every line feed ends a line; a last line without one counts when not empty.
  uint64_t lines = 0;
  int64_t first_non_empty = -1;
  size_t longest = 0, length = 0;
  std::vector<char> block(kStreamBuffer);
  off_t block_offset = 0;
  size_t got;
  Utf8Watch utf8;
  while ((got = std::fread(block.data(), 1, block.size(), file_)) > 0) {
    // Text in UTF-16 (as some Windows editors and shells save it) has a zero byte beside every
    // character: its numbers would fall apart digit by digit (20.5 read as 2, 0 and .5).
    if (block_offset == 0 && got >= 2 && IsUtf16Start(block[0], block[1]))
      return Fail("is written in UTF-16, which is read only once it is saved as UTF-8 or ANSI text");
    census.block_starts.emplace_back(block_offset, lines);
    block_offset += static_cast<off_t>(got);
    utf8.Take(std::string_view(block.data(), got));
    const char* p = block.data();
    const char* end = p + got;
    // Carriage returns are counted line by line only in a block that has one.
    const bool returns = std::memchr(p, '\r', got) != nullptr;
    if (!returns && first_non_empty >= 0) {
      // Lines that begin and end inside the block are shorter than the limit: only their number
      // counts, and the line feeds are counted many at a time.
      const char* first = static_cast<const char*>(std::memchr(p, '\n', got));
      if (!first) {
        length += got;
        continue;
      }
      const char* last = static_cast<const char*>(::memrchr(p, '\n', got));
      length += static_cast<size_t>(first - p);
      longest = std::max(longest, length);
      lines += 1 + CountLineFeeds(first + 1, last + 1);
      length = static_cast<size_t>(end - (last + 1));
      continue;
    }
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* stop = lf ? lf : end;
      length += static_cast<size_t>(stop - p) - (returns ? static_cast<size_t>(std::count(p, stop, '\r')) : 0);
      if (lf) {
        if (first_non_empty < 0 && length > 0) first_non_empty = static_cast<int64_t>(lines);
        ++lines;
        longest = std::max(longest, length);
        length = 0;
      }
      p = lf ? lf + 1 : end;
    }
  }
  file_utf8_ = utf8.WellFormed();
  // A file smaller than the line block is read into a block of its size.
  block_size_ = static_cast<size_t>(std::clamp<off_t>(block_offset, 1, kLineBlock));
  if (length > 0) {
    if (first_non_empty < 0) first_non_empty = static_cast<int64_t>(lines);
    ++lines;
    longest = std::max(longest, length);
  }
  if (std::ferror(file_)) return FailReading();
  if (lines == 0) return Fail("is empty");
  if (lines < 2) return Fail("has only one line");
  if (longest >= kLongestLine) return Fail("has a line of 65536 characters or more");
  if (lines > std::numeric_limits<uint32_t>::max()) return Fail("has more than 4294967295 lines");
  line_count_ = static_cast<uint32_t>(lines);
  line_.reserve(longest + 1);
  census.first_non_empty = first_non_empty;
  return true;
}

size_t TTextMeasurement::NumbersInLine() {
  if (IsBlank(Line())) return 0;
  NormalizeInto(Line(), work_, separator_);
  return ScanNumbers(work_.c_str(), work_.c_str() + work_.size(), [](double) {});
}

bool TTextMeasurement::SeekLine(const LineCensus& census, uint64_t line) {
  if (line == 0) {
    Rewind();
    return true;
  }
  // The last block that starts before the line (the first starts before line 1).
  const auto after = std::partition_point(census.block_starts.begin(), census.block_starts.end(),
                                          [&](const auto& start) { return start.second < line; });
  if (after == census.block_starts.begin() || ::fseeko(file_, std::prev(after)->first, SEEK_SET) != 0) return false;
  uint64_t skipped = std::prev(after)->second;
  off_t offset = std::prev(after)->first;
  std::vector<char> block(kStreamBuffer);
  size_t got;
  while (skipped < line && (got = std::fread(block.data(), 1, block.size(), file_)) > 0) {
    const char* p = block.data();
    const char* end = p + got;
    while (skipped < line) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (!lf) break;
      ++skipped;
      p = lf + 1;
    }
    offset += skipped == line ? p - block.data() : static_cast<off_t>(got);
  }
  if (skipped != line || ::fseeko(file_, offset, SEEK_SET) != 0) return false;
  block_pos_ = block_end_ = 0;
  lines_read_ = static_cast<uint32_t>(line);
  return true;
}

bool TTextMeasurement::CountColumns(const LineCensus& census) {
  // The columns are counted on a data line in the middle of the file: the line mid lines after the
  // first non-empty one, or the next line holding numbers behind it (else the first in the file).
  // The search starts at that line, found by its line feeds; only when no line from there on holds
  // numbers does it go through the file from the start.
  const uint32_t mid = std::max<uint32_t>(line_count_ / 2, 1);
  const uint64_t middle_line =
      census.first_non_empty < 0 ? line_count_ : uint64_t(census.first_non_empty) + mid;
  const auto holds_number = [&] { return LineHoldsDigit(); };
  bool found = false;
  Rewind();
  if (middle_line < line_count_) {
    if (!SeekLine(census, middle_line)) return FailReading();
    while (!found && ReadLine()) found = holds_number();
  }
  if (!found) {
    Rewind();
    while (!found && ReadLine()) found = holds_number();
  }
  if (!found) return Fail("holds no line of numbers");
  const uint32_t counted_line = lines_read_ - 1;
  if (!DecideSeparator(census, counted_line) || !SeekLine(census, counted_line) || !ReadLine()) return FailReading();
  size_t columns = ColumnsInLine();
  if (columns == 0) columns = NumbersInLine();
  if (separator_ != TextSeparator::kBlank) {
    // A cell at the end of a row may be empty (1;2;): the rows behind the middle one tell how many
    // columns the text has, the most of them.
    constexpr int kRowsLookedAt = 1000;
    for (int i = 0; i < kRowsLookedAt && ReadLine(); ++i) columns = std::max(columns, ColumnsInLine());
  }
  if (columns < 2) return Fail("holds one column of numbers where the time and a signal need two");
  if (columns >= kLongestLine) return Fail("has more columns than a measurement can hold");
  cells_ = columns;
  for (uint32_t i = 0; i < columns; ++i) columns_.emplace_back(i);
  given_.assign(columns, false);
  return true;
}

bool TTextMeasurement::DecideSeparator(const LineCensus& census, uint64_t middle_line) {
  // Lines with numbers tell, from the middle one on (and before it, where too few follow): the
  // separator most of them use, so that one line written otherwise is the one named as differing.
  // Between equally many, the one told first. A line of names (a,b or "Time","Temp") tells only
  // where no line of numbers does, as in rows of integers joined by one comma (1,21: two columns,
  // or one decimal).
  constexpr size_t kVotes = 1001;
  struct Vote {
    size_t count = 0, order = 0;
    uint32_t line = 0;
  };
  Vote votes[4];
  size_t counted = 0;
  const auto vote = [&] {
    if (!LineHoldsDigit()) return;
    const std::optional<TextSeparator> own = LineSeparator(Line());
    if (!own) return;
    Vote& v = votes[static_cast<size_t>(*own)];
    if (v.count++ == 0) v.order = counted;
    if (v.line == 0 || lines_read_ < v.line) v.line = lines_read_;  // the first line in the file
    ++counted;
  };
  if (!SeekLine(census, middle_line)) return false;
  while (counted < kVotes && ReadLine()) vote();
  Rewind();
  for (uint64_t i = 0; i < middle_line && counted < kVotes && ReadLine(); ++i) vote();
  if (counted > 0) {
    size_t best = 0;
    for (size_t k = 1; k < 4; ++k)
      if (votes[k].count > votes[best].count || (votes[k].count == votes[best].count && votes[k].count > 0 &&
                                                  (votes[best].count == 0 || votes[k].order < votes[best].order)))
        best = k;
    separator_ = static_cast<TextSeparator>(best);
    separator_line_ = votes[best].line;
    return true;
  }
  Rewind();
  while (ReadLine()) {
    if (IsBlank(Line())) continue;
    if (const std::optional<TextSeparator> own = LineSeparator(Line())) {
      separator_ = *own;
      separator_line_ = lines_read_;
    }
    break;
  }
  return true;
}

bool TTextMeasurement::LineHoldsDigit() const { return std::any_of(Line().begin(), Line().end(), IsDigit); }

bool TTextMeasurement::LineHoldsSeparator() const {
  return separator_ != TextSeparator::kBlank && Line().find(SeparatorChar(separator_)) != std::string_view::npos;
}

size_t TTextMeasurement::ColumnsInLine() {
  if (IsBlank(Line()) || !LineHoldsSeparator()) return 0;
  NormalizeInto(Line(), work_, separator_);
  const RowCells row = CountRowCells(work_, SeparatorChar(separator_));
  return row.any_number && row.numbers_only ? row.Columns() : 0;
}

bool TTextMeasurement::HoldsRow() {
  if (IsBlank(Line())) return false;
  const size_t columns = cells_;
  if (!LineHoldsSeparator()) return NumbersInLine() == columns;
  // Cells as the rows are parsed: an empty one keeps its column's value, a full one gives its first
  // number. A line of names or units has cells without numbers.
  NormalizeInto(Line(), work_, separator_);
  return CountRowCells(work_, SeparatorChar(separator_)).FitsColumns(columns);
}

bool TTextMeasurement::FindFirstDataLine() {
  Rewind();
  bool first = true;
  for (uint32_t i = 0; ReadLine(); ++i) {
    if (IsBlank(Line())) continue;
    // In a text of semicolons, commas or tabs, a first line of cells that all begin with a letter
    // names the columns, though its cells hold digits (Ch1;Ch2).
    const bool names = first && LineHoldsSeparator() && BeginsWithLetters(Line(), SeparatorChar(separator_));
    first = false;
    if (names || !HoldsRow()) continue;
    first_data_line_ = i;
    return true;
  }
  return Fail("holds no line with a number for each of its " + std::to_string(columns_.size()) + " columns");
}

std::vector<std::string> TTextMeasurement::HeaderFields(std::string_view line) const {
  const char separator = SeparatorChar(separator_);
  if (separator_ == TextSeparator::kBlank || line.find(separator) == std::string_view::npos)
    return Fields(std::string(line));
  std::vector<std::string> fields = SeparatedFields(line, separator);
  // A separator at the end of every line (a;b;c;) adds no column.
  if (fields.size() == columns_.size() + 1 && fields.back().empty()) fields.pop_back();
  return fields;
}

void TTextMeasurement::ReadNamesAndUnits() {
  // Names and units come only from the non-empty lines before the first data line.
  Rewind();
  size_t columns = columns_.size();
  int header = 0;
  std::string head;  // the lines before the first data line: they tell how the text is written
  for (uint32_t i = 0; i < first_data_line_ && ReadLine(); ++i) {
    head.append(Line()).push_back('\n');
    if (header >= 2 || IsBlank(Line())) continue;
    const std::vector<std::string> fields = HeaderFields(Line());
    // One name more than the rows have columns (a;b;c above 1;2; or 1;2): the last column is empty
    // in every row, where the rows' separator at their end looked like no column. It is counted, so
    // that the names fit and the empty column is named as such.
    if (header == 0 && LineHoldsSeparator() && fields.size() == columns + 1 && !fields.back().empty()) {
      columns_.emplace_back(static_cast<uint32_t>(columns));
      given_.push_back(false);
      cells_ = ++columns;
    }
    if (fields.size() == columns)
      for (size_t k = 0; k < columns; ++k) (header == 0 ? columns_[k].Name : columns_[k].Unit) = fields[k];
    ++header;
  }
  unkept_names_.clear();
  if (!NamesReadAsUtf8(head, file_utf8_)) return;
  // A text written in UTF-8 (as most editors and tools write it today) gives its names and units to
  // the suite's texts; one those cannot hold is not taken: the column keeps its default name (so the
  // names stay distinct) and no unit, and UnkeptNames() tells which.
  for (TTextMeasurementSignal& column : columns_) {
    for (std::optional<std::string>* text : {&column.Name, &column.Unit}) {
      if (!*text) continue;
      std::string_view bytes = **text;
      if (bytes.starts_with(kUtf8ByteOrderMark)) bytes.remove_prefix(kUtf8ByteOrderMark.size());
      std::optional<std::string> held = SuiteTextFromFileText(bytes);
      if (!held) unkept_names_.push_back({column.Index, text == &column.Name, std::string(bytes)});
      *text = std::move(held);
    }
  }
}

bool TTextMeasurement::GatherSamples(const RowBlockSink& row_block) {
  // Rows gather in a block (column after column of a row, row after row) that the statistics and the
  // caller then take column by column.
  Rewind();
  for (uint32_t i = 0; i < first_data_line_; ++i) ReadLine();
  const size_t columns = columns_.size();
  for (TTextMeasurementSignal& column : columns_) column.Current = kNoValueYet;
  never_given_ = columns;
  const size_t block_rows =
      std::min<size_t>(std::max<size_t>(kRowBlockValues / columns, 1), line_count_ - first_data_line_);
  // Not cleared: only the rows parsed into it are read, and a small file touches little of it.
  const std::unique_ptr<double[]> row_values = std::make_unique_for_overwrite<double[]>(block_rows * columns);
  size_t rows = 0;
  uint64_t r = 0;
  auto take_block = [&] {
    if (rows == 0) return;
    GatherStatistics(row_values.get(), rows, r);
    if (row_block) row_block(row_values.get(), rows);
    r += rows;
    rows = 0;
  };
  while (ReadLine()) {
    if (ParseRow() == 0) continue;  // blank and text lines are no samples
    if (!AgreeOnCommas()) return false;
    if (other_separator_)
      return Fail(SeparatorsTold() + ", but line " + std::to_string(lines_read_) + " separates its numbers with " +
                  SeparatorWord(*other_separator_));
    if (crowded_cell_ != std::string::npos)
      return Fail("holds more than one number in cell " + std::to_string(crowded_cell_ + 1) + " of line " +
                  std::to_string(lines_read_) + ", where " + SeparatorWord(separator_) +
                  " separate the columns and a cell holds one number");
    double* out = row_values.get() + rows * columns;
    for (const TTextMeasurementSignal& column : columns_) *out++ = column.Current;
    if (++rows == block_rows) take_block();
  }
  take_block();
  sample_count_ = r;
  // A column empty in every row holds nothing the text says: the others are read without it.
  return never_given_ == 0 || LeaveOutEmptyColumns();
}

bool TTextMeasurement::LeaveOutEmptyColumns() {
  std::vector<TTextMeasurementSignal> kept;
  cell_column_.assign(cells_, kLeftOut);
  for (size_t cell = 0; cell < cells_; ++cell) {
    if (!given_[cell]) {
      empty_columns_.push_back({columns_[cell].Index, columns_[cell].Name});
      continue;
    }
    cell_column_[cell] = static_cast<uint32_t>(kept.size());
    kept.push_back(std::move(columns_[cell]));
  }
  columns_ = std::move(kept);
  never_given_ = 0;
  std::erase_if(unkept_names_, [&](const UnkeptName& unkept) { return cell_column_[unkept.column] == kLeftOut; });
  if (columns_.size() >= 2) return true;
  return Fail("holds numbers in only one of its " + std::to_string(cells_) +
              " columns (the rest are empty in every row), where the time and a signal need two");
}

const TTextMeasurementSignal* TTextMeasurement::ColumnOfFile(uint32_t index) const {
  if (cell_column_.empty()) return index < columns_.size() ? &columns_[index] : nullptr;
  return index < cell_column_.size() && cell_column_[index] != kLeftOut ? &columns_[cell_column_[index]] : nullptr;
}

std::string TTextMeasurement::SeparatorsTold() const {
  std::string text = std::string("separates its columns with ") + SeparatorWord(separator_);
  if (separator_line_ > 0) text += " (as line " + std::to_string(separator_line_) + " shows)";
  return text;
}

bool TTextMeasurement::AgreeOnCommas() {
  if (line_commas_ == CommaUse::kNone || line_commas_ == TextCommaUse(separator_)) return true;
  const std::string text = SeparatorsTold();
  const std::string line = "line " + std::to_string(lines_read_);
  if (line_commas_ == CommaUse::kSeparator) return Fail(text + ", but commas separate the numbers of " + line);
  // Decimal commas stand in a line that separates its numbers otherwise.
  const std::string own =
      line_separator_ ? std::string(" separates its numbers with ") + SeparatorWord(*line_separator_) + " and" : "";
  return Fail(text + ", but " + line + own + " holds decimal commas");
}

bool TTextMeasurement::RewindToData() {
  if (!file_ || sample_count_ == 0) return false;
  Rewind();
  for (uint32_t i = 0; i < first_data_line_; ++i) ReadLine();
  for (TTextMeasurementSignal& column : columns_) column.Current = kNoValueYet;
  return true;
}

bool TTextMeasurement::ReadNextRow() {
  while (ReadLine())
    if (ParseRow() > 0) return true;
  return false;
}

namespace {

bool IsSecondsUnit(const std::string& unit) {
  std::string lower;
  for (char c : unit) lower.push_back(AsciiLower(c));
  return lower == "s" || lower == "sec" || lower == "seconds" || lower == "sek" || lower == "sekunden";
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// The sample files' buffer size: a buffer of values is written when it holds more than this.
constexpr size_t kFlushAbove = 131072;

// The samples of the one parse that gathers the statistics: the first column into a file of its own,
// the others into the data file. Whether the first column is a time column that is not stored is
// known only at the end; when it is stored, the two files are interleaved. While the first column
// keeps a constant step it may still become the time column, and its values are not written: should
// it lose the step, the rows before are walked again for them.
class ImportedSamples {
 public:
  // Creates both files; false when one cannot be had (then no row is taken).
  bool Create() {
    written_ = data.Create() && first_column.Create() && data.SetBufferSize(kFlushAbove) &&
               first_column.SetBufferSize(kFlushAbove);
    return written_;
  }

  // Takes rows rows of the text's columns, as TTextMeasurement::Open hands them over.
  void TakeRows(const TTextMeasurement& text, const double* values, size_t rows) {
    if (!written_) return;
    const size_t columns = text.Columns().size();
    const size_t others = 8 * (columns - 1);
    if (!rest_) {
      // No larger than the file's lines can fill.
      const size_t lines = text.LineCount();
      rest_ = std::make_unique_for_overwrite<unsigned char[]>(std::min(kFlushAbove, lines * others) + others);
      first_ = std::make_unique_for_overwrite<unsigned char[]>(std::min(kFlushAbove, lines * 8) + 8);
    }
    // The statistics have taken these rows already: a step that is still constant is one of all
    // rows so far.
    const bool skip_first = first_unwritten_ == rows_taken_ && text.Columns()[0].ConstantStep() != 0.0;
    rows_taken_ += rows;
    if (skip_first) first_unwritten_ = rows_taken_;
    // The positions are kept in locals: the byte stores could change anything reached by reference.
    unsigned char* const first_out = first_.get();
    unsigned char* const rest_out = rest_.get();
    size_t first_at = first_used_, rest_at = rest_used_;
    for (size_t k = 0; k < rows; ++k, values += columns) {
      if (!skip_first) {
        StoreLEDouble(first_out + first_at, values[0]);
        first_at += 8;
      }
      for (size_t i = 1; i < columns; ++i, rest_at += 8) StoreLEDouble(rest_out + rest_at, values[i]);
      if (rest_at > kFlushAbove) {
        Write(data, rest_, rest_at);
        if (!written_) return;
      }
      if (first_at > kFlushAbove) {
        Write(first_column, first_, first_at);
        if (!written_) return;
      }
    }
    first_used_ = first_at;
    rest_used_ = rest_at;
  }

  // Writes what the buffers still hold and closes both files; false when a write failed.
  bool Finish() {
    Write(data, rest_, rest_used_);
    Write(first_column, first_, first_used_);
    written_ = data.Close() && first_column.Close() && written_;
    return written_;
  }

  // The leading rows whose first values were not written.
  uint64_t FirstUnwritten() const { return first_unwritten_; }

  tTemporaryFile data, first_column;

 private:
  void Write(tTemporaryFile& file, const std::unique_ptr<unsigned char[]>& buffer, size_t& used) {
    if (written_ && used > 0) written_ = file.Write(buffer.get(), static_cast<uint32_t>(used));
    used = 0;
  }

  // The values gather in two buffers (filled up to rest_used_ and first_used_), each written to its
  // file when it holds more than a file buffer's worth, which the file then writes without a copy.
  // Small buffers stay in the processor's cache between their writes.
  // Not cleared: only what was stored into them is written.
  std::unique_ptr<unsigned char[]> rest_, first_;
  size_t rest_used_ = 0, first_used_ = 0;
  // The leading rows whose first values were not written, and the rows taken so far.
  uint64_t first_unwritten_ = 0, rows_taken_ = 0;
  bool written_ = false;
};

// How the measurement stores a sample: a first column with a constant step becomes a computed time
// signal and is not stored; every other column is an 8-byte double.
struct SampleLayout {
  double step;
  bool time_column;
  uint64_t record;  // bytes a sample
};

// The step of a time column as the text writes it: the time computed for row i is first + i x step,
// so the step is what the first and the last time give over the rows between them (the mean of the
// smallest and the largest step between neighbours would be off by the rounding of the times, which
// adds up over millions of rows), with the fewest digits that give the last time back (0.001, not
// the 0.0010000000000000002 a division may give).
double TimeStep(const TTextMeasurementSignal& column, uint64_t samples) {
  const double first = column.FirstValue(), last = column.Previous;
  const double intervals = static_cast<double>(samples - 1);
  const double step = (last - first) / intervals;
  const double ulp = std::max({std::fabs(first), std::fabs(last), std::fabs(step)}) *
                     std::numeric_limits<double>::epsilon();
  for (int digits = 1; digits <= 17; ++digits) {
    char text[40];
    const auto written = std::to_chars(text, text + sizeof text, step, std::chars_format::scientific, digits - 1);
    double shortest = 0;
    if (written.ec != std::errc() || std::from_chars(text, written.ptr, shortest).ec != std::errc()) break;
    if (std::fabs(first + intervals * shortest - last) <= 4 * ulp) return shortest;
  }
  return step;
}

SampleLayout LayoutOf(const TTextMeasurement& text) {
  // A column whose neighbours differ alike but whose first and last value are the same (it went
  // up and down by less than the rounding) computes no time.
  const TTextMeasurementSignal& first_column = text.Columns()[0];
  const double step = first_column.ConstantStep() != 0.0 ? TimeStep(first_column, text.SampleCount()) : 0.0;
  const bool time_column = step != 0.0;
  const uint64_t stored = text.Columns().size() - (time_column ? 1 : 0);
  return {step, time_column, stored * 8};
}

bool FitsOneMeasurement(const TTextMeasurement& text, const SampleLayout& layout) {
  return text.SampleCount() <= std::numeric_limits<uint32_t>::max() &&
         text.SampleCount() * layout.record <= std::numeric_limits<uint32_t>::max();
}

// Writes each sample's first value back in front of the others into interleaved. The text stands at
// its first sample: the first values that were not written are read from it again.
bool InterleaveSamples(TTextMeasurement& text, ImportedSamples& samples, const SampleLayout& layout,
                       tTemporaryFile& interleaved) {
  const uint64_t record = layout.record;
  tBinaryFile others, firsts;
  // A buffer no larger than the samples: a small import takes little memory.
  const auto buffer_size = static_cast<uint32_t>(std::min<uint64_t>(kFlushAbove, text.SampleCount() * record));
  bool written = interleaved.Create() && interleaved.SetBufferSize(buffer_size) &&
                 others.OpenRead(samples.data.GetName()) && firsts.OpenRead(samples.first_column.GetName());
  const uint32_t rest_size = static_cast<uint32_t>(record - 8);
  std::vector<unsigned char> sample(record);
  for (uint64_t r = 0; written && r < text.SampleCount(); ++r) {
    if (r < samples.FirstUnwritten()) {
      written = text.ReadNextRow();
      StoreLEDouble(sample.data(), text.Columns()[0].Current);
    } else {
      written = firsts.Read(sample.data(), 8);
    }
    written = written && others.Read(sample.data() + 8, rest_size) &&
              interleaved.Write(sample.data(), static_cast<uint32_t>(record));
  }
  return interleaved.Close() && written;
}

// Takes the text's rows again, from its first sample to its last, and leaves it at its first sample;
// false when the samples cannot be written.
bool TakeRowsAgain(TTextMeasurement& text, ImportedSamples& samples) {
  if (!samples.Create()) return false;
  const size_t columns = text.Columns().size();
  const size_t block_rows = std::max<size_t>(kRowBlockValues / columns, 1);
  std::vector<double> block;
  block.reserve(block_rows * columns);
  const auto take = [&] {
    samples.TakeRows(text, block.data(), block.size() / columns);
    block.clear();
  };
  while (text.ReadNextRow()) {
    for (const TTextMeasurementSignal& column : text.Columns()) block.push_back(column.Current);
    if (block.size() >= block_rows * columns) take();
  }
  if (!block.empty()) take();
  return text.RewindToData();
}

// The reason the samples could not be written: a full disk where one of the files met it.
std::string SampleWriteError(std::initializer_list<tTemporaryFile*> files) {
  for (tTemporaryFile* file : files)
    if (IsDiskFullError(file->WriteError())) return DiskFullText("the imported samples", file->GetName());
  return "the imported samples could not be written to a temporary file";
}

// One signal a column, its statistics and its rising or falling flags; the time column computed
// from its first value and step, with the sample interval for a rising one in seconds.
void FillSignals(tMeasurementNode& measurement, const std::vector<TTextMeasurementSignal>& columns,
                 const SampleLayout& layout) {
  for (size_t i = 0; i < columns.size(); ++i) {
    const TTextMeasurementSignal& column = columns[i];
    tMeasSignal& signal = measurement.Signals[i];
    signal.Clear();
    signal.Name = column.Name ? *column.Name : column.DefaultName();
    signal.Unit = column.Unit ? *column.Unit : std::string();
    signal.Minimum = column.Minimum;
    signal.Maximum = column.Maximum;
    signal.DataType = SampleType::Double;
    signal.SampleSize = 8;
    if (column.Rising || column.Falling)
      signal.Flags = (column.Rising ? 4u : 8u) + (column.Strict ? 2u : 1u);
    if (i == 0 && layout.time_column) {
      signal.DataType = SampleType::Counter;
      signal.SampleSize = 0;
      signal.ScalePoints[0] = column.FirstValue();
      signal.ScalePoints[2] = column.FirstValue() + layout.step;
      // A falling time column keeps its negative step in the scaling, but a negative sample
      // interval would be read as a reciprocal: the interval is set for a rising one only.
      if (layout.step > 0 && column.Unit && IsSecondsUnit(*column.Unit))
        measurement.SampleInterval.Set(0, layout.step);
    }
  }
}

// Adds the measurement of the text to the document, its samples in the file samples (kept from now
// on); false when the document takes no further measurement.
bool AddImportedMeasurement(Document& document, const TTextMeasurement& text, const std::string& file_name,
                            const SampleLayout& layout, tTemporaryFile& samples, std::string* error) {
  const std::vector<TTextMeasurementSignal>& columns = text.Columns();
  TreeNode* node = document.AddMeasurement(0);
  tMeasurementNode* measurement = node ? document.GetMeasurement(node) : nullptr;
  if (!measurement || !document.CreateMeasurementSignals(node, static_cast<uint32_t>(columns.size()))) {
    if (node) document.DeleteNode(node);
    SetError(error, "the document takes no further measurement");
    return false;
  }
  FillSignals(*measurement, columns, layout);
  struct stat status {};
  if (::stat(file_name.c_str(), &status) == 0)
    measurement->SavedTime = DayCountFromUnixSeconds(static_cast<double>(status.st_mtim.tv_sec));
  measurement->Comment = "Imported from \"" + TextFromDesktopName(DesktopName(file_name)) + "\"";
  measurement->SampleCount = static_cast<uint32_t>(text.SampleCount());
  samples.SetKeep(true);
  measurement->Data.DataFileName = samples.GetName();
  measurement->Data.SourceFileName.clear();
  measurement->Data.DataOffset = 0;
  measurement->Data.DataSize = static_cast<uint32_t>(text.SampleCount() * layout.record);
  measurement->Data.OwnsDataFile = true;
  document.UpdateSubtreeCaptions(node);
  // The document holds what its file does not: closing it asks to save.
  document.MarkModified();
  return true;
}

}  // namespace

std::string TextImportFailure(const std::string& file_name, const std::string& failure) {
  const std::string quoted = "\"" + TextFromDesktopName(DesktopName(file_name)) + "\"";
  // A name that leads nowhere, or to a folder, is named so, not as a text of the wrong kind.
  if (failure == "does not exist") return quoted + " does not exist.";
  if (failure.rfind("is a folder", 0) == 0) return quoted + " " + failure + ": name a text file in it.";
  if (failure.rfind("cannot be read", 0) == 0) return quoted + " " + failure + ".";
  return quoted + " is no column text measurement: it " + (failure.empty() ? "cannot be read" : failure) +
         ". " + kColumnTextForm;
}

std::string EmptyColumnsNotice(const TTextMeasurement& text) {
  const std::vector<TTextMeasurement::EmptyColumn>& empty = text.EmptyColumns();
  std::string list;
  for (size_t i = 0; i < empty.size(); ++i) {
    list += i == 0 ? "" : i + 1 == empty.size() ? " and " : ", ";
    list += std::to_string(empty[i].column + 1);
    if (empty[i].name && !empty[i].name->empty()) list += " (\"" + *empty[i].name + "\")";
  }
  if (list.empty()) return {};
  return (empty.size() == 1 ? "Column " + list + " is" : "Columns " + list + " are") +
         " empty in every row and " + (empty.size() == 1 ? "was" : "were") + " not imported.";
}

std::string UnkeptNamesNotice(const TTextMeasurement& text) {
  std::string list;
  for (const TTextMeasurement::UnkeptName& unkept : text.UnkeptNames()) {
    const TTextMeasurementSignal* const kept = text.ColumnOfFile(unkept.column);
    if (!kept) continue;
    const TTextMeasurementSignal& column = *kept;
    const std::string spelled = "\"" + TextFromDesktopName(DesktopName(unkept.spelling)) + "\"";
    list += list.empty() ? "" : "; ";
    const std::string name = column.Name ? *column.Name : column.DefaultName();
    if (unkept.is_name) list += "the name " + spelled + " is now \"" + name + "\"";
    else list += "the unit " + spelled + " of \"" + name + "\" was left empty";
  }
  if (list.empty()) return {};
  return "Some names could not be kept as spelled, for signal names and units hold only the characters of the "
         "Western European code page (Windows-1252): " + list + ".";
}

bool ImportTextMeasurement(Document& document, const std::string& file_name, std::string* error, std::string* notice) {
  // The sample files of an import that was killed would stay for good: they go before the next.
  RemoveStaleTemporaryFiles();
  ImportedSamples samples;
  const bool created = samples.Create();
  TTextMeasurement text;
  if (!text.Open(file_name, [&](const double* values, size_t rows) { samples.TakeRows(text, values, rows); })) {
    SetError(error, TextImportFailure(file_name, text.Failure()));
    return false;
  }
  const SampleLayout layout = LayoutOf(text);
  if (!FitsOneMeasurement(text, layout)) {
    SetError(error,
             "\"" + TextFromDesktopName(DesktopName(file_name)) + "\" holds more data than a measurement can address");
    return false;
  }
  if (!created) {
    SetError(error, "no temporary file for the imported samples");
    return false;
  }
  // The one parse gave the samples of every column of the file: without the empty ones left out,
  // the rows are taken again (only a text with an empty column takes this second walk).
  ImportedSamples again;
  ImportedSamples& taken = text.EmptyColumns().empty() ? samples : again;
  if (&taken == &again && !TakeRowsAgain(text, again)) {
    SetError(error, SampleWriteError({&again.data, &again.first_column}));
    return false;
  }
  bool written = taken.Finish();
  tTemporaryFile interleaved;
  if (written && !layout.time_column) written = InterleaveSamples(text, taken, layout, interleaved);
  if (!written) {
    SetError(error, SampleWriteError({&taken.data, &taken.first_column, &interleaved}));
    return false;
  }
  tTemporaryFile& kept = layout.time_column ? taken.data : interleaved;
  if (!AddImportedMeasurement(document, text, file_name, layout, kept, error)) return false;
  if (notice) {
    const std::string empty = EmptyColumnsNotice(text), unkept = UnkeptNamesNotice(text);
    *notice = empty + (!empty.empty() && !unkept.empty() ? " " : "") + unkept;
  }
  return true;
}

int ConvertTextMeasurement(const std::string& input, const std::string& output, std::string* error,
                           std::string* notice) {
  std::string ignored;
  std::string& reason = error ? *error : ignored;
  std::string target = output;
  if (target.empty()) {
    std::filesystem::path path(input);
    if (EqualsIgnoreCase(path.extension().string(), ".krx")) {
      reason = "\"" + input + "\" is already a KORAX document; name the output";
      return 1;
    }
    path.replace_extension(".krx");
    target = path.string();
  }
  std::error_code ec;
  if (std::filesystem::exists(target, ec) && std::filesystem::equivalent(input, target, ec)) {
    reason = "the output \"" + target + "\" is the input";
    return 1;
  }
  if (std::filesystem::path(input).lexically_normal() == std::filesystem::path(target).lexically_normal()) {
    reason = "the output \"" + target + "\" is the input";
    return 1;
  }
  Document document;
  if (!ImportTextMeasurement(document, input, &reason, notice)) return 1;
  std::string save_error;
  if (!SaveToFileDirect(document, target, &save_error)) {
    reason = "\"" + target + "\" could not be written" + (save_error.empty() ? "" : ": " + save_error);
    return 1;
  }
  return 0;
}

}  // namespace qv::app
