#include "deviceops/card/card_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "deviceops/card/card_conversion.h"
#include "deviceops/card/card_image.h"
#include "deviceops/card/card_strings.h"
#include "deviceops/card/card_write_job.h"
#include "deviceops/card/card_volumes.h"
#include "gui/core/progress_presenter.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/files/disk_space.h"
#include "model/files/temporary_file.h"
#include "model/measurement/measurement.h"
#include "model/settings/config.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "platform/file_io.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
#include "testing/card_device_document.h"
#include "testing/card_file_builder.h"
#include "testing/card_generator.h"
#include "testing/card_image_decoder.h"
#include "testing/krx_read_back.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
namespace Id = CardStringId;
using S = CardMeasurementState;
using testing::CardFileBuilder;
using testing::CardGenerator;

std::string Bytes(const std::string& path) {
  std::string bytes;
  ReadWholeFile(path, bytes);
  return bytes;
}

S StateOf(const std::string& path) {
  VOXL1_CfFile file;
  return file.Open(path, false) ? GetCardMeasurementState(file) : S::CardFileInvalid;
}

// A card file with one segment and the given flags (0x8000 unsaved, 0x7FFF saved, 0xA7E1 special).
void WriteMeasurement(const std::string& path, uint16_t flags) {
  CardFileBuilder().Segment({flags, 2, 0, 0}).WriteTo(path);
}

class CardDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(settings_.Home() + "/KORAX");
    // The card gets a small free space, so that reserving the recording's room stays small.
    disk_.emplace(SetDiskQuery, [](const std::string&, DiskFigures& f) {
      f.free_available = f.total_free = 65536;
      f.total = 1 << 20;
      f.cluster_size = 4096;
      f.sector_size = 512;
      return true;
    });
  }

  // The card's free space, in clusters of 4096 bytes.
  void FreeSpace(uint64_t bytes) {
    disk_.reset();
    disk_.emplace(SetDiskQuery, [bytes](const std::string&, DiskFigures& f) {
      f.free_available = f.total_free = bytes;
      f.total = bytes * 2;
      f.cluster_size = 4096;
      f.sector_size = 512;
      return true;
    });
  }

  CardVolume Volume(size_t i = 0) const { return {cards_.Root(i), cards_.Root(i), "Card" + std::to_string(i)}; }
  CardDialogServices Services() {
    CardDialogServices services;
    services.readable_volumes = [this] { return volumes_; };
    services.eject.desktop = &ejector_;
    services.eject.wait = [](uint32_t) {};
    services.busy = [this](bool busy) { busy_log_.push_back(busy); };
    return services;
  }
  // What the user was shown, as string-table entries where they are card texts.
  std::vector<std::string> Shown() const {
    std::vector<std::string> texts;
    for (const auto& shown : ui_.shown()) texts.push_back(shown.text);
    return texts;
  }
  static std::string Text(int id) { return CardString(id); }

  struct RecordingEjector : CardEjectBackend {
    bool succeed = true;
    std::vector<CardVolume> calls;
    std::vector<std::thread::id> threads;
    bool Eject(const CardVolume& volume) override {
      calls.push_back(volume);
      threads.push_back(std::this_thread::get_id());
      return succeed;
    }
  };

  testing::SettingsScope settings_;
  testing::CardRootScope cards_{2};
  testing::CardLoggerDrivers loggers_;
  ScriptedUserInterface ui_;
  UserInterfaceScope ui_scope_{ui_};
  std::optional<ScopedOverride<DiskQuery>> disk_;
  std::vector<CardVolume> volumes_;
  RecordingEjector ejector_;
  std::vector<bool> busy_log_;
};

// ---- "Select CF Card" -------------------------------------------------------------------------------

class CopyToCardTest : public CardDialogsTest {
 protected:
  void SetUp() override {
    CardDialogsTest::SetUp();
    document_ = loggers_.MakeDocument({"oil", "p_hy"}, {"oil"}, {"p_hy"});
    ASSERT_TRUE(document_);
    document_->GetFirstDevice()->Port = tSimpleString("/dev/ttyS3");
    document_->FileName = settings_.File("Test.krx");
    document_->Untitled = false;
  }
  std::unique_ptr<CopyToCfCardPresenter> Show() {
    auto presenter = std::make_unique<CopyToCfCardPresenter>(*document_, nullptr, Services());
    presenter->FormShow();
    return presenter;
  }
  // The logger as the document's tree shows it.
  std::string Logger() const { return document_->DevicesRoot()->Child(0)->Caption(); }
  std::string ParameterFile() const { return settings_.Home() + "/KORAX/DEVICE.P01"; }
  // A card on drive 0 whose free space takes a reserve long enough for its progress window; the path
  // of its card file.
  static constexpr uint64_t kLargeFreeSpace = 8 * kCardWriteProgressFrom;
  std::string CardWithLargeFreeSpace() {
    cards_.MakeFolder(0);
    volumes_ = {Volume(0)};
    FreeSpace(kLargeFreeSpace);
    return cards_.CardFile(0);
  }

  std::unique_ptr<Document> document_;
};

TEST_F(CopyToCardTest, TheListFollowsTheCardsAndRebuildsOnlyOnAChange) {
  cards_.MakeFolder(0);
  volumes_ = {Volume(0)};
  auto dialog = Show();
  EXPECT_EQ(dialog->view["ListBox"].items, std::vector<std::string>{"Card0: VOXL1"});
  EXPECT_EQ(dialog->view["ListBox"].item_index, 0);
  EXPECT_TRUE(dialog->view["OkButton"].enabled);
  EXPECT_TRUE(dialog->timer_enabled);
  EXPECT_FALSE(dialog->view["RefreshButton"].visible);

  // A logger folder made on the card while the dialog is open shows up at the next tick; while nothing
  // changes, the list and the user's choice stay.
  cards_.MakeFolder(0, "00004711");
  dialog->TimerTimer();
  EXPECT_EQ(dialog->view["ListBox"].items, (std::vector<std::string>{"Card0: VOXL1", "Card0: VOXL1 S/N 4711"}));
  dialog->view["ListBox"].item_index = 1;
  dialog->ListBoxClick();
  dialog->TimerTimer();
  EXPECT_EQ(dialog->view["ListBox"].item_index, 1);
  EXPECT_TRUE(dialog->view["OkButton"].enabled);
  // A second card appears: the list is built again, the selection and OK are reset.
  cards_.MakeFolder(1, "00004712");
  volumes_.push_back(Volume(1));
  dialog->focus_owner = "OkButton";
  dialog->TimerTimer();
  EXPECT_EQ(dialog->view["ListBox"].items,
            (std::vector<std::string>{"Card0: VOXL1", "Card0: VOXL1 S/N 4711", "Card1: VOXL1", "Card1: VOXL1 S/N 4712"}));
  EXPECT_EQ(dialog->view["ListBox"].item_index, -1);
  EXPECT_FALSE(dialog->view["OkButton"].enabled);
  EXPECT_EQ(dialog->view.focus, "CancelButton");
  dialog->view["ListBox"].item_index = 1;
  dialog->ListBoxClick();
  EXPECT_TRUE(dialog->view["OkButton"].enabled);
}

// A freshly formatted card has no card folder: it is no card, and the dialog says what makes one and
// names each folder taken as a card that is none yet (the setting's first, then the environment's),
// with what it lacks. Once the user makes the folder, with the dialog open, the card is offered and
// chosen.
TEST_F(CopyToCardTest, AFreshCardIsExplainedAndShowsUpOnceItHasTheCardFolder) {
  const std::string missing = settings_.File("no such card");
  WriteSettingString("Options", "CardRoots", missing);
  volumes_ = {Volume(0)};
  auto dialog = Show();
  EXPECT_TRUE(dialog->view["ListBox"].items.empty());
  EXPECT_FALSE(dialog->view["OkButton"].enabled);
  EXPECT_TRUE(dialog->view["HintLabel"].visible);
  EXPECT_EQ(dialog->view["HintLabel"].text,
            std::string(CopyToCfCardPresenter::kNoCardHint) +
                " The folders named in CardRoots or QUORVIK_CARD_ROOTS are no cards yet: " + missing +
                " does not exist; " + cards_.Root(0) + " holds no folder QUORVIK/VOXL; " + cards_.Root(1) +
                " holds no folder QUORVIK/VOXL.");

  cards_.MakeFolder(0);
  dialog->TimerTimer();
  EXPECT_EQ(dialog->view["ListBox"].items, std::vector<std::string>{"Card0: VOXL1"});
  EXPECT_EQ(dialog->view["ListBox"].item_index, 0);
  EXPECT_TRUE(dialog->view["OkButton"].enabled);
  EXPECT_FALSE(dialog->view["HintLabel"].visible);
}

TEST_F(CopyToCardTest, WritingTheConfiguration) {
  cards_.MakeFolder(0, "05f5e100.H");
  volumes_ = {Volume(0)};
  WriteSettingInteger("Options", "EjectCfCard", 1);
  auto dialog = Show();
  EXPECT_TRUE(dialog->view["EjectCheckBox"].checked);
  // The whole card and the logger folder (the entry shows the serial in decimal).
  ASSERT_EQ(dialog->view["ListBox"].items.size(), 2u);
  EXPECT_EQ(dialog->view["ListBox"].items[1], "Card0: VOXL1 S/N 100000000");
  dialog->view["ListBox"].item_index = 1;
  dialog->view["EjectCheckBox"].checked = false;
  // The document's copy is saved, and flushed, off the window's thread: on a busy disk that takes
  // seconds.
  std::vector<std::thread::id> saved_on;
  DocumentSaveOperations recording;
  recording.close = [&saved_on](TffObject& object) {
    saved_on.push_back(std::this_thread::get_id());
    return object.Close();
  };
  {
    ScopedOverride<DocumentSaveOperations> record(SetDocumentSaveOperations, recording);
    dialog->OkButtonClick();
  }
  ASSERT_EQ(saved_on.size(), 1u);
  EXPECT_NE(saved_on[0], std::this_thread::get_id());
  EXPECT_TRUE(Shown().empty()) << Shown()[0];
  EXPECT_EQ(dialog->modal_result, kModalOk);
  EXPECT_EQ(busy_log_, (std::vector<bool>{true, false}));
  EXPECT_TRUE(ejector_.calls.empty());
  EXPECT_EQ(ReadSettingInteger("Options", "", "EjectCfCard", -1), 0);

  // The parameter file names the card as the port; the device keeps its own.
  const std::string parameters = Bytes(ParameterFile());
  EXPECT_NE(parameters.find("\r\nPort=CF\r\n"), std::string::npos);
  EXPECT_NE(parameters.find("FileName=" + settings_.File("Test.krx") + "\r\n"), std::string::npos);
  EXPECT_EQ(std::string(document_->GetFirstDevice()->Port.text()), "/dev/ttyS3");
  // The copy of the document is embedded in the image in the logger folder named in hexadecimal.
  const std::string copy = settings_.Home() + "/KORAX/DEVICE.P02";
  Document reread;
  EXPECT_TRUE(LoadKrxFile(reread, copy));
  testing::DecodedCardImage image;
  ASSERT_TRUE(testing::DecodeCardImage(Bytes(cards_.CardFolder(0) + "/05f5e100.H/00000001.ZMF"), image));
  EXPECT_EQ(image.document, Bytes(copy));
  EXPECT_EQ(image.document_name, settings_.File("Test.krx"));
  EXPECT_FALSE(fs::exists(cards_.CardFolder(0) + "/00000001.ZMF"));
}

TEST_F(CopyToCardTest, OnlyUnsavedMeasurementsAreAskedAbout) {
  cards_.MakeFolder(0);
  volumes_ = {Volume(0)};
  const std::string card = cards_.CardFile(0);
  struct Case {
    uint16_t flags;
    bool asked;
  };
  for (const Case& c : {Case{0x7FFF, false}, Case{0x8000, true}, Case{0xA7E1, true}}) {
    WriteMeasurement(card, c.flags);
    const std::string before = Bytes(card);
    ui_ = ScriptedUserInterface();
    ui_.Answer(IDNO);
    auto dialog = Show();
    dialog->OkButtonClick();
    if (c.asked) {
      ASSERT_EQ(Shown(), std::vector<std::string>{Text(Id::kOverwriteUnsaved)}) << c.flags;
      EXPECT_EQ(ui_.shown()[0].caption, "KORAX");
      EXPECT_EQ(ui_.shown()[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
      EXPECT_EQ(Bytes(card), before);
      EXPECT_EQ(dialog->modal_result, 0);
      ui_.Answer(IDYES);
      dialog->OkButtonClick();
    } else {
      EXPECT_TRUE(Shown().empty()) << c.flags;
    }
    EXPECT_EQ(dialog->modal_result, kModalOk) << c.flags;
    EXPECT_EQ(StateOf(card), S::CardFileEmpty);
  }
}

TEST_F(CopyToCardTest, FailuresKeepTheDialogOpenAndTheCardAsItWas) {
  cards_.MakeFolder(0);
  volumes_ = {Volume(0)};
  const std::string card = cards_.CardFile(0);
  WriteMeasurement(card, 0x7FFF);
  const std::string before = Bytes(card);
  const std::string copy = settings_.Home() + "/KORAX/DEVICE.P02";
  WriteSettingInteger("Options", "EjectCfCard", 1);
  {
    // An old copy from an earlier run must not be embedded when the new one cannot be saved.
    ASSERT_TRUE(ReplaceFileContents(copy, "stale copy"));
    DocumentSaveOperations failing;
    failing.rename = [](const std::string&, const std::string&) { return false; };
    ScopedOverride<DocumentSaveOperations> fail(SetDocumentSaveOperations, failing);
    auto dialog = Show();
    dialog->OkButtonClick();
    EXPECT_EQ(Shown(), std::vector<std::string>{Text(Id::kCannotWriteConfiguration)});
    EXPECT_EQ(ui_.shown()[0].caption, "Error");
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(Bytes(card), before);
    EXPECT_EQ(dialog->modal_result, 0);
  }
  {
    // Another program holds the card file open for writing: it is not created anew either.
    VOXL1_CfFile other;
    ASSERT_TRUE(other.Open(card, true));
    ui_ = ScriptedUserInterface();
    auto dialog = Show();
    dialog->OkButtonClick();
    EXPECT_EQ(Shown(), std::vector<std::string>{Text(Id::kCannotWriteConfiguration) + "\nanother program has \"" +
                                                card + "\" open"});
    EXPECT_TRUE(ejector_.calls.empty());
    EXPECT_EQ(Bytes(card), before);
    EXPECT_EQ(dialog->modal_result, 0);
  }
  {
    // The card refuses the writes (a full card, a card without write rights): the message says what
    // the system said.
    const struct {
      FileCall call;
      int error;
      const char* verb;
      const char* said;
    } refusals[] = {{FileCall::kWrite, ENOSPC, "write", "No space left on device"},
                    {FileCall::kOpen, EACCES, "open", "Permission denied"}};
    for (const auto& r : refusals) {
      // Writes name no path: those after the card image is begun (its build reads the parameter
      // file) go to the card.
      bool building = false;
      ScopedOverride<FileCallFailure> refuse(SetFileCallFailure, [&](FileCall call, const char* path) {
        if (call == FileCall::kOpen && path && std::string_view(path).ends_with("/DEVICE.P01")) building = true;
        if (r.call == FileCall::kOpen) return call == r.call && path && path == card ? r.error : 0;
        return call == r.call && building ? r.error : 0;
      });
      ui_ = ScriptedUserInterface();
      auto dialog = Show();
      dialog->OkButtonClick();
      EXPECT_EQ(Shown(), std::vector<std::string>{Text(Id::kCannotWriteConfiguration) + "\ncannot " + r.verb + " \"" +
                                                  card + "\": " + r.said});
      EXPECT_EQ(dialog->modal_result, 0);
    }
    EXPECT_EQ(Bytes(card), before);
  }
  {
    // More recorded calculations than the logger has channels for (its 16 virtual channels, one of
    // them the counting digital input's): the card is not written with a program that puts the rest
    // into no channel, and the count is said.
    tDevice& device = *document_->GetFirstDevice();
    const size_t recorded = device.Record.FastRec.size();
    device.Calc.resize(18);
    for (size_t i = 0; i < device.Calc.size(); ++i) {
      device.Calc[i].Name = tSimpleString(("f" + std::to_string(i)).c_str());
      device.Calc[i].TypeCode = InputType::Calculated;
      device.Record.FastRec.emplace_back().Source = device.Calc[i].Name;
    }
    device.UpdateInputList();
    device.UpdateOutputList();
    ui_ = ScriptedUserInterface();
    auto dialog = Show();
    dialog->OkButtonClick();
    EXPECT_EQ(Shown(), std::vector<std::string>{"ERROR: Too many online-calculations or CAN signals (Count = 3)!"});
    EXPECT_EQ(ui_.shown()[0].caption, "");
    EXPECT_EQ(ui_.shown()[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(Bytes(card), before);
    EXPECT_EQ(dialog->modal_result, 0);
    device.Calc.clear();
    device.Record.FastRec.resize(recorded);
    device.UpdateInputList();
    device.UpdateOutputList();
  }
  {
    // A logger program too large for the logger, from the parameter block of the device's comment:
    // the message says what is too large, and the card keeps what it holds.
    auto demux = [](int line, int values) {
      std::string text = "Demux" + std::to_string(line) + "=1";
      for (int v = 1; v < values; ++v) text += ",1";
      return text + "\r\n";
    };
    std::string nine_full = "DemuxCount=9\r\n";
    for (int line = 0; line < 9; ++line) nine_full += demux(line, 127);
    const struct {
      std::string lines;
      std::string why;
    } too_large[] = {
        {"DemuxCount=2\r\n" + demux(0, 4) + demux(1, 128),
         "the demultiplexer definition Demux1 has 128 values; the logger takes at most 127."},
        // 9 definitions of 3 + 254 bytes and the end byte, 10 table bytes, the 20-byte gap and the
        // start value of the counting digital input's channel 0x8000.
        {nine_full, "the logger program with its tables and start values takes 2346 bytes; the logger's program "
                    "area holds 2048."},
    };
    tDevice& device = *document_->GetFirstDevice();
    for (const auto& t : too_large) {
      device.Comment = tSimpleString(("<DPF>\r\n[ExParameters]\r\n" + t.lines + "</DPF>").c_str());
      ui_ = ScriptedUserInterface();
      auto dialog = Show();
      dialog->OkButtonClick();
      EXPECT_EQ(Shown(), std::vector<std::string>{Text(Id::kCannotWriteConfiguration) + "\n" + t.why});
      EXPECT_EQ(Bytes(card), before);
      EXPECT_EQ(dialog->modal_result, 0);
    }
    device.Comment = tSimpleString("");
  }
  {
    // The parameter file cannot be made: its own message with an empty caption; nothing stored.
    WriteSettingInteger("Options", "EjectCfCard", 1);
    fs::remove_all(settings_.Home() + "/KORAX");
    ui_ = ScriptedUserInterface();
    auto dialog = Show();
    dialog->view["EjectCheckBox"].checked = false;
    dialog->OkButtonClick();
    EXPECT_EQ(Shown(), std::vector<std::string>{Text(Id::kCannotCreateParameterFile)});
    EXPECT_EQ(ui_.shown()[0].caption, "");
    EXPECT_EQ(ReadSettingInteger("Options", "", "EjectCfCard", -1), 1);
    EXPECT_EQ(Bytes(card), before);
  }
}

TEST_F(CopyToCardTest, EjectingAfterTheWrite) {
  cards_.MakeFolder(0);
  volumes_ = {Volume(0)};
  auto dialog = Show();
  dialog->view["EjectCheckBox"].checked = true;
  ejector_.succeed = false;
  dialog->OkButtonClick();
  EXPECT_EQ(ejector_.calls.size(), size_t(kCardEjectAttempts));
  EXPECT_EQ(ejector_.calls[0], Volume(0));
  // The attempts wait on the system bus and the card: never on the window's thread.
  for (const std::thread::id thread : ejector_.threads) EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(Shown(), std::vector<std::string>{Text(Id::kCannotEject)});
  EXPECT_EQ(dialog->modal_result, kModalOk);  // the image was written
  EXPECT_EQ(ReadSettingInteger("Options", "", "EjectCfCard", -1), 1);
}

// Where the image of a card file ends (behind its pointer sector) and whether every byte from there
// on is the reserve's fill.
uint32_t ImageEnd(const std::string& card) { return LoadLE32(card.data() + 448) + 512; }
bool FilledBehindImage(const std::string& card) {
  return card.find_first_not_of('\xCC', ImageEnd(card)) == std::string::npos;
}
// The size the reserve grows a new card file to: the image, the rest of its last cluster and every
// free cluster.
uint64_t ReservedSize(uint32_t image_end, uint64_t free_bytes) {
  return (image_end + 4095) / 4096 * 4096 + free_bytes / 4096 * 4096;
}

// A progress window whose user presses Cancel and confirms at the first step.
class CancelledAtOnce : public TProgressForm {
 protected:
  void Show(const std::string&, uint32_t, uint32_t, const std::string&) override {}
  bool Update(uint32_t) override { return false; }
};
struct CancellingUserInterface : ScriptedUserInterface {
  std::unique_ptr<TProgressForm> CreateProgressForm() override { return std::make_unique<CancelledAtOnce>(); }
};

// Room for the recording on all of the card's free space: the card file takes the image and then
// 0xCC up to the free space, written off the window's thread behind a progress window counted in
// bytes of the reserve; the status bar then says what was written where and how large.
TEST_F(CopyToCardTest, TheReserveFillsTheFreeSpaceBehindAProgressWindowAndEndsWithTheSentence) {
  cards_.MakeFolder(0, "00004711");
  volumes_ = {Volume(0)};
  const uint64_t free_bytes = 3 * kCardWriteProgressFrom;
  FreeSpace(free_bytes);
  auto dialog = Show();
  dialog->view["ListBox"].item_index = 1;
  dialog->OkButtonClick();
  EXPECT_TRUE(Shown().empty()) << Shown()[0];
  EXPECT_EQ(dialog->modal_result, kModalOk);
  EXPECT_EQ(busy_log_, (std::vector<bool>{true, false}));

  const std::string path = cards_.CardFolder(0) + "/00004711/00000001.ZMF";
  const std::string card = Bytes(path);
  testing::DecodedCardImage image;
  ASSERT_TRUE(testing::DecodeCardImage(card, image));
  const uint32_t image_end = ImageEnd(card);
  EXPECT_EQ(card.size(), ReservedSize(image_end, free_bytes));
  EXPECT_TRUE(FilledBehindImage(card));
  EXPECT_EQ(StateOf(path), S::CardFileEmpty);

  ASSERT_EQ(ui_.progress_windows().size(), 1u);
  const auto& progress = *ui_.progress_windows()[0];
  ASSERT_FALSE(progress.starts.empty());
  EXPECT_EQ(progress.starts.back().text, "reserved on the CF card");
  EXPECT_EQ(progress.starts.back().unit_text, "MB/s");
  EXPECT_EQ(progress.starts.back().total, card.size() - image_end);
  ASSERT_FALSE(progress.positions.empty());
  EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
  EXPECT_LE(progress.positions.back(), progress.starts.back().total);

  ASSERT_EQ(ui_.status_texts().size(), 1u);
  EXPECT_EQ(ui_.status_texts()[0], "Written to CF card: \"" + Logger() + "\" in " + path + ": " + std::to_string(card.size()) +
                                       " bytes, " + std::to_string(card.size() - image_end) +
                                       " bytes of them for the recording.");
}

// A recording size that the card has room for is reserved as asked; one larger than the card's free
// space ends the reserve at the free space, and the sentence says so.
TEST_F(CopyToCardTest, TheSentenceSaysWhenTheCardHadNoRoomForTheRecordingSize) {
  cards_.MakeFolder(0);
  volumes_ = {Volume(0)};
  const uint64_t free_bytes = 1 << 20;
  FreeSpace(free_bytes);
  const std::string path = cards_.CardFile(0);
  struct Case {
    uint32_t recording_size;
    bool fits;
  };
  for (const Case& c : {Case{200000, true}, Case{64 << 20, false}}) {
    fs::remove(path);
    ui_ = ScriptedUserInterface();
    document_->GetFirstDevice()->Record.MemorySize = c.recording_size;
    auto dialog = Show();
    dialog->OkButtonClick();
    EXPECT_EQ(dialog->modal_result, kModalOk);
    const std::string card = Bytes(path);
    const uint32_t image_end = ImageEnd(card);
    EXPECT_EQ(card.size(), c.fits ? (c.recording_size + 511) / 512 * 512 : ReservedSize(image_end, free_bytes));
    EXPECT_TRUE(FilledBehindImage(card));
    std::string expected = "Written to CF card: \"" + Logger() + "\" in " + path + ": " + std::to_string(card.size()) +
                           " bytes, " + std::to_string(card.size() - image_end) + " bytes of them for the recording";
    if (!c.fits)
      expected += ", as the card had no room for the " + std::to_string(c.recording_size - image_end) + " bytes asked for";
    ASSERT_EQ(ui_.status_texts().size(), 1u);
    EXPECT_EQ(ui_.status_texts()[0], expected + ".") << c.recording_size;
  }
}

// Cancel in the progress window stops the reserve between two pieces: the card file holds the whole
// image and whole sectors of fill, as a full card would leave it, so the logger can use it; nothing
// is ejected, the dialog stays, the sentence says what the card holds, and writing again reserves the
// rest.
TEST_F(CopyToCardTest, CancellingTheReserveLeavesASoundImageWithLessRoomAndAnotherWriteFinishesIt) {
  const uint64_t free_bytes = kLargeFreeSpace;
  const std::string path = CardWithLargeFreeSpace();
  auto dialog = Show();
  dialog->view["EjectCheckBox"].checked = true;
  CancellingUserInterface cancelling;
  {
    UserInterfaceScope scope(cancelling);
    dialog->OkButtonClick();
  }
  EXPECT_EQ(dialog->modal_result, 0);
  EXPECT_TRUE(ejector_.calls.empty());
  EXPECT_TRUE(cancelling.shown().empty());
  std::string card = Bytes(path);
  const uint32_t image_end = ImageEnd(card);
  testing::DecodedCardImage image;
  EXPECT_TRUE(testing::DecodeCardImage(card, image));
  EXPECT_EQ(StateOf(path), S::CardFileEmpty);
  EXPECT_LT(card.size(), ReservedSize(image_end, free_bytes));
  EXPECT_EQ(card.size() % 512, 0u);
  EXPECT_TRUE(FilledBehindImage(card));
  ASSERT_EQ(cancelling.status_texts().size(), 1u);
  EXPECT_EQ(cancelling.status_texts()[0], "Write to CF Card cancelled: \"" + Logger() + "\" in " + path + ": " +
                                              std::to_string(card.size()) + " bytes, only " +
                                              std::to_string(card.size() - image_end) +
                                              " bytes of them for the recording. Write to CF Card again to reserve "
                                              "the rest.");

  // The fill written before the cancel took its room from the card's free space, as on a real card;
  // how many pieces went before the cancel was seen depends on the machine's load.
  const auto clusters = [](uint64_t n) { return (n + 4095) / 4096 * 4096; };
  FreeSpace(free_bytes - (clusters(card.size()) - clusters(image_end)));
  dialog->OkButtonClick();
  EXPECT_EQ(dialog->modal_result, kModalOk);
  card = Bytes(path);
  EXPECT_EQ(card.size(), ReservedSize(image_end, free_bytes));
  EXPECT_TRUE(FilledBehindImage(card));
  EXPECT_EQ(ejector_.calls.size(), 1u);
}

// The progress window's own rules without its widgets: once the reserve has passed 55 % its user
// presses Cancel, and the window asks as the program's does.
class CancelAskedAt55Percent : public TProgressForm {
 public:
  bool NeedsItsThreadBetweenSteps() const override { return true; }

 protected:
  void Show(const std::string& text, uint32_t total, uint32_t unit, const std::string& unit_text) override {
    presenter_.Reset(text, total, unit, unit_text);
    presenter_.Activate();
  }
  bool Update(uint32_t position) override {
    presenter_.Step(position);
    if (!asked_ && uint64_t{position} * 100 >= uint64_t{Total} * 55) {
      asked_ = true;
      presenter_.CancelButtonClick(work_gate());
    }
    return !presenter_.cancelled();
  }

 private:
  gui::ProgressPresenter presenter_;
  bool asked_ = false;
};

// The question "Cancel operation?" left open: the reserve comes to rest before its next piece and
// stays there, whatever time the user takes. No then goes on from there and loses no byte; Yes ends
// it with the card file as it stood while the question was open.
TEST_F(CopyToCardTest, TheCancelQuestionHoldsTheReserveNoGoesOnAndYesStopsWithoutAnotherWrite) {
  const uint64_t free_bytes = kLargeFreeSpace;
  const std::string path = CardWithLargeFreeSpace();

  struct AskingUserInterface : ScriptedUserInterface {
    std::atomic<bool> asked{false};
    bool held = false;
    uint64_t size_while_held = 0;
    std::string card;
    CancelAskedAt55Percent* form = nullptr;
    std::unique_ptr<TProgressForm> CreateProgressForm() override {
      auto created = std::make_unique<CancelAskedAt55Percent>();
      form = created.get();
      return created;
    }
    int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override {
      asked = true;
      // The writer comes to rest at its gate: wait for that, not for a time.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!(form->work_gate() && form->work_gate()->Waiting()) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      held = form->work_gate() && form->work_gate()->Waiting();
      size_while_held = fs::file_size(card);
      return ScriptedUserInterface::MessageBox(text, caption, flags);
    }
  };
  for (const int32_t answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    fs::remove(path);
    AskingUserInterface asking;
    asking.card = path;
    asking.Answer(answer);
    // Past 60 % of the card the writes wait until the question is open, so that it comes while the
    // reserve is still at work however fast the disk is.
    ScopedOverride<FileCallFailure> late_writes_wait(SetFileCallFailure, [&](FileCall call, const char*) {
      std::error_code no_file;
      const uintmax_t size = fs::file_size(path, no_file);
      if (call == FileCall::kWrite && !no_file && size >= free_bytes * 6 / 10)
        while (!asking.asked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 0;
    });
    auto dialog = Show();
    {
      UserInterfaceScope scope(asking);
      dialog->OkButtonClick();
    }
    ASSERT_TRUE(asking.held);
    ASSERT_EQ(asking.shown().size(), 1u);
    EXPECT_EQ(asking.shown()[0].text, "Cancel operation?");
    const std::string card = Bytes(path);
    const uint32_t image_end = ImageEnd(card);
    EXPECT_TRUE(FilledBehindImage(card));
    ASSERT_EQ(asking.status_texts().size(), 1u);
    if (answer == IDNO) {
      EXPECT_EQ(card.size(), ReservedSize(image_end, free_bytes));
      EXPECT_EQ(asking.status_texts()[0].rfind("Written to CF card: ", 0), 0u) << asking.status_texts()[0];
      EXPECT_EQ(dialog->modal_result, kModalOk);
    } else {
      EXPECT_EQ(card.size(), asking.size_while_held);
      EXPECT_LT(card.size(), ReservedSize(image_end, free_bytes));
      EXPECT_EQ(asking.status_texts()[0].rfind("Write to CF Card cancelled: ", 0), 0u) << asking.status_texts()[0];
      EXPECT_EQ(dialog->modal_result, 0);
    }
  }
}

// ---- "Save Measurement from CF Card" -----------------------------------------------------------------

class SaveFromCardTest : public CardDialogsTest {
 protected:
  void SetUp() override {
    CardDialogsTest::SetUp();
    auto document = loggers_.MakeDocument({"oil", "p_hy"}, {"oil", "p_hy"}, {});
    ASSERT_TRUE(document);
    embedded_ = loggers_.DocumentBytes(*document);
    SetDirectory("OpenMeasurement", settings_.File("out"));
    fs::create_directories(settings_.File("out"));
  }
  // A recording of 200 fast samples on the card folder or a logger folder.
  std::string Record(size_t card, const std::string& logger = "", uint16_t flags = 0x8000) {
    CardGenerator generator(2, 0, 0);
    generator.Document(embedded_, 0).Flags(flags).Segment().Fast(200);
    const std::string path = cards_.CardFile(card, logger);
    generator.WriteTo(path);
    fast_ = generator.Expected().fast;
    return path;
  }
  CardMainWindowServices MainWindow() {
    CardMainWindowServices services;
    services.OpenDocument = [this](const std::string& file) { window_log_.push_back("open " + file); };
    services.CloseDocumentWindow = [this](const std::string& file) {
      window_log_.push_back("close " + file);
      return true;
    };
    services.RunAutoCalc = [this](const std::string& file) { window_log_.push_back("autocalc " + file); };
    return services;
  }
  std::unique_ptr<WriteFromCfCardPresenter> Show() {
    auto presenter = std::make_unique<WriteFromCfCardPresenter>(MainWindow(), Services());
    presenter->FormShow();
    return presenter;
  }
  std::string embedded_, fast_;
  std::vector<std::string> window_log_;
};

TEST_F(SaveFromCardTest, TheListShowsMeasurementsOnly) {
  cards_.MakeFolder(0, "00000009");
  Record(0, "00004711");
  Record(1);
  WriteMeasurement(cards_.CardFile(1, "00000001"), 0x7FFF);
  CardFileBuilder().WriteTo(cards_.CardFile(1, "00000002"));               // no measurement
  CardFileBuilder().Magic(0).WriteTo(cards_.CardFile(1, "00000003"));      // damaged
  volumes_ = {Volume(0), Volume(1)};
  auto dialog = Show();
  const std::vector<std::string>& items = dialog->view["ListBox"].items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].rfind("Card0: VOXL1 S/N 4711 (", 0), 0u) << items[0];
  EXPECT_EQ(items[1].rfind("Card1: VOXL1 (", 0), 0u) << items[1];
  EXPECT_EQ(items[2], "Card1: VOXL1 S/N 1 (6 KB, already saved)");
  // Several entries: the first is selected, Save and Delete wait for a click.
  EXPECT_EQ(dialog->view["ListBox"].item_index, 0);
  EXPECT_FALSE(dialog->view["OkButton"].enabled);
  EXPECT_FALSE(dialog->view["DeleteButton"].enabled);
  dialog->ListBoxClick();
  EXPECT_TRUE(dialog->view["OkButton"].enabled);
  EXPECT_TRUE(dialog->view["DeleteButton"].enabled);
}

// An empty list says why: no drive is a card, or the card holds no recording yet. Once the logger
// has recorded onto the card, Refresh lists the recording and the hint goes.
TEST_F(SaveFromCardTest, AnEmptyListSaysWhetherThereIsNoCardOrNoRecording) {
  volumes_ = {Volume(0)};
  auto dialog = Show();
  EXPECT_TRUE(dialog->view["ListBox"].items.empty());
  EXPECT_TRUE(dialog->view["HintLabel"].visible);
  EXPECT_EQ(dialog->view["HintLabel"].text,
            std::string(WriteFromCfCardPresenter::kNoCardHint) +
                " The folders named in CardRoots or QUORVIK_CARD_ROOTS are no cards yet: " + cards_.Root(0) +
                " holds no folder QUORVIK/VOXL; " + cards_.Root(1) + " holds no folder QUORVIK/VOXL.");

  cards_.MakeFolder(0);
  CardFileBuilder().WriteTo(cards_.CardFile(0));  // written by Write to CF Card, not recorded yet
  dialog->RefreshButtonClick();
  EXPECT_TRUE(dialog->view["ListBox"].items.empty());
  EXPECT_FALSE(dialog->view["OkButton"].enabled);
  EXPECT_TRUE(dialog->view["HintLabel"].visible);
  EXPECT_EQ(dialog->view["HintLabel"].text, WriteFromCfCardPresenter::kNoRecordingHint);

  Record(0);
  dialog->RefreshButtonClick();
  EXPECT_EQ(dialog->view["ListBox"].items.size(), 1u);
  EXPECT_TRUE(dialog->view["OkButton"].enabled);
  EXPECT_FALSE(dialog->view["HintLabel"].visible);
}

// A card file that exists but cannot be read is no card without a recording: the hint names it
// and says why. The timer's ticks and Refresh do not read it again while it stays as it was, so
// that its read errors reach the log once; a changed file is read again.
TEST_F(SaveFromCardTest, AnUnreadableCardFileIsNamedWithWhyAndLoggedOncePerVersion) {
  const std::string card = Record(0, "00004711");
  const std::string whole = Bytes(card);
  const uint32_t d = LoadLE32(whole.data() + LoadLE32(whole.data() + 448) + 4);
  const std::string cut = whole.substr(0, d + 100);  // inside the last segment's header
  ASSERT_TRUE(ReplaceFileContents(card, cut));
  const std::string log = settings_.File("korax.log");
  ASSERT_TRUE(WriteSettingString("Options", "LogFile", log));
  struct LogScope {
    LogScope() { RestartLog(); }
    ~LogScope() { RestartLog(); }
  } log_scope;
  auto log_lines = [&] {
    std::string text = Bytes(log);
    return std::count(text.begin(), text.end(), '\n');
  };
  volumes_ = {Volume(0)};
  auto dialog = Show();
  EXPECT_TRUE(dialog->view["ListBox"].items.empty());
  EXPECT_TRUE(dialog->view["HintLabel"].visible);
  EXPECT_EQ(dialog->view["HintLabel"].text,
            std::string(WriteFromCfCardPresenter::kUnreadableCardFileHint) + " The card file " + card +
                " cannot be read: the file is cut short: it ends after " + std::to_string(cut.size()) +
                " bytes, before the end of the header of its last recording segment at byte " + std::to_string(d) + ".");
  const auto once = log_lines();
  ASSERT_GT(once, 2);  // the empty line, the header and the read's errors
  for (int tick = 0; tick < 6; ++tick) dialog->TimerTimer();
  dialog->RefreshButtonClick();
  EXPECT_EQ(log_lines(), once);

  // Copied whole onto the card: the recording is listed.
  ASSERT_TRUE(ReplaceFileContents(card, whole));
  dialog->TimerTimer();
  EXPECT_EQ(dialog->view["ListBox"].items.size(), 1u);
  EXPECT_FALSE(dialog->view["HintLabel"].visible);
  // Cut again: read again and logged once more.
  ASSERT_TRUE(ReplaceFileContents(card, cut));
  dialog->TimerTimer();
  dialog->TimerTimer();
  EXPECT_TRUE(dialog->view["HintLabel"].visible);
  EXPECT_EQ(log_lines(), once + (once - 2));
}

// The open dialog follows the cards as Write to CF Card does: a card prepared, a recording made on
// it or saved by another program while the dialog is open shows at the next tick of its timer,
// though the drives stay the same; while nothing changes, the user's choice stays.
TEST_F(SaveFromCardTest, TheListFollowsRecordingsMadeWhileTheDialogIsOpen) {
  volumes_ = {Volume(0), Volume(1)};
  auto dialog = Show();
  EXPECT_TRUE(dialog->view["ListBox"].items.empty());
  cards_.MakeFolder(0);
  dialog->TimerTimer();
  EXPECT_EQ(dialog->view["HintLabel"].text, WriteFromCfCardPresenter::kNoRecordingHint);

  Record(0);
  dialog->TimerTimer();
  ASSERT_EQ(dialog->view["ListBox"].items.size(), 1u);
  EXPECT_EQ(dialog->view["ListBox"].item_index, 0);
  EXPECT_TRUE(dialog->view["OkButton"].enabled);
  EXPECT_FALSE(dialog->view["HintLabel"].visible);

  const std::string second = Record(1, "00004711");
  dialog->TimerTimer();
  ASSERT_EQ(dialog->view["ListBox"].items.size(), 2u);
  dialog->view["ListBox"].item_index = 1;
  dialog->ListBoxClick();
  dialog->TimerTimer();
  EXPECT_EQ(dialog->view["ListBox"].item_index, 1);
  EXPECT_TRUE(dialog->view["OkButton"].enabled);

  {
    VOXL1_CfFile card;
    ASSERT_TRUE(card.Open(second, true));
    ASSERT_TRUE(MarkCardMeasurementSaved(card));
  }
  dialog->TimerTimer();
  ASSERT_EQ(dialog->view["ListBox"].items.size(), 2u);
  EXPECT_NE(dialog->view["ListBox"].items[1].find(", already saved)"), std::string::npos);
}

TEST_F(SaveFromCardTest, SavingMarksOpensRemovesEjectsAndCalculates) {
  const std::string card = Record(0, "00004711");
  volumes_ = {Volume(0)};
  WriteSettingInteger("Options", "AutoRemoveMeasurement", 1);
  WriteSettingInteger("Options", "EjectCfCardAfterTransfer", 1);
  auto dialog = Show();
  EXPECT_TRUE(dialog->view["OkButton"].enabled);
  EXPECT_TRUE(dialog->view["AutoRemoveCheckBox"].checked);
  const std::string target = settings_.File("out/Run 1.krx");
  ui_.AnswerText(target);
  dialog->view["Memo"].text = "first run\r\ncold";
  dialog->OkButtonClick();
  EXPECT_EQ(Shown(), std::vector<std::string>{settings_.File("out")});  // the file dialog only
  EXPECT_EQ(dialog->modal_result, kModalCancel);
  EXPECT_EQ(window_log_, (std::vector<std::string>{"open " + target, "autocalc " + target}));
  // Marked, then cleared: state 3, the former pointers kept in bytes 8 to 15.
  EXPECT_EQ(StateOf(card), S::CardFileEmpty);
  const std::string after = Bytes(card);
  const uint32_t a = LoadLE32(after.data() + 448);
  EXPECT_EQ(LoadLE32(after.data() + a + 8), 1u);
  EXPECT_NE(LoadLE32(after.data() + a + 12), 0u);
  EXPECT_EQ(ejector_.calls.size(), 1u);
  EXPECT_EQ(GetDirectory("OpenMeasurement"), settings_.File("out"));
  std::vector<testing::ReadBackMeasurement> measurements;
  ASSERT_TRUE(testing::ReadBackKrx(target, measurements));
  ASSERT_EQ(measurements.size(), 1u);
  EXPECT_EQ(measurements[0].Comment, "first run\r\ncold");
  std::string data = Bytes(target).substr(measurements[0].data_offset, measurements[0].data_length);
  EXPECT_EQ(data, fast_);
}

TEST_F(SaveFromCardTest, SettingsAreStoredEvenWhenTheFileDialogIsCancelled) {
  const std::string card = Record(0);
  const std::string before = Bytes(card);
  volumes_ = {Volume(0)};
  auto dialog = Show();
  dialog->view["AutoRemoveCheckBox"].checked = true;
  dialog->view["EjectCheckBox"].checked = true;
  ui_.AnswerText(std::nullopt);
  dialog->OkButtonClick();
  EXPECT_EQ(ui_.shown().size(), 1u);  // the file dialog only
  EXPECT_EQ(ui_.shown()[0].caption, "Save measurement as");
  EXPECT_EQ(ui_.shown()[0].value, "*.krx");
  EXPECT_EQ(ui_.shown()[0].text, settings_.File("out"));
  EXPECT_EQ(Bytes(card), before);
  EXPECT_TRUE(window_log_.empty());
  EXPECT_EQ(dialog->modal_result, 0);
  EXPECT_EQ(ReadSettingInteger("Options", "", "AutoRemoveMeasurement", -1), 1);
  EXPECT_EQ(ReadSettingInteger("Options", "", "EjectCfCardAfterTransfer", -1), 1);
}

TEST_F(SaveFromCardTest, AnExistingDocumentIsReplacedOnlyBySuccess) {
  const std::string card = Record(0);
  volumes_ = {Volume(0)};
  const std::string target = settings_.File("out/Old.krx");
  ASSERT_TRUE(ReplaceFileContents(target, "the previous document"));
  // The card is damaged after the list was built: the conversion fails.
  auto dialog = Show();
  std::string damaged = Bytes(card);
  StoreLE32(damaged.data() + 404, 4000);
  ASSERT_TRUE(ReplaceFileContents(card, damaged));
  ui_.AnswerText(target);
  dialog->OkButtonClick();
  EXPECT_EQ(Shown(), (std::vector<std::string>{settings_.File("out"),
                                               Text(Id::kCannotSaveMeasurement) + "\n" + kCardFrameDamaged}));
  EXPECT_EQ(window_log_, std::vector<std::string>{"close " + target});
  EXPECT_EQ(Bytes(target), "the previous document");
  EXPECT_EQ(Bytes(card), damaged);
  EXPECT_EQ(dialog->modal_result, 0);
}

// A card file cut inside the data of its recording: the list shows the measurement with the size
// its header gives; reading it fails at the cut with the offset, and the card is neither marked,
// cleared nor ejected.
TEST_F(SaveFromCardTest, ACardFileCutInsideItsDataFailsWithTheReadErrorAndStaysAsItWas) {
  const std::string card = Record(0, "00004711");
  uint32_t end_of_data = 0;
  {
    VOXL1_CfFile whole;
    ASSERT_TRUE(whole.Open(card, false));
    ASSERT_EQ(GetCardMeasurementState(whole, &end_of_data), S::CardMeasurementUnsaved);
  }
  std::string cut = Bytes(card);
  const uint32_t a = LoadLE32(cut.data() + 448);
  const uint32_t first_block = LoadLE32(cut.data() + a + 4) + 512;
  ASSERT_GT(end_of_data, first_block + 512);
  cut.resize(first_block + 300);  // inside the first sector of the recording
  ASSERT_TRUE(ReplaceFileContents(card, cut));
  volumes_ = {Volume(0)};
  WriteSettingInteger("Options", "AutoRemoveMeasurement", 1);
  WriteSettingInteger("Options", "EjectCfCardAfterTransfer", 1);
  auto dialog = Show();
  ASSERT_EQ(dialog->view["ListBox"].items.size(), 1u);
  EXPECT_EQ(dialog->view["ListBox"].items[0], "Card0: VOXL1 S/N 4711 (" + FormatCardSize(end_of_data) + ")");
  const std::string target = settings_.File("out/Cut.krx");
  ui_.AnswerText(target);
  dialog->OkButtonClick();
  EXPECT_EQ(Shown(), (std::vector<std::string>{settings_.File("out"), "Read Error at offset " + std::to_string(first_block) + "!",
                                               Text(Id::kCannotSaveMeasurement)}));
  EXPECT_EQ(Bytes(card), cut);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(window_log_.empty());
  EXPECT_TRUE(ejector_.calls.empty());
  EXPECT_EQ(dialog->modal_result, 0);
}

// A card file whose configuration or stored document is damaged says which, and stays as it was.
TEST_F(SaveFromCardTest, ADamagedConfigurationOrStoredDocumentIsNamed) {
  const struct {
    const char* name;
    void (*damage)(std::string& bytes);
    const char* why;
  } cases[] = {
      {"the recording parameters block has no length", [](std::string& b) { StoreLE32(b.data() + 412, 0); },
       kCardFrameDamaged},
      {"the stored document lost its mark",
       [](std::string& b) { StoreLE32(b.data() + LoadLE32(b.data() + 392), 0); }, kCardDocumentDamaged},
      {"the stored document is zeros after its first sector",
       [](std::string& b) {
         const uint32_t at = LoadLE32(b.data() + 392) + 512, length = LoadLE32(b.data() + 396) - 512;
         std::fill(b.begin() + at, b.begin() + at + length, '\0');
       },
       kCardDocumentDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string card = Record(0, "00004711");
    std::string damaged = Bytes(card);
    c.damage(damaged);
    ASSERT_TRUE(ReplaceFileContents(card, damaged));
    volumes_ = {Volume(0)};
    auto dialog = Show();
    ASSERT_EQ(dialog->view["ListBox"].items.size(), 1u);
    const std::string target = settings_.File("out/測定 🚗.krx");
    ui_.AnswerText(target);
    const size_t before = Shown().size();
    dialog->OkButtonClick();
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), before + 2);
    EXPECT_EQ(shown.back(), Text(Id::kCannotSaveMeasurement) + "\n" + c.why);
    EXPECT_EQ(Bytes(card), damaged);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(dialog->modal_result, 0);
  }
}

TEST_F(SaveFromCardTest, AFileThatCannotBeWrittenIsAskedForAgain) {
  Record(0);
  volumes_ = {Volume(0)};
  const std::string locked = settings_.File("out/Locked.krx");
  ASSERT_TRUE(ReplaceFileContents(locked, "someone else's"));
  const std::string target = settings_.File("out/Fine.krx");
  auto dialog = Show();
  ui_.AnswerText(locked);
  ui_.AnswerText(target);
  {
    ScopedOverride<FileCallFailure> fail(SetFileCallFailure, [&](FileCall call, const char* path) {
      return call == FileCall::kOpen && path && path == locked ? EACCES : 0;
    });
    dialog->OkButtonClick();
  }
  EXPECT_EQ(Shown(), (std::vector<std::string>{settings_.File("out"), Text(Id::kCannotOverwriteFile),
                                               settings_.File("out")}));
  EXPECT_EQ(dialog->modal_result, kModalCancel);
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(Bytes(locked), "someone else's");
}

// A folder that takes no file is named when it is chosen, before the conversion, and the card is untouched.
TEST_F(SaveFromCardTest, AFolderThatTakesNoFileIsNamedAtOnceAndAskedForAgain) {
  const std::string card = Record(0);
  const std::string before = Bytes(card);
  volumes_ = {Volume(0)};
  const std::string target = settings_.File("out/Fine.krx");
  auto dialog = Show();
  ui_.AnswerText(settings_.File("gone/測定 🚗.krx"));
  ui_.AnswerText(target);
  dialog->OkButtonClick();
  const std::vector<std::string> shown = Shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1], Text(Id::kCannotSaveMeasurement) + "\nThe folder " + settings_.File("gone") +
                          " does not take new files (No such file or directory): choose another folder.");
  EXPECT_EQ(shown[2], settings_.File("out"));
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_FALSE(fs::exists(settings_.File("gone")));
  EXPECT_EQ(dialog->modal_result, kModalCancel);
}

// A folder that takes the name but a write that fails there (a folder where the save writes its
// temporary file; /proc for root, which takes no documents) says why, and the card is untouched.
TEST_F(SaveFromCardTest, AWriteThatFailsAfterTheFolderCheckSaysWhy) {
  const std::string card = Record(0);
  const std::string before = Bytes(card);
  volumes_ = {Volume(0)};
  // The save writes beside the chosen file first: a folder in that place takes no file.
  fs::create_directories(settings_.File("out/Denied.~kr"));
  std::vector<std::string> targets = {settings_.File("out/Denied.krx")};
  if (::geteuid() == 0) targets.push_back("/proc/x.krx");
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    auto dialog = Show();
    ui_.AnswerText(target);
    const size_t shown_before = Shown().size();
    dialog->OkButtonClick();
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), shown_before + 2);
    EXPECT_EQ(shown.back().rfind(Text(Id::kCannotSaveMeasurement) + "\n", 0), 0u) << shown.back();
    EXPECT_GT(shown.back().size(), Text(Id::kCannotSaveMeasurement).size() + 1) << "a bare message";
    EXPECT_NE(shown.back().find(target.substr(0, target.size() - 3)), std::string::npos) << shown.back();
    EXPECT_EQ(Bytes(card), before);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(dialog->modal_result, 0);
  }
}

TEST_F(SaveFromCardTest, AMarkThatCannotBeWrittenStopsTheEject) {
  const std::string card = Record(0);
  volumes_ = {Volume(0)};
  // Another program opens the card file for writing while the document is being opened.
  VOXL1_CfFile other;
  CardMainWindowServices main_window = MainWindow();
  auto dialog = std::make_unique<WriteFromCfCardPresenter>(
      CardMainWindowServices{[&](const std::string& file) {
                               window_log_.push_back("open " + file);
                               other.Open(card, true);
                             },
                             main_window.CloseDocumentWindow, main_window.RunAutoCalc},
      Services());
  dialog->FormShow();
  dialog->view["AutoRemoveCheckBox"].checked = true;
  dialog->view["EjectCheckBox"].checked = true;
  const std::string target = settings_.File("out/Marked.krx");
  ui_.AnswerText(target);
  dialog->OkButtonClick();
  EXPECT_EQ(Shown(), (std::vector<std::string>{settings_.File("out"), Text(Id::kCannotMarkSaved),
                                               Text(Id::kCannotDeleteMeasurement)}));
  EXPECT_TRUE(ejector_.calls.empty());
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(window_log_, (std::vector<std::string>{"open " + target, "autocalc " + target}));
  other.Close();
  EXPECT_EQ(StateOf(card), S::CardMeasurementUnsaved);
}

TEST_F(SaveFromCardTest, DeletingAsksByState) {
  const std::string unsaved = Record(0, "00000001");
  const std::string special = Record(0, "00000002", 0xA7E1);
  const std::string saved = Record(0, "00000003", 0x7FFF);
  volumes_ = {Volume(0)};
  auto dialog = Show();
  ASSERT_EQ(dialog->view["ListBox"].items.size(), 3u);
  struct Case {
    int index;
    const std::string& path;
    int question;
  };
  const Case cases[] = {{2, saved, Id::kDeleteSaved}, {1, special, Id::kDeleteUnsaved}, {0, unsaved, Id::kDeleteUnsaved}};
  for (const Case& c : cases) {
    ui_ = ScriptedUserInterface();
    ui_.Answer(IDNO);
    dialog->view["ListBox"].item_index = c.index;
    dialog->DeleteButtonClick();
    ASSERT_EQ(Shown(), std::vector<std::string>{Text(c.question)});
    EXPECT_EQ(ui_.shown()[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_TRUE(HasMeasurement(StateOf(c.path)));
    ui_.Answer(IDYES);
    dialog->view["ListBox"].item_index = c.index;
    dialog->DeleteButtonClick();
    EXPECT_EQ(StateOf(c.path), S::CardFileEmpty);
    EXPECT_EQ(dialog->view["ListBox"].items.size(), size_t(c.index));
  }
}

TEST_F(SaveFromCardTest, AConfigurationWrittenRecordedAndSavedOpensAsADocument) {
  // Write the configuration of a document's card logger to a card folder.
  auto document = loggers_.MakeDocument({"oil", "p_hy"}, {"oil", "p_hy"}, {});
  document->GetFirstDevice()->Port = tSimpleString("/dev/ttyS0");
  cards_.MakeFolder(1);
  volumes_ = {Volume(1)};
  {
    CopyToCfCardPresenter copy(*document, nullptr, Services());
    copy.FormShow();
    copy.OkButtonClick();
    ASSERT_EQ(copy.modal_result, kModalOk);
  }
  // The logger records onto it.
  const std::string card_path = cards_.CardFile(1);
  std::string card = Bytes(card_path);
  testing::DecodedCardImage image;
  ASSERT_TRUE(testing::DecodeCardImage(card, image));
  ASSERT_NE(image.Recording16(16), 0);  // two fast channels, no slow one
  ASSERT_NE(image.Recording16(18), 0);
  ASSERT_EQ(image.Recording16(20), 0);
  ASSERT_EQ(image.Recording16(22), 0);
  CardGenerator logger(2, 0, 0, 0x1000);
  logger.Segment().Time(100).Fast(5000);
  logger.RecordOnto(card);
  ASSERT_TRUE(ReplaceFileContents(card_path, card));
  // Saved from the card, the document opens as KORAX opens documents.
  const std::string target = settings_.File("out/Recorded.krx");
  std::unique_ptr<Document> opened;
  CardMainWindowServices main_window = MainWindow();
  main_window.OpenDocument = [&](const std::string& file) {
    opened = std::make_unique<Document>();
    EXPECT_TRUE(LoadFromFile(*opened, file));
  };
  WriteFromCfCardPresenter save(main_window, Services());
  save.FormShow();
  ui_.AnswerText(target);
  save.OkButtonClick();
  ASSERT_EQ(save.modal_result, kModalCancel) << (Shown().size() > 1 ? Shown()[1] : "");
  ASSERT_TRUE(opened);
  ASSERT_TRUE(opened->GetFirstDevice());
  tMeasurementNode* fast = opened->GetFirstMeasurement();
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->Name, "Fast");
  EXPECT_EQ(fast->SampleCount, 5000u);
  EXPECT_EQ(fast->Signals[1].Name, "oil");
  EXPECT_EQ(fast->Signals[2].Name, "p_hy");
  EXPECT_EQ(StateOf(card_path), S::CardMeasurementSaved);
}

}  // namespace
}  // namespace qv
