/*
 * Tests how CAN libraries are found on disk and how a bus follows a library that has changed. The
 * lookup tests put small files into a scratch directory and compare the listed names and paths.
 * The refresh tests build library and bus in memory with the Signal and Frame helpers, call
 * RefreshBusFromLibrary and compare the names that remain. They also check that a refused refresh
 * leaves the bus as it was.
 */
#include "editor/can/can_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/settings/settings.h"
#include "testing/settings_scope.h"

namespace qv::editor {
namespace {

TEST(CanLibraries, ListedByNameAndFoundInAnyCase) {
  qv::testing::SettingsScope settings;
  const std::string dir = settings.File("can");
  std::filesystem::create_directories(dir);
  // The content is no valid library, which shows that the list goes by file name alone.
  // "notes.txt" has to be left out.
  for (const char* file : {"Engine.can", "body.CAN", "notes.txt"}) std::ofstream(dir + "/" + file) << "x";
  ASSERT_TRUE(SetDirectory("CAN", dir));
  // The empty entry stands for no library. The order is by byte value, so the capital "E" comes
  // before "b".
  EXPECT_EQ(ListCANLibraries(), (std::vector<std::string>{"", "Engine", "body"}));
  EXPECT_EQ(GetCANLibraryPath(""), "");
  EXPECT_EQ(GetCANLibraryPath("Engine"), dir + "/Engine.can");
  // The path has the extension as the disk spells it, although the list shows only the name. An
  // absent library still gets a path, with ".can".
  EXPECT_EQ(GetCANLibraryPath("body"), dir + "/body.CAN");
  EXPECT_EQ(GetCANLibraryPath("absent"), dir + "/absent.can");
}

TEST(CanLibraries, NamesWithAccentsAreListedAndFoundAsTheDocumentSpellsThem) {
  qv::testing::SettingsScope settings;
  const std::string dir = settings.File("can");
  std::filesystem::create_directories(dir);
  // On disk in UTF-8: "Motor \u00C4" and a name the document's 8-bit texts cannot spell.
  for (const char* file : {"Motor \xC3\x84.can", "\xE6\xB1\xBD.can"}) std::ofstream(dir + "/" + file) << "x";
  ASSERT_TRUE(SetDirectory("CAN", dir));
  // The name it cannot spell is kept as spelled, behind its mark.
  EXPECT_EQ(ListCANLibraries(), (std::vector<std::string>{"", "Motor \xC4", "\x81\xE6\xB1\xBD"}));
  // The document's single byte C4 has to turn back into the two UTF-8 bytes C3 84, or the file
  // would not be found.
  EXPECT_EQ(GetCANLibraryPath("Motor \xC4"), dir + "/Motor \xC3\x84.can");
  // Behind the mark byte 81 the name holds the file's own UTF-8 bytes, so dropping the mark gives
  // the file name.
  EXPECT_EQ(GetCANLibraryPath("\x81\xE6\xB1\xBD"), dir + "/\xE6\xB1\xBD.can");
}

// Describes a signal whose raw and physical values are equal, as the factor is 1. Without a
// multiplexer name it is a plain signal.
tCanDataChan Signal(const char* name, uint8_t start, uint8_t bits, const char* multiplexer = "", uint32_t mpx_id = 0) {
  tCanDataChan s;
  s.Name = tSimpleString(name);
  s.StartBit = start;
  s.BitLength = bits;
  s.MpxName = tSimpleString(multiplexer);
  s.MpxId = mpx_id;
  s.Factor = 1.0;
  return s;
}

tCanDataFrame Frame(const char* name, uint32_t id, std::initializer_list<tCanDataChan> signals) {
  tCanDataFrame f;
  f.Name = tSimpleString(name);
  f.Identifier = id;
  f.Length = 8;
  f.Signals.SetSize(signals.size());
  size_t i = 0;
  for (const tCanDataChan& s : signals) f.Signals[i++] = s;
  return f;
}

// Works for received and transmitted frames alike, as both keep their description in a member
// Frame. Inside this template the parameter hides the helper function of the same name.
template <typename Frame>
std::vector<std::string> FrameNames(const std::vector<Frame>& frames) {
  std::vector<std::string> names;
  for (const Frame& f : frames) names.emplace_back(f.Frame.Name.text());
  return names;
}

// Reads the name from the library description, not the name that the input has in the device.
template <typename Frame>
std::vector<std::string> SignalNames(const Frame& frame) {
  std::vector<std::string> names;
  for (const auto& s : frame.Signals) names.emplace_back(s.Signal.Name.text());
  return names;
}

TEST(CanLibraries, RefreshFollowsTheLibraryByNameThenByLayout) {
  tCanData library;
  library.Name = tSimpleString("Engine v2");
  library.Baudrate = 250000;
  library.Frames.SetSize(3);
  library.Frames[0] = Frame("Status", 0x10, {Signal("Speed", 0, 16), Signal("RPM2", 16, 16), Signal("Load", 40, 8, "Mode", 2)});
  // With factor 0.5 and offset 10, raw 0 gives 10.0 and raw 1 gives 10.5, the two reference values
  // expected below.
  library.Frames[0].Signals[0].Factor = 0.5;
  library.Frames[0].Signals[0].Offset = 10.0;
  library.Frames[1] = Frame("Temps2", 0x20, {Signal("Oil", 0, 8)});  // "Temps" under a new name
  library.Frames[2] = Frame("Command", 0x30, {Signal("Torque", 0, 16)});

  tCAN bus;
  bus.BusType = BusType::CAN;
  // The reference f is used only within one call, because the next emplace_back may move the
  // frames.
  auto in_frame = [&](const char* name, uint32_t id, std::initializer_list<tCanDataChan> signals) {
    tCANInFrame& f = bus.InFrames.emplace_back();
    const tCanDataFrame described = Frame(name, id, {});
    f.Frame = described;
    for (const tCanDataChan& s : signals) f.Signals.emplace_back().Signal = s;
  };
  // "Speed" and "Load" are found by name. "RPM" is not, but "RPM2" has the same start bit 16 and
  // length 16, so it takes its place. Nothing lies at bit 50, so "Gone" is dropped.
  in_frame("Status", 0x10, {Signal("Speed", 0, 16), Signal("Gone", 50, 4), Signal("RPM", 16, 16),
                            Signal("Load", 40, 8, "Mode", 2)});
  in_frame("Old1", 0x70, {Signal("X", 0, 8)});  // two vanished frames in a row
  // Two neighbours have to go, so a loop that steps on after erasing one would skip this frame and
  // fail the test.
  in_frame("Old2", 0x71, {Signal("Y", 0, 8)});
  in_frame("Temps", 0x20, {Signal("Oil", 0, 8)});
  // The library does have "Command", but the frame's only signal finds no match, and a frame that
  // loses its last signal is removed too.
  in_frame("Command", 0x30, {Signal("Missing", 60, 2)});  // left without signals
  tCANOutFrame& out = bus.OutFrames.emplace_back();
  out.Frame = Frame("Command", 0x30, {});
  out.Signals.emplace_back().Signal = Signal("Torque", 0, 16);
  out.Signals.emplace_back().Signal = Signal("Gone", 20, 4);
  // This may move the frames, so the reference to the first one is not used from here on.
  bus.OutFrames.emplace_back().Frame = Frame("Vanished", 0x99, {});
  bus.OutFrames.back().Signals.emplace_back().Signal = Signal("Z", 0, 8);

  const tCAN before = bus;
  // A library without frames is refused before anything changes: the frames stay and the bus takes
  // no description.
  EXPECT_FALSE(RefreshBusFromLibrary(bus, tCanData()));  // a library that did not load
  EXPECT_EQ(FrameNames(bus.InFrames), FrameNames(before.InFrames));
  EXPECT_TRUE(bus.Description.Name.empty());

  ASSERT_TRUE(RefreshBusFromLibrary(bus, library));
  EXPECT_STREQ(bus.Description.Name.text(), "Engine v2");
  EXPECT_EQ(bus.Description.Baudrate, 250000u);
  EXPECT_EQ(FrameNames(bus.InFrames), (std::vector<std::string>{"Status", "Temps2"}));
  EXPECT_EQ(SignalNames(bus.InFrames[0]), (std::vector<std::string>{"Speed", "RPM2", "Load"}));
  // The signal took its description and recomputed its scaling.
  const tCANIn& speed = bus.InFrames[0].Signals[0];
  EXPECT_EQ(speed.Signal.Factor, 0.5);
  EXPECT_EQ(speed.RefValue0, 10.0);
  EXPECT_EQ(speed.RefValue1, 10.5);
  // The multiplexer "Mode" is not in the library: the signal stays, no longer multiplexed.
  const tCANIn& load = bus.InFrames[0].Signals[2];
  EXPECT_TRUE(load.Signal.MpxName.empty());
  EXPECT_EQ(load.Signal.MpxId, 0u);
  EXPECT_EQ(FrameNames(bus.OutFrames), (std::vector<std::string>{"Command"}));
  EXPECT_EQ(SignalNames(bus.OutFrames[0]), (std::vector<std::string>{"Torque"}));
}

// A damaged library may describe a signal of the bus beyond its message: the refresh takes
// nothing then, and says which signal. A signal beyond its message that the bus does not hold does
// not stop it.
TEST(CanLibraries, RefreshTakesNoSignalBeyondItsMessage) {
  tCAN bus;
  bus.BusType = BusType::CAN;
  tCANInFrame& in = bus.InFrames.emplace_back();
  in.Frame = Frame("Status", 0x10, {});
  in.Signals.emplace_back().Signal = Signal("Speed", 0, 8, "Mode", 1);
  tCANOutFrame& out = bus.OutFrames.emplace_back();
  out.Frame = Frame("Command", 0x30, {});
  out.Signals.emplace_back().Signal = Signal("Torque", 0, 8);

  // Builds a library whose messages have 2 bytes, that is 16 bits, with three start bits to vary.
  // "Far" ends beyond its message in each variant, but the bus does not hold it, so it must not
  // matter.
  const auto library = [](uint8_t speed_start, uint8_t mode_start, uint8_t torque_start) {
    tCanData data;
    data.Name = tSimpleString("Engine v2");
    data.Frames.SetSize(3);
    data.Frames[0] = Frame("Status", 0x10, {Signal("Speed", speed_start, 8, "Mode", 1), Signal("Mode", mode_start, 4)});
    data.Frames[1] = Frame("Command", 0x30, {Signal("Torque", torque_start, 8)});
    data.Frames[2] = Frame("Spare", 0x40, {Signal("Far", 60, 8)});
    // Replaces the 8 bytes that the helper sets.
    for (size_t f = 0; f < 3; ++f) data.Frames[f].Length = 2;
    return data;
  };
  struct Case {
    tCanData library;
    const char* sentence;
  } cases[] = {
      {library(12, 8, 0), "The signal \"Speed\" of the message \"Status\" does not lie within the message's 2 data "
                          "bytes (start bit 12, bit length 8). The bus is not refreshed"},
      {library(0, 14, 0), "The signal \"Mode\" of the message \"Status\""},
      {library(0, 8, 9), "The signal \"Torque\" of the message \"Command\""},
  };
  // In turn "Speed" ends at bit 12 + 8 = 20, "Mode" at 14 + 4 = 18 and "Torque" at 9 + 8 = 17,
  // each past 16. "Mode" counts although the bus has it only as the multiplexer of "Speed".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    std::string error;
    EXPECT_FALSE(RefreshBusFromLibrary(bus, c.library, &error));
    // Finding the sentence at position 0 checks only the beginning, so the message may go on after
    // it.
    EXPECT_EQ(error.rfind(c.sentence, 0), 0u) << error;
    EXPECT_TRUE(bus.Description.Name.empty());
    // The library's length is 2, so 8 shows that nothing was taken. In the last case only the
    // transmitted frame is wrong, and the received one must still stay unchanged.
    EXPECT_EQ(bus.InFrames[0].Frame.Length, 8u);
    EXPECT_EQ(bus.InFrames[0].Signals[0].MpxSignal.BitLength, 0u);
  }
  // "Speed" and "Torque" now end exactly at bit 16, which still fits, so the refresh goes through
  // and the multiplexer's description is filled in.
  ASSERT_TRUE(RefreshBusFromLibrary(bus, library(8, 0, 8)));
  EXPECT_STREQ(bus.Description.Name.text(), "Engine v2");
  EXPECT_EQ(bus.InFrames[0].Signals[0].Signal.StartBit, 8u);
  EXPECT_EQ(bus.InFrames[0].Signals[0].MpxSignal.BitLength, 4u);
  EXPECT_EQ(bus.OutFrames[0].Signals[0].Signal.StartBit, 8u);
}

}  // namespace
}  // namespace qv::editor
