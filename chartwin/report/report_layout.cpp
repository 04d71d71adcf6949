/*
 * Turns layout text into pages of positioned items and fills variables into the texts of such
 * items. ParseReportLayout goes line by line, with the current page, the current font and a
 * possibly open table as its state; a line it cannot read is reported and skipped, so the rest of
 * the layout survives. ExpandReportText is a separate step on a single text: it asks the caller's
 * lookup for each name in braces and formats the answer through ReportValueText. Lengths are read
 * in millimetres and held as whole 0.1 mm.
 */
#include "chartwin/report/report_layout.h"

#include <cmath>
#include <sstream>

#include "chartwin/report/report_kit.h"
#include "platform/c_numbers.h"
#include "platform/day_count_date.h"

namespace qv::chartwin {

// Gives the portrait size in 0.1 mm; orientation is not applied here. Any name not listed, A4
// included, gets the A4 size.
ReportBox PaperSize(const std::string& paper) {
  if (paper == "A3") return {0, 0, 2970, 4200};
  if (paper == "A5") return {0, 0, 1480, 2100};
  if (paper == "Letter") return {0, 0, 2159, 2794};
  return {0, 0, 2100, 2970};
}

namespace {

// Reads a millimetre value into 0.1 mm.
bool ReadMillimetres(std::istringstream& in, int32_t* value) {
  std::string word;
  if (!(in >> word)) return false;
  char* end = nullptr;
  const double mm = StrToDoubleC(word.c_str(), &end);
  // The whole word must be a number, so 12.5 becomes 125 but 12.5mm is refused. The limit of
  // 100000 mm keeps the rounded value at 1000000 at most, well within int32_t.
  if (end == word.c_str() || *end != '\0' || !std::isfinite(mm) || std::fabs(mm) > 100000) return false;
  *value = static_cast<int32_t>(std::lround(mm * 10));
  return true;
}

// Left and top may be negative, width and height may not. Without with_height the height keeps the
// value it had, and the next word stays in the stream for the caller.
bool ReadBox(std::istringstream& in, ReportBox* box, bool with_height = true) {
  if (!ReadMillimetres(in, &box->left) || !ReadMillimetres(in, &box->top) || !ReadMillimetres(in, &box->width))
    return false;
  if (with_height && !ReadMillimetres(in, &box->height)) return false;
  return box->width >= 0 && box->height >= 0;
}

// Drops leading blanks but keeps trailing ones. When nothing is left on the line the result is
// empty, which a text item accepts and a drawing item does not.
std::string Rest(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  const size_t first = rest.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : rest.substr(first);
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

ReportLayout ParseReportLayout(const std::string& text, std::vector<std::string>* messages) {
  ReportLayout layout;
  layout.pages.emplace_back();
  ReportFont font;
  // Points into the current page's items while a table is open. It stays valid because row lines
  // add no items, and any other item line clears it before something can be appended.
  ReportItem* table = nullptr;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& what) {
    if (messages != nullptr) messages->push_back("Layout line " + std::to_string(number) + ": " + what);
  };
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream in(line);
    std::string keyword;
    if (!(in >> keyword) || keyword[0] == '#') continue;
    ReportPage& page = layout.pages.back();
    if (table != nullptr) {
      if (keyword == "row") {
        std::vector<std::string> cells;
        std::string rest = Rest(in);
        size_t from = 0;
        for (;;) {
          const size_t bar = rest.find('|', from);
          // Each bar separates two cells, so "a | b |" gives a, b and an empty third cell, and a
          // row without content gives one empty cell.
          cells.push_back(Trim(rest.substr(from, bar == std::string::npos ? std::string::npos : bar - from)));
          if (bar == std::string::npos) break;
          from = bar + 1;
        }
        table->rows.push_back(std::move(cells));
        continue;
      }
      table = nullptr;
      if (keyword == "end") continue;
      // The line is not lost: after the message it is read below as an ordinary item.
      fail("the table before this line has no \"end\"");
    }
    ReportItem item;
    item.line = number;
    // Each item takes a copy of the font in force, so a later font line affects only the items
    // after it, also across a newpage.
    item.font = font;
    if (keyword == "page") {
      std::string paper, orientation;
      in >> paper >> orientation;
      if (paper != "A3" && paper != "A4" && paper != "A5" && paper != "Letter") {
        fail("unknown paper \"" + paper + "\"");
        continue;
      }
      if (!orientation.empty() && orientation != "portrait" && orientation != "landscape") {
        fail("unknown orientation \"" + orientation + "\"");
        continue;
      }
      // Stored only once both words have passed, so a bad page line leaves the page as it was. It
      // applies to the whole current page, including items already placed on it.
      page.paper = paper;
      page.landscape = orientation == "landscape";
    } else if (keyword == "newpage") {
      ReportPage next;
      next.paper = page.paper;
      next.landscape = page.landscape;
      layout.pages.push_back(next);
    } else if (keyword == "font") {
      std::string word;
      if (!(in >> word)) {
        fail("font without a size");
        continue;
      }
      char* end = nullptr;
      const double points = StrToDoubleC(word.c_str(), &end);
      // Written as a negated range so that NaN, for which both comparisons are false, is refused
      // too.
      if (*end != '\0' || !(points >= 1 && points <= 400)) {
        fail("font size \"" + word + "\" is not a number from 1 to 400");
        continue;
      }
      // Starts from a fresh font, so styles do not carry over: "font 9" after "font 14 bold" is
      // not bold.
      ReportFont next;
      next.points = points;
      while (in >> word) {
        if (word == "bold") {
          next.bold = true;
        } else if (word == "italic") {
          next.italic = true;
        } else {
          fail("unknown font style \"" + word + "\"");
        }
      }
      font = next;
    } else if (keyword == "text" || keyword == "chart" || keyword == "legend" || keyword == "overview" ||
               keyword == "drawing" || keyword == "frame") {
      if (!ReadBox(in, &item.box)) {
        fail(keyword + " needs x, y, width and height in millimetres");
        continue;
      }
      if (keyword == "text") {
        item.kind = ReportItem::Kind::Text;
        item.text = Rest(in);
      } else if (keyword == "frame") {
        item.kind = ReportItem::Kind::Frame;
      } else {
        item.kind = ReportItem::Kind::Drawing;
        item.text = keyword == "chart"    ? "KORAX.Chart"
                    : keyword == "legend" ? "KORAX.Legend"
                    : keyword == "overview" ? "KORAX.OverviewChart"
                                            : Rest(in);
        if (item.text.empty()) {
          fail("drawing without a variable name");
          continue;
        }
      }
      page.items.push_back(std::move(item));
    } else if (keyword == "table") {
      // A refused table leaves no table open, so its row and end lines are then reported as
      // unknown items as well.
      if (!ReadBox(in, &item.box, false) || !ReadMillimetres(in, &item.box.height) || item.box.height <= 0) {
        fail("table needs x, y, width and row height in millimetres");
        continue;
      }
      item.kind = ReportItem::Kind::Table;
      page.items.push_back(std::move(item));
      table = &page.items.back();
    } else {
      fail("unknown item \"" + keyword + "\"");
    }
  }
  if (table != nullptr) {
    number = 0;
    if (messages != nullptr) messages->push_back("Layout: the last table has no \"end\"");
  }
  return layout;
}

std::string ReportValueText(const ReportValue& value) {
  if (value.type == report::kTypeDrawing) return "";
  if (value.type == report::kTypeDate) {
    char* end = nullptr;
    const double days = StrToDoubleC(value.contents.c_str(), &end);
    // Contents that do not start with a number are passed through unchanged rather than shown as a
    // made-up date.
    if (end == value.contents.c_str()) return value.contents;
    const CalendarDateTime when = FromDayCount(days);
    return FormatC("%04d-%02d-%02d %02d:%02d:%02d", when.year, when.month, when.day, when.hour, when.minute,
                   when.second);
  }
  return value.contents;
}

// With X defined as 5, "a{ X }b" becomes "a5b". Inserted values are not scanned again, so braces
// inside them stay as they are. An unknown name adds nothing to the result and is listed once per
// occurrence.
std::string ExpandReportText(const std::string& text,
                             const std::function<std::optional<ReportValue>(const std::string&)>& lookup,
                             std::vector<std::string>* unknown) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      result += '\n';
      ++i;
    } else if (c == '{') {
      const size_t close = text.find('}', i + 1);
      if (close == std::string::npos) {
        // Without a closing brace the rest is copied literally, including any \n sequence in it.
        result.append(text, i, std::string::npos);
        break;
      }
      const std::string name = Trim(text.substr(i + 1, close - i - 1));
      if (const std::optional<ReportValue> value = lookup(name)) {
        result += ReportValueText(*value);
      } else if (unknown != nullptr) {
        unknown->push_back(name);
      }
      i = close;
    } else {
      result += c;
    }
  }
  return result;
}

std::string DefaultReportLayoutText() {
  // Built for the 297 mm width of landscape A4: the chart starts at 15 and is 267 wide, ending at
  // 282, which leaves 15 mm on the right. The file date (220 + 62) and the cursor text (200 + 82)
  // end at the same edge.
  return "# KORAX report layout: one item per line, positions and sizes in millimetres.\n"
         "page A4 landscape\n"
         "font 14 bold\n"
         "text 15 10 200 8 {KORAX.Info.File.Name}\n"
         "font 9\n"
         "text 15 18 200 6 {KORAX.Info.File.LongName}\n"
         "text 220 10 62 6 File date: {KORAX.Info.File.Date}\n"
         "chart 15 26 267 150\n"
         "legend 15 178 180 25\n"
         "text 200 178 82 25 {KORAX.Info.Chart.Cursor.AllSignals}\n";
}

}  // namespace qv::chartwin
