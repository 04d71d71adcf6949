#include "platform/desktop_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows_1252.h"

namespace qv {
namespace {

// Names as users give them: every one comes back as spelled, what the code page holds is its byte.
TEST(DesktopText, NamesCrossIntoTextsAndBackAsSpelled) {
  struct Case {
    std::string name, text;
  };
  for (const Case& c : std::vector<Case>{
           {"Pr\xC3\xBC" "fstand", "Pr\xFC" "fstand"},
           {"Karte \xC3\xBC \xE6\xB8\xAC\xE5\xAE\x9A \xF0\x9F\x9A\x97",  // Karte ü 測定 🚗
            "Karte \xFC \x81\xE6\xB8\xAC\x81\xE5\xAE\x9A \x81\xF0\x9F\x9A\x97"},
           {"\xE2\x82\xAC.krx", "\x80.krx"},
           {"plain", "plain"},
           {"\xC3\x82\xC2\xB0", "\xC2\xB0"},      // "Â°", whose bytes would spell "°" as UTF-8
       }) {
    EXPECT_EQ(TextFromDesktopName(DesktopName(c.name)), c.text) << c.name;
    EXPECT_EQ(DesktopNameFromText(TextFromDesktopName(DesktopName(c.name))).spelling(), c.name) << c.name;
  }
  // A name of single bytes (no UTF-8) stays as it is and reads as the code page spells it.
  EXPECT_EQ(TextFromDesktopName(DesktopName("Dr\xFC" "cke")), "Dr\xFC" "cke");
  EXPECT_EQ(DesktopNameFromText("Pr\xFC" "f").spelling(), "Pr\xC3\xBC" "f");
}

// A text of the suite has one reading: only a kept character behind its mark is read from UTF-8
// bytes, so code-page characters whose bytes would spell UTF-8 ("Ã¼", "æ¸¬", "ß”") stay as typed.
TEST(DesktopText, KeptTextsShowTheirNamesAndComeBackAsTheyWere) {
  for (const std::string text : {"Pr\xFC" "f \x81\xE6\xB8\xAC\x81\xE5\xAE\x9A \x81\xF0\x9F\x9A\x97", "\xC3\xBC \x80",
                                 "M\xE6\xB8\xAC Ma\xDF\x94", "\x81\x81\xE6\xB8\xAC", "\x81", "plain"})
    EXPECT_EQ(KeptTextFromUtf8(Utf8FromKeptText(text)), text) << text;
  EXPECT_EQ(Utf8FromKeptText("Pr\xFC" "f \x81\xE6\xB8\xAC"), "Pr\xC3\xBC" "f \xE6\xB8\xAC");
  EXPECT_EQ(Utf8FromKeptText("\xC3\xBC"), "\xC3\x83\xC2\xBC");
  EXPECT_EQ(Utf8FromKeptText("M\xE6\xB8\xAC Ma\xDF\x94"), "M\xC3\xA6\xC2\xB8\xC2\xAC Ma\xC3\x9F\xE2\x80\x9D");
  // A mark before a character the code page holds is no kept character.
  EXPECT_EQ(Utf8FromKeptText("\x81\xC3\xBC"), "\xC2\x81\xC3\x83\xC2\xBC");
}

// A field shows a text as labels do and gives back what the user made of it: what the edit left
// alone keeps its bytes, even where the shown character would read back as other bytes.
TEST(DesktopText, AnEditedFieldKeepsTheBytesOfWhatTheEditLeftAlone) {
  struct Case {
    const char* what;
    std::string before, edited, text;
  };
  const std::string kept = "Imported from \"\x81\xE6\xB8\xAC\x81\xE5\xAE\x9A/d\xFC.txt\"";  // "測定/dü.txt"
  const std::string shown = Utf8FromKeptText(kept);
  for (const Case& c : std::vector<Case>{
           {"unchanged", kept, shown, kept},
           {"added at the end", kept, shown + "!", kept + "!"},
           {"added in front", kept, "\xC3\xA4" + shown, "\xE4" + kept},
           {"edited in the middle", kept, "Imported to" + shown.substr(13), "Imported to" + kept.substr(13)},
           {"a kept character removed", kept, "Imported from \"\xE5\xAE\x9A/d\xC3\xBC.txt\"",
            "Imported from \"\x81\xE5\xAE\x9A/d\xFC.txt\""},
           {"a kept character moved", kept, "Imported from \"\xE5\xAE\x9A\xE6\xB8\xAC/d\xC3\xBC.txt\"",
            "Imported from \"\x81\xE5\xAE\x9A\x81\xE6\xB8\xAC/d\xFC.txt\""},
           // "Ã¼" typed in the code page shows as typed, whatever its bytes would spell as UTF-8.
           {"code-page characters that would spell UTF-8", "x\xC3\xBC", "x\xC3\x83\xC2\xBCy", "x\xC3\xBCy"},
           {"the character they would spell typed", "x\xC3\xBC", "x\xC3\x83\xC2\xBC\xC3\xBC", "x\xC3\xBC\xFC"},
           {"typed in front of a kept tail", "x\x81\xE6\xB8\xAC", "yx\xE6\xB8\xAC", "yx\x81\xE6\xB8\xAC"},
           {"plain text", "Ma\xDF", "Ma\xC3\x9F" "e", "Ma\xDF" "e"},
           {"emptied", kept, "", ""},
           {"from nothing", "", "\xE2\x82\xAC 1", "\x80 1"},
           {"a repeated letter removed", "aaa", "aa", "aa"},
           // Typed in front, the rest is the unchanged tail: its bytes stay as they were, however
           // the characters showed.
           {"typed in front of code-page characters", "x\xC3\xBC", "y" + Utf8FromKeptText("x\xC3\xBC"), "yx\xC3\xBC"},
       }) {
    EXPECT_EQ(TextFromEditedDisplay(c.before, c.edited), c.text) << c.what;
  }
}

// Every text shows as characters that read back as its own bytes, so what an edit leaves alone keeps
// its bytes: all texts of one and two bytes, and all of four bytes made of ASCII, kept-character marks,
// undefined code-page bytes and the bytes UTF-8 sequences begin and go on with.
TEST(DesktopText, EveryShortTextKeepsItsBytesAroundAnEdit) {
  std::vector<std::string> texts;
  for (int a = 0; a < 256; ++a) {
    texts.emplace_back(1, static_cast<char>(a));
    for (int b = 0; b < 256; ++b) texts.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  const char alphabet[] = "a\x81\x8D\x80\xC2\xC3\xBC\xE6\xB8\xF0\x9F\xED\xA0";
  for (const char a : std::string_view(alphabet))
    for (const char b : std::string_view(alphabet))
      for (const char c : std::string_view(alphabet))
        for (const char d : std::string_view(alphabet)) texts.push_back({a, b, c, d});
  size_t wrong = 0;
  const auto expect = [&](const std::string& before, const std::string& edited, const std::string& text) {
    if (TextFromEditedDisplay(before, edited) != text && ++wrong <= 5)
      ADD_FAILURE() << "\"" << before << "\" edited to \"" << edited << "\" stores \""
                    << TextFromEditedDisplay(before, edited) << "\"";
  };
  for (const std::string& text : texts) {
    const std::string shown = Utf8FromKeptText(text);
    expect(text, shown, text);
    expect(text, "y" + shown, "y" + text);
    expect(text, shown + "\xC3\xBC", text + "\xFC");
    // Between the two bytes of a text of two, which are two characters (a mark before one byte keeps
    // no character).
    if (text.size() == 2)
      expect(text, Utf8FromKeptText(text.substr(0, 1)) + "\xE6\xB8\xAC" + Utf8FromKeptText(text.substr(1)),
             text.substr(0, 1) + "\x81\xE6\xB8\xAC" + text.substr(1));
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(DesktopText, FileTextsBecomeSuiteTextsOnlyWhenEveryCharacterHolds) {
  EXPECT_EQ(SuiteTextFromFileText("Druck \xC3\xA4 \xC2\xB0" "C"), "Druck \xE4 \xB0" "C");
  EXPECT_EQ(SuiteTextFromFileText(""), "");
  for (const char* lost : {"\xE9\x80\x9F\xE5\xBA\xA6", "\xF0\x9F\x9A\x97speed", "\xCE\xA9"})
    EXPECT_FALSE(SuiteTextFromFileText(lost)) << lost;
}

TEST(DesktopText, TextFilesAreUtf8WhenMarkedOrValidBeyondAscii) {
  struct Case {
    std::string bytes, content;
    bool utf8, mark;
  };
  for (const Case& c : std::vector<Case>{
           {"\xEF\xBB\xBFUnit=\"\xC2\xB0" "C\"", "Unit=\"\xC2\xB0" "C\"", true, true},
           {"\xEF\xBB\xBF" "ascii", "ascii", true, true},
           {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e", true, false},
           {"Gr\xFC\xDF" "e", "Gr\xFC\xDF" "e", false, false},
           {"ascii only", "ascii only", false, false},
           {"\xC3\xBC then \xFC", "\xC3\xBC then \xFC", false, false},  // one stray byte: single-byte
       }) {
    const TextFileBytes file = DecodeTextFile(c.bytes);
    EXPECT_EQ(file.content, c.content) << c.bytes;
    EXPECT_EQ(file.utf8, c.utf8) << c.bytes;
    EXPECT_EQ(file.byte_order_mark, c.mark) << c.bytes;
  }
}

}  // namespace
}  // namespace qv
