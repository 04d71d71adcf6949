// What the chart window asks of the main window, and how the main window opens chart windows. This
// header stays free of the chart's and the model's headers, so that any Qt code may include it.
#pragma once

#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace qv {
class Document;
class tDevice;
}

namespace qv::chartwin {

struct ChannelCalibration;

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
  // An error message box (the online display's lost link, a recording that could not be kept).
  virtual void ShowError(const std::string& text, const std::string& caption);
  // Closes the main window's active document window, later, from the event loop.
  virtual void CloseActiveDocument() {}
  // A document window of the program has the file open (the chart's own document's included).
  virtual bool FileOpenElsewhere(const std::string& file) {
    (void)file;
    return false;
  }
  // Whether the main window's device list registers the port with a driver that may stand for a
  // device configured as device_id, and whether a connected logger's name may. Without a main window
  // there is no list to hold the logger against: both pass.
  virtual bool PortListedFor(const std::string& port, const std::string& device_id) {
    (void)port, (void)device_id;
    return true;
  }
  virtual bool LoggerNameCompatible(const std::string& logger_name, const std::string& device_id) {
    (void)logger_name, (void)device_id;
    return true;
  }
  // The program's variables editor on the document's variables, modally (the document window's
  // caption completes the editor's); nothing without a main window.
  virtual void EditVariables(Document& document, const std::string& document_caption) {
    (void)document, (void)document_caption;
  }
  // The records of a logger's channel table (the block read from its memory); none by default.
  virtual void ParseChannelTable(const std::string& block, std::vector<ChannelCalibration>& records) {
    (void)block, (void)records;
  }
  // Runs a script file of a chart menu entry (the main window's script run time); nothing by default.
  virtual void RunMenuScript(const std::string& file) { (void)file; }
};

// Runs the command of a chart menu entry that the chart window (owner, as handed to
// AddChartMenuItems) added, with the menu file it came from as argument.
void RunChartMenuEntry(const void* owner, const std::string& command, const std::string& menu_file);

}  // namespace qv::chartwin
