// The suite installed into a scratch prefix (cmake --install, as a user does): every data file a
// program looks up at run time lies where the installed programs look for it. The installed korax runs
// from the prefix; then this test program copies itself into the prefix's bin/ and runs the probe
// there, which makes each lookup through the code the programs use, so that the program's own folder
// is the install's, not the build's.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/folders.h"
#include "app/ui/main_window_presenter.h"
#include "app/ui/qt/main_form.h"
#include "candesc/core/lorbic_core.h"
#include "candesc/core/tests/lorbic_fixture.h"
#include "chartwin/document/tests/chart_document_fixture.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/window/qt/chart_tools.h"
#include "deviceops/card/card_volumes.h"
#include "deviceops/qt/card_forms.h"
#include "gui/qt/modal_display.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/safe_file.h"
#include "testing/card_device_document.h"
#include "testing/card_generator.h"
#include "testing/child_process.h"
#include "testing/environment_scope.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Set in the probe's environment: the prefix it was copied into.
constexpr const char* kProbePrefix = "QV_INSTALL_PROBE_PREFIX";

TEST(Install, TheInstalledProgramsFindEveryDataFileInTheInstall) {
  if (std::getenv(kProbePrefix)) GTEST_SKIP() << "the probe itself";
  if (::access(QV_BUILD_DIR, W_OK) != 0)
    GTEST_SKIP() << "cmake --install writes its manifest into the build tree, which this user may not write";
  testing::ScratchDirectory scratch;
  const fs::path prefix = fs::path(scratch.path()) / "prefix";
  const fs::path home = fs::path(scratch.path()) / "home";
  fs::create_directories(home);
  testing::ChildProcess install(QV_CMAKE_COMMAND, {"--install", QV_BUILD_DIR, "--prefix", prefix.string()},
                                {{"DESTDIR", ""}});
  ASSERT_EQ(install.Wait(), 0);

  const fs::path data = prefix / "share/quorvik";
  for (const char* file : {"help/KORAX Overview.html", "help/krxonl.html", "help/qdm.html", "examples/README",
                           "examples/drivers.ini", "examples/mx40r.DAT", "examples/mx40.DAT", "examples/voxl1.DAT", "drivers.ini",
                           "qvdevman.INI", "default/default.lbl"})
    EXPECT_TRUE(fs::is_regular_file(data / file)) << file;

  // The installed korax copies the default files into the user's data folder at its start.
  const std::map<std::string, std::string> environment = {{"HOME", home.string()}, {"QT_QPA_PLATFORM", "offscreen"}};
  testing::ChildProcess korax((prefix / "bin/korax").string(), {"--help"}, environment);
  ASSERT_EQ(korax.Wait(), 0);
  for (const fs::directory_entry& entry : fs::directory_iterator(data / "default"))
    EXPECT_TRUE(fs::is_regular_file(home / "KORAX" / entry.path().filename())) << entry.path();

  // The probe: this program, run from the install's bin/.
  const fs::path probe = prefix / "bin/install_probe";
  fs::copy_file("/proc/self/exe", probe);
  std::map<std::string, std::string> probe_environment = environment;
  probe_environment[kProbePrefix] = prefix.string();
  testing::ChildProcess run(probe.string(), {"--gtest_filter=InstalledProbe.*"}, probe_environment);
  EXPECT_EQ(run.Wait(), 0) << "the probe's output above says which lookup failed";
}

class InstalledProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* prefix = std::getenv(kProbePrefix);
    if (!prefix) GTEST_SKIP() << "runs from an install only";
    data_ = (fs::path(prefix) / "share/quorvik").string();
    ASSERT_EQ(fs::path(ProgramDirectory()), fs::path(prefix) / "bin");
    ASSERT_EQ(fs::path(ProgramDataDirectory()), fs::path(data_));
  }
  std::string data_;
  ScriptedUserInterface ui_;
  UserInterfaceScope scope_{ui_};
  testing::SettingsScope settings_;
};

// Help > "&KORAX Overview" is enabled and opens the installed page in the desktop's browser; the
// device manager's page lies in the same folder.
TEST_F(InstalledProbe, HelpPages) {
  app::TMainForm form([] { return false; });
  QAction* overview = form.Item("HelpOverviewItem");
  ASSERT_NE(overview, nullptr);
  EXPECT_TRUE(overview->isEnabled());
  // The desktop's opener: one that writes down what it got.
  testing::ScratchDirectory bin;
  testing::EnvironmentScope path("PATH", bin.File("").c_str());
  std::ofstream(bin.File("xdg-open")) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << bin.File("opened") << "'\n";
  ::chmod(bin.File("xdg-open").c_str(), 0755);
  overview->trigger();
  ASSERT_TRUE(QTest::qWaitFor([] { return QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(); }));
  std::vector<std::string> opened;
  std::string opened_page;
  if (ReadWholeFile(bin.File("opened"), opened_page)) opened.push_back(opened_page);
  EXPECT_EQ(opened, std::vector<std::string>{data_ + "/help/KORAX Overview.html"});
  EXPECT_TRUE(ui_.shown().empty());
  EXPECT_TRUE(FileExists(HelpPagePath(data_, "qdm.html")));
  // The page tells how a drive becomes a card and how cards elsewhere are named to the program.
  std::string page;
  ASSERT_TRUE(ReadWholeFile(opened.at(0), page));
  for (const char* text : {"QUORVIK/VOXL", kCardRootsSetting, kCardRootsVariable})
    EXPECT_NE(page.find(text), std::string::npos) << text;

  // Its steps for the setting, followed: the settings file it names, with the key line and the value
  // line it gives, gives the program the folders.
  const std::string hive = RegistryHiveFile(HKEY_CURRENT_USER);
  EXPECT_NE(page.find("<code>~/.config/quorvik/" + fs::path(hive).filename().string() + "</code>"), std::string::npos);
  const auto code = [&](const std::string& start) {
    const size_t at = page.find("<code>" + start);
    const size_t from = at + 6;
    return at == std::string::npos ? std::string() : page.substr(from, page.find("</code>", from) - from);
  };
  const std::string key = code("key "), value = code("value ");
  ASSERT_FALSE(key.empty());
  ASSERT_FALSE(value.empty());
  std::string text;
  if (!ReadWholeFile(hive, text)) text = "QUORVIK-REGISTRY 1\n";
  ASSERT_TRUE(ReplaceFileContents(hive, text + key + "\n" + value + "\n"));
  EXPECT_EQ(ReadSettingString("Options", kCardRootsSetting), "/media/card:/home/me/cardcopy");
}

// A list entry that starts with the text.
bool Listed(const QListWidget& list, const std::string& start) {
  for (int row = 0; row < list.count(); ++row)
    if (list.item(row)->text().toStdString().starts_with(start)) return true;
  return false;
}

// The page's steps for cards, followed as written, with this test's folders in place of the
// example's: the value line names a folder without the card folder and one that does not exist; the
// open Write to CF Card dialog names both and what they lack, and lists the first as a card once the
// folders QUORVIK and VOXL are made in it; the open Save Measurement from CF Card dialog lists a
// recording made on that card.
TEST_F(InstalledProbe, CardStepsOfTheHelp) {
  std::string page;
  ASSERT_TRUE(ReadWholeFile(data_ + "/help/KORAX Overview.html", page));
  const auto code = [&](const std::string& start) {
    const size_t at = page.find("<code>" + start);
    const size_t from = at + 6;
    return at == std::string::npos ? std::string() : page.substr(from, page.find("</code>", from) - from);
  };
  const std::string key = code("key "), example = "/media/card:/home/me/cardcopy";
  std::string value = code("value ");
  ASSERT_FALSE(key.empty());
  ASSERT_NE(value.find(example), std::string::npos);
  testing::ScratchDirectory scratch;
  const std::string card = scratch.File("card"), copy = scratch.File("cardcopy");
  fs::create_directories(card);
  value.replace(value.find(example), example.size(), card + ":" + copy);
  const std::string hive = RegistryHiveFile(HKEY_CURRENT_USER);
  std::string text;
  if (!ReadWholeFile(hive, text)) text = "QUORVIK-REGISTRY 1\n";
  ASSERT_TRUE(ReplaceFileContents(hive, text + key + "\n" + value + "\n"));
  ASSERT_EQ(ReadSettingString("Options", kCardRootsSetting), card + ":" + copy);
  // The sentences whose steps follow, as the page's lines join them.
  std::string sentences = page;
  std::replace(sentences.begin(), sentences.end(), '\n', ' ');
  for (const char* step : {"make the folder <code>QUORVIK</code> on it and the folder <code>VOXL</code> inside",
                           "an open Write to CF Card dialog lists the card within half a second",
                           "an open Save Measurement from CF Card dialog lists a recording within half a second",
                           "it is a card once it holds the folder <code>QUORVIK/VOXL</code>",
                           "the card dialogs name each of these folders that is no card yet and what it lacks"})
    EXPECT_NE(sentences.find(step), std::string::npos) << step;

  testing::CardLoggerDrivers loggers;
  std::unique_ptr<Document> document = loggers.MakeDocument({"oil"}, {"oil"}, {});
  ASSERT_TRUE(document);
  {
    TCopyToCfCardForm form(*document, nullptr, {});
    form.show();
    auto* list = form.findChild<QListWidget*>("ListBox");
    auto* hint = form.findChild<QLabel*>("HintLabel");
    ASSERT_TRUE(list && hint);
    EXPECT_FALSE(Listed(*list, card));
    ASSERT_TRUE(hint->isVisible()) << "a card of this machine is listed";
    EXPECT_TRUE(hint->text().contains(QString::fromStdString(card + " holds no folder QUORVIK/VOXL")));
    EXPECT_TRUE(hint->text().contains(QString::fromStdString(copy + " does not exist")));
    fs::create_directories(card + "/QUORVIK/VOXL");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(*list, card + ": VOXL1"); }, 5000));
  }
  {
    TWriteFromCfCardForm form({}, {});
    form.show();
    auto* list = form.findChild<QListWidget*>("ListBox");
    ASSERT_TRUE(list);
    EXPECT_FALSE(Listed(*list, card));
    testing::CardGenerator recording(1, 0, 0);
    recording.Document(loggers.DocumentBytes(*document), 0).Segment().Fast(50);
    recording.WriteTo(card + "/QUORVIK/VOXL/00000001.ZMF");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(*list, card + ": VOXL1 ("); }, 5000));
  }
}

// The default files reach the user's data folder from the install's "default" folder.
TEST_F(InstalledProbe, DefaultFolder) {
  const std::string user_data = GetDirectory("Data");
  ASSERT_FALSE(user_data.empty());
  app::ForceDirectory(user_data.c_str());
  CopyDefaultFiles();
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(data_) / "default"))
    EXPECT_TRUE(fs::is_regular_file(fs::path(user_data) / entry.path().filename())) << entry.path();
}

// Lorbic's import looks for the conversion script in the install's data folder: without it the
// message names that path.
TEST_F(InstalledProbe, LorbicConversionScript) {
  candesc::FakeControls controls;
  candesc::LorbicCore core(controls);
  core.FormCreate();
  testing::ScratchDirectory input;
  ASSERT_TRUE(ReplaceFileContents(input.File("bus.dbc"), "VERSION \"\"\n"));
  EXPECT_TRUE(core.ImportFile(input.File("bus.dbc")));
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].text, "Cannot find script file \"" + data_ + "/canconv.sx\"!");
}

// The chart window over a document with a GPS track, its opener and export dialog answered here and
// nothing else replaced: the templates and the standard report layout are the install's.
struct InstalledChart {
  InstalledChart() {
    chartwin::test::AddShownMeasurement(document, data.measurement);
    window = OpenOfflineChart(document, "doc.krx", 0, services);
    form = window.get();
    form->resize(900, 650);
    form->show();
    form->SetFileName(scratch.File("run.krx"));
    form->Tools()->Opener = [this](const std::string& path) {
      opened.push_back(path);
      return true;
    };
  }
  testing::ScratchDirectory scratch;
  chartwin::test::RecordFile data{scratch.File("a.bin"), chartwin::test::MeasurementA(), 100};
  Document document;
  chartwin::ChartWindowServices services;
  std::unique_ptr<chartwin::TKoraxChartForm> window;
  chartwin::TKoraxChartForm* form = nullptr;
  std::vector<std::string> opened;
};

// Shift+G and Ctrl+G write the track from the install's templates into the data folder; "Export
// visible range" writes KML and GPX where the user says.
TEST_F(InstalledProbe, TrackTemplates) {
  InstalledChart chart;
  ASSERT_NE(chart.form, nullptr);
  chartwin::TKoraxChartForm& form = *chart.form;
  const std::string user_data = GetDirectory("Data");
  app::ForceDirectory(user_data.c_str());
  form.SlotControl().Control().SelectSlot(form.ChartDocument().SignalNodes().at(1)->Slot);
  // Each track is written on the window's worker; the next command waits until it is through, as
  // the window refuses a second one meanwhile.
  const auto written = [&](auto done) {
    return QTest::qWaitFor([&] { return done() && !form.Tools()->CommandWorking(); }, 60000);
  };
  QTest::keyClick(&form.ChartControl(), Qt::Key_G, Qt::ShiftModifier);
  EXPECT_TRUE(written([&] { return chart.opened.size() == 1; }));
  QTest::keyClick(&form.ChartControl(), Qt::Key_G, Qt::ControlModifier);
  EXPECT_TRUE(written([&] { return chart.opened.size() == 2; }));
  EXPECT_EQ(chart.opened, (std::vector<std::string>{JoinPath(user_data, "KORAX.kml"), JoinPath(user_data, "KORAX.gpx")}));
  std::string file;
  int filter = 0;
  gui::ModalAnswerScope answer([&](QFileDialog& dialog) {
    dialog.selectNameFilter(dialog.nameFilters().at(filter - 1));
    const QFileInfo chosen(QDir::cleanPath(QString::fromStdString(file)));
    dialog.setDirectory(chosen.absolutePath());
    dialog.selectFile(chosen.fileName());
    return int(QDialog::Accepted);
  });
  for (const auto& [name, index] : {std::pair{"range.kml", 2}, std::pair{"range.gpx", 3}}) {
    file = chart.scratch.File(name), filter = index;
    form.MenuItem("Messwerteexportieren1")->trigger();
    EXPECT_TRUE(written([&] { return FileExists(file); })) << name;
    std::string text;
    EXPECT_TRUE(ReadWholeFile(file, text)) << name;
    EXPECT_NE(text.find(index == 2 ? "<kml" : "<gpx"), std::string::npos) << name;
  }
}

// The chart window prints with the standard layout from the install's default folder; its preview
// shows it without a complaint.
TEST_F(InstalledProbe, ReportStandardLayout) {
  const std::string user_data = GetDirectory("Data");
  app::ForceDirectory(user_data.c_str());
  CopyDefaultFiles();
  InstalledChart chart;
  ASSERT_NE(chart.form, nullptr);
  const std::string layout = chart.form->PreparePrintData();
  EXPECT_EQ(layout, JoinPath(user_data, "default.lbl"));
  EXPECT_TRUE(FileExists(layout));
  bool previewed = false;
  gui::ModalAnswerScope answer([&](QPrintPreviewDialog& preview) {
    previewed = preview.objectName() == "ReportPreview";
    return int(QDialog::Rejected);
  });
  chart.form->PreviewChart(layout);
  EXPECT_TRUE(previewed);
  EXPECT_TRUE(ui_.shown().empty());
}

}  // namespace
}  // namespace qv
