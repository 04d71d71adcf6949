// What the keys of a selected signal slot need from the window around the chart: the clipboard, the
// desktop's opener for written track files, the track templates, and for the real-time replay a
// millisecond clock, an immediate repaint of the slot values and a look at pending user input. The
// keys themselves are tKoraxChartSlot::KeyDown (slot_tools.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "chartwin/analysis/gps_track.h"

namespace qv::chartwin {

class SlotToolHost {
 public:
  virtual ~SlotToolHost() = default;
  virtual void SetClipboardText(const std::string& text) = 0;
  // Opens a file with the desktop's application for it (the path as one argument, never a shell).
  // When the desktop has none for it, not_shown runs: at once, or once the desktop's opener has
  // ended without one (then on the host's thread, and only while the host is there).
  virtual void OpenFile(const std::string& path, std::function<void()> not_shown) = 0;
  // The folder the GPS track files go to (the named directory "Data").
  virtual std::string DataDirectory();
  // The template folder and the document's file for the track writers.
  virtual TrackFileContext TrackContext() = 0;
  // Milliseconds of a steady clock.
  virtual int64_t TickCount() = 0;
  // Around a replay, which looks at pending input in between.
  virtual void BeginReplay() {}
  virtual void EndReplay() {}
  // Repaints the slot values at once.
  virtual void RepaintSlotValues() = 0;
  // True when user input waits that ends a replay (any key but Shift and Ctrl, a mouse button or
  // the wheel, a command); the input stays pending.
  virtual bool ReplayInterrupted() = 0;

  // A command whose work grows with the samples: work gets a stop flag and moves the share from 0 to
  // 1, touching nothing of the chart; done follows on the chart's thread. A window runs work on a
  // thread of its own, one such command at a time, text saying so meanwhile; a command started while
  // another works is told `working` (in a box captioned `caption`) and does not start. Here both run
  // at once.
  struct Command {
    std::string text;     // what the command does, while it works
    std::string working;  // what a command started meanwhile tells the user, and that box's caption
    std::string caption;
  };
  using Work = std::function<void(const std::atomic<bool>& stop, std::atomic<double>& share)>;
  // False, running nothing, when another such command still works (the user was told).
  virtual bool RunCommand(Command command, Work work, std::function<void()> done);
  // True when no such command works; else the user is told which one does, and the answer is false.
  virtual bool ReadyForCommand() { return true; }
  // Tells the user why a key did nothing (the program's message box).
  virtual void ShowMessage(const std::string& text, const std::string& caption);
};

// The GPS position text of the single cursor: "N48.123457 W11.500000"; empty when the slot bar has
// no latitude or no longitude slot (unit "°N"/"°S" or "°E"/"°O"/"°W", digits 0 or less).
std::string CursorGpsPosition(tKoraxChart& chart);

// What a GPS track file written but not shown tells the user: where it is, and that the desktop has
// no program set to show files of its kind.
std::string TrackNotShownText(const std::string& path);

// Writes the shown track into the data folder as "KORAX.kml" or "KORAX.gpx" (replacing an older
// one) and opens it, the points written through the host's RunCommand; false, with error set, when
// nothing is written (no track shown, or another command works). A file written on the host's
// worker that fails, or one the desktop cannot show, is told through the host's ShowMessage once
// the work is through.
bool ShowGpsTrack(tKoraxChart& chart, SlotToolHost& host, TrackFormat format, std::string* error = nullptr);

// Key codes of the slot keys besides letters and digits.
namespace SlotKey {
constexpr int kPageUp = 0x21, kPageDown = 0x22, kEnd = 0x23, kHome = 0x24;
constexpr int kInsert = 0x2D, kDelete = 0x2E;
constexpr int kOem102 = 0xE2;  // the extra key of 102-key keyboards
}  // namespace SlotKey

}  // namespace qv::chartwin
