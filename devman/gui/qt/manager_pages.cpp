/*
 * Builds the three pages and carries data both ways between their widgets and the presenter's
 * view-model. User actions reach the presenter through the binder, signal handlers or the event
 * filter, and Push writes the view-model back to the widgets. Memo texts and tab visibility are
 * set by Push itself, beside the binder's work. The pushing_ flag is shared by Push and the signal
 * handlers, so that changes made by the program are not taken for the user's.
 */
#include "devman/gui/qt/manager_pages.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include "devman/gui/qt/setup_form.h"
#include "gui/qt/desktop_opener.h"
#include "gui/qt/form_widgets.h"
#include "gui/qt/modal_display.h"

namespace qv {
namespace {

using gui::Named;

// An unchanged memo is left alone, because setPlainText would reset the user's cursor and scroll
// position at each push. New text puts the cursor at the end, where the latest lines are.
void SetMemo(QPlainTextEdit& memo, const std::string& text) {
  const QString shown = gui::Binder::ToMemoText(text);
  if (memo.toPlainText() == shown) return;
  memo.setPlainText(shown);
  memo.moveCursor(QTextCursor::End);
}

}  // namespace

// The window is the QObject parent and deletes this object. The table and the window's view-model
// are held by reference, so they must stay valid for as long as Push or the setup dialog can run.
ManagerPages::ManagerPages(QWidget& window, QTabWidget& pages, tCommunication& table, const gui::ViewModel& window_view)
    : QObject(&window),
      window_(window),
      pages_(pages),
      table_(table),
      window_view_(window_view),
      presenter_(table),
      binder_(window, presenter_.view()) {
  options_ = Named<QWidget>("TabSheet2");
  auto* port_label = Named<QLabel>("PortLabel");
  auto* ports = Named<QListWidget>("PortListBox");
  port_label->setBuddy(ports);
  auto* options_layout = new QVBoxLayout(options_);
  options_layout->addWidget(port_label);
  auto* port_row = new QHBoxLayout;
  port_row->addWidget(ports);
  auto* setup = Named<QPushButton>("SetupPortButton");
  auto* setup_column = new QVBoxLayout;
  setup_column->addWidget(setup);
  setup_column->addStretch();
  port_row->addLayout(setup_column);
  options_layout->addLayout(port_row);
  options_layout->addWidget(Named<QCheckBox>("AutoRunCheckBox"));

  info_ = Named<QWidget>("TabSheet3");
  auto* icon = Named<QLabel>("ProgramIcon");
  icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  auto* name = Named<QLabel>("ProgramName");
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  auto* heading = new QHBoxLayout;
  heading->addWidget(icon);
  heading->addWidget(name, 1);
  info_memo_ = Named<QPlainTextEdit>("InfoMemo");
  info_memo_->setReadOnly(true);
  info_memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* links = new QHBoxLayout;
  for (const char* link : {"Label5", "Label6"}) {
    auto* label = Named<QLabel>(link);
    label->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter picks up the mouse release instead; it tells
    // the labels apart by object name.
    label->installEventFilter(this);
    links->addWidget(label);
  }
  icon->installEventFilter(this);
  name->installEventFilter(this);
  auto* info_layout = new QVBoxLayout(info_);
  info_layout->addLayout(heading);
  info_layout->addLayout(links);
  info_layout->addWidget(info_memo_);

  log_ = Named<QWidget>("TabSheet4");
  log_memo_ = Named<QPlainTextEdit>("LogMemo");
  auto* log_buttons = new QHBoxLayout;
  log_buttons->addWidget(Named<QPushButton>("Button1"));
  log_buttons->addWidget(Named<QPushButton>("SaveLogButton"));
  log_buttons->addWidget(Named<QCheckBox>("LogCheckBox"));
  auto* log_layout = new QVBoxLayout(log_);
  log_layout->addWidget(log_memo_);
  log_layout->addLayout(log_buttons);

  // The tab widget becomes the parent of each page here. Push finds the pages again with indexOf,
  // so it must not run before this.
  pages_.addTab(options_, QStringLiteral("Options"));
  pages_.addTab(info_, QStringLiteral("Info"));
  pages_.addTab(log_, QStringLiteral("Log"));

  presenter_.SetSetupDialog([this](int port) {
    // A window of its own, so that its controls are never taken for the manager window's.
    TSetupForm form(table_, port);
    gui::ExecModal(form);
  });
  presenter_.SetAddressOpener([](const std::string& address) { gui::ShowWithDesktopOrSay(address, "The address"); });

  binder_.OnUser("AutoRunCheckBox", [this] { presenter_.AutoRunCheckBoxClick(); });
  binder_.OnUser("SetupPortButton", [this] { presenter_.SetupPortButtonClick(); });
  binder_.OnUser("Button1", [this] { presenter_.Button1Click(); });
  binder_.OnUser("SaveLogButton", [this] { presenter_.SaveLogButtonClick(); });
  binder_.OnUser("LogCheckBox", [this] { presenter_.LogCheckBoxClick(); });
  // Only stores the choice, with no push. The row is -1 when no entry is current.
  connect(ports, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!pushing_) presenter_.view()["PortListBox"].item_index = row;
  });
  // Edits go into the view-model at once; otherwise the next Push would find the memo different
  // and put the old text back over them.
  connect(log_memo_, &QPlainTextEdit::textChanged, this, [this] {
    if (pushing_) return;
    presenter_.view()["LogMemo"].text =
        gui::Binder::FromMemoText(log_memo_->toPlainText());
  });
  // Compares the page itself, not its index. The flag matters here because hiding the current tab
  // in Push makes another one current.
  connect(&pages_, &QTabWidget::currentChanged, this, [this](int index) {
    if (pushing_ || pages_.widget(index) != info_) return;
    presenter_.TabSheet3Show();
    Push();
  });
}

// The window calls this while it is being built and again from its PortGridChanged handler, so the
// presenter's Prepare has to bear a repeat.
void ManagerPages::Prepare() {
  presenter_.Prepare();
  Push();
}

void ManagerPages::PortsChanged() {
  presenter_.FillPortList();
  Push();
}

// The flag is a plain bool, not a counter: a Push nested in another would clear it too early.
void ManagerPages::Push() {
  pushing_ = true;
  binder_.Push();
  const gui::ViewModel& view = presenter_.view();
  // A memo the view-model does not have yet is shown empty.
  SetMemo(*info_memo_, view.Find("InfoMemo") ? view.Find("InfoMemo")->text : std::string());
  SetMemo(*log_memo_, view.Find("LogMemo") ? view.Find("LogMemo")->text : std::string());
  const gui::ControlState* options = view.Find("OptionsPage");
  // A tab stays visible until its view-model has an entry that hides it. The Log entry belongs to
  // the window's presenter, so a change there shows only at the next Push here.
  pages_.setTabVisible(pages_.indexOf(options_), !options || options->visible);
  const gui::ControlState* log = window_view_.Find("LogPage");
  pages_.setTabVisible(pages_.indexOf(log_), !log || log->visible);
  pushing_ = false;
}

// These clicks bypass the binder, so the result is pushed here. A handled release returns true and
// goes no further; other events take the normal way.
bool ManagerPages::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    const QString name = watched->objectName();
    if (name == "ProgramName" || name == "ProgramIcon") presenter_.ProgramNameClick();
    else if (name == "Label5") presenter_.Label5Click();
    else if (name == "Label6") presenter_.Label6Click();
    else return QObject::eventFilter(watched, event);
    Push();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace qv
