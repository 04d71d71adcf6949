// Commands of the chart window's own menu entries: driving-test evaluations, scripts and documents.
#include <QDesktopServices>
#include <QUrl>

#include "chartwin/analysis/driving_tests.h"
#include "chartwin/window/qt/chart_form.h"
#include "gui/qt/binder.h"
#include "model/textdata/ini_file.h"
#include "platform/paths.h"

namespace qv::chartwin {

namespace {

// The markers of the chart's measurements, to tell whether an evaluation changed them.
std::string MarkerState(tKoraxChart& document) {
  std::string state;
  for (tTreeNode* node = document.FirstAtDepth(2); node != nullptr; node = node->NextAtSameDepth()) {
    for (const tSignalMarker& m : static_cast<tKoraxChartMeas*>(node)->Measurement->Markers) {
      state += m.Id + '\n' + std::to_string(m.Signal) + ' ' + std::to_string(m.Position) + ' ' +
               std::to_string(m.Type) + ' ' + std::to_string(m.Angle) + '\n' + m.Text + '\0';
    }
    state += '\1';
  }
  return state;
}

}  // namespace

void TKoraxChartForm::RunEvaluation(const std::string& command, const std::string& argument) {
  const EvaluationCommand what = ClassifyEvaluationCommand(command);
  switch (what.kind) {
    case EvaluationCommand::Kind::None:
      return;
    case EvaluationCommand::Kind::Traction: {
      IniFile definitions;
      definitions.Load(argument.c_str());
      chart::TQvChart& chart = chart_->Chart();
      const std::string before = MarkerState(*document_);
      const chart::MouseCursor saved = chart.GetMouseCursor();
      chart.SetMouseCursor(chart::MouseCursor::AppStart);
      EvaluateTraction(*document_, slots_->Control(), definitions, what.section);
      chart.SetMouseCursor(saved);
      // Markers are saved with the document: changed ones make it modified.
      if (MarkerState(*document_) != before) SetDocumentModified();
      return;
    }
    case EvaluationCommand::Kind::Script:
      if (FileExists(command)) services_.RunMenuScript(command);
      return;
    case EvaluationCommand::Kind::Open: {
      // The desktop's handler for the file, with the command as one name, never a shell command line.
      const QString text = gui::Binder::ToQString(command);
      QDesktopServices::openUrl(text.contains("://") ? QUrl(text) : QUrl::fromLocalFile(text));
      return;
    }
  }
}

void RunChartMenuEntry(const void* owner, const std::string& command, const std::string& menu_file) {
  if (owner == nullptr) return;
  // The owner is the chart window that added the entry; it takes its entries back when it goes.
  auto* form = static_cast<TKoraxChartForm*>(const_cast<void*>(owner));
  form->RunEvaluation(command, menu_file);
}

}  // namespace qv::chartwin
