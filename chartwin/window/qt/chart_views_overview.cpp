// The chart window's saved views dialog (View > Save..., F2) and its overview window (Diagram >
// Overview Window, Alt+F2).
#include <QAction>

#include "chartwin/window/qt/chart_form.h"
#include "chartwin/overview/qt/overview_form.h"
#include "chartwin/document/qt/saved_views_form.h"

namespace qv::chartwin {

void TKoraxChartForm::WireViewsAndOverview() {
  QAction* overview_item = MenuItem("OverviewMenuItem");
  overview_ = new TMiniChartForm(this, *document_, overview_item);
  if (QAction* save_view = MenuItem("SaveViewMenuItem")) {
    connect(save_view, &QAction::triggered, this, [this] { SaveViewItemClick(); });
    save_view->setEnabled(true);
  }
  if (overview_item != nullptr) {
    connect(overview_item, &QAction::triggered, this, [this] { OverviewMenuItemClick(); });
    overview_item->setEnabled(true);
  }
}

void TKoraxChartForm::SaveViewItemClick() {
  std::string stored_name;
  if (TSaveViewForm::Edit(document_model_.Views, this, &stored_name)) ViewsChanged(stored_name);
}

void TKoraxChartForm::ViewsChanged(const std::string& stored_name) {
  std::vector<tViewItem>& views = document_model_.Views;
  for (size_t k = 1; k < views.size(); ++k) {
    if (!stored_name.empty() && views[k].ViewName == stored_name) views_->StoreView(views[k]);
  }
  BuildViewMenu();
  document_model_.MarkModified();
  SetDocumentModified();
}

void TKoraxChartForm::OverviewMenuItemClick() {
  if (overview_ == nullptr) return;
  // The item's check mark follows the overview's showing and hiding, not the click.
  if (overview_->isVisible()) {
    overview_->hide();
  } else {
    overview_->show();
  }
}

}  // namespace qv::chartwin
