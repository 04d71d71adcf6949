/*
 * Parses small layout texts and fills templates, pinning both the results and the exact wording of
 * the messages. Parsing goes from text to pages of items plus a list of messages. Expansion is
 * tested apart from it, with a lookup that stands for the variables of a report.
 */
#include "chartwin/report/report_layout.h"

#include <gtest/gtest.h>

#include "chartwin/report/report_kit.h"

namespace qv::chartwin {
namespace {

TEST(ReportLayout, ReadsPagesItemsTablesAndFonts) {
  std::vector<std::string> messages;
  // The first line ends in CR LF and the others in LF, so both line ends have to be accepted. The
  // comment line gives no item and no message.
  const ReportLayout layout = ParseReportLayout(
      "# heading\r\n"
      "page A5 landscape\n"
      "font 12.5 bold italic\n"
      "text 10 20.5 100 8 Speed: {KORAX.File.v}\n"
      "chart 0 0 50 40\n"
      "table 10 100 90 6\n"
      "row a | {KORAX.x} |\n"
      "row b\n"
      "end\n"
      "newpage\n"
      "drawing 1 2 3 4 KORAX.Legend\n"
      "frame 1 1 2 2\n",
      &messages);
  EXPECT_TRUE(messages.empty()) << messages.front();
  ASSERT_EQ(layout.pages.size(), 2u);
  const ReportPage& first = layout.pages[0];
  EXPECT_EQ(first.paper, "A5");
  EXPECT_TRUE(first.landscape);
  ASSERT_EQ(first.items.size(), 3u);
  const ReportItem& text = first.items[0];
  EXPECT_EQ(text.kind, ReportItem::Kind::Text);
  EXPECT_EQ(text.line, 4);
  // Boxes are held in tenths of a millimetre: 20.5 in the file becomes 205.
  EXPECT_EQ(text.box.top, 205);
  EXPECT_EQ(text.text, "Speed: {KORAX.File.v}");
  EXPECT_DOUBLE_EQ(text.font.points, 12.5);
  EXPECT_TRUE(text.font.bold && text.font.italic);
  // A chart line names no variable, so the parser supplies the name itself.
  EXPECT_EQ(first.items[1].text, "KORAX.Chart");
  const ReportItem& table = first.items[2];
  // For a table the fourth number is the height of one row, not of the whole table: 6 mm gives 60
  // although there are two rows.
  EXPECT_EQ(table.box.height, 60);
  ASSERT_EQ(table.rows.size(), 2u);
  // The bar after the second cell opens a third, empty one; trailing empty cells are kept.
  EXPECT_EQ(table.rows[0], (std::vector<std::string>{"a", "{KORAX.x}", ""}));
  EXPECT_TRUE(layout.pages[1].landscape);  // the next page keeps the paper
  EXPECT_EQ(layout.pages[1].items[0].text, "KORAX.Legend");
  EXPECT_EQ(layout.pages[1].items[1].kind, ReportItem::Kind::Frame);
}

TEST(ReportLayout, LinesThatCannotBeReadAreReportedAndLeftOut) {
  const std::pair<const char*, const char*> cases[] = {
      {"text 1 2 x 4 hello", "Layout line 1: text needs x, y, width and height in millimetres"},
      {"chart 1 2 3", "Layout line 1: chart needs x, y, width and height in millimetres"},
      {"text 1 2 -3 4 a", "Layout line 1: text needs x, y, width and height in millimetres"},
      {"page B5", "Layout line 1: unknown paper \"B5\""},
      {"page A4 sideways", "Layout line 1: unknown orientation \"sideways\""},
      {"font huge", "Layout line 1: font size \"huge\" is not a number from 1 to 400"},
      {"drawing 1 2 3 4", "Layout line 1: drawing without a variable name"},
      {"table 1 2 3 0", "Layout line 1: table needs x, y, width and row height in millimetres"},
      {"circle 1 2 3", "Layout line 1: unknown item \"circle\""},
      {"table 1 2 3 4\nrow a", "Layout: the last table has no \"end\""},
  };
  for (const auto& [text, message] : cases) {
    std::vector<std::string> messages;
    const ReportLayout layout = ParseReportLayout(text, &messages);
    // One bad line gives exactly one message, and the layout still has its page, so callers can
    // use a page without checking for none.
    ASSERT_EQ(messages.size(), 1u) << text;
    EXPECT_EQ(messages[0], message);
    ASSERT_EQ(layout.pages.size(), 1u);
    // Only the unclosed table is exempt from the check for no items. The case with row height 0
    // starts differently and is still checked.
    if (std::string(text).starts_with("table 1 2 3 4")) continue;
    EXPECT_TRUE(layout.pages[0].items.empty()) << text;
  }
}

TEST(ReportLayout, TemplatesFillInVariablesAndReportUnknownNames) {
  auto lookup = [](const std::string& name) -> std::optional<ReportValue> {
    if (name == "KORAX.n") return ReportValue{"0.5", report::kTypeNumber};
    if (name == "KORAX.d") return ReportValue{"46000.5", report::kTypeDate};
    if (name == "KORAX.Chart") return ReportValue{"", report::kTypeDrawing};
    return std::nullopt;
  };
  std::vector<std::string> unknown;
  // The template holds a backslash and an n, which become a line feed. Blanks inside the braces
  // are ignored, a drawing and an unknown name leave nothing behind, and a brace that is never
  // closed stays as text. Day 46000.5 is noon of 2025-12-09.
  EXPECT_EQ(ExpandReportText("n={KORAX.n}\\nd={ KORAX.d } c=[{KORAX.Chart}] u=[{KORAX.u}] {open", lookup, &unknown),
            "n=0.5\nd=2025-12-09 12:00:00 c=[] u=[] {open");
  EXPECT_EQ(unknown, std::vector<std::string>{"KORAX.u"});
}

}  // namespace
}  // namespace qv::chartwin
