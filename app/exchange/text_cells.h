// How the lines of a column text are cut into cells. A text separates its columns one way for all of
// its lines (blanks, tabs, semicolons or commas), decided once; under it, a comma between digits is
// a decimal comma unless commas separate the columns, and quotes hold a cell together (0,"1,5",2 is
// three cells, the second 1.5).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::app {

// What separates the columns of a column text. Blanks: any run of whitespace, and the numbers of a
// line fill the columns in their order; the others: one cell a separator, an empty cell included.
enum class TextSeparator : uint8_t { kBlank, kTab, kSemicolon, kComma };

// The separator's character (a blank for kBlank) and its name in a sentence ("semicolons").
char SeparatorChar(TextSeparator separator);
const char* SeparatorWord(TextSeparator separator);

// What separates the columns of this line, when the line itself tells: a tab; else a semicolon; else
// a comma not between two digits (1, 2 or 1,,3 or 0,"1,5"); else blanks between its characters
// (1,5 2,5: decimal commas); else commas beside a point or more than one (0,1.5 or 1,2,3). None for a
// line that does not tell: one number, or integers joined by one comma (1,21 is two columns or one
// decimal). Quoted stretches that begin a cell tell nothing.
std::optional<TextSeparator> LineSeparator(std::string_view line);

// What a line's commas before digits are by its own reading: none there (or the line does not tell
// its separator), separators, or decimal commas.
// separator, when given, receives LineSeparator's answer for the line.
enum class CommaUse : uint8_t { kNone, kSeparator, kDecimal };
CommaUse LineCommaUse(std::string_view line, std::optional<TextSeparator>* separator = nullptr);
// What the commas before digits are in a text with this separator.
CommaUse TextCommaUse(TextSeparator separator);

// Rewrites a line's numbers as the C library reads them: an exponent letter (d, D, e) between a
// number and its exponent becomes "E"; a comma before a digit or "E" becomes a point, where commas
// separate the columns only within a quoted cell.
void NormalizeLine(char* text, size_t size, TextSeparator separator);

// The end of the cell that begins at p: the next separator at or after p, passing over a quoted
// stretch that the cell begins with (after blanks) and a closing quote ends (a doubled quote does
// not); end when none follows.
const char* CellEnd(const char* p, const char* end, char separator);

// The cells of a normalised line as a row sees them: how many (every separator counts, also one at
// the very end), whether the last is empty, and whether each cell that is not empty holds a number.
struct RowCells {
  size_t cells = 0;
  bool last_empty = false;
  bool numbers_only = true;  // no cell holds text without a number
  bool any_number = false;
  // The columns the line gives values to: a separator at its very end adds no column.
  size_t Columns() const { return cells - (last_empty && cells > 1 ? 1 : 0); }
  // Whether the line is a row of a text of so many columns: one cell a column, or one more that is
  // empty (a separator at the end of every line).
  bool FitsColumns(size_t columns) const {
    return any_number && numbers_only && (cells == columns || (cells == columns + 1 && last_empty));
  }
};
RowCells CountRowCells(std::string_view normalized, char separator);

// The fields of a header line split at the separator: blanks around a field and a pair of quotes
// around it removed (a doubled quote inside is one quote); quotes hold a field together; every
// separator counts, also one at the end.
std::vector<std::string> SeparatedFields(std::string_view line, char separator);

// The text between a pair of quotes: a doubled quote character in it is one ("say ""hi""" holds
// say "hi").
std::string Unquoted(std::string_view inner, char quote);

// Whether every cell of the line (split at the separator, a separator at its very end adding none)
// begins with a letter: a line of names, as spreadsheets write above their columns (Ch1;Ch2;Ch3),
// though its cells hold digits.
bool BeginsWithLetters(std::string_view line, char separator);

}  // namespace qv::app
