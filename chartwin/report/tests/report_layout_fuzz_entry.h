// The fuzz entry point of report layout files: the input is the text of a layout file. It is read,
// and every text and table cell is filled from variables that its names choose: "date:<days>" a
// date variable of that day count, "number:<text>" a number, "drawing:<name>" a drawing, "?<name>"
// none, any other name a text holding the name. A layout has a page at least, each message names
// its line, each item lies on a line of the file with no negative size, and only names without a
// variable are reported unknown. Shared by the libFuzzer program (chartwin/report/fuzz) and the
// replay test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "chartwin/report/report_kit.h"
#include "chartwin/report/report_layout.h"

namespace qv::fuzz {

inline void RunReportLayoutInput(const uint8_t* data, size_t size) {
  using namespace chartwin;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> messages;
  const ReportLayout layout = ParseReportLayout(text, &messages);
  if (layout.pages.empty()) std::abort();
  for (const std::string& message : messages)
    if (message.rfind("Layout line ", 0) != 0 && message.rfind("Layout: ", 0) != 0) std::abort();
  const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  auto lookup = [](const std::string& name) -> std::optional<ReportValue> {
    if (!name.empty() && name[0] == '?') return std::nullopt;
    if (name.rfind("date:", 0) == 0) return ReportValue{name.substr(5), report::kTypeDate};
    if (name.rfind("number:", 0) == 0) return ReportValue{name.substr(7), report::kTypeNumber};
    if (name.rfind("drawing:", 0) == 0) return ReportValue{name.substr(8), report::kTypeDrawing};
    return ReportValue{name, report::kTypeText};
  };
  auto expand = [&](const std::string& template_text) {
    std::vector<std::string> unknown;
    ExpandReportText(template_text, lookup, &unknown);
    for (const std::string& name : unknown)
      if (name.empty() || name[0] != '?') std::abort();
  };
  for (const ReportPage& page : layout.pages) {
    const ReportBox paper = PaperSize(page.paper);
    if (paper.width <= 0 || paper.height <= 0) std::abort();
    for (const ReportItem& item : page.items) {
      if (item.line < 1 || item.line > lines || item.box.width < 0 || item.box.height < 0) std::abort();
      if (item.kind == ReportItem::Kind::Text) expand(item.text);
      for (const std::vector<std::string>& row : item.rows)
        for (const std::string& cell : row) expand(cell);
    }
  }
}

}  // namespace qv::fuzz
