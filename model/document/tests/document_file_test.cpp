/*
 * Exercises writing a document to a .krx file and reading it back, together with converting
 * foreign files, correcting measurement years and the Save and Save As commands. The tests work on
 * real files in a settings folder that the fixture provides, while the disk query, the final save
 * steps, the converter folder and the user interface are replaced through overrides. A typical
 * test records samples into a data file, saves, and then compares bytes on disk, the state left in
 * the document and the messages or progress windows the scripted interface has noted. Failure
 * tests also check that the old document survives and that no temporary file stays behind. The
 * foreign file tests run small shell scripts as converters, and the command tests drive Save and
 * Save As through a fake window.
 */
#include "model/document/document_file.h"

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/document/tests/document_test_support.h"
#include "model/files/disk_space.h"
#include "model/files/temporary_file.h"
#include "model/measurement/measurement.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/day_count_date.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

using namespace qv::testing;
namespace fs = std::filesystem;

// Deterministic sample bytes: byte i of a file made with seed s.
unsigned char SampleByte(uint64_t i, unsigned s) { return static_cast<unsigned char>((i * 31 + s * 7 + (i >> 11)) & 0xFF); }

// The bytes depend on position and seed, so samples taken from a wrong offset or from another
// measurement show up. With seed 1, byte 0 is 7 and byte 1 is 38; byte 2048 would be 7 again, but
// the shifted term makes it 8, so larger displacements are seen too.
void MakeDataFile(const std::string& path, uint32_t size, unsigned seed) {
  std::vector<char> bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(SampleByte(i, seed));
  std::ofstream(path, std::ios::binary).write(bytes.data(), size);
}

// Bytes [offset, offset + size) of a file.
std::string ReadRange(const std::string& path, uint64_t offset, uint32_t size) {
  std::string bytes(size, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY);
  // The error texts take the place of the bytes, so the caller's comparison fails and its output
  // says why.
  if (fd < 0) return "<cannot open>";
  // pread returns fewer bytes when the range runs past the end of the file, which is how a wrong
  // offset or a truncated document becomes "<short>".
  const ssize_t n = ::pread(fd, bytes.data(), size, static_cast<off_t>(offset));
  ::close(fd);
  return n == ssize_t(size) ? bytes : "<short>";
}

// Builds in memory what MakeDataFile puts on disk for the same size and seed; the two must use the
// same byte function.
std::string Expected(uint32_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(SampleByte(i, seed));
  return bytes;
}

// Bytes read by this process so far, from the kernel's accounting.
bool BytesReadSoFar(uint64_t& bytes) {
  // The kernel lists pairs of a key with its colon and a number, which the loop takes two words at
  // a time. rchar counts what read calls return, also when it comes from the page cache, so a
  // test's figure does not depend on whether the file is cached. Where the file cannot be opened
  // the result is false, and the tests that need it skip themselves.
  std::ifstream io("/proc/self/io");
  std::string key;
  while (io >> key >> bytes) {
    if (key == "rchar:") return true;
  }
  return false;
}

double Day(int y, int mo, int d, int h = 0, int mi = 0) { return ToDayCount({y, mo, d, h, mi, 0, 0}); }

// Shared ground for the tests that touch files. Members are built in the order of their
// declaration and destroyed in reverse, so the overrides are in place before a test body runs and
// last until after it.
class DocumentFileTest : public ::testing::Test {
 protected:
  ScopedOverride<DiskQuery> disk_{SetDiskQuery, AmpleDisk};
  // An empty set of operations leaves the save steps at their normal behaviour; the test of
  // failing saves overrides this again for one round at a time.
  ScopedOverride<DocumentSaveOperations> save_operations_{SetDocumentSaveOperations, {}};
  ScopedOverride<std::string> converter_folder_{SetConverterDirectory, ""};

  // A measurement whose samples lie in a temporary data file of its own, as after a recording.
  tMeasurementNode* AddRecorded(Document& d, const std::string& name, uint32_t size, unsigned seed) {
    // The argument 1 gives the measurement the one signal that the next lines set up; tests about
    // dates alone pass 0.
    tMeasurementNode* m = d.GetMeasurement(d.AddMeasurement(1));
    m->Name = name;
    // One signal of one byte per sample makes the size in bytes equal to the number of samples, so
    // any size is a whole number of samples.
    m->Signals[0].SampleSize = 1;
    m->Signals[0].DataType = SampleType::U8;
    // The name of the measurement also names its data file, so two recordings alive in one test
    // need different names or the second overwrites the samples of the first.
    m->Data.DataFileName = settings_.File("tmp/" + name + ".dat");
    MakeDataFile(m->Data.DataFileName, size, seed);
    m->Data.DataSize = size;
    // Marks the data file as belonging to the measurement. A successful WriteDocument moves the
    // samples into the document, clears this flag and removes the file, which the first test
    // checks.
    m->Data.OwnsDataFile = true;
    return m;
  }

  std::string Path(const std::string& name) const { return settings_.File(name); }
  // Counts regular files directly in the temporary folder, each adding 1; folders and what lies
  // inside them are left out.
  size_t TemporaryFileCount() const {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(settings_.Temp())) n += entry.is_regular_file();
    return n;
  }

  SettingsScope settings_;
  ScriptedUserInterface ui_;
  // Takes a reference to ui_ and so has to be declared after it: ui_ is then built first and
  // destroyed last.
  UserInterfaceScope ui_scope_{ui_};
};

// Follows samples through a whole cycle: from their own data files into the document, back through
// a fresh load, and once more when the loaded document is saved over the file it reads from.
TEST_F(DocumentFileTest, SaveThenOpenGivesTheSamplesFromTheNewFile) {
  Document d;
  tMeasurementNode* small = AddRecorded(d, "small", 1000, 1);
  tMeasurementNode* large = AddRecorded(d, "large", 20 * 1048576, 2);
  const std::string small_data = small->Data.DataFileName;
  const std::string large_data = large->Data.DataFileName;
  d.Modified = 1;

  ASSERT_TRUE(WriteDocument(d, Path("doc.krx")));
  EXPECT_EQ(d.FileName, Path("doc.krx"));
  EXPECT_FALSE(d.Untitled);
  EXPECT_EQ(d.Modified, 0);
  for (tMeasurementNode* m : {small, large}) {
    // After the save both measurements read from the document itself. They must not own it, or
    // dropping a measurement could delete the user's document.
    EXPECT_EQ(m->Data.DataFileName, Path("doc.krx"));
    EXPECT_FALSE(m->Data.OwnsDataFile);
    EXPECT_EQ(m->Data.SavedOffset, 0u);
  }
  EXPECT_FALSE(fs::exists(small_data));
  EXPECT_FALSE(fs::exists(large_data));
  // The save writes to this name beside the target and renames it at the end, so a file left here
  // would mean an unfinished or uncleaned save.
  EXPECT_FALSE(fs::exists(Path("doc.~kr")));
  EXPECT_EQ(ReadRange(d.FileName, large->Data.DataOffset, large->Data.DataSize), Expected(20 * 1048576, 2));

  // The 20 MB document showed one progress window, from 0 to its total.
  ASSERT_EQ(ui_.progress_windows().size(), 1u);
  const auto& progress = *ui_.progress_windows()[0];
  ASSERT_EQ(progress.starts.size(), 1u);
  EXPECT_EQ(progress.starts[0].text, "of file saved");
  EXPECT_EQ(progress.starts[0].unit, 1048576u);
  EXPECT_EQ(progress.starts[0].unit_text, "MB/s");
  // The total equals the size of the finished file, so it has to be worked out before the writing
  // starts, with metadata and both sample blocks included.
  EXPECT_EQ(progress.starts[0].total, fs::file_size(Path("doc.krx")));
  ASSERT_FALSE(progress.positions.empty());
  EXPECT_EQ(progress.positions.back(), progress.starts[0].total);

  Document r;
  std::string error;
  ASSERT_TRUE(LoadFromFile(r, Path("doc.krx"), &error)) << error;
  ASSERT_EQ(r.MeasurementsRoot()->ChildCount(), 2u);
  // Children keep the order in which they were added: child 0 is the measurement of 1000 bytes,
  // child 1 the one of 20 MB.
  const auto* read_large = dynamic_cast<tMeasurementNode*>(r.MeasurementsRoot()->Child(1)->Data());
  EXPECT_EQ(ReadRange(read_large->Data.DataFile(), read_large->Data.DataOffset, read_large->Data.DataSize),
            Expected(20 * 1048576, 2));
  EXPECT_EQ(ReadRange(r.GetFirstMeasurement()->Data.DataFile(), r.GetFirstMeasurement()->Data.DataOffset, 1000),
            Expected(1000, 1));

  // Saving the opened document over itself copies its samples from the old file.
  ASSERT_TRUE(WriteDocument(r, Path("doc.krx")));
  // The offset is read after the save, so it must already describe the new file; the node itself
  // stays the same object throughout.
  EXPECT_EQ(ReadRange(Path("doc.krx"), read_large->Data.DataOffset, read_large->Data.DataSize),
            Expected(20 * 1048576, 2));
}

// Another program rewrites the document file in place while the document is open: the samples are no
// longer where they were found, and a save must not store the new file's bytes in their place.
TEST_F(DocumentFileTest, SamplesOfAFileRewrittenByAnotherProgramAreNotCopied) {
  Document d;
  AddRecorded(d, "run", 5000, 1);
  ASSERT_TRUE(WriteDocument(d, Path("doc.krx")));
  // Saving again over its own file, and after a change of the file's rights only, goes on as before.
  ASSERT_TRUE(WriteDocument(d, Path("doc.krx")));
  // chmod changes the status time of a file but neither its content nor its modification time, so
  // a check that went by the status time would refuse this harmless case.
  ASSERT_EQ(::chmod(Path("doc.krx").c_str(), 0600), 0);
  ASSERT_TRUE(WriteDocument(d, Path("doc.krx")));

  // Another seed and another length, 9000 against 5000 bytes, make the content that replaces the
  // document differ from it in both respects.
  Document other;
  AddRecorded(other, "other", 9000, 2);
  ASSERT_TRUE(WriteDocument(other, Path("other.krx")));
  std::string other_bytes;
  ASSERT_TRUE(ReadWholeFile(Path("other.krx"), other_bytes));
  {
    // Truncating and writing in place keeps the same path and inode, unlike a save that renames a
    // new file over the old one. The change therefore has to be noticed by something other than
    // the file's identity. The inner scope closes the stream, so the bytes are out before the save
    // is tried.
    std::ofstream in_place(Path("doc.krx"), std::ios::binary | std::ios::trunc);
    in_place.write(other_bytes.data(), std::streamsize(other_bytes.size()));
  }
  std::string error;
  EXPECT_FALSE(SaveToFile(d, Path("copy.krx"), true, &error));
  EXPECT_EQ(error, "The sample data of measurement 1 cannot be copied: \"" + Path("doc.krx") +
                       "\" was changed by another program after they were read from it.");
  EXPECT_FALSE(fs::exists(Path("copy.krx")));
  // Save As says first why: the samples are gone, not that the file cannot be created.
  const size_t shown = ui_.shown().size();
  EXPECT_FALSE(WriteDocument(d, Path("copy.krx")));
  ASSERT_EQ(ui_.shown().size(), shown + 1);
  EXPECT_EQ(ui_.shown().back().text, error + " Nothing has been written to \"" + Path("copy.krx") + "\".");
  EXPECT_FALSE(fs::exists(Path("copy.krx")));
  // Saving over the rewritten file itself is refused as well, and the bytes of the other program
  // stay as they are.
  EXPECT_FALSE(WriteDocument(d, Path("doc.krx")));
  std::string now;
  ASSERT_TRUE(ReadWholeFile(Path("doc.krx"), now));
  EXPECT_EQ(now, other_bytes);
  // Without its measurements the document is written as before.
  EXPECT_TRUE(SaveToFile(d, Path("settings.krx"), false));
}

// Writes a document whose sample block is size bytes of a sparse file, without writing them.
void WriteSparseDocument(const std::string& path, uint32_t size) {
  // The head ends with the tag 3 and the block size, and the samples would follow at once. The
  // tail begins with the tag 4, holding one marker by which a test can tell that the reader landed
  // exactly behind the block.
  KrxBytes k;
  k.Start().Number(3).Number(1).Number(1).Text(1, "big").End().Number(3).Number(size);
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(k.bytes.data()), std::streamsize(k.bytes.size()));
  }
  // Writing at this position, past the end of the file, leaves a hole of size bytes that reads as
  // zeros and takes hardly any disk space. That makes a document of 1 GiB cheap to create.
  const uint64_t tail_at = k.bytes.size() + uint64_t{size};
  KrxBytes tail;
  tail.Number(4).Number(1).Text(1, "after the samples").End().End().End();
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, tail.bytes.data(), tail.bytes.size(), off_t(tail_at)), ssize_t(tail.bytes.size()));
  ::close(fd);
}

// Loads a document with 1 MiB and one with 1 GiB of samples and holds both to the same limit of
// bytes read.
TEST_F(DocumentFileTest, OpeningReadsTheSameBytesWhateverTheSizeOfTheSamples) {
  uint64_t before = 0;
  if (!BytesReadSoFar(before)) GTEST_SKIP() << "no read accounting here";
  uint64_t read[2] = {};
  const uint32_t sizes[2] = {1048576, 1024u * 1048576};
  for (int i = 0; i < 2; ++i) {
    const std::string path = Path("sparse" + std::to_string(i) + ".krx");
    WriteSparseDocument(path, sizes[i]);
    Document d;
    uint64_t after = 0;
    // The count is taken afresh in each round, after the file has been made, so the difference
    // covers the load and little else.
    ASSERT_TRUE(BytesReadSoFar(before));
    std::string error;
    ASSERT_TRUE(LoadKrxFile(d, path, &error)) << error;
    ASSERT_TRUE(BytesReadSoFar(after));
    read[i] = after - before;
    // The size and the marker behind the block show that the samples were stepped over correctly,
    // not just that little was read.
    EXPECT_EQ(d.GetFirstMeasurement()->Data.DataSize, sizes[i]);
    ASSERT_EQ(d.GetFirstMeasurement()->Markers.size(), 1u);
    EXPECT_EQ(d.GetFirstMeasurement()->Markers[0].Id, "after the samples");
  }
  // At most one buffer before the block and one after it, for either size.
  EXPECT_LE(read[0], 2u * 1048576 + 65536);
  // The limit is 2162688 bytes, about one part in 496 of the 1 GiB block. The smaller document
  // would fit within it even if read whole once, so this is the case that shows the samples are
  // skipped.
  EXPECT_LE(read[1], 2u * 1048576 + 65536);
}

// Measurements whose sample blocks lie between their metadata: stepping over each block must not
// fetch a whole buffer of the samples behind it.
TEST_F(DocumentFileTest, OpeningManyMeasurementsReadsLittleMoreThanTheirMetadata) {
  uint64_t before = 0;
  if (!BytesReadSoFar(before)) GTEST_SKIP() << "no read accounting here";
  constexpr int kMeasurements = 8;
  constexpr uint32_t kBlock = 2 * 1048576;
  const std::string path = Path("many.krx");
  std::vector<uint64_t> block_at;
  {
    // Collects the metadata between two blocks. What closes one measurement stays in it and goes
    // out together with the opening of the next one, so it is cleared after each write and before
    // the marker is added.
    KrxBytes k;
    k.Start().Number(3).Number(kMeasurements);
    std::ofstream out(path, std::ios::binary);
    for (int m = 0; m < kMeasurements; ++m) {
      k.Number(1).Text(1, "m" + std::to_string(m)).End();
      k.Number(2).Number(1).Text(1, "s" + std::to_string(m)).End();
      k.Number(3).Number(kBlock);
      out.write(reinterpret_cast<const char*>(k.bytes.data()), std::streamsize(k.bytes.size()));
      // The position after the metadata is where the samples begin. It must be noted before the
      // seek, because the loaded DataOffset is compared with it.
      block_at.push_back(uint64_t(out.tellp()));
      out.seekp(std::streamoff(kBlock), std::ios::cur);  // the samples: a hole in the file
      k.bytes.clear();
      k.Number(4).Number(1).Text(1, "marker " + std::to_string(m)).End().End();
    }
    k.End();
    out.write(reinterpret_cast<const char*>(k.bytes.data()), std::streamsize(k.bytes.size()));
  }
  Document d;
  std::string error;
  ASSERT_TRUE(BytesReadSoFar(before));
  ASSERT_TRUE(LoadKrxFile(d, path, &error)) << error;
  uint64_t after = 0;
  ASSERT_TRUE(BytesReadSoFar(after));
  ASSERT_EQ(d.MeasurementsRoot()->ChildCount(), size_t{kMeasurements});
  for (int m = 0; m < kMeasurements; ++m) {
    const tMeasurementNode* measurement = d.GetMeasurementByIndex(m);
    ASSERT_NE(measurement, nullptr);
    EXPECT_EQ(measurement->Name, "m" + std::to_string(m));
    ASSERT_EQ(measurement->Signals.size(), 1u);
    EXPECT_EQ(measurement->Signals[0].Name, "s" + std::to_string(m));
    EXPECT_EQ(measurement->Data.DataOffset, block_at[m]);
    EXPECT_EQ(measurement->Data.DataSize, kBlock);
    ASSERT_EQ(measurement->Markers.size(), 1u);
    EXPECT_EQ(measurement->Markers[0].Id, "marker " + std::to_string(m));
  }
  // The first buffer from the start of the file, then a page or two behind each block.
  EXPECT_LE(after - before, 1048576u + kMeasurements * 8192u);
}

TEST_F(DocumentFileTest, ProgressWindowOnlyAboveTheThreshold) {
  Document d;
  // The window appears strictly above the threshold. The first round, exactly at it, opens none;
  // the second, one byte more, opens the single window whose total is checked below.
  for (uint32_t expected : {kSaveProgressThreshold, kSaveProgressThreshold + 1}) {
    TffObject object;
    object.BeginCount();
    ASSERT_TRUE(WriteDocumentData(d, object, true, expected));
  }
  ASSERT_EQ(ui_.progress_windows().size(), 1u);
  EXPECT_EQ(ui_.progress_windows()[0]->starts[0].total, kSaveProgressThreshold + 1);

  // A small save, and a direct save of a large document, show none.
  ASSERT_TRUE(SaveToFile(d, Path("small.krx"), true));
  AddRecorded(d, "large", 9 * 1048576, 3);
  // The direct save writes straight to its target, so neither a window nor a temporary file
  // appears, although the document is well above the size of the small one before it.
  ASSERT_TRUE(SaveToFileDirect(d, Path("direct.krx")));
  EXPECT_EQ(ui_.progress_windows().size(), 1u);
  EXPECT_FALSE(fs::exists(Path("direct.~kr")));
}

TEST_F(DocumentFileTest, RefusesTemporaryExtensionsAndReadOnlyTargets) {
  Document d;
  std::string error;
  // Extensions starting with "~" are set aside for temporary files. A target called doc.~kr would
  // be the very file that a save of doc.krx writes to first.
  for (const char* name : {"doc.~kr", "doc.~x"}) {
    EXPECT_FALSE(SaveToFile(d, Path(name), true, &error)) << name;
    EXPECT_FALSE(fs::exists(Path(name)));
  }
  EXPECT_FALSE(SaveToFileDirect(d, Path("doc.~kr")));

  WriteFileBytes(Path("ro.krx"), Hex("01 02 03"));
  ::chmod(Path("ro.krx").c_str(), 0444);
  // Renaming over a file needs write permission for its folder, not for the file, so without a
  // check of its own the save would replace a read-only document.
  EXPECT_FALSE(SaveToFile(d, Path("ro.krx"), true, &error));
  EXPECT_NE(error.find("read-only"), std::string::npos);
  EXPECT_FALSE(SaveToFileDirect(d, Path("ro.krx")));
  EXPECT_EQ(ReadFileBytes(Path("ro.krx")), Hex("01 02 03"));
  EXPECT_EQ(fs::status(Path("ro.krx")).permissions() & fs::perms::all, fs::perms(0444));
  EXPECT_FALSE(fs::exists(Path("ro.~kr")));
}

// A leftover with mode 0444 cannot be opened for writing by an ordinary user, so the save has to
// get rid of it rather than write into it.
TEST_F(DocumentFileTest, ReadOnlyLeftoverTemporaryDoesNotStopASave) {
  Document d;
  WriteFileBytes(Path("doc.~kr"), Hex("FF"));
  ::chmod(Path("doc.~kr").c_str(), 0444);
  ASSERT_TRUE(SaveToFile(d, Path("doc.krx"), true));
  EXPECT_FALSE(fs::exists(Path("doc.~kr")));
  Document r;
  EXPECT_TRUE(LoadKrxFile(r, Path("doc.krx")));
}

// Saving through a symbolic link (also a relative one, and a chain of two) writes the file it leads
// to, with its temporary file beside that file, and leaves the link a link.
TEST_F(DocumentFileTest, SavingThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink) {
  fs::create_directories(Path("store"));
  Document old_content;
  AddRecorded(old_content, "old", 10, 1);
  ASSERT_TRUE(SaveToFile(old_content, Path("store/real.krx"), true));
  // A relative link counts from the folder the link lies in, not from the working directory of the
  // process, so the save has to resolve it that way.
  fs::create_symlink("store/real.krx", Path("link.krx"));
  fs::create_symlink(Path("link.krx"), Path("second.krx"));
  for (const char* name : {"link.krx", "second.krx"}) {
    Document d;
    // The measurement carries the name of the link, so the load below proves that this round, and
    // not the one before, wrote the target.
    AddRecorded(d, std::string("new through ") + name, 10, 2);
    std::string error;
    ASSERT_TRUE(SaveToFile(d, Path(name), true, &error)) << name << ": " << error;
    EXPECT_TRUE(fs::is_symlink(Path("link.krx"))) << name;
    EXPECT_TRUE(fs::is_symlink(Path("second.krx"))) << name;
    EXPECT_EQ(fs::read_symlink(Path("link.krx")), "store/real.krx") << name;
    Document r;
    ASSERT_TRUE(LoadKrxFile(r, Path("store/real.krx"))) << name;
    ASSERT_NE(r.GetFirstMeasurement(), nullptr) << name;
    EXPECT_EQ(r.GetFirstMeasurement()->Name, std::string("new through ") + name);
    EXPECT_FALSE(fs::exists(Path("store/real.~kr"))) << name;
    EXPECT_FALSE(fs::exists(Path("link.~kr"))) << name;
  }
}

TEST_F(DocumentFileTest, FailureAtTheFinalFlushOrTheRenameKeepsTheOldDocument) {
  Document old_content;
  // Gives the old document content of its own, so its bytes differ from those of the document that
  // fails to replace it.
  old_content.Properties[tVariant("version")] = tVariant("old");
  ASSERT_TRUE(SaveToFile(old_content, Path("doc.krx"), true));
  const Bytes old_bytes = ReadFileBytes(Path("doc.krx"));

  // Each entry makes one late step fail and leaves the other empty, meaning normal: first the
  // final flush, then the rename. By then the temporary file has been written, so both the cleanup
  // and the old document are at stake.
  const DocumentSaveOperations failures[] = {
      {[](TffObject& object) {
         // The object is closed before failure is reported, so nothing holds the temporary file
         // open when it is removed.
         object.Close();
         return false;
       },
       {}},
      {{}, [](const std::string&, const std::string&) { return false; }},
  };
  for (const DocumentSaveOperations& failure : failures) {
    ScopedOverride failing(SetDocumentSaveOperations, failure);
    Document d;
    d.FileName = Path("doc.krx");
    d.Untitled = false;
    d.Modified = 1;
    tMeasurementNode* m = AddRecorded(d, "rec", 100, 4);
    const std::string data_file = m->Data.DataFileName;
    std::string error;
    EXPECT_FALSE(SaveToFile(d, Path("doc.krx"), true, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFileBytes(Path("doc.krx")), old_bytes);
    EXPECT_FALSE(fs::exists(Path("doc.~kr")));

    // Through the File command the user hears of it, and why, and the document stays as it was.
    EXPECT_FALSE(WriteDocument(d, Path("doc.krx")));
    ASSERT_FALSE(ui_.shown().empty());
    EXPECT_EQ(ui_.shown().back().text, "Cannot create file " + Path("doc.krx") + "!\n" + error);
    EXPECT_EQ(ui_.shown().back().caption, "Error");
    EXPECT_EQ(ui_.shown().back().flags & MB_ICONERROR, MB_ICONERROR);
    EXPECT_EQ(d.Modified, 1);
    // The measurement may switch to the document only once the rename has succeeded. Had it
    // switched earlier, its samples would be lost after a failure.
    EXPECT_EQ(m->Data.DataFileName, data_file);
    EXPECT_TRUE(fs::exists(data_file));
    EXPECT_EQ(ReadFileBytes(Path("doc.krx")), old_bytes);
    EXPECT_FALSE(fs::exists(Path("doc.~kr")));
  }
}

TEST_F(DocumentFileTest, CancellingTheProgressWindowStopsTheSave) {
  Document old_content;
  ASSERT_TRUE(SaveToFile(old_content, Path("doc.krx"), true));
  const Bytes old_bytes = ReadFileBytes(Path("doc.krx"));
  Document d;
  AddRecorded(d, "large", 12 * 1048576, 7);
  // Cancels once progress reaches 4 MiB of the 12 MiB recording, so the save is stopped in the
  // middle of the samples and not before it starts.
  ui_.CancelProgressAt(4 * 1048576);
  EXPECT_FALSE(SaveToFile(d, Path("doc.krx"), true));
  ASSERT_EQ(ui_.progress_windows().size(), 1u);
  EXPECT_TRUE(ui_.progress_windows()[0]->cancelled);
  EXPECT_EQ(ReadFileBytes(Path("doc.krx")), old_bytes);
  EXPECT_FALSE(fs::exists(Path("doc.~kr")));
}

TEST_F(DocumentFileTest, DocumentsBeyondFourGibibytesAreRefused) {
  Document d;
  for (int i = 0; i < 2; ++i) {
    tMeasurementNode* m = d.GetMeasurement(d.AddMeasurement(1));
    m->Data.DataFileName = Path("never-read.dat");
    // One block of 2684354560 bytes fits in 32 bits, but two make 5368709120, above the 4294967296
    // of 4 GiB. Added in 32 bits they would wrap to 1073741824 and look acceptable. The data file
    // is never created, so the refusal has to come from the sizes, before any sample is read.
    m->Data.DataSize = 0xA0000000;
  }
  std::string error;
  EXPECT_FALSE(SaveToFile(d, Path("huge.krx"), true, &error));
  EXPECT_NE(error.find("4 GiB"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("huge.krx")));
  EXPECT_FALSE(fs::exists(Path("huge.~kr")));
}

TEST_F(DocumentFileTest, SavingWithoutMeasurementsLeavesTheSamplesWhereTheyWere) {
  Document d;
  tMeasurementNode* m = AddRecorded(d, "rec", 64, 5);
  const std::string data_file = m->Data.DataFileName;
  ASSERT_TRUE(SaveToFile(d, Path("nom.krx"), false));
  EXPECT_EQ(m->Data.SavedOffset, 0u);
  // The file written holds no samples, so removing the data file here would destroy the only copy.
  EXPECT_TRUE(fs::exists(data_file));
  Document r;
  ASSERT_TRUE(LoadKrxFile(r, Path("nom.krx")));
  EXPECT_EQ(r.MeasurementsRoot()->ChildCount(), 0u);
}

// A document with devices is refused as a whole in both directions; storing or loading it without
// them would lose them silently.
TEST_F(DocumentFileTest, DocumentsWithDevicesAreRefusedUntilTheDeviceModelCanStoreThem) {
  Document d;
  d.AddChild(d.DevicesRoot(), "device", std::make_unique<tTreeNodeData>(NodeKind::Device, 0));
  std::string error;
  EXPECT_FALSE(SaveToFile(d, Path("dev.krx"), true, &error));
  EXPECT_NE(error.find("devices"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("dev.krx")));

  // The bytes are put together by hand, because the save just refused to produce such a file.
  KrxBytes k;
  k.Start().Header().Number(2).Number(1).Number(1).Text(1, "DRV").End().End().End();
  WriteFileBytes(Path("dev.krx"), k.bytes);
  Document r;
  EXPECT_FALSE(LoadKrxFile(r, Path("dev.krx"), &error));
  EXPECT_NE(error.find("devices"), std::string::npos);
}

TEST(CorrectYear, MovesDatesIntoTheYearKeepingTheTimeOfDay) {
  // The field changed is the expected return value and result the date afterwards. A date of 0.0
  // means unset and stays so. 29 February becomes the 28th in a year without a leap day, while 28
  // February stays the 28th when moved into a leap year.
  struct Case {
    double date;
    int year;
    bool changed;
    double result;
  } cases[] = {
      {Day(1999, 3, 1, 8, 30), 2005, true, Day(2005, 3, 1, 8, 30)},
      {Day(2005, 3, 1, 8, 30), 2005, false, Day(2005, 3, 1, 8, 30)},
      {0.0, 2005, false, 0.0},
      {Day(2004, 2, 29, 23, 0), 2005, true, Day(2005, 2, 28, 23, 0)},
      {Day(2003, 2, 28, 12, 0), 2004, true, Day(2004, 2, 28, 12, 0)},
      {Day(1899, 12, 29, 6, 0), 1900, true, Day(1900, 12, 29, 6, 0)},  // a negative day count
  };
  for (const Case& c : cases) {
    // CorrectYear alters its argument in place, so each case works on a copy.
    double date = c.date;
    EXPECT_EQ(CorrectYear(date, c.year), c.changed) << c.date;
    // The tolerance of 1e-9 days is about 0.09 milliseconds, enough for rounding in the fraction
    // that holds the time of day.
    EXPECT_NEAR(date, c.result, 1e-9) << c.date;
  }
}

TEST_F(DocumentFileTest, CorrectMeasurementYearsFollowsTheReferenceDates) {
  Document d;
  tMeasurementNode* wrong_clock = d.GetMeasurement(d.AddMeasurement(0));
  // Setup and save both fall in 2005, so that year is taken as right and the start in 1999 is
  // moved into it, as is the first time stamp. The second time stamp is unset and stays at 0.0.
  wrong_clock->SetupTime = Day(2005, 3, 1);
  wrong_clock->SavedTime = Day(2005, 3, 2);
  wrong_clock->StartTime = Day(1999, 3, 1, 8, 30);
  wrong_clock->TimeStamps.SetSize(2);
  wrong_clock->TimeStamps[0] = {0, Day(1999, 3, 1, 9, 0)};
  wrong_clock->TimeStamps[1] = {1, 0.0};
  tMeasurementNode* years_differ = d.GetMeasurement(d.AddMeasurement(0));
  // The two reference dates lie one day apart but in different years, so neither year can be
  // relied on and the start date stays as it is.
  years_differ->SetupTime = Day(2004, 12, 31);
  years_differ->SavedTime = Day(2005, 1, 1);
  years_differ->StartTime = Day(1999, 3, 1);
  tMeasurementNode* unset_start = d.GetMeasurement(d.AddMeasurement(0));
  unset_start->SetupTime = Day(2005, 3, 1);
  unset_start->SavedTime = Day(2005, 3, 2);

  EXPECT_TRUE(CorrectMeasurementYears(d));
  EXPECT_EQ(d.Modified, 1);
  EXPECT_NEAR(wrong_clock->StartTime, Day(2005, 3, 1, 8, 30), 1e-9);
  EXPECT_NEAR(wrong_clock->TimeStamps[0].Time, Day(2005, 3, 1, 9, 0), 1e-9);
  EXPECT_EQ(wrong_clock->TimeStamps[1].Time, 0.0);
  EXPECT_EQ(years_differ->StartTime, Day(1999, 3, 1));
  EXPECT_EQ(unset_start->StartTime, 0.0);

  // Opened from a file, the same correction happens but the document is not marked modified.
  d.Modified = 0;
  // Puts the wrong year back before saving, so that the load has something to correct.
  wrong_clock->StartTime = Day(1999, 3, 1, 8, 30);
  ASSERT_TRUE(SaveToFile(d, Path("years.krx"), true));
  Document r;
  ASSERT_TRUE(LoadKrxFile(r, Path("years.krx")));
  EXPECT_NEAR(r.GetFirstMeasurement()->StartTime, Day(2005, 3, 1, 8, 30), 1e-9);
  EXPECT_EQ(r.Modified, 0);
  // A second pass finds nothing more to change and says so by returning false.
  EXPECT_FALSE(CorrectMeasurementYears(r));
}

// ---- foreign files ----------------------------------------------------------------------------

class ForeignFileTest : public DocumentFileTest {
 protected:
  // Points the converter folder at one inside the test's own settings folder and prepares the
  // document that the scripts will hand out. The override sits in an optional because its path is
  // known only here; as a member of the derived class it is undone before the empty setting of the
  // base class.
  void SetUp() override {
    DocumentFileTest::SetUp();
    converters_ = Path("converters");
    fs::create_directories(converters_);
    converters_folder_.emplace(SetConverterDirectory, converters_);
    // The converted document every fake converter produces.
    Document source;
    tMeasurementNode* m = AddRecorded(source, "converted", 32, 6);
    m->Name = "from converter";
    ASSERT_TRUE(SaveToFile(source, Path("converted.krx"), true));
  }

  // A converter that notes its arguments, writes the converted document (or a marker text) to its
  // last argument and exits with the code.
  void FakeConverter(const std::string& name, const std::string& output, int exit_code) {
    // The script appends each argument as a line to calls.txt, then runs an empty loop whose only
    // effect is to leave the last argument in the variable last, and sends the output command
    // there. The stream is a temporary that ends with the statement, so the script is complete and
    // closed before it is made executable.
    const std::string path = converters_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n"
                        << "for a in \"$@\"; do echo \"$a\"; done >> '" << Path("calls.txt") << "'\n"
                        << "for last in \"$@\"; do :; done\n"
                        << output << " > \"$last\"\n"
                        << "exit " << exit_code << "\n";
    ::chmod(path.c_str(), 0755);
  }
  // Gives a shell command, not the document itself; FakeConverter adds the redirection to it. The
  // quotes keep a path with spaces in one piece.
  std::string CopyDocument() const { return "cat '" + Path("converted.krx") + "'"; }

  // Returns one entry for each argument, over all scripts run since calls.txt was last removed.
  // Without that file the list is empty, which means that no converter ran.
  std::vector<std::string> Calls() const {
    std::ifstream in(Path("calls.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  void ExpectConverted(const Document& d) {
    // A converted document counts as untitled, so Save asks for a name and does not write into the
    // temporary file.
    EXPECT_TRUE(d.Untitled);
    EXPECT_EQ(d.Modified, 0);
    ASSERT_FALSE(d.TemporaryFileName.empty());
    EXPECT_TRUE(fs::exists(d.TemporaryFileName));
    ASSERT_NE(d.GetFirstMeasurement(), nullptr);
    EXPECT_EQ(d.GetFirstMeasurement()->Name, "from converter");
    // The samples still lie in the temporary document, which is why it has to outlive the load.
    EXPECT_EQ(d.GetFirstMeasurement()->Data.DataFileName, d.TemporaryFileName);
    EXPECT_EQ(TemporaryFileCount(), 1u);  // only the document that was read stays
  }

  std::string converters_;
  std::optional<ScopedOverride<std::string>> converters_folder_;
};

TEST_F(ForeignFileTest, CurveAndSoundFilesAreConvertedAndReadFromTheTemporaryDocument) {
  FakeConverter("xy2krx", CopyDocument(), 0);
  FakeConverter("wav2krx", CopyDocument(), 0);
  // The space checks that the path reaches the converter as a single argument, the capitals that
  // the extension is recognised in any case.
  WriteFileBytes(Path("in put.XY"), Hex("00"));
  Document d;
  std::string error;
  ASSERT_TRUE(LoadFromFile(d, Path("in put.XY"), &error)) << error;
  ExpectConverted(d);
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], Path("in put.XY"));
  EXPECT_EQ(calls[1], d.TemporaryFileName);

  // Saving under a name removes the converted temporary document.
  const std::string converted = d.TemporaryFileName;
  // The save copies the samples out of the temporary document first; only then can that file go.
  ASSERT_TRUE(WriteDocument(d, Path("saved.krx")));
  EXPECT_FALSE(fs::exists(converted));
  EXPECT_TRUE(d.TemporaryFileName.empty());

  WriteFileBytes(Path("sound.wav"), Hex("00"));
  Document w;
  ASSERT_TRUE(LoadFromFile(w, Path("sound.wav"), &error)) << error;
  ExpectConverted(w);
}

TEST_F(ForeignFileTest, ArchivesAnswerWhatTheyHold) {
  WriteFileBytes(Path("a.kra"), Hex("00"));
  FakeConverter("xy2krx", CopyDocument(), 0);
  // The exit code tells what the archive held, and the low byte decides: 2 is a document, 3 are
  // curves, while 4 and 0 fail even though a readable document was written.
  struct Case {
    int kra_exit;  // as the archive program ends; only the low byte arrives
    std::string kra_output;
    bool loaded;
  } cases[] = {
      {0x8002, CopyDocument(), true},
      {0x8003, "echo curves", true},  // then converted by the curve converter
      {0x8004, CopyDocument(), false},
      {0, CopyDocument(), false},
  };
  for (const Case& c : cases) {
    // The scripts append to this file, so calls of the round before would otherwise come first in
    // the list.
    fs::remove(Path("calls.txt"));
    FakeConverter("kra", c.kra_output, c.kra_exit);
    Document d;
    std::string error;
    EXPECT_EQ(LoadFromFile(d, Path("a.kra"), &error), c.loaded) << std::hex << c.kra_exit;
    const std::vector<std::string> calls = Calls();
    // The archive program gets "-x", the archive and an output path. With curves, the two
    // arguments of the curve converter follow, which makes five.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "-x");
    EXPECT_EQ(calls[1], Path("a.kra"));
    if (c.loaded) {
      ExpectConverted(d);
      // The measurements that read from the temporary document go first, then the file, so the
      // next round starts with an empty temporary folder.
      d.DeleteNode(d.MeasurementsRoot());
      fs::remove(d.TemporaryFileName);
    } else {
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(TemporaryFileCount(), 0u);
    }
  }
}

TEST_F(ForeignFileTest, FailingOrMissingConvertersLeaveNoTemporaryFiles) {
  // Writes a good document but ends with 1: the exit code alone must be enough to reject the
  // result.
  FakeConverter("xy2krx", CopyDocument(), 1);
  WriteFileBytes(Path("in.xy"), Hex("00"));
  WriteFileBytes(Path("in.wav"), Hex("00"));
  Document d;
  std::string error;
  // A file that is not there is named as missing; no converter is started for it.
  EXPECT_FALSE(LoadFromFile(d, Path("gone.xy"), &error));
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(LoadFromFile(d, Path("in.xy"), &error));
  EXPECT_NE(error.find("xy2krx"), std::string::npos);
  EXPECT_FALSE(LoadFromFile(d, Path("in.wav"), &error));  // no sound converter
  EXPECT_FALSE(ImportForeignFile(d, Path("in.xy"), 7, &error));
  // The opposite case: the converter reports success but its output cannot be read as a document,
  // and that output must be removed too.
  FakeConverter("xy2krx", "echo not a document", 0);
  EXPECT_FALSE(LoadFromFile(d, Path("in.xy"), &error));
  EXPECT_EQ(TemporaryFileCount(), 0u);
}

TEST_F(ForeignFileTest, DocumentExtensionsInAnyCaseAndOtherNamesAreReadDirectly) {
  // The extension .tmp belongs to no converter, so such a file is tried as a document. An empty
  // TemporaryFileName afterwards shows that the file is not treated as one to be deleted later.
  for (const char* name : {"c.KRX", "c.Krx", "c.tmp"}) {
    fs::copy_file(Path("converted.krx"), Path(name));
    Document d;
    std::string error;
    ASSERT_TRUE(LoadFromFile(d, Path(name), &error)) << name << ": " << error;
    EXPECT_FALSE(fs::exists(Path("calls.txt")));
    EXPECT_TRUE(d.TemporaryFileName.empty());
  }
}

// ---- File commands ----------------------------------------------------------------------------

class FakeWindow : public DocumentWindow {
 public:
  // Counts the calls, so a test can tell how often a command asked for pending edits, and lets the
  // test refuse them.
  bool ApplyChanges(TreeNode*) override {
    ++applied;
    return accept_edits;
  }
  // Answers from choices first, one name for each call, then with chosen for as long as it is set,
  // and otherwise cancels. file_name comes in as the proposed name and is left untouched on
  // cancel.
  bool ExecuteSaveDialog(const std::string& initial_directory, std::string& file_name) override {
    dialog_directory = initial_directory;
    proposed = file_name;
    ++dialogs;
    if (!choices.empty()) {
      file_name = choices.front();
      choices.erase(choices.begin());
      return true;
    }
    if (chosen.empty()) return false;
    file_name = chosen;
    return true;
  }
  // Returns the title of the window that holds the file, or an empty string when none does. The
  // comparison is by exact path.
  std::string OtherWindowOnFile(const std::string& file_name) const override {
    return file_name == held_elsewhere ? "Held By Another.krx" : "";
  }
  bool accept_edits = true;
  int applied = 0;
  int dialogs = 0;
  std::vector<std::string> choices;  // names the dialog chooses first, one each time
  std::string chosen;                // then this, or cancel when empty
  std::string held_elsewhere;
  std::string dialog_directory;
  std::string proposed;
};

TEST_F(DocumentFileTest, SaveAsksForANameOnlyForUntitledDocuments) {
  Document d;
  d.Select(d.MeasurementsRoot());
  FakeWindow window;
  EXPECT_FALSE(Save(d, window));  // untitled, and the dialog is cancelled
  EXPECT_EQ(window.dialog_directory, GetDirectory("Data"));

  window.chosen = Path("named.krx");
  ASSERT_TRUE(Save(d, window));
  EXPECT_EQ(d.FileName, Path("named.krx"));
  EXPECT_FALSE(d.Untitled);

  // With no name left to choose the dialog would cancel, so a save that asked for one would fail
  // here.
  window.chosen.clear();
  window.dialog_directory.clear();
  d.Modified = 1;
  ASSERT_TRUE(Save(d, window));  // titled: no dialog
  EXPECT_TRUE(window.dialog_directory.empty());
  EXPECT_EQ(d.Modified, 0);

  window.accept_edits = false;
  d.Modified = 1;
  EXPECT_FALSE(Save(d, window));
  EXPECT_FALSE(SaveAs(d, window));
  EXPECT_EQ(d.Modified, 1);
  // Three saves and two refused attempts make five. The untitled saves, which go on to the dialog,
  // therefore apply the edits once and not a second time.
  EXPECT_EQ(window.applied, 5);
}

// Save As onto a file that another window holds open would leave two windows on one file, each
// writing over what the other saved: it is refused with a message naming that window, the file stays
// as it is and the dialog opens again, where another name saves or Cancel saves nothing.
TEST_F(DocumentFileTest, SaveAsRefusesAFileThatAnotherWindowHoldsOpen) {
  Document held;
  held.Properties[tVariant("version")] = tVariant("held");
  ASSERT_TRUE(SaveToFile(held, Path("held.krx"), true));
  const Bytes held_bytes = ReadFileBytes(Path("held.krx"));

  Document d;
  d.FileName = Path("mine.krx");
  d.Untitled = false;
  d.Modified = 1;
  FakeWindow window;
  window.held_elsewhere = Path("held.krx");
  // The first name is the one held elsewhere, so it is refused and the dialog opens again; the
  // second one saves. That makes two dialogs and one message.
  window.choices = {Path("held.krx"), Path("other.krx")};
  ASSERT_TRUE(SaveAs(d, window));
  EXPECT_EQ(window.dialogs, 2);
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].text, "\"" + Path("held.krx") + "\" is open in the window \"Held By Another.krx\". " +
                                     "Close that window first, or save under another name.");
  EXPECT_EQ(ReadFileBytes(Path("held.krx")), held_bytes);
  EXPECT_EQ(d.FileName, Path("other.krx"));
  EXPECT_TRUE(fs::exists(Path("other.krx")));

  // The single choice is refused again, and with chosen empty the second dialog cancels, so the
  // document keeps its name and its modified mark.
  window.choices = {Path("held.krx")};  // then Cancel
  d.Modified = 1;
  EXPECT_FALSE(SaveAs(d, window));
  EXPECT_EQ(ReadFileBytes(Path("held.krx")), held_bytes);
  EXPECT_EQ(d.FileName, Path("other.krx"));
  EXPECT_EQ(d.Modified, 1);
}

}  // namespace
}  // namespace qv
