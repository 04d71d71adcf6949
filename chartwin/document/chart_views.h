// Saved views of a chart: the layout of the chart's slots (visibility, texts, scalings, curve pens,
// index ranges, axis ranges, texts and places, the x signal) captured into a document's view records
// and applied back, the start view (entry 0, unnamed), views by name, and the View menu's tree of
// view entries with backslash-separated folders.
#pragma once

#include <string>
#include <vector>

#include "chartwin/document/chart_document.h"
#include "model/document/view_item.h"

namespace qv::chartwin {

class ChartViews {
 public:
  ChartViews(tKoraxChart& document, std::vector<tViewItem>& views) : doc_(document), views_(views) {}

  // Writes the current layout into the view; its name stays.
  void StoreView(tViewItem& view);
  // False only when the view has no panel (the pens and the font are taken even then).
  bool ApplyView(const tViewItem& view);
  // Entry 0 when it exists and has no name.
  bool ApplyStartView();
  // Entry 0 becomes the unnamed start view holding the current layout (made when the list is empty).
  void StoreStartView();
  // The first view of exactly that name.
  bool ApplyViewByName(const std::string& name);
  // The chart slot a record describes, or null.
  tKoraxChartSlot* FindViewSlotTarget(const tViewSlot& record);
  void ApplyViewSlot(const tViewSlot& record, tKoraxChartSlot& slot);

  std::vector<tViewItem>& Views() { return views_; }

 private:
  tKoraxChart& doc_;
  std::vector<tViewItem>& views_;
};

// One entry of the View menu: a view (tag = its index) or a folder (tag 0) with entries inside.
struct ViewMenuEntry {
  std::string caption;
  int tag = 0;
  std::vector<ViewMenuEntry> entries;
};

// The view entries of the View menu: named views from entry 1 on, except names beginning with "\".
std::vector<ViewMenuEntry> BuildViewMenu(const std::vector<tViewItem>& views);
// A name part as a menu caption: a blank before a leading "-", so that it never becomes a separator.
std::string ViewMenuCaption(const std::string& part);
// Level by level at the separator: a name that continues sorts before one that ends there; parts
// compare without regard to case.
int ComparePaths(const std::string& a, const std::string& b, char separator);
bool ViewPathLess(const std::string& a, const std::string& b);

}  // namespace qv::chartwin
