/*
 * Lets scripts work on the main window's document windows through plain Document pointers. Each
 * document handed out passes through Watched, which ties its script handles to the window's life;
 * in the other direction WindowOf finds the window holding a document. Without such a window,
 * saving returns false and closing or raising does nothing.
 */
#include "app/ui/qt/script_document_host.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include "app/scripting/handle_table.h"
#include "app/ui/qt/main_form.h"
#include "model/document/document_file.h"

namespace qv::app {
namespace {

// Marks a window whose end already forgets its document's handles.
constexpr const char* kWatchedProperty = "scriptHandlesWatched";

}  // namespace

Document* MainFormDocumentHost::Watched(editor::TMDIChild* window) const {
  if (!window) return nullptr;
  Document* document = &window->document();
  // Scripts can ask for the same window many times; the mark keeps it to one connection.
  if (!window->property(kWatchedProperty).toBool()) {
    window->setProperty(kWatchedProperty, true);
    // The signal comes from QObject's destructor, when the TMDIChild part is already gone, so the
    // lambda keeps the document's address and does not ask the window.
    QObject::connect(window, &QObject::destroyed, [document] { ScriptHandles().Forget(document); });
  }
  return document;
}

editor::TMDIChild* MainFormDocumentHost::WindowOf(const Document& document) const {
  for (editor::TMDIChild* window : form_.DocumentWindows())
    if (&window->document() == &document) return window;
  return nullptr;
}

std::vector<Document*> MainFormDocumentHost::DocumentWindows() const {
  std::vector<Document*> documents;
  for (editor::TMDIChild* window : form_.DocumentWindows()) documents.push_back(Watched(window));
  return documents;
}

Document* MainFormDocumentHost::ActiveDocument() const { return Watched(form_.ActiveDocument()); }

Document* MainFormDocumentHost::OpenDocument(const std::string& name, bool reuse) {
  return Watched(form_.OpenDocument(name, reuse));
}

void MainFormDocumentHost::AddDevice() {
  if (form_.AddDeviceCommand) form_.AddDeviceCommand();
}

bool MainFormDocumentHost::SaveDocument(Document& document) {
  editor::TMDIChild* window = WindowOf(document);
  return window && window->SaveDocument(false);
}

void MainFormDocumentHost::CloseDocumentWindow(Document& document) {
  // Closing may destroy the window; the QPointer then turns null and the forced deletion below is
  // skipped.
  QPointer<editor::TMDIChild> window = WindowOf(document);
  if (!window) return;
  // The window is asked first, with its own questions, and goes whatever it answered.
  if (auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget())) frame->close();
  else window->close();
  if (window) {
    window->core().ClosedByProgram = true;
    window->document().Modified = 0;
    QWidget* frame = window->parentWidget();
    delete (frame ? frame : window.data());
  }
  form_.UpdateMenuItems();
}

void MainFormDocumentHost::BringToTop(Document& document) {
  editor::TMDIChild* window = WindowOf(document);
  // Qt takes a null subwindow as a request to deactivate the active one, so only a real frame is
  // passed on.
  if (auto* frame = window ? qobject_cast<QMdiSubWindow*>(window->parentWidget()) : nullptr)
    form_.MdiArea()->setActiveSubWindow(frame);
}

void MainFormDocumentHost::CloseMainWindow() { form_.close(); }

DocumentFunctionsScope::DocumentFunctionsScope(TMainForm& form)
    : host_(form), previous_(SetScriptDocumentHost(&host_)) {
  InstallDocumentFunctions();
}

// Nested scopes must end in reverse order of their start, or a host already destroyed could be put
// back.
DocumentFunctionsScope::~DocumentFunctionsScope() { SetScriptDocumentHost(previous_); }

}  // namespace qv::app
