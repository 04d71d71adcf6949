// The main window as the script host's document functions see it: its document windows named by
// their documents, opening, saving, closing and activating them, and closing the main window.
#pragma once

#include "app/scripting/document_functions.h"

namespace qv::editor {
class TMDIChild;
}

namespace qv::app {

class TMainForm;

class MainFormDocumentHost : public ScriptDocumentHost {
 public:
  explicit MainFormDocumentHost(TMainForm& form) : form_(form) {}

  std::vector<Document*> DocumentWindows() const override;
  Document* ActiveDocument() const override;
  Document* OpenDocument(const std::string& name, bool reuse) override;
  void AddDevice() override;
  bool SaveDocument(Document& document) override;
  void CloseDocumentWindow(Document& document) override;
  void BringToTop(Document& document) override;
  void CloseMainWindow() override;

 private:
  editor::TMDIChild* WindowOf(const Document& document) const;
  // The handles scripts hold for the window's document end with the window.
  Document* Watched(editor::TMDIChild* window) const;

  TMainForm& form_;
};

// Installs the host over the main window for the life of a scope, with the document functions.
class DocumentFunctionsScope {
 public:
  explicit DocumentFunctionsScope(TMainForm& form);
  ~DocumentFunctionsScope();
  DocumentFunctionsScope(const DocumentFunctionsScope&) = delete;
  DocumentFunctionsScope& operator=(const DocumentFunctionsScope&) = delete;

 private:
  MainFormDocumentHost host_;
  ScriptDocumentHost* previous_;
};

}  // namespace qv::app
