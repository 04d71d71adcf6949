/*
 * Shows the recording's comment for editing and passes the chosen button on to the save rules. The
 * save and discard buttons go through Run, which hands over the edited comment and closes the
 * dialog only if the rule agrees.
 */
#include "chartwin/online/qt/save_measurement_form.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/qt/binder.h"

namespace qv::chartwin {

TSaveMeasurementForm::TSaveMeasurementForm(SaveRecordingHost& host, tMeasurement& measurement, QWidget* parent)
    : QDialog(parent), rules_(host, measurement) {
  setWindowTitle("Save or Discard Measurement");
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox("Measurement &Comment", this);
  group->setObjectName("GroupBox1");
  auto* group_layout = new QVBoxLayout(group);
  comment_ = new QPlainTextEdit(group);
  comment_->setObjectName("Comment");
  comment_->setPlainText(gui::Binder::ToMemoText(measurement.Comment));
  group_layout->addWidget(comment_);
  layout->addWidget(group);
  auto* buttons = new QHBoxLayout;
  auto button = [this, buttons](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(name);
    buttons->addWidget(b);
    return b;
  };
  // In a caption "&&" shows one ampersand, while a single "&" marks the shortcut letter.
  QPushButton* save_new = button("SaveNewButton", "&Save && New Measurement...");
  save_new->setDefault(true);
  QPushButton* analyze = button("SaveAnalyzeButton", "Save && &Analyze...");
  QPushButton* discard = button("DiscardButton", "&Discard");
  QPushButton* cancel = button("CancelButton", "Cancel");
  layout->addLayout(buttons);
  connect(save_new, &QPushButton::clicked, this, [this] { Run(&SaveRecording::SaveNewButtonClick); });
  connect(analyze, &QPushButton::clicked, this, [this] { Run(&SaveRecording::SaveAnalyzeButtonClick); });
  connect(discard, &QPushButton::clicked, this, [this] { Run(&SaveRecording::DiscardButtonClick); });
  // Cancel bypasses Run, so an edited comment is not handed to the rules.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // With no samples there is nothing to save or discard, and only Cancel stays enabled.
  if (measurement.SampleCount == 0) {
    save_new->setDefault(false);
    for (QPushButton* b : {save_new, analyze, discard}) b->setEnabled(false);
  }
}

// Finds the buttons by the object names given in the constructor; the names must stay the same in
// both places.
void TSaveMeasurementForm::SetClosing() {
  findChild<QPushButton*>("SaveNewButton")->setText("&Save");
  findChild<QPushButton*>("SaveAnalyzeButton")->setVisible(false);
}

// The comment is copied first, because the rule called next may need it. On false the dialog stays
// open for another choice.
void TSaveMeasurementForm::Run(bool (SaveRecording::*click)()) {
  rules_.Comment = gui::Binder::FromMemoText(comment_->toPlainText());
  if ((rules_.*click)()) accept();
}

}  // namespace qv::chartwin
