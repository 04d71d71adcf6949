// The profile and text-file built-ins 200-217 through compiled scripts: the user's profile in the
// settings folder, text files by handle with their current section and numbered list, and the
// handle table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/safe_file.h"
#include "script/builtins/profile_builtins_internal.h"
#include "script/builtins/tests/builtin_caller.h"
#include "testing/settings_scope.h"

namespace qv::script::testing::profile_builtins {
namespace {

Value N(double d) { return Value(d); }
// Only a pointer is passed on, without a length, so a text with a zero byte inside would be cut
// there.
Value S(const std::string& text) { return Value(text.c_str()); }

enum : uint16_t {
  kProfileGet = 200, kProfileSet = 201, kOpen = 202, kClose = 203, kSelectSection = 204, kSet = 205,
  kGet = 206, kListSelect = 207, kListSet = 208, kListGet = 209, kListCount = 210, kProfileSections = 211,
  kProfileDelete = 212, kProfileKeys = 213, kSections = 214, kKeys = 215, kDelete = 216, kListDelete = 217,
};

// EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
// function that returns a string; a failed read is reported and the test goes on. The bytes are
// compared raw, line ends included.
std::string Contents(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
  return bytes;
}

TEST(ProfileBuiltIns, SectionsKeysAndValuesOfTheUsersProfile) {
  qv::testing::SettingsScope settings;
  // The rows run in order on one profile, so each expects what the rows above left behind. The
  // last column is the printed result: strings in quotes, numbers bare, and 0 in place of a list
  // when there is nothing to list. Names are matched without regard to case but listed as first
  // written, so "sec" and "KEY" find the value of "Sec" and "Key". Deleting a section that is
  // missing still gives 1.
  RunCalls({
      {kProfileSections, {}, "0"},
      {kProfileGet, {S("Sec"), S("Key"), S("dflt")}, "\"dflt\""},
      {kProfileGet, {S("Sec"), S("Key")}, "\"\""},
      {kProfileSet, {S("Sec"), S("Key"), S("v")}, "1"},
      {kProfileSet, {S("Sec"), S("Other"), N(2)}, "1"},
      {kProfileSet, {S("Second"), S("K"), S("w")}, "1"},
      {kProfileGet, {S("sec"), S("KEY"), S("dflt")}, "\"v\""},
      {kProfileSections, {}, "[\"Sec\", \"Second\"]"},
      {kProfileKeys, {S("SEC")}, "[\"Key\", \"Other\"]"},
      {kProfileKeys, {S("Missing")}, "0"},
      {kProfileDelete, {S("Sec"), S("Key")}, "1"},
      {kProfileKeys, {S("Sec")}, "[\"Other\"]"},
      {kProfileDelete, {S("Sec"), S("")}, "1"},  // an empty key takes the whole section
      {kProfileKeys, {S("Sec")}, "0"},
      {kProfileDelete, {S("Second")}, "1"},
      {kProfileDelete, {S("Missing"), S("K")}, "1"},
      {kProfileSections, {}, "0"},
  });
  EXPECT_EQ(detail::ProfileFileName(), settings.File("registry/win.ini"));
}

TEST(ProfileBuiltIns, ProfileChangesAreInTheFileAtOnce) {
  qv::testing::SettingsScope settings;
  BuiltInScript caller({kProfileSet, kProfileGet}, 3);
  EXPECT_EQ(Exact(caller.Call(kProfileSet, {S("Options"), S("Mode"), S("fast")})), "1");
  // Checked while the calling script is still alive, so the change cannot be waiting for its end.
  EXPECT_EQ(Contents(detail::ProfileFileName()), "[Options]\r\nMode=fast\r\n");
  // Values longer than the profile's buffer are cut to fit it.
  const std::string long_value(40000, 'x');
  EXPECT_EQ(Exact(caller.Call(kProfileSet, {S("Options"), S("Long"), S(long_value)})), "1");
  Value read = caller.Call(kProfileGet, {S("Options"), S("Long")});
  // The write of 40000 characters still reports success; the loss shows only in the length read
  // back.
  EXPECT_EQ(pcbVariableGetLength(read.get()), 32767u);
}

TEST(ProfileBuiltIns, ZeroListsEndAtTheFirstEmptyString) {
  // The nine bytes split into "a" and "bc", then the second of two adjacent zeros makes an empty
  // string that ends the list, so "d" is not reached. The length is given because a plain literal
  // would stop after "a".
  EXPECT_EQ(detail::pcSplitZeroList(std::string("a\0bc\0\0d\0\0", 9)), (std::vector<std::string>{"a", "bc"}));
  EXPECT_TRUE(detail::pcSplitZeroList(std::string("\0a\0\0", 4)).empty());
  EXPECT_TRUE(detail::pcSplitZeroList("").empty());
}

class TextFileBuiltIns : public ::testing::Test {
 protected:
  // Puts a file into this test's own settings folder and returns its full path, ready to be passed
  // to kOpen.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = settings_.File(name);
    EXPECT_TRUE(ReplaceFileContents(path, text));
    return path;
  }
  qv::testing::SettingsScope settings_;
};

TEST_F(TextFileBuiltIns, KeysValuesAndSectionsOfAFile) {
  // Section A holds the awkward lines: " y = 2 " is trimmed to key "y" and value "2", while the
  // comment and the line with nothing before its "=" give no key. B has only a header and C only a
  // line without "=", which is what separates the results 0 and [] below.
  const std::string path =
      Write("a.ini", "[A]\r\nx=1\r\n; comment\r\n y = 2 \r\n = no key\r\n[B]\r\n[C]\r\njust text\r\n");
  RunCalls({
      {kOpen, {S(path)}, "1"},
      {kSelectSection, {N(1), S("a")}, "1"},
      {kKeys, {N(1)}, "[\"x\", \"y\"]"},
      {kGet, {N(1), S("Y")}, "\"2\""},
      {kGet, {N(1), S("z"), S("dflt")}, "\"dflt\""},
      {kGet, {N(1), S("z")}, "\"\""},
      {kSections, {N(1)}, "[\"A\", \"B\", \"C\"]"},
      {kSelectSection, {N(1), S("B")}, "1"},
      {kKeys, {N(1)}, "0"},  // only its header
      {kSelectSection, {N(1), S("C")}, "1"},
      {kKeys, {N(1)}, "[]"},  // lines, but none with a key
      {kSelectSection, {N(1), S("Missing")}, "1"},
      {kKeys, {N(1)}, "0"},
      {kSet, {N(1), S("new"), N(7)}, "1"},
      {kGet, {N(1), S("NEW")}, "\"7\""},
      {kSelectSection, {N(1), S("A")}, "1"},
      {kDelete, {N(1), S("x")}, "1"},
      {kKeys, {N(1)}, "[\"y\"]"},
      {kDelete, {N(1)}, "1"},  // the whole section; it stays selected
      {kGet, {N(1), S("y"), S("gone")}, "\"gone\""},
      {kSections, {N(1)}, "[\"B\", \"C\", \"Missing\"]"},
      {kClose, {N(1)}, "1"},
  });
  // Deleting section A took its comment and its keyless line along, while the loose text in C
  // survived. Selecting "Missing" succeeded without the section existing; the later kSet is what
  // appended it, at the end.
  EXPECT_EQ(Contents(path), "[B]\r\n[C]\r\njust text\r\n[Missing]\r\nnew=7\r\n");
}

TEST_F(TextFileBuiltIns, AMissingFileIsCreatedWhenItsLastHandleCloses) {
  const std::string path = settings_.File("new.ini");
  // An existing empty file, opened later to show which handle number is given out after one has
  // been closed.
  const std::string other = Write("other.ini", "");
  // Both handles on the path share one set of contents, but each keeps its own section: handle 2
  // finds the key only after selecting "main". Closing handle 1 frees its number for the other
  // file while handle 2 still keeps the first one open.
  RunCalls({
      {kOpen, {S(path), S("Main")}, "1"},
      {kOpen, {S(path)}, "2"},
      {kSet, {N(1), S("Key"), S("value")}, "1"},
      {kGet, {N(2), S("key")}, "\"\""},  // the second handle has no section selected
      {kSelectSection, {N(2), S("main")}, "1"},
      {kGet, {N(2), S("key")}, "\"value\""},  // seen before either handle is closed
      {kClose, {N(1)}, "1"},
      {kOpen, {S(other)}, "1"},  // the lowest free handle
      {kClose, {N(2)}, "1"},
      {kSections, {N(2)}, "0"},
      {kClose, {N(1)}, "1"},
      {kClose, {N(1)}, "0"},  // the table shrank when its last entry closed
  });
  // Read after both handles on this file have been closed. The header keeps the spelling given to
  // kOpen, not the "main" selected later.
  EXPECT_EQ(Contents(path), "[Main]\r\nKey=value\r\n");
}

TEST_F(TextFileBuiltIns, NumberedLists) {
  const std::string path = Write("list.ini", "[L]\r\nItemCount=2\r\nItem1=a\r\nItem2=b\r\nItem=bare\r\n");
  // While ItemCount exists it gives the count, here 2. Without it the count is the highest number
  // present plus one: entry 5 being set raises it to 6, and after 5 is deleted a new kListSelect
  // finds Item2 and gives 3. The count is held with the handle, so deleting the key alone leaves
  // it at 6. Indexes are truncated, so 1.9 reads Item1, and -1 reads the key without a number.
  RunCalls({
      {kOpen, {S(path), S("L")}, "1"},
      {kListCount, {N(1)}, "0"},  // no list selected yet
      {kListSelect, {N(1), S("Item")}, "1"},
      {kListCount, {N(1)}, "2"},
      {kListGet, {N(1), N(2)}, "\"b\""},
      {kListGet, {N(1), N(1.9)}, "\"a\""},
      {kListGet, {N(1), N(-1)}, "\"bare\""},
      {kListGet, {N(1), N(3), S("none")}, "\"none\""},
      {kListSet, {N(1), N(5), S("e")}, "1"},
      {kListCount, {N(1)}, "6"},
      {kListGet, {N(1), N(5)}, "\"e\""},
      {kListDelete, {N(1)}, "1"},  // the count key only
      {kListCount, {N(1)}, "6"},
      {kListGet, {N(1), N(5)}, "\"e\""},
      {kListDelete, {N(1), N(5)}, "1"},
      {kListSelect, {N(1), S("Item")}, "1"},  // counted from the highest entry present
      {kListCount, {N(1)}, "3"},
      {kClose, {N(1)}, "1"},
  });
  // ItemCount is absent, so selecting the list again worked out a count without writing it back.
  EXPECT_EQ(Contents(path), "[L]\r\nItem1=a\r\nItem2=b\r\nItem=bare\r\n");
}

TEST_F(TextFileBuiltIns, BadHandlesGiveTheirDefaults) {
  // Covers numbers below the first handle, which is 1, as well as 1 and 7, which could be handles
  // but have no open file here. The two deletes report 1 even so, unlike the other calls that
  // change something, and the two reads hand back the default they were given.
  for (double handle : {-1.0, 0.0, 1.0, 7.0}) {
    RunCalls({
        {kClose, {N(handle)}, "0"},
        {kSelectSection, {N(handle), S("A")}, "0"},
        {kSet, {N(handle), S("k"), S("v")}, "0"},
        {kGet, {N(handle), S("k"), S("dflt")}, "\"dflt\""},
        {kListSelect, {N(handle), S("Item")}, "0"},
        {kListSet, {N(handle), N(1), S("v")}, "0"},
        {kListGet, {N(handle), N(1), S("dflt")}, "\"dflt\""},
        {kListCount, {N(handle)}, "0"},
        {kSections, {N(handle)}, "0"},
        {kKeys, {N(handle)}, "0"},
        {kDelete, {N(handle)}, "1"},
        {kListDelete, {N(handle), N(1)}, "1"},
    });
  }
}

}  // namespace
}  // namespace qv::script::testing::profile_builtins
