// What the chart needs of the widget that shows it: repainting, the mouse pointer, the surface for
// drawing straight onto the window, popup menus and the picture copies of a scroll drag. The Qt widget
// implements it; tests use a small fake.
#pragma once

#include <memory>

#include "chart/draw/draw_backend.h"

namespace qv::chart {

// Work over the curves' sources that grows with the data (a curve search): run on any thread, then
// finished on the GUI thread.
class ChartTask {
 public:
  virtual ~ChartTask() = default;
  // Walks the sources; their abort checks end it early. True when it was ended so.
  virtual bool Run() = 0;
  // Applies what Run found, or nothing when it was ended early or stopped from outside.
  virtual void Finish(bool aborted) = 0;
};

enum class MouseCursor { Default, Cross, HourGlass, AppStart, HandPoint, SizeNS, SizeWE, SizeNWSE, HSplit, VSplit };

class ChartHost {
 public:
  virtual ~ChartHost() = default;
  // Repaint the window; what the chart shows is recomputed when `Outdated` is set.
  virtual void Invalidate() = 0;
  virtual MouseCursor GetMouseCursor() const = 0;
  // Shown at once, not at the next mouse move.
  virtual void SetMouseCursor(MouseCursor cursor) = 0;
  // The window's picture for drawing straight onto it, between the two calls (not nested here: the
  // chart counts the nesting).
  virtual DrawBackend* BeginDirectDraw() = 0;
  virtual void EndDirectDraw() = 0;
  // menu is whatever the chart window plugged into the chart (a QMenu for the Qt widget).
  virtual void PopupMenu(void* menu, int x, int y) = 0;
  // Stops drawing curves, or a task, in the background before the caller touches their data sources;
  // a stopped task is finished as ended early.
  virtual void StopBackgroundPaint() {}
  // Runs a task. Here at once, on the calling thread; a window runs it on a worker thread, where any
  // user input sets the chart's abort flag, and finishes it on the GUI thread when it is done.
  virtual void RunTask(std::unique_ptr<ChartTask> task) {
    const bool aborted = task->Run();
    task->Finish(aborted);
  }
  // Input waiting for the GUI thread, for walks on it; may be called from any thread.
  virtual bool InputPending() { return false; }
  // A copy of the window's picture in the rectangle, drawn back with its top-left corner at (x, y), and
  // freed: the picture a scroll drag moves.
  virtual void TakeSnapshot(const DrawRect& rect) = 0;
  virtual void DrawSnapshot(int x, int y) = 0;
  virtual void FreeSnapshot() = 0;
};

}  // namespace qv::chart
