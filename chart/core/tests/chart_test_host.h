// A chart host for tests: counts repaints, keeps the mouse pointer, and hands out a recording backend
// as the window's picture for direct drawing.
#pragma once

#include <vector>

#include "chart/core/chart.h"
#include "chart/draw/recording_backend.h"

namespace qv::chart::test {

class TestHost : public ChartHost {
 public:
  // Keeps the pointer without owning it: the backend must outlive the host. Without one,
  // BeginDirectDraw returns null.
  explicit TestHost(RecordingBackend* window = nullptr) : window_(window) {}

  void Invalidate() override { ++invalidations; }
  MouseCursor GetMouseCursor() const override { return cursor; }
  // Keeps both the present shape and the list of all shapes set, so a test can check the end state
  // or the steps to it.
  void SetMouseCursor(MouseCursor shape) override {
    cursor = shape;
    cursors.push_back(shape);
  }
  DrawBackend* BeginDirectDraw() override {
    // Counts how often the window is really taken, which shows whether nested brackets ask for it
    // once.
    ++direct_draws;
    return window_;
  }
  void EndDirectDraw() override {}
  void PopupMenu(void* menu, int x, int y) override {
    popups.push_back({menu, x, y});
  }
  bool InputPending() override { return input_pending; }
  void TakeSnapshot(const DrawRect& rect) override { snapshots.push_back(rect); }
  void DrawSnapshot(int x, int y) override { snapshot_draws.push_back({x, y}); }
  void FreeSnapshot() override { ++snapshot_frees; }

  struct Popup {
    void* menu;
    int x, y;
  };
  int invalidations = 0;
  int direct_draws = 0;
  // Set by a test to act as waiting input, which makes a paint stop early; it stays set until the
  // test clears it.
  bool input_pending = false;
  MouseCursor cursor = MouseCursor::Default;
  std::vector<MouseCursor> cursors;
  std::vector<Popup> popups;
  std::vector<DrawRect> snapshots;
  std::vector<TQvPixelPoint> snapshot_draws;
  int snapshot_frees = 0;

 private:
  RecordingBackend* window_;
};

}  // namespace qv::chart::test
