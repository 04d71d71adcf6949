// The forms of the CAN pages, and putting the CAN pages into a document window. The forms hold no
// rule: they name their controls as the presenters (can_pages.h) do, and the window's item pages
// bind them.
#pragma once

class QWidget;

namespace qv::editor {

class TMDIChild;

QWidget* MakeCanBusPageForm();
QWidget* MakeCanInFramePageForm();
QWidget* MakeCanInItemPageForm();
QWidget* MakeCanOutFramePageForm();
QWidget* MakeCanOutItemPageForm();

// Adds the CAN pages to a window whose item pages are installed (InstallItemPages); a window
// without them, or with the CAN pages already, is left as it is.
void InstallCanPages(TMDIChild& window);

}  // namespace qv::editor
