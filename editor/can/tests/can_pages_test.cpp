#include "editor/can/can_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include "editor/can/can_library.h"
#include "editor/pages/tests/page_fixture.h"
#include "model/settings/settings.h"
#include "platform/paths.h"

namespace qv::editor {
namespace {

tCanDataChan LibrarySignal(const char* name, uint8_t bits, const char* multiplexer = "") {
  tCanDataChan s;
  s.Name = tSimpleString(name);
  s.BitLength = bits;
  s.MpxName = tSimpleString(multiplexer);
  s.Unit = tSimpleString("km/h");
  s.Factor = 1.0;
  s.Min = 0.0;
  s.Max = 300.0;
  return s;
}

tCanDataFrame Frame(const char* name, uint32_t id, uint8_t access, std::initializer_list<tCanDataChan> signals) {
  tCanDataFrame frame;
  frame.Name = tSimpleString(name);
  frame.Identifier = id;
  frame.Length = 8;
  frame.Access = access;
  frame.Signals.SetSize(signals.size());
  size_t i = 0;
  for (const tCanDataChan& s : signals) frame.Signals[i++] = s;
  return frame;
}

// The library "Engine": a frame both ways with a multiplexed signal and one the logger cannot take,
// a frame without signals, a frame only transmitted and one only received; without "Reply" when
// asked.
tCanData EngineLibrary(bool with_reply = true) {
  tCanData data;
  data.Name = tSimpleString("Engine node");
  data.Baudrate = 500000;
  data.Frames.SetSize(with_reply ? 4 : 3);
  data.Frames[0] = Frame("Status", 0x100, 3,
                         {LibrarySignal("Speed", 16), LibrarySignal("Mode", 4), LibrarySignal("Gear", 4, "Mode"),
                          LibrarySignal("Wide", 17)});
  data.Frames[1] = Frame("Empty", 0x101, 3, {});
  data.Frames[2] = Frame("Command", 0x102, 2, {LibrarySignal("Torque", 12)});
  if (with_reply) data.Frames[3] = Frame("Reply", 0x103, 1, {LibrarySignal("Ack", 1)});
  return data;
}

class CanPagesTest : public testing::PageFixture {
 protected:
  void SetUp() override {
    device = EveryItemDevice();
    ASSERT_NE(device, nullptr) << maker.error;
    can_dir = settings.File("can");
    std::filesystem::create_directories(can_dir);
    ASSERT_TRUE(SetDirectory("CAN", can_dir));
    WriteLibrary("Engine", EngineLibrary());
    device->CalcCycle.Set(-3, 10.0);
  }

  void WriteLibrary(const std::string& name, const tCanData& data) {
    std::string error;
    ASSERT_TRUE(WriteCanDataFile(can_dir + "/" + name + ".can", data, CanFileCreatedByMainProgram("1.0"), &error))
        << error;
  }

  // Selects the library tree's node of that caption (the first one).
  void SelectInTree(CanBusPage& page, const std::string& caption) {
    const std::vector<std::string>& items = view["CANTree"].items;
    const auto found = std::find(items.begin(), items.end(), caption);
    ASSERT_NE(found, items.end()) << caption;
    view["CANTree"].item_index = static_cast<int>(found - items.begin());
    page.CANTreeChange();
  }

  void ChooseLibrary(CanBusPage& page, const std::string& name) {
    const std::vector<std::string>& items = view["CANName"].items;
    const auto found = std::find(items.begin(), items.end(), name);
    view["CANName"].item_index = found == items.end() ? -1 : static_cast<int>(found - items.begin());
    page.CANNameChange();
  }

  // The captions below the bus node's "Input" or "Output" folder, frames and their signals.
  static std::vector<std::string> Captions(TreeNode* folder) {
    std::vector<std::string> captions;
    for (size_t f = 0; f < folder->ChildCount(); ++f) {
      captions.push_back(folder->Child(f)->Caption());
      for (size_t s = 0; s < folder->Child(f)->ChildCount(); ++s)
        captions.push_back("  " + folder->Child(f)->Child(s)->Caption());
    }
    return captions;
  }

  tDevice* device = nullptr;
  std::string can_dir;
};

TEST_F(CanPagesTest, BusPageListsTheLibraryWithWhatEachSignalAllows) {
  CanBusPage page(view, services);
  tCAN& bus = device->CAN[0];
  bus.Name = tSimpleString("Engine");
  WriteLibrary("Other", EngineLibrary());
  Show(page, bus.BusNode);

  EXPECT_EQ(view["CANName"].items, (std::vector<std::string>{"", "Engine", "Other"}));
  EXPECT_EQ(view["CANName"].item_index, 1);
  // Frames with signals only; the 17-bit signal is not offered.
  EXPECT_EQ(view["CANTree"].items,
            (std::vector<std::string>{"Status", "Speed", "Mode", "Gear", "Command", "Torque", "Reply", "Ack"}));
  EXPECT_EQ(view["CANTree"].levels, (std::vector<int>{0, 1, 1, 1, 0, 1, 0, 1}));
  EXPECT_TRUE(view["CANTree"].enabled);
  EXPECT_TRUE(view["CANUpdateButton"].enabled);
  EXPECT_FALSE(view["CANAddInButton"].enabled);
  EXPECT_FALSE(view["CANAddOutButton"].enabled);
  // A CAN bus has no schedule: both tab headers are hidden.
  EXPECT_FALSE(view["CANLibrary"].visible);
  EXPECT_FALSE(view["CANSchedule"].visible);

  const struct {
    const char* node;
    bool in, out;
  } allowed[] = {{"Speed", true, true}, {"Gear", true, false}, {"Torque", false, true},
                 {"Ack", true, false},  {"Status", false, false}};
  for (const auto& a : allowed) {
    SelectInTree(page, a.node);
    EXPECT_EQ(view["CANAddInButton"].enabled, a.in) << a.node;
    EXPECT_EQ(view["CANAddOutButton"].enabled, a.out) << a.node;
  }

  // Entering the tree again after the page was shown updates the buttons for its selection.
  Show(page, bus.BusNode);
  view["CANTree"].item_index = 1;
  page.CANTreeEnter();
  EXPECT_TRUE(view["CANAddOutButton"].enabled);

  // A bus whose library is gone: nothing to choose, the tree and the refresh are off.
  bus.Name = tSimpleString("Gone");
  Show(page, bus.BusNode);
  EXPECT_EQ(view["CANName"].item_index, -1);
  EXPECT_TRUE(view["CANTree"].items.empty());
  EXPECT_FALSE(view["CANTree"].enabled);
  EXPECT_EQ(view["CANTree"].color, gui::ControlColor::ButtonFace);
  EXPECT_FALSE(view["CANUpdateButton"].enabled);
  // The page names the library and where its file was looked for.
  EXPECT_TRUE(view["CANLibraryMissing"].visible);
  EXPECT_EQ(view["CANLibraryMissing"].text, LibraryMissingText("Gone", GetCANLibraryPath("Gone")));
  const std::string where = JoinPath(GetCANDirectory(), "Gone.can");
  EXPECT_NE(view["CANLibraryMissing"].text.find("'Gone' is missing: there is no file \"" + where + "\""),
            std::string::npos)
      << view["CANLibraryMissing"].text;
  // A bus without a library offers nothing to refresh, and misses none.
  bus.Name = tSimpleString();
  Show(page, bus.BusNode);
  EXPECT_FALSE(view["CANLibraryMissing"].visible);
  EXPECT_TRUE(view["CANTree"].enabled);
  EXPECT_FALSE(view["CANUpdateButton"].enabled);
  ChooseLibrary(page, "Engine");
  EXPECT_TRUE(view["CANUpdateButton"].enabled);
}

TEST_F(CanPagesTest, TheBusTakesALibraryOnlyWhenItLoaded) {
  CanBusPage page(view, services);
  tCAN& bus = device->CAN[1];
  // A file the loader refuses (written by another program).
  tCanData foreign = EngineLibrary();
  ASSERT_TRUE(WriteCanDataFile(can_dir + "/Foreign.can", foreign, "x"));
  std::filesystem::path file = can_dir + "/Foreign.can";
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  bytes.replace(bytes.find("KORAX"), 5, "OTHER");
  std::ofstream(file, std::ios::binary) << bytes;

  Show(page, bus.BusNode);
  ChooseLibrary(page, "Foreign");
  EXPECT_TRUE(view["CANTree"].items.empty());
  ASSERT_TRUE(Apply(page, bus.BusNode).Accepted());
  EXPECT_TRUE(bus.Name.empty());
  EXPECT_EQ(document.Modified, 0);

  ChooseLibrary(page, "Engine");
  device->LastProgramTime = 5.0;
  ASSERT_TRUE(Apply(page, bus.BusNode).Accepted());
  EXPECT_STREQ(bus.Name.text(), "Engine");
  EXPECT_STREQ(bus.Description.Name.text(), "Engine node");
  EXPECT_EQ(bus.Description.Baudrate, 500000u);
  EXPECT_EQ(document.Modified, 1);
  EXPECT_EQ(device->LastProgramTime, 5.0);  // the library alone is not programmed
}

// A library file cut short offers the frames it holds whole and says that the file ends early.
TEST_F(CanPagesTest, ALibraryCutShortOffersItsWholeFramesAndSaysSo) {
  CanBusPage page(view, services);
  std::string bytes;
  {
    std::ifstream in(can_dir + "/Engine.can", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  bytes.resize(bytes.find("Reply") + 2);  // inside the last frame
  std::ofstream(can_dir + "/Cut.can", std::ios::binary) << bytes;
  Show(page, device->CAN[1].BusNode);
  ChooseLibrary(page, "Cut");
  EXPECT_EQ(view["CANTree"].items, (std::vector<std::string>{"Status", "Speed", "Mode", "Gear", "Command", "Torque"}));
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, CanFileEndsEarlyText(GetCANLibraryPath("Cut")));
  EXPECT_EQ(ui.shown()[0].caption, "Warning");
  EXPECT_EQ(ui.shown()[0].flags, MB_OK | MB_ICONWARNING);
}

TEST_F(CanPagesTest, AddingReceivedAndTransmittedSignals) {
  CanBusPage page(view, services);
  tCAN& bus = device->CAN[0];
  bus.Name = tSimpleString("Engine");
  device->AnalogIn[1].Name = tSimpleString("Ack");  // a name already taken
  device->UpdateInputList();
  Show(page, bus.BusNode);
  auto add_in = [&](const char* signal) {
    SelectInTree(page, signal);
    page.CANAddInButtonClick();
  };
  auto add_out = [&](const char* signal) {
    SelectInTree(page, signal);
    page.CANAddOutButtonClick();
  };

  device->LastProgramTime = 5.0;
  add_in("Speed");
  ASSERT_EQ(bus.InFrames.size(), 2u);
  const tCANIn& speed = bus.InFrames[1].Signals[0];
  EXPECT_STREQ(bus.InFrames[1].Frame.Name.text(), "Status");
  EXPECT_EQ(bus.InFrames[1].Frame.Identifier, 0x100u);
  EXPECT_EQ(speed.TypeCode, InputType::CANSignal);
  EXPECT_STREQ(speed.Name.text(), "Speed");
  EXPECT_STREQ(speed.Unit.text(), "km/h");
  EXPECT_EQ((std::vector<double>{speed.Phys0, speed.Ref0, speed.Phys1, speed.Ref1}),
            (std::vector<double>{0.0, 0.0, 1.0, 1.0}));
  EXPECT_EQ(speed.Range0, 0.0);
  EXPECT_EQ(speed.Range100, 300.0);
  EXPECT_EQ(device->LastProgramTime, 0.0);
  EXPECT_NE(device->FindInput(tSimpleString("Speed")), nullptr);

  add_in("Speed");  // once only
  add_in("Gear");
  add_in("Ack");    // its name is taken: it stays unnamed
  add_out("Torque");
  add_out("Speed");  // "Status" is received already
  add_in("Torque");  // "Command" is transmitted already
  page.CANAddOutButtonClick();  // still "Torque"'s frame: nothing new
  SelectInTree(page, "Gear");
  page.CANAddOutButtonClick();  // a multiplexed signal is never transmitted

  ASSERT_EQ(bus.InFrames.size(), 3u);
  ASSERT_EQ(bus.InFrames[1].Signals.size(), 2u);
  const tCANIn& gear = bus.InFrames[1].Signals[1];
  EXPECT_STREQ(gear.MpxSignal.Name.text(), "Mode");
  EXPECT_TRUE(bus.InFrames[2].Signals[0].Name.empty());
  ASSERT_EQ(bus.OutFrames.size(), 2u);
  const tCANOut& torque = bus.OutFrames[1].Signals[0];
  EXPECT_EQ(torque.TypeCode, 4u);
  EXPECT_TRUE(torque.Source.empty());
  EXPECT_EQ(torque.Phys1, 0.0);
  EXPECT_EQ(std::count(device->Outputs.begin(), device->Outputs.end(), &torque), 1);

  // The tree below the bus shows the frames and signals by their descriptions' names.
  EXPECT_EQ(Captions(bus.BusNode->Child(0)),
            (std::vector<std::string>{"rx", "  rx.a", "  rx.b", "Status", "  Speed", "  Gear", "Reply", "  Ack"}));
  EXPECT_EQ(Captions(bus.BusNode->Child(1)), (std::vector<std::string>{"tx", "  tx.a", "Command", "  Torque"}));

  // With another node selected in the configuration tree the buttons do nothing.
  document.Select(bus.BusNode->Child(0));
  SelectInTree(page, "Mode");
  page.CANAddInButtonClick();
  EXPECT_EQ(bus.InFrames[1].Signals.size(), 2u);
}

// A damaged library may hold a signal beyond its message: the logger would take its bits from
// outside the message. Adding it in either direction is refused with a message naming it, and
// nothing is added, not even its frame; so is a multiplexed signal whose multiplexer lies beyond.
TEST_F(CanPagesTest, ASignalBeyondItsMessageIsNotAdded) {
  CanBusPage page(view, services);
  tCAN& bus = device->CAN[0];
  tCanDataChan far = LibrarySignal("Far", 8), mux = LibrarySignal("Mux", 4), sub = LibrarySignal("Sub", 8, "Mux"),
               last = LibrarySignal("Last", 8);
  far.StartBit = 60, mux.StartBit = 14, last.StartBit = 8;
  tCanData data;
  data.Frames.SetSize(1);
  data.Frames[0] = Frame("Short", 0x200, 3, {far, mux, sub, last});
  data.Frames[0].Length = 2;
  WriteLibrary("Damaged", data);
  bus.Name = tSimpleString("Damaged");
  Show(page, bus.BusNode);
  const size_t in_frames = bus.InFrames.size(), out_frames = bus.OutFrames.size();

  struct Case {
    const char* signal;
    bool transmit;
    const char* named;  // the signal the message names
  } cases[] = {
      {"Far", true, "The signal \"Far\" of the message \"Short\" does not lie within the message's 2 data bytes "
                    "(start bit 60, bit length 8). \"Far\" is not added"},
      {"Far", false, "The signal \"Far\" of the message \"Short\""},
      {"Sub", false, "The signal \"Mux\" of the message \"Short\" does not lie within the message's 2 data bytes "
                     "(start bit 14, bit length 4). \"Sub\" is not added"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.signal) + (c.transmit ? " transmitted" : " received"));
    const size_t before = ui.shown().size();
    SelectInTree(page, c.signal);
    c.transmit ? page.CANAddOutButtonClick() : page.CANAddInButtonClick();
    ASSERT_EQ(ui.shown().size(), before + 1);
    EXPECT_EQ(ui.shown().back().text.rfind(c.named, 0), 0u) << ui.shown().back().text;
    EXPECT_EQ(ui.shown().back().flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(bus.InFrames.size(), in_frames);
    EXPECT_EQ(bus.OutFrames.size(), out_frames);
  }

  // A signal that ends at the message's last bit is added without a word.
  const size_t before = ui.shown().size();
  SelectInTree(page, "Last");
  page.CANAddInButtonClick();
  EXPECT_EQ(ui.shown().size(), before);
  ASSERT_EQ(bus.InFrames.size(), in_frames + 1);
  EXPECT_STREQ(bus.InFrames[in_frames].Signals[0].Signal.Name.text(), "Last");

  // The library damaged since: its refresh would move "Last" beyond the message, so the bus keeps it.
  data.Frames[0].Signals[3].StartBit = 12;
  WriteLibrary("Damaged", data);
  page.CANUpdateButtonClick();
  ASSERT_EQ(ui.shown().size(), before + 1);
  EXPECT_EQ(ui.shown().back().text.rfind("The signal \"Last\" of the message \"Short\" does not lie within the "
                                         "message's 2 data bytes (start bit 12, bit length 8). The bus is not refreshed",
                                         0),
            0u)
      << ui.shown().back().text;
  EXPECT_EQ(ui.shown().back().flags, MB_OK | MB_ICONERROR);
  EXPECT_EQ(bus.InFrames[in_frames].Signals[0].Signal.StartBit, 8u);
}

TEST_F(CanPagesTest, LinScheduleIsEditedOnThePageAndStoredByTheApply) {
  CanBusPage page(view, services);
  tCAN& lin = device->LIN[0];
  lin.Name = tSimpleString("Engine");
  Show(page, lin.BusNode);
  EXPECT_TRUE(view["CANLibrary"].visible);
  EXPECT_TRUE(view["CANSchedule"].visible);
  EXPECT_EQ(view["CANScheduleDelayEdit"].text, "1000");
  // "Empty" has no signals and is not offered: the second entry is "Command".
  EXPECT_EQ(view["CANScheduleFramesListBox"].items, (std::vector<std::string>{"Status", "Command", "Reply"}));

  view["CANScheduleFramesListBox"].item_index = 1;
  view["CANScheduleDelayEdit"].text = "0";
  page.CANScheduleAddButtonClick();
  EXPECT_TRUE(page.Schedule().empty());
  view["CANScheduleDelayEdit"].text = "12,5";
  page.CANScheduleAddButtonClick();
  EXPECT_EQ(view["CANScheduleFramesListBox"].item_index, 2);
  page.CANScheduleAddButtonClick();
  EXPECT_EQ(view["CANScheduleFramesListBox"].item_index, -1);  // after the last entry none
  page.CANScheduleAddButtonClick();                            // nothing chosen
  EXPECT_EQ(view["CANScheduleListBox"].items, (std::vector<std::string>{"Command (12.5 ms)", "Reply (12.5 ms)"}));
  ASSERT_EQ(page.Schedule().size(), 2u);
  EXPECT_EQ(page.Schedule()[0].Frame.Identifier, 0x102u);
  EXPECT_TRUE(lin.Schedule.empty());  // only the apply stores it

  view["CANScheduleFramesListBox"].item_index = 0;
  view["CANScheduleDelayEdit"].text = "5";
  page.CANScheduleAddButtonClick();
  view["CANScheduleListBox"].selection = {0, 2};
  page.CANScheduleRemoveButtonClick();
  EXPECT_EQ(view["CANScheduleListBox"].items, (std::vector<std::string>{"Reply (12.5 ms)"}));

  device->LastProgramTime = 5.0;
  ASSERT_TRUE(Apply(page, lin.BusNode).Accepted());
  ASSERT_EQ(lin.Schedule.size(), 1u);
  EXPECT_STREQ(lin.Schedule[0].Frame.Name.text(), "Reply");
  EXPECT_EQ(lin.Schedule[0].Delay, 12.5);
  EXPECT_EQ(device->LastProgramTime, 0.0);
  // Shown again, unchanged: the apply changes nothing.
  Show(page, lin.BusNode);
  EXPECT_EQ(view["CANScheduleListBox"].items, (std::vector<std::string>{"Reply (12.5 ms)"}));
  device->LastProgramTime = 5.0;
  ASSERT_TRUE(Apply(page, lin.BusNode).Accepted());
  EXPECT_EQ(device->LastProgramTime, 5.0);
  EXPECT_EQ(document.Modified, 0);

  // The schedule tab goes when a CAN bus is shown next.
  view["CANPageControl"].text = "CANSchedule";
  Show(page, device->CAN[0].BusNode);
  EXPECT_EQ(view["CANPageControl"].text, "CANLibrary");
}

TEST_F(CanPagesTest, RefreshReadsTheLibraryAgainAndFollowsIt) {
  CanBusPage page(view, services);
  tCAN& lin = device->LIN[0];
  lin.Name = tSimpleString("Engine");
  Show(page, lin.BusNode);
  for (const char* signal : {"Speed", "Ack"}) {
    SelectInTree(page, signal);
    page.CANAddInButtonClick();
  }
  for (int entry : {0, 2}) {
    view["CANScheduleFramesListBox"].item_index = entry;
    page.CANScheduleAddButtonClick();
  }
  ASSERT_EQ(page.Schedule().size(), 2u);

  // The library changes on disk: "Reply" goes, "Status" gets a new baud rate and scaling.
  tCanData changed = EngineLibrary(false);
  changed.Baudrate = 125000;
  changed.Frames[0].Signals[0].Factor = 2.0;
  WriteLibrary("Engine", changed);

  document.Modified = 0;
  page.CANUpdateButtonClick();
  EXPECT_EQ(lin.Description.Baudrate, 125000u);
  ASSERT_EQ(lin.InFrames.size(), 1u);  // "rx" and "Reply" are not in the library
  EXPECT_STREQ(lin.InFrames[0].Frame.Name.text(), "Status");
  EXPECT_EQ(lin.InFrames[0].Signals[0].Signal.Factor, 2.0);
  EXPECT_EQ(lin.InFrames[0].Signals[0].RefValue1, 2.0);
  EXPECT_EQ(Captions(lin.BusNode->Child(0)), (std::vector<std::string>{"Status", "  Speed"}));
  EXPECT_EQ(view["CANScheduleListBox"].items, (std::vector<std::string>{"Status (1000 ms)"}));
  EXPECT_EQ(document.Modified, 1);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, LibraryRefreshedText("Engine"));
  EXPECT_EQ(ui.shown()[0].text,
            "Baud rate and definitions of input/output signals are refreshed with selected library 'Engine'");
  EXPECT_EQ(ui.shown()[0].caption, "KORAX");

  // A library cut short, holding no message or no longer loading refreshes nothing and says why.
  const std::string file = can_dir + "/Engine.can";
  const auto whole = std::filesystem::file_size(file);
  std::filesystem::resize_file(file, whole * 2 / 3);
  page.CANUpdateButtonClick();
  ASSERT_EQ(ui.shown().size(), 3u);
  EXPECT_EQ(ui.shown()[1].caption, "Warning");  // what the cut file still holds is listed
  EXPECT_EQ(ui.shown()[2].text, LibraryNotRefreshedText("Engine", "the file ends early"));

  WriteLibrary("Engine", tCanData());
  page.CANUpdateButtonClick();
  ASSERT_EQ(ui.shown().size(), 4u);
  EXPECT_EQ(ui.shown()[3].text, LibraryNotRefreshedText("Engine", ""));
  EXPECT_NE(ui.shown()[3].text.find("holds no messages"), std::string::npos);

  std::filesystem::remove(file);
  page.CANUpdateButtonClick();
  EXPECT_TRUE(view["CANTree"].items.empty());
  ASSERT_EQ(ui.shown().size(), 5u);
  EXPECT_NE(ui.shown()[4].text.find("The bus is left as it was: the library 'Engine'"), std::string::npos);
  EXPECT_NE(ui.shown()[4].text.find("cannot open"), std::string::npos) << ui.shown()[4].text;
  EXPECT_EQ(ui.shown()[4].caption, "KORAX");
  // Through all three the bus kept what the last refresh gave it.
  EXPECT_EQ(lin.Description.Baudrate, 125000u);
  EXPECT_EQ(Captions(lin.BusNode->Child(0)), (std::vector<std::string>{"Status", "  Speed"}));
  EXPECT_EQ(lin.InFrames[0].Signals[0].Signal.Factor, 2.0);
}

TEST_F(CanPagesTest, ReceivedFrameRemoteFlagAndCounterName) {
  CanInFramePage page(view, services);
  TreeNode* can_frame = device->CAN[0].BusNode->Child(0)->Child(0);
  TreeNode* lin_frame = device->LIN[0].BusNode->Child(0)->Child(0);
  device->CAN[0].InFrames[0].TransmitRemote = 1;
  Show(page, can_frame);
  EXPECT_TRUE(view["CANInFrameRemoteCheckBox"].enabled);
  EXPECT_TRUE(view["CANInFrameRemoteCheckBox"].checked);

  view["CANInFrameRemoteCheckBox"].checked = false;
  view["CANInFrameCounterEdit"].text = "oil";  // the name of an analog input
  ReadBackOutcome outcome = Apply(page, can_frame);
  EXPECT_EQ(outcome.invalid_control, "CANInFrameCounterEdit");
  EXPECT_EQ(view["CANInFrameCounterEdit"].color, gui::ControlColor::Red);
  EXPECT_EQ(device->CAN[0].InFrames[0].TransmitRemote, 1);

  view["CANInFrameCounterEdit"].text = "rx count";
  device->LastProgramTime = 5.0;
  ASSERT_TRUE(Apply(page, can_frame).Accepted());
  EXPECT_EQ(device->CAN[0].InFrames[0].TransmitRemote, 0);
  EXPECT_STREQ(device->CAN[0].InFrames[0].FrameInput.Name.text(), "rx count");
  EXPECT_EQ(device->LastProgramTime, 0.0);
  EXPECT_NE(std::find(device->InputNames->begin(), device->InputNames->end(), "rx count"), device->InputNames->end());

  // A LIN frame offers no remote frame, whatever is stored.
  device->LIN[0].InFrames[0].TransmitRemote = 1;
  Show(page, lin_frame);
  EXPECT_FALSE(view["CANInFrameRemoteCheckBox"].enabled);
  EXPECT_FALSE(view["CANInFrameRemoteCheckBox"].checked);
  ASSERT_TRUE(Apply(page, lin_frame).Accepted());
  EXPECT_EQ(device->LIN[0].InFrames[0].TransmitRemote, 1);
}

TEST_F(CanPagesTest, ReceivedSignalChecksAndStores) {
  CanInItemPage page(view, services);
  TreeNode* node = device->CAN[0].BusNode->Child(0)->Child(0)->Child(0);
  tCANIn& input = device->CAN[0].InFrames[0].Signals[0];
  input.Signal.Unit = tSimpleString("bar");
  input.Signal.Format = 1;  // signed: raw values seen with 32768 added
  input.Signal.Factor = 1.0;
  input.Unit = tSimpleString("kPa");
  Show(page, node);
  EXPECT_EQ(view["CANInItemRefUnit0"].text, "bar");
  EXPECT_EQ(view["CANInItemUnit4"].text, "kPa");
  view["CANInItemUnit"].text = "Pa";
  page.CANInItemUnitChange();
  EXPECT_EQ(view["CANInItemUnit2"].text, "Pa");

  // Equal physical values and a name taken by another input: both refused, the name has the focus.
  view["CANInItemName"].text = " oil ";
  view["CANInItemPhys0"].text = "3";
  view["CANInItemPhys1"].text = "3";
  ReadBackOutcome outcome = Apply(page, node);
  EXPECT_EQ(outcome.invalid_control, "CANInItemName");
  EXPECT_EQ(view["CANInItemName"].text, "oil");
  for (const char* editor : {"CANInItemName", "CANInItemPhys0", "CANInItemPhys1"})
    EXPECT_EQ(view[editor].color, gui::ControlColor::Red) << editor;
  EXPECT_EQ(view["CANInItemRange0"].color, gui::ControlColor::Normal);
  EXPECT_STREQ(input.Unit.text(), "kPa");

  // The unit and the working range are notes; the scaling is programmed.
  view["CANInItemName"].text = "pressure";
  view["CANInItemPhys1"].text = "103";
  view["CANInItemRef1"].text = "2";
  view["CANInItemRange100"].text = "50";
  device->LastProgramTime = 5.0;
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_STREQ(input.Name.text(), "pressure");
  EXPECT_STREQ(input.Unit.text(), "Pa");
  EXPECT_EQ(input.Range100, 50.0);
  EXPECT_EQ(input.Phys1, 103.0);
  EXPECT_EQ(input.ScaleRaw0, 32768.0);  // recomputed from the description
  EXPECT_EQ(device->LastProgramTime, 0.0);

  Show(page, node);
  view["CANInItemUnit"].text = "hPa";
  device->LastProgramTime = 5.0;
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(document.Modified, 1);
  EXPECT_EQ(device->LastProgramTime, 5.0);

  // Text where a number belongs is refused, never stored as 0.
  Show(page, node);
  document.Modified = 0;
  view["CANInItemRef0"].text = "abc";
  outcome = Apply(page, node);
  EXPECT_EQ(outcome.invalid_control, "CANInItemRef0");
  EXPECT_EQ(view["CANInItemRef0"].color, gui::ControlColor::Red);
  EXPECT_EQ(document.Modified, 0);
}

TEST_F(CanPagesTest, TransmittedFrameModesAndEffectiveRate) {
  CanOutFramePage page(view, services);
  TreeNode* node = device->CAN[0].BusNode->Child(1)->Child(0);
  tCANOutFrame& frame = device->CAN[0].OutFrames[0];
  frame.Rate = std::numeric_limits<double>::quiet_NaN();
  Show(page, node);
  EXPECT_EQ(frame.Rate, 0.0);  // a stored number that is none reads as 0
  EXPECT_TRUE(view["CANOutFrameChoice1"].checked);
  EXPECT_EQ(view["CANOutFrameInfo2"].text, "10");
  EXPECT_TRUE(view["CANOutFrameInfo1"].visible);
  EXPECT_FALSE(view["CANOutFrameRate"].enabled);

  // "Every" with a 10 ms calculation cycle: the nearest multiple, at least one cycle.
  view["CANOutFrameChoice1"].checked = false;
  view["CANOutFrameChoice2"].checked = true;
  for (const auto& [typed, effective] : {std::pair{"15", "20"}, {"14", "10"}, {"3", "10"}, {"25,5", "30"}}) {
    view["CANOutFrameRate"].text = typed;
    page.CANOutFrameChanged();
    EXPECT_EQ(view["CANOutFrameInfo2"].text, effective) << typed;
  }
  EXPECT_TRUE(view["CANOutFrameRate"].enabled);
  view["CANOutFrameRate"].text = "15";
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(frame.SendMode, 1u);
  EXPECT_EQ(frame.Rate, 15.0);  // as typed

  // On request: the remote frame is answered, and that cannot be switched off.
  view["CANOutFrameChoice2"].checked = false;
  view["CANOutFrameChoice4"].checked = true;
  page.CANOutFrameChanged();
  EXPECT_TRUE(view["CANOutFrameRemote"].checked);
  EXPECT_FALSE(view["CANOutFrameRemote"].enabled);
  EXPECT_FALSE(view["CANOutFrameInfo2"].visible);

  // On a signal: an operator and a named signal are needed; the signal gets the focus.
  view["CANOutFrameChoice4"].checked = false;
  view["CANOutFrameChoice3"].checked = true;
  page.CANOutFrameChanged();
  EXPECT_FALSE(view["CANOutFrameValue"].visible);
  ReadBackOutcome outcome = Apply(page, node);
  EXPECT_EQ(outcome.invalid_control, "CANOutFrameSignal");
  EXPECT_EQ(view["CANOutFrameOp"].color, gui::ControlColor::Red);
  EXPECT_EQ(frame.SendMode, 1u);

  device->AnalogIn[0].Unit = tSimpleString("bar");
  const std::vector<std::string>& names = view["CANOutFrameSignal"].items;
  view["CANOutFrameSignal"].item_index = static_cast<int>(std::find(names.begin(), names.end(), "oil") - names.begin());
  view["CANOutFrameOp"].item_index = 2;
  page.CANOutFrameChanged();
  EXPECT_TRUE(view["CANOutFrameValue"].visible);
  EXPECT_EQ(view["CANOutFrameUnit"].text, "bar");
  view["CANOutFrameValue"].text = "4.5";
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(frame.SendMode, 3u);
  EXPECT_STREQ(frame.Condition.Source.text(), "oil");
  EXPECT_EQ(frame.ConditionOp, 2u);
  EXPECT_EQ(frame.ConditionValue, 4.5);
  EXPECT_EQ(frame.Rate, 0.0);
  EXPECT_EQ(frame.RespondToRemote, 1);

  Show(page, node);
  EXPECT_TRUE(view["CANOutFrameChoice3"].checked);
  EXPECT_EQ(view["CANOutFrameValue"].text, "4.5");
  EXPECT_EQ(names[size_t(view["CANOutFrameSignal"].item_index)], "oil");
  // "changed" keeps no threshold.
  view["CANOutFrameOp"].item_index = 3;
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(frame.ConditionValue, 0.0);

  // The transmitted frames of a LIN bus have no editor, and nothing is applied.
  TreeNode* lin_node = device->LIN[0].BusNode->Child(1)->Child(0);
  device->LIN[0].OutFrames[0].SendMode = 2;
  Show(page, lin_node);
  EXPECT_FALSE(view["CANOutFramePageControl"].visible);
  ASSERT_TRUE(Apply(page, lin_node).Accepted());
  EXPECT_EQ(device->LIN[0].OutFrames[0].SendMode, 2u);
}

TEST_F(CanPagesTest, TransmittedSignalProposesTheSourceRange) {
  CanOutItemPage page(view, services);
  TreeNode* node = device->CAN[0].BusNode->Child(1)->Child(0)->Child(0);
  tCANOut& output = device->CAN[0].OutFrames[0].Signals[0];
  output.Signal.Min = -40, output.Signal.Max = 215, output.Signal.Unit = tSimpleString("degC");
  output.Phys1 = 7;
  Show(page, node);
  EXPECT_EQ(view["CANOutItemSource"].item_index, 0);
  EXPECT_FALSE(view["CANOutItemPhys0"].enabled);
  EXPECT_EQ(view["CANOutItemPhys1"].text, "");
  // Without a source the scaling is stored as zeros.
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(output.Phys1, 0.0);

  tAnalogIn& oil = device->AnalogIn[0];
  oil.Range0 = 0, oil.Range100 = 10, oil.Unit = tSimpleString("bar");
  const std::vector<std::string>& names = view["CANOutItemSource"].items;
  view["CANOutItemSource"].item_index = static_cast<int>(std::find(names.begin(), names.end(), "oil") - names.begin());
  page.CANOutItemSourceChange();
  EXPECT_TRUE(view["CANOutItemPhys0"].enabled);
  EXPECT_EQ((std::vector<std::string>{view["CANOutItemPhys0"].text, view["CANOutItemPhys1"].text,
                                      view["CANOutItemRef0"].text, view["CANOutItemRef1"].text,
                                      view["CANOutItemUnit0"].text, view["CANOutItemRefUnit1"].text}),
            (std::vector<std::string>{"0", "10", "-40", "215", "bar", "degC"}));

  view["CANOutItemRef1"].text = "-40";
  view["CANOutItemPhys1"].text = "0";
  ReadBackOutcome outcome = Apply(page, node);
  EXPECT_EQ(outcome.invalid_control, "CANOutItemPhys0");
  EXPECT_EQ(view["CANOutItemRef0"].color, gui::ControlColor::Red);
  view["CANOutItemRef1"].text = "215";
  view["CANOutItemPhys1"].text = "10";
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_STREQ(output.Source.text(), "oil");
  EXPECT_EQ(output.Ref0, -40.0);
  EXPECT_EQ(output.Phys1, 10.0);

  // Shown again: the stored points, not the proposal.
  output.Phys1 = 8;
  Show(page, node);
  EXPECT_EQ(view["CANOutItemPhys1"].text, "8");
}

}  // namespace
}  // namespace qv::editor
