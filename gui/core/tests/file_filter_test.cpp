/*
 * Checks how a filter text of alternating descriptions and pattern lists, separated by '|', is
 * split into entries and turned into the name filters a file dialog shows.
 */
#include "gui/core/file_filter.h"

#include <gtest/gtest.h>

namespace qv::gui {
namespace {

TEST(FileFilter, PairsOfDescriptionAndPatterns) {
  // The last description has no pattern list after it: it still makes an entry, with no patterns,
  // and its name filter falls back to "(*)".
  auto entries = ParseFileFilter("KORAX Files|*.krx|Text|*.txt;*.csv|Odd");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].description, "KORAX Files");
  EXPECT_EQ(entries[0].patterns, std::vector<std::string>{"*.krx"});
  EXPECT_EQ(entries[1].patterns, (std::vector<std::string>{"*.txt", "*.csv"}));
  EXPECT_TRUE(entries[2].patterns.empty());
  EXPECT_EQ(NameFilters("KORAX Files|*.krx|Text|*.txt;*.csv|Odd"),
            (std::vector<std::string>{"KORAX Files (*.krx)", "Text (*.txt *.csv)", "Odd (*)"}));
  EXPECT_TRUE(ParseFileFilter("").empty());
}

TEST(FileFilter, ADescriptionThatShowsItsPatternsGetsThemOnce) {
  // Only parentheses that list exactly the entry's patterns count as shown: "(mono)" and the
  // incomplete "(*.a)" stay in the description, and the full list follows.
  EXPECT_EQ(NameFilters("CAN Data Bases (*.dbc)|*.dbc|Texts (*.txt *.csv)|*.txt;*.csv|Sound (mono)|*.wav|Some (*.a)|*.a;*.b"),
            (std::vector<std::string>{"CAN Data Bases (*.dbc)", "Texts (*.txt *.csv)", "Sound (mono) (*.wav)",
                                      "Some (*.a) (*.a *.b)"}));
  // Patterns shown with ';' count as shown; the toolkit gets them separated by blanks, which is
  // the only way it reads them.
  EXPECT_EQ(NameFilters("ASCII Files (*.txt;*.asc;*.csv)|*.txt;*.asc;*.csv|Mixed (*.a; *.b)|*.a;*.b|Other (*.a;*.c)|*.a;*.b"),
            (std::vector<std::string>{"ASCII Files (*.txt *.asc *.csv)", "Mixed (*.a *.b)", "Other (*.a;*.c) (*.a *.b)"}));
}

}  // namespace
}  // namespace qv::gui
