// The save-or-discard dialog's rules for a recording taken over into the online measurement: the
// file dialog loop that refuses files it cannot write and files another document window has open,
// saves the whole document with the typed comment (an existing file is replaced only once the new
// one is complete), and then either drops the recording from the window (Save & New, Discard) or
// keeps it shown under its new name (Save & Analyze).
#pragma once

#include <optional>
#include <string>

#include "model/measurement/measurement.h"

namespace qv::chartwin {

class SaveRecordingHost {
 public:
  virtual ~SaveRecordingHost() = default;
  // The file dialog ("Save Measurement"), starting in the folder; nullopt when cancelled.
  virtual std::optional<std::string> AskFile(const std::string& folder) = 0;
  virtual void Error(const std::string& text, const std::string& caption) = 0;
  virtual bool Confirm(const std::string& text, const std::string& caption) = 0;
  // A document window other than the chart's has the file open (names compared without case).
  virtual bool OpenElsewhere(const std::string& file) = 0;
  // Saves the chart window's whole document into the file; false when that failed.
  virtual bool SaveDocument(const std::string& file) = 0;
  // The chart window: its file name (and caption), and dropping the recording.
  virtual void SetFileName(const std::string& file) = 0;
  virtual void DetachData() = 0;
};

// True when the file could be written: an existing file opens for writing (without being
// truncated), a new one's folder is writable. Nothing is changed either way.
bool CanWriteFile(const std::string& file);

class SaveRecording {
 public:
  SaveRecording(SaveRecordingHost& host, tMeasurement& measurement) : host_(host), measurement_(measurement) {}

  std::string Comment;  // the dialog's memo
  // The file dialog loop; false when the user cancelled it.
  bool SaveMeasurement();
  // Each returns true when the dialog closes.
  bool SaveNewButtonClick();
  bool SaveAnalyzeButtonClick();
  bool DiscardButtonClick();

 private:
  SaveRecordingHost& host_;
  tMeasurement& measurement_;
};

}  // namespace qv::chartwin
