// The main window's card commands: "&Write to CF Card..." shows "Select CF Card" for the active
// document's card logger, "S&ave Measurement from CF Card..." shows "Save Measurement from CF Card".
// Both eject through udisks2 on the system bus, then the pass-through service. This header brings
// nothing of the card transfers, so that windows built with Qt's keywords can include it.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace qv {

class Document;
class TreeNode;

// Shows "Select CF Card" modally over the document window.
void ExecCopyToCfCardForm(Document& document, TreeNode* selected, QWidget* owner);

// What the save dialog needs of the main window.
struct tCardMainWindowServices {
  std::function<void(const std::string& file)> OpenDocument;  // reusing a window of that file
  std::function<bool(const std::string& file)> CloseDocumentWindow;  // without a question
  // The open document of that file (for its automatic calculations), or null.
  std::function<Document*(const std::string& file)> FindDocument;
};

// Shows "Save Measurement from CF Card" modally over the main window.
void ExecWriteFromCfCardForm(const tCardMainWindowServices& services, QWidget* owner);

}  // namespace qv
