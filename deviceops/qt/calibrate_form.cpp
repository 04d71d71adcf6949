/*
 * A calibration dialog laid out in code around a controller that holds the state and the logic.
 * The two sides meet in the controller's view: Push copies it into the widgets, and Handle copies
 * the selected row and the checkbox back, runs one controller method, pushes again and closes the
 * window once a modal result is set. While the controller asks for polling, a timer runs
 * UpdateValues, which refreshes just the value column and the three calibration buttons. The
 * pushing_ flag keeps widget signals raised by Push from being taken for the user's input.
 */
#include "deviceops/qt/calibrate_form.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

#include "gui/qt/binder.h"
#include "gui/qt/modal_display.h"
#include "gui/qt/qt_user_interface.h"

namespace qv {
namespace {


using gui::Binder;

// The flags leave out ItemIsEditable, so the cell can be selected but not typed into. The item has
// no owner until setItem hands it to the table.
QTableWidgetItem* Cell(const std::string& text) {
  auto* item = new QTableWidgetItem(Binder::SuiteTextToQString(text));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

// The signal rows the grid shows at least.
constexpr int kGridRowsShown = 5;

}  // namespace

// Widgets are created without a parent; each gets one when its layout belongs to a widget, so
// nothing here is deleted by hand. The signals are connected before the closing Push, which
// pushing_ keeps from calling the controller.
TDevCalibrateForm::TDevCalibrateForm(DriverDirectory& directory, LoggerClient& client, QWidget* owner)
    : QDialog(owner), controller_(directory, client) {
  setObjectName("DevCalibrateForm");
  setWindowTitle("Calibrate Signals");
  // A control with its object name and, where it has one, its text; the layouts place them.
  const auto named = [](auto* widget, const char* name, const char* text = nullptr) {
    widget->setObjectName(QString::fromLatin1(name));
    // Group boxes, the table and the memo have no setText, so for them this branch is dropped at
    // compile time and one helper serves all the controls.
    if constexpr (requires { widget->setText(QString()); }) {
      if (text) widget->setText(QString::fromLatin1(text));
    }
    return widget;
  };

  auto* signals_group = named(new QGroupBox, "GroupBox3");
  signals_group->setTitle("&Signals");
  grid_ = named(new QTableWidget, "StringGrid");
  (new QVBoxLayout(signals_group))->addWidget(grid_);
  grid_->setColumnCount(3);
  grid_->setColumnWidth(0, 150);
  grid_->setColumnWidth(1, 70);
  grid_->setColumnWidth(2, 300);
  grid_->verticalHeader()->setDefaultSectionSize(20);
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The layout may shrink the grid only down to a few rows, whatever the scale and screen: the
  // memo beside the calibration buttons gives way first.
  grid_->setMinimumHeight(grid_->horizontalHeader()->sizeHint().height() +
                          kGridRowsShown * grid_->verticalHeader()->defaultSectionSize() + 2 * grid_->frameWidth() +
                          grid_->horizontalScrollBar()->sizeHint().height());

  memo_group_ = named(new QGroupBox, "MemoGroupBox");
  memo_ = named(new QPlainTextEdit, "Memo");
  (new QVBoxLayout(memo_group_))->addWidget(memo_);
  memo_->setReadOnly(true);
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  auto* two_point = named(new QGroupBox, "GroupBox1");
  two_point->setTitle("Two-Point Calibration");
  min_ = named(new QPushButton, "MinButton");
  max_ = named(new QPushButton, "MaxButton");
  auto* two_point_layout = new QHBoxLayout(two_point);
  two_point_layout->addWidget(min_);
  two_point_layout->addWidget(max_);
  auto* offset = named(new QGroupBox, "GroupBox2");
  offset->setTitle("Offset Calibration");
  zero_ = named(new QPushButton, "ZeroButton");
  (new QVBoxLayout(offset))->addWidget(zero_);
  auto* calibration = new QVBoxLayout;
  calibration->addWidget(two_point);
  calibration->addWidget(offset);
  auto* middle = new QHBoxLayout;
  middle->addWidget(memo_group_, 1);
  middle->addLayout(calibration, 1);

  auto* panel = named(new QFrame, "AutoProgramPanel");
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto_program_ = named(new QCheckBox, "AutoProgramCheckBox", "&Program device automatically with new calibration values");
  (new QVBoxLayout(panel))->addWidget(auto_program_);

  ok_ = named(new QPushButton, "Button4", "&OK (Confirm calibration)");
  cancel_ = named(new QPushButton, "Button6", "Cancel (Discard calibration)");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(signals_group, 1);
  layout->addLayout(middle);
  layout->addWidget(panel);
  layout->addLayout(buttons);
  // The original size is the starting size; the layouts grow the window where the texts need more.
  resize(490, 349);
  // In a QDialog a push button is auto-default unless told otherwise, and Enter pressed in the
  // grid would then click one, perhaps confirming or discarding the calibration.
  for (QPushButton* b : {min_, max_, zero_, ok_, cancel_}) b->setAutoDefault(false);

  // currentCellChanged also reports moves by keyboard; cellClicked adds the click on a cell that
  // is already current, which changes nothing and so raises no first signal.
  connect(grid_, &QTableWidget::currentCellChanged, this,
          [this] { Handle(&TDevCalibrateController::StringGridClick); });
  connect(grid_, &QTableWidget::cellClicked, this, [this] { Handle(&TDevCalibrateController::StringGridClick); });
  connect(max_, &QPushButton::clicked, this, [this] { Handle(&TDevCalibrateController::MaxButtonClick); });
  connect(min_, &QPushButton::clicked, this, [this] { Handle(&TDevCalibrateController::MinButtonClick); });
  connect(zero_, &QPushButton::clicked, this, [this] { Handle(&TDevCalibrateController::ZeroButtonClick); });
  connect(ok_, &QPushButton::clicked, this, [this] { Handle(&TDevCalibrateController::Button4Click); });
  connect(cancel_, &QPushButton::clicked, this, [this] { Handle(&TDevCalibrateController::Button6Click); });

  // The live values: one exchange every 100 ms while the logger is open.
  timer_.setInterval(kPollInterval);
  connect(&timer_, &QTimer::timeout, this, &TDevCalibrateForm::UpdateValues);
  controller_.Polling = [this](bool running) {
    if (running)
      timer_.start();
    else
      timer_.stop();
  };
  Push();
}

// The callback captures this window, so it goes first: whatever CloseDevice does afterwards can't
// start the timer again.
TDevCalibrateForm::~TDevCalibrateForm() {
  controller_.Polling = nullptr;
  timer_.stop();
  controller_.CloseDevice();
}

void TDevCalibrateForm::LoadDevice(tDevice& device) {
  controller_.LoadDevice(device);
  Push();
}

void TDevCalibrateForm::CloseDevice() { controller_.CloseDevice(); }

void TDevCalibrateForm::ApplyCalibration() { controller_.ApplyCalibration(); }

// Runs on each timer tick. A full Push would replace every cell and select the row again ten times
// a second, so only the live parts are refreshed.
void TDevCalibrateForm::UpdateValues() {
  // The exchange's waits on the manager and the logger come one every 100 ms for as long as the
  // window shows the live values: no wait window stands over it for them and takes its keys and
  // clicks, which are handled between two exchanges.
  gui::BackgroundWaits background;
  controller_.UpdateValues();
  PushValues();
}

int TDevCalibrateForm::ShowModal() {
  // Handle closes the window on any nonzero result, so one left from an earlier showing would end
  // this one at the first click.
  controller_.view.ModalResult = 0;
  return gui::ExecModal(*this);
}

void TDevCalibrateForm::Push() {
  pushing_ = true;
  const TDevCalibrateController::View& v = controller_.view;
  // A title row is shown as the grid's header.
  const size_t first = v.FixedRows > 0 ? 1 : 0;
  grid_->horizontalHeader()->setVisible(first == 1);
  if (first == 1) {
    QStringList titles;
    for (const std::string& title : v.StringGrid[0]) titles << Binder::SuiteTextToQString(title);
    grid_->setHorizontalHeaderLabels(titles);
  }
  const int rows = static_cast<int>(v.StringGrid.size() - first);
  grid_->setRowCount(rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 3; ++c) grid_->setItem(r, c, Cell(v.StringGrid[first + r][c]));
  // Row counts the title row: Row 2 with a title selects grid row 1. A Row on the title or past
  // the end leaves the selection alone.
  if (v.Row >= static_cast<int>(first) && v.Row - static_cast<int>(first) < rows)
    grid_->selectRow(v.Row - static_cast<int>(first));
  memo_group_->setTitle(Binder::SuiteTextToQString(v.MemoGroupBox));
  const QString memo = Binder::ToMemoText(v.Memo);
  // setPlainText resets the cursor and scroll position, so an unchanged memo is left where the
  // user scrolled it.
  if (memo != memo_->toPlainText()) memo_->setPlainText(memo);
  max_->setText(Binder::SuiteTextToQString(v.MaxButton));
  min_->setText(Binder::SuiteTextToQString(v.MinButton));
  zero_->setText(Binder::SuiteTextToQString(v.ZeroButton));
  max_->setEnabled(v.MaxButtonEnabled);
  min_->setEnabled(v.MinButtonEnabled);
  zero_->setEnabled(v.ZeroButtonEnabled);
  auto_program_->setChecked(v.AutoProgramCheckBox);
  auto_program_->setEnabled(v.AutoProgramCheckBoxEnabled);
  auto_program_->setVisible(v.AutoProgramCheckBoxVisible);
  pushing_ = false;
}

void TDevCalibrateForm::PushValues() {
  const TDevCalibrateController::View& v = controller_.view;
  const size_t first = v.FixedRows > 0 ? 1 : 0;
  for (size_t r = first; r < v.StringGrid.size(); ++r) {
    // item() gives null for a row the last Push did not create; such a row is skipped.
    QTableWidgetItem* cell = grid_->item(static_cast<int>(r - first), 1);
    const QString text = Binder::SuiteTextToQString(v.StringGrid[r][1]);
    if (cell && cell->text() != text) cell->setText(text);
  }
  // A signal that stops or starts answering disables or enables its buttons.
  max_->setEnabled(v.MaxButtonEnabled);
  min_->setEnabled(v.MinButtonEnabled);
  zero_->setEnabled(v.ZeroButtonEnabled);
}

void TDevCalibrateForm::Handle(void (TDevCalibrateController::*handler)()) {
  if (pushing_) return;
  TDevCalibrateController::View& v = controller_.view;
  // Without a current cell currentRow is -1 and the view keeps its Row; otherwise grid row 2 under
  // a title becomes Row 3.
  if (grid_->currentRow() >= 0) v.Row = grid_->currentRow() + (v.FixedRows > 0 ? 1 : 0);
  // The checkbox has no connection of its own. Its state has to be read before the handler runs,
  // or the Push below would set it back to the old value.
  v.AutoProgramCheckBox = auto_program_->isChecked();
  (controller_.*handler)();
  Push();
  if (v.ModalResult != 0) done(v.ModalResult);
}

// Escape and the window's close box arrive here, not at the Cancel button, so the same controller
// method is run before closing.
void TDevCalibrateForm::reject() {
  controller_.Button6Click();
  done(controller_.view.ModalResult);
}

}  // namespace qv
