/*
 * Builds the widget trees of the item pages, one Make function per page. Each starts a page
 * control, adds tab sheets whose vertical layouts are filled with rows, groups and lists, and
 * returns the whole wrapped by PageRoot. The object names are the contract with the rest of the
 * editor: ItemPages binds the controls by them and the presenters address the view-model with
 * them, so a name changed here must change there too. No signal is connected and no drop-down list
 * is filled here. Texts given to named labels are only what they show at first.
 */
#include "editor/pages/qt/page_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <initializer_list>
#include <string>

#include "editor/pages/device_page.h"
#include "editor/pages/qt/page_widgets.h"

namespace qv::editor {

using forms::Caption;
using forms::Group;
using forms::Named;
using forms::PageControl;
using forms::PageRoot;
using forms::Row;
using forms::TabSheet;

namespace {

// The multiplexer grid's cells take the edit mask the page asks for (two digits).
class MaskedCells : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The base class picks the editor for the cell, and only a line edit can carry a mask; any other
  // editor is returned as it came. The mask is asked for each time a cell is opened: the table's
  // column 0 (Channel) is the page's column 1, and column 1 (Settings) its column 2.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The grid's first column is its header: the page counts it as column 0.
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
      edit->setInputMask(QString::fromLatin1(DevicePage::DeviceMpxStringGridGetEditMask(index.column() + 1)));
    return editor;
  }
};

// A combo box is not editable by default, so the user can only choose from the list. Forms that
// also allow typing switch that on themselves.
QComboBox* DropDown(const char* name) { return Named<QComboBox>(name); }

// The default text is a placeholder. The label has a name so that a page can put the unit typed by
// the user there; pass "" where nothing should show until then.
QLabel* UnitLabel(const char* name, const char* text = "phys. Unit") { return Named<QLabel>(name, text); }

// One column of a two-point assignment: its caption, the two edits and a unit beside each.
struct PointColumn {
  const char* caption;
  // Object names of the edits for point 0 and point 1. Only the pointers are kept, so the strings
  // must outlive the call to Assignment.
  const char* edits[2];
  // Finished widgets rather than names, so that a unit may be a label, a drop-down list or a small
  // composite. Both must be given, and each widget can stand in one place only.
  QWidget* units[2];
};

// The group "Assignment": the columns side by side, point 0 above point 1.
void Assignment(QBoxLayout* into, std::initializer_list<PointColumn> columns) {
  // Every column of the assignment takes two grid columns, the edits and their units. With two
  // columns the first uses grid columns 0 and 1, the second 2 and 3; row 0 holds the captions, row
  // 1 point 0 and row 2 point 1.
  QGridLayout* grid = Group(into, "Assignment");
  int column = 0;
  for (const PointColumn& c : columns) {
    // Made before its caption, because the caption is given the edit it belongs to.
    auto* first = Named<QLineEdit>(c.edits[0]);
    grid->addWidget(Caption(c.caption, first), 0, column, 1, 2);
    grid->addWidget(first, 1, column);
    grid->addWidget(Named<QLineEdit>(c.edits[1]), 2, column);
    for (int row = 0; row < 2; ++row) grid->addWidget(c.units[row], row + 1, column + 1);
    column += 2;
  }
}

// The group "Working Range": the two ends with their percentages and the unit.
void WorkingRange(QBoxLayout* into, const char* first, const char* second, const char* unit) {
  // There is one unit label, in the row of the 0 % end, and the cell beside the 100 % end stays
  // empty. A page that shows the unit at both ends, such as the calculation page, builds the group
  // itself.
  QGridLayout* grid = Group(into, "Working &Range");
  grid->addWidget(Named<QLineEdit>(first), 0, 0);
  grid->addWidget(UnitLabel(unit), 0, 1);
  grid->addWidget(Caption("= 0 %"), 0, 2);
  grid->addWidget(Named<QLineEdit>(second), 1, 0);
  grid->addWidget(Caption("= 100 %"), 1, 2);
  // Column 3 holds no widget. As the only column with a stretch factor it takes the spare width,
  // so the edits stay next to their units.
  grid->setColumnStretch(3, 1);
}

}  // namespace

// Three tabs: general settings, the multiplexer with its time slot table, and a comment.
QWidget* MakeDevicePageForm() {
  QTabWidget* pages = PageControl("DevicePageControl");

  QVBoxLayout* general = TabSheet(pages, "DeviceGeneral", "General");
  auto* grid = new QGridLayout;
  general->addLayout(grid);
  Row(grid, 0, "Name of Sample &Counter:", Named<QLineEdit>("DeviceTimeName"));
  Row(grid, 1, "&Sample Rate:", Named<QLineEdit>("DeviceSamplingRate"), DropDown("DeviceSamplingRateUnit"));
  // The text beside the edit gives the direction of the ratio: a slow cycle of 100 ms over a fast
  // cycle of 10 ms is 10, not 0.1.
  Row(grid, 2, "Rate &Ratio:", Named<QLineEdit>("DeviceRateRatio"), "(= slow_cycle_duration/fast_cycle_duration)");
  Row(grid, 3, "Ca&lc. Cycle:", Named<QLineEdit>("DeviceCalcCycleRate"), "ms");
  Row(grid, 4, "Device Settings &Name (optional):", Named<QLineEdit>("DeviceName"));
  Row(grid, 5, "&Port (optional):", DropDown("DevicePort"));
  // Here the editors' own column takes the spare width, so names and the port list grow with the
  // window.
  grid->setColumnStretch(1, 1);
  general->addWidget(Named<QCheckBox>("DeviceActivateUnusedInput"));
  general->addWidget(Named<QCheckBox>("DeviceIgnoreCalibration"));
  // The stretch at the end collects the spare height and keeps the rows together at the top of the
  // tab.
  general->addStretch();

  QVBoxLayout* multiplexer = TabSheet(pages, "DeviceMultiplexer", "Multiplexer");
  multiplexer->addWidget(Named<QCheckBox>("DeviceMpxCheckBox"));
  multiplexer->addWidget(Named<QCheckBox>("DeviceMpxSlowModeCheckBox"));
  auto* slots_row = new QGridLayout;
  multiplexer->addLayout(slots_row);
  Row(slots_row, 0, "T&ime Slots:", DropDown("DeviceMpxTimeSlots"));
  slots_row->setColumnStretch(2, 1);
  multiplexer->addWidget(Caption("Time Slot"));
  // Sixteen rows, one per possible time slot. Qt numbers the vertical header from 1 by itself, so
  // row 0 of the table is shown as slot 1. The header is not a column of the table, which is why
  // the cell delegate adds 1 to the column.
  auto* table = new QTableWidget(16, 2);
  table->setObjectName("DeviceMpxStringGrid");
  table->setHorizontalHeaderLabels({"Channel (1...16)", "Settings (1...16)"});
  // Both columns share the full width, so the table needs no horizontal scrolling.
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // A view does not take ownership of its delegate; the table is made the delegate's parent so
  // that the two are deleted together.
  table->setItemDelegate(new MaskedCells(table));
  // The table takes the spare height of this tab, so no stretch follows at the end.
  multiplexer->addWidget(table, 1);
  auto* counter_row = new QGridLayout;
  multiplexer->addLayout(counter_row);
  Row(counter_row, 0, "&Channel Counter:", Named<QLineEdit>("DeviceMpxChannelCounterName"));

  QVBoxLayout* comment = TabSheet(pages, "DeviceCommentPage", "Comment");
  comment->addWidget(Named<QPlainTextEdit>("DeviceComment"));
  return PageRoot(pages);
}

QWidget* MakeMemoryPageForm() {
  QTabWidget* pages = PageControl("MemoryPageControl");
  QVBoxLayout* settings = TabSheet(pages, "MemoryPar", "Settings");
  auto* grid = new QGridLayout;
  settings->addLayout(grid);
  auto* size = Named<QComboBox>("MemorySize");
  // The size can be typed as well as chosen. NoInsert keeps a typed size from being added to the
  // list when Enter is pressed, so the list stays as the page filled it.
  size->setEditable(true);
  size->setInsertPolicy(QComboBox::NoInsert);
  Row(grid, 0, "Memory &Size:", size, "KB");
  // Caption, editor and unit use columns 0 to 2; the empty column 3 takes the rest of the width
  // and keeps the unit beside its box.
  grid->setColumnStretch(3, 1);
  settings->addWidget(Named<QCheckBox>("MemoryRingBuffer"));
  auto* segmentation = new QGridLayout;
  settings->addLayout(segmentation);
  Row(segmentation, 0, "Se&gmentation:", DropDown("MemoryMultiBlock"));
  segmentation->setColumnStretch(2, 1);
  settings->addStretch();
  return PageRoot(pages);
}

// One tab with the recorded signals on the left, the available ones on the right and the buttons
// between them. ItemPages finds both lists by name to install its key filter and uses them without
// a null check, so their names must not change.
QWidget* MakeMemoryBlockPageForm() {
  QTabWidget* pages = PageControl("MemoryBlockPageControl");
  QVBoxLayout* settings = TabSheet(pages, "MemoryBlockPar", "Settings");
  // Why no signal is offered stands above the lists, where it is seen when the page opens; the lists
  // take the page's height below it.
  auto* hint = Named<QLabel>("MemoryBlockHint");
  // Without wrapping, a long sentence in the hint would force the whole page to its own width.
  hint->setWordWrap(true);
  settings->addWidget(hint);
  // The title is empty and the box has an object name instead, so that its caption can come from
  // the page.
  QGridLayout* group = Group(settings, "", "MemoryBlockGroupBox");
  auto* recorded = Named<QListWidget>("MemoryBlockRecBox");
  auto* available = Named<QListWidget>("MemoryBlockAvailBox");
  // Extended selection lets several signals be marked with Shift or Ctrl before a button is
  // pressed.
  for (QListWidget* list : {recorded, available}) list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  group->addWidget(Caption("&Recording Signals:", recorded), 0, 0);
  group->addWidget(Caption("Available &Signals:", available), 0, 2);
  group->addWidget(recorded, 1, 0);
  auto* buttons = new QVBoxLayout;
  // Together with the stretch after the buttons this centres them vertically between the lists.
  buttons->addStretch();
  for (const char* name : {"MemoryBlockLeftButton", "MemoryBlockLeftAllButton", "MemoryBlockRightButton",
                           "MemoryBlockRightAllButton"}) {
    // The buttons get no caption here. They are named, so the page can set captions through the
    // view-model.
    buttons->addWidget(Named<QPushButton>(name));
  }
  buttons->addStretch();
  group->addLayout(buttons, 1, 1);
  group->addWidget(available, 1, 2);
  // Equal factors give both lists the same share of the spare width, while the button column has
  // none and keeps its natural width.
  group->setColumnStretch(0, 1);
  group->setColumnStretch(2, 1);
  return PageRoot(pages);
}

QWidget* MakeTriggerPageForm() {
  QTabWidget* pages = PageControl("TriggerPageControl");
  QVBoxLayout* settings = TabSheet(pages, "TriggerPar", "Settings");
  // Qt makes radio buttons with the same parent exclude one another, so the three modes must stay
  // together in this group.
  QGridLayout* modes = Group(settings, "Recording Control");
  modes->addWidget(Named<QRadioButton>("TriggerModeDynamic"), 0, 0);
  modes->addWidget(Named<QRadioButton>("TriggerModeExt"), 1, 0);
  modes->addWidget(Named<QRadioButton>("TriggerModeInvExt"), 2, 0);
  auto* grid = new QGridLayout;
  settings->addLayout(grid);
  Row(grid, 0, "Stop d&elay:", Named<QLineEdit>("TriggerStopTimer"), "s");
  grid->setColumnStretch(3, 1);
  // The check boxes appear from top to bottom in the order of this list.
  for (const char* name : {"TriggerEnableExtTrigger", "TriggerEnableStartStop", "TriggerEnableClear",
                           "StartTriggerCheckBox"}) {
    settings->addWidget(Named<QCheckBox>(name));
  }
  settings->addStretch();
  return PageRoot(pages);
}

QWidget* MakeTriggerItemPageForm() {
  QTabWidget* pages = PageControl("TriggerItemPageControl");
  QVBoxLayout* settings = TabSheet(pages, "TriggerItemPar", "Settings");
  auto* grid = new QGridLayout;
  settings->addLayout(grid);
  Row(grid, 0, "&Trigger condition:", DropDown("TriggerItemCond"));
  Row(grid, 1, "Trigger Source &S:", DropDown("TriggerItemSource"));
  // The unit is a named label and not fixed text, so that it can change when another trigger
  // source is chosen.
  Row(grid, 2, "Threshold &T:", Named<QLineEdit>("TriggerItemThreshold"), Named<QLabel>("TriggerItemUnit", "Unit"));
  grid->setColumnStretch(1, 1);
  settings->addStretch();
  return PageRoot(pages);
}

// One tab with a switch and the values of the event. Start and stop each have a named unit label
// that the page can set, while the pre-trigger and the second sample rate are in seconds.
QWidget* MakeClutchEventPageForm() {
  QTabWidget* pages = PageControl("MX40PPageControl");
  QVBoxLayout* settings = TabSheet(pages, "MX40PTabSheet", "Settings");
  settings->addWidget(Named<QCheckBox>("MX40PEnabled"));
  auto* grid = new QGridLayout;
  settings->addLayout(grid);
  Row(grid, 0, "&Start at:", Named<QLineEdit>("MX40PStart"), Named<QLabel>("MX40PUnit"));
  Row(grid, 1, "Sto&p at:", Named<QLineEdit>("MX40PStop"), Named<QLabel>("MX40PUnit2"));
  Row(grid, 2, "P&re-Trigger:", Named<QLineEdit>("MX40PDelay"), "s");
  Row(grid, 3, "&2nd Sample Rate:", Named<QLineEdit>("MX40PSamplingRate"), "s");
  Row(grid, 4, "Sample &Count:", Named<QLineEdit>("MX40PSamples"));
  Row(grid, 5, "Scaling (&Distance):", Named<QLineEdit>("MX40PScale"));
  Row(grid, 6, "Eve&nt red.:", Named<QLineEdit>("MX40PEventSaveCounter"));
  grid->setColumnStretch(3, 1);
  settings->addStretch();
  return PageRoot(pages);
}

QWidget* MakeMeasurementPageForm() {
  QTabWidget* pages = PageControl("MeasurementPageControl");
  QVBoxLayout* info = TabSheet(pages, "TabSheet1", "Info");
  auto* grid = new QGridLayout;
  info->addLayout(grid);
  // Times are shown in labels, since the user does not edit them. The zeros are a placeholder in
  // the form of a date and time.
  Row(grid, 0, "Setup:", Named<QLabel>("MeasurementStart", "00.00.00 00:00"));
  Row(grid, 1, "Start:", Named<QLabel>("MeasurementSync"));
  Row(grid, 2, "Saved:", Named<QLabel>("MeasurementStop"));
  grid->setColumnStretch(1, 1);
  // The comment takes the spare height, which leaves the button at the bottom edge of the tab.
  info->addWidget(Named<QPlainTextEdit>("MeasurementComment"), 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Named<QPushButton>("MeasurementCalcButton"));
  // The stretch beside the button keeps it at the left with its natural width.
  buttons->addStretch();
  info->addLayout(buttons);
  return PageRoot(pages);
}

// ItemPages puts this form in place through AddShown, so none of its controls is bound to a
// handler. The button captions are therefore written here, since the EmptyPage used there is not
// particular to this form.
QWidget* MakeSignalGroupPageForm() {
  QTabWidget* pages = PageControl("SignalGroupPageControl");
  QVBoxLayout* settings = TabSheet(pages, "SignalGroupPar", "Settings");
  auto* grid = new QGridLayout;
  settings->addLayout(grid);
  Row(grid, 0, "&Name:", Named<QLineEdit>("SignalGroupName"));
  auto* list = Named<QListWidget>("SignalGroupListBox");
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  settings->addWidget(Caption("Available &Signals:", list));
  settings->addWidget(list, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Named<QPushButton>("SignalGroupAddButton", "A&dd Signal"));
  buttons->addWidget(Named<QPushButton>("SignalGroupAddAllButton", "Add a&ll Signals"));
  buttons->addWidget(Named<QPushButton>("SignalGroupCalibrateButton", "&Calibrate Signal Group..."));
  settings->addLayout(buttons);
  return PageRoot(pages);
}

// Also put in place through AddShown, without bindings. The edits are numbered across both groups:
// CalValue0 and CalValue1 are the two calibration points, CalValue2 is the offset point.
QWidget* MakeSignalGroupItemPageForm() {
  QTabWidget* pages = PageControl("SignalGroupItemPageControl");
  QVBoxLayout* settings = TabSheet(pages, "SignalGroupItemPar", "Settings");
  auto* grid = new QGridLayout;
  settings->addLayout(grid);
  Row(grid, 0, "A&lias:", Named<QLineEdit>("SignalGroupItemAlias"));
  QGridLayout* two_points = Group(settings, "Two-Points-Calibration");
  Row(two_points, 0, "&1. Value:", Named<QLineEdit>("SignalGroupItemCalValue0"), Named<QLabel>("SignalGroupItemUnit", "V"));
  Row(two_points, 1, "&2. Value:", Named<QLineEdit>("SignalGroupItemCalValue1"), Named<QLabel>("SignalGroupItemUnit2", "V"));
  QGridLayout* offset = Group(settings, "Offset-Calibration");
  Row(offset, 0, "Offset-Calibration at:", Named<QLineEdit>("SignalGroupItemCalValue2"),
      Named<QLabel>("SignalGroupItemUnit3", "phys. Unit"));
  settings->addStretch();
  return PageRoot(pages);
}

// Five tabs: settings, calibration, characteristic curve, multiplexer and info. The settings and
// curve tabs have the same structure, an assignment above a working range, but separate controls,
// so the presenter keeps two sets of units.
QWidget* MakeAnalogInPageForm() {
  QTabWidget* pages = PageControl("AnalogInItemPageControl");

  QVBoxLayout* settings = TabSheet(pages, "AnalogInItemPar", "Settings");
  auto* top = new QGridLayout;
  settings->addLayout(top);
  Row(top, 0, "&Name:", Named<QLineEdit>("AnalogInItemName"));
  Row(top, 1, "Phys. &Unit", Named<QLineEdit>("AnalogInItemUnit"));
  // The two "V" labels have no object name because volts are fixed here. AddPage skips widgets
  // without a name, so they never reach the binder.
  Assignment(settings, {{"&Phys. Value", {"AnalogInItemPhys0", "AnalogInItemPhys1"},
                         {UnitLabel("AnalogInItemUnit2"), UnitLabel("AnalogInItemUnit3")}},
                        {"Voltage", {"AnalogInItemVolt0", "AnalogInItemVolt1"}, {new QLabel("V"), new QLabel("V")}}});
  WorkingRange(settings, "AnalogInItemRange0", "AnalogInItemRange100", "AnalogInItemUnit4");
  auto* catalog = new QHBoxLayout;
  catalog->addWidget(Named<QPushButton>("CatalogButton"));
  catalog->addStretch();
  settings->addLayout(catalog);
  settings->addStretch();

  QVBoxLayout* calibration = TabSheet(pages, "AnalogInItemCalibration", "Calibration");
  QGridLayout* online = Group(calibration, "Online-Calibration");
  online->addWidget(Named<QCheckBox>("AnalogInItemDisableTwoPointCalibration"), 0, 0);
  online->addWidget(Named<QCheckBox>("AnalogInItemDisableOffsetMovement"), 1, 0);
  calibration->addStretch();

  QVBoxLayout* table = TabSheet(pages, "AnalogInItemTable", "Char. Curve");
  auto* curve = new QGridLayout;
  table->addLayout(curve);
  Row(curve, 0, "&Char. Curve:", DropDown("AnalogInItemTableName"));
  Row(curve, 1, "&Signal name:", Named<QLineEdit>("AnalogInItemTableSignalName"));
  curve->addWidget(Caption("<src> = source"), 2, 1);
  curve->addWidget(Caption("<src del=\"_\"> = source without \"_...\""), 3, 1);
  Row(curve, 4, "Phys. &Unit", Named<QLineEdit>("AnalogInItemTableUnit"));
  curve->setColumnStretch(1, 1);
  // All four unit labels start empty, unlike those on the settings tab, so no placeholder shows
  // before a curve supplies its units.
  Assignment(table, {{"&Phys. Value", {"AnalogInItemTablePhys0", "AnalogInItemTablePhys1"},
                      {UnitLabel("AnalogInItemTableUnit2", ""), UnitLabel("AnalogInItemTableUnit3", "")}},
                     {"Char. Curve Ordinate", {"AnalogInItemTableBit0", "AnalogInItemTableBit1"},
                      {UnitLabel("AnalogInItemTableRefUnit1", ""), UnitLabel("AnalogInItemTableRefUnit2", "")}}});
  WorkingRange(table, "AnalogInItemTableRange0", "AnalogInItemTableRange100", "AnalogInItemTableUnit4");
  table->addStretch();

  QVBoxLayout* multiplexer = TabSheet(pages, "AnalogInItemMpx", "Multiplexer");
  for (const char* name : {"AnalogInItemMpxSignal", "AnalogInItemMpxOverlayChannel", "AnalogInItemMpxAutoCalc"})
    multiplexer->addWidget(Named<QCheckBox>(name));
  // Again an untitled group with a name, so that the page can caption or disable the settling time
  // as a whole.
  QGridLayout* settling = Group(multiplexer, "", "AnalogInItemMpxSettlingTimeGroupBox");
  Row(settling, 0, "&Settling Time:", Named<QLineEdit>("AnalogInItemMpxSettlingTime"), "ms");
  settling->setColumnStretch(3, 1);
  multiplexer->addStretch();

  // This tab's name is compared in the ItemPages handler for the page control, which calls the
  // presenter's info step when the tab is chosen. Renaming it here alone would stop that call.
  QVBoxLayout* info = TabSheet(pages, "AnalogInItemInfo", "Info");
  QGridLayout* range = Group(info, "Total Measurement Range");
  const char* const columns[] = {"Voltage", "Physical Value", "Bit Value"};
  // One row of names per limit, in the order of the column captions above. Keep both arrays in
  // step, since the captions and the edits are placed by the same index.
  const char* const cells[2][3] = {{"AnalogInItemMinVolt", "AnalogInItemMinPhys", "AnalogInItemMinBit"},
                                   {"AnalogInItemMaxVolt", "AnalogInItemMaxPhys", "AnalogInItemMaxBit"}};
  for (int c = 0; c < 3; ++c) range->addWidget(Caption(columns[c]), 0, c + 1);
  range->addWidget(Caption("Min: "), 1, 0);
  range->addWidget(Caption("Max:"), 2, 0);
  for (int r = 0; r < 2; ++r) {
    // Row 0 and column 0 hold the captions, so every cell moves by one: cells[1][2],
    // "AnalogInItemMaxBit", lands in grid row 2, column 3, below "Bit Value" and beside "Max:".
    for (int c = 0; c < 3; ++c) range->addWidget(Named<QLineEdit>(cells[r][c]), r + 1, c + 1);
  }
  info->addStretch();
  return PageRoot(pages);
}

// Three tabs: general settings with the operating mode, the details of a frequency measurement,
// and those of a pulse duration measurement.
QWidget* MakeDigitalInPageForm() {
  QTabWidget* pages = PageControl("DigitalInItemPageControl");

  QVBoxLayout* settings = TabSheet(pages, "DigitalInItemPar", "Settings");
  auto* top = new QGridLayout;
  settings->addLayout(top);
  Row(top, 0, "&Name:", Named<QLineEdit>("DigitalInItemName"));
  Row(top, 1, "Phys. &Unit", Named<QLineEdit>("DigitalInItemUnit"));
  Assignment(settings, {{"&Phys. Value", {"DigitalInItemPhys0", "DigitalInItemPhys1"},
                         {UnitLabel("DigitalInItemUnit2"), UnitLabel("DigitalInItemUnit3")}},
                        {"Digital &Input", {"DigitalInItemFreq0", "DigitalInItemFreq1"},
                         {UnitLabel("DigitalInItemFreqUnit2", "Hz"), UnitLabel("DigitalInItemFreqUnit3", "Hz")}}});
  WorkingRange(settings, "DigitalInItemRange0", "DigitalInItemRange100", "DigitalInItemUnit4");
  QGridLayout* mode = Group(settings, "Operation &Mode");
  auto* modes = Named<QListWidget>("DigitalInItemMode");
  // The height is about six lines of the current font, so it follows the font size. Being fixed,
  // it also keeps the list from taking the spare height of the tab.
  modes->setFixedHeight(modes->fontMetrics().height() * 6);
  mode->addWidget(modes, 0, 0);
  auto* catalog = new QHBoxLayout;
  catalog->addWidget(Named<QPushButton>("Button1"));
  catalog->addStretch();
  settings->addLayout(catalog);
  settings->addStretch();

  QVBoxLayout* frequency = TabSheet(pages, "DigitalInItemFreq", "Frequency");
  QGridLayout* edge = Group(frequency, "Trigger Edge");
  int column = 0;
  // The column counter moves on with each button, so the three edges stand side by side in columns
  // 0, 1 and 2. Their group keeps them exclusive among themselves and apart from the trigger level
  // buttons on the next tab.
  for (const char* name : {"DigitalInItemRisingEdge", "DigitalInItemFallingEdge", "DigitalInItemEachEdge"})
    edge->addWidget(Named<QRadioButton>(name), 0, column++);
  QGridLayout* dynamics = Group(frequency, "Signal &Dynamics");
  auto* level = Named<QSlider>("DigitalInItemDynamicLevel");
  level->setOrientation(Qt::Horizontal);
  // Five positions, 0 to 4.
  level->setRange(0, 4);
  // Qt's default page step of 10 is larger than the whole range, so one click beside the handle
  // would jump to the end; with 1 it moves a single position.
  level->setPageStep(1);
  level->setTickPosition(QSlider::TicksBelow);
  // The slider spans both columns so that the captions below, aligned left and right, stand under
  // its two ends.
  dynamics->addWidget(level, 0, 0, 1, 2);
  dynamics->addWidget(Caption("Fine Resolution at\nLow Frequencies\n(vehicle speed)"), 1, 0, Qt::AlignLeft);
  dynamics->addWidget(Caption("Fine Resolution at\nHigh Frequencies\n(engine speed irregularities)"), 1, 1,
                      Qt::AlignRight);
  QGridLayout* description = Group(frequency, "Signal Description");
  Row(description, 0, "&Resolution:", Named<QLineEdit>("DigitalInItemResolution"), "per bit");
  // Goes into the same row as the resolution, behind its "per bit" in column 2. Column 3 is
  // therefore taken, and the stretch for this group is on column 4.
  description->addWidget(DropDown("DigitalInItemFreqUnit"), 0, 3);
  Row(description, 1, "&Pulses:", Named<QLineEdit>("DigitalInItemPulses"), "per revolution");
  Row(description, 2, "Wheel &Circumference:", Named<QLineEdit>("DigitalInItemCircumference"), "m");
  description->setColumnStretch(4, 1);
  QGridLayout* edges = Group(frequency, "Significant trigger edges and mean filter");
  Row(edges, 0, "Mean Frequency:", Named<QLineEdit>("DigitalInItemFilter"), "Hz");
  // The row reads as a sentence: with 4 in the edit, each 4th trigger edge is taken into account.
  Row(edges, 1, "Each", Named<QLineEdit>("DigitalInItemPrescale"), "-th trigger edge is taken into account");
  edges->setColumnStretch(3, 1);
  frequency->addStretch();

  QVBoxLayout* pulse = TabSheet(pages, "DigitalInItemPulseDuration", "Pulse Duration");
  auto* grid = new QGridLayout;
  pulse->addLayout(grid);
  Row(grid, 0, "&Resolution", DropDown("DigitalInItemPulseResolution"), "per bit");
  Row(grid, 1, "&Unit:", DropDown("DigitalInItemPulseUnit"));
  Row(grid, 2, "Err&or Value:", DropDown("DigitalInItemErrorValue"));
  grid->setColumnStretch(3, 1);
  // The two levels have a group of their own, so choosing one does not clear the trigger edge
  // chosen on the frequency tab.
  QGridLayout* trigger_level = Group(pulse, "Trigger Level");
  trigger_level->addWidget(Named<QRadioButton>("DigitalInItemHighLevel"), 0, 0);
  trigger_level->addWidget(Named<QRadioButton>("DigitalInItemLowLevel"), 0, 1);
  pulse->addStretch();
  return PageRoot(pages);
}

// The baud rate and a button; the GPS receiver's settings are not on this page. The button's
// handler is bound by its name in ItemPages.
QWidget* MakeSerialInPageForm() {
  QTabWidget* pages = PageControl("SerialInPageControl");
  QVBoxLayout* settings = TabSheet(pages, "SerialInPar", "Settings");
  QGridLayout* com = Group(settings, "COM Settings");
  Row(com, 0, "&Baud Rate:", DropDown("SerialInBaudrate"), "bps");
  com->setColumnStretch(3, 1);
  QGridLayout* gps = Group(settings, "GPS-Settings");
  gps->addWidget(Named<QPushButton>("GPSButton"), 0, 0);
  gps->setColumnStretch(1, 1);
  settings->addStretch();
  return PageRoot(pages);
}

QWidget* MakeSerialInItemPageForm() {
  QTabWidget* pages = PageControl("SerialInItemPageControl");
  QVBoxLayout* settings = TabSheet(pages, "SerialInItemPar", "Settings");
  auto* top = new QGridLayout;
  settings->addLayout(top);
  Row(top, 0, "&Name:", Named<QLineEdit>("SerialInItemName"));
  Row(top, 1, "Phys. &Unit", Named<QLineEdit>("SerialInItemUnit"));
  // Bit values have no unit, but Assignment places both unit widgets of every column without
  // testing for null, so empty labels fill the cells.
  Assignment(settings, {{"&Phys. Value", {"SerialInItemPhys0", "SerialInItemPhys1"},
                         {UnitLabel("SerialInItemUnit2"), UnitLabel("SerialInItemUnit3")}},
                        {"&Bit Value", {"SerialInItemBit0", "SerialInItemBit1"}, {new QLabel, new QLabel}}});
  WorkingRange(settings, "SerialInItemRange0", "SerialInItemRange100", "SerialInItemUnit4");
  QGridLayout* address = Group(settings, "Signal Address");
  Row(address, 0, "A&ddress:", Named<QLineEdit>("SerialInItemAddress"));
  address->setColumnStretch(2, 1);
  auto* catalog = new QHBoxLayout;
  catalog->addWidget(Named<QPushButton>("Button2"));
  catalog->addStretch();
  settings->addLayout(catalog);
  settings->addStretch();
  return PageRoot(pages);
}

QWidget* MakeGPSPageForm() {
  QTabWidget* pages = PageControl("GPSPageControl");
  QVBoxLayout* settings = TabSheet(pages, "GPSTabSheet", "Settings");
  settings->addWidget(Named<QCheckBox>("GPSEnabled"));
  QGridLayout* grid = Group(settings, "GPS Settings");
  // Makes a drop-down list that also accepts typed text; used for the baud rate, the rate, the
  // cutoff frequency and the filter order. Messages and trigger can only be chosen.
  auto editable = [](const char* name) {
    QComboBox* box = DropDown(name);
    box->setEditable(true);
    return box;
  };
  Row(grid, 0, "&Baud Rate:", editable("GPSBaudrate"), "bps");
  Row(grid, 1, "&Messages:", DropDown("GPSMessages"));
  Row(grid, 2, "T&rigger:", DropDown("GPSTrigger"));
  Row(grid, 3, "GPS Rat&e:", editable("GPSRate"), "ms");
  // The cutoff frequency and the filter order share one row, which Row does not provide for, so
  // its cells are filled by hand in the columns that Row uses.
  QComboBox* cutoff = editable("GPSCutoffFreq");
  QComboBox* order = editable("GPSFilterOrder");
  auto* cutoff_label = Named<QLabel>("GPSCutoffFreqLabel", "FIR filter f&C:");
  // The label is built with Named and not Caption so that the page can address it. It needs its
  // buddy set by hand, or the shortcut Alt+C would lead nowhere.
  cutoff_label->setBuddy(cutoff);
  grid->addWidget(cutoff_label, 4, 0);
  grid->addWidget(cutoff, 4, 1);
  // One caption serves two boxes: "Hz" is the unit of the cutoff frequency before it, "Order N"
  // belongs to the box after it.
  grid->addWidget(Caption("Hz    Order &N:", order), 4, 2);
  grid->addWidget(order, 4, 3);
  // Rows 0 to 4 are taken above, so the check boxes go into rows 5, 6 and 7, each across the four
  // columns in use.
  int row = 5;
  for (const char* box : {"GPSUpdateAsap", "GPSZeroIfMissing", "GPSAutoUpdate"})
    grid->addWidget(Named<QCheckBox>(box), row++, 0, 1, 4);
  grid->setColumnStretch(4, 1);
  settings->addStretch();
  return PageRoot(pages);
}

QWidget* MakeGPSItemPageForm() {
  QTabWidget* pages = PageControl("GPSItemPageControl");
  QVBoxLayout* settings = TabSheet(pages, "GPSItemTabSheet", "Settings");
  auto* top = new QGridLayout;
  settings->addLayout(top);
  Row(top, 0, "&Name:", Named<QLineEdit>("GPSItemName"));
  Row(top, 1, "Phys. &Unit", Named<QLineEdit>("GPSItemUnit"));
  // Each GPS value is followed by its unit and "=", then the physical value it stands for.
  auto reference_unit = [](const char* name) {
    auto* unit = new QWidget;
    auto* layout = new QHBoxLayout(unit);
    // Without its default margins the composite lines up with the edits in its row.
    layout->setContentsMargins(0, 0, 0, 0);
    // The named label sits one level deeper than usual. AddPage still finds it, because
    // findChildren searches the whole tree below the form.
    layout->addWidget(Named<QLabel>(name, "V"));
    layout->addWidget(new QLabel(QStringLiteral("=")));
    return unit;
  };
  // The GPS signal comes first here, before the physical value, because each row is read from left
  // to right as an equation.
  Assignment(settings, {{"GPS &Signal", {"GPSItemRef0", "GPSItemRef1"},
                         {reference_unit("GPSItemRefUnit"), reference_unit("GPSItemRefUnit2")}},
                        {"&Phys. Value", {"GPSItemPhys0", "GPSItemPhys1"},
                         {UnitLabel("GPSItemUnit2"), UnitLabel("GPSItemUnit3")}}});
  WorkingRange(settings, "GPSItemRange0", "GPSItemRange100", "GPSItemUnit4");
  settings->addStretch();
  return PageRoot(pages);
}

QWidget* MakeLogicInItemPageForm() {
  QTabWidget* pages = PageControl("LogicInItemPageControl");
  QVBoxLayout* settings = TabSheet(pages, "LogicInItemPar", "Settings");
  auto* grid = new QGridLayout;
  settings->addLayout(grid);
  Row(grid, 0, "&Name:", Named<QLineEdit>("LogicInItemName"));
  Row(grid, 1, "Address (&Low-Byte):", Named<QLineEdit>("LogicInItemAddrLow"));
  Row(grid, 2, "Address (H&igh-Byte):", Named<QLineEdit>("LogicInItemAddrHigh"));
  grid->setColumnStretch(2, 1);
  settings->addStretch();
  return PageRoot(pages);
}

namespace {

// The analog and port output pages: their source, the physical values with the source's unit, the
// output values with the unit type.
QWidget* VoltageOutPageForm(const std::string& p, const char* phys_caption, const char* output_caption) {
  // Joins the page's prefix and a suffix to an object name: "PortOutItem" and "Phys0" give
  // "PortOutItemPhys0". Both pages must therefore use the same suffixes for their controls.
  auto name = [&p](const char* suffix) { return p + suffix; };
  QTabWidget* pages = PageControl(name("PageControl").c_str());
  QVBoxLayout* settings = TabSheet(pages, name("Par").c_str(), "Settings");
  auto* top = new QGridLayout;
  settings->addLayout(top);
  Row(top, 0, "&Source:", DropDown(name("Source").c_str()));
  top->setColumnStretch(1, 1);
  // The names are pointers into temporary strings that live until the end of this statement, so
  // the columns must be written inside the call. Stored in a variable first, they would point to
  // freed text when Assignment reads them.
  Assignment(settings, {{phys_caption, {name("Phys0").c_str(), name("Phys1").c_str()},
                         {UnitLabel(name("Unit").c_str()), UnitLabel(name("Unit2").c_str())}},
                        {output_caption, {name("Volt0").c_str(), name("Volt1").c_str()},
                         {DropDown(name("UnitType").c_str()), Named<QLabel>(name("UnitText").c_str(), "V")}}});
  settings->addStretch();
  return PageRoot(pages);
}

}  // namespace

// The prefix has to match the names used in ItemPages, such as "AnalogOutItemSource" and
// "AnalogOutItemUnitType", or the handlers would not be bound.
QWidget* MakeAnalogOutPageForm() {
  return VoltageOutPageForm("AnalogOutItem", "&Phys. Value", "Voltage/Duty Cycle (Output)");
}

QWidget* MakePortOutPageForm() { return VoltageOutPageForm("PortOutItem", "&Phys. Assignment", "&Output"); }

// Not built by VoltageOutPageForm: the output unit is fixed to Hz, so there is no unit type list,
// and a second group holds the lowest and highest output frequency.
QWidget* MakeDigitalOutPageForm() {
  QTabWidget* pages = PageControl("DigitalOutItemPageControl");
  QVBoxLayout* settings = TabSheet(pages, "DigitalOutItemPar", "Settings");
  auto* top = new QGridLayout;
  settings->addLayout(top);
  Row(top, 0, "&Source:", DropDown("DigitalOutItemSource"));
  top->setColumnStretch(1, 1);
  Assignment(settings, {{"&Phys. Value", {"DigitalOutItemPhys0", "DigitalOutItemPhys1"},
                         {UnitLabel("DigitalOutItemUnit0"), UnitLabel("DigitalOutItemUnit1")}},
                        {"Frequency (&Output)", {"DigitalOutItemFreq0", "DigitalOutItemFreq1"},
                         {new QLabel("Hz"), new QLabel("Hz")}}});
  QGridLayout* range = Group(settings, "Output &Range");
  Row(range, 0, "Minimal Freq.:", Named<QLineEdit>("DigitalOutItemMinFreq"), "Hz");
  Row(range, 1, "Maximal Freq.:", Named<QLineEdit>("DigitalOutItemMaxFreq"), "Hz");
  range->setColumnStretch(3, 1);
  settings->addStretch();
  return PageRoot(pages);
}

// The source and the address in two edits, low byte above high byte. There is no unit in any row,
// so the empty column 2 takes the spare width.
QWidget* MakeLogicOutPageForm() {
  QTabWidget* pages = PageControl("LogicOutItemPageControl");
  QVBoxLayout* settings = TabSheet(pages, "TabSheet3", "Settings");
  auto* grid = new QGridLayout;
  settings->addLayout(grid);
  Row(grid, 0, "&Source:", DropDown("LogicOutItemSource"));
  Row(grid, 1, "Address (&Low-Byte):", Named<QLineEdit>("LogicOutItemAddrLow"));
  Row(grid, 2, "Address (H&igh-Byte):", Named<QLineEdit>("LogicOutItemAddrHigh"));
  grid->setColumnStretch(2, 1);
  settings->addStretch();
  return PageRoot(pages);
}

// One tab with the editable start-up text above a table of the place holders that can be used in
// it.
QWidget* MakeDisplayPageForm() {
  QTabWidget* pages = PageControl("DisplayPageControl");
  QVBoxLayout* settings = TabSheet(pages, "DisplayPar", "Settings");
  QGridLayout* text = Group(settings, "Start-Up Text");
  text->addWidget(Named<QPlainTextEdit>("DisplayInfoText"), 0, 0);
  QGridLayout* legend = Group(settings, "Place Holder");
  // Information only: no headers, whole rows selected, no editing, not reached by Tab.
  auto* table = new QTableWidget(6, 2);
  table->setObjectName("DisplayPlaceHolder");
  table->horizontalHeader()->hide();
  table->verticalHeader()->hide();
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setFocusPolicy(Qt::ClickFocus);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  table->setColumnWidth(0, 64);
  // The first column has a fixed width and the last takes the rest. The stretching belongs to the
  // header and works although the header is hidden.
  table->horizontalHeader()->setStretchLastSection(true);
  legend->addWidget(table, 0, 0);
  return PageRoot(pages);
}

// The output item, its text, its source and the number of digits. Only the text is typed; the
// other three are drop-down lists.
QWidget* MakeDisplayItemPageForm() {
  QTabWidget* pages = PageControl("DisplayItemPageControl");
  QVBoxLayout* settings = TabSheet(pages, "DisplayItemPar", "Settings");
  auto* grid = new QGridLayout;
  settings->addLayout(grid);
  Row(grid, 0, "Output &Item:", DropDown("DisplayItemMode"));
  Row(grid, 1, "Output Te&xt:", Named<QLineEdit>("DisplayItemText"));
  Row(grid, 2, "&Source:", DropDown("DisplayItemSource"));
  Row(grid, 3, "&Digits behind dec. point:", DropDown("DisplayItemDigits"));
  grid->setColumnStretch(1, 1);
  settings->addStretch();
  return PageRoot(pages);
}

// Three tabs: settings, calculation and comment. The assignment and working range groups are laid
// out by hand because their columns differ from those the shared helpers produce.
QWidget* MakeCalcItemPageForm() {
  QTabWidget* pages = PageControl("CalcItemPageControl");

  QVBoxLayout* settings = TabSheet(pages, "CalcItemPar", "Settings");
  auto* top = new QGridLayout;
  settings->addLayout(top);
  Row(top, 0, "&Name:", Named<QLineEdit>("CalcItemName"));
  Row(top, 1, "Phys. &Unit", Named<QLineEdit>("CalcItemUnit"));
  // Each row reads "physical value [unit] = bit value bit".
  QGridLayout* assignment = Group(settings, "Assignment");
  auto* phys0 = Named<QLineEdit>("CalcItemPhys0");
  auto* bit0 = Named<QLineEdit>("CalcItemBit0");
  assignment->addWidget(Caption("&Phys. Value", phys0), 0, 0);
  assignment->addWidget(Caption("&Bit Value", bit0), 0, 3);
  assignment->addWidget(phys0, 1, 0);
  // The unit label stands in the row of point 0 only; the cell below it in column 1 stays empty.
  assignment->addWidget(UnitLabel("CalcItemUnit2"), 1, 1);
  assignment->addWidget(bit0, 1, 3);
  assignment->addWidget(Named<QLineEdit>("CalcItemPhys1"), 2, 0);
  assignment->addWidget(Named<QLineEdit>("CalcItemBit1"), 2, 3);
  // Both rows get the same fixed signs: "=" in column 2 between the two edits and "bit" in column
  // 4 behind the bit value.
  for (int row = 1; row <= 2; ++row) {
    assignment->addWidget(new QLabel("="), row, 2);
    assignment->addWidget(new QLabel("bit"), row, 4);
  }
  QGridLayout* range = Group(settings, "Working &Range");
  range->addWidget(Named<QLineEdit>("CalcItemRange0"), 0, 0);
  range->addWidget(UnitLabel("CalcItemUnit3"), 0, 1);
  range->addWidget(Caption("= 0 %"), 0, 2);
  range->addWidget(Named<QLineEdit>("CalcItemRange100"), 1, 0);
  // The 100 % end has a unit label of its own here, which WorkingRange does not offer.
  range->addWidget(UnitLabel("CalcItemUnit4"), 1, 1);
  range->addWidget(Caption("= 100 %"), 1, 2);
  range->setColumnStretch(3, 1);
  settings->addStretch();

  QVBoxLayout* calculation = TabSheet(pages, "CalcItemCalc", "Calculation");
  auto* grid = new QGridLayout;
  calculation->addLayout(grid);
  // The operation, label and sources are chosen from lists, while the constants are typed. Which
  // of them an operation needs is not decided here: all rows are always built.
  Row(grid, 0, "&Operation:", DropDown("CalcItemOperation"));
  Row(grid, 1, "Label L1:", DropDown("CalcItemLabel1"));
  Row(grid, 2, "Source S&1:", DropDown("CalcItemSource1"));
  Row(grid, 3, "Source S&2:", DropDown("CalcItemSource2"));
  Row(grid, 4, "Source S&3:", DropDown("CalcItemSource3"));
  Row(grid, 5, "&Constant C1:", Named<QLineEdit>("CalcItemConst1"));
  Row(grid, 6, "C&onstant C2:", Named<QLineEdit>("CalcItemConst2"));
  Row(grid, 7, "Co&nstant C3:", Named<QLineEdit>("CalcItemConst3"));
  grid->setColumnStretch(1, 1);
  calculation->addStretch();

  QVBoxLayout* comment = TabSheet(pages, "CalcItemCommentPage", "Comment");
  comment->addWidget(Named<QPlainTextEdit>("CalcItemComment"));
  return PageRoot(pages);
}

}  // namespace qv::editor
