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
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "gui/qt/binder.h"
#include "gui/qt/form_widgets.h"
#include "gui/qt/modal_display.h"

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

// The hint below the list, in a frameless area that scrolls when the window is too low for all of
// it: the folders it names may be many and long. It asks for the height the whole hint needs at its
// width, and at least four lines of it; it shows and hides with the hint, and while it shows it takes
// the room the (then empty) list would grow into.
class HintArea : public QScrollArea {
 public:
  HintArea(QBoxLayout* layout, QWidget* list, QWidget* parent, QLabel* hint)
      : QScrollArea(parent), layout_(layout), list_(list), hint_(hint) {
    setObjectName("HintArea");
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hint_->setWordWrap(true);
    hint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidget(hint_);
    // The hint reads as part of the window, as it did without the area.
    hint_->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // The area follows the hint's visibility, which the binder sets; both start hidden (setting the
    // widget showed the hint).
    hint_->hide();
    setVisible(false);
    hint_->installEventFilter(this);
  }

  QSize sizeHint() const override {
    const int width = std::max(hint_->sizeHint().width(), 100);
    return {width, WholeHeight(isVisible() && this->width() > 0 ? this->width() : width)};
  }
  QSize minimumSizeHint() const override {
    const int lines = hint_->fontMetrics().lineSpacing() * 4;
    return {100, std::min(WholeHeight(width() > 0 ? width() : 100), lines)};
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == hint_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
      const bool shown = !hint_->isHidden();
      setVisible(shown);
      layout_->setStretchFactor(list_, shown ? 0 : 1);
      layout_->setStretchFactor(this, shown ? 1 : 0);
    }
    return QScrollArea::eventFilter(watched, event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    // The height the hint needs follows the width.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
  }

 private:
  // The height of the whole hint at the area's width, less the scroll bar's (that it then needs none).
  int WholeHeight(int width) const {
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return hint_->heightForWidth(std::max(1, width - 2 * frameWidth() - bar));
  }

  QBoxLayout* layout_;
  QWidget* list_;
  QLabel* hint_;
};

QLabel* AddHint(QBoxLayout* layout, QWidget* list, QWidget* parent) {
  auto* hint = Named<QLabel>("HintLabel", parent);
  layout->addWidget(new HintArea(layout, list, parent, hint));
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
  resize(width, std::clamp(box->totalSizeHint().height(), minimumHeight(), std::max(minimumHeight(), HeightLimit())));
}

int CardForm::HeightLimit() const {
  const QScreen* shown_on = screen();
  return shown_on ? shown_on->availableGeometry().height() - kCardFormTitleBarAllowance : QWIDGETSIZE_MAX;
}

void CardForm::KeepContentsWhole() {
  // Each control at least as large as it needs (the hint four lines, it scrolls), within the screen;
  // when the hint comes or grows, the window grows to show it whole as far as the screen allows and
  // stays on it.
  QLayout* box = layout();
  box->invalidate();
  box->activate();
  const QSize smallest = box->totalMinimumSize();
  setMinimumSize(smallest.width(), std::min(smallest.height(), HeightLimit()));
  if (!shown_) return;
  const int wanted = std::min(box->totalSizeHint().height(), HeightLimit());
  if (wanted > height()) resize(width(), wanted);
  if (const QScreen* shown_on = screen()) {
    const QRect area = shown_on->availableGeometry();
    const QRect frame = frameGeometry();
    if (frame.bottom() > area.bottom()) move(x(), std::max(area.top(), y() - (frame.bottom() - area.bottom())));
  }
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
