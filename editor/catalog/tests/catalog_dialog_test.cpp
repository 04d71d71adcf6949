/*
 * Drives the catalog dialog's presenter without a window, with scripted answers in place of the
 * user and real catalog files in the test's settings directory. A test typically writes a catalog,
 * sets the remembered file and entry, opens a presenter and calls its click handlers, then checks
 * the result code, the messages shown and the text on disk. An answer has to be scripted before
 * the click that asks for it. The record of shown messages grows through a whole test, so counts
 * are cumulative.
 */
#include "editor/catalog/catalog_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "editor/pages/analog_in_page.h"
#include "editor/pages/tests/page_fixture.h"
#include "model/settings/settings.h"
#include "platform/desktop_text.h"

namespace qv::editor {
namespace {

using Kind = ScriptedUserInterface::Kind;

// Reads in binary so that line ends compare exactly as they are on disk. A file that cannot be
// opened gives an empty string.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test a plain device whose first analog input is shown on a real page. Only the analog
// page is handed to the dialog, the other two being null, so tests that transfer settings must
// stay on an analog node. Requests to open a document are recorded in opened and start no program.
class CatalogDialogTest : public testing::PageFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SetDirectory("Catalog", settings.File("catalog")));
    ASSERT_TRUE(SetDirectory("Calc", settings.File("calc")));
    ASSERT_TRUE(SetDirectory("CalcBin", settings.File("calcbin")));
    device = PlainDevice();
    ASSERT_NE(device, nullptr) << maker.error;
    device->AnalogIn[0].Name = tSimpleString("AI1");
    node = NodeOf(*device, NodeKind::AnalogIn, 0);
    Show(page, node);
    services.pages = {&view, &page, nullptr, nullptr, '.'};
    services.open_document = [this](const std::string& file) { opened.push_back(file); };
  }
  std::string CatalogFile(const std::string& name) const { return settings.File("catalog/" + name + ".cat"); }
  // Replaces the whole file. The stream is a temporary, so the text is written out and the file
  // closed when the statement ends, before a presenter reads it.
  void WriteCatalog(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(settings.File("catalog"));
    std::ofstream(CatalogFile(name), std::ios::binary) << text;
  }
  // FormCreate already reads the catalog, so a message about a damaged file is in ui.shown() when
  // this returns. FormShow is left to the test that needs it.
  std::unique_ptr<CatalogDialogPresenter> Open() {
    auto dialog = std::make_unique<CatalogDialogPresenter>(document, services);
    dialog->FormCreate();
    return dialog;
  }
  // The names of a tree level, folders marked with a trailing backslash.
  static std::vector<std::string> Level(const PathNode& parent) {
    std::vector<std::string> names;
    // Negative data marks a node that has no catalog entry of its own.
    for (const auto& child : parent.children) names.push_back(child->text + (child->data < 0 ? "\\" : ""));
    return names;
  }

  tDevice* device = nullptr;
  TreeNode* node = nullptr;
  // The qualifier is needed: the services member declared below hides the fixture's member of the
  // same name.
  AnalogInPage page{view, PageFixture::services};
  CatalogDialogServices services;
  std::vector<std::string> opened;
};

// A catalog with entries of two kinds, one of them protected and one with an information file.
const char* const kSample =
    "[AnalogInItem\\Probe]\r\nUnit=\"bar\"\r\n_Comment=\"probe\\r\\nfor oil\"\r\n_Info=\"%Doc%\\\\sheets\\\\p8ap.pdf\"\r\n\r\n"
    "[AnalogInItem\\PT100]\r\nUnit=\"degC\"\r\n\r\n"
    "[AnalogInItem\\Sensors\\A]\r\nPhys1=\"2,50\"\r\n\r\n"
    "[AnalogInItem\\A\\B\\C]\r\n\r\n"
    "[AnalogInItem\\Locked]\r\n_ReadOnly=\"1\"\r\n\r\n"
    "[AnalogInItem\\Temp\\A]\r\n\r\n"
    "[AnalogInItem\\TEMP\\B]\r\n\r\n"
    "[DigitalInItem\\Wheel]\r\n\r\n";

TEST_F(CatalogDialogTest, WithoutCatalogsDefaultIsOfferedAndTheFirstSaveCreatesIt) {
  auto dialog = Open();
  EXPECT_EQ(dialog->CatalogKind(), "AnalogInItem");
  EXPECT_EQ(dialog->view["FileBox"].items, (std::vector<std::string>{"Default"}));
  EXPECT_TRUE(dialog->tree.root.children.empty());
  EXPECT_FALSE(dialog->view["LoadButton"].enabled);
  EXPECT_FALSE(dialog->view["InfoButton"].enabled);

  // Three backslashes in a row and two trailing blanks; the name is stored with a single separator
  // and without the blanks.
  ui.AnswerText("Pressure\\\\\\Sensor7  ");
  dialog->view["Memo"].text = "first\r\nsecond";
  dialog->SaveButtonClick();
  // The result tells the outcomes apart: 2 after a save, 1 after a load, 0 while the dialog stays
  // open.
  EXPECT_EQ(dialog->modal_result, 2);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].caption, "Save current entries");
  EXPECT_EQ(ui.shown()[0].text, "Name:");
  EXPECT_EQ(ui.shown()[0].value, "");

  tCatalog written;
  written.Read(CatalogFile("Default"));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].Name, "AnalogInItem\\Pressure\\Sensor7");
  EXPECT_EQ(written[0].Properties.size(), 11u);  // the page's ten keys and the comment
  EXPECT_EQ(written[0].GetComment(), "first\r\nsecond");
  // 33 is the length of the section line: 31 characters from bracket to bracket plus the line end.
  EXPECT_EQ(FileText(CatalogFile("Default")).substr(0, 33), "[AnalogInItem\\Pressure\\Sensor7]\r\n");
  EXPECT_EQ(ReadSettingString("Catalog\\AnalogInItem", "LastFile"), "Default");
  EXPECT_EQ(ReadSettingString("Catalog\\AnalogInItem", "LastEntry"), "Pressure\\Sensor7");
}

TEST_F(CatalogDialogTest, TreeShowsTheKindsEntriesAndTheRememberedOne) {
  WriteCatalog("Sensors", kSample);
  WriteCatalog("b-other", "");
  WriteSettingString("Catalog\\AnalogInItem", "LastFile", "Sensors");
  // Spelled in other case than the file's "TEMP\B" to show that the remembered entry is found
  // regardless of case.
  WriteSettingString("Catalog\\AnalogInItem", "LastEntry", "temp\\b");
  auto dialog = Open();
  // The order ignores case: by byte values "Sensors" would come before "b-other". The same holds
  // for "Probe" before "PT100" in the tree.
  EXPECT_EQ(dialog->view["FileBox"].items, (std::vector<std::string>{"b-other", "Sensors"}));
  EXPECT_EQ(dialog->view["FileBox"].item_index, 1);
  // "Wheel" is missing because it belongs to the digital kind. "Temp" and "TEMP" share one folder,
  // which keeps the spelling met first.
  EXPECT_EQ(Level(dialog->tree.root), (std::vector<std::string>{"A\\", "Locked", "Probe", "PT100", "Sensors\\", "Temp\\"}));
  EXPECT_EQ(Level(*dialog->tree.root.children[5]), (std::vector<std::string>{"A", "B"}));
  ASSERT_NE(dialog->selected, nullptr);
  EXPECT_EQ(NodePath(dialog->selected), "Temp\\B");
  dialog->FormShow();
  EXPECT_EQ(dialog->view.focus, "Tree");

  // A protected entry can be loaded but not erased; an entry with a sheet offers it.
  dialog->Select(FindPathNode(dialog->tree, nullptr, "Locked"));
  EXPECT_TRUE(dialog->view["LoadButton"].enabled);
  EXPECT_FALSE(dialog->view["DeleteButton"].enabled);
  // Called directly, past the disabled button: the handler itself refuses a protected entry, and
  // does so without asking.
  dialog->DeleteButtonClick();
  EXPECT_TRUE(ui.shown().empty());
  dialog->Select(FindPathNode(dialog->tree, nullptr, "Probe"));
  // The button follows the entry's information text; no sheet has been created in this test.
  EXPECT_TRUE(dialog->view["InfoButton"].enabled);
  EXPECT_EQ(dialog->view["Memo"].text, "probe\r\nfor oil");
  dialog->Select(FindPathNode(dialog->tree, nullptr, "Sensors"));  // a folder
  EXPECT_FALSE(dialog->view["LoadButton"].enabled);

  // A remembered entry that is gone leaves the tree without a selection.
  WriteSettingString("Catalog\\AnalogInItem", "LastEntry", "Gone");
  EXPECT_EQ(Open()->selected, nullptr);
}

// A typed name is refused if its entry is protected, or if it is only the beginning of a stored
// name: "PT10" fails against "PT100", and "Sensors" against "Sensors\A". The same name in other
// case replaces the entry, and a name longer than a stored one, such as "PT1000", is new.
TEST_F(CatalogDialogTest, SaveRefusesProtectedNamesAndLongerNamesThatComeFirst) {
  WriteCatalog("Sensors", kSample);
  WriteSettingString("Catalog\\AnalogInItem", "LastFile", "Sensors");
  const struct {
    const char* typed;
    bool refused;
  } cases[] = {{"PT10", true}, {"Sensors", true}, {"A\\B", true}, {"Locked", true}, {"locked", true},
               {"probe", false}, {"PT1000", false}, {"Sensors\\B", false}};
  for (const auto& c : cases) {
    // Accepted cases rewrite the file, so each case starts from a fresh sample.
    WriteCatalog("Sensors", kSample);
    const size_t before = ui.shown().size();
    auto dialog = Open();
    ui.AnswerText(c.typed);
    if (c.refused) ui.AnswerText(std::nullopt);  // cancels the second question
    dialog->SaveButtonClick();
    const auto& shown = ui.shown();
    if (c.refused) {
      // Three windows: the name question, the error, and the question again, which the empty
      // answer cancels. No refused name here ends in a backslash, so the value offered again
      // equals the typed text.
      ASSERT_EQ(shown.size(), before + 3) << c.typed;
      EXPECT_EQ(shown[before + 1].text, "Cannot save entries with this name!");
      EXPECT_EQ(shown[before + 1].caption, "Save entries");
      EXPECT_EQ(shown[before + 1].flags, MB_OK | MB_ICONERROR);
      // Asked again with the name as it was understood.
      EXPECT_EQ(shown[before + 2].value, std::string(c.typed).substr(0, std::string(c.typed).find_last_not_of('\\') + 1))
          << c.typed;
      EXPECT_EQ(dialog->modal_result, 0);
      // A refusal must leave the file byte for byte as it was.
      EXPECT_EQ(FileText(CatalogFile("Sensors")), kSample) << c.typed;
    } else {
      EXPECT_EQ(shown.size(), before + 1) << c.typed;
      EXPECT_EQ(dialog->modal_result, 2) << c.typed;
    }
  }

  // Saving "probe" over "Probe" renames it and keeps only the page's keys and the comment.
  WriteCatalog("Sensors", kSample);
  // The entry remembered by the last accepted case, "Sensors\B", is not in the fresh sample, so
  // nothing is selected and the memo starts empty.
  auto dialog = Open();
  ui.AnswerText("probe");
  dialog->SaveButtonClick();
  tCatalog written;
  written.Read(CatalogFile("Sensors"));
  // Compares with case, so it finds the entry only if the new spelling replaced "Probe".
  const auto probe = std::find_if(written.begin(), written.end(), [](const tCatalogItem& i) { return i.Name == "AnalogInItem\\probe"; });
  ASSERT_NE(probe, written.end());
  EXPECT_EQ(probe->GetInfo(), "");
  EXPECT_EQ(probe->GetComment(), "");
  // The ten page keys and the comment, which is stored even when empty; the old information key is
  // gone.
  EXPECT_EQ(probe->Properties.size(), 11u);
  // The sample has eight entries and still has eight, so the entry was replaced and not added.
  EXPECT_EQ(written.size(), 8u);
}

// Declining the question leaves the dialog open and the page alone; accepting loads the entry and
// closes. Erasing asks as well but keeps the dialog open, with the tree rebuilt and nothing
// selected.
TEST_F(CatalogDialogTest, LoadAsksThenSetsThePageAndEraseRewritesTheFile) {
  WriteCatalog("Sensors", kSample);
  WriteSettingString("Catalog\\AnalogInItem", "LastFile", "Sensors");
  auto dialog = Open();
  dialog->Select(FindPathNode(dialog->tree, nullptr, "Sensors\\A"));
  ui.Answer(IDNO);
  dialog->LoadButtonClick();
  EXPECT_EQ(dialog->modal_result, 0);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "Take entry \"Sensors\\A\" from catalog \"Sensors\"?");
  EXPECT_EQ(ui.shown()[0].caption, "Load Entry");
  ui.Answer(IDYES);
  dialog->LoadButtonClick();
  EXPECT_EQ(dialog->modal_result, 1);
  // The entry holds "2,50": the decimal comma is understood although the page uses a point, and
  // the general format drops the trailing zero.
  EXPECT_EQ(view["AnalogInItemPhys1"].text, "2.5");
  EXPECT_EQ(ReadSettingString("Catalog\\AnalogInItem", "LastEntry"), "Sensors\\A");

  dialog = Open();
  dialog->Select(FindPathNode(dialog->tree, nullptr, "PT100"));
  ui.Answer(IDYES);
  dialog->DeleteButtonClick();
  EXPECT_EQ(ui.shown().back().text, "Remove entry \"PT100\" from catalog \"Sensors\"?");
  EXPECT_EQ(dialog->modal_result, 0);
  EXPECT_EQ(dialog->selected, nullptr);
  EXPECT_EQ(FindPathNode(dialog->tree, nullptr, "PT100"), nullptr);
  EXPECT_EQ(FileText(CatalogFile("Sensors")).find("PT100"), std::string::npos);
  // The file is rewritten whole, so entries of kinds the dialog does not show have to be carried
  // along.
  EXPECT_NE(FileText(CatalogFile("Sensors")).find("[DigitalInItem\\Wheel]"), std::string::npos);
}

// One unreadable section makes the whole catalog read-only. The dialog says so on opening, still
// shows what it could read, and refuses both Save and Erase, since writing back only the entries
// it knows would drop the rest.
TEST_F(CatalogDialogTest, ADamagedCatalogSaysSoAndSaveAndEraseKeepItsEntries) {
  // A missing "]" hides the entries behind it from the reading.
  std::string damaged = kSample;
  // "PT100]" is found at its first letter; five characters on is the bracket, and only that is
  // removed.
  damaged.erase(damaged.find("PT100]") + 5, 1);
  WriteCatalog("Sensors", damaged);
  WriteSettingString("Catalog\\AnalogInItem", "LastFile", "Sensors");
  auto dialog = Open();
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].caption, kCatalogCaption);
  EXPECT_EQ(ui.shown()[0].text, "The catalog \"Sensors\" (" + CatalogFile("Sensors") +
                                    ") could not be read whole: line 6 starts a section without \"]\". Its entries are "
                                    "shown as far as they could be read; nothing is saved into it or erased from it.");
  EXPECT_NE(FindPathNode(dialog->tree, nullptr, "Probe"), nullptr);
  ui.AnswerText("New");
  dialog->SaveButtonClick();
  EXPECT_EQ(dialog->modal_result, 0);
  // One message more, and it is the refusal: the name was never asked for, so the scripted "New"
  // stays unused.
  ASSERT_EQ(ui.shown().size(), 2u);
  EXPECT_EQ(ui.shown()[1].caption, "Save entries");
  // "Probe" itself was read without trouble, yet erasing it is refused like any other change to
  // this file.
  dialog->Select(FindPathNode(dialog->tree, nullptr, "Probe"));
  dialog->DeleteButtonClick();
  ASSERT_EQ(ui.shown().size(), 3u);
  EXPECT_EQ(ui.shown()[2].caption, "Remove Entry");
  EXPECT_EQ(FileText(CatalogFile("Sensors")), damaged);
}

// Comments and notes in a catalog kept by hand do not make it read-only: Save and Erase work and
// write the notes back.
TEST_F(CatalogDialogTest, ACatalogWithCommentsAndNotesIsSavedAndErasedWithThem) {
  // Holds both comment signs, one comment before the first section and one inside it, and a line
  // that is no key at all.
  const std::string notes = "# bench 3\r\n[AnalogInItem\\Probe]\r\n; oil circuit\r\nUnit=\"bar\"\r\nno key here\r\n\r\n";
  WriteCatalog("Sensors", notes + "[AnalogInItem\\PT100]\r\nUnit=\"degC\"\r\n\r\n");
  WriteSettingString("Catalog\\AnalogInItem", "LastFile", "Sensors");
  auto dialog = Open();
  // The message text is evaluated only if the check fails, so indexing the empty list does no
  // harm.
  EXPECT_TRUE(ui.shown().empty()) << ui.shown()[0].text;
  dialog->Select(FindPathNode(dialog->tree, nullptr, "PT100"));
  ui.Answer(IDYES);
  dialog->DeleteButtonClick();
  // Only the erased section and its empty line are gone; everything before it is unchanged to the
  // byte.
  EXPECT_EQ(FileText(CatalogFile("Sensors")), notes);

  // The same presenter goes on after the erase, so the save works on the catalog as the erase left
  // it.
  ui.AnswerText("Zeta");
  dialog->SaveButtonClick();
  EXPECT_EQ(dialog->modal_result, 2);
  const std::string saved = FileText(CatalogFile("Sensors"));
  EXPECT_EQ(saved.substr(0, notes.size()), notes);
  EXPECT_NE(saved.find("[AnalogInItem\\Zeta]"), std::string::npos);
}

// A comment that closes the file stays there, after its empty line, whatever is saved or erased.
TEST_F(CatalogDialogTest, AClosingCommentStaysAtTheEndThroughSaveAndErase) {
  // Starts with the empty line that sets the comment apart from the last section.
  const std::string closing = "\r\n; end of the bench 3 catalog\r\n";
  WriteCatalog("Sensors", "[AnalogInItem\\Probe]\r\nUnit=\"bar\"\r\n\r\n[AnalogInItem\\PT100]\r\nUnit=\"degC\"\r\n" + closing);
  WriteSettingString("Catalog\\AnalogInItem", "LastFile", "Sensors");
  auto dialog = Open();
  ui.AnswerText("Alpha");
  dialog->SaveButtonClick();
  std::string saved = FileText(CatalogFile("Sensors"));
  EXPECT_NE(saved.find("[AnalogInItem\\Alpha]"), std::string::npos);
  // "PT100" is still the last entry, so "Alpha" was put in ahead of it and not appended.
  EXPECT_TRUE(saved.ends_with("Unit=\"degC\"\r\n" + closing)) << saved;

  dialog = Open();
  dialog->Select(FindPathNode(dialog->tree, nullptr, "PT100"));
  ui.Answer(IDYES);
  dialog->DeleteButtonClick();
  saved = FileText(CatalogFile("Sensors"));
  EXPECT_EQ(saved.find("PT100"), std::string::npos);
  // The comment stood right behind the erased entry, yet stays in the file and now follows
  // "Probe".
  EXPECT_TRUE(saved.ends_with("Unit=\"bar\"\r\n" + closing)) << saved;
}

// The list shows the name without its extension, and saving has to go back to the very file that
// was read. Building the path from the name with ".cat" would create a second catalog where file
// names are case-sensitive.
TEST_F(CatalogDialogTest, AFileWithTheExtensionInCapitalsIsReadAndSavedUnderItsName) {
  std::filesystem::create_directories(settings.File("catalog"));
  const std::string file = settings.File("catalog/USBSTICK.CAT");
  std::ofstream(file, std::ios::binary) << kSample;
  auto dialog = Open();
  EXPECT_EQ(dialog->view["FileBox"].items, (std::vector<std::string>{"USBSTICK"}));
  EXPECT_NE(FindPathNode(dialog->tree, nullptr, "Probe"), nullptr);
  ui.AnswerText("Added");
  dialog->SaveButtonClick();
  EXPECT_EQ(dialog->modal_result, 2);
  EXPECT_FALSE(std::filesystem::exists(CatalogFile("USBSTICK")));
  tCatalog written;
  written.Read(file);
  // The sample's eight entries and the added one.
  EXPECT_EQ(written.size(), 9u);
}

// Catalogs named and written as the desktop spells them: found by their names, read in UTF-8 (with a
// byte-order mark or without) and saved into the same file, in UTF-8 again.
TEST_F(CatalogDialogTest, CatalogsNamedAndWrittenInUtf8AreReadAndSavedAsTheyAre) {
  // The literals are split where a letter such as "c" follows an escape, as it would otherwise be
  // read as another hex digit.
  const std::string drucke = "Dr\xC3\xBC" "cke", car = "\xE6\xB8\xAC\xE5\xAE\x9A \xF0\x9F\x9A\x97";
  const std::string entry =
      "[AnalogInItem\\Umlaut entry]\r\nUnit=\"\xC2\xB0" "C\"\r\n_Comment=\"Gr\xC3\xBC\xC3\x9F" "e\"\r\n\r\n"
      "[AnalogInItem\\\xC3\x96l]\r\n\r\n";
  // The first file starts with the byte-order mark, the second does not.
  for (const auto& [file, text] : {std::pair{drucke, "\xEF\xBB\xBF" + entry}, std::pair{car, entry}}) {
    // Leaves the case's own file as the only catalog, which the list check and the file count
    // below rely on.
    std::filesystem::remove_all(settings.File("catalog"));
    WriteCatalog(file, text);
    auto dialog = Open();
    // The list shows the name as the program's texts can hold it, which may differ from the bytes
    // of the file name.
    const std::string listed = TextFromDesktopName(DesktopName(file));
    ASSERT_EQ(dialog->view["FileBox"].items, (std::vector<std::string>{listed}));
    ASSERT_NE(FindPathNode(dialog->tree, nullptr, "Umlaut entry"), nullptr) << file;
    // In memory the text has one byte per character: the two UTF-8 bytes of the degree sign have
    // become one.
    EXPECT_EQ(VariantToString(dialog->catalog[0].Properties.at(tVariant("Unit"))), "\xB0" "C");
    EXPECT_EQ(dialog->catalog[0].GetComment(), "Gr\xFC\xDF" "e");
    ui.AnswerText("X");
    dialog->SaveButtonClick();
    EXPECT_EQ(dialog->modal_result, 2);
    // Still one file: the save found its way back to the original name and did not create another
    // from the listed one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(settings.File("catalog")), {}), 1) << file;
    const std::string saved = FileText(CatalogFile(file));
    // What precedes the first bracket is the mark or nothing, so this checks both that a mark is
    // kept and that none is added.
    EXPECT_TRUE(saved.starts_with(text.substr(0, text.find('[')) + "[AnalogInItem\\Umlaut entry]\r\n")) << saved;
    EXPECT_NE(saved.find("[AnalogInItem\\\xC3\x96l]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[AnalogInItem\\X]"), std::string::npos) << saved;
    tCatalog written;
    std::string problem;
    written.Read(CatalogFile(file), &problem);
    EXPECT_EQ(problem, "");
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].Name, "AnalogInItem\\Umlaut entry");
    EXPECT_EQ(written[0].GetComment(), "Gr\xFC\xDF" "e");
    // The settings remember the listed spelling, the one the file box offers.
    EXPECT_EQ(ReadSettingString("Catalog\\AnalogInItem", "LastFile"), listed);
  }
}

// An entry in UTF-8 that the texts cannot hold: the catalog says so and keeps its file as it is.
TEST_F(CatalogDialogTest, AUtf8CatalogWithLettersTheTextsCannotHoldIsShownButNotWritten) {
  const std::string text = "[AnalogInItem\\A]\r\n\r\n[AnalogInItem\\\xE5\x8E\x8B\xE5\x8A\x9B]\r\nUnit=\"bar\"\r\n\r\n";
  WriteCatalog("Sensors", text);
  auto dialog = Open();
  ASSERT_FALSE(ui.shown().empty());
  const std::string shown = ui.shown().back().text;
  EXPECT_NE(shown.find("line 3 holds characters that the Western European code page"), std::string::npos) << shown;
  ui.AnswerText("B");
  dialog->SaveButtonClick();
  // Writing would lose the characters that could not be held, so the file must stay untouched.
  EXPECT_EQ(FileText(CatalogFile("Sensors")), text);
}

// "%Doc%" in the entry stands for the directory set under that name, and the entry's backslashes
// become the separators of the real path. The file is looked for on every click, so the same
// presenter opens it once it exists.
TEST_F(CatalogDialogTest, InfoOpensTheSheetInTheNamedDirectory) {
  WriteCatalog("Sensors", kSample);
  WriteSettingString("Catalog\\AnalogInItem", "LastFile", "Sensors");
  ASSERT_TRUE(SetDirectory("Doc", settings.File("doc")));
  auto dialog = Open();
  dialog->Select(FindPathNode(dialog->tree, nullptr, "Probe"));
  dialog->InfoButtonClick();
  EXPECT_TRUE(opened.empty());  // no such file yet
  std::filesystem::create_directories(settings.File("doc/sheets"));
  std::ofstream(settings.File("doc/sheets/p8ap.pdf")) << "%PDF";
  dialog->InfoButtonClick();
  EXPECT_EQ(opened, (std::vector<std::string>{settings.File("doc/sheets/p8ap.pdf")}));
}

// The page is applied and shown before the dialog opens, so that a save takes what the user typed,
// and again afterwards, so that loaded values reach the item. The stubs only record the order of
// the calls.
TEST_F(CatalogDialogTest, TheButtonAppliesThePageAroundTheDialog) {
  std::vector<std::string> calls;
  CatalogButtonServices button;
  button.dialog = services;
  bool accepts = true;
  int32_t result = 2;
  button.apply_changes = [&](TreeNode*) {
    calls.push_back("apply");
    return accepts;
  };
  button.show_item = [&](TreeNode*) {
    calls.push_back("show");
    return true;
  };
  button.show_dialog = [&](CatalogDialogPresenter& dialog) {
    calls.push_back("dialog " + dialog.CatalogKind());
    return result;
  };
  CatalogButtonClick(document, button);
  EXPECT_EQ(calls, (std::vector<std::string>{"apply", "show", "dialog AnalogInItem", "apply", "show"}));

  calls.clear();
  accepts = false;
  CatalogButtonClick(document, button);
  // A page that refuses its values ends the click at once: nothing is shown again and no dialog
  // opens over unapplied input.
  EXPECT_EQ(calls, (std::vector<std::string>{"apply"}));

  // A node without a catalog: its page is applied and shown, no dialog opens.
  calls.clear();
  accepts = true;
  document.Select(NodeOf(*device, NodeKind::LogicIn));
  CatalogButtonClick(document, button);
  EXPECT_EQ(calls, (std::vector<std::string>{"apply", "show"}));
}

}  // namespace
}  // namespace qv::editor
