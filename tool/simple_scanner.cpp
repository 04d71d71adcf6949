/*
 * Reads words from a file one line at a time. NextWord passes over skip characters, pulls in
 * further lines through ReadLine until one has text left, then cuts a word and moves rest past it.
 * The C functions wrap this state, turning a null scanner or an exception into an empty result.
 * GetLine and EraseLine act on what the last NextWord left of the line.
 */
#include "tool/simple_scanner.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "tool/escape.h"

struct tbSimpleScanner {
  std::FILE* file = nullptr;
  char stream_buffer[64 * 1024];
  std::string line;  // the current line; the rest starts at rest
  size_t rest = 0;
  std::string word;
  bool quotedWords = true;  // words opening with a quote are escaped literals

  ~tbSimpleScanner() {
    if (file) std::fclose(file);
  }

  // Reads the next line up to LF, CR or the end; the ending byte is consumed, not stored. False when
  // the file was already at its end.
  bool ReadLine() {
    // A CR LF pair yields an extra empty line here, which NextWord passes over like other blank
    // lines.
    line.clear();
    rest = 0;
    int c = std::getc(file);
    if (c == EOF) return false;
    while (c != EOF && c != '\n' && c != '\r') {
      line.push_back(static_cast<char>(c));
      c = std::getc(file);
    }
    return true;
  }

  // strchr also finds the set's own terminator, so a zero byte must be excluded first.
  static bool IsIn(const char* set, char c) { return c != 0 && std::strchr(set, c) != nullptr; }

  void Skip(const char* skip) {
    while (rest < line.size() && IsIn(skip, line[rest])) ++rest;
  }

  const char* NextWord(const char* skip, const char* stop, int32_t max_length) {
    word.clear();
    Skip(skip);
    while (rest >= line.size()) {
      if (!ReadLine()) return word.c_str();
      Skip(skip);
    }
    const char* start = line.data() + rest;
    const size_t available = line.size() - rest;
    // Stop characters and max_length do not apply to quoted words.
    if (quotedWords && (*start == '\'' || *start == '"')) {
      const uint32_t close = cstr_len(start, static_cast<int32_t>(std::min<size_t>(available, INT32_MAX)));
      // Without a closing quote cstr_len gives the whole length, so the word runs to the line's
      // end.
      const bool closed = close < available;
      const size_t inner = closed ? close - 1 : available - 1;
      word.assign(inner + 1, '\0');
      uint32_t produced = 0;
      cstr_to_str(word.data(), static_cast<uint32_t>(inner + 1), &produced, start + 1, static_cast<int32_t>(inner));
      word.resize(produced);
      rest += closed ? close + 1 : available;
      return word.c_str();
    }
    // A stop character stays unread: with skip " =" and stop "=", "b=3" gives "b", then "3".
    size_t n = 0;
    while (n < available && !IsIn(stop, start[n]) && (max_length < 0 || n < static_cast<size_t>(max_length))) ++n;
    word.assign(start, n);
    rest += n;
    return word.c_str();
  }
};

extern "C" {

tbSimpleScanner* tbSimpleScannerCreate(const char* fileName) {
  if (!fileName) return nullptr;
  auto* sc = new (std::nothrow) tbSimpleScanner();
  if (!sc) return nullptr;
  sc->file = std::fopen(fileName, "rb");
  if (!sc->file) {
    delete sc;
    return nullptr;
  }
  // Must come before the first read.
  std::setvbuf(sc->file, sc->stream_buffer, _IOFBF, sizeof sc->stream_buffer);
  return sc;
}

void tbSimpleScannerDestroy(tbSimpleScanner* sc) { delete sc; }

const char* tbSimpleScannerNextWord(tbSimpleScanner* sc, const char* skipChars, const char* stopChars,
                                    int32_t maxLength) {
  if (!sc) return "";
  try {
    return sc->NextWord(skipChars ? skipChars : "", stopChars ? stopChars : "", maxLength);
  } catch (...) {
    sc->word.clear();
    return "";
  }
}

const char* tbSimpleScannerGetWord(tbSimpleScanner* sc) { return sc ? sc->word.c_str() : ""; }

const char* tbSimpleScannerGetLine(tbSimpleScanner* sc) { return sc ? sc->line.c_str() + sc->rest : ""; }

void tbSimpleScannerEraseLine(tbSimpleScanner* sc) {
  if (sc) sc->rest = sc->line.size();
}

}  // extern "C"
