#include "devman/gui/qt/manager_window.h"

#include "devman/gui/qt/connect_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/qt/desktop_opener.h"
#include "gui/qt/modal_display.h"
#include "model/ui/ui_services.h"

namespace qv {
namespace {

// The grid's columns as the window opens: lock mark, port, state, device, speed, description.
constexpr int kColumnWidths[ManagerWindowPresenter::kColumns] = {10, 62, 71, 260, 64, 400};

QPushButton* Button(const char* name) {
  auto* button = new QPushButton;
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

// A round lamp with an optional bar across it: the pictures differ by colour and mark only.
QIcon Lamp(const QColor& colour, bool bar, const QColor& bar_colour = Qt::white) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(colour);
  painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  if (bar) painter.fillRect(QRect(4, 7, 8, 2), bar_colour);
  painter.end();
  return QIcon(pixmap);
}

}  // namespace

TQuorvikDeviceManager::TQuorvikDeviceManager(ManagerWindowHost& host, PortManager& ports, bool use_tray, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint),
      host_(host),
      presenter_(host),
      binder_(*this, presenter_.view()) {
  setObjectName("QuorvikDeviceManager");
  BuildWidgets();
  pages_ = new ManagerPages(*this, *findChild<QTabWidget*>("PageControl"), host.Table(), presenter_.view());
  presenter_.SetManualLinkDialog([this](int port) {
    const QRect frame = frameGeometry();
    // A window of its own, so that its controls are never taken for the manager window's.
    TConnectForm form(host_.Table(), port, WindowPlacement{frame.left(), frame.top(), width(), height()});
    return gui::ExecModal(form) == QDialog::Accepted;
  });
  // False when no program could be started for the page (the presenter then says so); an opener
  // that finds no program for it only after it started says so itself.
  presenter_.SetHelpViewer([this](const std::string& path) {
    const std::string caption = presenter_.view().caption;
    return gui::ShowWithDesktop(path, "The help file", [caption](const std::string& sentence) {
      CurrentUserInterface().MessageBox(sentence, caption, MB_OK | MB_ICONERROR);
    });
  });

  binder_.OnUser("UpdateButton", [this] { presenter_.UpdateButtonClick(); });
  binder_.OnUser("DisconnectButton", [this] { presenter_.DisconnectButtonClick(); });
  binder_.OnUser("ConnectButton", [this] { presenter_.ConnectButtonClick(); });
  binder_.OnUser("UpdateAllButton", [this] { presenter_.UpdateAllButtonClick(); });
  binder_.OnUser("HelpButton", [this] { presenter_.HelpButtonClick(); });
  binder_.OnUser("DeactivateCheckBox", [this] { presenter_.DeactivateCheckBoxClick(); });
  // The window requests run after the binder's push of the click.
  auto* ok = findChild<QPushButton*>("OkButton");
  auto* close = findChild<QPushButton*>("CloseButton");
  connect(ok, &QPushButton::clicked, this, [this] { Act(presenter_.OkButtonClick()); });
  connect(close, &QPushButton::clicked, this, [this] { Act(presenter_.CloseButtonClick()); });
  connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (pushing_ || row < 0) return;
    presenter_.CommStringGridSelectCell(row + 1);
    Push();
  });

  connect(&ports, &PortManager::PortGridChanged, this, [this] {
    // The first refill follows the start's reading of the registry: the pages see the ports then.
    if (!pages_prepared_) {
      pages_prepared_ = true;
      pages_->Prepare();
    } else {
      pages_->PortsChanged();
    }
    presenter_.FillGrid();
    PushGrid();
  });
  connect(&ports, &PortManager::PortMarksChanged, this, [this] {
    presenter_.ShowPortMarks();
    PushGrid();
    RefreshTray();
  });

  presenter_.FormCreate();
  pages_->Prepare();
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
  if (use_tray) BuildTray();
  Push();
}

TQuorvikDeviceManager::~TQuorvikDeviceManager() {
  if (tray_) tray_->hide();
}

void TQuorvikDeviceManager::BuildWidgets() {
  grid_ = new QTableWidget(2, ManagerWindowPresenter::kColumns);
  grid_->setObjectName("CommStringGrid");
  grid_->setMinimumWidth(277);
  grid_->verticalHeader()->hide();
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Headers start where their columns start: the device column is wider than the part of it the
  // window shows at first, and a centred title would lie outside that part.
  grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  for (int column = 0; column < ManagerWindowPresenter::kColumns; ++column)
    grid_->setColumnWidth(column, kColumnWidths[column]);

  auto* buttons = new QVBoxLayout;
  for (const char* name : {"UpdateButton", "DisconnectButton", "ConnectButton", "UpdateAllButton", "HelpButton"})
    buttons->addWidget(Button(name));
  auto* deactivate = new QCheckBox;
  deactivate->setObjectName("DeactivateCheckBox");
  buttons->addWidget(deactivate);
  buttons->addStretch();

  auto* page = new QWidget;
  page->setObjectName("DeviceManagerPage");
  auto* page_layout = new QHBoxLayout(page);
  page_layout->addWidget(grid_, 1);
  page_layout->addLayout(buttons);

  auto* pages = new QTabWidget;
  pages->setObjectName("PageControl");
  pages->addTab(page, QStringLiteral("Device Manager"));

  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(Button("OkButton"));
  bottom->addWidget(Button("CloseButton"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages);
  layout->addLayout(bottom);
  // The original window's size is the starting size; the layout grows it where the texts need more.
  resize(451, 319);
}

void TQuorvikDeviceManager::BuildTray() {
  tray_menu_ = std::make_unique<QMenu>();
  tray_menu_->setObjectName("TrayMenu");
  open_action_ = tray_menu_->addAction(QString());
  open_action_->setObjectName("OpenMenu");
  QFont bold = open_action_->font();
  bold.setBold(true);
  open_action_->setFont(bold);  // the default entry
  tray_menu_->addSeparator();
  deactivate_action_ = tray_menu_->addAction(QString());
  deactivate_action_->setObjectName("DeactivateMenu");
  deactivate_action_->setCheckable(true);
  close_action_ = tray_menu_->addAction(QString());
  close_action_->setObjectName("CloseMenu");
  connect(open_action_, &QAction::triggered, this, [this] { ShowWindow(); });
  connect(deactivate_action_, &QAction::triggered, this, [this] {
    presenter_.DeactivateMenuClick();
    Push();
  });
  connect(close_action_, &QAction::triggered, this, [this] { Act(presenter_.CloseButtonClick()); });

  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setContextMenu(tray_menu_.get());
  connect(tray_.get(), &QSystemTrayIcon::activated, this, &TQuorvikDeviceManager::TrayActivated);
  RefreshTray();
  tray_->show();
}

void TQuorvikDeviceManager::TrayActivated(QSystemTrayIcon::ActivationReason reason) {
  // The right button opens the context menu by itself.
  if (reason == QSystemTrayIcon::DoubleClick) ShowWindow();
}

QIcon TQuorvikDeviceManager::Picture(TrayPicture picture) {
  switch (picture) {
    case TrayPicture::TrayIcon: return Lamp(QColor(0, 170, 0), false);
    case TrayPicture::TrayIconStop1: return Lamp(QColor(220, 0, 0), true, QColor(255, 220, 0));
    case TrayPicture::TrayIconStop2: return Lamp(QColor(220, 0, 0), true);
    case TrayPicture::TrayIconAbort: return Lamp(QColor(128, 128, 128), true, Qt::black);
    case TrayPicture::TrayIconUpdate: return Lamp(QColor(0, 90, 220), false);
  }
  return {};
}

void TQuorvikDeviceManager::RefreshTray() {
  if (!tray_) return;
  tray_->setIcon(Picture(presenter_.CurrentTrayPicture()));
  tray_->setToolTip(gui::Binder::SuiteTextToQString(presenter_.TrayTip()));
}

void TQuorvikDeviceManager::Push() {
  pushing_ = true;
  binder_.Push();
  const gui::ViewModel& view = presenter_.view();
  for (QAction* action : {open_action_, deactivate_action_, close_action_}) {
    if (!action) continue;
    const gui::ControlState* state = view.Find(action->objectName().toStdString());
    if (!state) continue;
    action->setText(gui::Binder::SuiteTextToQString(state->text));
    action->setVisible(state->visible);
    action->setChecked(state->checked);
  }
  const int row = presenter_.SelectedRow() - 1;
  if (presenter_.SelectedRowIsEmpty()) {
    // The empty row of a grid without ports is no port: nothing shows as chosen.
    grid_->setCurrentCell(-1, -1);
    grid_->clearSelection();
  } else if (row >= 0 && row < grid_->rowCount() && grid_->currentRow() != row) {
    grid_->setCurrentCell(row, 1);
  }
  pushing_ = false;
}

void TQuorvikDeviceManager::PushGrid() {
  pushing_ = true;
  const std::vector<ManagerWindowPresenter::GridRow>& grid = presenter_.Grid();
  QStringList headers;
  for (const std::string& text : grid[0]) headers << gui::Binder::SuiteTextToQString(text);
  grid_->setHorizontalHeaderLabels(headers);
  grid_->setRowCount(static_cast<int>(grid.size()) - 1);
  for (size_t r = 1; r < grid.size(); ++r)
    for (int column = 0; column < ManagerWindowPresenter::kColumns; ++column) {
      const QString text = gui::Binder::SuiteTextToQString(grid[r][static_cast<size_t>(column)]);
      QTableWidgetItem* item = grid_->item(static_cast<int>(r) - 1, column);
      if (!item) grid_->setItem(static_cast<int>(r) - 1, column, new QTableWidgetItem(text));
      else if (item->text() != text) item->setText(text);
    }
  // A column keeps its width unless a cell needs more: a port with its device path is shown whole.
  for (int column = 0; column < ManagerWindowPresenter::kColumns; ++column) {
    // The table view hides its size hint; the item view's own is the same function.
    const int needed = std::max(kColumnWidths[column], static_cast<QAbstractItemView*>(grid_)->sizeHintForColumn(column));
    if (grid_->columnWidth(column) != needed) grid_->setColumnWidth(column, needed);
  }
  pushing_ = false;
  Push();
}

void TQuorvikDeviceManager::ShowWindow() {
  presenter_.SyncDeactivate();
  Push();
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TQuorvikDeviceManager::HideWindow() {
  hide();
  // Hiding is also the first step of closing: the tray shows it.
  presenter_.UpdateTrayPicture();
  RefreshTray();
}

void TQuorvikDeviceManager::ControlMessage(uint32_t command) { Act(presenter_.ControlMessage(command)); }

void TQuorvikDeviceManager::Act(ManagerWindowPresenter::WindowRequest request) {
  switch (request) {
    case ManagerWindowPresenter::WindowRequest::None: break;
    case ManagerWindowPresenter::WindowRequest::Show: ShowWindow(); break;
    case ManagerWindowPresenter::WindowRequest::Hide: HideWindow(); break;
    case ManagerWindowPresenter::WindowRequest::Close:
      HideWindow();
      host_.Close();
      presenter_.UpdateTrayPicture();
      RefreshTray();
      break;
  }
}

void TQuorvikDeviceManager::closeEvent(QCloseEvent* event) {
  // The title bar's close button hides the window; the manager's closing sequence ends the program.
  event->ignore();
  HideWindow();
}

void TQuorvikDeviceManager::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    HideWindow();
  }
}

}  // namespace qv
