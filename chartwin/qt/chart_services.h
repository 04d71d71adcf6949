// What the chart window asks of the main window, and how the main window opens chart windows. This
// header stays free of the chart's and the model's headers, so that any Qt code may include it.
#pragma once

#include <string>

class QMdiArea;
class QMenu;
class QWidget;

namespace qv {
class Document;
}

namespace qv::chartwin {

class ChartWindowServices {
 public:
  virtual ~ChartWindowServices() = default;
  virtual bool ScriptMode() const { return false; }
  // Adds the entries of a chart menu file's section "Main" below the menu; their commands belong to
  // the owner until RemoveChartMenuItems.
  virtual void AddChartMenuItems(const std::string& menu_file, QMenu* menu, const void* owner) {
    (void)menu_file, (void)menu, (void)owner;
  }
  virtual void RemoveChartMenuItems(const void* owner) { (void)owner; }
};

// Opens the offline chart window of a document's measurement (index; all measurements together when
// negative) as a maximized sub-window of the area; null when there is no such measurement. The
// caller ties the window to its document window, which must outlive it.
QWidget* OpenOfflineChartWindow(QMdiArea* area, Document& document, const std::string& document_caption, int index,
                                ChartWindowServices& services);

}  // namespace qv::chartwin
