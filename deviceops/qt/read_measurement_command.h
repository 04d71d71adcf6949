// The main window's "Save Measurement" command: the read-measurement window on the device manager's
// loggers, shown modally. This header brings nothing of the read-out, so that windows built with
// Qt's keywords can include it.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace qv {

class Document;
class DriverDirectory;

// What the window needs of the main window.
struct tReadMeasurementWindowServices {
  // Closes a document window showing that file, without a question.
  std::function<void(const std::string& file)> CloseDocumentWindow;
  // Opens the file in a document window, reusing one of the same file.
  std::function<void(const std::string& file)> OpenDocument;
  // The open document of that file (for its automatic calculations), or null.
  std::function<Document*(const std::string& file)> FindDocument;
  // Runs the configured "ReadMeasurement" script on a document saved with that request (the
  // program's script host); empty: no script runs.
  std::function<void(const std::string& script, const std::string& document_file, Document& document)> RunScript;
};

// Shows the window modally over owner; the loggers are those of the add-device lists, reached
// through the device manager's client library.
void ExecReadMeasurementForm(DriverDirectory& directory, const tReadMeasurementWindowServices& services,
                             QWidget* owner);

}  // namespace qv
