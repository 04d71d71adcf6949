#include "editor/pages/qt/page_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableWidget>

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
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The grid's first column is its header: the page counts it as column 0.
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
      edit->setInputMask(QString::fromLatin1(DevicePage::DeviceMpxStringGridGetEditMask(index.column() + 1)));
    return editor;
  }
};

QComboBox* DropDown(const char* name) { return Named<QComboBox>(name); }

}  // namespace

QWidget* MakeDevicePageForm() {
  QTabWidget* pages = PageControl("DevicePageControl");

  QVBoxLayout* general = TabSheet(pages, "DeviceGeneral", "General");
  auto* grid = new QGridLayout;
  general->addLayout(grid);
  Row(grid, 0, "Name of Sample &Counter:", Named<QLineEdit>("DeviceTimeName"));
  Row(grid, 1, "&Sample Rate:", Named<QLineEdit>("DeviceSamplingRate"), DropDown("DeviceSamplingRateUnit"));
  Row(grid, 2, "Rate &Ratio:", Named<QLineEdit>("DeviceRateRatio"), "(= slow_cycle_duration/fast_cycle_duration)");
  Row(grid, 3, "Ca&lc. Cycle:", Named<QLineEdit>("DeviceCalcCycleRate"), "ms");
  Row(grid, 4, "Device Settings &Name (optional):", Named<QLineEdit>("DeviceName"));
  Row(grid, 5, "&Port (optional):", DropDown("DevicePort"));
  grid->setColumnStretch(1, 1);
  general->addWidget(Named<QCheckBox>("DeviceActivateUnusedInput"));
  general->addWidget(Named<QCheckBox>("DeviceIgnoreCalibration"));
  general->addStretch();

  QVBoxLayout* multiplexer = TabSheet(pages, "DeviceMultiplexer", "Multiplexer");
  multiplexer->addWidget(Named<QCheckBox>("DeviceMpxCheckBox"));
  multiplexer->addWidget(Named<QCheckBox>("DeviceMpxSlowModeCheckBox"));
  auto* slots_row = new QGridLayout;
  multiplexer->addLayout(slots_row);
  Row(slots_row, 0, "T&ime Slots:", DropDown("DeviceMpxTimeSlots"));
  slots_row->setColumnStretch(2, 1);
  multiplexer->addWidget(Caption("Time Slot"));
  auto* table = new QTableWidget(16, 2);
  table->setObjectName("DeviceMpxStringGrid");
  table->setHorizontalHeaderLabels({"Channel (1...16)", "Settings (1...16)"});
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table->setItemDelegate(new MaskedCells(table));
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
  size->setEditable(true);
  size->setInsertPolicy(QComboBox::NoInsert);
  Row(grid, 0, "Memory &Size:", size, "KB");
  grid->setColumnStretch(3, 1);
  settings->addWidget(Named<QCheckBox>("MemoryRingBuffer"));
  auto* segmentation = new QGridLayout;
  settings->addLayout(segmentation);
  Row(segmentation, 0, "Se&gmentation:", DropDown("MemoryMultiBlock"));
  segmentation->setColumnStretch(2, 1);
  settings->addStretch();
  return PageRoot(pages);
}

QWidget* MakeMemoryBlockPageForm() {
  QTabWidget* pages = PageControl("MemoryBlockPageControl");
  QVBoxLayout* settings = TabSheet(pages, "MemoryBlockPar", "Settings");
  QGridLayout* group = Group(settings, "", "MemoryBlockGroupBox");
  auto* recorded = Named<QListWidget>("MemoryBlockRecBox");
  auto* available = Named<QListWidget>("MemoryBlockAvailBox");
  for (QListWidget* list : {recorded, available}) list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  group->addWidget(Caption("&Recording Signals:", recorded), 0, 0);
  group->addWidget(Caption("Available &Signals:", available), 0, 2);
  group->addWidget(recorded, 1, 0);
  auto* buttons = new QVBoxLayout;
  buttons->addStretch();
  for (const char* name : {"MemoryBlockLeftButton", "MemoryBlockLeftAllButton", "MemoryBlockRightButton",
                           "MemoryBlockRightAllButton"}) {
    buttons->addWidget(Named<QPushButton>(name));
  }
  buttons->addStretch();
  group->addLayout(buttons, 1, 1);
  group->addWidget(available, 1, 2);
  group->setColumnStretch(0, 1);
  group->setColumnStretch(2, 1);
  return PageRoot(pages);
}

QWidget* MakeTriggerPageForm() {
  QTabWidget* pages = PageControl("TriggerPageControl");
  QVBoxLayout* settings = TabSheet(pages, "TriggerPar", "Settings");
  QGridLayout* modes = Group(settings, "Recording Control");
  modes->addWidget(Named<QRadioButton>("TriggerModeDynamic"), 0, 0);
  modes->addWidget(Named<QRadioButton>("TriggerModeExt"), 1, 0);
  modes->addWidget(Named<QRadioButton>("TriggerModeInvExt"), 2, 0);
  auto* grid = new QGridLayout;
  settings->addLayout(grid);
  Row(grid, 0, "Stop d&elay:", Named<QLineEdit>("TriggerStopTimer"), "s");
  grid->setColumnStretch(3, 1);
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
  Row(grid, 2, "Threshold &T:", Named<QLineEdit>("TriggerItemThreshold"), Named<QLabel>("TriggerItemUnit", "Unit"));
  grid->setColumnStretch(1, 1);
  settings->addStretch();
  return PageRoot(pages);
}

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
  Row(grid, 0, "Setup:", Named<QLabel>("MeasurementStart", "00.00.00 00:00"));
  Row(grid, 1, "Start:", Named<QLabel>("MeasurementSync"));
  Row(grid, 2, "Saved:", Named<QLabel>("MeasurementStop"));
  grid->setColumnStretch(1, 1);
  info->addWidget(Named<QPlainTextEdit>("MeasurementComment"), 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Named<QPushButton>("MeasurementCalcButton"));
  buttons->addStretch();
  info->addLayout(buttons);
  return PageRoot(pages);
}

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

}  // namespace qv::editor
