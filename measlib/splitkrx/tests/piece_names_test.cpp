/*
 * Checks how piece names are built from a source path, a mask and a number, how the splitter's
 * settings are read, and which earlier pieces get deleted. Make turns the source and settings into
 * a naming, or nothing if they are unusable; the naming then gives one name per number, or deletes
 * files whose names have the form of its pieces. The deletion tests work on real files in a
 * scratch folder and compare what is left.
 */
#include "measlib/splitkrx/piece_names.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "measlib/splitkrx/split_settings.h"
#include "testing/scratch_directory.h"

namespace qv::measlib {

namespace {

using qv::measlib::splitkrx::PieceNaming;
using qv::measlib::splitkrx::SplitSettings;

// The two marker texts keep the two ways to fail apart: Make rejecting the settings as a whole,
// and a usable naming refusing one number's name.
std::string NameOf(const std::string& source, const std::string& mask, double width, uint32_t number) {
  SplitSettings s;
  s.file_name_mask = mask;
  s.width = width;
  const std::optional<PieceNaming> naming = PieceNaming::Make(source, s);
  if (!naming) return "<no naming>";
  return naming->NameOf(number).value_or("<refused>");
}

// A relative mask is placed in the source's folder, an absolute one stands for itself. The source
// loses only its last extension, so a.b.krx gives a.b, and a piece gets an extension only if the
// mask spells one out, as Run_<nr> with 7 and width 3 gives Run_007.
TEST(PieceNaming, ExpandsTheMask) {
  struct Case {
    const char* source;
    const char* mask;
    double width;
    uint32_t number;
    const char* expected;
  } cases[] = {
      {"/data/Drive 1.krx", "<NAME> #<NR>.krx", 4, 1, "/data/Drive 1 #0001.krx"},
      {"/data/run.krx", "Run_<nr>", 3, 7, "/data/Run_007"},
      {"/data/run.krx", "Run_<nr>", 3, 8, "/data/Run_008"},
      {"/data/run.krx", "/out/<NAME>-<NR>.krx", 4, 2, "/out/run-0002.krx"},
      {"/data/run.krx", "..\\out\\<name>-<nr>.krx", 4, 2, "../out/run-0002.krx"},  // stored masks may use '\'
      {"/data/run.krx", "<NR>", 2, 123, "/data/123"},                             // width is a minimum
      {"/data/run.krx", "<NR>", 2.5, 5, "/data/005"},                             // rounded, halves up
      {"/data/run.krx", "<NR>", 0, 5, "/data/5"},
      {"/data/a.b.krx", "<Names><Nrx>", 1, 9, "/data/a.b9"},  // tags are compared by their start
      {"/data/run.krx", "x<date>y<NR", 1, 9, "/data/xy<NR"},  // unknown tag gives nothing; "<" alone stays
      {"run.krx", "<NAME>_<NR>", 1, 4, "run_4"},              // no folder: none in front
      {"/data/noext", "<NAME>_<NR>", 1, 4, "/data/noext_4"},
      {"/da<NR>ta/run.krx", "<NAME>_<NR>", 1, 4, "/da<NR>ta/run_4"},  // the folder is no mask
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameOf(c.source, c.mask, c.width, c.number), c.expected) << c.mask << " " << c.number;
  }
}

TEST(PieceNaming, RefusesNamesLongerThanTheSystemAllowsInsteadOfCuttingThem) {
  // One component of 256 characters; a path of 5000.
  EXPECT_EQ(NameOf("/data/" + std::string(246, 'n') + ".krx", "<NAME> #<NR>.krx", 4, 1), "<refused>");
  // 240 characters and the 10 of " #0001.krx" make 250, which fits; with 246 they make 256, one
  // more than a file name may have.
  EXPECT_EQ(NameOf("/data/" + std::string(240, 'n') + ".krx", "<NAME> #<NR>.krx", 4, 1),
            "/data/" + std::string(240, 'n') + " #0001.krx");
  // Each folder name is only 100 characters long, so it is the length of the whole path that gets
  // this name refused.
  std::string deep = "/data";
  while (deep.size() < 5000) deep += "/" + std::string(100, 'd');
  EXPECT_EQ(NameOf(deep + "/run.krx", "<NAME>#<NR>", 4, 1), "<refused>");
  // A width of 1e9 is turned down by Make itself, while 300 is accepted there and fails only when
  // the 300-digit name is built.
  EXPECT_EQ(NameOf("/data/run.krx", "<NR>", 1e9, 1), "<no naming>");
  EXPECT_EQ(NameOf("/data/run.krx", "<NR>", 300, 1), "<refused>");
}

TEST(SplitSettings, ReadsTheConverterDefinitionWithDefaultsForWhatIsMissing) {
  qv::testing::ScratchDirectory dir;
  const SplitSettings defaults = qv::measlib::splitkrx::ReadSplitSettings(dir.File("missing.cvt"));
  EXPECT_EQ(defaults.start_number, 1);
  EXPECT_TRUE(defaults.append_files);
  EXPECT_FALSE(defaults.remove_files);
  EXPECT_EQ(defaults.width, 4);
  EXPECT_EQ(defaults.time_window, 0.5);
  EXPECT_EQ(defaults.file_name_mask, "<NAME> #<NR>.krx");
  EXPECT_EQ(defaults.triggers, std::vector<std::string>{"Segment"});

  // Sections and keys are written in mixed case and lines end in CR LF; both must read the same as
  // the plain form. The comma inside the quoted trigger does not end the entry, and its \x41 is
  // decoded to A.
  std::ofstream(dir.File("split.cvt")) << "[module]\r\ntype=report\r\nDLL=SplitKrx.dll\r\n"
                                       << "[SETTINGS]\r\nstartnumber = 6.5\r\nAppendFiles=0\r\nRemoveFiles=2\r\n"
                                       << "Width=\r\nTimeWindow=1,5\r\nFileNameMask=\"<NAME>_<NR>\".krx\r\n"
                                       << "[Signals]\r\nTrigger= Event , 'Seg, \\x41' ,\"x\"\r\n";
  const SplitSettings s = qv::measlib::splitkrx::ReadSplitSettings(dir.File("split.cvt"));
  // The fraction is kept at this stage; reading the settings does not round.
  EXPECT_EQ(s.start_number, 6.5);
  EXPECT_FALSE(s.append_files);
  EXPECT_TRUE(s.remove_files);
  EXPECT_EQ(s.width, 4) << "an empty value gives the default";
  EXPECT_EQ(s.time_window, 1.0) << "numbers are read in the C locale";
  EXPECT_EQ(s.file_name_mask, "\"<NAME>_<NR>\".krx") << "the mask is taken as it stands";
  EXPECT_EQ(s.triggers, (std::vector<std::string>{"Event", "Seg, A", "x"}));
}

TEST(PieceNaming, DeletingOldPiecesTakesOnlyWritablePlainFilesOfThePiecesForm) {
  qv::testing::ScratchDirectory dir;
  const std::string d = dir.path() + "/";
  // With width 4 any four characters in the number's place match, so "ab?d" is deleted along with
  // 0002, while 01 and 00001 have the wrong length and stay.
  for (const char* name : {"src #0001.krx", "src #ab?d.krx", "src #01.krx", "src #00001.krx", "src #0002.krx",
                           "src #0004.krx", "other #0001.krx", "src #0001.krx.bak"}) {
    std::ofstream(d + name) << "x";
  }
  ::chmod((d + "src #0004.krx").c_str(), 0444);
  std::filesystem::create_directory(d + "src #0003.krx");
  // The link points to a plain writable file, so only its being a link can keep it from deletion.
  std::filesystem::create_symlink(d + "other #0001.krx", d + "src #0005.krx");

  SplitSettings s;
  s.width = 4;
  PieceNaming::Make(d + "src.krx", s)->DeleteOldPieces(d + "src.krx");

  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
  // A directory is listed in no fixed order, so the names are sorted before comparing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"other #0001.krx", "src #00001.krx", "src #0001.krx.bak", "src #0003.krx",
                                            "src #0004.krx", "src #0005.krx", "src #01.krx"}));
}

TEST(PieceNaming, LiteralTextOfTheMaskIsNoPattern) {
  qv::testing::ScratchDirectory dir;
  const std::string d = dir.path() + "/";
  std::ofstream(d + "r?n_0001") << "x";  // the pattern "r?n_????": its first "?" is the source's own
  // This file would match if the "?" of the source's name worked as a wildcard, and a file of
  // another recording would be lost.
  std::ofstream(d + "run_0001") << "x";
  SplitSettings s;
  s.file_name_mask = "<NAME>_<NR>";
  PieceNaming::Make(d + "r?n.krx", s)->DeleteOldPieces(d + "r?n.krx");
  EXPECT_FALSE(std::filesystem::exists(d + "r?n_0001"));
  EXPECT_TRUE(std::filesystem::exists(d + "run_0001"));
}

}  // namespace

}  // namespace qv::measlib
