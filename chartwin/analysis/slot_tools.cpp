// The signal tools of a chart slot: selection, moving, and the keys of the selected slot.
#include "chartwin/analysis/slot_tools.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

#include "chart/core/chart_axis.h"
#include "chart/core/chart_keys.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/c_numbers.h"
#include "platform/desktop_text.h"
#include "platform/paths.h"

namespace qv::chartwin {

namespace {

using chart::ShiftState;
using chart::ssAlt;
using chart::ssCtrl;
using chart::ssShift;

bool IsLatitudeUnit(const std::string& u) { return u == "\xB0N" || u == "\xB0S"; }
// The degree sign is the single byte 0xB0. "E" stands in its own literal because it is a hex digit
// and would otherwise be read as part of the escape. The match is byte for byte, so a UTF-8 degree
// sign does not count.
bool IsLongitudeUnit(const std::string& u) { return u == "\xB0" "E" || u == "\xB0O" || u == "\xB0W"; }
bool IsSecondUnit(const std::string& u) { return u == "s" || u == "sec"; }

const char kGpsTrackCaption[] = "GPS track";
const char kGpsPositionCaption[] = "GPS position";
// Plain G at no cursor or at two.
const char kPlaceOneCursor[] =
    "G copies the GPS position at the cursor: switch the cursor on and place one cursor (not two) on the track, "
    "then press G again.";
// Plain G where the latitude and longitude slots show significant digits rather than decimals.
const char kGpsWithoutDecimals[] =
    "The latitude and longitude signals are shown with significant digits: G copies the GPS position only from "
    "signals shown with a fixed number of decimals.";

// 0, 1 or 2 cursors placed.
int CursorCount(const chart::TQvChart& c) { return c.CursorState == 3 ? 2 : c.CursorState == 2 ? 1 : 0; }

// Moves an axis so that the value lies in its middle; nothing for an axis without range.
void CentreAxis(chart::TQvChart& c, chart::TQvChartAxis* axis, double value) {
  // A falling axis has a negative span and passes this test. Both ends move by the same d, so
  // width and direction stay: 0 to 10 centred on 8 gives d = 3 and 3 to 13.
  if (axis == nullptr || axis->Max - axis->Min == 0) return;
  const double d = value - (axis->Min + axis->Max) / 2;
  axis->Min += d;
  axis->Max += d;
  c.Redraw();
}

// The axis becomes [a, b] in the direction it had.
void SetAxisInterval(chart::TQvChart& c, chart::TQvChartAxis* axis, double a, double b) {
  // The direction has to be read before Min is overwritten. A falling axis 10 to 0 given 2 and 5
  // becomes 5 to 2, and a and b may come in either order.
  const bool falling = axis->Min > axis->Max;
  axis->Min = falling ? std::max(a, b) : std::min(a, b);
  axis->Max = falling ? std::min(a, b) : std::max(a, b);
  axis->UpdateLayout();
  c.Redraw();
}

// The axis gets the range width around the middle, keeping its direction.
void SetAxisWidth(chart::TQvChartAxis* axis, double middle, double width) {
  // The width must not be negative, or the direction would flip. Neither layout nor redraw happens
  // here; the caller redraws once the axis is set.
  const double half = width / 2;
  if (axis->Min > axis->Max) {
    axis->Min = middle + half;
    axis->Max = middle - half;
  } else {
    axis->Min = middle - half;
    axis->Max = middle + half;
  }
}

// A slot with a unit of the role, whatever its digits.
bool AnyGpsUnit(chart::TQvChartSlotControl& bar, bool latitude) {
  // Only used to choose the message for plain G: units present but no usable slot means the digits
  // are the obstacle, not the signals.
  for (chart::TQvChartSlot* slot : bar.Slots()) {
    if (latitude ? IsLatitudeUnit(slot->Unit) : IsLongitudeUnit(slot->Unit)) return true;
  }
  return false;
}

// Of the slots with a unit of the role and digits of 0 or less, the one with the most decimals (the
// later among equals).
tKoraxChartSlot* GpsSlot(chart::TQvChartSlotControl& bar, bool latitude) {
  tKoraxChartSlot* best = nullptr;
  for (chart::TQvChartSlot* base : bar.Slots()) {
    auto* slot = dynamic_cast<tKoraxChartSlot*>(base);
    // Positive digits mean significant digits, 0 or less a fixed number of decimals. So the
    // smallest value wins below: of -4, -6 and -6 the second -6 is taken.
    if (slot == nullptr || slot->Digits > 0) continue;
    if (!(latitude ? IsLatitudeUnit(slot->Unit) : IsLongitudeUnit(slot->Unit))) continue;
    if (best == nullptr || slot->Digits <= best->Digits) best = slot;
  }
  return best;
}

}  // namespace

std::string SlotToolHost::DataDirectory() { return GetDirectory("Data"); }

void SlotToolHost::ShowMessage(const std::string& text, const std::string& caption) {
  CurrentUserInterface().MessageBox(text, caption, MB_OK | MB_ICONINFORMATION);
}

std::string CursorGpsPosition(tKoraxChart& chart) {
  tKoraxChartSlot* lat = GpsSlot(*chart.SlotBar, true);
  tKoraxChartSlot* lon = GpsSlot(*chart.SlotBar, false);
  if (lat == nullptr || lon == nullptr) return std::string();
  // Only "\xB0W" counts as west, so "\xB0O" is east like "\xB0" "E". A negative value flips the
  // hemisphere and loses its sign: -33.5 in "\xB0N" comes out as S33.500000, and -33.5 in "\xB0S"
  // as N33.500000.
  bool south = lat->Unit == "\xB0S", west = lon->Unit == "\xB0W";
  double latitude = lat->Value, longitude = lon->Value;
  if (latitude < 0) {
    latitude = -latitude;
    south = !south;
  }
  if (longitude < 0) {
    longitude = -longitude;
    west = !west;
  }
  return FormatC("%c%.6f %c%.6f", south ? 'S' : 'N', latitude, west ? 'W' : 'E', longitude);
}

// This version blocks until work has returned, and its stop flag is never set. done may be empty,
// work may not. An override that uses a thread must keep the order: done only after work has
// ended.
bool SlotToolHost::RunCommand(Command, Work work, std::function<void()> done) {
  const std::atomic<bool> stop{false};
  std::atomic<double> share{0};
  work(stop, share);
  if (done) done();
  return true;
}

std::string TrackNotShownText(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const std::string kind = dot == std::string::npos ? path : path.substr(dot);
  return "The GPS track was written to \"" + TextFromDesktopName(DesktopName(path)) +
         "\". No program is set on this desktop to show \"" + kind +
         "\" files: open it with a program of your choice, or set one for them.";
}

bool ShowGpsTrack(tKoraxChart& chart, SlotToolHost& host, TrackFormat format, std::string* error) {
  // Asked before anything else, because a command still running may be writing the same file,
  // which the steps below would remove. The host has then told the user itself, so error stays
  // empty.
  if (!host.ReadyForCommand()) return false;
  const std::string path =
      JoinPath(host.DataDirectory(), format == TrackFormat::Kml ? "KORAX.kml" : "KORAX.gpx");
  // Shared, because the work below may outlive this call and holds its own copy of the pointer.
  std::shared_ptr<TrackWriting> writing = PrepareTrackFile(format, chart, host.TrackContext(), error);
  if (!writing) {
    // An older track must not stay behind under the same name and pass for the current one.
    std::remove(path.c_str());
    return false;
  }
  // A file not written is not opened; one the desktop cannot show is named, so the user finds it.
  auto open = [&host, path] {
    if (!FileExists(path)) return;
    host.OpenFile(path, [&host, path] { host.ShowMessage(TrackNotShownText(path), kGpsTrackCaption); });
  };
  if (!writing->OwnSources()) {
    // Only the curves' own sources give the points: they are read here, on the chart's thread.
    std::remove(path.c_str());
    const bool written = WriteTrackFileAtOnce(*writing, chart, path, error);
    if (written) open();
    return written;
  }
  // Carries the error text from work to done, which may run after this function has returned; the
  // caller's error pointer could be gone by then. done reads it only after work has finished
  // writing it.
  auto failure = std::make_shared<std::string>();
  // True here means that the command was started, not that the file was written. Later failures
  // reach the user through ShowMessage in the done step.
  return host.RunCommand(
      {"Writing GPS track...", "The GPS track is still being written. Please wait until it ends.", kGpsTrackCaption},
      [writing, path, failure](const std::atomic<bool>& stop, std::atomic<double>& share) {
        // Removed inside the work, so a refused command leaves the older file alone. It also means
        // that the FileExists test in open speaks of this run's file, not of a leftover.
        std::remove(path.c_str());
        WriteTrackFile(*writing, path, stop, share, failure.get());
      },
      [&host, open, failure] {
        if (!failure->empty()) {
          host.ShowMessage(*failure, kGpsTrackCaption);
        } else {
          open();
        }
      });
}

void tKoraxChartSlot::Moved(chart::TQvChartSlot*) {
  if (Signal != nullptr) Signal->Document()->AssignSignals();
}

// With a visible curve the cursor moves to that curve, after the cursor state has been fitted to
// what the slot can show. Otherwise only the x signal's slot has something to say: the frequency
// between two cursors.
void tKoraxChartSlot::ShowCursorValues() {
  if (Signal == nullptr) return;
  tKoraxChart& doc = *Signal->Document();
  chart::TQvChart& c = *doc.Chart;
  if (!c.CursorMode) return;
  if (Curve != nullptr && Curve->Visible) {
    if (c.CursorState == 3 && !ShowDifference) c.SetCursorPosition(0, c.Cursors[0].Position);
    if ((c.CursorState == 2 || c.CursorState == 3) && !ShowValue) c.ResetCursors();
    c.SetCursorCurve(Curve);
    return;
  }
  // The limit on the difference keeps the division below away from zero. Two cursors 0.02 s apart
  // give 50 Hz, and a negative difference gives a negative frequency.
  if (Signal == doc.XSignal && doc.ValuePanel != nullptr && c.CursorState == 3 && IsSecondUnit(Unit) &&
      std::fabs(Difference) > 1e-8) {
    // A title that contains a slash gets brackets, so that the text after "1/d" still reads as one
    // divisor.
    const std::string name = Title.find('/') != std::string::npos ? "(" + Title + ")" : Title;
    doc.ValuePanel->SetText("1/d" + name + " = " + FormatFifteenDigits(1 / Difference, 'g') + " Hz");
  }
}

// key is passed by reference and set to 0 once it is handled; a path that returns without consume
// leaves the code in place for the caller. Keys with Alt, or on a slot without a signal, are left
// untouched.
void tKoraxChartSlot::KeyDown(int& key, ShiftState shift) {
  if (Signal == nullptr || (shift & ssAlt) != 0) return;
  tKoraxChartSignal* s = Signal;
  tKoraxChart& doc = *s->Document();
  chart::TQvChart& c = *doc.Chart;
  chart::TQvChartSlotControl& bar = *doc.SlotBar;
  tKoraxChartSignal* x = doc.XSignal;
  const bool with_shift = (shift & ssShift) != 0, with_ctrl = (shift & ssCtrl) != 0;
  const int cursors = CursorCount(c);
  // Taken once, before any case changes visibility; the Delete case relies on this earlier state
  // after it has hidden the slot.
  const bool curve_visible = Curve != nullptr && Curve->Visible;
  auto consume = [&key] { key = 0; };
  auto redraw_all = [&] {
    doc.AssignSignals();
    c.Redraw();
    bar.Invalidate();
  };
  switch (key) {
    case 'A': {
      if (s == x) {
        // The flag is gathered in a loop of its own, since setting signals while asking would
        // change the answer. One shared signal among the shown ones turns sharing off for them
        // all; only when none shares is it turned on.
        bool any = false;
        for (tKoraxChartSignal* n : doc.SignalNodes()) any = any || (n->Shown && n->ShareAxis);
        for (tKoraxChartSignal* n : doc.SignalNodes()) {
          if (n->Shown) n->SetShareAxis(!any);
        }
      } else if (curve_visible) {
        const bool share = !s->ShareAxis;
        // Signals with the same range key switch together, all to the opposite of this signal's
        // state, even if they differed before.
        std::vector<tKoraxChartSignal*> same = doc.CollectSignalsByKey(s->RangeKey);
        if (same.empty()) same.push_back(s);
        for (tKoraxChartSignal* n : same) n->SetShareAxis(share);
      } else {
        return;
      }
      doc.AssignSignals();
      consume();
      return;
    }
    case 'V': {
      if (s == x) {
        // Any visible curve means hide, otherwise show. Only signals whose slots are visible in
        // the bar are switched, so signals of deleted slots keep their state. The x signal is left
        // out.
        bool any = false;
        for (tKoraxChartSignal* n : doc.SignalNodes()) any = any || (n->Curve != nullptr && n->Curve->Visible);
        if (any) c.ResetCursors();
        for (int i = 0; chart::TQvChartSlot* base = bar.VisibleSlotAt(i); ++i) {
          auto* slot = dynamic_cast<tKoraxChartSlot*>(base);
          if (slot != nullptr && slot->Signal != nullptr && slot->Signal != x) slot->Signal->SetShown(!any);
        }
        redraw_all();
      } else {
        // The cursors must go before their curve is hidden, or they would still refer to a curve
        // that is no longer shown.
        if (s->Shown && Curve != nullptr && Curve == c.CursorCurve) c.ResetCursors();
        s->SetShown(!s->Shown);
        redraw_all();
        if (s->Shown && c.CursorMode) ShowCursorValues();
      }
      consume();
      return;
    }
    case SlotKey::kDelete: {
      if (s == x) {
        for (chart::TQvChartSlot* base : bar.Slots()) {
          auto* slot = dynamic_cast<tKoraxChartSlot*>(base);
          if (slot != nullptr && slot != this && (slot->Curve == nullptr || !slot->Curve->Visible)) {
            slot->SetVisible(false);
          }
        }
        bar.Invalidate();
        return;
      }
      if (curve_visible && Curve == c.CursorCurve) c.ResetCursors();
      // The neighbour is looked up while this slot still has an index among the visible ones. The
      // next slot is preferred, and the previous one is taken when this was the last.
      if (IsSelected()) {
        const int index = bar.IndexOfVisible(this);
        chart::TQvChartSlot* next = bar.VisibleSlotAt(index + 1);
        if (next == nullptr) next = bar.VisibleSlotAt(index - 1);
        bar.SelectSlot(next);
      }
      SetVisible(false);
      if (curve_visible) {
        s->SetShown(false);
        Curve->Visible = false;
        c.Redraw();
        doc.AssignSignals();
      }
      bar.Invalidate();
      consume();
      return;
    }
    case SlotKey::kInsert: {
      // Remembered as a slot, not as an index: indexes count visible slots only, so a hidden slot
      // that reappears in front would shift index 1 to 2.
      chart::TQvChartSlot* selected = bar.VisibleSlotAt(bar.SelectedIndex());
      for (chart::TQvChartSlot* slot : bar.Slots()) slot->SetVisible(true);
      bar.UpdateLayout();
      if (selected != nullptr) bar.SelectSlot(selected);
      doc.AssignSignals();
      c.ResetCursors();
      bar.Invalidate();
      consume();
      return;
    }
    case 'T': {
      if (s->MeasurementNode()->Measurement->SampleCount == 0) return;
      consume();
      if (Curve == nullptr || (with_shift && !curve_visible) || !Curve->PrepareMapping()) return;
      // Plain T fits the x axis to the curve's samples between FirstIndex and EndIndex, Shift+T
      // the y axis. The mapping has to be prepared before the ranges are read.
      chart::TQvChartAxis* axis = with_shift ? Curve->YAxis : Curve->XAxis;
      chart::TQvChartData& data = *Curve->Data;
      double low = 0, high = 0;
      const chart::MouseCursor saved = c.GetMouseCursor();
      c.SetMouseCursor(chart::MouseCursor::HourGlass);
      c.Aborted = false;
      c.Interruptible = true;
      // The range functions return true when the scan was aborted; the axis then keeps its old
      // limits. Interruptible is on only around this scan, which can take long with many samples.
      const bool aborted = with_shift ? data.GetYRange(data.FirstIndex, data.EndIndex, low, high)
                                      : data.GetXRange(data.FirstIndex, data.EndIndex, low, high);
      c.Interruptible = false;
      c.SetMouseCursor(saved);
      if (!aborted && low <= high) {
        // A constant signal (or a single sample) has no span of its own: a zero-wide axis would draw
        // neither labels nor curve, so it gets a tenth of the value on each side (1 around zero).
        if (low == high) {
          // The absolute value keeps half positive for negative signals: a constant -50 gives -55
          // to -45, and a constant 0 gives -1 to 1.
          const double half = low != 0 ? std::fabs(low) / 10 : 1;
          low -= half;
          high += half;
        }
        axis->Min = low;
        axis->Max = high;
        c.Redraw();
      }
      return;
    }
    case 'C': {
      if (with_ctrl || cursors == 0) return;
      consume();
      // Plain C works on the x axis with the x signal's slot, Shift+C on the y axis with the slot
      // of the curve that carries the cursor. Ctrl+C has already been left to the caller.
      tKoraxChartSlot* slot = x != nullptr ? x->Slot : nullptr;
      chart::TQvChartAxis* axis = doc.XAxis;
      if (with_shift) {
        slot = c.CursorCurve != nullptr ? dynamic_cast<tKoraxChartSlot*>(c.CursorCurve->Slot) : nullptr;
        axis = c.CursorCurve != nullptr ? c.CursorCurve->YAxis : nullptr;
      }
      if (slot == nullptr || axis == nullptr || !slot->ShowValue) return;
      if (cursors == 2) {
        if (!slot->ShowDifference) return;
        const double second = slot->Value + slot->Difference;
        // Two cursors at nearly the same value would give an axis with almost no width, so the
        // axis is only centred there. Otherwise it spans both values: value 3 and difference -2
        // give 1 to 3.
        if (std::fabs(slot->Difference) > 1e-6) {
          SetAxisInterval(c, axis, slot->Value, second);
        } else {
          CentreAxis(c, axis, second);
        }
      } else {
        CentreAxis(c, axis, slot->Value);
      }
      return;
    }
    case 'X': {
      if (s == x) return;
      // Cursor mode is switched off while the x signal changes and comes back only if it was on
      // before.
      const bool was = c.CursorMode;
      if (was) c.SetCursorMode(false);
      doc.SetXSignal(s);
      if (was) c.SetCursorMode(true);
      doc.AssignSignals();
      consume();
      return;
    }
    case chart::VK_LEFT:
    case chart::VK_RIGHT: {
      if (!with_shift) return;
      if (curve_visible) c.MoveAxis(Curve->YAxis, key == chart::VK_LEFT ? -1 : 1);
      consume();
      return;
    }
    case 'N': {
      if (with_ctrl || cursors == 0) return;
      // One cursor: the second is set at the same place. Two cursors: the first is set to where
      // the second stands.
      if (cursors == 1) {
        c.SetCursorPosition(1, c.Cursors[0].Position);
      } else {
        c.SetCursorPosition(0, c.Cursors[1].Position);
      }
      consume();
      return;
    }
    case '0': {
      if (with_shift || with_ctrl) return;
      auto* selected = dynamic_cast<tKoraxChartSlot*>(bar.VisibleSlotAt(bar.SelectedIndex()));
      if (selected == nullptr || selected->Signal == nullptr) return;
      consume();
      if (cursors == 0) return;
      tKoraxChartSignal* z = selected->Signal;
      const double v = selected->Value;
      const tKoraxChartSignal::Scaling scaling = z->ValueScaling;
      // Toggles between zero at the cursor and no offset. With offset 0, factor 2 and value 20 the
      // new offset is -2 * (20 / 2) = -20, so the cursor reads 0; pressed again, the offset
      // returns to 0.
      const double offset = scaling.offset != 0 ? 0 : -scaling.factor * ((v - scaling.offset) / scaling.factor);
      const double d = offset - scaling.offset;
      if (offset != scaling.offset) {
        z->ValueScaling.offset = offset;
        doc.ReadoutPending = true;
        // Time bases of all measurements get the same offset, so that their times stay comparable.
        if (z == z->MeasurementNode()->TimeBase) {
          for (tKoraxChartSignal* n : doc.SignalNodes()) {
            if (n == n->MeasurementNode()->TimeBase) n->ValueScaling.offset = offset;
          }
        }
      }
      doc.BindXMapping();
      redraw_all();
      chart::TQvChartAxis* axis = doc.XAxis;
      // The x axis moves with its signal's values, so the same samples stay in view: with d = -20,
      // an axis from 10 to 30 becomes -10 to 10.
      if (z == doc.XSignal && d != 0 && axis != nullptr && axis->Max - axis->Min != 0) {
        axis->Min += d;
        axis->Max += d;
        c.Redraw();
      }
      bar.SelectSlot(z->Slot);
      return;
    }
    case 'I': {
      auto* selected = dynamic_cast<tKoraxChartSlot*>(bar.VisibleSlotAt(bar.SelectedIndex()));
      if (selected == nullptr || x == nullptr || !IsLatitudeUnit(selected->Unit) || !IsLongitudeUnit(x->Slot->Unit) ||
          selected->Curve == nullptr || selected->Curve->XAxis == nullptr || selected->Curve->YAxis == nullptr) {
        return;
      }
      chart::TQvChartAxis& lat = *selected->Curve->YAxis;
      chart::TQvChartAxis& lon = *selected->Curve->XAxis;
      const double m = (lat.Min + lat.Max) / 2;
      // Towards the poles the cosine goes to 0 and the longitude range, divided by it, would grow
      // without bound.
      if (std::fabs(m) >= 89) return;
      const double k = std::cos(m * std::numbers::pi / 180);
      if (!with_shift) {
        SetAxisWidth(&lon, (lon.Min + lon.Max) / 2, std::fabs(lat.Max - lat.Min) / k);
      } else {
        SetAxisWidth(&lat, m, std::fabs(lon.Max - lon.Min) * k);
      }
      c.Redraw();
      consume();
      return;
    }
    case SlotKey::kHome:
    case SlotKey::kEnd: {
      if (cursors == 0) return;
      c.SetCursorPosition(cursors - 1, key == SlotKey::kHome ? 0.0 : 2147483647.0);
      consume();
      return;
    }
    case SlotKey::kPageUp:
    case SlotKey::kPageDown: {
      if (cursors == 0) return;
      // With two cursors placed the second one moves, with one the only one.
      const int active = cursors - 1;
      const double step = (with_ctrl ? 10 : 1) * (key == SlotKey::kPageDown ? 1 : -1);
      // The fraction is dropped first, so steps land on whole samples: from 12.7 Page Down goes to
      // 13 and Page Up to 11. Ctrl+Page Up from 4 stops at 0.
      c.SetCursorPosition(active, std::max(0.0, std::trunc(c.Cursors[active].Position) + step));
      consume();
      return;
    }
    case SlotKey::kOem102: {
      if (!with_shift || cursors != 2 || doc.SlotTools == nullptr) return;
      const double p = s->MeasurementNode()->Measurement->SampleInterval.Get(0);
      // Written as a negation so that NaN is refused along with zero and negative intervals; the
      // interval is a divisor in the replay.
      if (!(p > 0)) return;
      consume();
      SlotToolHost& host = *doc.SlotTools;
      int64_t i0 = static_cast<int64_t>(c.Cursors[0].Position), i1 = static_cast<int64_t>(c.Cursors[1].Position);
      if (i0 > i1) std::swap(i0, i1);
      c.SetCursorPosition(0, static_cast<double>(i0));
      bar.Invalidate();
      host.RepaintSlotValues();
      host.BeginReplay();
      const int64_t t0 = host.TickCount();
      for (;;) {
        // The sample follows from the elapsed time, not from a count of repaints, so slow painting
        // skips samples instead of slowing the replay. With p = 0.01 after 250 ms it is 0.25 /
        // 0.01 + 0.5, cut to 25, plus i0.
        const int64_t i = static_cast<int64_t>((host.TickCount() - t0) * 0.001 / p + 0.5) + i0;
        if (i > i1) break;
        c.SetCursorPosition(0, static_cast<double>(i));
        host.RepaintSlotValues();
        if (host.ReplayInterrupted()) {
          // Both cursors are set again, at the sample reached and at the end, so the next replay
          // covers the rest.
          c.SetCursorPosition(0, static_cast<double>(i));
          c.SetCursorPosition(1, static_cast<double>(i1));
          break;
        }
      }
      host.EndReplay();
      return;
    }
    case 'G': {
      consume();
      if (doc.SlotTools == nullptr) return;
      SlotToolHost& host = *doc.SlotTools;
      if (with_shift || with_ctrl) {
        std::string error;
        // An empty error means that the host has already told the user about a command still at
        // work, so no second box follows.
        if (!ShowGpsTrack(doc, host, with_shift ? TrackFormat::Kml : TrackFormat::Gpx, &error) && !error.empty())
          host.ShowMessage(error, kGpsTrackCaption);
      } else if (GpsSlot(bar, true) == nullptr || GpsSlot(bar, false) == nullptr) {
        const bool units = AnyGpsUnit(bar, true) && AnyGpsUnit(bar, false);
        host.ShowMessage(units ? kGpsWithoutDecimals : kNoGpsSignals, kGpsPositionCaption);
      } else if (cursors != 1) {
        host.ShowMessage(kPlaceOneCursor, kGpsPositionCaption);
      } else {
        host.SetClipboardText(CursorGpsPosition(doc));
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace qv::chartwin
