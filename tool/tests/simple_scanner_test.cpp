/*
 * Checks how a scanner cuts words from a text file, given the characters to skip before a word,
 * those that end it and a length limit. The fixture writes the text to a scratch file, opens a
 * scanner on it and destroys the scanner after the test. The calls share one reading position, so
 * the order of the expectations matters: fetching a word moves it, reading the rest of the line
 * does not, and erasing the line drops that rest.
 */
#include "tool/simple_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/safe_file.h"
#include "testing/scratch_directory.h"

namespace {

using qv::testing::ScratchDirectory;

class SimpleScanner : public ::testing::Test {
 protected:
  // Call it once per test, because TearDown destroys just the scanner that sc_ held last.
  tbSimpleScanner* Open(const std::string& text) {
    const std::string path = dir_.File("scan.txt");
    EXPECT_TRUE(qv::ReplaceFileContents(path, text));
    sc_ = tbSimpleScannerCreate(path.c_str());
    EXPECT_NE(sc_, nullptr);
    return sc_;
  }
  void TearDown() override { tbSimpleScannerDestroy(sc_); }

  std::vector<std::string> Words(const char* skip, const char* stop, int32_t max_length, int count) {
    std::vector<std::string> words;
    for (int i = 0; i < count; ++i) words.push_back(tbSimpleScannerNextWord(sc_, skip, stop, max_length));
    return words;
  }

  ScratchDirectory dir_;
  tbSimpleScanner* sc_ = nullptr;
};

using WordList = std::vector<std::string>;

TEST_F(SimpleScanner, StopCharacterNotSkippedStaysInFront) {
  Open("  abc,def\n");
  // The comma ends "abc" but is not skipped, so the next call stops at once with an empty word and
  // does not advance.
  EXPECT_EQ(Words(" \t", " \t,", -1, 3), (WordList{"abc", "", ""}));
  EXPECT_STREQ(tbSimpleScannerGetLine(sc_), ",def");
}

TEST_F(SimpleScanner, StopCharacterAlsoSkipped) {
  Open("  abc,def\n");
  // Here the comma is passed before "def", and the third word is empty because the file has ended.
  EXPECT_EQ(Words(" \t,", " \t,", -1, 3), (WordList{"abc", "def", ""}));
}

TEST_F(SimpleScanner, WordLimit) {
  Open("abcd\n");
  EXPECT_STREQ(tbSimpleScannerNextWord(sc_, " ", " ", 2), "ab");
  EXPECT_STREQ(tbSimpleScannerGetLine(sc_), "cd");
  EXPECT_STREQ(tbSimpleScannerGetWord(sc_), "ab");
}

TEST_F(SimpleScanner, QuotedWordsAreDecoded) {
  Open("\"a\\nb\" ,x\n'un\\x41closed, to the end\n");
  EXPECT_EQ(std::string(tbSimpleScannerNextWord(sc_, " ", " ,", 1)), "a\nb");  // limit and stops do not apply
  EXPECT_STREQ(tbSimpleScannerGetLine(sc_), " ,x");
  tbSimpleScannerEraseLine(sc_);
  EXPECT_STREQ(tbSimpleScannerNextWord(sc_, " ", " ", -1), "unAclosed, to the end");
  EXPECT_STREQ(tbSimpleScannerGetLine(sc_), "");
}

TEST_F(SimpleScanner, LinesBlankLinesAndTheEnd) {
  Open("one two\r\n\r\n\n  three\nfour five");
  // Line ends are not part of a word, blank lines are passed over, and "five" is found without a
  // line feed after it.
  EXPECT_EQ(Words(" ", " ", -1, 6), (WordList{"one", "two", "three", "four", "five", ""}));
  EXPECT_STREQ(tbSimpleScannerNextWord(sc_, " ", " ", -1), "");
}

TEST_F(SimpleScanner, EraseLineMovesToTheNextLine) {
  Open("a b c\nd e\n");
  EXPECT_STREQ(tbSimpleScannerGetWord(sc_), "");
  EXPECT_STREQ(tbSimpleScannerGetLine(sc_), "");
  tbSimpleScannerEraseLine(sc_);  // before the first line: nothing
  EXPECT_STREQ(tbSimpleScannerNextWord(sc_, " ", " ", -1), "a");
  tbSimpleScannerEraseLine(sc_);
  EXPECT_EQ(Words(" ", " ", -1, 3), (WordList{"d", "e", ""}));
}

TEST(SimpleScannerCreation, MissingFileAndNullScanner) {
  EXPECT_EQ(tbSimpleScannerCreate("/nonexistent/dir/file.txt"), nullptr);
  EXPECT_EQ(tbSimpleScannerCreate(nullptr), nullptr);
  EXPECT_STREQ(tbSimpleScannerNextWord(nullptr, " ", " ", -1), "");
  EXPECT_STREQ(tbSimpleScannerGetWord(nullptr), "");
  EXPECT_STREQ(tbSimpleScannerGetLine(nullptr), "");
  tbSimpleScannerEraseLine(nullptr);
  tbSimpleScannerDestroy(nullptr);
}

}  // namespace
