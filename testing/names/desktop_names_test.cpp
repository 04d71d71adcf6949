// A folder and file name as users give them (ü, 測定 and 🚗) sent through every place where a name
// the desktop spells reaches a text the user sees or the suite stores; what the user would see is
// compared with the spelling. Beside it, the inventory of the places where the desktop's UTF-8 and
// the suite's single-byte texts are converted: a new place fails it until it is looked at and given
// its row there.
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>
#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/exchange/text_measurement.h"
#include "app/ui/main_window_presenter.h"
#include "candesc/core/tests/lorbic_fixture.h"
#include "chartwin/document/chart_window_core.h"
#include "chartwin/document/tests/chart_document_fixture.h"
#include "chartwin/report/report_variables.h"
#include "chartwin/report/tests/report_fakes.h"
#include "deviceops/card/card_targets.h"
#include "deviceops/card/card_volumes.h"
#include "editor/pages/table_files.h"
#include "gui/core/view_model.h"
#include "gui/qt/binder.h"
#include "gui/qt/modal_display.h"
#include "gui/qt/qt_user_interface.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/measurement/measurement.h"
#include "model/ui/ui_services.h"
#include "platform/desktop_text.h"
#include "platform/paths.h"
#include "platform/safe_file.h"
#include "platform/windows_1252.h"
#include "testing/environment_scope.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

// "Karte ü 測定 🚗" as the desktop spells it.
const std::string kName = "Karte \xC3\xBC \xE6\xB8\xAC\xE5\xAE\x9A \xF0\x9F\x9A\x97";

// Reads the expected spelling as UTF-8 with Qt alone and passes the length explicitly. The wanted
// side of each comparison therefore never goes through the binder's crossing, and an error there
// cannot cancel itself out.
QString Spelled(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// What a list box or a fixed choice box of a form shows for the items of a view-model.
template <typename Box>
QString ShownItem(const std::string& item) {
  // The form owns the box through its parent pointer, so both go when the function returns; the
  // text is returned as a QString of its own.
  QWidget form;
  auto* box = new Box(&form);
  // The object name has to equal the key used in the view-model below, since that is how the
  // binder pairs a widget with its entry.
  box->setObjectName("Box");
  gui::ViewModel view;
  view["Box"].items = {item};
  view["Box"].item_index = 0;
  gui::Binder binder(form, view);
  binder.Push();
  // The two box classes have no common call for an item's text, so the choice is made at compile
  // time and the other branch is not instantiated. For a list widget, item(0) is a null pointer
  // when Push has filled nothing in, so this line relies on the single item set above having
  // arrived.
  if constexpr (std::is_same_v<Box, QListWidget>) return box->item(0)->text();
  else return box->itemText(0);
}

// What a field the user types into (a line edit, or an editable combo box with the text as its
// item too) shows for a text of a view-model; the text it gives back after an edit at its end must
// keep the text's bytes.
template <typename Field>
QString ShownInField(const std::string& text) {
  // The field is filled from the view-model, read, and then typed into as a user would, which
  // covers both directions of the binding in one pass. For a combo box both the reading and the
  // typing happen in its inner line edit.
  QWidget form;
  auto* field = new Field(&form);
  field->setObjectName("Field");
  QLineEdit* line = nullptr;
  gui::ViewModel view;
  view["Field"].text = text;
  if constexpr (std::is_same_v<Field, QComboBox>) {
    // This must come before lineEdit(), which returns null for a combo box that is not editable.
    field->setEditable(true);
    line = field->lineEdit();
    view["Field"].items = {text};
  } else {
    line = field;
  }
  gui::Binder binder(form, view);
  // The handler is empty because the test needs no reaction to the edit; what counts is that the
  // typed text arrives in the view-model, which the expectation further down checks.
  binder.OnUser("Field", {});
  binder.Push();
  // Taken before the key press, so the returned text is what the binder displayed, without the
  // added "!".
  const QString shown = line->text();
  // Moves the cursor to the end without selecting anything, so the key press appends; with the
  // text selected it would replace it.
  line->end(false);
  QTest::keyClicks(line, "!");
  // The comparison is on the bytes of the suite's text, not on what is displayed. A display that
  // looks right but is converted back to different bytes fails here, even though the user changed
  // nothing except the end.
  EXPECT_EQ(view["Field"].text, text + "!");
  return shown;
}

// One row of the first test. The function does whatever the place needs inside the folder it is
// given and returns the pair that the loop at the end of the test compares; the name appears only
// in a failure's message.
struct Place {
  const char* name;
  // What the user sees, and the text it must hold as spelled, for a folder whose last name is kName.
  std::function<std::pair<QString, std::string>(const std::string& folder)> seen;
};

// Each row is self-contained: it builds its objects, lets the program compose the text and
// converts it as the display would. The comparison asks only that the spelled name is contained,
// so a row need not repeat the words a caption or message puts around it.
TEST(DesktopNames, EveryPlaceShowsAFolderOrFileNameAsSpelled) {
  const std::vector<Place> places = {
      {"the card list",
       [](const std::string& folder) {
         // Gives the folder the structure from which the card list makes a target; the label
         // wanted at the end is the folder's path followed by ": VOXL1". The environment scope
         // after it has to stay alive until the volumes have been collected, which it does by
         // lasting to the end of the lambda.
         std::filesystem::create_directories(folder + "/QUORVIK/VOXL");
         qv::testing::EnvironmentScope roots(kCardRootsVariable, folder.c_str());
         // A path that nothing in this row creates, passed where the volume search takes its first
         // source. The row reads targets[0], so the scratch folder's target has to be the first
         // one.
         const std::string no_mounts = folder + "/no-mountinfo";
         std::vector<CardVolumeSnapshot> snapshots;
         for (const CardVolume& volume : GetCardVolumes({no_mounts, folder}))
           snapshots.push_back(TakeCardVolumeSnapshot(volume, false));
         const std::vector<CardTarget> targets = BuildWriteTargets(snapshots);
         // With no target the item becomes an empty text, and the row fails in the comparison with
         // its name in the message instead of reading past the end of the list.
         const std::string item = targets.empty() ? std::string() : targets[0].text;
         return std::pair{ShownItem<QListWidget>(item), folder + ": VOXL1"};
       }},
      {"the catalog's file box, and the file it finds",
       [](const std::string& folder) {
         // The name occurs twice in this path, as the folder and as the file, so both the listing
         // and the search have to cope with it.
         const std::string file = folder + "/" + kName + ".cat";
         EXPECT_TRUE(ReplaceFileContents(file, "[AnalogInItem\\A]\r\n\r\n"));
         std::vector<std::string> listed;
         editor::ListFiles(listed, folder, ".cat");
         const std::string item = listed.empty() ? std::string() : listed[0];
         // The way back: the text shown in the box must lead to the very file it was listed from.
         // A listing that looks right but has lost characters the code page cannot hold would fail
         // here.
         EXPECT_EQ(FindFileByName(folder, item, ".cat"), file);
         return std::pair{ShownItem<QComboBox>(item), kName};
       }},
      {"the closed-files list of the File menu",
       [](const std::string& folder) {
         app::MainWindowPresenter presenter([] { return false; });
         // The document is never created on disk; the caption is made from the path alone, and
         // that is all this row looks at.
         presenter.AddClosedFile(folder + "/run.krx");
         return std::pair{gui::Binder::SuiteTextToQString(presenter.ClosedFileCaptions().at(0)), folder + "/run.krx"};
       }},
      {"the Window menu and the document window's caption",
       [](const std::string& folder) {
         app::MainWindowPresenter presenter([] { return false; });
         return std::pair{gui::Binder::SuiteTextToQString(presenter.PrepareDocument(folder + "/run.krx").caption),
                          folder + "/run.krx"};
       }},
      {"a message naming a file",
       [](const std::string& folder) {
         // No import is attempted. The failure sentence is composed directly from the path and a
         // fixed reason, which keeps the row independent of how a real import fails.
         const std::string file = folder + "/none.txt";
         return std::pair{gui::Binder::SuiteTextToQString(app::TextImportFailure(file, "does not exist")), file};
       }},
      {"the import comment",
       [](const std::string& folder) {
         const std::string file = folder + "/" + kName + ".txt";
         // A small table, two columns separated by a tab with a header and two rows, so that the
         // import succeeds and leaves a measurement whose comment can be read.
         EXPECT_TRUE(ReplaceFileContents(file, "t\tp\n0\t1\n1\t2\n"));
         Document document;
         std::string error;
         EXPECT_TRUE(app::ImportTextMeasurement(document, file, &error)) << error;
         // A failed import has already been reported by the expectation above without ending the
         // row, so the measurement may be null here and its comment is then taken as empty.
         const tMeasurementNode* m = document.GetFirstMeasurement();
         // Stored as a text of the suite, and so shown and printed.
         const std::string comment = m ? m->Comment : std::string();
         return std::pair{gui::Binder::SuiteTextToQString(comment), "Imported from \"" + file + "\""};
       }},
      {"a line edit and an editable combo box holding the import comment",
       [](const std::string& folder) {
         // Builds the sentence in the suite's form straight from the desktop spelling, without an
         // import. The whole sentence is converted, not just the path in it.
         const std::string comment = TextFromDesktopName(DesktopName("Imported from \"" + folder + "/a.txt\""));
         const QString in_edit = ShownInField<QLineEdit>(comment);
         // Both kinds of field must show the same text, so comparing one of them with the spelling
         // is enough for both.
         EXPECT_EQ(ShownInField<QComboBox>(comment), in_edit);
         return std::pair{in_edit, "Imported from \"" + folder + "/a.txt\""};
       }},
      {"the report variables of a printed page",
       [](const std::string& folder) {
         chartwin::test::TwoMeasurements chart;
         chartwin::test::RecordingReportKit kit;
         chartwin::ReportVariableSources sources;
         // A plain pointer into the fixture's document, so the fixture has to outlive the call
         // that defines the variables.
         sources.chart = chart.document.get();
         sources.file_name = DesktopName(folder + "/run.krx");
         chartwin::DefinePrintVariables(kit, 1, sources);
         // Joins the three variables with "|" so that one comparison covers them all: for the
         // document run.krx they give the full path, then the folder with its closing slash, then
         // "run" without the extension. They are read from entry 1 of the kit, the number passed
         // to DefinePrintVariables.
         std::string shown;
         for (const char* variable : {"KORAX.Info.File.LongName", "KORAX.Info.File.Path", "KORAX.Info.File.Name"})
           shown += Utf8FromKeptText(kit.variables[1][variable].contents) + "|";
         // The joined text is already UTF-8 after Utf8FromKeptText, so it is read with Spelled;
         // the binder's conversion expects a text of the suite.
         return std::pair{Spelled(shown), folder + "/run.krx|" + folder + "/|run|"};
       }},
      {"Lorbic's caption, naming its CAN description",
       [](const std::string& folder) {
         candesc::FakeControls controls;
         candesc::LorbicCore core(controls);
         // Only the name is set; no CAN description exists at this path, and the caption needs
         // none.
         core.SetFileName(folder + "/" + kName + ".can");
         return std::pair{gui::Binder::SuiteTextToQString(core.View().caption), folder + "/" + kName + ".can"};
       }},
  };
  for (const Place& place : places) {
    // A new scratch directory for each row keeps one row's files out of the next. The card and
    // catalog rows take the first entry of a listing and would otherwise pick up what an earlier
    // row left.
    qv::testing::ScratchDirectory scratch;
    const std::string folder = scratch.File(kName);
    std::filesystem::create_directories(folder);
    const auto [seen, spelled] = place.seen(folder);
    EXPECT_TRUE(seen.contains(Spelled(spelled))) << place.name << ": \"" << seen.toStdString() << "\"";
  }
}

// The names a user gives, as spelled: single-byte characters whose bytes would also spell UTF-8
// ("Mæ¸¬ Maß”"), one the code page holds (ü) and two it cannot (測定, 🚗).
const std::string kSpelled =
    "M\xC3\xA6\xC2\xB8\xC2\xAC Ma\xC3\x9F\xE2\x80\x9D \xC3\xBC \xE6\xB8\xAC\xE5\xAE\x9A \xF0\x9F\x9A\x97";

// A message, the status text and a window's caption are composed of the program's sentence, the
// stored texts it names and file names: each shows every name in it as spelled, whatever its bytes
// would spell read another way.
TEST(DesktopNames, EveryComposedTextShowsTheNamesInItAsSpelled) {
  qv::testing::ScratchDirectory scratch;
  // A stored name as the suite keeps it once typed, and a folder of that name on the desktop.
  const std::string stored = KeptTextFromUtf8(kSpelled);
  const std::string folder = scratch.File(kSpelled);
  std::filesystem::create_directories(folder);

  QMainWindow main_window;
  // The main window takes ownership of the status bar in the next call, which is why it is
  // allocated without a parent and never deleted here.
  auto* status_bar = new QStatusBar;
  main_window.setStatusBar(status_bar);
  main_window.resize(1600, 300);
  main_window.show();
  gui::QtUserInterface ui(&main_window);
  ui.SetStatusBar(status_bar);
  // From here on, messages raised inside the model, such as those of DeleteItem and WriteDocument
  // below, go to this user interface. It is declared after ui, so it is destroyed first and ui is
  // still there when the previous state is restored.
  UserInterfaceScope installed(ui);
  std::vector<QString> boxes;
  // Stands in for the user at each message box: it records title and text joined by " | ", then
  // answers. No is chosen where the box offers it, so a question is declined; otherwise the answer
  // is Ok. The list it writes to is declared before it and so outlives it.
  gui::ModalAnswerScope answers([&](QMessageBox& box) {
    boxes.push_back(box.windowTitle() + " | " + box.text());
    return int(box.button(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok);
  });

  // Like Place, but without a folder argument: the functions capture the test's folder, stored
  // name, user interface and list of boxes by reference, and are called while those still exist.
  struct Case {
    const char* name;
    // What the user sees, and what it must hold as spelled.
    std::function<std::pair<QString, std::string>()> seen;
  };
  const std::vector<Case> cases = {
      {"a delete confirmation naming the measurement",
       [&] {
         Document document;
         TreeNode* node = document.AddMeasurement(1);
         document.GetMeasurement(node)->Name = stored;
         // The confirmation names the measurement by its caption, so the captions have to be
         // brought up to date after the name is set and before the deletion is asked for.
         document.UpdateSubtreeCaptions(document.MeasurementsRoot());
         // The list of boxes is shared by all cases. Clearing it just before the action makes sure
         // that the last entry belongs to this case and not to an earlier one.
         boxes.clear();
         document.DeleteItem(node, false);
         return std::pair{boxes.empty() ? QString() : boxes.back(), "M1: " + kSpelled + "?"};
       }},
      {"a refused save naming the file",
       [&] {
         Document document;
         // The folder "missing" is not created, so the save cannot succeed and has to name the
         // file in its message. The awkward name stands in the path twice, once as the folder and
         // once as the file.
         const std::string file = folder + "/missing/" + kSpelled + ".krx";
         boxes.clear();
         EXPECT_FALSE(WriteDocument(document, file));
         return std::pair{boxes.empty() ? QString() : boxes.back(), file};
       }},
      {"a message naming a stored name and a file",
       [&] {
         const std::string file = folder + "/none.krx";
         boxes.clear();
         // Title and text both carry the stored name, and the text also carries a path. The wanted
         // string has the " | " of the recording function between them, so a name spoiled in
         // either part fails the case.
         ui.MessageBox(app::OpenFailureText(file, "The measurement \"" + stored + "\" is missing."), stored, MB_OK);
         return std::pair{boxes.empty() ? QString() : boxes.back(),
                          kSpelled + " | Cannot open " + file + "\nThe measurement \"" + kSpelled + "\" is missing."};
       }},
      {"the status bar",
       [&] {
         // The path is brought into the suite's form before it is joined with the stored name, so
         // the sentence is in one form throughout. Joining the raw UTF-8 path to a stored text
         // would mix two encodings in one string.
         const std::string text = "\"" + TextFromDesktopName(DesktopName(folder + "/run.krx")) +
                                  "\" stays open until the search for its " + stored + " has ended.";
         ui.ShowStatusText(text);
         // The user interface gives back the suite's bytes unchanged, while the widget read in the
         // next line shows the converted text; the two are checked separately.
         EXPECT_EQ(ui.StatusText(), text);
         return std::pair{status_bar->currentMessage(),
                          "\"" + folder + "/run.krx\" stays open until the search for its " + kSpelled + " has ended."};
       }},
      {"an input box's caption and prompt",
       [&] {
         QString shown;
         // A scope for input dialogs, limited to this case. It notes the title and label and then
         // rejects the dialog as if the user had cancelled, so neither the value nor the result of
         // InputQuery matters here.
         gui::ModalAnswerScope input([&](QInputDialog& dialog) {
           shown = dialog.windowTitle() + " | " + dialog.labelText();
           return int(QDialog::Rejected);
         });
         std::string value;
         ui.InputQuery("Rename " + stored, "New name of " + stored + ":", value);
         return std::pair{shown, "Rename " + kSpelled + " | New name of " + kSpelled + ":"};
       }},
      {"a document window's caption",
       [&] {
         app::MainWindowPresenter presenter([] { return false; });
         const std::string file = folder + "/" + kSpelled + ".krx";
         return std::pair{gui::Binder::SuiteTextToQString(presenter.PrepareDocument(file).caption), file};
       }},
      {"a chart window's caption",
       [&] {
         return std::pair{gui::Binder::SuiteTextToQString(chartwin::ChartCaption(folder + "/run.krx", "")),
                          "KORAX Chart - [" + folder + "/run.krx]"};
       }},
      {"Lorbic's caption, through the binder",
       [&] {
         candesc::FakeControls controls;
         candesc::LorbicCore core(controls);
         core.SetFileName(folder + "/" + kSpelled + ".can");
         QWidget form;
         gui::ViewModel view;
         // The first test converts this caption itself; here it goes through the view-model and
         // Push, so the title read back is the one the binder really puts on a window.
         view.caption = core.View().caption;
         gui::Binder binder(form, view);
         binder.Push();
         return std::pair{form.windowTitle(), folder + "/" + kSpelled + ".can"};
       }},
  };
  for (const Case& c : cases) {
    // The cases run one after another in the same window, and a failed expectation does not end
    // the loop, so one run reports every case that is wrong.
    const auto [seen, spelled] = c.seen();
    EXPECT_TRUE(seen.contains(Spelled(spelled)))
        << c.name << ": \"" << seen.toStdString() << "\"\n  wanted \"" << spelled << "\"";
  }
}

// Every place outside the tests that converts between the desktop's UTF-8 and the suite's texts (or
// hands a text to Qt in an encoding of its own), counted by file, with why it is right.
TEST(DesktopNames, EveryCrossingIsKnown) {
  // Only the count is compared with the sources. The verdict is for the reader: it records why the
  // conversions in that file are right and has to be reconsidered when the count changes.
  struct Known {
    int count;
    const char* verdict;
  };
  // The keys are paths relative to the source root with forward slashes, as the walk below forms
  // them. The counts are of matches in the text, so a declaration or definition of one of the
  // functions counts like a call, which is how the crossing's own header comes to have a row.
  const std::map<std::string, Known> known = {
      {"platform/desktop_text.cpp", {12, "the crossing itself"}},
      {"platform/desktop_text.h", {7, "the crossing itself"}},
      {"platform/windows_1252.cpp", {2, "the code page's table"}},
      {"platform/windows_1252.h", {2, "the code page's table"}},
      {"platform/paths.cpp", {2, "FindFileByName: a list's text back to the file's name; the folder named in a sentence"}},
      {"gui/qt/binder.cpp", {24, "the widget boundary: stored and composed texts in their one reading, typed ones read back keeping their bytes; object names"}},
      {"model/ui/ui_services.cpp", {1, "the console's messages in their one reading"}},
      {"app/exchange/text_measurement.cpp", {6, "the import comment, names and units of a UTF-8 text; the file named in the reasons"}},
      {"app/scripting/host_module.cpp", {2, "a script's UTF-8 texts and the suite's names and comments"}},
      {"app/scripting/script_value.cpp", {2, "a script's UTF-8 texts and the document's variables"}},
      {"app/ui/qt/korax_program.cpp", {3, "the batch conversion's sentences on the terminal"}},
      {"app/ui/qt/splash_form.cpp", {1, "a web address handed to the desktop"}},
      {"candesc/qt/about_box.cpp", {1, "a web address handed to the desktop"}},
      {"candesc/qt/lorbic_form.cpp", {6, "object names and a page's name"}},
      {"deviceops/card/card_volumes.cpp", {2, "card folders in the list and the CardRoots setting"}},
      {"deviceops/card/card_dialogs.cpp", {2, "the hint naming card folders; the card file named in the reason"}},
      {"editor/catalog/catalog_dialog.cpp", {2, "the catalog file of a listed name, and its message"}},
      {"editor/catalog/catalog_file.cpp", {5, "catalogs written in UTF-8, read and written back so, names the code page cannot hold kept as spelled, and single-byte ones whose bytes would read as UTF-8"}},
      {"editor/pages/table_files.cpp", {1, "file names listed as texts"}},
      {"editor/pages/qt/item_pages.cpp", {2, "object names"}},
      {"chartwin/report/report_variables.cpp", {1, "the document's name on the printed page"}},
      {"chartwin/report/qt/report_kit_qt.cpp", {7, "the PDF and layout files named in messages; a layout file's bytes read and written as they are"}},
      {"candesc/core/lorbic_core.cpp", {7, "the CAN description's name in the caption and the messages"}},
      {"chart/draw/qt/painter_backend.cpp", {11, "drawn texts in their one reading; font names in the code page"}},
      {"chartwin/analysis/gps_track.cpp", {7, "texts written into a UTF-8 track file; the template and the track file named in the reasons"}},
      {"chartwin/window/qt/online_chart.cpp", {1, "an action's object name"}},
      {"measlib/qil_krx_tree.cpp", {1, "the library's texts in UTF-8"}},
      {"language/core/language_file.cpp", {5, "language files in UTF-8 or UTF-16 into the code page; the language file named in the message"}},
      {"language/main.cpp", {1, "the program's own path"}},
      {"model/files/disk_space.cpp", {3, "the file and its disk named in the sentence; the locale's thousands separator"}},
      {"app/exchange/export_number.cpp", {1, "the locale's thousands separator"}},
      {"editor/window/qt/document_window.cpp", {5, "a page's object name, object names; the document's file in the caption"}},
      {"editor/pages/qt/page_widgets.h", {7, "captions and object names written in the code"}},
      {"editor/pages/qt/page_forms.cpp", {1, "an input mask written in the code"}},
      {"chartwin/document/qt/saved_views_form.cpp", {1, "captions written in the code"}},
      {"chartwin/online/qt/recording_settings_form.cpp", {1, "captions written in the code"}},
      {"chartwin/online/qt/save_measurement_form.cpp", {1, "captions written in the code"}},
      {"chartwin/overview/qt/overview_form.cpp", {1, "captions written in the code"}},
      {"chartwin/properties/qt/property_dialogs.cpp", {3, "captions written in the code"}},
      {"chartwin/window/qt/chart_form.cpp", {4, "menu captions written in the code"}},
      {"chartwin/window/qt/chart_tools.cpp", {7, "export captions and filters written in the code, the export file's name, and the written file in the message"}},
      {"deviceops/qt/gps_form.cpp", {1, "captions written in the code"}},
      {"deviceops/qt/calibrate_form.cpp", {2, "captions and object names written in the code"}},
      {"deviceops/qt/read_measurement_form.cpp", {2, "captions and object names written in the code"}},
      {"deviceops/qt/card_forms.cpp", {1, "an object name"}},
      {"deviceops/qt/udisks_client.cpp", {6, "D-Bus names and the block device's properties"}},
      {"app/ui/qt/dev_par_form.cpp", {1, "a page's object name"}},
      {"gui/qt/form_widgets.h", {2, "captions and object names written in the code"}},
      {"gui/qt/message_form.cpp", {1, "a button's object name"}},
      {"gui/qt/progress_window.cpp", {2, "captions and object names written in the code"}},
      {"gui/qt/desktop_opener.cpp", {2, "a web address handed to the desktop; the file or address named in the message"}},
      {"gui/dialogs/qt/add_device_form.cpp", {1, "a button's object name"}},
      {"gui/dialogs/qt/calc_progress_form.cpp", {1, "object names"}},
      {"gui/dialogs/qt/select_device_par_dialog.cpp", {3, "object names"}},
      {"devclient/qdm_bus.cpp", {16, "D-Bus names"}},
      {"devman/bus/session_bus.h", {1, "D-Bus names"}},
      {"devman/gui/manager_window_presenter.cpp", {3, "a port's device node in the grid and the list; the help file named in the message"}},
      {"devman/gui/qt/manager_window.cpp", {2, "a button's and the actions' object names"}},
      {"devman/service/qdm_adaptor.cpp", {16, "D-Bus names and callers"}},
      {"devman/service/service_main.cpp", {7, "D-Bus names, the bus's errors and the program's title"}},
      {"testing/device_manager_on_bus.h", {1, "D-Bus names"}},
      {"testing/windows/window_walk.h", {21, "the walker's own texts and comparisons"}},
      {"platform/safe_file.cpp", {1, "the file named in a write's reason"}},
      {"app/exchange/export_writers.cpp", {2, "the exported file named in the closing sentence"}},
      {"app/exchange/measurement_merge.cpp", {6, "data files named in the merge's reasons"}},
      {"app/ui/main_window_presenter.cpp", {4, "a document's file in its caption, the closed-files list and the open and import failures"}},
      {"app/ui/qt/main_form.cpp", {1, "the converted file in the status text"}},
      {"chartwin/analysis/range_export.cpp", {2, "the data file and the export file named in the reasons"}},
      {"chartwin/analysis/slot_tools.cpp", {1, "the track file named in the message"}},
      {"chartwin/document/chart_document.cpp", {1, "the data file named in the message"}},
      {"chartwin/document/chart_window_core.cpp", {1, "the document's file in the chart's caption"}},
      {"chartwin/document/saved_views.cpp", {1, "the views file named in the message"}},
      {"chartwin/online/online_acquisition.cpp", {2, "the recording file named in the reasons"}},
      {"chartwin/sound/chart_sound.cpp", {1, "the sound file named in the reason"}},
      {"chartwin/sound/wave_sound.cpp", {1, "the wave form file named in the reason"}},
      {"deviceops/card/card_write_job.cpp", {4, "the card file named in the reasons and the closing sentence"}},
      {"deviceops/paramfile/program_device.cpp", {5, "the parameter files and the driver script named in the summary and the message"}},
      {"editor/can/can_pages.cpp", {1, "the missing library file named in the message"}},
      {"editor/pages/measurement_pages.cpp", {1, "the calculation file named in the message"}},
      {"gui/dialogs/core/add_device_presenter.cpp", {2, "the driver folders named in the message"}},
      {"model/calc/calc_rules.cpp", {5, "the rule file named in the reasons"}},
      {"model/can/can_description.cpp", {5, "the CAN description named in the reasons"}},
      {"model/document/document_opening.cpp", {1, "the document named in the opening messages"}},
      {"model/document/document_saving.cpp", {6, "the document named in the save's reasons and questions"}},
      {"model/driver/port_node.cpp", {5, "the port's node, its owner and group named in the sentence"}},
      {"model/measurement/measurement.cpp", {1, "the data file named in the reason"}},
      {"deviceops/readout/save_measurement.cpp", {1, "the fallback document named in the message"}},
      {"measlib/splitkrx/split_measurement.cpp", {2, "the document named in the caption, and the message on the terminal"}},
  };

  // The crossing's own functions and every other way a text turns into a QString or back: a suite
  // text handed to Qt any other way than through the binder's crossing reads as something else
  // (QString::fromStdString and fromUtf8 read its single bytes as UTF-8), so each such call is here.
  // The readings that guessed a composed text's kind from its bytes (Utf8ForDisplay, ToShownText)
  // are gone; a call of either name fails here.
  const std::vector<std::string_view> conversions = {
      "Windows1252FromUtf8", "Utf8FromWindows1252", "Utf8ForDisplay", "TextFromDesktopName", "DesktopNameFromText",
      "SuiteTextFromFileText", "DecodeTextFile", "TextFromEditedDisplay", "KeptTextFromUtf8", "Utf8FromKeptText",
      "fromUtf8", "fromLatin1", "fromLocal8Bit", "fromStdString", "toUtf8", "toLatin1", "toLocal8Bit", "toStdString",
      "decodeName", "encodeName", "ToQString", "FromQString", "ToShownText"};
  // The calls in the line's code (before a comment): the name, not part of a longer one, then "(".
  auto calls = [&](std::string_view code) {
    int count = 0;
    for (std::string_view conversion : conversions) {
      // Resumes one character after each match, so several calls on one line are all counted.
      for (size_t at = code.find(conversion); at != std::string_view::npos; at = code.find(conversion, at + 1)) {
        const size_t end = code.find_first_not_of(' ', at + conversion.size());
        // Rejects a match inside a longer name: in "SuiteTextToQString(" the entry "ToQString" is
        // preceded by a letter and does not count, while in "QString::fromUtf8(" the colon before
        // the name lets it count. The cast is needed because isalnum is undefined for negative
        // character values.
        const bool starts = at == 0 || !(std::isalnum(static_cast<unsigned char>(code[at - 1])) || code[at - 1] == '_');
        // Spaces between the name and the parenthesis are allowed, but the parenthesis must be on
        // the same line. A longer name that merely begins with an entry fails here, because its
        // next character is not "(".
        if (starts && end != std::string_view::npos && code[end] == '(') ++count;
      }
    }
    return count;
  };
  namespace fs = std::filesystem;
  const fs::path root = QV_SOURCE_DIR;
  std::map<std::string, int> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() &&
        (name == "tests" || name == "fuzz" || name == "bench" || name.starts_with("build") || name.starts_with("."))) {
      // Skipping the entry alone would not be enough: the iterator would still descend into the
      // directory at its next step. Pruning keeps test, fuzz, benchmark, build and hidden
      // directories out of the counts.
      it.disable_recursion_pending();
      continue;
    }
    // Files ending in _test.cpp are left out wherever they lie, this one included, which calls
    // several of the listed functions itself. The support headers under testing/ are not excluded,
    // so those that convert texts have rows in the table.
    if (!it->is_regular_file() || name.ends_with("_test.cpp") || (!name.ends_with(".cpp") && !name.ends_with(".h")))
      continue;
    std::ifstream in(it->path());
    int count = 0;
    // Where a line has no "//", find returns npos and substr keeps the whole line.
    for (std::string line; std::getline(in, line);) count += calls(std::string_view(line).substr(0, line.find("//")));
    // Files without a conversion are not entered, so being in this map means at least one match;
    // the last loop depends on that.
    if (count > 0) found[fs::relative(it->path(), root).generic_string()] = count;
  }
  // The count must match exactly, so removing a conversion fails just as adding one does, and the
  // row has to be adjusted in the same change. A file without a row fails at the first half of the
  // condition, before its row would be read.
  for (const auto& [file, count] : found) {
    const auto at = known.find(file);
    EXPECT_TRUE(at != known.end() && at->second.count == count)
        << file << " converts texts at " << count << " places: a text of the suite reaches Qt and comes back only "
        << "through the binder's crossing (SuiteTextToQString, FileNameToQString and their way back), a desktop "
        << "name meets a text, a message or a caption only through platform/desktop_text.h, and no text is read by "
        << "guessing its kind from its bytes; any other conversion needs its row here saying why it is right";
  }
  // The opposite direction: the loop above visits only files that still convert something, so a
  // row whose file has been removed, renamed or freed of conversions would go unnoticed without
  // this one.
  for (const auto& [file, row] : known)
    EXPECT_TRUE(found.count(file)) << file << " converts no more texts: its row goes";
}

}  // namespace
}  // namespace qv
