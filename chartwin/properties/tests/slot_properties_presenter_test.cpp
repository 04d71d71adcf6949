/*
 * Drives the slot properties dialog without a window: the tests type into the controls of a
 * gui::ViewModel, call the presenter's handlers directly, then check the view, the collected
 * errors and the chart's signals. The chart has to be filled before the dialog opens, because the
 * controls get their texts from the signal at that point. OKClick either applies the entries or
 * refuses a field and changes nothing, whereas Modify and Erase on the marker page write to the
 * measurement at once. Index ranges are typed counted from 1 and stored from 0 with an exclusive
 * end.
 */
#include "chartwin/properties/slot_properties_presenter.h"

#include <gtest/gtest.h>

#include "chartwin/document/tests/chart_document_fixture.h"
#include "chartwin/properties/chart_properties_presenter.h"

namespace qv::chartwin {
namespace {

using test::TwoMeasurements;

using enum test::TwoMeasurementsNode;

// Opens the dialog on the slot of a signal and records what it reports. The view is declared
// before the presenter because the presenter is constructed with it, and members are built in
// order of declaration. The callbacks capture this, so an instance must stay where it was made.
struct SlotPropertiesDialog {
  explicit SlotPropertiesDialog(tKoraxChartSignal* signal) : presenter(view, *signal->Slot) {
    presenter.DecimalSeparator = '.';
    presenter.ShowError = [this](const std::string& text, const std::string& caption) {
      errors.push_back(caption + ": " + text);
    };
    presenter.DocumentModified = [this] { ++modified; };
    presenter.FormCreate();
  }
  gui::ViewModel view;
  SlotPropertiesPresenter presenter;
  std::vector<std::string> errors;
  int modified = 0;
};

// Adds both measurements to the chart document, with three markers on the first: two belong to kAv
// and one to kAdist, so a dialog on kAv must list two of them.
struct Chart : TwoMeasurements {
  Chart() {
    // The two numbers after the text are direction and distance in hundredths, with -1 for unset:
    // 4500 shows as 45.00 and 250 as 2.50. The markers are entered before AddMeasurement so that
    // the chart can take them over with the measurement.
    a.measurement.Markers = {{"_M1", kAv, 5, 2, "<y>", -1, -1, true},
                             {"brake", kAv, 20, 1, "Brake", 4500, 250, true},
                             {"other", kAdist, 7, 0, "", -1, -1, true}};
    document->AddMeasurement(&a.measurement);
    document->AddMeasurement(&b.measurement);
  }
};

TEST(SlotPropertiesDialog, TheXSignalHidesCurveAndMarkerPagesAndEditsTheXAxis) {
  Chart f;
  SlotPropertiesDialog d(f.Signal(kAt));
  EXPECT_FALSE(d.view["CurveSheet"].visible);
  EXPECT_FALSE(d.view["MarkerSheet"].visible);
  EXPECT_FALSE(d.view["AxisName"].enabled);
  EXPECT_EQ(d.view["AxisName"].text, "");
  EXPECT_FALSE(d.view["AxisPosition"].enabled);
  EXPECT_TRUE(d.view["AxisVisibleRangeFrom"].enabled);
  // The time base of its measurement has no shift of its own.
  EXPECT_FALSE(d.view["SignalRefOffset"].enabled);
  EXPECT_FALSE(d.presenter.SelectPage(SlotPropertiesPresenter::Page::Curve));
  EXPECT_FALSE(d.presenter.SelectPage(SlotPropertiesPresenter::Page::Marker));
  EXPECT_TRUE(d.presenter.SelectPage(SlotPropertiesPresenter::Page::Axis));
  d.view["AxisVisibleRangeFrom"].text = "2";
  d.view["AxisVisibleRangeTo"].text = "8";
  d.view["SignalFactor"].text = "2";
  ASSERT_TRUE(d.presenter.OKClick());
  EXPECT_EQ(f.document->XAxis->Min, 2);
  EXPECT_EQ(f.document->XAxis->Max, 8);
  // A new time scaling reaches the time base of every file of the chart.
  EXPECT_EQ(f.Signal(kAt)->ValueScaling.factor, 2);
  EXPECT_EQ(f.Signal(kBt)->ValueScaling.factor, 2);
  EXPECT_TRUE(f.document->ReadoutPending);
}

TEST(SlotPropertiesDialog, AChartWithoutSamplesLeavesTheScalingAlone) {
  // The plain fixture is used because Chart would already have added the measurement with its
  // samples; the count must be 0 before AddMeasurement.
  TwoMeasurements f;
  f.a.measurement.SampleCount = 0;
  f.document->AddMeasurement(&f.a.measurement);
  tKoraxChartSignal* v = f.Signal(kAv);
  SlotPropertiesDialog d(v);
  for (const char* field : {"SignalFactor", "SignalOffset", "SignalRefOffset"}) {
    EXPECT_FALSE(d.view[field].enabled) << field;
    EXPECT_EQ(d.view[field].text, "") << field;
    EXPECT_EQ(d.view[field].color, gui::ControlColor::ButtonFace) << field;
  }
  EXPECT_FALSE(d.view["SignalOffsetButton"].visible);
  // An empty factor is refused while the field is open for entry, so an accepted OK shows that the
  // locked fields are skipped; reading them as 0 would have destroyed the factor 1.
  ASSERT_TRUE(d.presenter.OKClick());
  EXPECT_EQ(v->ValueScaling.factor, 1);
  EXPECT_EQ(v->ValueScaling.offset, 0);
}

// Runs one OK per index range, each on a fresh chart. From loses one on its way to a first sample
// counted from 0, while To becomes the exclusive end as typed: 11 to 51 is stored as 10, 51.
TEST(SlotPropertiesDialog, OkStoresTextsScalingPenAndTheIndexRangeAsEntered) {
  struct Case {
    // Swapped limits are put in order (51, 11 gives 10, 51), blanks and tabs around a number are
    // ignored, and 100 to 100 is a single sample, 99, 100.
    const char* from;
    const char* to;
    int32_t first, end;
  };
  // A range from the first sample is kept; the whole signal is 0, 0.
  for (const Case& c : {Case{"11", "51", 10, 51}, Case{"51", "11", 10, 51}, Case{"1", "30", 0, 30},
                        Case{"1", "100", 0, 0}, Case{"100", "100", 99, 100}, Case{" 7", "\t8 ", 6, 8}}) {
    SCOPED_TRACE(std::string(c.from) + ".." + c.to);
    Chart f;
    tKoraxChartSignal* v = f.Signal(kAv);
    SlotPropertiesDialog d(v);
    EXPECT_EQ(d.view["IndexBegin"].text, "1");
    EXPECT_EQ(d.view["IndexEnd"].text, "100");
    EXPECT_EQ(d.view["SignalRefUnit"].text, "s");
    d.view["Name"].text = "speed";
    d.view["SignalFactor"].text = "2";
    // A comma is accepted as decimal mark although DecimalSeparator is a point: 0,5 is stored as
    // 0.5.
    d.view["SignalOffset"].text = "0,5";
    d.view["SignalRefOffset"].text = "1.5";
    // Pen widths are kept in hundredths, so 0.5 becomes 50.
    d.view["CurveWidth"].text = "0.5";
    d.view["CurveStyle"].item_index = 1;
    // The # and the blanks are dropped, leaving the digits 0000ff00, that is 0xFF00.
    d.view["CurveColor"].text = "# 00 00 ff 00";
    d.view["IndexBegin"].text = c.from;
    d.view["IndexEnd"].text = c.to;
    ASSERT_TRUE(d.presenter.OKClick());
    EXPECT_EQ(v->Slot->Title, "speed");
    EXPECT_EQ(v->ValueScaling.factor, 2);
    EXPECT_EQ(v->ValueScaling.offset, 0.5);
    EXPECT_EQ(v->TimeScaling.offset, 1.5);
    EXPECT_EQ(v->Curve->Pen.Width, 50);
    EXPECT_EQ(v->Curve->Pen.Style, 1);
    EXPECT_EQ(v->Curve->Pen.Color, 0xFF00u);
    EXPECT_EQ(v->SubRangeFirst, c.first);
    EXPECT_EQ(v->SubRangeEnd, c.end);
  }
}

// The refused field is on the axis page, yet the name and factor from the signal page must not get
// through either: OK has to check before it writes anything.
TEST(SlotPropertiesDialog, ARefusedAxisPositionAppliesNothing) {
  Chart f;
  tKoraxChartSignal* v = f.Signal(kAv);
  SlotPropertiesDialog d(v);
  d.presenter.SelectPage(SlotPropertiesPresenter::Page::Signal);
  d.view["Name"].text = "speed";
  d.view["SignalFactor"].text = "3";
  d.view["AxisPosition"].text = "1.5";
  EXPECT_FALSE(d.presenter.OKClick());
  EXPECT_EQ(d.errors, std::vector<std::string>{"Error: '1.5' is not a valid integer value (a whole number from " +
                                                std::string("-1 to 7") + ")"});
  EXPECT_EQ(d.view["AxisPosition"].color, gui::ControlColor::Red);
  EXPECT_EQ(d.view["PageControl"].text, "AxisSheet");
  EXPECT_EQ(d.view.focus, "AxisPosition");
  EXPECT_EQ(v->Slot->Title, "v");
  EXPECT_EQ(v->ValueScaling.factor, 1);
  // Blanks and a leading $ are accepted, so this reads as 2. The name and factor typed before the
  // refusal are still in the view and are applied with it.
  d.view["AxisPosition"].text = " $2 ";
  EXPECT_TRUE(d.presenter.OKClick());
  EXPECT_EQ(v->ValueScaling.factor, 3);
  EXPECT_EQ(f.chart.GetAxisOrder(v->UsedAxis), 2);
}

// A text that is no number ("abc", empty, or beyond the range of a double) fits no scaling, index or
// axis range, nor a width beyond the widest line drawn its curve; From and To take a sample of the
// signal, counted from 1 (one past the last sample is refused, not read as the whole signal): the
// field is refused, red, on its page, and nothing is applied; once corrected it is taken.
// The axis position takes the places the axis keeps: 0 hides it, the others run from one past the
// axes on the left to one past those on the right. A place beyond them would show the axis at another
// one: it is refused, red, naming the places, and nothing is applied. (v's axis stands alone on the
// left, six axes stand on the right.)
TEST(SlotPropertiesDialog, AnAxisPositionBeyondTheAxesIsRefusedNamingThePlaces) {
  struct Case {
    const char* text;
    const char* refusal;  // none: kept
    int order;
  };
  // The limit of int32_t decides the wording: 2147483647 still converts and fails the range check,
  // while 2147483648 does not convert and gets the longer message. -0 counts as 0, which hides the
  // axis.
  for (const Case& c : {Case{"8", "'8' is not a whole number from -1 to 7.", 0},
                        Case{" -2", "' -2' is not a whole number from -1 to 7.", 0},
                        Case{"2147483647", "'2147483647' is not a whole number from -1 to 7.", 0},
                        Case{"2147483648", "'2147483648' is not a valid integer value (a whole number from -1 to 7)", 0},
                        Case{"7", nullptr, 7}, Case{" 3", nullptr, 3}, Case{"-0", nullptr, 0}}) {
    SCOPED_TRACE(c.text);
    Chart f;
    tKoraxChartSignal* v = f.Signal(kAv);
    ASSERT_EQ(f.chart.GetAxisOrder(v->UsedAxis), -1);
    SlotPropertiesDialog d(v);
    d.view["Name"].text = "speed";
    d.view["AxisPosition"].text = c.text;
    if (c.refusal != nullptr) {
      EXPECT_FALSE(d.presenter.OKClick());
      EXPECT_EQ(d.errors, std::vector<std::string>{std::string("Error: ") + c.refusal});
      EXPECT_EQ(d.view["AxisPosition"].color, gui::ControlColor::Red);
      EXPECT_EQ(d.view["PageControl"].text, "AxisSheet");
      EXPECT_EQ(v->Slot->Title, "v");
      EXPECT_EQ(f.chart.GetAxisOrder(v->UsedAxis), -1);
      continue;
    }
    ASSERT_TRUE(d.presenter.OKClick());
    // AssignSignals runs before a second dialog reads the place back, so the check covers what the
    // chart kept and not merely what was typed.
    f.document->AssignSignals();
    EXPECT_EQ(SlotPropertiesDialog(v).view["AxisPosition"].text, std::to_string(c.order));
  }
}

// Puts one bad text in one field per case, while the name holds a good entry, and expects nothing
// to be written. The same dialog then gets a good text back and must accept it.
TEST(SlotPropertiesDialog, ATextThatIsNoNumberIsRefusedAndAppliesNothing) {
  struct Case {
    const char* field;
    const char* text;
    const char* sheet;
  };
  // 1e309, 1e400 and 1e999 lie beyond the largest double, about 1.8e308. The signal has 100
  // samples, so index 0, -5 and 101 miss the range 1 to 100. The colour #12345678901 has 11 digits
  // where 8 are the limit.
  for (const Case& c : {Case{"SignalFactor", "abc", "SignalSheet"}, Case{"SignalFactor", "", "SignalSheet"},
                        Case{"IndexBegin", "abc", "CurveSheet"}, Case{"IndexEnd", " ", "CurveSheet"},
                        Case{"SignalFactor", "1e999", "SignalSheet"}, Case{"SignalOffset", "-1e400", "SignalSheet"},
                        Case{"SignalRefOffset", "1e309", "SignalSheet"}, Case{"AxisVisibleRangeFrom", "-1e999", "AxisSheet"},
                        Case{"AxisVisibleRangeTo", "1e999", "AxisSheet"}, Case{"AxisDefRangeFrom", "1e999", "AxisSheet"},
                        Case{"AxisDefRangeTo", "1e999", "AxisSheet"}, Case{"CurveWidth", "99999999", "CurveSheet"},
                        Case{"IndexBegin", "1,5", "CurveSheet"}, Case{"IndexEnd", "2147483648", "CurveSheet"},
                        Case{"IndexBegin", "0", "CurveSheet"}, Case{"IndexBegin", "-0", "CurveSheet"},
                        Case{"IndexBegin", " -5", "CurveSheet"}, Case{"IndexBegin", "101", "CurveSheet"},
                        Case{"IndexEnd", "0", "CurveSheet"}, Case{"IndexEnd", "101", "CurveSheet"},
                        Case{"IndexEnd", "2147483647", "CurveSheet"},
                        Case{"CurveColor", "zz", "CurveSheet"}, Case{"CurveColor", "#12345678901", "CurveSheet"}}) {
    SCOPED_TRACE(c.field);
    Chart f;
    tKoraxChartSignal* v = f.Signal(kAv);
    const double axis_min = v->OwnAxis()->Min;
    SlotPropertiesDialog d(v);
    d.presenter.SelectPage(SlotPropertiesPresenter::Page::Curve);
    d.view["Name"].text = "speed";
    d.view["SignalFactor"].text = "3";
    // Read after the factor 3 is typed: in the SignalFactor cases the restored text is then 3 as
    // well, so the last check holds for every case.
    const std::string taken = d.view[c.field].text;
    d.view[c.field].text = c.text;
    EXPECT_FALSE(d.presenter.OKClick());
    const std::string field = c.field;
    // The expected sentence depends on the field. An index such as 1,5 or 2147483648 gets the
    // range sentence too, with no separate wording for a text that does not convert.
    const std::string refused =
        field == "CurveWidth"                          ? PenWidthRefusedText(c.text)
        : field == "CurveColor"                        ? std::string("'") + c.text + "' is not a colour of up to 8 hexadecimal digits."
        : field.starts_with("Index") ? std::string("'") + c.text + "' is not a whole number from 1 to 100."
            : std::string("'") + c.text + "' is not a valid floating point value";
    EXPECT_EQ(d.errors, std::vector<std::string>{"Error: " + refused});
    EXPECT_EQ(d.view[c.field].color, gui::ControlColor::Red);
    EXPECT_EQ(d.view["PageControl"].text, c.sheet);
    EXPECT_EQ(d.view.focus, c.field);
    EXPECT_EQ(v->Slot->Title, "v");
    EXPECT_EQ(v->ValueScaling.factor, 1);
    EXPECT_EQ(v->OwnAxis()->Min, axis_min);
    d.view[c.field].text = taken;
    EXPECT_TRUE(d.presenter.OKClick());
    EXPECT_EQ(d.view[c.field].color, gui::ControlColor::Normal);
    EXPECT_EQ(v->ValueScaling.factor, 3);
  }
}

// Two signals share one axis, owned by a. Editing it through b must change a as well, and a's own
// dialog must be able to show it again.
TEST(SlotPropertiesDialog, PositionZeroHidesTheSharedAxisAndANewPositionShowsItAgain) {
  Chart f;
  tKoraxChartSignal* a = f.Signal(kBa);
  tKoraxChartSignal* b = f.Signal(kBb);
  ASSERT_EQ(b->UsedAxis, a->OwnAxis());
  {
    SlotPropertiesDialog d(b);
    EXPECT_EQ(d.view["AxisName"].text, a->RangeKey);
    d.view["AxisPosition"].text = "0";
    d.view["AxisTitle"].text = "Voltage";
    d.view["AxisVisibleRangeTo"].text = "20";
    ASSERT_TRUE(d.presenter.OKClick());
  }
  // Position 0 works by clearing ShareAxis on both signals, including the one whose dialog was not
  // open.
  EXPECT_FALSE(a->ShareAxis);
  EXPECT_FALSE(b->ShareAxis);
  // The ranges, key and title reach every signal that shares the key.
  EXPECT_EQ(a->OwnAxis()->Max, 20);
  EXPECT_EQ(a->AxisTitle, "Voltage");
  f.document->AssignSignals();
  EXPECT_FALSE(a->OwnAxis()->Visible);
  {
    SlotPropertiesDialog d(a);
    EXPECT_EQ(d.view["AxisPosition"].text, "0");
    d.view["AxisPosition"].text = "-1";
    ASSERT_TRUE(d.presenter.OKClick());
  }
  EXPECT_TRUE(a->ShareAxis);
  f.document->AssignSignals();
  EXPECT_TRUE(a->OwnAxis()->Visible);
  EXPECT_EQ(f.chart.GetAxisOrder(a->OwnAxis()), -1);
}

// The buttons fill in the From and To texts: whole signal, range between the cursors, and range
// visible in the chart. OK is not pressed here, so the signal's own range must still be 0 to 100
// at the end.
TEST(SlotPropertiesDialog, RangeButtons) {
  Chart f;
  tKoraxChartSignal* v = f.Signal(kAv);
  SlotPropertiesDialog d(v);
  EXPECT_FALSE(d.view["CursorIndexRangeButton"].visible);
  d.view["IndexBegin"].text = "40";
  d.presenter.ResetIndexRangeButtonClick();
  EXPECT_EQ(d.view["IndexBegin"].text, "1");
  EXPECT_EQ(d.view["IndexEnd"].text, "100");
  // The cursors are placed on v's curve in reverse, 30.4 before 12.7. The button still puts the
  // lower one first: samples 13 and 30 counted from 0, shown as 14 and 31.
  f.chart.SetCursorMode(true);
  f.chart.SetCursorCurve(v->Curve);
  f.chart.SetCursorPosition(0, 30.4);
  f.chart.SetCursorPosition(1, 12.7);
  // A second dialog is opened for this check because d was filled before there were cursors.
  EXPECT_TRUE(SlotPropertiesDialog(v).view["CursorIndexRangeButton"].visible);
  d.presenter.CursorIndexRangeButtonClick();
  EXPECT_EQ(d.view["IndexBegin"].text, "14");
  EXPECT_EQ(d.view["IndexEnd"].text, "31");
  // The samples inside the shown time range 2 s .. 4 s (samples 20 to 40), counted from 1.
  f.document->XAxis->Low = 2;
  f.document->XAxis->High = 4;
  v->UsedAxis->Low = 0;
  v->UsedAxis->High = 1000;
  d.presenter.VisibleIndexRangeButtonClick();
  EXPECT_EQ(d.view["IndexBegin"].text, "21");
  EXPECT_EQ(d.view["IndexEnd"].text, "41");
  EXPECT_EQ(v->Data.FirstIndex, 0);
  EXPECT_EQ(v->Data.EndIndex, 100);
}

// The new offset is the negative of raw value times typed factor. The shown 110 under factor 2 and
// offset 10 is raw 50, (110 - 10) / 2, so a typed factor of 3 gives -150 and would show the value
// as 0.
TEST(SlotPropertiesDialog, TheOffsetButtonZeroesTheShownValueUnderTheTypedFactor) {
  Chart f;
  tKoraxChartSignal* v = f.Signal(kAv);
  v->ValueScaling = {2, 10};
  v->Slot->Mode = 1;
  v->Slot->Value = 110;  // raw 50
  SlotPropertiesDialog d(v);
  EXPECT_TRUE(d.view["SignalOffsetButton"].visible);
  d.view["SignalFactor"].text = "3";
  d.presenter.SignalOffsetButtonClick();
  EXPECT_EQ(d.view["SignalOffset"].text, "-150");
  // Factor 0 leaves the offset text as it was; the formula would have given 0.
  d.view["SignalFactor"].text = "0";
  d.presenter.SignalOffsetButtonClick();
  EXPECT_EQ(d.view["SignalOffset"].text, "-150");
}

// While the marker page is open OK is hidden and Modify is the default button, because marker
// edits take effect through Modify. MarkerSheetExit brings OK back.
TEST(SlotPropertiesDialog, MarkersAreListedAndShownPerSignal) {
  Chart f;
  SlotPropertiesDialog d(f.Signal(kAv));
  ASSERT_TRUE(d.view["MarkerSheet"].visible);
  ASSERT_TRUE(d.presenter.SelectPage(SlotPropertiesPresenter::Page::Marker));
  EXPECT_FALSE(d.view["OK"].visible);
  EXPECT_TRUE(d.view["MarkerModifyButton"].is_default);
  d.presenter.FormShow();
  EXPECT_EQ(d.view.focus, "MarkerListBox");
  ASSERT_EQ(d.view["MarkerListBox"].items.size(), 2u);
  EXPECT_EQ(d.view["MarkerListBox"].items[1], "brake");
  EXPECT_EQ(d.view["MarkerType"].text, "2");
  EXPECT_EQ(d.view["MarkerDegree"].text, "");
  d.view["MarkerListBox"].item_index = 1;
  d.presenter.MarkerListBoxClick();
  EXPECT_EQ(d.view["MarkerText"].text, "Brake");
  EXPECT_EQ(d.view["MarkerDegree"].text, "45.00");
  EXPECT_EQ(d.view["MarkerDistance"].text, "2.50");
  EXPECT_TRUE(d.view["MarkerIndexValid"].checked);
  // Sample 20 lies at 2.0 s, one sample every 0.1 s.
  EXPECT_EQ(d.view["MarkerPosition"].text, "Position: (2.0 s; 70 km/h)");
  d.presenter.MarkerSheetExit();
  EXPECT_TRUE(d.view["OK"].visible);
  // A signal without markers has no marker page.
  SlotPropertiesDialog h(f.Signal(kAh));
  EXPECT_FALSE(h.view["MarkerSheet"].visible);
}

// A refused identifier is replaced in the field by a corrected one, but the marker keeps its old
// Id until Modify is pressed again. Accepted changes are reported through DocumentModified.
TEST(SlotPropertiesDialog, ModifyCorrectsOrRefusesIdentifiersAndEraseActsAtOnce) {
  Chart f;
  tMeasurement& m = f.a.measurement;
  SlotPropertiesDialog d(f.Signal(kAv));
  struct Case {
    const char* typed;
    const char* corrected;
  };
  // 1st becomes _st because a name cannot start with a digit, the blank in a b turns into an
  // underscore, and brake is a valid name but taken by the second marker, so it is refused
  // unchanged.
  for (const Case& c : {Case{"1st", "_st"}, Case{"a b", "a_b"}, Case{"brake", "brake"}, Case{"  ", ""}}) {
    SCOPED_TRACE(c.typed);
    d.errors.clear();
    d.view["MarkerId"].text = c.typed;
    d.presenter.MarkerModifyButtonClick();
    EXPECT_EQ(d.view["MarkerId"].text, c.corrected);
    EXPECT_EQ(d.view.focus, "MarkerId");
    EXPECT_EQ(d.errors, std::vector<std::string>{
                            "Invalid Marker ID: Marker ID must be unique and correspond to variable name nomenclature!"});
    EXPECT_EQ(m.Markers[0].Id, "_M1");
  }
  // Pressing Modify again accepts the corrected text.
  d.view["MarkerId"].text = "a_b";
  d.view["MarkerText"].text = " at <x> ";
  d.view["MarkerType"].text = " 3 ";
  d.view["MarkerDegree"].text = "90";
  d.view["MarkerDistance"].text = "";
  // Clearing the check box takes the marker off the curve, which is stored as position -1.0; the
  // empty distance above becomes -1 in the same way.
  d.view["MarkerIndexValid"].checked = false;
  d.presenter.MarkerModifyButtonClick();
  EXPECT_EQ(m.Markers[0].Id, "a_b");
  EXPECT_EQ(m.Markers[0].Text, " at <x> ");
  EXPECT_EQ(m.Markers[0].Type, 3u);
  EXPECT_EQ(m.Markers[0].Angle, 9000);
  EXPECT_EQ(m.Markers[0].Distance, -1);
  EXPECT_EQ(m.Markers[0].Position, -1.0);
  EXPECT_EQ(d.view["MarkerListBox"].items[0], "a_b");
  EXPECT_FALSE(d.view["MarkerIndexValid"].enabled);  // it cannot be put back on the curve here
  ASSERT_NE(f.Signal(kAv)->MeasurementNode()->FindMarker(m.Markers[0]), nullptr);
  EXPECT_EQ(d.modified, 1);
  // Erase needs no question; a later Cancel keeps both changes.
  d.presenter.MarkerRemoveButtonClick();
  ASSERT_EQ(m.Markers.size(), 2u);
  EXPECT_EQ(m.Markers[0].Id, "brake");
  EXPECT_EQ(d.view["MarkerListBox"].items, std::vector<std::string>{"brake"});
  EXPECT_EQ(d.modified, 2);
  // Counts the marker objects left in the chart: three were added and one is erased, so brake and
  // the kAdist marker remain.
  size_t objects = 0;
  for (chart::TQvChartObject* object : f.chart.Objects) objects += dynamic_cast<tKoraxChartMarker*>(object) != nullptr;
  EXPECT_EQ(objects, 2u);
}

// The marker's number fields: "abc", "1e999" and a number beyond what the marker holds are refused
// with a sentence, red, and Modify changes nothing; so is a negative direction or distance, which
// the marker would keep as unset; empty stands for none, "-0" and the largest number offered are kept.
TEST(SlotPropertiesDialog, ModifyRefusesOrKeepsEachMarkerNumber) {
  struct Case {
    const char* field;
    const char* typed;
    const char* range;  // the range the sentence offers; null where the entry is kept
    int32_t kept;
  };
  // 21474836.47 is 2147483647 hundredths, the largest int32_t, and 21474836.48 is one too many.
  // -0.004 would round to 0 but is refused for its sign. Empty gives 0 for the type and -1 for
  // direction and distance.
  const Case cases[] = {
      {"MarkerType", "abc", "0 to 2147483647", 0},
      {"MarkerType", "1e999", "0 to 2147483647", 0},
      {"MarkerType", "2147483648", "0 to 2147483647", 0},
      {"MarkerType", "-1", "0 to 2147483647", 0},
      {"MarkerType", "3.7", "0 to 2147483647", 0},
      {"MarkerType", "2147483647", nullptr, 2147483647},
      {"MarkerType", "-0", nullptr, 0},
      {"MarkerType", "", nullptr, 0},
      {"MarkerDegree", "abc", "0 to 21474836.47", 0},
      {"MarkerDegree", "21474836.48", "0 to 21474836.47", 0},
      {"MarkerDegree", " -5", "0 to 21474836.47", 0},
      {"MarkerDegree", "-0.004", "0 to 21474836.47", 0},
      {"MarkerDegree", "21474836.47", nullptr, 2147483647},
      {"MarkerDegree", "-0", nullptr, 0},
      {"MarkerDegree", "", nullptr, -1},
      {"MarkerDistance", "1e999", "0 to 21474836.47", 0},
      {"MarkerDistance", "-0.01", "0 to 21474836.47", 0},
      {"MarkerDistance", "21474836.47", nullptr, 2147483647},
      {"MarkerDistance", "", nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- \"" + c.typed + "\"");
    Chart f;
    tMeasurement& m = f.a.measurement;
    SlotPropertiesDialog d(f.Signal(kAv));
    // A copy, not a reference: Modify writes to this same element, and the refused cases compare
    // with the state before it.
    const tSignalMarker before = m.Markers[0];
    d.view[c.field].text = c.typed;
    d.presenter.MarkerModifyButtonClick();
    const tSignalMarker& after = m.Markers[0];
    const std::string field = c.field;
    const int32_t stored = field == "MarkerType" ? static_cast<int32_t>(after.Type)
                           : field == "MarkerDegree" ? after.Angle
                                                     : after.Distance;
    if (c.range != nullptr) {
      EXPECT_EQ(d.errors,
                std::vector<std::string>{"Error: '" + std::string(c.typed) + "' is not " +
                                         (field == "MarkerType" ? "a whole number" : "a number") + " from " + c.range + "."});
      EXPECT_EQ(d.view[c.field].color, gui::ControlColor::Red);
      EXPECT_EQ(d.view.focus, c.field);
      EXPECT_EQ(after.Type, before.Type);
      EXPECT_EQ(after.Angle, before.Angle);
      EXPECT_EQ(after.Distance, before.Distance);
      EXPECT_EQ(d.modified, 0);
    } else {
      EXPECT_TRUE(d.errors.empty());
      EXPECT_EQ(stored, c.kept);
    }
  }
}

}  // namespace
}  // namespace qv::chartwin
