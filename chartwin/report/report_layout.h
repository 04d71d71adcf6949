// The report layout file: a text file of one item per line, read from top to bottom. Positions and
// sizes are millimetres from the page's top left corner (decimals with a point). Lines:
//   # comment                           (and blank lines)
//   page <A3|A4|A5|Letter> <portrait|landscape>   the paper of this and the following pages
//   newpage                             starts the next page
//   font <points> [bold] [italic]       the font of the following texts and tables
//   text <x> <y> <w> <h> <template>     a text box; the template names variables as {KORAX.Name}
//                                       and writes a line break as \n
//   chart <x> <y> <w> <h>               the drawing object KORAX.Chart
//   legend <x> <y> <w> <h>              the drawing object KORAX.Legend
//   overview <x> <y> <w> <h>            the drawing object KORAX.OverviewChart
//   drawing <x> <y> <w> <h> <name>      any other drawing variable
//   frame <x> <y> <w> <h>               a rectangle drawn with a thin line
//   table <x> <y> <w> <row height>      a table with a grid, whose rows follow as
//   row <template> | <template> ...     one line per row, cells of equal width
//   end                                 closes the table
// A number variable shows its text, a date variable "yyyy-mm-dd hh:mm:ss", a text variable itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv::chartwin {

// Positions in the layer's logical unit, 0.1 mm.
struct ReportBox {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

struct ReportFont {
  double points = 10;
  bool bold = false;
  bool italic = false;
};

struct ReportItem {
  enum class Kind { Text, Drawing, Frame, Table };
  Kind kind = Kind::Text;
  int line = 0;  // in the file, for messages
  ReportBox box;
  ReportFont font;
  std::string text;                            // Text: the template; Drawing: the object's name
  std::vector<std::vector<std::string>> rows;  // Table: the cells' templates; box.height is one row
};

struct ReportPage {
  std::string paper = "A4";
  bool landscape = false;
  std::vector<ReportItem> items;
};

struct ReportLayout {
  std::vector<ReportPage> pages;
};

// Paper size in 0.1 mm, portrait.
ReportBox PaperSize(const std::string& paper);

// Parses a layout; every line that cannot be read adds a message "Layout line <n>: ..." and is left
// out. A layout always has at least one page.
ReportLayout ParseReportLayout(const std::string& text, std::vector<std::string>* messages);

// A variable as the layer keeps it.
struct ReportValue {
  std::string contents;
  uint32_t type = 0;
};

// Fills a template's {name} references; names the lookup does not know are left empty and reported.
std::string ExpandReportText(const std::string& text,
                             const std::function<std::optional<ReportValue>(const std::string&)>& lookup,
                             std::vector<std::string>* unknown);

// The text a variable shows in a report.
std::string ReportValueText(const ReportValue& value);

// A new layout for the designer: the chart over most of an A4 landscape page, file and measurement
// information above it, the legend below.
std::string DefaultReportLayoutText();

}  // namespace qv::chartwin
