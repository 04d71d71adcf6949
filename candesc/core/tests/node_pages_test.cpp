#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

#include "candesc/core/page_numbers.h"
#include "candesc/core/tests/lorbic_fixture.h"
#include "gui/core/str_to_number.h"

namespace qv::candesc {
namespace {

using gui::ControlColor;

TEST_F(LorbicTest, NamingThePlaceholderMessageGrowsTheLists) {
  EXPECT_EQ(Texts(Root()), std::vector<std::string>{"<New Message>"});
  CanTreeNode* a = AddMessage("  A ", "7FF");
  EXPECT_EQ(a->Name(), "A");
  EXPECT_EQ(a->Frame()->Identifier, 0x7FFu);
  EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"A", "<New Message>"}));
  EXPECT_EQ(Texts(a), std::vector<std::string>{"<New Signal>"});
  EXPECT_TRUE(a->Expanded());
  EXPECT_TRUE(core_.Modified());
  // The page stays shown with the stored values.
  EXPECT_EQ(core_.CurrentNode(), a);
  EXPECT_EQ(Text("FrameId"), "7FF");

  AddSignal(a, "S1", 0, 8);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"S1", "<New Signal>"}));
}

TEST_F(LorbicTest, MessageIdentifierRangeAndDuplicates) {
  struct Case {
    const char* id;
    int type;
    bool stored;
  };
  const Case cases[] = {
      {"7FF", 0, true},       {"800", 0, false},      {"800", 1, true},   {"1FFFFFFF", 1, true},
      {"20000000", 1, false}, {"0x7ff", 0, true},     {" 7f ", 0, true},
      {"zz", 0, false},       {"", 0, false},         {"12G", 0, false},  // no identifier, not 0 or 0x12
      {"1000007FF", 0, false},  // more than 32 bits must not wrap into range
      {"FFFFFFFFF", 1, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Select(Root()->LastChild()));
    Text("FrameId") = c.id;
    core_.View()["FrameType"].item_index = c.type;
    EXPECT_EQ(Enter(), c.stored) << c.id;
    EXPECT_EQ(core_.View()["FrameId"].color, c.stored ? ControlColor::Normal : ControlColor::Red) << c.id;
    uint16_t escape = gui::VirtualKey::Escape;
    core_.FormKeyDown(escape, {});
  }
  // Leaving the placeholder unnamed stores its fields without marking the document modified.
  EXPECT_FALSE(core_.Modified());
  EXPECT_EQ(Root()->ChildCount(), 1u);

  AddMessage("A", "100");
  AddMessage("B", "100", 1);  // the same identifier as an extended one
  ASSERT_TRUE(Select(Root()->LastChild()));
  Text("FrameName") = "C";
  Text("FrameId") = "100";
  EXPECT_FALSE(Enter());
  EXPECT_EQ(core_.View().focus, "FrameId");
  Text("FrameName") = "A";
  Text("FrameId") = "101";
  EXPECT_FALSE(Enter());
  EXPECT_EQ(core_.View()["FrameName"].color, ControlColor::Red);
  EXPECT_EQ(core_.View().focus, "FrameName");
  EXPECT_EQ(core_.TakeTextSelection(), "FrameName");

  // A named message cannot lose its name.
  EXPECT_FALSE(Select(Message(0)));  // the page does not store: the selection stays
  EXPECT_EQ(core_.tree().Selected(), Root()->LastChild());
  uint16_t escape = gui::VirtualKey::Escape;
  core_.FormKeyDown(escape, {});
  ASSERT_TRUE(Select(Message(0)));
  Text("FrameName") = " ";
  EXPECT_FALSE(Enter());
  EXPECT_EQ(Message(0)->Name(), "A");
}

TEST_F(LorbicTest, AFailedPageKeepsTheSelectionAndFocusesByPriority) {
  ASSERT_TRUE(Select(Root()->LastChild()));
  core_.View()["FrameReceiveAccess"].checked = false;
  core_.View()["FrameTransmitAccess"].checked = false;
  Text("FrameId") = "800";
  core_.View()["FramePages"].text = "FrameCommentSheet";
  EXPECT_FALSE(Enter());
  // Identifier before access; both access boxes are marked.
  EXPECT_EQ(core_.View().focus, "FrameId");
  EXPECT_EQ(core_.View()["FrameReceiveAccess"].color, ControlColor::Red);
  EXPECT_EQ(core_.View()["FrameTransmitAccess"].color, ControlColor::Red);
  EXPECT_EQ(core_.View()["FramePages"].text, "FrameMessageSheet");
  EXPECT_FALSE(Select(Root()));
  EXPECT_EQ(core_.tree().Selected(), Root()->LastChild());

  Text("FrameId") = "7FF";
  EXPECT_FALSE(Enter());
  EXPECT_EQ(core_.View().focus, "FrameReceiveAccess");
  EXPECT_EQ(core_.View()["FrameId"].color, ControlColor::Normal);
  core_.View()["FrameTransmitAccess"].checked = true;
  EXPECT_TRUE(Enter());
  EXPECT_EQ(core_.View()["FrameReceiveAccess"].color, ControlColor::ButtonFace);
  EXPECT_EQ(Root()->LastChild()->Frame()->Access, 2);
}

TEST_F(LorbicTest, SignalChecks) {
  CanTreeNode* message = AddMessage("M", "10");
  struct Case {
    int start, length;
    const char* factor;
    const char* min;
    const char* max;
    const char* focus;  // "" when stored
  };
  const Case cases[] = {
      {60, 8, "1", "0", "100", "SignalStartBit"},  // 68 bits in an 8-byte message
      {56, 8, "0", "0", "100", "SignalFactor"},
      {56, 8, "1", "5", "5", "SignalMin"},
      {60, 8, "0", "5", "5", "SignalStartBit"},
      {264, 8, "1", "0", "100", "SignalStartBit"},  // 8 in a byte: refused, not wrapped
      {0, 257, "1", "0", "100", "SignalBitLength"},  // 1 in a byte; the start bit fits
      {-1, 8, "1", "0", "100", "SignalStartBit"},
      {0, 0, "1", "5", "5", ""},  // no bits: the range may be empty
      {56, 8, "0.5", "0", "100", ""},
  };
  for (const Case& c : cases) {
    CanTreeNode* placeholder = message->LastChild();
    ASSERT_TRUE(Select(placeholder));
    Text("SignalName") = "";
    Text("SignalStartBit") = std::to_string(c.start);
    Text("SignalBitLength") = std::to_string(c.length);
    Text("SignalFactor") = c.factor;
    Text("SignalMin") = c.min;
    Text("SignalMax") = c.max;
    const bool stored = *c.focus == 0;
    EXPECT_EQ(Enter(), stored) << c.start << " " << c.length << " " << c.factor;
    if (!stored) {
      EXPECT_EQ(core_.View().focus, c.focus);
      uint16_t escape = gui::VirtualKey::Escape;
      core_.FormKeyDown(escape, {});
    }
  }
  EXPECT_EQ(message->LastChild()->Signal()->Factor, 0.5);
  // Both position fields are marked together.
  ASSERT_TRUE(Select(message->LastChild()));
  Text("SignalStartBit") = "60";
  EXPECT_FALSE(Enter());
  EXPECT_EQ(core_.View()["SignalBitLength"].color, ControlColor::Red);

  uint16_t escape = gui::VirtualKey::Escape;
  core_.FormKeyDown(escape, {});

  // Numbers beyond 32 bits are refused, never wrapped to a position or id that fits.
  const struct {
    const char* field;
    const char* text;
  } beyond[] = {{"SignalStartBit", "4294967296"}, {"SignalBitLength", "4294967304"},
                {"SignalMPId", "4294967297"}, {"SignalMPId", "-1"},
                // Beyond a double: infinite, which neither a file nor a database could hold.
                {"SignalFactor", "1e999"}, {"SignalOffset", "-1e999"}, {"SignalMin", "1e400"},
                {"SignalMax", "-1e400"}};
  for (const auto& c : beyond) {
    ASSERT_TRUE(Select(message->LastChild())) << c.field << " " << c.text;
    Text("SignalStartBit") = "0";
    Text("SignalBitLength") = "8";
    Text(c.field) = c.text;
    EXPECT_FALSE(Enter()) << c.field << " " << c.text;
    EXPECT_EQ(core_.View()[c.field].color, ControlColor::Red) << c.field << " " << c.text;
    escape = gui::VirtualKey::Escape;
    core_.FormKeyDown(escape, {});
  }

  // In a message of no bytes only empty signals at bit 0 fit.
  CanTreeNode* empty = AddMessage("E", "11", 0, 0);
  ASSERT_TRUE(Select(empty->LastChild()));
  Text("SignalStartBit") = "1";
  Text("SignalBitLength") = "0";
  EXPECT_FALSE(Enter());
}

// A message may not become shorter than its signals reach: the database export would otherwise give
// a signal's bits as a position before the message's first bit.
TEST_F(LorbicTest, AMessageKeepsRoomForItsSignals) {
  // A message read from a file whose signal already lies beyond it can still be edited as long as its
  // length stays.
  tCanData data;
  data.Frames.SetSize(1);
  AssignText(data.Frames[0].Name, "Short");
  data.Frames[0].Length = 2;
  data.Frames[0].Access = 3;
  data.Frames[0].Signals.SetSize(1);
  AssignText(data.Frames[0].Signals[0].Name, "Far");
  data.Frames[0].Signals[0].StartBit = 56;
  data.Frames[0].Signals[0].BitLength = 8;
  const std::string path = scratch_.File("short.can");
  ASSERT_TRUE(WriteCanDataFile(path, data, CanFileCreatedByEditor()));
  ASSERT_TRUE(core_.ReadFile(path));
  ASSERT_TRUE(Select(Message(0)));
  Text("FrameName") = "Shorter";
  EXPECT_TRUE(Enter());
  EXPECT_EQ(Message(0)->Frame()->Length, 2);

  CanTreeNode* message = AddMessage("Motor", "123");
  AddSignal(message, "First", 0, 8);
  CanTreeNode* last = AddSignal(message, "Last", 56, 8);
  for (const int length : {2, 7}) {
    ASSERT_TRUE(Select(message)) << length;
    core_.View()["FrameSize"].item_index = length;
    EXPECT_FALSE(Enter()) << length;
    EXPECT_EQ(core_.View()["FrameSize"].color, ControlColor::Red) << length;
    EXPECT_EQ(core_.View().focus, "FrameSize") << length;
    EXPECT_EQ(message->Frame()->Length, 8) << length;
    uint16_t escape = gui::VirtualKey::Escape;
    core_.FormKeyDown(escape, {});
  }
  // Without the signal at the end the message may shrink to what its other signal needs.
  ASSERT_TRUE(Select(last));
  core_.DeleteNodeIfAllowed(last);
  ASSERT_TRUE(Select(message));
  core_.View()["FrameSize"].item_index = 1;
  EXPECT_TRUE(Enter());
  EXPECT_EQ(message->Frame()->Length, 1);
}

// A number at the end of the double range is shown so that it reads back as itself: the page takes
// its own text back instead of refusing it as infinite.
TEST_F(LorbicTest, NumbersAtTheEndOfTheDoubleRangeStoreUnchanged) {
  const double big = std::numeric_limits<double>::max();
  tCanData data;
  data.Frames.SetSize(1);
  AssignText(data.Frames[0].Name, "M");
  data.Frames[0].Length = 8;
  data.Frames[0].Access = 3;
  data.Frames[0].Signals.SetSize(1);
  tCanDataChan& chan = data.Frames[0].Signals[0];
  AssignText(chan.Name, "S");
  chan.BitLength = 8;
  chan.Factor = big;
  chan.Offset = -big;
  chan.Min = -big;
  chan.Max = big;
  const std::string path = scratch_.File("big.can");
  ASSERT_TRUE(WriteCanDataFile(path, data, CanFileCreatedByEditor()));
  ASSERT_TRUE(core_.ReadFile(path));
  ASSERT_TRUE(Select(Message(0)->Child(0)));
  EXPECT_TRUE(Enter());
  const tSignalNode& signal = *Message(0)->Child(0)->Signal();
  EXPECT_EQ(signal.Factor, big);
  EXPECT_EQ(signal.Offset, -big);
  EXPECT_EQ(signal.Min, -big);
  EXPECT_EQ(signal.Max, big);
}

TEST_F(LorbicTest, SignalNamesAndMultiplexerReferences) {
  CanTreeNode* message = AddMessage("M", "10");
  CanTreeNode* mux = AddSignal(message, "Mux", 0, 8);
  AddSignal(message, "Plain", 8, 8);
  // The multiplexer list offers the other named signals that are not multiplexed themselves.
  ASSERT_TRUE(Select(message->LastChild()));
  EXPECT_EQ(core_.View()["SignalMPName"].items, (std::vector<std::string>{"", "Mux", "Plain"}));
  Text("SignalName") = "Mux";
  EXPECT_FALSE(Enter());  // the name is taken
  uint16_t escape = gui::VirtualKey::Escape;
  core_.FormKeyDown(escape, {});
  CanTreeNode* a = AddSignal(message, "A", 16, 8, "Mux", 1);
  CanTreeNode* b = AddSignal(message, "B", 16, 8, "Mux", 2);
  ASSERT_TRUE(Select(a));
  EXPECT_EQ(core_.View()["SignalMPName"].items, (std::vector<std::string>{"", "Mux", "Plain"}));
  EXPECT_EQ(core_.View()["SignalMPName"].item_index, 1);

  ASSERT_TRUE(Select(mux));
  Text("SignalName") = "Selector";
  EXPECT_TRUE(Enter());
  EXPECT_EQ(TextOf(a->Signal()->MpxName), "Selector");
  EXPECT_EQ(TextOf(b->Signal()->MpxName), "Selector");
  EXPECT_EQ(mux->Text(), "Selector");

  // The unit labels follow the unit.
  Text("SignalUnit") = "km/h";
  core_.SignalUnitChange();
  EXPECT_EQ(Text("SignalUnit2"), "km/h");
  EXPECT_EQ(Text("SignalUnit3"), "km/h");
}

// Every number field of the three pages typed "abc", "", "1e999", "-0" and the largest number it
// holds: refused (red, the page not stored), or stored and shown again as the same number.
TEST_F(LorbicTest, EveryNumberFieldRefusesOrKeepsWhatIsTyped) {
  CanTreeNode* a = AddMessage("A", "100");
  CanTreeNode* s = AddSignal(a, "S", 0, 8);
  CanTreeNode* t = AddSignal(a, "T", 0, 8);  // its length may grow to the whole message
  struct Field {
    CanTreeNode* node;
    const char* edit;
    const char* largest;
  };
  const Field fields[] = {
      {Root(), "CanMajor", "255"},
      {Root(), "CanMinor", "255"},
      {Root(), "CanRevision", "65535"},
      {Root(), "CanBaudrate", "4294967295"},
      {a, "FrameId", "7FF"},
      {s, "SignalStartBit", "56"},
      {t, "SignalBitLength", "64"},
      {s, "SignalFactor", "1.7976931348623157e308"},
      {s, "SignalOffset", "1.7976931348623157e308"},
      {s, "SignalMin", "-1.7976931348623157e308"},
      {s, "SignalMax", "1.7976931348623157e308"},
      {s, "SignalMPId", "4294967295"},
  };
  // The field's number: hexadecimal for the identifier.
  auto number = [](const Field& f, const std::string& text) -> std::optional<double> {
    if (std::string(f.edit) != "FrameId") return gui::ParseTypedNumber(text);
    uint32_t id = 0;
    return ParseHexIdentifier(text, id) ? std::optional<double>(id) : std::nullopt;
  };
  for (const Field& f : fields) {
    for (const std::string text : {"abc", "", "1e999", "-0", "1,5", " -5", f.largest}) {
      SCOPED_TRACE(std::string(f.edit) + " <- \"" + text + "\"");
      ASSERT_TRUE(Select(f.node == s ? a : s));
      ASSERT_TRUE(Select(f.node));
      Text(f.edit) = text;
      if (!Enter()) {
        EXPECT_EQ(core_.View()[f.edit].color, ControlColor::Red);
        EXPECT_EQ(StatusText().rfind(std::string(gui::kInvalidEntriesHint) + " (", 0), 0u) << StatusText();
        EXPECT_NE(text, f.largest) << "the largest number refused";
        uint16_t escape = gui::VirtualKey::Escape;
        core_.FormKeyDown(escape, {});
        continue;
      }
      const bool fraction_field = std::string_view(f.edit) == "SignalFactor" || std::string_view(f.edit) == "SignalOffset" ||
                                  std::string_view(f.edit) == "SignalMin" || std::string_view(f.edit) == "SignalMax";
      EXPECT_TRUE(text == "-0" || text == f.largest || (fraction_field && (text == "1,5" || text == " -5"))) << "taken";
      EXPECT_EQ(StatusText(), "");
      ASSERT_TRUE(Select(f.node == s ? a : s));
      ASSERT_TRUE(Select(f.node));
      EXPECT_EQ(number(f, Text(f.edit)), number(f, text)) << Text(f.edit);
    }
  }
}

TEST_F(LorbicTest, CanPageAndKeys) {
  EXPECT_EQ(core_.View()["Notebook"].text, "Can");
  EXPECT_EQ(Text("CanBaudrate"), "500000");
  Text("CanName") = "Body";
  Text("CanBaudrate") = "0";
  EXPECT_FALSE(Enter());
  EXPECT_EQ(core_.View().focus, "CanBaudrate");
  // Escape shows the node's values again and gives the tree the focus.
  uint16_t key = gui::VirtualKey::Escape;
  core_.FormKeyDown(key, {});
  EXPECT_EQ(key, 0);
  EXPECT_EQ(Text("CanName"), "");
  EXPECT_EQ(Text("CanBaudrate"), "500000");
  EXPECT_TRUE(controls_.tree_focused);

  // Enter on the tree moves into the page; Enter in a memo is left to the memo.
  key = gui::VirtualKey::Return;
  core_.FormKeyDown(key, {});
  EXPECT_EQ(key, 0);
  EXPECT_FALSE(controls_.tree_focused);
  controls_.memo_focused = true;
  key = gui::VirtualKey::Return;
  core_.FormKeyDown(key, {});
  char typed = '\r';
  core_.FormKeyPress(typed);
  EXPECT_EQ(key, gui::VirtualKey::Return);
  EXPECT_EQ(typed, '\r');
  controls_.memo_focused = false;

  Text("CanName") = "Body";
  Text("CanMajor") = "255";
  Text("CanRevision") = "65535";
  Text("CanBaudrate") = "1000000";
  EXPECT_TRUE(Enter());
  EXPECT_EQ(TextOf(Root()->Can()->Name), "Body");
  EXPECT_EQ(Root()->Can()->Version.Major, 255);
  EXPECT_EQ(Root()->Can()->Version.Revision, 65535);
  EXPECT_EQ(Root()->Can()->Baudrate, 1000000u);
  EXPECT_TRUE(core_.Modified());

  // A number beyond its field is refused (red, focused), never stored with its low bits.
  const struct {
    const char* field;
    const char* text;
  } beyond[] = {{"CanMajor", "256"}, {"CanMinor", "-1"}, {"CanRevision", "65536"},
                {"CanBaudrate", "4294967297"}, {"CanBaudrate", "-1"}};
  for (const auto& c : beyond) {
    key = gui::VirtualKey::Escape;
    core_.FormKeyDown(key, {});
    Text(c.field) = c.text;
    EXPECT_FALSE(Enter()) << c.field << " " << c.text;
    EXPECT_EQ(core_.View()[c.field].color, ControlColor::Red) << c.field;
    EXPECT_EQ(core_.View().focus, c.field);
  }
  EXPECT_EQ(Root()->Can()->Version.Major, 255);
  EXPECT_EQ(Root()->Can()->Version.Minor, 0);
  EXPECT_EQ(Root()->Can()->Version.Revision, 65535);
  EXPECT_EQ(Root()->Can()->Baudrate, 1000000u);
}

// A refusal says what the field takes: its range, or for a signal the positions its message holds.
TEST_F(LorbicTest, ARefusalNamesWhatTheFieldTakes) {
  const std::string hint = gui::kInvalidEntriesHint;
  Text("CanMajor") = "256";
  EXPECT_FALSE(Enter());
  EXPECT_EQ(StatusText(), hint + " (a whole number from 0 to 255)");
  Escape();
  Text("CanBaudrate") = "500000.7";
  EXPECT_FALSE(Enter());
  EXPECT_EQ(StatusText(), hint + " (a whole number from 1 to 4294967295)");
  EXPECT_EQ(Root()->Can()->Baudrate, 500000u);
  Escape();

  ASSERT_TRUE(Select(Root()->LastChild()));
  Text("FrameName") = "M";
  Text("FrameId") = "800";
  EXPECT_FALSE(Enter());
  EXPECT_EQ(StatusText(), hint + " (a hexadecimal number from 0 to 7FF)");
  Escape();

  CanTreeNode* message = AddMessage("M", "10");
  CanTreeNode* signal = AddSignal(message, "S", 0, 8);
  ASSERT_TRUE(Select(signal));
  Text("SignalStartBit") = "57";
  EXPECT_FALSE(Enter());
  EXPECT_EQ(StatusText(), hint + " (a whole number from 0 to 56 within the message's 8 data bytes)");
  Text("SignalStartBit") = "1,5";
  EXPECT_FALSE(Enter());
  Text("SignalStartBit") = "0";
  Text("SignalBitLength") = "8.9";
  EXPECT_FALSE(Enter());
  EXPECT_EQ(signal->Signal()->BitLength, 8);
  // Both position fields are refused together; the sentence names the range of the one beyond what
  // the other leaves it, and that one has the focus.
  for (const char* bit_length : {"8.9", "65"}) {
    Text("SignalBitLength") = bit_length;
    EXPECT_FALSE(Enter());
    EXPECT_EQ(core_.View()["SignalStartBit"].color, ControlColor::Red);
    EXPECT_EQ(core_.View().focus, "SignalBitLength") << bit_length;
    EXPECT_EQ(StatusText(), hint + " (a whole number from 1 to 64 within the message's 8 data bytes)") << bit_length;
  }
  Text("SignalStartBit") = "60";
  Text("SignalBitLength") = "8";
  EXPECT_FALSE(Enter());
  EXPECT_EQ(core_.View().focus, "SignalStartBit");  // both beyond: the start bit comes first
  EXPECT_EQ(StatusText(), hint + " (a whole number from 0 to 56 within the message's 8 data bytes)");
  Escape();

  Text("SignalMax") = "-0";
  Text("SignalMin") = "0";
  EXPECT_FALSE(Enter());
  EXPECT_EQ(StatusText(), hint + " (a number other than 0, the maximum)");
  EXPECT_EQ(signal->Signal()->BitLength, 8);
}

// A message read from a file that claims 9 data bytes, with a signal at start bit 64: no page traps
// the user. The signal page is left as it is, the message page is reached, the signal is moved into
// the first 8 bytes and then the message is mended.
TEST_F(LorbicTest, AMessageClaimingMoreThanEightBytesCanBeMended) {
  tCanData data;
  data.Frames.SetSize(1);
  AssignText(data.Frames[0].Name, "M1");
  data.Frames[0].Length = 9;
  data.Frames[0].Identifier = 0x800;  // beyond a standard frame's identifiers
  data.Frames[0].Access = 3;
  data.Frames[0].Signals.SetSize(1);
  AssignText(data.Frames[0].Signals[0].Name, "S1");
  data.Frames[0].Signals[0].StartBit = 64;
  data.Frames[0].Signals[0].BitLength = 8;
  data.Frames[0].Signals[0].Factor = 1;
  data.Frames[0].Signals[0].Max = 255;
  const std::string path = scratch_.File("nine.can");
  ASSERT_TRUE(WriteCanDataFile(path, data, CanFileCreatedByEditor()));
  ASSERT_TRUE(core_.ReadFile(path));
  CanTreeNode* s1 = Message(0)->Child(0);
  ASSERT_TRUE(Select(s1));
  Text("SignalComment") = "kept";
  EXPECT_TRUE(Enter());  // the position came from the file: the page stores and can be left
  ASSERT_TRUE(Select(Message(0)));
  ASSERT_TRUE(Select(s1));
  Text("SignalStartBit") = "72";  // still beyond what a message holds
  EXPECT_FALSE(Enter());
  Escape();
  EXPECT_TRUE(Select(Message(0)));  // Esc, then the tree: the page can be left
  ASSERT_TRUE(Select(s1));
  Text("SignalStartBit") = "56";
  EXPECT_TRUE(Enter());
  EXPECT_EQ(s1->Signal()->StartBit, 56);
  ASSERT_TRUE(Select(Message(0)));
  core_.View()["FrameSize"].item_index = 8;
  EXPECT_FALSE(Enter());  // the file's identifier is refused once the page is edited
  EXPECT_EQ(core_.View().focus, "FrameId");
  Escape();
  EXPECT_TRUE(Select(s1));  // and Esc lets the page be left
  ASSERT_TRUE(Select(Message(0)));
  core_.View()["FrameSize"].item_index = 8;
  Text("FrameId") = "7FF";
  EXPECT_TRUE(Enter());
  EXPECT_EQ(Message(0)->Frame()->Length, 8);
  EXPECT_EQ(Message(0)->Frame()->Identifier, 0x7FFu);
  ui_.Answer(IDNO);
  EXPECT_TRUE(core_.FormCloseQuery());  // the window can be closed
}

TEST(PageNumbers, FormatAndRead) {
  EXPECT_EQ(FormatGeneral(0.1), "0.1");
  EXPECT_EQ(FormatGeneral(0.0), "0");
  EXPECT_EQ(FormatGeneral(1e20), "1e+20");
  const struct {
    const char* text;
    uint32_t largest;
    bool fits;
    uint32_t value;
  } cases[] = {{"12.9", UINT32_MAX, false, 7},        {"0x10", UINT32_MAX, true, 16},
               {"4294967295", UINT32_MAX, true, UINT32_MAX}, {"-0.5", UINT32_MAX, false, 7},
               {"1,5", 255, false, 7},                {"255.9", 255, false, 7},
               {"500000.7", UINT32_MAX, false, 7},    {" 12\t", 255, true, 12},
               {"-0", 255, true, 0},                  {" $1f", 255, true, 31},
               {"-1", UINT32_MAX, false, 7},          {"4294967296", UINT32_MAX, false, 7},
               {"1e30", UINT32_MAX, false, 7},        {"255", 255, true, 255},
               {"256", 255, false, 7}};
  for (const auto& c : cases) {
    uint32_t value = 7;
    EXPECT_EQ(PageUInt32(c.text, c.largest, value), c.fits) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

}  // namespace
}  // namespace qv::candesc
