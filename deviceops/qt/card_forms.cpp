#include "deviceops/qt/card_forms.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include "gui/qt/binder.h"
#include "gui/qt/form_widgets.h"
#include "gui/qt/modal_display.h"
#include "gui/qt/scrolling_hint.h"

namespace qv {
namespace {

using gui::Binder;
using gui::Named;

QPushButton* Button(QWidget* parent, const char* name) {
  auto* button = Named<QPushButton>(name, parent);
  button->setAutoDefault(false);
  return button;
}

// The list of cards: it asks for no more than its minimum height, so that the window starts small
// enough for a small screen, and grows with the window.
class CardList : public QListWidget {
 public:
  using QListWidget::QListWidget;
  QSize sizeHint() const override { return {QListWidget::sizeHint().width(), minimumHeight()}; }
};

QListWidget* MakeList(QWidget* parent, int width) {
  auto* list = new CardList(parent);
  list->setObjectName("ListBox");
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setMinimumSize(width, 100);
  return list;
}

QLabel* AddHint(QBoxLayout* layout, QWidget* list, QWidget* parent) {
  auto* hint = Named<QLabel>("HintLabel", parent);
  new gui::ScrollingHint(layout, list, hint, parent);
  return hint;
}

}  // namespace

// ---- shared -------------------------------------------------------------------------------------------

CardForm::CardForm(CardListPresenter& presenter, QWidget* owner) : QDialog(owner), presenter_(presenter) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  timer_.setInterval(kCardDialogTimerInterval);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

CardForm::~CardForm() = default;

void CardForm::Bind(QListWidget* list, std::function<void()> list_click) {
  binder_ = std::make_unique<Binder>(*this, presenter_.view);
  connect(list, &QListWidget::itemClicked, this, [this, list, list_click] {
    Handle([this, list, list_click] {
      presenter_.view["ListBox"].item_index = list->currentRow();
      list_click();
    });
  });
  // A row chosen with the keys is the chosen entry as well: the next push must not take it back.
  binder_->OnUserSelect("ListBox", [this, list_click] { Handle(list_click); });
  binder_->Push();
}

void CardForm::Handle(const std::function<void()>& handler) {
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
    presenter_.focus_owner = focused->objectName().toStdString();
  else
    presenter_.focus_owner.clear();
  Take();
  handler();
  binder_->Push();
  KeepContentsWhole();
  if (presenter_.timer_enabled && !timer_.isActive()) timer_.start();
  if (presenter_.modal_result != 0) {
    timer_.stop();
    done(presenter_.modal_result);
  }
}

void CardForm::StartShowing(const std::function<void()>& form_show) {
  if (shown_) return;
  shown_ = true;
  Handle(form_show);
  // The starting size: as wide as the controls like within two thirds of the screen, as high as they
  // need at that width within the screen with room for the title bar.
  QLayout* box = layout();
  const QRect area = screen()->availableGeometry();
  const int width = std::clamp(box->totalSizeHint().width(), minimumWidth(), std::max(minimumWidth(), area.width() * 2 / 3));
  resize(width, minimumHeight());
  box->activate();
  const int limit = gui::ScreenHeightLimit(*this);
  resize(width, std::clamp(box->totalSizeHint().height(), minimumHeight(), std::max(minimumHeight(), limit)));
}

void CardForm::KeepContentsWhole() {
  // Each control at least as large as it needs (the hint four lines, it scrolls), within the screen;
  // when the hint comes or grows, the window grows to show it whole as far as the screen allows and
  // stays on it.
  QLayout* box = layout();
  box->invalidate();
  box->activate();
  const QSize smallest = box->totalMinimumSize();
  setMinimumSize(smallest.width(), std::min(smallest.height(), gui::ScreenHeightLimit(*this)));
  if (shown_) gui::GrowWithinScreen(*this, box->totalSizeHint().height());
}

void CardForm::reject() {
  timer_.stop();
  presenter_.CancelButtonClick();
  QDialog::done(presenter_.modal_result);
}

int CardForm::ShowModal() { return gui::ExecModal(*this); }

// ---- "Select CF Card" ---------------------------------------------------------------------------------

TCopyToCfCardForm::TCopyToCfCardForm(Document& document, TreeNode* selected, CardDialogServices services,
                                     QWidget* owner)
    : CardForm(presenter_, owner), presenter_(document, selected, std::move(services)) {
  setObjectName("CopyToCfCardForm");
  auto* layout = new QVBoxLayout(this);
  QListWidget* list = MakeList(this, 280);
  layout->addWidget(list, 1);
  AddHint(layout, list, this);
  layout->addWidget(Named<QCheckBox>("EjectCheckBox", this));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  QPushButton* ok = Button(this, "OkButton");
  QPushButton* refresh = Button(this, "RefreshButton");
  QPushButton* cancel = Button(this, "CancelButton");
  for (QPushButton* button : {ok, refresh, cancel}) buttons->addWidget(button);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { Handle([this] { presenter_.OkButtonClick(); }); });
  connect(refresh, &QPushButton::clicked, this, [this] { Handle([this] { presenter_.RefreshButtonClick(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  Bind(list, [this] { presenter_.ListBoxClick(); });
  binder_->OnUser("EjectCheckBox", {});
}

void TCopyToCfCardForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  StartShowing([this] { presenter_.FormShow(); });
}

// ---- "Save Measurement from CF Card" -----------------------------------------------------------------

TWriteFromCfCardForm::TWriteFromCfCardForm(CardMainWindowServices main_window, CardDialogServices services,
                                           QWidget* owner)
    : CardForm(presenter_, owner), presenter_(std::move(main_window), std::move(services)) {
  setObjectName("WriteFromCfCardForm");
  auto* layout = new QVBoxLayout(this);
  auto* measurement = Named<QGroupBox>("GroupBox1", this);
  auto* measurement_layout = new QVBoxLayout(measurement);
  QListWidget* list = MakeList(measurement, 360);
  measurement_layout->addWidget(list, 1);
  AddHint(measurement_layout, list, measurement);
  measurement_layout->addWidget(Named<QCheckBox>("AutoRemoveCheckBox", measurement));
  measurement_layout->addWidget(Named<QCheckBox>("EjectCheckBox", measurement));
  layout->addWidget(measurement, 1);
  auto* comment = Named<QGroupBox>("GroupBox2", this);
  auto* comment_layout = new QVBoxLayout(comment);
  memo_ = Named<QPlainTextEdit>("Memo", comment);
  // Three lines: the comment box grows no further, the list takes what the window gives.
  memo_->setFixedHeight(memo_->fontMetrics().lineSpacing() * 3 + 2 * memo_->frameWidth() + 8);
  comment_layout->addWidget(memo_);
  layout->addWidget(comment);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  QPushButton* ok = Button(this, "OkButton");
  QPushButton* refresh = Button(this, "RefreshButton");
  QPushButton* remove = Button(this, "DeleteButton");
  QPushButton* cancel = Button(this, "CancelButton");
  for (QPushButton* button : {ok, refresh, remove, cancel}) buttons->addWidget(button);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { Handle([this] { presenter_.OkButtonClick(); }); });
  connect(refresh, &QPushButton::clicked, this, [this] { Handle([this] { presenter_.RefreshButtonClick(); }); });
  connect(remove, &QPushButton::clicked, this, [this] { Handle([this] { presenter_.DeleteButtonClick(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  Bind(list, [this] { presenter_.ListBoxClick(); });
  binder_->OnUser("AutoRemoveCheckBox", {});
  binder_->OnUser("EjectCheckBox", {});
}

void TWriteFromCfCardForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  StartShowing([this] { presenter_.FormShow(); });
}

void TWriteFromCfCardForm::Take() { presenter_.view["Memo"].text = Binder::FromMemoText(memo_->toPlainText()); }

}  // namespace qv
