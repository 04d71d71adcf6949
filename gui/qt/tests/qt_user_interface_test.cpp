#include "gui/qt/qt_user_interface.h"

#include <QCoreApplication>
#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <optional>
#include <qpa/qwindowsysteminterface.h>
#include <thread>

#include <gtest/gtest.h>

#include "gui/qt/modal_display.h"
#include "gui/qt/wait_window.h"
#include "model/ui/beside_window.h"

namespace qv::gui {
namespace {

TEST(QtMessageBox, ButtonsIconDefaultAndResult) {
  struct Case {
    uint32_t flags;
    std::vector<QMessageBox::StandardButton> buttons;
    QMessageBox::StandardButton default_button;
    QMessageBox::Icon icon;
  };
  const Case cases[] = {
      {MB_OK, {QMessageBox::Ok}, QMessageBox::Ok, QMessageBox::NoIcon},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::No,
       QMessageBox::Question},
      {MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3, {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
       QMessageBox::Cancel, QMessageBox::Warning},
      {MB_OKCANCEL | MB_ICONERROR, {QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::Ok, QMessageBox::Critical},
      {MB_RETRYCANCEL | MB_ICONINFORMATION, {QMessageBox::Retry, QMessageBox::Cancel}, QMessageBox::Retry,
       QMessageBox::Information},
  };
  for (const Case& c : cases) {
    auto box = BuildMessageBox("Cannot open \xABx\xBB", "KORAX", c.flags);
    EXPECT_EQ(box->text(), QString::fromUtf8("Cannot open \u00ABx\u00BB"));
    EXPECT_EQ(box->windowTitle(), "KORAX");
    EXPECT_EQ(box->icon(), c.icon);
    ASSERT_EQ(box->buttons().size(), static_cast<qsizetype>(c.buttons.size())) << c.flags;
    for (QMessageBox::StandardButton button : c.buttons) EXPECT_NE(box->button(button), nullptr) << c.flags;
    EXPECT_EQ(box->defaultButton(), box->button(c.default_button)) << c.flags;
  }

  // The user's button comes back as its ID; closed without one, Cancel where the box has it.
  auto box = BuildMessageBox("Cancel operation?", "50% of file saved", MB_YESNO | MB_DEFBUTTON2);
  box->show();
  QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
  EXPECT_EQ(MessageBoxResult(*box, MB_YESNO | MB_DEFBUTTON2), IDYES);
  auto unanswered = BuildMessageBox("?", "", MB_YESNOCANCEL);
  EXPECT_EQ(MessageBoxResult(*unanswered, MB_YESNOCANCEL), IDCANCEL);
  auto plain = BuildMessageBox("!", "", MB_OK);
  EXPECT_EQ(MessageBoxResult(*plain, MB_OK), IDOK);
}

TEST(QtMessageBox, AShortTextLeavesTheCaptionWhole) {
  QtUserInterface ui;
  QFont bold = QApplication::font();
  bold.setBold(true);
  for (const std::string caption : {"Programming Device", "Save current entries of the sensor catalog under a name"}) {
    int width = 0;
    ModalAnswerScope answers([&](QMessageBox& box) {
      width = box.width();
      return int(QMessageBox::Ok);
    });
    ui.MessageBox("MX40R not found!", caption, MB_OK | MB_ICONERROR);
    // A window manager such as openbox centres the caption between the window's icon and its three
    // buttons: about 50 pixels either side.
    EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(QString::fromStdString(caption)) + 100) << caption;
  }
}

TEST(QtInputQuery, ShowsItsCaptionWholeAndGivesBackTheTypedText) {
  QtUserInterface ui;
  const std::string caption = "Save current entries of the sensor catalog under a name";
  QFont bold = QApplication::font();
  bold.setBold(true);
  int width = 0;
  ModalAnswerScope answers([&](QInputDialog& input) {
    width = input.width();
    EXPECT_EQ(input.windowTitle().toStdString(), caption);
    EXPECT_EQ(input.textValue(), "old");
    input.setTextValue("Brakes 2");
    return int(QDialog::Accepted);
  });
  std::string value = "old";
  ASSERT_TRUE(ui.InputQuery(caption, "Name:", value));
  EXPECT_EQ(value, "Brakes 2");
  EXPECT_GT(width, QFontMetrics(bold).horizontalAdvance(QString::fromStdString(caption)));

  ModalAnswerScope cancel([](QInputDialog&) { return int(QDialog::Rejected); });
  value = "kept";
  EXPECT_FALSE(ui.InputQuery("Save current entries", "Name:", value));
  EXPECT_EQ(value, "kept");
}

// Letters the texts cannot hold are refused in the field, and Enter then gives nothing: the text the
// field went back to ("Numbers", the entry selected) would otherwise replace that entry unasked.
TEST(QtInputQuery, TakesNoEnterWhileTheFieldRefusesWhatWasTyped) {
  QtUserInterface ui;
  bool stayed_open = false;
  QString refused_text;
  ModalAnswerScope answers([&](QInputDialog& input) {
    auto* field = input.findChild<QLineEdit*>();
    field->selectAll();
    field->insert(QString::fromUtf8("\xE5\x8E\x8B\xE5\x8A\x9B"));  // 压力
    refused_text = field->text();
    QTest::keyClick(field, Qt::Key_Return);
    stayed_open = input.isVisible();
    field->selectAll();
    QTest::keyClicks(field, "Brakes");
    QTest::keyClick(field, Qt::Key_Return);
    return input.result();
  });
  std::string value = "Numbers";
  ASSERT_TRUE(ui.InputQuery("Save current entries", "Name:", value));
  EXPECT_EQ(refused_text, "Numbers");
  EXPECT_TRUE(stayed_open);
  EXPECT_EQ(value, "Brakes");

  ModalAnswerScope refused_only([](QInputDialog& input) {
    auto* field = input.findChild<QLineEdit*>();
    field->selectAll();
    field->insert(QString::fromUtf8("\xF0\x9F\x9A\x97"));
    QTest::keyClick(field, Qt::Key_Return);
    return input.isVisible() ? int(QDialog::Rejected) : input.result();
  });
  value = "Numbers";
  EXPECT_FALSE(ui.InputQuery("Save current entries", "Name:", value));
  EXPECT_EQ(value, "Numbers");
}

TEST(QtFileDialog, TakesTheDescriptionAndReadsTheChoiceBack) {
  tFileDialog description;
  description.title = "Import Device Settings";
  description.filter = "KORAX Files|*.krx|All Files|*.*";
  description.filter_index = 2;
  description.initial_dir = QDir::tempPath().toStdString();
  description.default_ext = "krx";
  description.overwrite_prompt = true;
  QFileDialog dialog;
  ConfigureFileDialog(dialog, description, true);
  EXPECT_EQ(dialog.windowTitle(), "Import Device Settings");
  EXPECT_EQ(dialog.nameFilters(), (QStringList{"KORAX Files (*.krx)", "All Files (*.*)"}));
  EXPECT_EQ(dialog.selectedNameFilter(), "All Files (*.*)");
  EXPECT_EQ(dialog.defaultSuffix(), "krx");
  EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
  EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));

  dialog.selectNameFilter("KORAX Files (*.krx)");
  ReadFileDialog(dialog, description);
  EXPECT_EQ(description.filter_index, 1);
}

TEST(QtFileDialog, ASavedNameTakesTheExtensionOfTheChosenFileType) {
  tFileDialog description;
  description.filter = "Report Files (*.txt)|*.txt|CAN Descriptions (*.can)|*.can|All Files|*.*";
  description.filter_index = 1;
  description.default_ext = "txt";
  QFileDialog dialog;
  ConfigureFileDialog(dialog, description, true);
  EXPECT_EQ(dialog.defaultSuffix(), "txt");
  const QStringList filters = dialog.nameFilters();
  emit dialog.filterSelected(filters[1]);
  EXPECT_EQ(dialog.defaultSuffix(), "can");
  emit dialog.filterSelected(filters[2]);
  EXPECT_EQ(dialog.defaultSuffix(), "txt");

  description.filter_index = 2;
  QFileDialog second;
  ConfigureFileDialog(second, description, true);
  EXPECT_EQ(second.defaultSuffix(), "can");
}

TEST(QtUserInterface, StatusText) {
  QStatusBar status_bar;
  QtUserInterface ui;
  ui.ShowStatusText("nothing to show it in");
  ui.SetStatusBar(&status_bar);
  ui.ShowStatusText("Searching /dev/ttyS0 \x85");
  EXPECT_EQ(status_bar.currentMessage(), QString::fromUtf8("Searching /dev/ttyS0 \u2026"));
  // Pointing at the bar shows a text that a narrow window cuts off, and no text gone from it.
  EXPECT_EQ(status_bar.toolTip(), status_bar.currentMessage());
  status_bar.clearMessage();  // as a menu's hint does
  EXPECT_EQ(status_bar.toolTip(), "");
}

// A script's status text reads back as the script set it, and a text too long for the bar shows an
// ellipsis where it is cut short, not a silent cut at the edge.
TEST(QtUserInterface, AStatusTextReadsBackAsSetAndALongOneShowsThatItGoesOn) {
  QMainWindow window;
  QStatusBar* bar = window.statusBar();
  window.resize(400, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (int i = 0; i < 2000 && bar->width() != 400; ++i) QTest::qWait(5);
  QtUserInterface ui(&window);
  ui.SetStatusBar(bar);
  for (const std::string& text : {std::string("\xCE\xA9 = 3 k\xCE\xA9, \xE4\xB8\xAD"),  // UTF-8: Greek, Chinese
                                  std::string("Gr\xF6\xDF" "e \x80 \xC3\xA9"),               // Windows-1252
                                  std::string("line 1\r\nline 2")}) {
    ui.ShowStatusText(text);
    EXPECT_EQ(ui.StatusText(), text);
  }
  bar->showMessage("a menu hint");
  EXPECT_EQ(ui.StatusText(), "a menu hint");

  const std::string long_one = std::string(40, 'x') + " \xCE\xA9 " + std::string(200, 'y') + " end";
  ui.ShowStatusText(long_one);
  EXPECT_EQ(ui.StatusText(), long_one);
  EXPECT_EQ(bar->toolTip(), bar->currentMessage());
  const QString shown = StatusBarShownText(*bar);
  EXPECT_TRUE(shown.startsWith(QString::fromUtf8("xxxx"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(bar->fontMetrics().horizontalAdvance(shown), bar->width() - 18);
  // The bar paints that text: like a bar of the same size that holds the shortened text itself.
  QMainWindow same_window;
  same_window.resize(window.size());
  same_window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&same_window));
  QStatusBar* same = same_window.statusBar();
  for (int i = 0; i < 2000 && same->size() != bar->size(); ++i) QTest::qWait(5);
  ASSERT_EQ(same->size(), bar->size());
  same->showMessage(shown);
  EXPECT_EQ(bar->grab().toImage(), same->grab().toImage());
  // A text that fits is painted as it is.
  ui.ShowStatusText("short");
  EXPECT_EQ(StatusBarShownText(*bar), "short");
}

// The sentence that ends a long command goes to the status bar; where the bar is too narrow to show
// it whole, a message box shows it as well.
TEST(QtUserInterface, AClosingSentenceTheStatusBarCannotShowWholeComesInABox) {
  QMainWindow window;
  QStatusBar* bar = window.statusBar();
  window.resize(800, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The bar takes the window's width once the window has laid itself out.
  const auto laid_out_to = [&](int width) {
    window.resize(width, 600);
    for (int i = 0; i < 200 && bar->width() != width; ++i) QTest::qWait(5);
    return bar->width() == width;
  };
  ASSERT_TRUE(laid_out_to(800));
  QtUserInterface ui(&window);
  ui.SetStatusBar(bar);
  std::vector<QString> boxes;
  ModalAnswerScope answers([&](QMessageBox& box) {
    boxes.push_back(box.text());
    return int(QMessageBox::Ok);
  });
  const std::string short_one = "Exported to /tmp/a.txt: 100 rows of 2 signals, 3,245 bytes.";
  const std::string long_one =
      "Write to CF Card cancelled: \"VOXL1 S/N 4711 (/dev/ttyS3)\" in /media/card/QUORVIK/VOXL/00004711/00000001.ZMF: "
      "2,903,509,504 bytes, only 2,903,443,968 bytes of them for the recording. Write to CF Card again to reserve the "
      "rest.";
  ui.ShowClosingSentence(short_one);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(bar->currentMessage(), QString::fromStdString(short_one));
  ui.ShowClosingSentence(long_one);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], QString::fromStdString(long_one));
  EXPECT_EQ(bar->currentMessage(), QString::fromStdString(long_one));
  // A window wide enough shows it in the bar alone.
  ASSERT_TRUE(laid_out_to(QFontMetrics(bar->font()).horizontalAdvance(QString::fromStdString(long_one)) + 100));
  ui.ShowClosingSentence(long_one);
  EXPECT_EQ(boxes.size(), 1u);
}

class CountingIdleHandler : public IdleHandler {
 public:
  void OnIdle(bool& done) override {
    ++calls;
    done = calls >= wanted_busy_calls;
  }
  int calls = 0;
  int wanted_busy_calls = 1;
};

TEST(QtUserInterface, TheIdleHandlerRunsWhenTheEventsAreDone) {
  QtUserInterface ui;
  CountingIdleHandler first, second;
  EXPECT_EQ(ui.SetIdleHandler(&first), nullptr);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(first.calls, 1);  // done: it waits for the next event

  QObject receiver;
  QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(first.calls, 2);

  // One that is not done runs again without any event.
  second.wanted_busy_calls = 5;
  EXPECT_EQ(ui.SetIdleHandler(&second), &first);
  for (int i = 0; i < 10 && second.calls < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(second.calls, 5);
  EXPECT_EQ(ui.CurrentIdleHandler(), &second);
  EXPECT_EQ(ui.SetIdleHandler(nullptr), &second);
  QCoreApplication::processEvents();
  EXPECT_EQ(second.calls, 5);
}

}  // namespace
}  // namespace qv::gui

namespace qv::gui {
namespace {

// A key pressed and let go on the keyboard: queued with the window system's events, for the window
// that is active when the program handles it.
void PressOnTheKeyboard(Qt::Key key, const QString& text) {
  using Queued = QWindowSystemInterface::AsynchronousDelivery;
  QWindowSystemInterface::handleKeyEvent<Queued>(nullptr, QEvent::KeyPress, key, Qt::NoModifier, text);
  QWindowSystemInterface::handleKeyEvent<Queued>(nullptr, QEvent::KeyRelease, key, Qt::NoModifier, text);
}

// Counts the key presses the window system hands to each window.
class KeyPresses : public QObject {
 public:
  KeyPresses() { qApp->installEventFilter(this); }
  ~KeyPresses() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && watched->isWindowType()) on_key(static_cast<QWindow*>(watched));
    return false;
  }
  std::function<void(QWindow*)> on_key;
};

struct ActiveWindow {
  QWidget window;
  QLineEdit* field = new QLineEdit(&window);
  ActiveWindow() {
    window.show();
    window.activateWindow();
    field->setFocus();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
};

}  // namespace

// A wait of a second beside the window's thread, keys pressed every 100 ms (the first before the wait
// window shows): each is handled while the work still runs, by the wait window that names what is
// waited for, whose Cancel says why the wait goes on; none reaches the window the command belongs to.
// Afterwards that window is active again. A key still unhandled when the probe's second tick after it
// runs is late: one overdue tick is the thread's share of busy cores (the key and the overdue tick
// are then both pending, in either order), while a wait that holds the keys leaves every one late.
TEST(QtUserInterface, AWaitBesideTheWindowAnswersEveryKeyInItsWaitWindow) {
  ActiveWindow main;
  QtUserInterface ui(&main.window);
  std::atomic<bool> working{false};
  int sent = 0, handled = 0, handled_while_working = 0, reached_main = 0, late = 0;
  bool named = false, cancel_answered = false;
  KeyPresses keys;
  keys.on_key = [&](QWindow* window) {
    auto* wait = qobject_cast<WaitWindow*>(QApplication::activeModalWidget());
    if (window == main.window.windowHandle()) ++reached_main;
    if (!wait || window != wait->windowHandle()) return;
    ++handled;
    if (working) ++handled_while_working;
    named = wait->findChild<QLabel*>("WaitText")->text() == "Waiting for the device manager...";
  };
  QTimer probe;
  probe.setInterval(100);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (handled < sent - 1) ++late;
    if (auto* wait = qobject_cast<WaitWindow*>(QApplication::activeModalWidget()))
      cancel_answered = cancel_answered || wait->findChild<QLabel*>("CancelNote")->isVisible();
    PressOnTheKeyboard(Qt::Key_Space, " ");
    ++sent;
  });
  // The first key comes before the wait window shows.
  QTimer::singleShot(10, [&] {
    PressOnTheKeyboard(Qt::Key_Space, " ");
    ++sent;
    probe.start();
  });
  const bool result = ui.RunBesideWindows(
      [&] {
        working = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1050));
        working = false;
        return true;
      },
      "Waiting for the device manager...");
  probe.stop();
  EXPECT_TRUE(result);
  EXPECT_GE(sent, 9);
  EXPECT_EQ(late, 0) << "of " << sent << " keys";
  // The last key may have come as the work ended.
  EXPECT_GE(handled_while_working, sent - 1);
  EXPECT_TRUE(named);
  EXPECT_TRUE(cancel_answered);
  EXPECT_EQ(reached_main, 0);
  EXPECT_EQ(main.field->text(), "");
  QTest::qWait(20);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(QTest::qWaitForWindowActive(&main.window));
}

// A wait shorter than a moment, and a window's background wait however long (an online chart's
// poll), show no window; a key pressed meanwhile waits for the wait's end, and then reaches the
// window it was pressed in.
TEST(QtUserInterface, AShortOrBackgroundWaitShowsNoWindowAndKeepsItsKeysForAfterwards) {
  struct Case {
    const char* name;
    int wait_ms;
    bool background;
  };
  for (const Case& c : {Case{"a short wait", 20, false}, Case{"a background wait", 300, true}}) {
    SCOPED_TRACE(c.name);
    ActiveWindow main;
    QtUserInterface ui(&main.window);
    bool window_shown = false;
    std::atomic<bool> pressed{false};
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      window_shown = window_shown || QApplication::activeModalWidget() != nullptr;
      if (!pressed) {
        PressOnTheKeyboard(Qt::Key_A, "a");
        pressed = true;
      }
    });
    watch.start(1);
    {
      std::optional<BackgroundWaits> background;
      if (c.background) background.emplace();
      // The key is pressed by the window's thread while the work waits for it: a wait run in place
      // of the window's thread gives up after its deadline and says so.
      const bool turned = ui.RunBesideWindows(
          [&] {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!pressed && std::chrono::steady_clock::now() < give_up)
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(c.wait_ms));
            return pressed.load();
          },
          "Waiting for the device manager...");
      EXPECT_TRUE(turned) << "the window's thread did not turn while the work waited";
    }
    watch.stop();
    EXPECT_FALSE(window_shown);
    EXPECT_EQ(main.field->text(), "");
    QTest::qWait(20);
    EXPECT_EQ(main.field->text(), "a");
  }
}

// A command of many waits, each longer than the moment, one after the other: one wait window shows,
// naming what is waited for now, stays up over all of them, and goes once the window's thread
// handles its events outside a wait again.
TEST(QtUserInterface, ACommandOfManyWaitsShowsOneWaitWindowUntilItIsOver) {
  ActiveWindow main;
  QtUserInterface ui(&main.window);
  int shown = 0;
  std::string named;
  struct Shows : QObject {
    std::function<void(QObject*)> on_show;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Show) on_show(watched);
      return false;
    }
  } shows;
  shows.on_show = [&](QObject* watched) {
    if (watched->objectName() == "WaitForm") ++shown;
  };
  qApp->installEventFilter(&shows);
  for (int k = 0; k < 6; ++k) {
    const std::string waiting_for = k % 2 ? "Waiting for the logger..." : "Waiting for the device manager...";
    ui.RunBesideWindows(
        [] {
          std::this_thread::sleep_for(std::chrono::milliseconds(80));
          return true;
        },
        waiting_for);
    if (auto* wait = qobject_cast<WaitWindow*>(QApplication::activeModalWidget()))
      named = wait->findChild<QLabel*>("WaitText")->text().toStdString();
  }
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(named, "Waiting for the logger...");
  ASSERT_NE(QApplication::activeModalWidget(), nullptr);
  QTest::qWait(20);
  qApp->removeEventFilter(&shows);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(QTest::qWaitForWindowActive(&main.window));
}

// A wait for what the window thread's own events bring (here a timer's): it ends when they bring it,
// its wait window's Cancel (Esc pressed on the keyboard) stops it, and its bound ends it otherwise. A
// wait inside it that cannot be stopped answers Cancel with its sentence and goes on. No key reaches
// the window the command belongs to.
TEST(QtUserInterface, AWaitForTheWindowsOwnEventsEndsWhenTheyComeOrIsStoppedOrReachesItsBound) {
  struct Case {
    const char* name;
    int brought_after_ms;  // when the timer brings what is waited for; -1 never
    bool escape;           // Esc pressed once the wait window shows
    bool inner_wait;       // a wait that cannot be stopped runs inside, Esc pressed during it too
    WindowEventsWait expected;
  };
  for (const Case& c : {Case{"brought", 300, false, false, WindowEventsWait::kEnded},
                        Case{"stopped", -1, true, false, WindowEventsWait::kStopped},
                        Case{"stopped after an inner wait", -1, true, true, WindowEventsWait::kStopped},
                        Case{"past its bound", -1, false, false, WindowEventsWait::kPastBound}}) {
    SCOPED_TRACE(c.name);
    ActiveWindow main;
    QtUserInterface ui(&main.window);
    bool brought = false, wait_window = false, inner_cancel_answered = false, inner_went_on = false;
    if (c.brought_after_ms >= 0) QTimer::singleShot(c.brought_after_ms, [&] { brought = true; });
    if (c.inner_wait) {
      QTimer::singleShot(10, [&] {
        inner_went_on = ui.RunBesideWindows(
            [] {
              std::this_thread::sleep_for(std::chrono::milliseconds(600));
              return true;
            },
            "Waiting for the device manager...");
      });
    }
    int escapes = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* wait = qobject_cast<WaitWindow*>(QApplication::activeModalWidget());
      if (!wait || !wait->isActiveWindow()) return;
      wait_window = true;
      inner_cancel_answered = inner_cancel_answered || wait->findChild<QLabel*>("CancelNote")->isVisible();
      // Once inside the wait that cannot be stopped, once after it.
      const int wanted = !c.escape ? 0 : c.inner_wait ? 2 : 1;
      if (escapes < wanted && (escapes == 0 || inner_went_on)) {
        PressOnTheKeyboard(Qt::Key_Escape, "");
        ++escapes;
      }
    });
    watch.start(20);
    const auto start = std::chrono::steady_clock::now();
    const WindowEventsWait end = WaitForWindowEvents([&] { return brought; }, "Searching...", std::chrono::milliseconds(2000));
    const auto took = std::chrono::steady_clock::now() - start;
    watch.stop();
    EXPECT_EQ(end, c.expected);
    EXPECT_TRUE(wait_window);
    if (c.inner_wait) {
      EXPECT_TRUE(inner_went_on);
      EXPECT_TRUE(inner_cancel_answered);
    }
    if (c.expected == WindowEventsWait::kPastBound) EXPECT_GE(took, std::chrono::milliseconds(2000));
    else EXPECT_LT(took, std::chrono::milliseconds(2000));
    EXPECT_EQ(main.field->text(), "");
    QTest::qWait(20);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

// Cancel's sentence wraps inside the wait window, which grows to show it whole above the button.
TEST(WaitWindow, TheCancelSentenceShowsWholeAboveTheButton) {
  ActiveWindow main;
  WaitWindow wait("Waiting for the device manager...");
  wait.Present();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wait));
  auto* note = wait.findChild<QLabel*>("CancelNote");
  auto* button = wait.findChild<QPushButton*>("CancelButton");
  EXPECT_FALSE(note->isVisible());
  QTest::keyClick(&wait, Qt::Key_Escape);
  QTest::qWait(20);
  ASSERT_TRUE(note->isVisible());
  EXPECT_EQ(note->text().toStdString(), WaitPresenter::kCannotStop);
  EXPECT_GE(note->height(), note->heightForWidth(note->width()));
  EXPECT_LE(note->geometry().bottom(), button->geometry().top());
  EXPECT_TRUE(wait.rect().contains(button->geometry()));
  wait.Dismiss();
}

// What the work says from its thread about why its wait takes longer shows in the wait window
// under what is waited for, whole; the next wait begins without it.
TEST(WaitWindow, TheWorksRemarkShowsUnderWhatIsWaitedForUntilTheNextWait) {
  ActiveWindow main;
  QtUserInterface ui(&main.window);
  const std::string said = "The device manager answers, but is still busy with an earlier call.";
  for (const bool remarked : {true, false}) {
    SCOPED_TRACE(remarked ? "remarked" : "the next wait");
    std::atomic<bool> made{false};
    bool seen = false, whole = false, hidden_throughout = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* wait = qobject_cast<WaitWindow*>(QApplication::activeModalWidget());
      if (!wait) return;
      auto* remark = wait->findChild<QLabel*>("WaitRemark");
      hidden_throughout = hidden_throughout && !remark->isVisible();
      if (!made || !remark->isVisible()) return;
      seen = remark->text().toStdString() == said;
      whole = remark->height() >= remark->heightForWidth(remark->width()) &&
              remark->geometry().top() >= wait->findChild<QLabel*>("WaitText")->geometry().bottom() &&
              wait->rect().contains(remark->geometry());
    });
    watch.start(20);
    ui.RunBesideWindows(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          if (remarked) SetWaitRemark(said.c_str());
          made = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(400));
          return true;
        },
        "Waiting for the device manager...");
    watch.stop();
    if (remarked) {
      EXPECT_TRUE(seen);
      EXPECT_TRUE(whole);
    } else {
      EXPECT_TRUE(hidden_throughout);
    }
  }
}

}  // namespace qv::gui
