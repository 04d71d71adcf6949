/*
 * Builds the "Save Measurement" window and keeps its widgets in step with the controller's view. A
 * button or list click goes through Handle: Take copies the selected row into the view, the
 * controller's command runs, Push redraws the widgets, and a nonzero modal result closes the
 * window. The comment and the one-file box write to the view at each edit instead. The controller
 * can also cause a redraw through the ListRefreshed hook and a delayed read through
 * ReadAgainLater. All these paths share pushing_, which holds back handlers while Push changes the
 * widgets.
 */
#include "deviceops/qt/read_measurement_form.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include "gui/qt/binder.h"
#include "gui/qt/form_widgets.h"
#include "gui/qt/modal_display.h"

namespace qv {

using gui::Binder;

int TDevReadMeasurementForm::ExecModal() { return gui::ExecModal(*this); }

TDevReadMeasurementForm::TDevReadMeasurementForm(DriverDirectory& directory, LoggerClient& client,
                                                 const tReadMeasurementHooks& hooks, QWidget* owner)
    : QDialog(owner), controller_(directory, client) {
  setObjectName("DevReadMeasurementForm");
  setWindowTitle("Save Measurement");
  // A control with its object name and, where it has one, its text; the layouts place them.
  const auto named = [](auto* widget, const char* name, const char* text = nullptr) {
    widget->setObjectName(QString::fromLatin1(name));
    // Decided at compile time for each widget type. A QGroupBox has setTitle but no setText, so a
    // text passed for one would be dropped; the group titles are set separately.
    if constexpr (requires { widget->setText(QString()); }) {
      if (text) widget->setText(QString::fromLatin1(text));
    }
    return widget;
  };

  auto* hardware = named(new QGroupBox, "GroupBox1");
  hardware->setTitle("&Hardware");
  list_ = named(new QListWidget, "DeviceListBox");
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  (new QVBoxLayout(hardware))->addWidget(list_);
  // Says why the logger list is empty and what to do, or that a search runs: across the dialog,
  // above the buttons.
  hint_ = named(new QLabel, "Hint");
  hint_->setWordWrap(true);
  hint_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* info_group = named(new QGroupBox, "GroupBox2");
  notebook_ = named(new QStackedWidget, "Notebook");
  // Disabling the stack disables the pages inside it, so the check boxes there only show the
  // logger's state and the user cannot change them.
  notebook_->setEnabled(false);
  (new QVBoxLayout(info_group))->addWidget(notebook_);
  // The order of adding counts: the blank page becomes index 0 and "Info" index 1, the numbers
  // Push uses.
  notebook_->addWidget(named(new QWidget, "Empty"));
  auto* info = named(new QWidget, "Info");
  notebook_->addWidget(info);
  par_file_name_ = named(new QLabel, "ParFileName");
  // This number and the other sample values below are replaced by the Push at the end of the
  // constructor.
  percentage_ = named(new QLabel, "Percentage", "100");
  percentage_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  max_rec_size_ = named(new QLabel, "MaxRecSize", "8192");
  max_rec_size_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  measurements_label_ = named(new QLabel, "MeasurementsLabel", "Sub-measurements:");
  measurements_ = named(new QLabel, "Measurements", "1/1");
  already_saved_ = named(new QCheckBox, "MeasurementAlreadySaved", "Measurement already been saved");
  finished_ = named(new QCheckBox, "MeasurementFinished", "Measurement stopped");
  auto* memory = new QHBoxLayout;
  memory->addWidget(percentage_);
  memory->addWidget(named(new QLabel, "Label4", "% of"));
  memory->addWidget(max_rec_size_);
  memory->addWidget(named(new QLabel, "Label3", "KB"));
  memory->addStretch();
  auto* info_layout = new QGridLayout(info);
  info_layout->setContentsMargins(0, 0, 0, 0);
  info_layout->addWidget(named(new QLabel, "Label1", "Settings:"), 0, 0);
  info_layout->addWidget(par_file_name_, 0, 1);
  info_layout->addWidget(named(new QLabel, "Label2", "Memory:"), 1, 0);
  info_layout->addLayout(memory, 1, 1);
  info_layout->addWidget(measurements_label_, 2, 0);
  info_layout->addWidget(measurements_, 2, 1);
  info_layout->addWidget(already_saved_, 3, 0, 1, 2);
  info_layout->addWidget(finished_, 4, 0, 1, 2);
  // Row 5 is empty and takes the spare height, which keeps rows 0 to 4 together at the top.
  info_layout->setRowStretch(5, 1);
  info_layout->setColumnStretch(1, 1);
  measurements_label_->hide();
  measurements_->hide();

  auto* one_file_group = named(new QGroupBox, "GroupBox4");
  one_file_ = named(new QCheckBox, "OneFileCheckBox", "All sub-measurements in one file");
  // The toggled signal is not connected yet, so this does not reach the view; the first Push sets
  // the box from the view.
  one_file_->setChecked(true);
  one_file_->hide();
  (new QVBoxLayout(one_file_group))->addWidget(one_file_);

  auto* comment_group = named(new QGroupBox, "GroupBox3");
  comment_group->setTitle("Measurement &Comment");
  comment_ = named(new QPlainTextEdit, "Comment");
  comment_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  (new QVBoxLayout(comment_group))->addWidget(comment_);

  update_ = named(new QPushButton, "UpdateButton", "&Update");
  read_ = named(new QPushButton, "ReadButton", "&Save as...");
  clear_ = named(new QPushButton, "ClearButton", "&Erase Measurem.");
  search_ = named(new QPushButton, "SearchButton", "Search &logger");
  close_ = named(new QPushButton, "Button3", "Close");
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {update_, read_, clear_, search_}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(close_);

  auto* layout = new QGridLayout(this);
  layout->addWidget(hardware, 0, 0);
  layout->addWidget(info_group, 0, 1);
  layout->addWidget(one_file_group, 1, 0);
  layout->addWidget(comment_group, 1, 1);
  layout->addWidget(hint_, 2, 0, 1, 2);
  layout->addLayout(buttons, 3, 0, 1, 2);
  // Column 0 has no stretch, so extra width goes to the info and the comment. Height is shared 2
  // to 1 between rows 0 and 1 as far as their minimum sizes allow, while the hint and the buttons
  // keep their own height.
  layout->setColumnStretch(1, 2);
  layout->setRowStretch(0, 2);
  layout->setRowStretch(1, 1);
  // The original size is the starting size; the layouts grow the window where the texts need more.
  resize(538, 289);
  // Push buttons in a QDialog are auto-default, so Return could otherwise press one of them.
  for (QPushButton* b : {update_, read_, clear_, search_, close_}) b->setAutoDefault(false);

  setTabOrder(list_, notebook_);
  setTabOrder(notebook_, one_file_);
  setTabOrder(one_file_, comment_);
  setTabOrder(comment_, update_);
  setTabOrder(update_, read_);
  setTabOrder(read_, clear_);
  setTabOrder(clear_, search_);
  setTabOrder(search_, close_);

  // itemClicked comes from the user's click and not from setCurrentRow, so the selection Push
  // makes does not run the command.
  connect(list_, &QListWidget::itemClicked, this,
          [this] { Handle(&TDevReadMeasurementController::DeviceListBoxClick); });
  connect(update_, &QPushButton::clicked, this, [this] { Handle(&TDevReadMeasurementController::UpdateButtonClick); });
  connect(read_, &QPushButton::clicked, this, [this] { Handle(&TDevReadMeasurementController::ReadButtonClick); });
  connect(clear_, &QPushButton::clicked, this, [this] { Handle(&TDevReadMeasurementController::ClearButtonClick); });
  connect(search_, &QPushButton::clicked, this, [this] {
    // Greyed out before the command starts; the Push in Handle then sets the button from the view.
    search_->setEnabled(false);
    Handle(&TDevReadMeasurementController::SearchButtonClick);
  });
  connect(close_, &QPushButton::clicked, this, [this] { Handle(&TDevReadMeasurementController::Button3Click); });
  // The comment and the one-file box are the user's: each edit reaches the view at once, so a
  // refresh the user did not start (a search's end, the list's change, a logger read again) shows
  // them as typed and the controller acts on them.
  // The comment is stored in the documents' 8-bit code page: a character it cannot hold is refused.
  Binder::KeepStorable(*comment_);
  connect(comment_, &QPlainTextEdit::textChanged, this, [this] {
    // While Push fills the box, the text comes from the view and must not be written back to it.
    if (!pushing_) controller_.view.Comment = Binder::FromMemoText(comment_->toPlainText());
  });
  connect(one_file_, &QCheckBox::toggled, this, [this](bool on) {
    if (!pushing_) controller_.view.OneFileCheckBox = on;
  });

  // Set before FormCreate runs, so that a refresh or a delayed read it asks for is already served.
  controller_.Hooks = hooks;
  // The window is redrawn before the caller's own hook runs, so that hook finds the widgets up to
  // date.
  controller_.Hooks.ListRefreshed = [this, next = hooks.ListRefreshed] {
    Push();
    if (next) next();
  };
  // Once a second: the device manager's check of a port takes a second or a few. What the user
  // typed or chose meanwhile is taken first.
  if (!controller_.Hooks.ReadAgainLater) {
    controller_.Hooks.ReadAgainLater = [this](std::function<void()> read) {
      // With the form as the timer's context, a read still waiting when the form is destroyed is
      // dropped and cannot reach a dead controller.
      QTimer::singleShot(1000, this, [this, read = std::move(read)] {
        // In the middle of a Push the list may be half filled, and Take would store the wrong row.
        if (pushing_) return;
        Take();
        read();
      });
    };
  }
  controller_.FormCreate();
  Push();
}

// Runs however the window was closed. The device is closed before FormDestroy, and the controller,
// being a member, is still alive for both calls.
TDevReadMeasurementForm::~TDevReadMeasurementForm() {
  controller_.CloseDevice();
  controller_.FormDestroy();
}

void TDevReadMeasurementForm::Push() {
  // Clearing the list, setting the boxes and replacing the comment all emit signals; the flag
  // stays set until the last widget is written, so that no handler acts on a half-shown view.
  pushing_ = true;
  const TDevReadMeasurementController::View& v = controller_.view;
  list_->clear();
  for (const std::string& line : v.DeviceListBox) list_->addItem(Binder::SuiteTextToQString(line));
  // An index of -1 selects no row, and currentRow gives Take the same -1 when nothing is current.
  list_->setCurrentRow(v.ItemIndex);
  update_->setEnabled(v.UpdateButton);
  read_->setEnabled(v.ReadButton);
  clear_->setEnabled(v.ClearButton);
  search_->setEnabled(v.SearchButton);
  hint_->setText(Binder::SuiteTextToQString(v.Hint));
  hint_->setVisible(!v.Hint.empty());
  // A wrapped label's height depends on its text and its width, so it is fitted here for a new
  // text and in resizeEvent for a new width.
  gui::FitWrappedLabel(*this, *hint_);
  // A page name other than "Info" shows the blank page.
  notebook_->setCurrentIndex(v.NotebookPage == "Info" ? 1 : 0);
  one_file_->setVisible(v.OneFileCheckBoxVisible);
  one_file_->setChecked(v.OneFileCheckBox);
  const tLoggerMemoryDescription& d = controller_.Description;
  par_file_name_->setText(Binder::SuiteTextToQString(d.ParFileNameText));
  percentage_->setText(QString::number(d.FillPercentage));
  max_rec_size_->setText(QString::number(d.CapacityKB));
  measurements_label_->setVisible(d.MeasurementsVisible);
  measurements_->setVisible(d.MeasurementsVisible);
  measurements_->setText(Binder::SuiteTextToQString(d.MeasurementsText));
  already_saved_->setChecked(d.MeasurementAlreadySaved);
  finished_->setChecked(d.MeasurementFinished);
  finished_->setVisible(d.MeasurementFinishedVisible);
  // setPlainText would put the cursor at the start and clear the undo history. Typed text has
  // already reached the view through textChanged, so the two are equal on a refresh and the user
  // can go on typing undisturbed.
  if (Binder::FromMemoText(comment_->toPlainText()) != v.Comment)
    comment_->setPlainText(Binder::ToMemoText(v.Comment));
  pushing_ = false;
}

// Only the row has to be fetched; the comment and the one-file box are in the view already.
void TDevReadMeasurementForm::Take() { controller_.view.ItemIndex = list_->currentRow(); }

void TDevReadMeasurementForm::Handle(void (TDevReadMeasurementController::*command)()) {
  if (pushing_) return;
  Take();
  (controller_.*command)();
  Push();
  // A result of 0 leaves the window open for the next command.
  if (controller_.view.ModalResult != 0) done(controller_.view.ModalResult);
}

void TDevReadMeasurementForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  gui::FitWrappedLabel(*this, *hint_);
}

// Esc and the window's close button arrive here and count as a press of Close. The controller sets
// the result first, so done returns its value and not QDialog's 0.
void TDevReadMeasurementForm::reject() {
  controller_.Button3Click();
  done(controller_.view.ModalResult);
}

}  // namespace qv
