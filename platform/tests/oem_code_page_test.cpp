// OEM (code page 850) and ANSI (Windows-1252) conversion: exact for every character both pages
// hold, checked against the C library's own converters; look-alikes for the rest.
#include "platform/oem_code_page.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

namespace {

// The byte that the C library's converter gives for one byte, or none when the target page has no
// such character (or the converter is missing).
std::optional<unsigned char> LibraryConversion(const char* from, const char* to, unsigned char byte) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  char in[1] = {static_cast<char>(byte)};
  char out[8];
  char* inPointer = in;
  char* outPointer = out;
  size_t inLeft = 1, outLeft = sizeof out;
  size_t done = iconv(cd, &inPointer, &inLeft, &outPointer, &outLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1) || outPointer - out != 1) return std::nullopt;
  return static_cast<unsigned char>(out[0]);
}

bool HaveLibraryConverters() {
  for (const char* name : {"CP850", "CP1252"}) {
    iconv_t cd = iconv_open(name, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
  }
  return true;
}

unsigned char Convert(void (*conversion)(char*, size_t), unsigned char byte) {
  char c = static_cast<char>(byte);
  conversion(&c, 1);
  return static_cast<unsigned char>(c);
}

TEST(OemCodePage, SharedCharactersMatchTheLibraryConverters) {
  if (!HaveLibraryConverters()) GTEST_SKIP() << "no CP850/CP1252 converters installed";
  int exact = 0;
  for (int byte = 0; byte < 256; ++byte) {
    auto b = static_cast<unsigned char>(byte);
    if (auto ansi = LibraryConversion("CP850", "CP1252", b)) {
      EXPECT_EQ(Convert(qv::OemToAnsiInPlace, b), *ansi) << "OEM byte " << byte;
      ++exact;
    }
    if (auto oem = LibraryConversion("CP1252", "CP850", b)) {
      EXPECT_EQ(Convert(qv::AnsiToOemInPlace, b), *oem) << "ANSI byte " << byte;
    }
  }
  EXPECT_GE(exact, 128 + 96);  // ASCII, all of Latin-1 and the florin sign
}

TEST(OemCodePage, LatinCharactersSurviveARoundTrip) {
  for (int byte = 0; byte < 256; ++byte) {
    if (byte >= 0x80 && byte < 0xA0) continue;  // the typographic block has no OEM counterpart
    auto b = static_cast<unsigned char>(byte);
    EXPECT_EQ(Convert(qv::OemToAnsiInPlace, Convert(qv::AnsiToOemInPlace, b)), b) << byte;
  }
}

TEST(OemCodePage, MissingCharactersBecomeLookAlikes) {
  struct Case {
    void (*conversion)(char*, size_t);
    std::string in, out;
  } cases[] = {
      {qv::OemToAnsiInPlace, "\xDA\xC4\xBF\xB3 \xB3\xC0\xC4\xD9", "+-+| |+-+"},  // a single-line frame
      {qv::OemToAnsiInPlace, "\xC9\xCD\xBB\xBA\xB0\xDB\xD5", "+=+|##i"},
      {qv::OemToAnsiInPlace, "Gr\x81\xE1" "e", "Gr\xFC\xDF" "e"},               // umlaut and sharp s
      {qv::AnsiToOemInPlace, "\x93" "a\x94 \x96 \x85 \x80 \x81", "\"a\" - . E ?"},
      {qv::AnsiToOemInPlace, "Gr\xFC\xDF" "e", "Gr\x81\xE1" "e"},
      {qv::AnsiToOemInPlace, std::string("a\0b", 3), std::string("a\0b", 3)},  // zero bytes are kept
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    c.conversion(text.data(), text.size());
    EXPECT_EQ(text, c.out);
  }
}

}  // namespace
