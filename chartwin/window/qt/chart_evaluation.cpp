// Commands of the chart window's own menu entries: driving-test evaluations, scripts and documents.
#include <QDesktopServices>
#include <QUrl>
#include <memory>

#include "chartwin/analysis/driving_tests.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/window/qt/chart_tools.h"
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
      // One command whose work grows with the samples at a time: nothing changes while another works.
      if (!tools_->ReadyForCommand()) return;
      IniFile definitions;
      definitions.Load(argument.c_str());
      auto before = std::make_shared<std::string>(MarkerState(*document_));
      // Markers are saved with the document: changed ones make it modified.
      auto modified = [this, before] {
        if (MarkerState(*document_) != *before) SetDocumentModified();
      };
      std::shared_ptr<PreparedEvaluation> evaluation =
          PrepareTraction(*document_, slots_->Control(), definitions, what.section);
      if (evaluation && evaluation->OwnSources()) {
        // The speeds are read and searched on the window's worker while the window stays with the user;
        // the markers found are written here once it is through.
        tools_->RunCommand(
            {"Evaluating driving test...", "The driving-test evaluation is still running. Please wait until it ends.",
             "Driving-test evaluation"},
            [evaluation](const std::atomic<bool>& stop, std::atomic<double>& share) {
              SearchEvaluation(*evaluation, stop, share);
            },
            [this, evaluation, modified] {
              ApplyEvaluation(*evaluation, *document_);
              modified();
            });
        modified();
        return;
      }
      if (evaluation) {
        // Only the chart's own sources give the speeds: they are searched here.
        chart::TQvChart& chart = chart_->Chart();
        const chart::MouseCursor saved = chart.GetMouseCursor();
        chart.SetMouseCursor(chart::MouseCursor::AppStart);
        const std::atomic<bool> stop{false};
        std::atomic<double> share{0};
        SearchEvaluation(*evaluation, stop, share);
        ApplyEvaluation(*evaluation, *document_);
        chart.SetMouseCursor(saved);
      }
      modified();
      return;
    }
    case EvaluationCommand::Kind::Script:
      if (FileExists(command)) services_.RunMenuScript(command);
      return;
    case EvaluationCommand::Kind::Open: {
      // The desktop's handler for the file, with the command as one name, never a shell command line.
      const QString text = gui::Binder::FileNameToQString(command);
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
