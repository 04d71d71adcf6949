// Opening chart windows on a document window's document, for View > Diagram, the command line's
// chart request and the scripts' chart function alike. A chart window is a top-level window of its
// own, shown modally while the main window is hidden and destroyed afterwards; while it exists the
// document's first measurement records it, so that nothing deletes the measurements it shows.
#pragma once

#include <memory>

class QWidget;

namespace qv {
class tDevice;
}

namespace qv::editor {
class TMDIChild;
}

namespace qv::chartwin {
class OnlineLogger;
class TKoraxChartForm;
}  // namespace qv::chartwin

namespace qv::app {

class TMainForm;

// View > Diagram (and the command line's chart request) on the document window, after its pending
// edits were applied: for a document without measurements the online chart of the selected device
// (or the first one), whose measurement leaves the document again afterwards and whose changed
// scalings go back into the device; otherwise the offline chart of the selected measurement, or of
// all measurements when none is selected. Shown modally in place of the main window, then destroyed.
void ShowDocumentChart(TMainForm& main, editor::TMDIChild& document);

// The online chart of the document's device (the selected node's, else the first): its signals
// (signal group [choice], the first group when choice is negative, every named input without
// groups) in a new measurement of the document, the device programmed (skipping an unchanged one;
// without groups with every named input recorded, whatever the device's "Activate unused input
// signals" says, which stays as the user left it), then the chart library's online chart window on
// it (chartwin::OpenOnlineChart), connected to the logger and online. When programming failed, or the
// device cannot be shown online (its status bar then says why), the window opens without a
// connection if open_anyway, else nothing opens. When the logger could not be opened or could not
// start streaming, nothing opens, and with open_anyway a message says what ended and that View >
// Diagram tries again. Null, with the measurement removed again, when no window opens; device
// receives the device shown. logger: the link to use (null: the device manager's).
std::unique_ptr<chartwin::TKoraxChartForm> OpenOnlineChart(TMainForm& main, editor::TMDIChild& document, int choice,
                                                           bool open_anyway, tDevice** device = nullptr,
                                                           std::unique_ptr<chartwin::OnlineLogger> logger = nullptr);

// The offline chart of the document's measurement at index, or of all its measurements together
// when index is negative; null when there is no such measurement.
std::unique_ptr<chartwin::TKoraxChartForm> OpenOfflineChart(TMainForm& main, editor::TMDIChild& document, int index);

// Destroys a chart window that OpenOfflineChart or OpenOnlineChart opened (null does nothing); the
// document's first measurement no longer records it.
void CloseChart(editor::TMDIChild& document, std::unique_ptr<chartwin::TKoraxChartForm> chart);

// Shows the chart window modally, maximized, with the main window hidden meanwhile (and shown again
// afterwards when it was visible), through gui::ShowModal; returns when the window was closed.
void ShowChartModally(QWidget& main_window, chartwin::TKoraxChartForm& chart);

}  // namespace qv::app
