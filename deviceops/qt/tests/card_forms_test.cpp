// The two card windows through their real widgets, offscreen, on scratch folders taken as cards:
// "Select CF Card" lists the cards, a click enables OK, the timer picks up an inserted card and OK
// writes the configuration and closes; "Save Measurement from CF Card" lists the measurement, takes
// the comment from its text box into the saved document and closes after the save.
#include "deviceops/qt/card_forms.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "deviceops/card/card_eject.h"
#include "deviceops/card/card_strings.h"
#include "deviceops/qt/udisks_client.h"
#include "gui/qt/tests/window_thread_watch.h"
#include "model/files/disk_space.h"
#include "model/files/temporary_file.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/scoped_override.h"
#include "testing/card_device_document.h"
#include "testing/card_file_builder.h"
#include "testing/card_generator.h"
#include "testing/scratch_directory.h"
#include "testing/krx_read_back.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class CardFormsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(settings_.Home() + "/KORAX"); }

  CardDialogServices Services() {
    CardDialogServices services;
    services.readable_volumes = [this] { return volumes_; };
    services.eject.wait = [](uint32_t) {};
    return services;
  }
  CardVolume Volume(size_t i) const { return {cards_.Root(i), cards_.Root(i), "Card" + std::to_string(i)}; }

  testing::SettingsScope settings_;
  ScriptedUserInterface ui_;
  UserInterfaceScope ui_scope_{ui_};
  ScopedOverride<DiskQuery> disk_{SetDiskQuery, [](const std::string&, DiskFigures& f) {
                                     f.free_available = f.total_free = 65536;
                                     f.total = 1 << 20;
                                     f.cluster_size = 4096;
                                     return true;
                                   }};
  testing::CardRootScope cards_{2};
  testing::CardLoggerDrivers loggers_;
  std::vector<CardVolume> volumes_;
};

TEST_F(CardFormsTest, SelectCfCardListsWritesAndCloses) {
  auto document = loggers_.MakeDocument({"oil"}, {"oil"}, {});
  ASSERT_TRUE(document);
  cards_.MakeFolder(0, "00004711");
  volumes_ = {Volume(0)};
  TCopyToCfCardForm form(*document, nullptr, Services());
  auto* list = form.findChild<QListWidget*>("ListBox");
  auto* ok = form.findChild<QPushButton*>("OkButton");
  auto* eject = form.findChild<QCheckBox*>("EjectCheckBox");
  ASSERT_TRUE(list && ok && eject && form.findChild<QPushButton*>("CancelButton"));
  EXPECT_FALSE(form.findChild<QPushButton*>("RefreshButton")->isVisibleTo(&form));
  EXPECT_EQ(form.windowTitle(), "Select CF Card");
  EXPECT_EQ(eject->text(), "&Eject CF card upon success");

  form.show();
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(1)->text(), "Card0: VOXL1 S/N 4711");
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_TRUE(form.TimerActive());
  // A second card: the list is built anew, OK waits for a click.
  cards_.MakeFolder(1);
  volumes_.push_back(Volume(1));
  form.Tick();
  ASSERT_EQ(list->count(), 3);
  EXPECT_FALSE(ok->isEnabled());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  EXPECT_TRUE(ok->isEnabled());
  // The arrow key moves the choice to the next card, and the timer's tick keeps it there.
  QTest::keyClick(list, Qt::Key_Down);
  ASSERT_EQ(list->currentRow(), 2);
  form.Tick();
  EXPECT_EQ(list->currentRow(), 2);
  EXPECT_TRUE(ok->isEnabled());
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(form.result(), kModalOk);
  EXPECT_FALSE(form.TimerActive());
  EXPECT_FALSE(fs::exists(cards_.CardFolder(0) + "/00004711/00000001.ZMF"));
  EXPECT_TRUE(fs::is_regular_file(cards_.CardFile(1))) << list->item(2)->text().toStdString();
}

// Write to CF Card with the eject the program does after it: the card's writes and the eject (the
// desktop's disk service, the pass-through service, here not running, and the pauses between the
// attempts) wait beside the window's thread, which goes on running its timers.
TEST_F(CardFormsTest, WriteToCfCardAndItsEjectWaitBesideTheWindowsThread) {
  auto document = loggers_.MakeDocument({"oil"}, {"oil"}, {});
  ASSERT_TRUE(document);
  cards_.MakeFolder(0, "00004711");
  volumes_ = {Volume(0)};
  testing::ScriptedWindows windows;
  UserInterfaceScope windows_scope(windows);
  testing::ScratchDirectory scratch;
  QtUDisksClient udisks;
  UDisksCardEject desktop(udisks);
  PassThroughCardEject pass_through(scratch.File("service"));
  CardDialogServices services = Services();
  services.eject = {&desktop, &pass_through, {}};
  TCopyToCfCardForm form(*document, nullptr, services);
  auto* list = form.findChild<QListWidget*>("ListBox");
  auto* eject = form.findChild<QCheckBox*>("EjectCheckBox");
  ASSERT_TRUE(list && eject);
  form.show();
  ASSERT_EQ(list->count(), 2);
  list->setCurrentRow(1);
  eject->setChecked(true);

  testing::WindowThreadWatched watched;
  QTest::mouseClick(form.findChild<QPushButton*>("OkButton"), Qt::LeftButton);
  watched.ExpectTheWindowAnswered("Write to CF Card", {"the CF card", "the card's eject"});
  EXPECT_TRUE(fs::is_regular_file(cards_.CardFolder(0) + "/00004711/00000001.ZMF"));
  ASSERT_EQ(windows.shown().size(), 1u);
  EXPECT_EQ(windows.shown()[0].text, CardString(CardStringId::kCannotEject));
}

// A freshly formatted card: the window shows the hint whole, below the empty list, and once the card
// folder is made the card is listed, chosen, and the hint is gone.
TEST_F(CardFormsTest, SelectCfCardExplainsAFreshCardUntilItHasTheCardFolder) {
  auto document = loggers_.MakeDocument({"oil"}, {"oil"}, {});
  ASSERT_TRUE(document);
  volumes_ = {Volume(0)};
  TCopyToCfCardForm form(*document, nullptr, Services());
  auto* list = form.findChild<QListWidget*>("ListBox");
  auto* hint = form.findChild<QLabel*>("HintLabel");
  auto* ok = form.findChild<QPushButton*>("OkButton");
  ASSERT_TRUE(list && hint && ok);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(list->count(), 0);
  EXPECT_FALSE(ok->isEnabled());
  ASSERT_TRUE(hint->isVisible());
  EXPECT_TRUE(hint->text().contains("QUORVIK/VOXL"));
  // The hint's area lies below the list, within the window, and shows all of this short hint.
  auto* area = form.findChild<QScrollArea*>("HintArea");
  ASSERT_TRUE(area);
  EXPECT_GE(area->geometry().top(), list->geometry().bottom());
  EXPECT_GE(hint->height(), hint->heightForWidth(hint->width()));
  EXPECT_TRUE(form.rect().contains(area->geometry()));
  EXPECT_GE(area->viewport()->height(), hint->height());

  cards_.MakeFolder(0);
  form.Tick();
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_FALSE(hint->isVisible());
}

TEST_F(CardFormsTest, SaveMeasurementTakesTheCommentAndCloses) {
  auto document = loggers_.MakeDocument({"oil"}, {"oil"}, {});
  testing::CardGenerator card(1, 0, 0);
  card.Document(loggers_.DocumentBytes(*document), 0).Segment().Fast(50);
  card.WriteTo(cards_.CardFile(0));
  volumes_ = {Volume(0)};
  std::vector<std::string> opened;
  TWriteFromCfCardForm form({[&](const std::string& file) { opened.push_back(file); }, {}, {}}, Services());
  auto* list = form.findChild<QListWidget*>("ListBox");
  auto* memo = form.findChild<QPlainTextEdit*>("Memo");
  auto* save = form.findChild<QPushButton*>("OkButton");
  ASSERT_TRUE(list && memo && save && form.findChild<QPushButton*>("DeleteButton"));
  form.show();
  ASSERT_EQ(list->count(), 1);
  EXPECT_TRUE(save->isEnabled());
  QTest::keyClicks(memo, "bench");
  const std::string target = settings_.File("Bench.krx");
  ui_.AnswerText(target);
  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_EQ(form.result(), kModalCancel);
  EXPECT_EQ(opened, std::vector<std::string>{target});
  std::vector<testing::ReadBackMeasurement> measurements;
  ASSERT_TRUE(testing::ReadBackKrx(target, measurements));
  ASSERT_EQ(measurements.size(), 1u);
  EXPECT_EQ(measurements[0].Comment, "bench");
}

// Each control of the window that shows lies whole inside it, and the hint, in its area that scrolls,
// has the height its text needs at its width and can be scrolled to its end.
void ExpectWhole(QDialog& form, const std::string& what) {
  auto* area = form.findChild<QScrollArea*>("HintArea");
  ASSERT_TRUE(area) << what;
  for (QWidget* control : form.findChildren<QWidget*>()) {
    if (!control->isVisible() || control->isWindow() || area->viewport()->isAncestorOf(control)) continue;
    const QRect rect(control->mapTo(&form, QPoint(0, 0)), control->size());
    EXPECT_TRUE(form.rect().contains(rect)) << what << ": " << control->objectName().toStdString();
  }
  auto* hint = form.findChild<QLabel*>("HintLabel");
  EXPECT_EQ(area->isVisible(), hint->isVisible()) << what;
  if (hint->isVisible()) {
    EXPECT_GE(hint->height(), hint->heightForWidth(hint->width())) << what;
    EXPECT_GE(area->verticalScrollBar()->maximum() + area->viewport()->height(), hint->height()) << what;
    EXPECT_GE(area->viewport()->height(), hint->fontMetrics().lineSpacing() * 3) << what;
  }
}

// On a small screen (1280x800 drawn 1.5 times as large, as the test CardFormsOnASmallScreen runs it)
// both windows start with their title bar room and their whole button row on the screen, also while
// the longest hint shows (no card: six long folders taken as cards are named), can be resized, and
// keep every control whole down to their smallest size; the recording's card taken away while the
// window is open, the hint comes and the window stays on the screen.
TEST_F(CardFormsTest, BothWindowsFitASmallScreenAndKeepTheirControlsWhole) {
  constexpr int kTitleBar = 30;  // the desktop's title bar, at most
  auto document = loggers_.MakeDocument({"oil"}, {"oil"}, {});
  ASSERT_TRUE(document);
  auto on_screen = [&](QDialog& form, const std::string& what) {
    const QRect area = form.screen()->availableGeometry();
    EXPECT_LE(form.frameGeometry().width(), area.width()) << what;
    EXPECT_LE(form.frameGeometry().height() + kTitleBar, area.height()) << what;
    EXPECT_GE(form.frameGeometry().top(), area.top()) << what;
    EXPECT_LE(form.frameGeometry().bottom(), area.bottom()) << what;
    ExpectWhole(form, what);
  };
  auto check = [&](QDialog& form, const std::string& what) {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect area = form.screen()->availableGeometry();
    if (std::getenv("QT_SCALE_FACTOR")) {
      EXPECT_LE(area.height(), 800 / 1.5 + 1);
    }
    on_screen(form, what);
    EXPECT_LT(form.minimumSize().height(), form.maximumSize().height()) << what;
    form.resize(form.minimumSize());
    QCoreApplication::processEvents();
    ExpectWhole(form, what + ", smallest");
    form.resize(area.size() * 3 / 4);
    QCoreApplication::processEvents();
    ExpectWhole(form, what + ", larger");
  };
  // Six folders with long names, none of them a card yet: the hint names each.
  testing::CardRootScope folders(6, "a folder named at length for the cards of the test bench in hall " +
                                        std::string(40, 'x') + " number ");
  volumes_ = {};
  for (const bool with_memo : {false, true}) {
    SCOPED_TRACE(with_memo ? "Save Measurement from CF Card" : "Select CF Card");
    std::unique_ptr<CardForm> form;
    if (with_memo) form = std::make_unique<TWriteFromCfCardForm>(CardMainWindowServices{}, Services());
    else form = std::make_unique<TCopyToCfCardForm>(*document, nullptr, Services());
    check(*form, "without a card");
    const std::string hint = form->findChild<QLabel*>("HintLabel")->text().toStdString();
    EXPECT_NE(hint.find(folders.Root(5)), std::string::npos) << hint;
  }

  testing::CardGenerator card(1, 0, 0);
  card.Document(loggers_.DocumentBytes(*document), 0).Segment().Fast(50);
  card.WriteTo(cards_.CardFile(0));
  cards_.MakeFolder(1, "00004711");
  volumes_ = {Volume(0), Volume(1)};
  {
    TCopyToCfCardForm form(*document, nullptr, Services());
    check(form, "Select CF Card with cards");
  }
  volumes_ = {Volume(0)};
  TWriteFromCfCardForm form({}, Services());
  check(form, "Save Measurement from CF Card with a recording");
  ASSERT_EQ(form.findChild<QListWidget*>("ListBox")->count(), 1);
  // The card goes: the hint with the six folders comes, and the window stays on the screen.
  fs::remove_all(cards_.Root(0) + "/QUORVIK");
  volumes_ = {};
  form.Tick();
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.findChild<QLabel*>("HintLabel")->isVisible());
  on_screen(form, "Save Measurement from CF Card, the card taken away");
}

}  // namespace
}  // namespace qv
