/*
 * Builds the widgets of two property dialogs and ties them to presenters that hold the rules.
 * Widgets and view entries share their names, and the binder connects the two by these. Each
 * constructor creates the widgets first, then has the presenter fill the view, registers the
 * handlers and finally pushes the view to the widgets. Buttons call the presenter, or open a
 * colour or font dialog whose result goes to the presenter. OK closes a dialog only when the
 * presenter accepts the input; Cancel closes it without asking the presenter.
 */
#include "chartwin/properties/qt/property_dialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "chart/draw/qt/painter_backend.h"
#include "gui/qt/form_widgets.h"
#include "gui/qt/modal_display.h"
#include "model/ui/ui_services.h"

namespace qv::chartwin {

namespace {

using gui::Named;

// The colour edits show "#" and four pairs of hexadecimal digits (ColorText). They take whatever is
// typed, without an input mask or a length limit: a mask would drop the digits typed beyond its
// eighth and keep a colour the user did not type, where OK refuses the whole text and names it.
QLineEdit* ColorEdit(const char* name) { return Named<QLineEdit>(name); }

// A row of a grid: the label (its access key focuses the control), the control and an optional
// unit or button after it.
void Row(QGridLayout* grid, int row, const char* label_name, const char* caption, QWidget* control,
         QWidget* after = nullptr) {
  auto* label = Named<QLabel>(label_name);
  label->setText(QString::fromUtf8(caption));
  label->setBuddy(control);
  // The layout makes these widgets children of the widget it is installed on, which then owns and
  // deletes them.
  grid->addWidget(label, row, 0);
  grid->addWidget(control, row, 1);
  if (after != nullptr) grid->addWidget(after, row, 2);
}

QLabel* Caption(const char* name, const char* text) {
  auto* label = Named<QLabel>(name);
  label->setText(QString::fromUtf8(text));
  return label;
}

QPushButton* Button(const char* name, const char* text) {
  auto* button = Named<QPushButton>(name);
  button->setText(QString::fromUtf8(text));
  // Push buttons in a QDialog are auto-default, so Enter in an edit could press one such as "...";
  // switching this off leaves Enter to the button explicitly made the default.
  button->setAutoDefault(false);
  return button;
}

// The colour dialog: true with the chosen colour (0x00BBGGRR) when the user confirmed it.
bool ChooseColor(QWidget* parent, uint32_t initial, uint32_t& chosen) {
  QColorDialog dialog(chart::ToQColor(initial), parent);
  // On cancel the function returns before it writes chosen, so callers must use that value only
  // after true.
  if (gui::ExecModal(dialog) != QDialog::Accepted) return false;
  const QColor colour = dialog.selectedColor();
  if (!colour.isValid()) return false;
  // Red goes into the lowest byte: red 255, green 128, blue 0 gives 0x000080FF, which ColorText
  // shows as "# 00 00 80 FF". The top byte is always 0.
  chosen = static_cast<uint32_t>(colour.red()) | static_cast<uint32_t>(colour.green()) << 8 |
           static_cast<uint32_t>(colour.blue()) << 16;
  return true;
}

}  // namespace

// ---- chart properties -----------------------------------------------------------------------------

TChartEditForm::TChartEditForm(chart::TQvChart& chart, QWidget* parent)
    : QDialog(parent), presenter_(view_, chart), binder_(*this, view_) {
  // Members are initialised in the order they are declared: the view, then the presenter that
  // fills it, then the binder that refers to both the dialog and the view. Keep that order in the
  // class.
  auto* layout = new QVBoxLayout(this);
  auto* pages = Named<QTabWidget>("PageControl", this);
  // The view identifies a page by this object name, not by the tab's caption.
  auto* sheet = Named<QWidget>("ChartSheet");
  pages->addTab(sheet, "Diagram");
  auto* sheet_layout = new QVBoxLayout(sheet);
  layout->addWidget(pages);

  auto* axes = Named<QGroupBox>("GroupBox1");
  axes->setTitle("Axes");
  auto* axes_grid = new QGridLayout(axes);
  Row(axes_grid, 0, "Label3", "&Width:", Named<QLineEdit>("FramePenWidth"), Caption("Label6", "mm"));
  Row(axes_grid, 1, "Label4", "&Style:", Named<QComboBox>("FramePenStyle"));
  Row(axes_grid, 2, "Label5", "&Color:", ColorEdit("FramePenColor"), Button("FramePenColorButton", "..."));
  axes_grid->addWidget(Button("FontButton", "&Font..."), 3, 1);
  sheet_layout->addWidget(axes);

  auto* grid = Named<QGroupBox>("Gitter");
  grid->setTitle("Grid");
  auto* grid_grid = new QGridLayout(grid);
  // The grid rows use I, T and O as access keys because W, S and C belong to the axes rows on the
  // same page; a key used twice would be ambiguous.
  Row(grid_grid, 0, "Label1", "W&idth:", Named<QLineEdit>("GridPenWidth"), Caption("Label2", "mm"));
  Row(grid_grid, 1, "Label7", "S&tyle:", Named<QComboBox>("GridPenStyle"));
  Row(grid_grid, 2, "Label8", "C&olor:", ColorEdit("GridPenColor"), Button("GridPenColorButton", "..."));
  sheet_layout->addWidget(grid);
  sheet_layout->addStretch(1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button("Button1", "OK"));
  buttons->addWidget(Button("Button2", "Cancel"));
  layout->addLayout(buttons);
  resize(424, 334);

  // The pens are put into the view once, here, before the Push at the end shows them. The slot
  // dialog instead runs its FormShow at every show event.
  presenter_.FormShow();
  for (const char* name : {"FramePenWidth", "FramePenStyle", "FramePenColor", "GridPenWidth", "GridPenStyle",
                           "GridPenColor"}) {
    // The handlers are empty because no rule reacts while the user types or picks a style; the
    // texts are judged together in OKClick.
    binder_.OnUser(name, [] {});
  }
  binder_.OnUser("FramePenColorButton", [this] { ColorButtonClick("FramePenColor"); });
  binder_.OnUser("GridPenColorButton", [this] { ColorButtonClick("GridPenColor"); });
  binder_.OnUser("FontButton", [this] { FontButtonClick(); });
  presenter_.ShowError = [this](const std::string& text, const std::string& caption) {
    // Pushing first puts the red field and the focus chosen by OKClick on screen before the
    // message box blocks the dialog.
    binder_.Push();
    CurrentUserInterface().MessageBox(text, caption, MB_OK | MB_ICONERROR);
  };
  binder_.OnUser("Button1", [this] {
    // A refusal leaves the dialog open, so the user can correct the marked field.
    if (presenter_.OKClick()) accept();
  });
  binder_.OnUser("Button2", [this] { reject(); });
  binder_.Push();
}

void TChartEditForm::ColorButtonClick(const char* edit) {
  uint32_t chosen = 0;
  // The colour dialog starts from what the edit holds now, even if it was typed and not yet
  // confirmed. The choice goes back as text in the view and reaches the chart only through OK.
  if (ChooseColor(this, presenter_.ColorValue(edit), chosen)) presenter_.SetColorText(edit, chosen);
}

void TChartEditForm::FontButtonClick() {
  QFont font;
  QColor colour;
  // QFontDialog edits no colour, so the font's present colour is kept in this variable and handed
  // back with the new font below.
  chart::FontDataToTFont(font, colour, presenter_.Font);
  QFontDialog dialog(font, this);
  dialog.setWindowTitle("Font");
  dialog.setOption(QFontDialog::ScalableFonts);
  if (gui::ExecModal(dialog) != QDialog::Accepted) return;
  // Only the presenter's copy changes here, so a later Cancel of the properties dialog drops the
  // new font.
  chart::FontDataFromTFont(presenter_.Font, dialog.selectedFont(), colour);
}

// ---- slot properties ------------------------------------------------------------------------------

TSlotEditForm::TSlotEditForm(tKoraxChartSlot& slot, QWidget* parent)
    : QDialog(parent), presenter_(view_, slot), binder_(*this, view_) {
  // As in the chart dialog, the view, the presenter and the binder are initialised in that order
  // before any widget exists.
  auto* layout = new QVBoxLayout(this);
  auto* pages = Named<QTabWidget>("PageControl", this);
  layout->addWidget(pages);
  // Adds a page and returns its layout for the caller to fill. The name matters beyond the widget:
  // PageChange compares it with the view's current page.
  auto sheet = [pages](const char* name, const char* caption) {
    auto* page = Named<QWidget>(name);
    pages->addTab(page, caption);
    return new QVBoxLayout(page);
  };
  auto group = [](QVBoxLayout* page, const char* title) {
    auto* box = new QGroupBox(title);
    page->addWidget(box);
    return new QGridLayout(box);
  };

  QVBoxLayout* signal = sheet("SignalSheet", "Signal");
  auto* texts = new QGridLayout;
  Row(texts, 0, "NameLabel", "&Name:", Named<QLineEdit>("Name"));
  Row(texts, 1, "UnitLabel", "&Unit:", Named<QLineEdit>("Unit"));
  // This grid was made without a parent; adding it to the page's layout is what gives its labels
  // and edits their parent widget.
  signal->addLayout(texts);
  QGridLayout* scaling = group(signal, "Scaling/Offset (y-axis)");
  Row(scaling, 0, "SignalFactorLabel", "&Factor:", Named<QLineEdit>("SignalFactor"));
  Row(scaling, 1, "SignalOffsetLabel", "&Offset:", Named<QLineEdit>("SignalOffset"),
      Button("SignalOffsetButton", "Set to &zero"));
  QGridLayout* reference = group(signal, "Reference signal offset");
  Row(reference, 0, "SignalRefOffsetLabel", "&Reference offset:", Named<QLineEdit>("SignalRefOffset"),
      Named<QLabel>("SignalRefUnit"));
  signal->addStretch(1);

  QVBoxLayout* curve = sheet("CurveSheet", "Curve");
  QGridLayout* pen = group(curve, "Characteristics");
  Row(pen, 0, "CurveWidthLabel", "&Width:", Named<QLineEdit>("CurveWidth"), Caption("CurveWidthUnit", "mm"));
  Row(pen, 1, "CurveStyleLabel", "St&yle:", Named<QComboBox>("CurveStyle"));
  Row(pen, 2, "CurveColorLabel", "&Color:", ColorEdit("CurveColor"), Button("CurveColorButton", "..."));
  QGridLayout* range = group(curve, "Visible Index Range");
  Row(range, 0, "IndexBeginLabel", "F&rom", Named<QLineEdit>("IndexBegin"));
  Row(range, 1, "IndexEndLabel", "T&o", Named<QLineEdit>("IndexEnd"));
  auto* range_buttons = new QHBoxLayout;
  range_buttons->addWidget(Button("VisibleIndexRangeButton", "&Visible Range"));
  range_buttons->addWidget(Button("ResetIndexRangeButton", "&Total"));
  range_buttons->addWidget(Button("CursorIndexRangeButton", "C&ursor"));
  // The button row spans all three columns, so its width does not stretch the label column alone.
  range->addLayout(range_buttons, 2, 0, 1, 3);
  curve->addStretch(1);

  QVBoxLayout* axis = sheet("AxisSheet", "Axis");
  auto* axis_texts = new QGridLayout;
  // Access keys need to be unique only within a page. N and F are used on the signal page too, but
  // labels on a hidden page do not respond.
  Row(axis_texts, 0, "AxisNameLabel", "&Name:", Named<QLineEdit>("AxisName"));
  Row(axis_texts, 1, "AxisTitleLabel", "T&itle:", Named<QLineEdit>("AxisTitle"));
  Row(axis_texts, 2, "AxisPositionLabel", "&Position:", Named<QLineEdit>("AxisPosition"));
  axis->addLayout(axis_texts);
  QGridLayout* visible = group(axis, "Visible Range");
  Row(visible, 0, "AxisVisibleRangeFromLabel", "&From:", Named<QLineEdit>("AxisVisibleRangeFrom"));
  Row(visible, 1, "AxisVisibleRangeToLabel", "&To:", Named<QLineEdit>("AxisVisibleRangeTo"));
  QGridLayout* home = group(axis, "Default Range");
  Row(home, 0, "AxisDefRangeFromLabel", "F&rom:", Named<QLineEdit>("AxisDefRangeFrom"));
  Row(home, 1, "AxisDefRangeToLabel", "T&o:", Named<QLineEdit>("AxisDefRangeTo"));
  axis->addStretch(1);

  QVBoxLayout* marker = sheet("MarkerSheet", "Marker");
  auto* marker_row = new QHBoxLayout;
  marker->addLayout(marker_row, 1);
  marker_row->addWidget(Named<QListWidget>("MarkerListBox"), 1);
  auto* fields = new QGridLayout;
  // With stretch factors 1 and 2, the marker list gets about a third of the width and the fields
  // two thirds.
  marker_row->addLayout(fields, 2);
  Row(fields, 0, "MarkerIdLabel", "&Id:", Named<QLineEdit>("MarkerId"));
  Row(fields, 1, "MarkerTextLabel", "Te&xt:", Named<QLineEdit>("MarkerText"));
  Row(fields, 2, "MarkerTypeLabel", "T&ype:", Named<QLineEdit>("MarkerType"));
  Row(fields, 3, "MarkerDegreeLabel", "&Direction:", Named<QLineEdit>("MarkerDegree"),
      Caption("MarkerDegreeUnit", "Degree"));
  Row(fields, 4, "MarkerDistanceLabel", "Dis&tance:", Named<QLineEdit>("MarkerDistance"),
      Caption("MarkerDistanceUnit", "mm"));
  auto* valid = Named<QCheckBox>("MarkerIndexValid");
  valid->setText("&Set marker on curve");
  // The check box carries its own caption, so it sits in the control column with no label beside
  // it.
  fields->addWidget(valid, 5, 1);
  fields->addWidget(Named<QLabel>("MarkerPosition"), 6, 0, 1, 3);
  auto* marker_buttons = new QHBoxLayout;
  marker_buttons->addStretch(1);
  marker_buttons->addWidget(Button("MarkerModifyButton", "&Modify"));
  marker_buttons->addWidget(Button("MarkerRemoveButton", "&Erase"));
  fields->addLayout(marker_buttons, 7, 0, 1, 3);
  // Rows 0 to 7 are occupied; the empty row 8 takes the spare height and keeps the fields together
  // at the top.
  fields->setRowStretch(8, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button("OK", "OK"));
  buttons->addWidget(Button("Cancel", "Cancel"));
  layout->addLayout(buttons);

  // Set before FormCreate, so the handler is in place for every presenter call made from this
  // constructor.
  presenter_.ShowError = [this](const std::string& text, const std::string& caption) {
    Refresh();
    CurrentUserInterface().MessageBox(text, caption, MB_OK | MB_ICONERROR);
  };

  presenter_.FormCreate();
  // Read after FormCreate, so that PageChange has the page the presenter starts with to compare
  // against.
  page_ = view_["PageControl"].text;
  for (const char* name :
       {"Name", "Unit", "SignalFactor", "SignalOffset", "SignalRefOffset", "CurveWidth", "CurveStyle", "CurveColor",
        "IndexBegin", "IndexEnd", "AxisName", "AxisTitle", "AxisPosition", "AxisVisibleRangeFrom",
        "AxisVisibleRangeTo", "AxisDefRangeFrom", "AxisDefRangeTo", "MarkerId", "MarkerText", "MarkerType",
        "MarkerDegree", "MarkerDistance", "MarkerIndexValid"}) {
    // As in the chart dialog, edits trigger no rule by themselves; the handlers that do something
    // are registered below.
    binder_.OnUser(name, [] {});
  }
  binder_.OnUser("PageControl", [this] { PageChange(); });
  binder_.OnUser("SignalOffsetButton", [this] { presenter_.SignalOffsetButtonClick(); });
  binder_.OnUser("ResetIndexRangeButton", [this] { presenter_.ResetIndexRangeButtonClick(); });
  binder_.OnUser("CursorIndexRangeButton", [this] { presenter_.CursorIndexRangeButtonClick(); });
  binder_.OnUser("VisibleIndexRangeButton", [this] {
    // The wait cursor covers just this call and must be unset after it, since nothing else in the
    // dialog restores it.
    setCursor(Qt::WaitCursor);
    presenter_.VisibleIndexRangeButtonClick();
    unsetCursor();
  });
  binder_.OnUser("CurveColorButton", [this] {
    uint32_t chosen = 0;
    // The slot has a single colour edit, so the presenter needs no control name here, unlike in
    // the chart dialog.
    if (ChooseColor(this, presenter_.GetColorValue(), chosen)) presenter_.SetColorText(chosen);
  });
  binder_.OnUserSelect("MarkerListBox", [this] { presenter_.MarkerListBoxClick(); });
  binder_.OnUser("MarkerModifyButton", [this] { presenter_.MarkerModifyButtonClick(); });
  binder_.OnUser("MarkerRemoveButton", [this] { presenter_.MarkerRemoveButtonClick(); });
  binder_.OnUser("OK", [this] {
    if (presenter_.OKClick()) accept();
  });
  binder_.OnUser("Cancel", [this] { reject(); });
  binder_.Push();
}

bool TSlotEditForm::SelectPage(SlotPropertiesPresenter::Page page) {
  if (!presenter_.SelectPage(page)) return false;
  // page_ is updated before the Push, so a page change reported because of it finds the same name
  // in PageChange and runs no marker enter or exit step.
  page_ = view_["PageControl"].text;
  binder_.Push();
  return true;
}

void TSlotEditForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Show events can come more than once in a dialog's life, so this must bear repeating; the Push
  // after it brings the result to the widgets.
  presenter_.FormShow();
  binder_.Push();
}

void TSlotEditForm::PageChange() {
  // A copy, so the name stays fixed even if the presenter calls below alter the view.
  const std::string page = view_["PageControl"].text;
  if (page == page_) return;
  // Leaving is handled before entering, and page_ changes last because this test needs the old
  // page. From "MarkerSheet" to "AxisSheet" only the exit runs, from "CurveSheet" to "MarkerSheet"
  // only the enter, and between two other pages neither.
  if (page_ == "MarkerSheet") presenter_.MarkerSheetExit();
  if (page == "MarkerSheet") presenter_.MarkerSheetEnter();
  page_ = page;
}

}  // namespace qv::chartwin
