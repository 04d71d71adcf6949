/*
 * Checks lists stored in a section of a text file as numbered entries such as Def0 and Def1, with
 * their count in DefCount. Naming a list determines its count, from the count key if there is one
 * and otherwise by searching for the highest entry. Writing an entry beyond the count raises both
 * the count and the key. The list refers to the file without owning it, so the file is destroyed
 * separately, and the saved bytes are compared after the file wrapper has gone out of scope.
 */
#include "tool/text_file_list.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/safe_file.h"
#include "testing/scratch_directory.h"

namespace {

using qv::testing::ScratchDirectory;

std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  qv::ReadWholeFile(path, bytes);
  return bytes;
}

// The file and its use of sections must be set before the list is named, because naming is the
// step that works out the count.
int32_t CountOf(const std::string& path, const char* section) {
  tbTextFile tf = tbTextFileCreateFromFileName(path.c_str());
  tbTextFileSetUseSections(tf, true);
  tbTextFileList* list = tbTextFileListCreate();
  list->file = tf;
  tbTextFileListSetName(list, section, "Def");
  int32_t count = list->count;
  tbTextFileListDestroy(list);
  tbTextFileDestroy(tf);
  return count;
}

// Without a count key the search starts at the number of lines minus one and goes down; the count
// is the index found plus one. With six lines it starts at 5 and finds Def4, giving 5. With four
// it starts at 3, so Def4 is missed and Def1 gives 2.
TEST(TextFileList, CountFromTheCountKeyOrBySearching) {
  ScratchDirectory dir;
  struct Case {
    const char* name;
    const char* text;
    int32_t count;
  } cases[] = {
      {"count key wins", "[S]\nDefCount=3\nDef5=x\n", 3},
      {"count key with blanks and sign", "[S]\nDefCount=  +7xyz\n", 7},
      {"count key not a number", "[S]\nDefCount=abc\nDef0=x\n", 0},
      {"six lines searched from index 5", "[S]\nDef0=a\nDef1=b\nDef4=c\nother=1\nmore=2\n", 5},
      {"four lines searched from index 3", "[S]\nDef0=a\nDef1=b\nDef4=c\n", 2},
      {"leading zeros and a plain name", "[S]\nDef03=x\nDEF=y\na\nb\nc\n", 4},
      {"only the first section of the name", "[S]\nDef0=a\n[S]\nDef2=b\nx\ny\n", 1},
      {"an index beyond every entry", "[S]\nDef99999999999=a\nDef1=b\nx\n", 2},
      {"no entries", "[S]\nother=1\n", 0},
      {"section missing", "[T]\nDef0=a\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("list.ini");
    ASSERT_TRUE(qv::ReplaceFileContents(path, c.text));
    EXPECT_EQ(CountOf(path, "S"), c.count);
  }
}

TEST(TextFileList, WritingKeepsTheCountKeyInStep) {
  ScratchDirectory dir;
  const std::string path = dir.File("w.ini");
  ASSERT_TRUE(qv::ReplaceFileContents(path, "[Other]\na=1\n[S]\nDefCount=5\n"));
  {
    tTextFile file(path.c_str());
    file.SelectSection("S");
    tTextFileList list(file, "Def");
    EXPECT_STREQ(list.name(), "Def");
    EXPECT_EQ(list.count(), 5);
    EXPECT_TRUE(list.WriteString(2, "two"));
    EXPECT_EQ(list.count(), 5);
    EXPECT_TRUE(list.WriteString(7, "seven"));
    // Index 7 lies beyond the count of 5, so the count becomes 7 + 1, while index 2 above left it
    // unchanged.
    EXPECT_EQ(list.count(), 8);
    EXPECT_STREQ(list.GetString(7), "seven");
    EXPECT_STREQ(list.GetString(3, "none"), "none");
    EXPECT_FALSE(list.WriteString(INT32_MAX, "x"));  // one more than that does not fit the count
  }
  // The count key is updated in its place, the new entries follow it, and the line feeds of the
  // input are saved as CR LF.
  EXPECT_EQ(ReadFileBytes(path), "[Other]\r\na=1\r\n[S]\r\nDefCount=8\r\nDef2=two\r\nDef7=seven\r\n");
}

// The file does not exist at first either; it is created along with the section.
TEST(TextFileList, FirstEntryOfAMissingSectionAddsIt) {
  ScratchDirectory dir;
  const std::string path = dir.File("m.ini");
  {
    tTextFile file(path.c_str());
    file.SelectSection("Ports");
    tTextFileList list(file, "Def");
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(list.WriteString(0, "value"));
    EXPECT_EQ(list.count(), 1);
  }
  {
    tTextFile file(path.c_str());
    file.SelectSection("Ports");
    tTextFileList list(file, "Def");  // destroying the list leaves the file with its holder
  }
  EXPECT_EQ(ReadFileBytes(path), "[Ports]\r\nDefCount=1\r\nDef0=value\r\n");
}

TEST(TextFileList, NullAndNamelessLists) {
  tbTextFileList* list = tbTextFileListCreate();
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(tbTextFileListGetName(list), "");
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->file, nullptr);
  tbTextFileListSetName(list, "S", nullptr);
  EXPECT_STREQ(tbTextFileListGetName(list), "");
  tbTextFileListDestroy(list);
  tbTextFileListDestroy(nullptr);
  tbTextFileListSetName(nullptr, "S", "Def");
  EXPECT_STREQ(tbTextFileListGetName(nullptr), "");
  EXPECT_FALSE(tbTextFileListWriteString(nullptr, "S", 0, "v"));
}

}  // namespace

namespace {

// A null file name gives a wrapper without a handle: reads return the default passed in and writes
// report false.
TEST(TextFileWrappers, NullWrappersDoNothingHarmful) {
  tTextFile file(nullptr);
  EXPECT_EQ(file.handle(), nullptr);
  file.SelectSection("S");
  EXPECT_STREQ(file.GetString("k", "d"), "d");
  EXPECT_FALSE(file.WriteString("k", "v"));
  tTextFileList list(file, "Def");
  EXPECT_EQ(list.count(), 0);
  EXPECT_STREQ(list.GetString(0, "d"), "d");
  EXPECT_FALSE(list.WriteString(0, "v"));
}

}  // namespace
