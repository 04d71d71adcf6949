/*
 * Tests the free-space check, cluster rounding and number formatting against faked disk figures,
 * with one test on the real file system. The fixture installs a query that answers from its own
 * fields, so a test sets those fields first and then calls the function. Questions to the user go
 * to a scripted interface, which supplies queued answers and records what was shown. The last two
 * tests use no fixture.
 */
#include "model/files/disk_space.h"

#include <clocale>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "model/ui/ui_services.h"
#include "platform/scoped_override.h"
#include "testing/locale_scope.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

// Fakes the file system's figures and records which root was asked.
class DiskSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The query captures this and reads the fields at each call, so a test can change the figures
    // or make the query fail midway without installing it again.
    disk_.emplace(SetDiskQuery, [this](const std::string& root, DiskFigures& figures) {
      asked_root_ = root;
      if (!answers_) return false;
      figures = fake_;
      return true;
    });
  }

  DiskFigures fake_;
  bool answers_ = true;
  std::string asked_root_;
  // Declared after the fields the query uses, so it is destroyed before them.
  std::optional<ScopedOverride<DiskQuery>> disk_;
  testing::ScratchDirectory scratch_;
  ScriptedUserInterface ui_;
  UserInterfaceScope scope_{ui_};
};

TEST_F(DiskSpaceTest, RoundsUpToWholeClusters) {
  struct Case {
    uint32_t cluster, n, rounded;
  };
  // Rounding 0xFFFFFFFF up to 4096 would give 4294967296, which is 0 in 32 bits; the result stays
  // at the largest value instead, though that is no multiple of the cluster.
  const Case cases[] = {
      {4096, 0, 0}, {4096, 1, 4096}, {4096, 4096, 4096}, {4096, 4097, 8192},
      {0, 1, 65536},  // unknown cluster size
      {4096, 0xFFFFFFFFu, 0xFFFFFFFFu},  // past 4 GiB: no wrap to a small size
  };
  for (const Case& c : cases) {
    fake_.cluster_size = c.cluster;
    EXPECT_EQ(RoundToClusterSize(scratch_.File("f.krx"), c.n), c.rounded) << c.cluster << " " << c.n;
  }
  // fake_ still holds 4096 from the last case, so 65536 here can only come from the failed query.
  answers_ = false;
  EXPECT_EQ(RoundToClusterSize(scratch_.File("f.krx"), 1), 65536u);
}

TEST_F(DiskSpaceTest, AsksOnlyWhenSpaceIsShort) {
  fake_.free_available = 1234567;
  // Needing exactly what is free counts as enough.
  EXPECT_TRUE(CheckDiskSpace(scratch_.File("f.krx"), 1234567));
  EXPECT_TRUE(ui_.shown().empty());

  answers_ = false;  // cannot be queried: 0 free, but nothing needed
  EXPECT_TRUE(CheckDiskSpace(scratch_.File("f.krx"), 0));
  EXPECT_TRUE(ui_.shown().empty());
  ui_.Answer(IDNO);
  EXPECT_FALSE(CheckDiskSpace(scratch_.File("f.krx"), 1));
  // One question in total: the two calls that had enough space added none.
  ASSERT_EQ(ui_.shown().size(), 1u);
}

TEST_F(DiskSpaceTest, QuestionNamesBothFiguresWithTheUsersSeparators) {
  fake_.free_available = 1234567;
  std::string root = GetRootPath(scratch_.path());
  ASSERT_FALSE(root.empty());
  {
    // The locale covers only the first question, so the second one below is formatted without
    // separators.
    testing::GermanLocaleScope german;
    ASSERT_TRUE(german.active());
    ui_.Answer(IDNO);
    EXPECT_FALSE(CheckDiskSpace(scratch_.File("new.krx"), 5000000));
  }
  EXPECT_EQ(asked_root_, root);
  ASSERT_EQ(ui_.shown().size(), 1u);
  const auto& shown = ui_.shown()[0];
  EXPECT_EQ(shown.text, "5.000.000 Bytes required on drive " + root +
                            ". Only 1.234.567 Bytes are available. Still continue operation?");
  EXPECT_EQ(shown.caption, "Confirmation");
  EXPECT_EQ(shown.flags, MB_YESNO | MB_ICONQUESTION);

  ui_.Answer(IDYES);
  EXPECT_TRUE(CheckDiskSpace(scratch_.File("new.krx"), 5000000));
  // Seven characters hold all the digits of 5000000; with separators they would read "5,000,0".
  EXPECT_EQ(ui_.shown()[1].text.substr(0, 7), "5000000");  // the C locale has no separators
}

TEST_F(DiskSpaceTest, EnoughDiskSpaceSaysHowShortWithoutAsking) {
  fake_.free_available = 1234567;
  const std::string root = GetRootPath(scratch_.path());
  std::string error;
  EXPECT_TRUE(EnoughDiskSpace(scratch_.File("new.krx"), 1234567, &error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(EnoughDiskSpace(scratch_.File("new.krx"), 5000000, &error));
  EXPECT_EQ(error, "5000000 Bytes required on drive " + root + ". Only 1234567 Bytes are available.");
  EXPECT_TRUE(ui_.shown().empty());
}

TEST(ThousandsSeparators, FollowTheLocale) {
  struct Case {
    const char* locale;
    uint64_t value;
    const char* text;
  };
  const Case cases[] = {
      {"C", 1234567, "1234567"},         {"en_US.UTF-8", 0, "0"},
      {"en_US.UTF-8", 999, "999"},       {"en_US.UTF-8", 1000, "1,000"},
      {"en_US.UTF-8", 5000000, "5,000,000"}, {"de_DE.UTF-8", 1234567, "1.234.567"},
      {"en_IN", 123456789, "12,34,56,789"},  // groups of 3, then of 2
  };
  for (const Case& c : cases) {
    testing::LocaleScope locale(LC_ALL, {c.locale});
    // A locale that is not installed skips its case rather than failing it.
    if (!locale.active()) continue;
    EXPECT_EQ(FormatWithThousandsSeparators(c.value), c.text) << c.locale;
  }
}

TEST(DiskFigures, RealFileSystemAnswers) {
  testing::ScratchDirectory scratch;
  uint64_t free = 0, total = 0, total_free = 0;
  // The file does not exist, so the figures come from the folder that would hold it.
  EXPECT_TRUE(GetDiskSpace(scratch.File("not-yet-there.krx"), free, total, total_free));
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total_free);
  EXPECT_GT(GetClusterSize(scratch.path()), 0u);
  EXPECT_GT(GetSectorSize(scratch.path()), 0u);
  EXPECT_EQ(GetRootPath(""), "");
}

}  // namespace
}  // namespace qv
