/*
 * Exercises the C text-file interface and its tTextFile wrapper on real files in a scratch folder,
 * comparing what the calls return with the bytes that end up on disk. A typical test writes a
 * file, opens it through a handle, looks up or edits lines, and then saves by Flush or by
 * releasing the last holder. Because opens of one path share one object, the tests control when
 * holders go away: an inner block ends the handle before the file is read back. Later tests make
 * system calls fail, or rewrite the file behind the object's back, and check that neither the old
 * file nor the pending edits are lost.
 */
#include "tool/text_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
#include "testing/file_call_failure.h"
#include "testing/scratch_directory.h"

namespace {

using qv::testing::ScratchDirectory;

// The result of the read is not checked here; a file that could not be read shows up when the
// caller compares the returned text.
std::string Read(const std::string& path) {
  std::string bytes;
  qv::ReadWholeFile(path, bytes);
  return bytes;
}

// ASSERT_TRUE leaves just this helper, not the calling test. It needs a function returning void,
// which is why the success flag is not handed back.
void Write(const std::string& path, const std::string& bytes) { ASSERT_TRUE(qv::ReplaceFileContents(path, bytes)); }

// Constructing a std::string from a null pointer is undefined, so null is turned into a visible
// word that a failed comparison can print.
std::string Str(const char* text) { return text ? text : "(null)"; }

// Holds one text file for a test and releases it at the end.
class TextFileHandle {
 public:
  // Passing false makes no call at all and relies on a newly created object starting without the
  // section index. If another holder of the same path had already turned it on, it would stay on.
  explicit TextFileHandle(const std::string& path, bool use_sections = true)
      : tf_(tbTextFileCreateFromFileName(path.c_str())) {
    if (use_sections) tbTextFileSetUseSections(tf_, true);
  }
  // As the last release, this also saves pending edits, so a test that checks the file afterwards
  // closes the handle's block first.
  ~TextFileHandle() { tbTextFileDestroy(tf_); }
  // The conversion adds no holder: the raw handle is good as long as this object lives.
  operator tbTextFile() const { return tf_; }

 private:
  tbTextFile tf_;
};

// The blanks around "=" and after the 1 matter: a value lookup gives "1", while the line itself
// comes back as "x = 1 " with its blanks.
const char kSmall[] = "[A]\r\nx = 1 \r\ny=2\r\n";

TEST(TextFile, ReadsValuesWithAndWithoutSectionIndex) {
  // Declared before the handle, so it is destroyed after it: a save made by the last release still
  // finds the folder.
  ScratchDirectory dir;
  Write(dir.File("a.ini"), kSmall);
  for (bool use_sections : {true, false}) {
    SCOPED_TRACE(use_sections);
    TextFileHandle tf(dir.File("a.ini"), use_sections);
    EXPECT_EQ(tbTextFileGetUseSections(tf), use_sections);
    // Section and key match without regard to letter case, with the index and without it.
    EXPECT_EQ(Str(tbTextFileGetString(tf, "a", "X", "d", -1)), "1");
    EXPECT_EQ(Str(tbTextFileGetString(tf, "A", "y", "d", -1)), "2");
    EXPECT_EQ(Str(tbTextFileGetString(tf, "A", "z", "d", -1)), "d");
    EXPECT_EQ(Str(tbTextFileGetString(tf, "B", "x", "d", -1)), "d");
    // The default is handed back as it was given, so null is a possible answer for a missing
    // value.
    EXPECT_EQ(tbTextFileGetString(tf, "B", "x", nullptr, -1), nullptr);
    EXPECT_EQ(Str(tbTextFileGetString(tf, nullptr, "x", "d", -1)), "d");
    EXPECT_EQ(Str(tbTextFileGetString(tf, "A", nullptr, "d", -1)), "d");
    // The CR LF after y=2 ends the third line and does not open a fourth.
    EXPECT_EQ(tbTextFileSize(tf), 3u);
    EXPECT_EQ(Str(tbTextFileGetLine(tf, 1)), "x = 1 ");
    EXPECT_EQ(tbTextFileGetLine(tf, 3), nullptr);
    EXPECT_EQ(tbTextFileGetMaxLineSize(tf), 8u);  // "x = 1 " with CR LF
  }
}

TEST(TextFile, KeyLinesAndSections) {
  ScratchDirectory dir;
  Write(dir.File("k.ini"),
        "before=0\n"
        "  [ Sec One ]  trailing\n"
        "no equals here\n"
        " = empty key\n"
        "Reg03=three\n"
        "Reg=zero\n"
        "Item=plain\n"
        ";x=commented\n"
        "[sec one]\n"
        "Item=second section of the same name\n"
        "[Other\n");
  TextFileHandle tf(dir.File("k.ini"));
  // An index from 0 up is matched against the number after the key name: 3 finds "Reg03" in spite
  // of the leading zero, and 0 finds "Reg", which has no number. With -1 the key has to match as
  // it stands.
  EXPECT_EQ(Str(tbTextFileGetString(tf, "SEC ONE", "Reg", "-", 3)), "three");
  EXPECT_EQ(Str(tbTextFileGetString(tf, "SEC ONE", "reg", "-", 0)), "zero");
  EXPECT_EQ(Str(tbTextFileGetString(tf, "SEC ONE", "Reg", "-", -1)), "zero");
  EXPECT_EQ(Str(tbTextFileGetString(tf, "SEC ONE", "Item", "-", -1)), "plain");
  EXPECT_EQ(Str(tbTextFileGetString(tf, "SEC ONE", ";x", "-", -1)), "commented");  // no comment syntax
  // A line above the first header belongs to no section and cannot be reached by a section name.
  EXPECT_EQ(Str(tbTextFileGetString(tf, "SEC ONE", "before", "-", -1)), "-");
  EXPECT_EQ(Str(tbTextFileGetString(tf, "Other", "x", "-", -1)), "-");  // no "]": not a header

  uint32_t first = 0, count = 0;
  EXPECT_TRUE(tbTextFileFindSection(tf, "sec one", &first, &count));
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(count, 7u);
  EXPECT_FALSE(tbTextFileFindSection(tf, "Other", &first, &count));

  // The walk gives names in the file's own spelling without the blanks inside the brackets. It
  // reports a repeated name again, and passes over "[Other" for lack of a closing bracket.
  EXPECT_EQ(Str(tbTextFileGetFirstSection(tf)), "Sec One");
  EXPECT_EQ(Str(tbTextFileGetNextSection(tf)), "sec one");
  EXPECT_EQ(tbTextFileGetNextSection(tf), nullptr);
}

TEST(TextFile, LongLinesAndLongHeaders) {
  ScratchDirectory dir;
  // Key and section name are 300 characters long, so a lookup that cut either one short would miss
  // its line.
  const std::string long_key(300, 'k');
  Write(dir.File("long.ini"), "[A]\n" + long_key + "=v\n" + std::string(300, ' ') + "[" + std::string(300, 'B') +
                                  "]\nb=1\n");
  for (bool use_sections : {true, false}) {
    SCOPED_TRACE(use_sections);
    TextFileHandle tf(dir.File("long.ini"), use_sections);
    EXPECT_EQ(Str(tbTextFileGetString(tf, "A", long_key.c_str(), "-", -1)), "v");
    EXPECT_EQ(Str(tbTextFileGetString(tf, std::string(300, 'b').c_str(), "b", "-", -1)), "1");
    // The header line is the longest: 300 blanks, "[", 300 letters, "]" and LF make 603 bytes,
    // against 303 for the key line.
    EXPECT_EQ(tbTextFileGetMaxLineSize(tf), 603u);
  }
}

TEST(TextFile, WritesValuesAtTheirPlace) {
  ScratchDirectory dir;
  const std::string path = dir.File("w.ini");
  Write(path, kSmall);
  {
    TextFileHandle tf(path);
    EXPECT_TRUE(tbTextFileWriteString(tf, "A", "z", "3", -1));
    // There is no section B yet, so the header and the key are both added at the end of the text.
    EXPECT_TRUE(tbTextFileWriteString(tf, "B", "z", "3", -1));
    EXPECT_TRUE(tbTextFileWriteString(tf, "a", "X", "3", -1));
    // The index is appended without padding, giving "Reg3". The line lands after z=3, which by now
    // is the last line of section A.
    EXPECT_TRUE(tbTextFileWriteString(tf, "A", "Reg", "v", 3));
    // A null value is refused and does not remove the key; RemoveString does that.
    EXPECT_FALSE(tbTextFileWriteString(tf, "A", "k", nullptr, -1));
    EXPECT_TRUE(tbTextFileFlush(tf));
  }
  EXPECT_EQ(Read(path), "[A]\r\nX=3\r\ny=2\r\nz=3\r\nReg3=v\r\n[B]\r\nz=3\r\n");
}

TEST(TextFile, NewKeyGoesAfterTheLastNonBlankLineOfItsSection) {
  ScratchDirectory dir;
  const std::string path = dir.File("b.ini");
  Write(path, "[A]\nk=1\n\n  \n[C]\nc=1\n[E]\n\n[F]\n");
  for (bool use_sections : {true, false}) {
    // The first pass saved its edits when its handle was released, so the second needs the
    // starting text again.
    Write(path, "[A]\nk=1\n\n  \n[C]\nc=1\n[E]\n\n[F]\n");
    {
      TextFileHandle tf(path, use_sections);
      EXPECT_TRUE(tbTextFileWriteString(tf, "A", "n", "2", -1));
      // Section E holds nothing but a blank line, so its header counts as the last non-blank line
      // and e=3 goes directly below it. The blank line stays in front of [F].
      EXPECT_TRUE(tbTextFileWriteString(tf, "E", "e", "3", -1));
    }
    EXPECT_EQ(Read(path), "[A]\r\nk=1\r\nn=2\r\n\r\n  \r\n[C]\r\nc=1\r\n[E]\r\ne=3\r\n\r\n[F]\r\n");
  }
}

TEST(TextFile, RemovesKeysAndSections) {
  ScratchDirectory dir;
  const std::string path = dir.File("r.ini");
  Write(path, "[A]\na=1\nb=2\n[B]\nx=1\n[C]\ny=1\n");
  {
    TextFileHandle tf(path);
    tbTextFileRemoveString(tf, "A", "a", -1);
    // Removing a key that is not there leaves the text as it is.
    tbTextFileRemoveString(tf, "A", "missing", -1);
    tbTextFileEraseSection(tf, "b");
    EXPECT_EQ(Str(tbTextFileGetString(tf, "C", "y", "-", -1)), "1");
    uint32_t first = 0, count = 0;
    EXPECT_TRUE(tbTextFileFindSection(tf, "C", &first, &count));
    EXPECT_EQ(first, 2u);
    EXPECT_FALSE(tbTextFileFindSection(tf, "B", &first, &count));
  }
  EXPECT_EQ(Read(path), "[A]\r\nb=2\r\n[C]\r\ny=1\r\n");
}

TEST(TextFile, LineEditsKeepTheSectionIndex) {
  ScratchDirectory dir;
  const std::string path = dir.File("e.ini");
  Write(path, "[A]\na=1\n[B]\nb=1\n");
  TextFileHandle tf(path);
  EXPECT_TRUE(tbTextFileInsertLines(tf, 2, 2));  // before [B]
  // An insertion point past the end is refused, unlike SetLine further down, which fills the gap.
  EXPECT_FALSE(tbTextFileInsertLines(tf, 99, 1));
  EXPECT_EQ(tbTextFileGetLine(tf, 2), nullptr);   // a placeholder
  EXPECT_EQ(Str(tbTextFileGetString(tf, "B", "b", "-", -1)), "1");
  EXPECT_TRUE(tbTextFileInsertSection(tf, 2, "N"));
  EXPECT_TRUE(tbTextFileSetLine(tf, 3, "n=5"));
  EXPECT_EQ(Str(tbTextFileGetString(tf, "N", "n", "-", -1)), "5");
  EXPECT_EQ(Str(tbTextFileGetString(tf, "B", "b", "-", -1)), "1");
  // Takes out [A] and a=1. The sections behind them move up by two lines and must still be found.
  tbTextFileErase(tf, 0, 2);
  EXPECT_EQ(Str(tbTextFileGetString(tf, "A", "a", "-", -1)), "-");
  EXPECT_EQ(Str(tbTextFileGetString(tf, "N", "n", "-", -1)), "5");
  EXPECT_EQ(Str(tbTextFileGetString(tf, "B", "b", "-", -1)), "1");
  tbTextFileErase(tf, 10, 5);  // nothing there
  EXPECT_TRUE(tbTextFileSetLine(tf, 10, "x"));  // beyond the end: placeholders fill the gap
  EXPECT_EQ(tbTextFileSize(tf), 11u);
  // Filling the gap up to this index would take more than four billion placeholders, so the call
  // is refused and the size stays as it was.
  EXPECT_FALSE(tbTextFileSetLine(tf, 0xFFFFFFF0u, "far"));
  EXPECT_FALSE(tbTextFileSetLine(tf, 0, nullptr));
  tbTextFileUndo(tf);
  // Undo drops the edits together with the loaded lines; the next call reads the four lines of the
  // file again, which was not saved in between.
  EXPECT_EQ(tbTextFileSize(tf), 4u);
}

TEST(TextFile, SharesOneObjectPerFile) {
  ScratchDirectory dir;
  const std::string path = dir.File("s.ini");
  Write(path, kSmall);
  tbTextFile first = tbTextFileCreateFromFileName(path.c_str());
  // The folder "sub" does not exist. Both spellings still lead to one object, because the name is
  // brought to one form before the lookup.
  tbTextFile second = tbTextFileCreateFromFileName((dir.path() + "/./sub/../s.ini").c_str());
  EXPECT_EQ(first, second);
  // Other letter case names another file on this system.
  tbTextFile other = tbTextFileCreateFromFileName(dir.File("S.INI").c_str());
  EXPECT_NE(other, first);
  EXPECT_EQ(tbTextFileSize(other), 0u);
  tbTextFileDestroy(other);

  // An edit through one holder is seen by the other at once, as both handles are the same object.
  EXPECT_TRUE(tbTextFileWriteString(second, "A", "x", "9", -1));
  EXPECT_EQ(Str(tbTextFileGetString(first, "A", "x", "-", -1)), "9");
  tbTextFileDestroy(second);
  EXPECT_EQ(Read(path), kSmall);  // not saved yet: the first holder still has it
  EXPECT_EQ(Str(tbTextFileGetString(first, "A", "x", "-", -1)), "9");
  // Holders at this point: two opens less one release leave one, and the copy makes two. The next
  // release goes back to one and saves nothing; the one after it reaches zero and writes the file.
  tbTextFileCopy(first);
  tbTextFileDestroy(first);
  EXPECT_EQ(Read(path), kSmall);
  tbTextFileDestroy(first);  // the last release saves
  EXPECT_EQ(Read(path), "[A]\r\nx=9\r\ny=2\r\n");
}

TEST(TextFile, SavesWithCrLfAndWithoutTrailingBlankLines) {
  ScratchDirectory dir;
  struct Case {
    const char* name;
    // A std::string, so that a case can hold a zero byte. The length 21 given there is 4+4+3 bytes
    // up to the zero, the zero and its LF, and 4+4 bytes of a section that must not be read.
    std::string input;
    // Counted right after loading: trailing blank lines are dropped then, not at the save. The
    // first line stays even when it is blank, so "\n\n\n" counts as 1 and not 0.
    uint32_t lines;
    std::string saved;
  } cases[] = {
      {"lf only", "[A]\nk=1\n", 2, "[A]\r\nk=1\r\n"},
      {"trailing blank lines", "[A]\r\nk=1\r\n\r\n  \r\n\r\n", 2, "[A]\r\nk=1\r\n"},
      {"no final line end", "[A]\nk=1", 2, "[A]\r\nk=1\r\n"},
      {"zero byte ends the text", std::string("[A]\nk=1\nj=2\0\n[B]\nx=1\n", 21), 3, "[A]\r\nk=1\r\nj=2\r\n"},
      {"lone carriage return cuts the line", "[A]\nk=1\rhidden\n", 2, "[A]\r\nk=1\r\n"},
      {"empty file", "", 0, ""},
      {"white space only", " \n\n\t\n", 1, " \r\n"},
      {"blank lines only", "\n\n\n", 1, "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("save.ini");
    Write(path, c.input);
    TextFileHandle tf(path);
    EXPECT_EQ(tbTextFileSize(tf), c.lines);
    // An edit that changes nothing forces a save of the text as it stands.
    if (c.lines > 0) {
      // Str copies the line, so SetLine does not get a pointer that came from the object it is
      // changing.
      std::string line = Str(tbTextFileGetLine(tf, 0));
      EXPECT_TRUE(tbTextFileSetLine(tf, 0, line.c_str()));
    } else {
      EXPECT_TRUE(tbTextFileInsertLines(tf, 0, 0));
    }
    EXPECT_TRUE(tbTextFileFlush(tf));
    EXPECT_EQ(Read(path), c.saved);
    // The handle ends with each pass, so the next case opens the same path as a new object.
    EXPECT_EQ(tbTextFileSize(tf), c.lines);  // read anew from the saved file
  }
}

TEST(TextFile, MissingFileIsEmptyAndCreatedBySaving) {
  ScratchDirectory dir;
  const std::string path = dir.File("new.ini");
  {
    TextFileHandle tf(path);
    EXPECT_EQ(tbTextFileSize(tf), 0u);
    EXPECT_TRUE(tbTextFileFlush(tf));  // nothing to do
    // A flush without edits must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(tbTextFileWriteString(tf, "S", "k", "v", -1));
  }
  EXPECT_EQ(Read(path), "[S]\r\nk=v\r\n");
}

TEST(TextFile, BackupKeepsTheOldFile) {
  ScratchDirectory dir;
  std::filesystem::create_directory(dir.File("dir.d"));
  // The backup name swaps the extension for .BAK. A dot in a folder name, as in dir.d/data, or at
  // the start of the file name, as in .profile, does not begin an extension, so there .BAK is
  // appended.
  struct Case {
    std::string file;
    std::string backup;
  } cases[] = {
      {dir.File("cfg.ini"), dir.File("cfg.BAK")},
      {dir.File("data"), dir.File("data.BAK")},
      {dir.File("dir.d/data"), dir.File("dir.d/data.BAK")},
      {dir.File(".profile"), dir.File(".profile.BAK")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Write(c.file, "[A]\nold=1\n");
    // A backup from an earlier save has to give way to the new one.
    Write(c.backup, "stale backup");
    TextFileHandle tf(c.file);
    EXPECT_FALSE(tbTextFileGetBackup(tf));
    tbTextFileSetBackup(tf, true);
    EXPECT_TRUE(tbTextFileGetBackup(tf));
    EXPECT_TRUE(tbTextFileWriteString(tf, "A", "old", "2", -1));
    EXPECT_TRUE(tbTextFileFlush(tf));
    // The bare LF line ends show that the backup is the old file byte for byte, not the loaded
    // text written out again.
    EXPECT_EQ(Read(c.backup), "[A]\nold=1\n");
    EXPECT_EQ(Read(c.file), "[A]\r\nold=2\r\n");
  }
}

TEST(TextFile, ReloadsWhenTheFileChangesOnDisk) {
  ScratchDirectory dir;
  const std::string path = dir.File("c.ini");
  Write(path, "[A]\nk=1\n");
  TextFileHandle tf(path);
  EXPECT_EQ(Str(tbTextFileGetString(tf, "A", "k", "-", -1)), "1");
  EXPECT_TRUE(tbTextFileFlush(tf));  // nothing to save: closes the source, so the next read reopens it
  Write(path, "[A]\nfirst=0\nk=22\n");
  // Sets a fixed modification time, so the stamp differs from that of the first file even when
  // both writes fall in one clock tick. UTIME_OMIT leaves the access time alone.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(Str(tbTextFileGetString(tf, "A", "k", "-", -1)), "22");
  EXPECT_EQ(tbTextFileSize(tf), 3u);
  // A file removed meanwhile reads as an empty text.
  EXPECT_TRUE(tbTextFileFlush(tf));
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(Str(tbTextFileGetString(tf, "A", "k", "-", -1)), "-");
}

// Another program rewrites the file in place within one clock tick, with a text of the same size
// whose lines lie elsewhere, and puts its modification time back: the file's stamp alone cannot
// tell the texts apart, and the old line index would read the new text at the old places.
TEST(TextFile, QuickSameSizedRewritesInPlaceAreSeen) {
  ScratchDirectory dir;
  const std::string path = dir.File("quick.ini");
  auto rewrite = [&path](char digit, const struct timespec& modified) {
    // Both texts are 11 bytes long, but the k line starts at byte 4 in the first and at byte 7 in
    // the second. A digit other than '1' picks the second, so the '0' used for setup starts with
    // the k=2 text.
    const std::string text = digit == '1' ? "[A]\nk=1\n;c\n" : ";c\n[A]\nk=2\n";
    // Truncating and refilling keeps the same file under the name, so its identity does not give
    // the change away.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const struct timespec modified = {1000000000, 0};
  rewrite('0', modified);
  TextFileHandle tf(path);
  // Whether two writes share a clock tick depends on timing, so the exchange is repeated.
  for (int round = 0; round < 20; ++round) {
    // In this half the file changes before the flush, in the other half after it. With no edits
    // pending, the flush must not write old text over the new.
    rewrite('1', modified);
    EXPECT_TRUE(tbTextFileFlush(tf));  // closes the source, so the next read checks the file
    EXPECT_EQ(Str(tbTextFileGetString(tf, "A", "k", "-", -1)), "1") << round;
    EXPECT_TRUE(tbTextFileFlush(tf));
    rewrite('2', modified);
    EXPECT_EQ(Str(tbTextFileGetString(tf, "A", "k", "-", -1)), "2") << round;
  }
}

// Another program rewrites the file in place while lines are still being read from it (the source
// stays open between reads): the next lookup and the save read the new text whole, never the new
// bytes at the places of the old lines.
TEST(TextFile, InPlaceRewriteWhileTheSourceIsOpenIsReadWhole) {
  ScratchDirectory dir;
  const std::string path = dir.File("open.ini");
  Write(path, "[A]\nx=3\ny=2\nz=3\nReg3=v\n[B]\nz=3\n");
  auto rewrite_in_place = [&path](const std::string& text) {
    // Without O_CREAT the file has to exist already, and the rewrite reaches the same file that
    // the object holds open.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  };
  {
    TextFileHandle tf(path);
    EXPECT_EQ(Str(tbTextFileGetString(tf, "A", "y", "-", -1)), "2");  // leaves the source open
    rewrite_in_place("[A]\r\ny=other\r\n");
    // The new text has no z. Reading at the old line positions could not give this answer.
    EXPECT_EQ(Str(tbTextFileGetString(tf, "A", "z", "-", -1)), "-");
    EXPECT_EQ(Str(tbTextFileGetString(tf, "A", "y", "-", -1)), "other");
  }
  Write(path, "[A]\nx=3\ny=2\nz=3\nReg3=v\n[B]\nz=3\n");
  {
    TextFileHandle tf(path);
    ASSERT_TRUE(tbTextFileWriteString(tf, "A", "y", "edited", -1));  // reads x and y: the source stays open
    rewrite_in_place("[A]\r\ny=other\r\n");
    // The edit is dropped with the old lines; the save writes the other program's text.
    EXPECT_TRUE(tbTextFileFlush(tf));
  }
  // The other program's text already has CR LF ends and no trailing blank lines, so a save that
  // writes it out again leaves the same bytes.
  EXPECT_EQ(Read(path), "[A]\r\ny=other\r\n");
}

TEST(TextFile, SaveThatCannotWriteKeepsEditsAndTheFile) {
  ScratchDirectory dir;
  const std::string path = dir.File("full.ini");
  const std::string original = "[A]\nk=1\n";
  Write(path, original);
  TextFileHandle tf(path);
  tbTextFileSetBackup(tf, true);
  // The saved text would be 5+5+207 = 217 bytes, well past the limit of 64 set below, while the 8
  // bytes of the original fit.
  EXPECT_TRUE(tbTextFileWriteString(tf, "A", "long", std::string(200, 'v').c_str(), -1));

  // A device that is full: writes beyond the file size limit fail as on a full disk.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write call return an error instead.
  auto previous_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Lowering just the soft limit means it can be raised again without special rights.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked after the limit is back, since test output sent to a file would
  // fall under the limit too.
  const bool saved_ok = tbTextFileFlush(tf);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous_handler);

  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(Read(path), original);
  // The failed save must not leave a backup either, although backup is on.
  EXPECT_FALSE(std::filesystem::exists(dir.File("full.BAK")));
  EXPECT_EQ(tbTextFileGetString(tf, "A", "long", "-", -1), std::string(200, 'v'));
  EXPECT_TRUE(tbTextFileFlush(tf));  // the edits were kept: a later save writes them
  // The first 14 bytes are "[A]" and "k=1" with CR LF, 5 each, and the 4 letters of the new key.
  EXPECT_EQ(Read(path).substr(0, 14), "[A]\r\nk=1\r\nlong");
  // Nothing is left beside the file.
  size_t entries = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir.path())) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 2u);  // the file and its backup
}

TEST(TextFile, SaveToADeviceThatIsFullFails) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  tbTextFile tf = tbTextFileCreateFromFileName("/dev/full");
  ASSERT_NE(tf, nullptr);
  EXPECT_EQ(tbTextFileSize(tf), 0u);  // reading it gives zero bytes, which end the text
  EXPECT_TRUE(tbTextFileSetLine(tf, 0, "x"));
  EXPECT_FALSE(tbTextFileFlush(tf));
  // The edit survives the failed save, so the caller can still read it.
  EXPECT_EQ(Str(tbTextFileGetLine(tf, 0)), "x");
  tbTextFileDestroy(tf);
  // A save that renamed a finished file over the target would have put a regular file in place of
  // the device.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// A folder where no file can be made: the temporary file beside the target cannot be opened.
TEST(TextFile, SaveIntoAReadOnlyFolderFails) {
  ScratchDirectory dir;
  const std::string path = dir.File("ro.ini");
  Write(path, "[A]\nk=1\n");
  TextFileHandle tf(path);
  EXPECT_TRUE(tbTextFileWriteString(tf, "A", "k", "2", -1));
  {
    // The hook returns an errno value to fail a call, or 0 to let it through. It matches the
    // temporary name that starts with a dot, so the target itself can still be opened. Permission
    // bits on the folder would not stop a root user.
    qv::ScopedOverride refused(qv::SetFileCallFailure, [](qv::FileCall call, const char* file) {
      return call == qv::FileCall::kOpen && file && std::string(file).find("/.ro.ini.") != std::string::npos
                 ? EACCES
                 : 0;
    });
    EXPECT_FALSE(tbTextFileFlush(tf));
  }
  EXPECT_EQ(Read(path), "[A]\nk=1\n");
  EXPECT_EQ(Str(tbTextFileGetString(tf, "A", "k", "-", -1)), "2");
}

// The file can no longer be opened for reading when the save needs its unchanged lines.
TEST(TextFile, SaveThatCannotReadTheUnchangedLinesFails) {
  ScratchDirectory dir;
  const std::string path = dir.File("unreadable.ini");
  Write(path, "[A]\nk=1\nj=2\n");
  TextFileHandle tf(path);
  EXPECT_TRUE(tbTextFileSetLine(tf, 2, "j=3"));
  {
    // Matches the target's full path, so opening the temporary file is not affected. The hook is
    // gone at the end of the block, which lets the second flush succeed.
    qv::ScopedOverride refused(qv::SetFileCallFailure, [&](qv::FileCall call, const char* file) {
      return call == qv::FileCall::kOpen && file && file == path ? EACCES : 0;
    });
    EXPECT_FALSE(tbTextFileFlush(tf));
  }
  EXPECT_EQ(Read(path), "[A]\nk=1\nj=2\n");
  EXPECT_TRUE(tbTextFileFlush(tf));  // the edit was kept
  EXPECT_EQ(Read(path), "[A]\r\nk=1\r\nj=3\r\n");
}

// A large file (several read windows) whose lines all differ, so that a line cut short or a window
// left out shows.
std::string NumberedText() {
  // The text has 40 headers and 8000 keys, the last value being 39 * 200 + 199 = 7999. That comes
  // to 203000 bytes, just over three windows of 65536.
  std::string text;
  for (int section = 0; section < 40; ++section) {
    text += "[Section" + std::to_string(section) + "]\r\n";
    for (int key = 0; key < 200; ++key)
      text += "Key" + std::to_string(key) + "=value number " + std::to_string(section * 200 + key) + "\r\n";
  }
  return text;
}

// Compares file contents without printing them whole.
::testing::AssertionResult SameText(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  // If one text is the start of the other, this stops at the shorter length: "abc" against "abcd"
  // reports byte 3.
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size() << " were expected, first "
                                       << "difference at byte " << at;
}

// The iterator gives names in no fixed order, hence the sort. It includes names that start with a
// dot, so a forgotten temporary file shows up.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Each file call of a save, failed in turn: the save either writes the whole new text or reports
// the failure with the old file whole under its name (with its permissions) and the edits kept.
// With backup on, the old file under the backup name is the old text; where hard links are refused
// the backup is a copy.
TEST(TextFile, EveryFailedCallOfASaveKeepsTheFileAndTheEdits) {
  const std::string original = NumberedText();
  // The text must span more than three read windows, or a failure between windows would go
  // untested.
  ASSERT_GT(original.size(), 3 * 65536u);
  struct Case {
    const char* name;
    bool backup;
    // Names a kind of call that fails throughout the case, on top of the one failed in turn; kLink
    // forces the backup to be made by copying.
    std::optional<qv::FileCall> always_failing;
  };
  for (const Case& c : {Case{"plain", false, {}}, Case{"backup", true, {}},
                        Case{"backup without links", true, qv::FileCall::kLink}}) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    const std::string path = dir.File("big.ini");
    // Filled in by the run without a failure. The other runs compare against it, so that run has
    // to come first.
    std::string expected;
    tbTextFile tf = nullptr;
    // The first function prepares a run, the second is the step whose file calls are failed, and
    // the third checks the outcome. Loading and editing belong to the first, so just the calls of
    // the save are put to the test.
    size_t calls = qv::testing::FailEachFileCall(
        [&] {
          ::unlink(dir.File("big.BAK").c_str());
          Write(path, original);
          ::chmod(path.c_str(), 0640);
          tf = tbTextFileCreateFromFileName(path.c_str());
          tbTextFileSetUseSections(tf, true);
          tbTextFileSetBackup(tf, c.backup);
          ASSERT_TRUE(tbTextFileWriteString(tf, "Section17", "Key117", "changed", -1));
          ASSERT_TRUE(tbTextFileWriteString(tf, "New", "k", "v", -1));
        },
        [&] { return tbTextFileFlush(tf); },
        [&](std::optional<qv::testing::InjectedFailure> failure, bool reported) {
          const std::string trace = failure ? failure->Describe() : "no failure";
          SCOPED_TRACE(trace);
          if (!failure) {
            ASSERT_TRUE(reported);
            expected = Read(path);
            ASSERT_NE(expected.find("Key117=changed\r\n"), std::string::npos);
          }
          struct stat st {};
          ASSERT_EQ(::stat(path.c_str(), &st), 0) << "nothing under the file's name";
          // A save that puts a new file under the name has to carry the permissions over; the mask
          // strips the file type from the mode.
          EXPECT_EQ(st.st_mode & 07777, 0640u);
          EXPECT_TRUE(SameText(Read(path), reported ? expected : original)) << "reported " << reported;
          // A failed call may cost the backup, so it is demanded just in the run without a
          // failure. In the case without links, that proves the copy was made.
          if (c.backup && !failure) {
            EXPECT_TRUE(std::filesystem::exists(dir.File("big.BAK")));
          }
          // Whatever the outcome, a backup that exists must be whole: half a copy under that name
          // would fail here.
          if (std::filesystem::exists(dir.File("big.BAK"))) {
            EXPECT_TRUE(SameText(Read(dir.File("big.BAK")), original)) << "backup";
          }
          for (const std::string& name : FolderEntries(dir.path()))
            EXPECT_TRUE(name == "big.ini" || name == "big.BAK") << name << " left beside the file";
          if (!reported) {
            EXPECT_TRUE(tbTextFileFlush(tf));  // the edits were kept
            EXPECT_TRUE(SameText(Read(path), expected)) << "saved again";
          }
          // Without this release the next run would get the same shared object back, with its old
          // state.
          tbTextFileDestroy(tf);
        },
        c.always_failing);
    // Guards against a loop that passes because hardly a file call went through the failure hook.
    EXPECT_GT(calls, 10u);
  }
}

// Each file call of opening, editing and saving, failed in turn: a text that could not be read
// whole refuses the edit and is never saved, so the file never loses a line.
TEST(TextFile, EveryFailedCallOfALoadKeepsTheFile) {
  const std::string original = NumberedText();
  ScratchDirectory dir;
  const std::string path = dir.File("big.ini");
  std::string expected;
  tbTextFile tf = nullptr;
  // Tells a refused edit from a failed save, so the check knows whether the edit has to be made
  // again.
  bool edited = false;
  qv::testing::FailEachFileCall(
      [&] { Write(path, original); },
      [&] {
        tf = tbTextFileCreateFromFileName(path.c_str());
        tbTextFileSetUseSections(tf, true);
        // The key is on the last line of the text, so a load that stopped early could not find it
        // and would otherwise add it as new.
        edited = tbTextFileWriteString(tf, "Section39", "Key199", "changed", -1);
        return edited && tbTextFileFlush(tf);
      },
      [&](std::optional<qv::testing::InjectedFailure> failure, bool reported) {
        const std::string trace = failure ? failure->Describe() : "no failure";
        SCOPED_TRACE(trace);
        if (!failure) {
          ASSERT_TRUE(reported);
          expected = Read(path);
        }
        EXPECT_TRUE(SameText(Read(path), reported ? expected : original)) << "reported " << reported;
        if (!reported) {
          // Without the failure the same text file reads the whole file again and saves.
          if (!edited) {
            EXPECT_TRUE(tbTextFileWriteString(tf, "Section39", "Key199", "changed", -1));
          }
          // This is the first key of the file and the edited one is the last, so both ends have
          // been read again.
          EXPECT_EQ(Str(tbTextFileGetString(tf, "Section0", "Key0", "-", -1)), "value number 0");
          EXPECT_TRUE(tbTextFileFlush(tf));
          EXPECT_TRUE(SameText(Read(path), expected)) << "saved again";
        }
        tbTextFileDestroy(tf);
      });
}

TEST(TextFile, RangesAndMemoryTextsAreNeverWritten) {
  ScratchDirectory dir;
  const std::string path = dir.File("range.bin");
  Write(path, "HEADER[A]\nk=1\n[B]\nj=2\nTAIL");
  // The range skips the 6 bytes of "HEADER" and covers 10: "[A]" and "k=1" with their LF, 4 each,
  // and then "[B".
  tbTextFile range = tbTextFileCreateFromSubFile(path.c_str(), 6, 10);
  ASSERT_NE(range, nullptr);
  // Asking for the same range again gives the same object and adds a holder. That is why one
  // release below leaves the range usable.
  EXPECT_EQ(tbTextFileCreateFromSubFile(path.c_str(), 6, 10), range);
  tbTextFile other_range = tbTextFileCreateFromSubFile(path.c_str(), 6, 11);
  EXPECT_NE(other_range, range);
  tbTextFileDestroy(other_range);
  tbTextFileDestroy(range);
  EXPECT_EQ(tbTextFileSize(range), 3u);
  EXPECT_EQ(Str(tbTextFileGetString(range, "A", "k", "-", -1)), "1");
  EXPECT_EQ(Str(tbTextFileGetLine(range, 2)), "[B");  // the range ends within that line
  EXPECT_FALSE(tbTextFileSetLine(range, 0, "x"));
  EXPECT_FALSE(tbTextFileWriteString(range, "A", "k", "2", -1));
  tbTextFileDestroy(range);
  EXPECT_EQ(Read(path), "HEADER[A]\nk=1\n[B]\nj=2\nTAIL");

  static const char kText[] = "[A]\nk=1\n";
  // The length leaves out the zero byte that ends the literal.
  tbTextFile memory = tbTextFileCreateFromString(kText, sizeof kText - 1);
  EXPECT_EQ(tbTextFileCreateFromString(kText, sizeof kText - 1), memory);
  tbTextFileDestroy(memory);
  EXPECT_EQ(tbTextFileSize(memory), 0u);
  EXPECT_TRUE(tbTextFileWriteString(memory, "A", "k", "2", -1));
  EXPECT_EQ(Str(tbTextFileGetString(memory, "A", "k", "-", -1)), "2");
  // Edits to a memory text can be read back, but there is no file to save them to.
  EXPECT_FALSE(tbTextFileFlush(memory));
  tbTextFileDestroy(memory);
}

// On a null handle the calls give their neutral answer: false, 0, null, or the default passed by
// the caller.
TEST(TextFile, NullHandleDoesNothing) {
  EXPECT_EQ(tbTextFileCreateFromFileName(nullptr), nullptr);
  tbTextFileCopy(nullptr);
  tbTextFileDestroy(nullptr);
  tbTextFileUndo(nullptr);
  EXPECT_TRUE(!tbTextFileFlush(nullptr));
  EXPECT_EQ(tbTextFileSize(nullptr), 0u);
  EXPECT_EQ(tbTextFileGetLine(nullptr, 0), nullptr);
  EXPECT_EQ(Str(tbTextFileGetString(nullptr, "A", "k", "d", -1)), "d");
  EXPECT_FALSE(tbTextFileWriteString(nullptr, "A", "k", "v", -1));
  EXPECT_EQ(tbTextFileGetFirstSection(nullptr), nullptr);
  EXPECT_EQ(tbTextFileGetMaxLineSize(nullptr), 0u);
}

TEST(TextFile, SeveralThreadsOpenAndReleaseTheSameFiles) {
  ScratchDirectory dir;
  for (int f = 0; f < 4; ++f) Write(dir.File("t" + std::to_string(f) + ".ini"), "[A]\nk=1\n");
  std::vector<std::thread> threads;
  // Thread t takes file (t + round) % 4, so threads 0 and 4 start on the same file and the pairs
  // move on together. Opens and last releases of one file therefore overlap.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&dir, t] {
      for (int round = 0; round < 200; ++round) {
        tbTextFile tf = tbTextFileCreateFromFileName(dir.File("t" + std::to_string((t + round) % 4) + ".ini").c_str());
        // Two holders, two releases: the counts balance in each round, and the object may go away
        // while another thread opens it.
        tbTextFileCopy(tf);
        tbTextFileDestroy(tf);
        tbTextFileDestroy(tf);
      }
    });
  }
  // The threads use the folder by reference, so they must end before it goes. The lookup
  // afterwards shows that the path can still be opened and read.
  for (auto& thread : threads) thread.join();
  TextFileHandle tf(dir.File("t0.ini"));
  EXPECT_EQ(Str(tbTextFileGetString(tf, "A", "k", "-", -1)), "1");
}

TEST(TextFileWrapper, TwoHoldersShareAndTheLastSaves) {
  ScratchDirectory dir;
  const std::string path = dir.File("wrap.ini");
  Write(path, kSmall);
  {
    tTextFile first(path.c_str());
    {
      tTextFile second(path.c_str());
      EXPECT_EQ(first.handle(), second.handle());
      second.SelectSection("A");
      EXPECT_TRUE(tbTextFileGetUseSections(second.handle()));
      // The end of this inner block releases one of two holders, so the edit stays in memory and
      // the file is unchanged just after it.
      EXPECT_TRUE(second.WriteString("w", "1"));
    }
    EXPECT_EQ(Read(path), kSmall);
    first.SelectSection("a");
    // The value was written through the other wrapper, under "A" rather than "a".
    EXPECT_STREQ(first.GetString("w"), "1");
    EXPECT_STREQ(first.GetString("none", "dflt"), "dflt");
  }
  EXPECT_EQ(Read(path), "[A]\r\nx = 1 \r\ny=2\r\nw=1\r\n");
}

}  // namespace
