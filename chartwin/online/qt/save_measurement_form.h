// The dialog "Save or Discard Measurement" for a recording shown in a chart window: a thin form over
// SaveRecording. Controls by object name: "GroupBox1" with the memo "Comment", "SaveNewButton",
// "SaveAnalyzeButton", "DiscardButton", "CancelButton". File dialogs and message boxes go through
// the program's user interface services.
#pragma once

#include <QDialog>
#include <memory>

#include "chartwin/online/save_recording.h"

class QPlainTextEdit;
class QPushButton;

namespace qv::chartwin {

class TSaveMeasurementForm : public QDialog {
 public:
  TSaveMeasurementForm(SaveRecordingHost& host, tMeasurement& measurement, QWidget* parent = nullptr);
  SaveRecording& Rules() { return rules_; }
  // The variant offered while the chart window closes: "&Save" in place of Save & New, no Save &
  // Analyze.
  void SetClosing();

 private:
  void Run(bool (SaveRecording::*click)());

  SaveRecording rules_;
  QPlainTextEdit* comment_ = nullptr;
};

}  // namespace qv::chartwin
