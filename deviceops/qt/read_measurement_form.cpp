#include "deviceops/qt/read_measurement_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include "gui/qt/binder.h"
#include "gui/qt/form_widgets.h"

namespace qv {

using gui::Binder;
using gui::Make;

namespace {

TDevReadMeasurementForm::ModalRunner& Runner() {
  static TDevReadMeasurementForm::ModalRunner runner;
  return runner;
}

}  // namespace

TDevReadMeasurementForm::ModalRunner TDevReadMeasurementForm::SetModalRunner(ModalRunner runner) {
  ModalRunner previous = std::move(Runner());
  Runner() = std::move(runner);
  return previous;
}

int TDevReadMeasurementForm::ExecModal() {
  if (!Runner()) return exec();
  show();
  const int result = Runner()(*this);
  hide();
  return result;
}

TDevReadMeasurementForm::TDevReadMeasurementForm(DriverDirectory& directory, LoggerClient& client,
                                                 const tReadMeasurementHooks& hooks, QWidget* owner)
    : QDialog(owner), controller_(directory, client) {
  setObjectName("DevReadMeasurementForm");
  setWindowTitle("Save Measurement");
  setFixedSize(538, 289);

  auto* hardware = Make<QGroupBox>(this, "GroupBox1", 8, 4, 180, 150);
  hardware->setTitle("&Hardware");
  list_ = Make<QListWidget>(hardware, "DeviceListBox", 8, 20, 164, 122);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);

  auto* info_group = Make<QGroupBox>(this, "GroupBox2", 196, 4, 334, 150);
  notebook_ = Make<QStackedWidget>(info_group, "Notebook", 8, 12, 318, 132);
  notebook_->setEnabled(false);
  auto* empty = new QWidget;
  empty->setObjectName("Empty");
  notebook_->addWidget(empty);
  auto* info = new QWidget;
  info->setObjectName("Info");
  notebook_->addWidget(info);
  Make<QLabel>(info, "Label1", 4, 4, 80, 17, "Settings:");
  par_file_name_ = Make<QLabel>(info, "ParFileName", 90, 4, 220, 17);
  Make<QLabel>(info, "Label2", 4, 26, 80, 17, "Memory:");
  percentage_ = Make<QLabel>(info, "Percentage", 90, 26, 40, 17, "100");
  percentage_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Make<QLabel>(info, "Label4", 134, 26, 30, 17, "% of");
  max_rec_size_ = Make<QLabel>(info, "MaxRecSize", 168, 26, 50, 17, "8192");
  max_rec_size_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Make<QLabel>(info, "Label3", 222, 26, 30, 17, "KB");
  measurements_label_ = Make<QLabel>(info, "MeasurementsLabel", 4, 48, 120, 17, "Sub-measurements:");
  measurements_ = Make<QLabel>(info, "Measurements", 130, 48, 80, 17, "1/1");
  measurements_label_->hide();
  measurements_->hide();
  already_saved_ = Make<QCheckBox>(info, "MeasurementAlreadySaved", 4, 72, 300, 19, "Measurement already been saved");
  finished_ = Make<QCheckBox>(info, "MeasurementFinished", 4, 96, 300, 19, "Measurement stopped");

  auto* one_file_group = Make<QGroupBox>(this, "GroupBox4", 8, 158, 180, 40);
  one_file_ = Make<QCheckBox>(one_file_group, "OneFileCheckBox", 8, 14, 168, 19, "All sub-measurements in one file");
  one_file_->setChecked(true);
  one_file_->hide();

  auto* comment_group = Make<QGroupBox>(this, "GroupBox3", 196, 158, 334, 88);
  comment_group->setTitle("Measurement &Comment");
  comment_ = Make<QPlainTextEdit>(comment_group, "Comment", 8, 18, 318, 62);
  comment_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  update_ = Make<QPushButton>(this, "UpdateButton", 8, 254, 96, 27, "&Update");
  read_ = Make<QPushButton>(this, "ReadButton", 112, 254, 96, 27, "&Save as...");
  clear_ = Make<QPushButton>(this, "ClearButton", 216, 254, 104, 27, "&Erase Measurem.");
  search_ = Make<QPushButton>(this, "SearchButton", 328, 254, 96, 27, "Search &logger");
  close_ = Make<QPushButton>(this, "Button3", 432, 254, 96, 27, "Close");
  for (QPushButton* b : {update_, read_, clear_, search_, close_}) b->setAutoDefault(false);

  setTabOrder(list_, notebook_);
  setTabOrder(notebook_, one_file_);
  setTabOrder(one_file_, comment_);
  setTabOrder(comment_, update_);
  setTabOrder(update_, read_);
  setTabOrder(read_, clear_);
  setTabOrder(clear_, search_);
  setTabOrder(search_, close_);

  connect(list_, &QListWidget::itemClicked, this,
          [this] { Handle(&TDevReadMeasurementController::DeviceListBoxClick); });
  connect(update_, &QPushButton::clicked, this, [this] { Handle(&TDevReadMeasurementController::UpdateButtonClick); });
  connect(read_, &QPushButton::clicked, this, [this] { Handle(&TDevReadMeasurementController::ReadButtonClick); });
  connect(clear_, &QPushButton::clicked, this, [this] { Handle(&TDevReadMeasurementController::ClearButtonClick); });
  connect(search_, &QPushButton::clicked, this, [this] {
    search_->setEnabled(false);
    Handle(&TDevReadMeasurementController::SearchButtonClick);
  });
  connect(close_, &QPushButton::clicked, this, [this] { Handle(&TDevReadMeasurementController::Button3Click); });

  controller_.Hooks = hooks;
  controller_.Hooks.ListRefreshed = [this, next = hooks.ListRefreshed] {
    Push();
    if (next) next();
  };
  controller_.FormCreate();
  Push();
}

TDevReadMeasurementForm::~TDevReadMeasurementForm() {
  controller_.CloseDevice();
  controller_.FormDestroy();
}

void TDevReadMeasurementForm::Push() {
  pushing_ = true;
  const TDevReadMeasurementController::View& v = controller_.view;
  list_->clear();
  for (const std::string& line : v.DeviceListBox) list_->addItem(Binder::ToQString(line));
  list_->setCurrentRow(v.ItemIndex);
  update_->setEnabled(v.UpdateButton);
  read_->setEnabled(v.ReadButton);
  clear_->setEnabled(v.ClearButton);
  search_->setEnabled(v.SearchButton);
  notebook_->setCurrentIndex(v.NotebookPage == "Info" ? 1 : 0);
  one_file_->setVisible(v.OneFileCheckBoxVisible);
  one_file_->setChecked(v.OneFileCheckBox);
  const tLoggerMemoryDescription& d = controller_.Description;
  par_file_name_->setText(Binder::ToQString(d.ParFileNameText));
  percentage_->setText(QString::number(d.FillPercentage));
  max_rec_size_->setText(QString::number(d.CapacityKB));
  measurements_label_->setVisible(d.MeasurementsVisible);
  measurements_->setVisible(d.MeasurementsVisible);
  measurements_->setText(Binder::ToQString(d.MeasurementsText));
  already_saved_->setChecked(d.MeasurementAlreadySaved);
  finished_->setChecked(d.MeasurementFinished);
  finished_->setVisible(d.MeasurementFinishedVisible);
  if (Binder::FromMemoText(comment_->toPlainText()) != v.Comment)
    comment_->setPlainText(Binder::ToMemoText(v.Comment));
  pushing_ = false;
}

void TDevReadMeasurementForm::Take() {
  TDevReadMeasurementController::View& v = controller_.view;
  v.ItemIndex = list_->currentRow();
  v.Comment = Binder::FromMemoText(comment_->toPlainText());
  v.OneFileCheckBox = one_file_->isChecked();
}

void TDevReadMeasurementForm::Handle(void (TDevReadMeasurementController::*command)()) {
  if (pushing_) return;
  Take();
  (controller_.*command)();
  Push();
  if (controller_.view.ModalResult != 0) done(controller_.view.ModalResult);
}

void TDevReadMeasurementForm::reject() {
  controller_.Button3Click();
  done(controller_.view.ModalResult);
}

}  // namespace qv
