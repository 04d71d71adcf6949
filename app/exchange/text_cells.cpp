/*
 * Tells what separates the columns of a text line, rewrites its numbers in place, and cuts it into
 * cells. LineSeparator and LineCommaUse judge a raw line, so they must see it before NormalizeLine
 * turns decimal commas into points. CountRowCells then takes the rewritten line, while
 * SeparatedFields and BeginsWithLetters serve lines of names. The cutting functions step from cell
 * to cell with CellEnd, and QuoteClose gives them and the raw-line scans one rule for quotes.
 * Nothing is kept between calls.
 */
#include "app/exchange/text_cells.h"

#include <cstring>

#include "platform/ascii_text.h"

namespace qv::app {

namespace {

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
// A zero byte is not white here, so CountRowCells tests for it separately.
bool IsWhiteChar(char c) { return c >= 1 && c <= 32; }

// Where the quoted stretch opened at open closes: the quote that no other follows (a doubled quote
// inside is one quote of the text), or open itself when none follows (a quote that nothing closes
// holds nothing together).
size_t QuoteClose(const char* text, size_t size, size_t open) {
  for (size_t at = open + 1; at < size;) {
    const void* quote = std::memchr(text + at, '"', size - at);
    if (!quote) break;
    const size_t i = static_cast<size_t>(static_cast<const char*>(quote) - text);
    // In "a""b" the quote at 2 has another at 3, so the search resumes at 4 and the stretch closes
    // at 5.
    if (i + 1 < size && text[i + 1] == '"') {
      at = i + 2;
      continue;
    }
    return i;
  }
  // A scan that sets its index to this result passes over the lone quote only and goes on with the
  // character behind it.
  return open;
}

// Only a capital E counts, so NormalizeLine must rewrite the exponent letters before it looks at
// commas: 1,e5 becomes 1,E5 and then 1.E5.
bool CommaBeforeNumber(const char* text, size_t size, size_t i) {
  return text[i] == ',' && i + 1 < size && (IsDigitChar(text[i + 1]) || text[i + 1] == 'E');
}

}  // namespace

char SeparatorChar(TextSeparator separator) {
  switch (separator) {
    case TextSeparator::kTab: return '\t';
    case TextSeparator::kSemicolon: return ';';
    case TextSeparator::kComma: return ',';
    case TextSeparator::kBlank: break;
  }
  return ' ';
}

const char* SeparatorWord(TextSeparator separator) {
  switch (separator) {
    case TextSeparator::kTab: return "tabs";
    case TextSeparator::kSemicolon: return "semicolons";
    case TextSeparator::kComma: return "commas";
    case TextSeparator::kBlank: break;
  }
  return "blanks";
}

std::optional<TextSeparator> LineSeparator(std::string_view line) {
  // The ends are trimmed first, so a tab or blank there does not count as a separator.
  size_t first = 0, last = line.size();
  while (first < last && IsWhiteChar(line[first])) ++first;
  while (last > first && IsWhiteChar(line[last - 1])) --last;
  const char* const text = line.data() + first;
  const size_t size = last - first;
  bool tab = false, semicolon = false, separating_comma = false, blank = false, point = false;
  size_t commas = 0;
  bool cell_start = true;
  for (size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (c == '"' && cell_start) {
      i = QuoteClose(text, size, i);
      cell_start = false;
      continue;
    }
    // Set for the separators and blanks below; an ordinary character clears it again, so a quote
    // in the middle of a cell opens nothing.
    cell_start = true;
    if (c == '\t') {
      tab = true;
    } else if (c == ';') {
      semicolon = true;
    } else if (c == ',') {
      ++commas;
      // The tests for the two ends come first and keep the reads of both neighbours inside the
      // line.
      if (i == 0 || i + 1 == size || !IsDigitChar(text[i - 1]) || !IsDigitChar(text[i + 1])) separating_comma = true;
    } else if (IsWhiteChar(c)) {
      blank = true;
    } else {
      point = point || c == '.';
      cell_start = false;
    }
  }
  if (tab) return TextSeparator::kTab;
  if (semicolon) return TextSeparator::kSemicolon;
  if (separating_comma) return TextSeparator::kComma;
  // Blanks must be asked before the number of commas: 1,5 2,5 has two commas and would otherwise
  // count as separated by commas.
  if (blank) return TextSeparator::kBlank;
  if (commas >= 2 || (commas == 1 && point)) return TextSeparator::kComma;
  return std::nullopt;
}

CommaUse TextCommaUse(TextSeparator separator) {
  return separator == TextSeparator::kComma ? CommaUse::kSeparator : CommaUse::kDecimal;
}

CommaUse LineCommaUse(std::string_view line, std::optional<TextSeparator>* separator) {
  // Only commas before a number read two ways: 1, 2 is 1 and 2 either way.
  const std::optional<TextSeparator> own = LineSeparator(line);
  if (separator) *separator = own;
  if (!own) return CommaUse::kNone;
  const char* const text = line.data();
  const size_t size = line.size();
  // A quoted cell holds its decimal comma in any text.
  bool cell_start = true;
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == '"' && cell_start) {
      i = QuoteClose(text, size, i);
      cell_start = false;
      continue;
    }
    // The first such comma settles it, as the answer depends only on the line's separator.
    if (CommaBeforeNumber(text, size, i)) return TextCommaUse(*own);
    cell_start = IsWhiteChar(text[i]) || text[i] == ',' || text[i] == ';';
  }
  return CommaUse::kNone;
}

// Each change replaces one character by one, so the length and the cell positions stay as they
// were.
void NormalizeLine(char* const d, const size_t n, TextSeparator separator) {
  for (size_t i = 1; i + 1 < n; ++i) {
    const char c = d[i];
    if (c != 'D' && c != 'd' && c != 'e') continue;
    const char before = d[i - 1], after = d[i + 1];
    if ((IsDigitChar(before) || before == '.' || before == ',') && (IsDigitChar(after) || after == '+' || after == '-'))
      d[i] = 'E';
  }
  // This reaches quoted and unquoted cells alike: 1,2,3 becomes 1.2.3. ParseRow therefore asks
  // LineCommaUse beforehand, while a line that uses commas otherwise can still be recognised.
  if (separator != TextSeparator::kComma) {
    for (size_t i = 0; i + 1 < n; ++i)
      if (CommaBeforeNumber(d, n, i)) d[i] = '.';
    return;
  }
  // Commas separate: a decimal comma stands only in a quoted cell.
  bool cell_start = true;
  for (size_t i = 0; i < n; ++i) {
    if (d[i] == '"' && cell_start) {
      const size_t close = QuoteClose(d, n, i);
      // In 0,"1,5",2 the quotes stand at 2 and 6, so only the comma at 4 changes. With an unclosed
      // quote, close equals i and nothing does.
      for (size_t k = i + 1; k < close; ++k)
        if (CommaBeforeNumber(d, close, k)) d[k] = '.';
      i = close;
      cell_start = false;
      continue;
    }
    cell_start = d[i] == ',' || (cell_start && IsWhiteChar(d[i]));
  }
}

const char* CellEnd(const char* p, const char* const end, const char separator) {
  const char* q = p;
  while (q < end && *q == ' ') ++q;
  if (q < end && *q == '"') {
    // A quote that no other closes holds nothing together.
    const size_t close = QuoteClose(q, static_cast<size_t>(end - q), 0);
    if (close != 0) p = q + close + 1;
  }
  while (p < end && *p != separator) ++p;
  return p;
}

// A digit is enough to make a cell a number here, so Ch1 passes as one; FindFirstDataLine asks
// BeginsWithLetters first for that reason.
RowCells CountRowCells(std::string_view normalized, const char separator) {
  RowCells row;
  const char* p = normalized.data();
  const char* const end = p + normalized.size();
  for (;;) {
    const char* const stop = CellEnd(p, end, separator);
    bool empty = true, digit = false;
    for (const char* c = p; c < stop; ++c) {
      empty = empty && (IsWhiteChar(*c) || *c == 0 || *c == '"');  // "" is an empty cell too
      digit = digit || IsDigitChar(*c);
    }
    ++row.cells;
    row.last_empty = empty;
    if (!empty && !digit) row.numbers_only = false;
    row.any_number = row.any_number || digit;
    // Tested after counting, so a separator at the end gives one more, empty cell: 1;2; counts
    // three cells, and Columns() makes that two.
    if (stop >= end) break;
    p = stop + 1;
  }
  return row;
}

std::string Unquoted(std::string_view inner, const char quote) {
  std::string text;
  text.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    text.push_back(inner[i]);
    if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
  }
  return text;
}

bool BeginsWithLetters(std::string_view line, const char separator) {
  std::vector<std::string> cells = SeparatedFields(line, separator);
  // A separator at the end of the line adds no cell.
  if (cells.size() > 1 && cells.back().empty()) cells.pop_back();
  // One name alone is not taken as a line of names: Ch1; loses its empty last cell and is refused.
  if (cells.size() < 2) return false;
  for (const std::string& cell : cells) {
    // A letter of the code page or of UTF-8 (every byte beyond ASCII), or A to Z.
    if (cell.empty() || !(IsAsciiLetter(cell.front()) || static_cast<unsigned char>(cell.front()) >= 0x80)) return false;
  }
  return true;
}

std::vector<std::string> SeparatedFields(std::string_view line, const char separator) {
  std::vector<std::string> fields;
  const char* p = line.data();
  const char* const end = p + line.size();
  for (;;) {
    const char* const stop = CellEnd(p, end, separator);
    const char* a = p;
    const char* b = stop;
    while (a < b && IsWhiteChar(*a)) ++a;
    while (b > a && IsWhiteChar(b[-1])) --b;
    // Two characters are needed, or a lone quote would pair with itself. Apostrophes are removed
    // too, but CellEnd does not hold a field together by them: 'a;b' splits at the semicolon and
    // both halves keep theirs.
    if (b - a >= 2 && (*a == '"' || *a == '\'') && b[-1] == *a) {
      fields.push_back(Unquoted(std::string_view(a + 1, static_cast<size_t>(b - a - 2)), *a));
    } else {
      fields.emplace_back(a, b);
    }
    if (stop >= end) break;
    p = stop + 1;
  }
  return fields;
}

}  // namespace qv::app
