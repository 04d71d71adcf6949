// The document window: the tree of the document's nodes on the left, the notebook of item pages
// under its title bar on the right. The window holds the document; its rules live in
// DocumentWindowCore, which this form feeds with the tree's selection changes, the keys (the window
// sees every key before its controls) and the close request.
//
// Controls by object name: "TreePanel" with "Tree", "Splitter1", "MainPanel" with "InnerPanel",
// which holds "NotebookTitlePanel" (with the label "NotebookTitle"), "NotebookTitleTopGap" and
// "Notebook", whose pages are named by their captions ("Device", "AnalogInItem", ...). A page that is
// not built yet shows the node's caption in its label caption + "Placeholder".
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editor/window/document_window_core.h"
#include "gui/qt/binder.h"

class QScrollArea;
class QStackedWidget;
class QTreeView;

namespace qv::editor {

class DocumentTreeModel;

// The captions of the notebook's pages, in page order.
inline constexpr const char* kNotebookPages[] = {
    "Device",        "AnalogInItem", "AnalogOutItem",   "DigitalInItem", "CAN",         "CANInItem",
    "CANInFrame",    "CANOutItem",   "CANOutFrame",     "SerialIn",      "SerialInItem", "PortOutItem",
    "Display",       "DisplayItem",  "CalcItem",        "DigitalOutItem", "Memory",     "MemoryBlock",
    "Trigger",       "TriggerItem",  "Measurement",     "SignalGroup",   "SignalGroupItem", "MX40P",
    "LogicInItem",   "LogicOutItem", "GPS",             "GPSItem"};

class TMDIChild : public QWidget, public WindowControls {
  Q_OBJECT

 public:
  // Without an owner the window starts out of sight (left and top -30000, size 0) until its opener
  // places it.
  TMDIChild(std::unique_ptr<Document> document, MainWindowServices& main_window, QWidget* owner = nullptr);
  ~TMDIChild() override;

  Document& document() { return *document_; }
  DocumentWindowCore& core() { return core_; }
  const DocumentWindowCore& core() const { return core_; }
  gui::Binder& binder() { return binder_; }
  QTreeView* Tree() const { return tree_; }

  // Puts a built page in place of the placeholder page of that caption: form is its widget (named
  // by the caption), page its presenter on this window's view-model.
  void SetPage(std::string_view caption, ItemPage& page, QWidget* form);

  // The placement of the other window and its tree panel's width.
  void CopyLayoutFrom(const TMDIChild& other);
  // What is placed: the MDI sub-window holding the window, or the window itself outside an MDI area.
  QWidget& Frame();
  const QWidget& Frame() const;
  // The placement stored under "Child", with the tree panel's width when that is at least 20.
  void RestoreChildPlacement();
  void SetTreePanelWidth(int width);
  // The window's caption, the document's file name as a text (kept in the view-model, which the
  // binder shows; Caption() gives that text).
  void SetCaption(const std::string& file_name);
  // Makes the node the tree's selection as a click would (the page of the old one is applied first and
  // may keep it), with its branch expanded and scrolled into view.
  void SelectNode(TreeNode* node);
  // File > Save (ask_name false) or Save As: true when written; the window then takes the file's
  // name as its caption.
  bool SaveDocument(bool ask_name);
  // A window that shows this document (a chart window): destroyed first when this window goes.
  void AddOwnedWindow(QWidget* window) { owned_windows_.emplace_back(window); }
  // While a command that runs beside the windows works with the document (the search before its
  // device is programmed), the window refuses to close and says why in the status bar: the reason
  // given. An empty reason lets it close again.
  void HoldOpen(std::string reason) { hold_reason_ = std::move(reason); }
  const std::string& HoldReason() const { return hold_reason_; }

  // WindowControls
  bool TreeFocused() const override;
  bool ActiveControlIsMemo() const override;
  void FocusNextAfterTree() override;
  void FocusTree() override;
  bool PlacedOnScreen() const override;
  tFormPlacement Placement() const override;
  int32_t TreePanelWidth() const override;
  std::string Caption() const override;
  std::string RefusedEntry() const override;
  void DiscardRefusedEntries() override;
  void Refresh() override;
  // The starting size, which the frame of the main window's area takes for a new window.
  QSize sizeHint() const override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TreeCurrentChanged(const QModelIndex& current);

  std::string hold_reason_;
  std::unique_ptr<Document> document_;
  DocumentWindowCore core_;
  gui::Binder binder_;
  DocumentTreeModel* model_ = nullptr;
  QWidget* tree_panel_ = nullptr;
  QTreeView* tree_ = nullptr;
  QStackedWidget* notebook_ = nullptr;
  QScrollArea* page_area_ = nullptr;  // holds the notebook; scrolls a page larger than the window
  const TreeNode* page_node_ = nullptr;  // the node whose page was shown last
  std::vector<QPointer<QWidget>> owned_windows_;
};

}  // namespace qv::editor
