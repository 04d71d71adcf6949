// Importing a measurement stored as column text (one sample a line, one number a column, optionally
// a line of names and a line of units before the numbers) as a new measurement of a document.
//
// TTextMeasurement finds the number of columns from a line in the middle of the file, the first data
// line, and the names and units in the lines before it; it accepts tab, blank, comma or semicolon
// separated columns, decimal commas and Fortran-style exponents. What separates the columns is decided
// once for the whole text (text_cells.h), as most of its lines of numbers separate them: in a tab,
// semicolon or comma text an empty cell keeps its column, a column empty in every row is left out
// (EmptyColumnsNotice names it), a first line whose cells all begin with a letter names the columns,
// and a comma between digits is a decimal comma unless commas separate the columns; a text whose
// rows read their commas the other way, or with a cell of more than one number, is refused with the
// line. Names and units are read as UTF-8 or as the code page's single bytes, whichever they fit.
// ImportTextMeasurement makes one f64 signal a column; a first column with a constant step becomes
// a computed time signal.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/exchange/text_cells.h"

namespace qv {
class Document;
}

namespace qv::app {

// One column of a text measurement.
class TTextMeasurementSignal {
 public:
  explicit TTextMeasurementSignal(uint32_t index) : Index(index) {}
  // The step when the smallest and the largest step differ by at most 1e-10 (their mean), else 0.0.
  double ConstantStep() const;
  double FirstValue() const { return First; }
  // "Signal" and the column number counted from 1.
  std::string DefaultName() const;

  uint32_t Index;
  std::optional<std::string> Name;
  std::optional<std::string> Unit;
  double First = 0.0, Previous = 0.0, Current = 0.0;
  double Minimum = 1e99, Maximum = -1e99;
  double MinimumStep = 1e99, MaximumStep = -1e99;
  bool Rising = true, Falling = true, Strict = true;
};

class TTextMeasurement {
 public:
  TTextMeasurement() = default;
  ~TTextMeasurement() { Close(); }
  TTextMeasurement(const TTextMeasurement&) = delete;
  TTextMeasurement& operator=(const TTextMeasurement&) = delete;

  // Analyses the file and leaves it at the first data line; false when it cannot be read as a
  // measurement (unreadable, fewer than 2 lines, a line of 65536 bytes or more, fewer than 2 columns,
  // no data line), and Failure() then says which, as the end of a sentence on the file ("is empty").
  // row_block, when given, gets the samples the statistics read, in file order and in blocks: rows
  // rows of Columns().size() values each, so that a caller can take them from this one parse.
  using RowBlockSink = std::function<void(const double* values, size_t rows)>;
  bool Open(const std::string& file_name, const RowBlockSink& row_block = {});
  // Reads the next data line into the columns' current values; false at the end of the file.
  bool ReadNextRow();
  // Back to the first data line; false when the file has no samples.
  bool RewindToData();
  void Close();
  const std::string& Failure() const { return failure_; }

  uint32_t LineCount() const { return line_count_; }
  uint32_t FirstDataLine() const { return first_data_line_; }
  uint64_t SampleCount() const { return sample_count_; }
  std::vector<TTextMeasurementSignal>& Columns() { return columns_; }
  const std::vector<TTextMeasurementSignal>& Columns() const { return columns_; }
  // A name or unit of a UTF-8 text that the suite's texts cannot hold, as the file spells it; the
  // column was left with its default name or without a unit.
  struct UnkeptName {
    uint32_t column;
    bool is_name;  // else the unit
    std::string spelling;
  };
  const std::vector<UnkeptName>& UnkeptNames() const { return unkept_names_; }
  // A column of the file without a number in any row (its cells all empty): left out of Columns(),
  // whose columns keep their numbers in the file (Index).
  struct EmptyColumn {
    uint32_t column;
    std::optional<std::string> name;
  };
  const std::vector<EmptyColumn>& EmptyColumns() const { return empty_columns_; }
  // The column of the file with that index, null when it was left out.
  const TTextMeasurementSignal* ColumnOfFile(uint32_t index) const;

  // What separates the columns, decided for the whole text by Open.
  TextSeparator Separator() const { return separator_; }

  // Line-level steps, public for the tests.
  // Exponent letters to "E"; commas before digits to points where the text's commas are decimal
  // commas.
  static std::string NormalizeNumbers(const std::string& line, TextSeparator separator);
  // The numbers of a normalised line, scanned as the C library reads them.
  static std::vector<double> Numbers(const std::string& normalized);
  // The fields of a header line: split at tabs when it has one, else at whitespace, "," and ";".
  static std::vector<std::string> Fields(const std::string& line);

 private:
  void Rewind();
  // Closes the file and keeps the reason; false.
  bool Fail(std::string reason);
  // Fail with the system's reason for the read or open that failed last ("cannot be read: ...").
  bool FailReading();
  bool ReadLine();
  static void NormalizeInto(std::string_view line, std::string& work, TextSeparator separator);
  std::string_view Line() const { return {line_data_, line_size_}; }
  // The current line into the columns; the number of numbers it held (in a tab, semicolon or comma
  // text: of cells with a number). A column without a number in the line keeps its value. A line
  // without numbers (blank, or text) is no sample and changes nothing. line_commas_ gets the line's
  // own use of its commas.
  size_t ParseRow();
  // The numbers of the line fill the columns in their order.
  size_t ParseNumbers();
  // Each cell gives its first number to its column; an empty cell gives none. A line without the
  // separator is read as ParseNumbers reads it.
  size_t ParseCells(char separator);
  // The number of a cell (a column of the file) to its column.
  void Give(size_t cell, double value) {
    if (cell_column_.empty()) {
      columns_[cell].Current = value;
      if (never_given_ > 0) NoteGiven(cell);
    } else if (const uint32_t to = cell_column_[cell]; to != kLeftOut) {
      columns_[to].Current = value;
    }
  }
  // Notes that a row gave the column a number.
  void NoteGiven(size_t column);
  // Leaves the columns out that no row gave a number; false when fewer than two remain.
  bool LeaveOutEmptyColumns();
  // False (failure set) when the row just parsed reads its commas otherwise than the text.
  bool AgreeOnCommas();
  // "separates its columns with ..." and the line that shows it, to begin a refusal.
  std::string SeparatorsTold() const;
  void GatherStatistics(const double* values, size_t rows, uint64_t first);

  // The steps of Open, each false when the file is no measurement.
  // What the counting pass learns of the lines besides their number and length: where each block it
  // read starts in the file with the line feeds before it (a line is found from there without reading
  // the file up to it again), and the first line that is not empty (-1: none).
  struct LineCensus {
    std::vector<std::pair<off_t, uint64_t>> block_starts;
    int64_t first_non_empty = -1;
  };
  // Counts the lines and their longest; sets the line count and the block size.
  bool CountLines(LineCensus& census);
  // Counts the columns on a data line in the middle of the file and makes them; decides what
  // separates them.
  bool CountColumns(const LineCensus& census);
  // The separator of the text: the first line from the middle one (middle_line) on that tells it,
  // else the first before it, else the first line that is not empty (its names), else blanks.
  // Leaves the reading anywhere.
  bool DecideSeparator(const LineCensus& census, uint64_t middle_line);
  // The first line with one number a column.
  bool FindFirstDataLine();
  // The columns' names and units from the lines before the first data line.
  void ReadNamesAndUnits();
  // Parses every sample into the columns' statistics and hands the rows to row_block; false when
  // the rows read their commas two ways.
  bool GatherSamples(const RowBlockSink& row_block);
  // Whether the current line is a row of the text: one number a column or, where the line holds the
  // text's separator, one cell a column with a number in every cell that is not empty.
  bool HoldsRow();
  // The columns the current line gives values to, where it holds the text's separator (else 0, as
  // for a line that is no row).
  size_t ColumnsInLine();
  bool LineHoldsDigit() const;
  // Whether the current line holds the separator of a tab, semicolon or comma text.
  bool LineHoldsSeparator() const;
  // The fields of a header line, split as the text separates its columns.
  std::vector<std::string> HeaderFields(std::string_view line) const;
  // Moves the reading to the start of the line; false when the file ends before it.
  bool SeekLine(const LineCensus& census, uint64_t line);
  // The numbers the current line holds once normalised (0 for a blank line).
  size_t NumbersInLine();

  std::FILE* file_ = nullptr;
  std::vector<char> stream_buffer_;
  uint32_t line_count_ = 0;
  uint32_t lines_read_ = 0;
  uint32_t first_data_line_ = 0;
  uint64_t sample_count_ = 0;
  std::vector<UnkeptName> unkept_names_;
  bool file_utf8_ = false;  // every byte of the file belongs to a well-formed UTF-8 sequence
  // Lines with carriage returns are copied here without them.
  std::string line_;
  // Lines are cut out of this block of the file: [block_pos_, block_end_) is not read yet. A NUL
  // follows the bytes read, so that a number at the very end can be read by the C library.
  std::unique_ptr<char[]> block_;
  size_t block_size_ = 0;
  size_t block_pos_ = 0;
  size_t block_end_ = 0;
  bool block_returns_ = false;  // the block holds a carriage return
  bool block_plain_ = false;    // the block holds nothing the normalisation changes
  // The current line (in the block or in line_), without its line feed; parsing may change it.
  char* line_data_ = nullptr;
  size_t line_size_ = 0;
  bool line_plain_ = false;
  std::string work_;  // the current line with its numbers normalised
  std::vector<TTextMeasurementSignal> columns_;
  // The columns of the file (cells of a row), and, once empty ones were left out, the column each
  // goes to.
  size_t cells_ = 0;
  static constexpr uint32_t kLeftOut = UINT32_MAX;
  std::vector<uint32_t> cell_column_;
  std::vector<EmptyColumn> empty_columns_;
  // The cell of the line ParseRow parsed last that held more than one number (npos: none).
  size_t crowded_cell_ = std::string::npos;
  // The tabs or semicolons that separate the numbers of that line where it lacks the text's own.
  std::optional<TextSeparator> other_separator_;
  // What separates the columns, and the line (counted from 1; 0: none) that told it.
  TextSeparator separator_ = TextSeparator::kBlank;
  uint32_t separator_line_ = 0;
  CommaUse line_commas_ = CommaUse::kNone;  // of the line ParseRow parsed last
  std::optional<TextSeparator> line_separator_;  // that line's own, where it holds commas
  // The columns that no row has given a number yet, while there are some.
  std::vector<bool> given_;
  size_t never_given_ = 0;
  std::string failure_;
};

// What a text measurement holds, said after a text that is none.
inline constexpr char kColumnTextForm[] =
    "A column text measurement holds a line of numbers for each sample, two columns at least (the first may "
    "be the time), below at most a line of names and a line of units.";

// The sentence that says which names and units of the text could not be kept as spelled and what the
// signals are called instead; empty when every one was kept.
std::string UnkeptNamesNotice(const TTextMeasurement& text);

// The sentence that says which columns of the text were empty in every row and left out; empty when
// none was.
std::string EmptyColumnsNotice(const TTextMeasurement& text);

// The sentence that says why file_name was not imported, from TTextMeasurement::Failure().
std::string TextImportFailure(const std::string& file_name, const std::string& failure);

// Adds the file as a new measurement to the document, which becomes modified; false (nothing added,
// error set) when the file does not exist, is no column text, has no samples, holds more data than a measurement can
// address, or its samples find no room on the disk. First removes the stale temporary files that
// killed imports left.
// notice, when given, receives EmptyColumnsNotice's and UnkeptNamesNotice's sentences.
bool ImportTextMeasurement(Document& document, const std::string& file_name, std::string* error = nullptr,
                           std::string* notice = nullptr);

// The batch conversion: imports the text into a new document and saves it safely as output (the input
// with the extension ".krx" when output is empty). Refuses to overwrite the input. Returns the exit code
// (0 on success); error receives the reason of a failure.
int ConvertTextMeasurement(const std::string& input, const std::string& output, std::string* error = nullptr,
                           std::string* notice = nullptr);

}  // namespace qv::app
