#include "gui/qt/qt_user_interface.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include "gui/core/file_filter.h"
#include "gui/qt/binder.h"
#include "gui/qt/message_form.h"
#include "gui/qt/modal_display.h"
#include "gui/qt/progress_window.h"
#include "gui/qt/wait_window.h"
#include "model/ui/beside_window.h"

namespace qv::gui {

// Room a title bar takes beside its caption: the window icon and the minimise, maximise and close
// buttons of the usual window managers.
constexpr int kTitleBarRoom = 120;

int TitleWidth(const QString& caption) {
  QFont font = QApplication::font();
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(caption) + kTitleBarRoom;
}

namespace {

// The least width of a window's content (inside its layout's margins) at which its title bar shows
// the window's caption whole.
int ContentWidthForCaption(const QWidget& window) {
  const QMargins around = window.layout() ? window.layout()->contentsMargins() : QMargins();
  return TitleWidth(window.windowTitle()) - around.left() - around.right();
}

QMessageBox::StandardButton StandardButton(int32_t id) {
  switch (id) {
    case IDOK:
      return QMessageBox::Ok;
    case IDCANCEL:
      return QMessageBox::Cancel;
    case IDABORT:
      return QMessageBox::Abort;
    case IDRETRY:
      return QMessageBox::Retry;
    case IDIGNORE:
      return QMessageBox::Ignore;
    case IDYES:
      return QMessageBox::Yes;
    case IDNO:
      return QMessageBox::No;
    default:
      return QMessageBox::NoButton;
  }
}

QMessageBox::Icon Icon(uint32_t flags) {
  switch (flags & 0xF0) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONWARNING:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// File names on disk are UTF-8 (the file system's encoding), not Windows-1252 texts.
QString FromFileName(const std::string& name) { return Binder::FileNameToQString(name); }
std::string ToFileName(const QString& name) { return Binder::FileNameFromQString(name); }

}  // namespace

std::unique_ptr<QMessageBox> BuildMessageBox(const std::string& text, const std::string& caption, uint32_t flags,
                                             QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setObjectName("MessageBox");
  box->setWindowTitle(Binder::SuiteTextToQString(caption));
  box->setText(Binder::SuiteTextToQString(text));
  box->setIcon(Icon(flags));
  const int32_t default_id = MessageBoxDefaultButton(flags);
  for (int32_t id : MessageBoxButtons(flags)) {
    QPushButton* button = box->addButton(StandardButton(id));
    if (id == default_id) box->setDefaultButton(button);
    if (id == IDCANCEL) box->setEscapeButton(button);
  }
  // A short text would leave the box narrower than its caption, which the title bar then cuts:
  // a row of the box's own grid, as wide as the caption needs (within the screen), keeps it whole.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
    int width = ContentWidthForCaption(*box);
    if (const QScreen* screen = box->screen()) width = std::min(width, screen->availableGeometry().width() * 9 / 10);
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
  return box;
}

int32_t MessageBoxResult(const QMessageBox& box, uint32_t flags) {
  std::vector<int32_t> buttons = MessageBoxButtons(flags);
  if (QAbstractButton* clicked = box.clickedButton()) {
    QMessageBox::StandardButton standard = box.standardButton(clicked);
    for (int32_t id : buttons)
      if (StandardButton(id) == standard) return id;
  }
  for (int32_t id : buttons)
    if (id == IDCANCEL) return IDCANCEL;
  return buttons.size() == 1 ? buttons.front() : MessageBoxDefaultButton(flags);
}

void ConfigureFileDialog(QFileDialog& file_dialog, const tFileDialog& dialog, bool save) {
  file_dialog.setWindowTitle(Binder::SuiteTextToQString(dialog.title));
  file_dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (save) {
    file_dialog.setFileMode(QFileDialog::AnyFile);
  } else if (dialog.allow_multi_select) {
    file_dialog.setFileMode(QFileDialog::ExistingFiles);
  } else {
    file_dialog.setFileMode(dialog.file_must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  }
  file_dialog.setOption(QFileDialog::DontConfirmOverwrite, !dialog.overwrite_prompt);
  QStringList filters;
  for (const std::string& filter : NameFilters(dialog.filter)) filters.append(Binder::SuiteTextToQString(filter));
  // A name typed without an extension takes the extension of the file type chosen in the list, as
  // on the desktops' own save dialogs; a type such as "*.*" falls back to the default extension.
  QStringList suffixes;
  for (const FileFilterEntry& entry : ParseFileFilter(dialog.filter)) {
    const std::string first = entry.patterns.empty() ? std::string() : entry.patterns.front();
    const bool plain = first.size() > 2 && first.compare(0, 2, "*.") == 0 &&
                       first.find_first_of("*?", 2) == std::string::npos;
    suffixes.append(Binder::SuiteTextToQString(plain ? first.substr(2) : dialog.default_ext));
  }
  const QString default_suffix = Binder::SuiteTextToQString(dialog.default_ext);
  file_dialog.setDefaultSuffix(default_suffix);
  if (!filters.isEmpty()) {
    file_dialog.setNameFilters(filters);
    int index = dialog.filter_index >= 1 && dialog.filter_index <= filters.size() ? dialog.filter_index : 1;
    file_dialog.selectNameFilter(filters[index - 1]);
    if (save && !default_suffix.isEmpty() && suffixes.size() == filters.size()) {
      file_dialog.setDefaultSuffix(suffixes[index - 1]);
      QObject::connect(&file_dialog, &QFileDialog::filterSelected, &file_dialog,
                       [&file_dialog, filters, suffixes](const QString& filter) {
                         const qsizetype chosen = filters.indexOf(filter);
                         if (chosen >= 0) file_dialog.setDefaultSuffix(suffixes[chosen]);
                       });
    }
  }
  if (!dialog.initial_dir.empty()) file_dialog.setDirectory(FromFileName(dialog.initial_dir));
  if (!dialog.file_name.empty()) file_dialog.selectFile(FromFileName(dialog.file_name));
}

void ReadFileDialog(const QFileDialog& file_dialog, tFileDialog& dialog) {
  dialog.files.clear();
  for (const QString& file : file_dialog.selectedFiles()) dialog.files.push_back(ToFileName(file));
  dialog.file_name = dialog.files.empty() ? std::string() : dialog.files.front();
  int index = file_dialog.nameFilters().indexOf(file_dialog.selectedNameFilter());
  if (index >= 0) dialog.filter_index = index + 1;
}

QtUserInterface::QtUserInterface(QWidget* main_window) : main_window_(main_window) {}

QtUserInterface::~QtUserInterface() = default;

QWidget* QtUserInterface::Owner() const {
  // The modal window in front outlives what it asks: its own code waits for the answer, and a
  // progress window's question (Cancel operation?) is its own. The wait window does not: it goes as
  // soon as the window's thread handles its events, the box's among them.
  QWidget* modal = QApplication::activeModalWidget();
  QWidget* owner = modal != nullptr && qobject_cast<WaitWindow*>(modal) == nullptr ? modal : main_window_.data();
  return owner != nullptr && owner->isVisible() ? owner : nullptr;
}

int32_t QtUserInterface::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  std::unique_ptr<QMessageBox> box = BuildMessageBox(text, caption, flags, Owner());
  ExecModal(*box);
  return MessageBoxResult(*box, flags);
}

int32_t QtUserInterface::ShowMessageForm(const std::string& text, const std::string& caption, bool checked,
                                         bool no_default) {
  // The question box has no owner: it centres on the screen.
  return ShowMessageFormModal(text, caption, checked, no_default);
}

std::unique_ptr<TProgressForm> QtUserInterface::CreateProgressForm() { return std::make_unique<ProgressWindow>(); }

namespace {

// The BackgroundWaits alive on the window's thread.
int background_waits = 0;

}  // namespace

BackgroundWaits::BackgroundWaits() { ++background_waits; }
BackgroundWaits::~BackgroundWaits() { --background_waits; }

namespace {

// The wait window of the command under way. It shows once the command's waits have lasted longer
// than a moment, counted from its first wait, stays up over its further waits and the steps between
// them, and goes once the window's thread handles its events outside a wait again (the command is
// over, or it shows a window of its own): a command of many short waits shows one window, not one
// flashing up for each wait, and a command that is over within the moment shows none.
struct CommandWaits {
  int depth = 0;             // waits under way, one inside the other's turn
  unsigned generation = 0;   // of the last wait that began or ended
  bool under_way = false;
  std::chrono::steady_clock::time_point start{};
  std::chrono::steady_clock::time_point shown{};
  std::unique_ptr<WaitWindow> window;
  std::string remark;  // the work's remark the window shows
  bool stoppable = false;  // whether the innermost wait under way may be stopped
};

CommandWaits& Waits() {
  static CommandWaits waits;
  return waits;
}

// A wait window still up when the application ends goes with it, before the widgets' world does.
bool drop_at_the_end = false;

void DropWaitWindowAtTheEnd() {
  CommandWaits& waits = Waits();
  waits.under_way = false;
  waits.window.reset();
  drop_at_the_end = false;
}

// The window's side of work running beside it. For a moment it only paints and runs timers and queued
// calls: keys and clicks stay queued, so that nothing starts in the middle of the command. A command
// that waits longer than that shows the wait window, application-modal; once it is active every
// event is handled: the wait window takes the keys and clicks (those queued meanwhile included), the
// other windows take none. A progress window of the work's own that shows already takes them the
// same way.
class BesideWait {
 public:
  BesideWait(const std::string& waiting_for, bool stoppable) : waiting_for_(waiting_for) {
    SetWaitRemark("");
    CommandWaits& waits = Waits();
    ++waits.depth;
    ++waits.generation;
    outer_stoppable_ = std::exchange(waits.stoppable, stoppable);
    if (waits.window) {
      waits.window->SetWaitingFor(waiting_for_);
      waits.window->SetStoppable(stoppable);
    }
    if (!waits.under_way) {
      waits.under_way = true;
      waits.start = std::chrono::steady_clock::now();
    }
  }
  ~BesideWait() {
    CommandWaits& waits = Waits();
    waits.stoppable = outer_stoppable_;
    if (waits.window && waits.depth > 1) waits.window->SetStoppable(outer_stoppable_);
    if (--waits.depth > 0) return;
    // The next events handled outside a wait end the command's waits; a wait that begins first (the
    // turns run timers too) carries them on.
    const unsigned ended = ++waits.generation;
    QTimer::singleShot(0, qApp, [ended] {
      CommandWaits& now = Waits();
      if (now.generation != ended || now.depth > 0) return;
      now.under_way = false;
      now.window.reset();
    });
  }
  BesideWait(const BesideWait&) = delete;
  BesideWait& operator=(const BesideWait&) = delete;

  void Turn() {
    CommandWaits& waits = Waits();
    const auto now = std::chrono::steady_clock::now();
    if (!waits.window && !background_ && !OwnModalWindowShows() &&
        now - waits.start >= std::chrono::milliseconds(kWaitWindowAfterMs)) {
      waits.window = std::make_unique<WaitWindow>(waiting_for_);
      waits.window->SetStoppable(waits.stoppable);
      waits.remark.clear();
      if (!std::exchange(drop_at_the_end, true)) qAddPostRoutine(&DropWaitWindowAtTheEnd);
      waits.window->Present();
      waits.shown = now;
    }
    // Why the wait takes longer, as the work says from its thread.
    if (waits.window) {
      std::string remark = WaitRemark();
      if (remark != waits.remark) waits.window->SetRemark(waits.remark = std::move(remark));
    }
    // Keys queued for the window that was active go to the one active when they are handled: the wait
    // window once the window system has made it active (or, where it never does, soon after it
    // shows; the blocked windows then drop them).
    const bool takes_input =
        waits.window ? waits.window->isActiveWindow() || now - waits.shown >= std::chrono::milliseconds(kBesideActivationMs)
                     : OwnModalWindowShows();
    QCoreApplication::processEvents(takes_input ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  }

  // The user chose Cancel in the wait window while this (stoppable) wait was under way.
  static bool StopRequested() {
    const CommandWaits& waits = Waits();
    return waits.window && waits.window->presenter().stop_requested();
  }

 private:
  static bool OwnModalWindowShows() {
    QWidget* modal = QApplication::activeModalWidget();
    return qobject_cast<ProgressWindow*>(modal) || qobject_cast<WaitWindow*>(modal);
  }

  const std::string waiting_for_;
  const bool background_ = background_waits > 0;
  bool outer_stoppable_ = false;
};

// The hourglass while the window's thread waits; at the end, keys and clicks held while no window
// took them are handled once the caller is back in the event loop, never in the middle of its
// command: the event loop is woken for them, for it would otherwise sleep with them queued until the
// next event comes from the window system.
class WaitingCursor {
 public:
  WaitingCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitingCursor() {
    QApplication::restoreOverrideCursor();
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
  }
  WaitingCursor(const WaitingCursor&) = delete;
  WaitingCursor& operator=(const WaitingCursor&) = delete;
};

}  // namespace

bool RunBesideWindowThread(const std::function<bool()>& work, const std::string& waiting_for) {
  // Off the window's thread there is no window to keep answering.
  if (!qApp || QThread::currentThread() != qApp->thread()) return work();
  WaitingCursor cursor;
  BesideWait wait(waiting_for, false);
  return RunBeside(work, [&wait] { wait.Turn(); }, std::chrono::milliseconds(kBesideTurnMs));
}

WindowEventsWait WaitForWindowEvents(const std::function<bool()>& ended, const std::string& waiting_for,
                                     std::chrono::milliseconds bound) {
  if (ended()) return WindowEventsWait::kEnded;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const auto past_bound = [deadline] { return std::chrono::steady_clock::now() >= deadline; };
  if (!qApp || QThread::currentThread() != qApp->thread()) {
    while (!ended() && !past_bound()) std::this_thread::sleep_for(std::chrono::milliseconds(kBesideTurnMs));
    return ended() ? WindowEventsWait::kEnded : WindowEventsWait::kPastBound;
  }
  WaitingCursor cursor;
  BesideWait wait(waiting_for, true);
  for (;;) {
    wait.Turn();
    if (ended()) return WindowEventsWait::kEnded;
    if (BesideWait::StopRequested()) return WindowEventsWait::kStopped;
    if (past_bound()) return WindowEventsWait::kPastBound;
    std::this_thread::sleep_for(std::chrono::milliseconds(kBesideTurnMs));
  }
}

namespace {

// Where the bar draws its message: from 6 pixels off the left edge to 12 off the right, or to the size
// grip where it shows one.
QRect StatusMessageRect(const QStatusBar& status_bar) {
  int room = status_bar.width() - 18;
  if (status_bar.isSizeGripEnabled()) room -= status_bar.style()->pixelMetric(QStyle::PM_SizeGripSize, nullptr, &status_bar);
  return QRect(6, 0, std::max(0, room), status_bar.height());
}

// Paints a message that the bar cannot show whole with an ellipsis at its end, where the bar itself
// would cut it off at its right edge without a sign that more follows.
class StatusMessageElider : public QObject {
 public:
  explicit StatusMessageElider(QStatusBar& status_bar) : QObject(&status_bar) {
    setObjectName(QStringLiteral("StatusMessageElider"));
    status_bar.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* bar = qobject_cast<QStatusBar*>(watched);
    if (!bar || event->type() != QEvent::Paint || bar->currentMessage().isEmpty()) return false;
    const QString shown = StatusBarShownText(*bar);
    if (shown == bar->currentMessage()) return false;
    QPainter painter(bar);
    painter.setPen(bar->palette().windowText().color());
    painter.drawText(StatusMessageRect(*bar), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    return true;
  }
};

}  // namespace

void QtUserInterface::SetStatusBar(QStatusBar* status_bar) {
  status_bar_ = status_bar;
  // A narrow window shows a long text cut short with an ellipsis: pointing at the bar shows the text
  // it holds whole (a menu's hints replace it meanwhile).
  if (status_bar_ && !status_bar_->findChild<QObject*>(QStringLiteral("StatusMessageElider"), Qt::FindDirectChildrenOnly)) {
    new StatusMessageElider(*status_bar_);
    QObject::connect(status_bar_, &QStatusBar::messageChanged, status_bar_,
                     [bar = status_bar_](const QString& text) { bar->setToolTip(text); });
  }
}

void QtUserInterface::ShowStatusText(const std::string& text) {
  status_text_ = text;
  status_shown_ = Binder::SuiteTextToQString(text);
  if (status_bar_) status_bar_->showMessage(status_shown_);
}

std::string QtUserInterface::StatusText() const {
  if (!status_bar_) return status_text_;
  const QString message = status_bar_->currentMessage();
  // What ShowStatusText put there reads back as it was given, byte for byte, not through its shown
  // form.
  return message == status_shown_ ? status_text_ : Binder::SuiteTextFromQString(message);
}

bool StatusBarShowsWhole(const QStatusBar& status_bar, const QString& text) {
  return status_bar.isVisible() && status_bar.fontMetrics().horizontalAdvance(text) <= StatusMessageRect(status_bar).width();
}

QString StatusBarShownText(const QStatusBar& status_bar) {
  // The bar draws its message on one line: line ends and tabs stand as blanks.
  QString message = status_bar.currentMessage();
  for (QChar& character : message)
    if (character == u'\n' || character == u'\r' || character == u'\t') character = u' ';
  const int room = StatusMessageRect(status_bar).width();
  if (status_bar.fontMetrics().horizontalAdvance(message) <= room) return status_bar.currentMessage();
  return status_bar.fontMetrics().elidedText(message, Qt::ElideRight, room);
}

void QtUserInterface::ShowClosingSentence(const std::string& text) {
  ShowStatusText(text);
  if (status_bar_ && StatusBarShowsWhole(*status_bar_, Binder::SuiteTextToQString(text))) return;
  MessageBox(text, "KORAX", MB_OK | MB_ICONINFORMATION);
}

namespace {

// An input box that takes no Enter while its field refuses what was typed (Binder::KeepStorable):
// the field then holds the text from before, which the user did not mean to give.
class StorableInputDialog : public QInputDialog {
 public:
  using QInputDialog::QInputDialog;
  void done(int result) override {
    const QLineEdit* field = findChild<QLineEdit*>();
    if (result == QDialog::Accepted && field && Binder::Refuses(*field)) return;
    QInputDialog::done(result);
  }
};

}  // namespace

bool QtUserInterface::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  StorableInputDialog input(Owner());
  input.setWindowTitle(Binder::SuiteTextToQString(caption));
  input.setLabelText(Binder::SuiteTextToQString(prompt));
  input.setTextValue(Binder::SuiteTextToQString(value));
  // The box is as wide as its caption needs, so that the title bar shows the caption whole beside the
  // window's buttons. The dialog's layout sets its least size from its fields, so the text field
  // carries that width.
  if (auto* field = input.findChild<QLineEdit*>()) {
    field->setMinimumWidth(std::max(field->minimumSizeHint().width(), ContentWidthForCaption(input)));
    Binder::KeepStorable(*field);
  }
  if (ExecModal(input) != QDialog::Accepted) return false;
  value = Binder::FromEditText(value, input.textValue());
  return true;
}

bool QtUserInterface::RunFileDialog(tFileDialog& dialog, bool save) {
  QFileDialog file_dialog(Owner());
  ConfigureFileDialog(file_dialog, dialog, save);
  if (ExecModal(file_dialog) != QDialog::Accepted) return false;
  ReadFileDialog(file_dialog, dialog);
  return true;
}

bool QtUserInterface::OpenFileDialog(tFileDialog& dialog) { return RunFileDialog(dialog, false); }

bool QtUserInterface::SaveFileDialog(tFileDialog& dialog) { return RunFileDialog(dialog, true); }

}  // namespace qv::gui
