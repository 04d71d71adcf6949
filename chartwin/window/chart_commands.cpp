/*
 * Runs numbered commands on the chart document: Execute reads the code from the first script
 * value, answers in result and passes the work to the document, the views or the host. The
 * remaining values are converted to numbers and texts by the helpers here, and signals are
 * addressed by their index below the first measurement. Some state outlives a call: a pick is
 * started by 1202 and ended by 1203, and while it runs 1205 and 1206 change no cursor; 1222
 * derives the stop index from the newest sample index. Some commands also call the script back
 * with an array of values.
 */
#include "chartwin/window/chart_commands.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "chart/core/chart_axis.h"
#include "script/owned_variable.h"
#include "tool/simple_string.h"

namespace qv::chartwin {

namespace {

// A number truncated toward zero; NaN and numbers beyond 64 bits give 0.
int64_t Whole(double number) {
  // Comparisons with NaN are false, so the negated range test catches NaN too and the cast sees
  // only numbers it can represent. Both bounds are exclusive, so -2^63 itself also gives 0.
  if (!(number > -9223372036854775808.0 && number < 9223372036854775808.0)) return 0;
  return static_cast<int64_t>(number);
}

// Saturates instead of overflowing: 3e9 gives 2147483647. NaN fails the first test and gives the
// smallest value.
int32_t Pixel(double value) {
  if (!(value > -2147483648.0)) return std::numeric_limits<int32_t>::min();
  if (!(value < 2147483647.0)) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// Script values made here and released together.
class ValueList {
 public:
  void Number(double d) { pcbVariableAssignDouble(&values_.Append(), d); }
  void Text(const std::string& text) { AssignText(&values_.Append(), text); }
  void Copy(const pcVariable* v) { pcbVariableAssignVariable(&values_.Append(), v); }
  // The list as one array value, made or put into target.
  OwnedVariable Array() const { return OwnedVariable::ArrayOf(values_.data(), values_.size()); }
  void AssignTo(pcVariable* target) const { pcbVariableAssignVariableArray(target, values_.data(), values_.size()); }

 private:
  // Appending can grow the list, so Array and AssignTo ask for data() and size() at each call
  // instead of keeping a pointer.
  OwnedVariables values_;
};

}  // namespace

double ScriptNumberOf(const pcVariable* value) { return pcbVariableGetDouble(value); }

std::string ScriptTextOf(const pcVariable* value) {
  // A string value is read in place with its stored length. Any other tag is converted into a
  // temporary string, which belongs to this function and is destroyed once its characters are
  // copied.
  if (value->tag == pcString) return {SimpleStringText(value->string), SimpleStringLength(value->string)};
  tbSimpleString* s = nullptr;
  pcbVariableGetString(value, &s);
  std::string text(SimpleStringText(s), SimpleStringLength(s));
  tbSimpleStringDestroy(s);
  return text;
}

void AssignText(pcVariable* value, const std::string& text) {
  // The script string takes a 32-bit length, so a text too long for it is assigned as a null
  // string rather than cut to a wrapped length.
  tbSimpleString* s = text.size() < std::numeric_limits<uint32_t>::max()
                          ? tbSimpleStringCreateFromCharArray(text.data(), static_cast<uint32_t>(text.size()))
                          : nullptr;
  pcbVariableAssignString(value, s);
  tbSimpleStringDestroy(s);
}

double FindLevelCrossing(chart::TQvChartData& data, int32_t from, int32_t to, double level) {
  from = std::max(from, data.FirstIndex);
  to = std::min(to, data.EndIndex);
  // A crossing needs a pair of samples, so a clamped range holding fewer than two gives -1, even
  // if its one sample lies on the level.
  if (to - from < 2) return -1;
  double previous = data.GetY(from);
  if (previous == level) return from;
  for (int32_t i = from + 1; i < to; ++i) {
    // The abort callback is asked only at indices divisible by the cadence, to keep the loop
    // cheap. An aborted search gives the same -1 as one without a crossing.
    if (i % chart::kAbortCadence == 0 && data.AbortCheck(data.AbortArgument)) return -1;
    const double y = data.GetY(i);
    if (y == level) return i;
    // Samples equal to the level have returned already, so both comparisons can be strict and y -
    // previous is never 0. With 2 at index 4, 6 at index 5 and level 3, the result is 4 + 1/4 =
    // 4.25. A NaN sample fails both tests, so no crossing is found on either side of it.
    if ((previous < level && level < y) || (previous > level && level > y)) {
      return i - 1 + (level - previous) / (y - previous);
    }
    previous = y;
  }
  return -1;
}

tKoraxChartMeas* ChartCommands::FirstMeasurement() const {
  return static_cast<tKoraxChartMeas*>(doc_.FirstAtDepth(2));
}

int ChartCommands::SignalCount() const {
  const tKoraxChartMeas* m = FirstMeasurement();
  return m != nullptr ? static_cast<int>(m->Children().size()) : 0;
}

tKoraxChartSignal* ChartCommands::SignalAt(int64_t index) const {
  const tKoraxChartMeas* m = FirstMeasurement();
  // The index is compared in 64 bits before it is narrowed, so a huge or negative script number
  // gives null instead of wrapping to some other signal.
  if (m == nullptr || index < 0 || index >= static_cast<int64_t>(m->Children().size())) return nullptr;
  return static_cast<tKoraxChartSignal*>(m->Children()[static_cast<size_t>(index)]);
}

bool ChartCommands::OnlineHasSamples() const {
  const tKoraxChartMeas* m = FirstMeasurement();
  return m != nullptr && m->Measurement->SampleCount > 0;
}

void ChartCommands::PrepareChartView() {
  if (tKoraxChartMeas* m = FirstMeasurement()) {
    for (tTreeNode* child : m->Children()) static_cast<tKoraxChartSignal*>(child)->Slot->Note.clear();
  }
  // The x signal is cleared before AssignSignals, so that the assignment does not run with the
  // earlier choice. The views come last: the start view is applied to, or stored from, the signals
  // as newly assigned.
  doc_.XSignal = nullptr;
  doc_.AssignSignals();
  if (!views_.Views().empty()) {
    views_.ApplyStartView();
  } else {
    views_.StoreStartView();
  }
}

void ChartCommands::SendEvent(std::vector<double> numbers, const std::string* text) {
  ValueList list;
  for (double n : numbers) list.Number(n);
  if (text != nullptr) list.Text(*text);
  // The array must live until the host call returns, as the host gets only a pointer to it. The
  // script's answer is not used.
  OwnedVariable array = list.Array();
  host_.CallScriptEvent(array.get());
}

void ChartCommands::Execute(const pcVariable* values, uint32_t count, pcVariable* result) {
  // Set before anything is checked, so an empty call, an unknown code or an early return for
  // missing arguments already has its answer.
  pcbVariableAssignDouble(result, 0);
  if (count == 0) return;
  const int64_t code = Whole(ScriptNumberOf(&values[0]));
  // Neither helper checks k against count; each command has to test count before it reads an
  // argument.
  auto number = [&](uint32_t k) { return ScriptNumberOf(&values[k]); };
  auto text = [&](uint32_t k) { return ScriptTextOf(&values[k]); };
  chart::TQvChart& chart = *doc_.Chart;
  switch (code) {
    case 1:
      pcbVariableAssignDouble(result, host_.Connect());
      return;
    case 2:
      PrepareChartView();
      SendEvent({2});
      pcbVariableAssignDouble(result, 1);
      return;
    case 3:
      host_.Close();
      return;
    case 1000:
    case 1001:
    case 1002:
    case 1004:
      pcbVariableAssignDouble(result, host_.SetOnlineState(static_cast<int32_t>(code)) ? 1 : 0);
      return;
    case 1101:
    case 1102:
    case 1103:
    case 1104:
    case 1105:
      if (count < 2) return;
      // The code picks the entry, so 1103 sets entry 2. A value that is no function stores 0 and
      // thereby clears the reference.
      SampleFunctions[code - 1101] = values[1].tag == pcFunction ? values[1].function : 0;
      return;
    case 1200: {
      // The old text is fetched before the new one is set, because the answer is the previous
      // caption. Without a second value this is a plain query.
      const std::string before = host_.Caption();
      if (count > 1) host_.SetCaption(text(1));
      AssignText(result, before);
      return;
    }
    case 1201: {
      const std::string before = host_.InfoText();
      if (count > 1) host_.SetInfoText(text(1));
      AssignText(result, before);
      return;
    }
    case 1202:
      if (count < 3) return;
      // The id is kept only once the host has accepted the pick, so a refused one leaves an
      // earlier PickId as it was. An id of 0 counts as no pick in the commands below.
      if (host_.StartPick(Whole(number(2)))) {
        PickId = static_cast<int32_t>(Whole(number(1)));
        pcbVariableAssignDouble(result, 1);
      }
      return;
    case 1203: {
      if (PickId == 0) return;
      ValueList values_now;
      for (double v : host_.SampleValues()) values_now.Number(v);
      const OwnedVariable sample = values_now.Array();
      ValueList event;
      event.Number(1203);
      event.Number(PickId);
      // The event is [1203, pick id, the caller's value or 0, array of the newest sample values].
      if (count > 1) {
        event.Copy(&values[1]);
      } else {
        event.Number(0);
      }
      event.Copy(sample.get());
      // The pick is ended and the result set before the script is called, so a new pick started
      // from within the event is not wiped out afterwards.
      PickId = 0;
      chart.SetCursorMode(false);
      pcbVariableAssignDouble(result, 1);
      OwnedVariable array = event.Array();
      host_.CallScriptEvent(array.get());
      return;
    }
    case 1204:
      pcbVariableAssignDouble(result, PickId);
      return;
    case 1205:
      // With one value this only reports the cursor mode. A change answers 1 when it is accepted;
      // during a pick, while online or without samples the answer stays 0.
      if (count < 2) {
        pcbVariableAssignDouble(result, chart.CursorMode ? 1 : 0);
      } else if (PickId == 0 && State == OnlineState::Offline && OnlineHasSamples()) {
        chart.SetCursorMode(number(1) != 0);
        pcbVariableAssignDouble(result, 1);
      }
      return;
    case 1206: {
      if (count < 2 || PickId != 0 || !chart.CursorMode) return;
      const int index = Whole(number(1)) != 0 ? 1 : 0;
      // Without a cursor curve the selected slot's curve is taken. If nothing usable is selected,
      // the command ends with 0.
      if (chart.CursorCurve == nullptr) {
        const int selected = doc_.SlotBar->SelectedIndex();
        chart::TQvChartSlot* slot = selected < 0 ? nullptr : doc_.SlotBar->VisibleSlotAt(selected);
        if (slot == nullptr || slot->Curve == nullptr) return;
        chart.SetCursorCurve(slot->Curve);
      }
      // Read before the optional move, so the answer is the cursor's old position.
      pcbVariableAssignDouble(result, chart.GetCursorPosition(index));
      if (count > 2) chart.SetCursorPosition(index, number(2));
      return;
    }
    case 1207: {
      // The answer is the index selected before this call, and also 0 when no signal is selected.
      int before = 0;
      for (int i = 0; i < SignalCount(); ++i) {
        if (SignalAt(i)->Slot->IsSelected()) {
          before = i;
          break;
        }
      }
      if (count > 1) {
        tKoraxChartSignal* target = nullptr;
        // A string picks the first signal of that name, any other value is an index. An unknown
        // name or index leaves the selection alone.
        if (values[1].tag == pcString) {
          const std::string name = text(1);
          for (int i = 0; i < SignalCount() && target == nullptr; ++i) {
            if (SignalAt(i)->Signal->Name == name) target = SignalAt(i);
          }
        } else {
          target = SignalAt(Whole(number(1)));
        }
        if (target != nullptr) {
          target->Slot->SetVisible(true);
          doc_.SlotBar->UpdateLayout();
          doc_.SlotBar->SelectSlot(target->Slot);
        }
      }
      pcbVariableAssignDouble(result, before);
      return;
    }
    case 1208: {
      if (count < 2) return;
      tKoraxChartSignal* s = SignalAt(Whole(number(1)));
      if (s == nullptr) return;
      // Answers the visibility from before the optional change.
      pcbVariableAssignDouble(result, s->Slot->IsVisible() ? 1 : 0);
      if (count > 2) {
        s->Slot->SetVisible(Whole(number(2)) != 0);
        doc_.SlotBar->UpdateLayout();
      }
      return;
    }
    case 1209:
    case 1210: {
      // Position 0 is a valid find, so failure is -1 here, set ahead of all the checks that may
      // return.
      pcbVariableAssignDouble(result, -1);
      if (count < 6) return;
      tKoraxChartSignal* s = SignalAt(Whole(number(1)));
      // PrepareMapping comes last in the chain, so it runs only for an existing, visible curve,
      // and before the axis factors are used below.
      if (s == nullptr || s->Curve == nullptr || !s->Curve->Visible || !s->Curve->PrepareMapping()) return;
      const bool flag = count > 6 ? number(6) != 0 : true;
      chart::TQvChartData& data = *s->Curve->Data;
      // Clamped before narrowing: 5e9 becomes 2147483647 instead of wrapping, and the search then
      // limits the range to the curve's data.
      const auto from = static_cast<int32_t>(std::clamp<int64_t>(Whole(number(2)), INT32_MIN, INT32_MAX));
      const auto to = static_cast<int32_t>(std::clamp<int64_t>(Whole(number(3)), INT32_MIN, INT32_MAX));
      if (code == 1209) {
        const chart::TQvChartAxis* x = s->Curve->XAxis;
        const chart::TQvChartAxis* y = s->Curve->YAxis;
        // The search compares in pixels, so the axis values are mapped first: with factor 2 and
        // offset 10, the value 5 becomes pixel 20.
        const chart::TQvPixelPoint point{Pixel(number(4) * x->Factor + x->Offset), Pixel(number(5) * y->Factor + y->Offset)};
        const double found = flag ? data.FindNearestPosition(from, to, point, nullptr)
                                  : data.FindNearestSample(from, to, point, nullptr);
        pcbVariableAssignDouble(result, found);
      } else if (flag) {
        pcbVariableAssignDouble(result, FindLevelCrossing(data, from, to, number(4)));
      }
      return;
    }
    case 1211:
      pcbVariableAssignDouble(result, -1);
      return;
    case 1212: {
      if (count < 5) return;
      tKoraxChartMeas* m = FirstMeasurement();
      if (m == nullptr) return;
      // Narrowing makes -1 into 4294967295. Commands 1215 and 1216 convert in the same way, so
      // they find a marker by the number it was set with.
      const auto signal = static_cast<uint32_t>(Whole(number(1)));
      std::string id;
      m->SetMarker(signal, text(2), number(3), text(4), count > 5 ? static_cast<uint32_t>(Whole(number(5))) : 0,
                   count > 6 ? number(6) : -1, &id);
      host_.SetDocumentModified();
      // SetMarker gets the address of id, and the event passes its content on to the script after
      // the signal number.
      SendEvent({1212, static_cast<double>(signal)}, &id);
      return;
    }
    case 1213:
    case 1214:
      if (count > 1) {
        if (code == 1213) {
          host_.DesignLayout(text(1));
        } else {
          host_.PrintChart(text(1));
        }
      }
      pcbVariableAssignDouble(result, 1);
      return;
    case 1215: {
      if (count < 3) return;
      tKoraxChartMeas* m = FirstMeasurement();
      if (m == nullptr) return;
      const auto signal = static_cast<uint32_t>(Whole(number(1)));
      const std::string id = text(2);
      std::vector<tSignalMarker>& markers = m->Measurement->Markers;
      for (auto it = markers.begin(); it != markers.end(); ++it) {
        if (it->Signal != signal || it->Id != id) continue;
        // The marker's node is looked up through the entry, so it has to be deleted before the
        // entry is erased. Erasing invalidates the iterator, hence the break: one call removes at
        // most one marker.
        delete m->FindMarker(*it);
        markers.erase(it);
        chart.Redraw();
        break;
      }
      return;
    }
    case 1216: {
      if (count < 3) return;
      const tKoraxChartMeas* m = FirstMeasurement();
      const auto signal = static_cast<uint32_t>(Whole(number(1)));
      const std::string id = text(2);
      if (m != nullptr) {
        for (const tSignalMarker& marker : m->Measurement->Markers) {
          if (marker.Signal != signal || marker.Id != id) continue;
          // A found position is answered as an array of one number, which the script can tell from
          // the empty text given when there is no such marker.
          ValueList list;
          list.Number(marker.Position);
          list.AssignTo(result);
          return;
        }
      }
      AssignText(result, "");
      return;
    }
    case 1217:
      if (count < 2) return;
      pcbVariableAssignDouble(result, views_.ApplyViewByName(text(1)) ? 1 : 0);
      return;
    case 1218: {
      if (count < 2) return;
      if (values[1].tag == pcString) {
        const std::string name = text(1);
        // Works both ways: a name gives the first matching index or -1, an index gives the name or
        // an empty text.
        int found = -1;
        for (int i = 0; i < SignalCount() && found < 0; ++i) {
          if (SignalAt(i)->Signal->Name == name) found = i;
        }
        pcbVariableAssignDouble(result, found);
      } else {
        const tKoraxChartSignal* s = SignalAt(Whole(number(1)));
        AssignText(result, s != nullptr ? s->Signal->Name.str() : std::string());
      }
      return;
    }
    case 1220:
      if (count < 2 || !OnlineHasSamples()) return;
      pcbVariableAssignDouble(result, host_.SaveDocument(text(1)) ? 1 : 0);
      return;
    case 1221:
      host_.DetachData();
      return;
    case 1222: {
      if (count < 2) return;
      const double ms = number(1);
      if (ms == 0) {
        StopIndex = 0;
      } else {
        const tKoraxChartMeas* m = FirstMeasurement();
        // The reciprocal is divided by 1000 to get samples per millisecond. With 5000, a time of
        // 250 ms is 1250 samples, so from sample 4000 the stop index is 5250.
        const double per_ms = m != nullptr ? m->Measurement->SampleInterval.GetReciprocal(0) / 1000 : 0;
        const double samples = std::trunc(ms * per_ms);
        // The count is limited to what is left above SampleIndex, so the sum cannot wrap past 32
        // bits. A negative time, NaN or a missing measurement stops at the current sample.
        StopIndex = samples > 0 ? SampleIndex + static_cast<uint32_t>(std::min(samples, 4294967295.0 - SampleIndex))
                                : SampleIndex;
      }
      pcbVariableAssignDouble(result, 1);
      return;
    }
    case 1223:
      pcbVariableAssignDouble(result, doc_.XSignal != nullptr ? static_cast<double>(doc_.XSignal->Number) : -1.0);
      return;
    case 1224: {
      if (count < 3) return;
      std::vector<std::string> items;
      // A vector gives one menu item per element; any other value becomes a single item.
      if (values[2].tag == pcVector) {
        for (uint32_t i = 0; i < pcbVariableGetSize(&values[2]); ++i) {
          items.push_back(ScriptTextOf(pcbVariableGetConstElt(&values[2], i)));
        }
      } else {
        items.push_back(text(2));
      }
      host_.SetScriptMenu(text(1), items);
      return;
    }
    case 1225:
      ScriptScaling(values, count, result);
      return;
    default:
      return;
  }
}

void ChartCommands::ScriptScaling(const pcVariable* values, uint32_t count, pcVariable* result) {
  if (count < 2) return;
  tKoraxChartSignal* s = SignalAt(Whole(ScriptNumberOf(&values[1])));
  if (s == nullptr) return;
  // A time base carries its time scaling in ValueScaling, so its separate time offset is reported
  // as 0 and a fifth value is ignored for it.
  const bool time_base = s == s->MeasurementNode()->TimeBase;
  ValueList list;
  list.Number(s->ValueScaling.factor);
  list.Number(s->ValueScaling.offset);
  list.Number(time_base ? 0 : s->TimeScaling.offset);
  // Answered before any change, so the script gets the old scaling and can restore it later.
  list.AssignTo(result);
  bool changed = false;
  // Factor and offset are taken only as a pair, and equal values count as no change. A time
  // offset, in contrast, counts as a change even when it is the same.
  if (count > 3) {
    const tKoraxChartSignal::Scaling scaling{ScriptNumberOf(&values[2]), ScriptNumberOf(&values[3])};
    if (scaling.factor != s->ValueScaling.factor || scaling.offset != s->ValueScaling.offset) {
      s->ValueScaling = scaling;
      changed = true;
      // One scaling of time for all files of the chart.
      if (time_base) {
        for (tKoraxChartSignal* other : doc_.SignalNodes()) {
          if (other == other->MeasurementNode()->TimeBase) other->ValueScaling = scaling;
        }
      }
    }
  }
  if (!time_base && count > 4) {
    s->TimeScaling.offset = ScriptNumberOf(&values[4]);
    changed = true;
  }
  // A pure query ends here, so it neither marks the document as modified nor redraws.
  if (!changed) return;
  host_.SetDocumentModified();
  doc_.ReadoutPending = true;
  // The mapping and the signals are renewed before the redraws, which would otherwise show the old
  // scaling.
  doc_.BindXMapping();
  doc_.AssignSignals();
  doc_.Chart->Redraw();
  doc_.SlotBar->Invalidate();
  host_.Redraw();
}

}  // namespace qv::chartwin
