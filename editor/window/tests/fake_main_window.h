// Test support of the document window's tests: the main window's services, counting what the
// document window asks of them.
#pragma once

#include <string>
#include <vector>

#include "editor/window/document_window_core.h"

namespace qv::editor::testing {

class FakeMainWindow : public MainWindowServices {
 public:
  void HelpOverview() override { ++help; }
  void ShowChart() override { ++charts; }
  void AddClosedFile(const std::string& file_name) override { closed_files.push_back(file_name); }
  bool InScriptMode() const override { return script_mode; }
  int DocumentWindowCount() const override { return windows; }
  std::string OtherDocumentWindowOn(const std::string& file_name, const Document& document) const override {
    asked_document = &document;
    return file_name == other_window_file ? other_window_caption : "";
  }

  int help = 0;
  int charts = 0;
  std::vector<std::string> closed_files;
  bool script_mode = false;
  int windows = 1;
  std::string other_window_file;
  std::string other_window_caption;
  mutable const Document* asked_document = nullptr;
};

}  // namespace qv::editor::testing
