#include "model/can/can_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/tff/tagged_file.h"
#include "model/tff/tests/tagged_file_test_support.h"
#include "platform/safe_file.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

using namespace qv::testing;

// Field builders for files assembled by hand.
Bytes Text(unsigned id, const std::string& text) {
  Bytes out(2 + text.size());
  out[0] = static_cast<unsigned char>(id);
  out[1] = static_cast<unsigned char>(text.size());
  std::copy(text.begin(), text.end(), out.begin() + 2);
  return out;
}
Bytes U8(unsigned id, unsigned value) { return {static_cast<unsigned char>(id), static_cast<unsigned char>(value)}; }
Bytes U32(unsigned id, uint32_t value) {
  Bytes out{static_cast<unsigned char>(id), 0, 0, 0, 0};
  StoreLE32(out.data() + 1, value);
  return out;
}
Bytes Doubles(unsigned id, double a, double b) {
  Bytes out(17);
  out[0] = static_cast<unsigned char>(id);
  StoreLEDouble(out.data() + 1, a);
  StoreLEDouble(out.data() + 9, b);
  return out;
}
const Bytes kEnd{0};

tCanData SampleNode() {
  tCanData node;
  node.Name = tSimpleString("Engine");
  node.Id = tSimpleString("E1");
  node.Version = {1, 0, 2};
  node.Comment = tSimpleString("bench");
  node.Manufacturer = tSimpleString("Maker");
  node.Baudrate = 500000;
  node.Flags = 0x5A;
  node.Frames.SetSize(1);
  tCanDataFrame& frame = node.Frames[0];
  frame.Name = tSimpleString("Status");
  frame.Text2 = tSimpleString("t2");
  frame.Type = 1;
  frame.Identifier = 0x18FF0102;
  frame.Length = 8;
  frame.Access = 1;
  frame.Signals.SetSize(2);
  tCanDataChan& speed = frame.Signals[0];
  speed.Name = tSimpleString("Speed");
  speed.Unit = tSimpleString("km/h");
  speed.StartBit = 8;
  speed.BitLength = 16;
  speed.ByteOrder = 1;
  speed.Format = 0;
  speed.Factor = 0.5;
  speed.Offset = -10.0;
  speed.Min = 0.0;
  speed.Max = 300.0;
  tCanDataChan& gear = frame.Signals[1];
  gear.Name = tSimpleString("Gear");
  gear.MpxName = tSimpleString("Mode");
  gear.MpxId = 3;
  gear.BitLength = 4;
  gear.Factor = 1.0;
  return node;
}

// The same node as SampleNode, byte by byte.
Bytes SampleFileBytes(const std::string& createdBy) {
  const Bytes magic(kTffMagic, kTffMagic + 4);
  return Concat({magic, CanFormatBlock(),
                 // header
                 {0x01}, Text(1, "KORAX"), {0x02, 0x01, 0x00, 0x01, 0x00}, Text(3, "Quorvik Davidizizu GmbH"),
                 Text(4, createdBy), kEnd,
                 // one element, field 6 with one entry
                 {0x02, 0x01, 0x06, 0x01},
                 // the node
                 {0x01}, Text(1, "Engine"), Text(2, "E1"), {0x03, 0x01, 0x00, 0x02, 0x00}, Text(4, "bench"),
                 Text(5, "Maker"), U32(6, 500000), U8(7, 0x5A), kEnd,
                 // one message
                 {0x02, 0x01, 0x01}, Text(1, "Status"), Text(2, "t2"), Text(3, ""), U8(4, 1), U32(5, 0x18FF0102),
                 U8(6, 8), U8(7, 1), kEnd,
                 // two signals: the second with its multiplexer
                 {0x02, 0x02}, Text(1, "Speed"), Text(2, ""), Text(3, ""), U8(4, 8), U8(5, 16), U8(6, 1), U8(7, 0),
                 Doubles(8, 0.5, -10.0), Text(9, "km/h"), Doubles(10, 0.0, 300.0), kEnd,
                 Text(1, "Gear"), Text(2, ""), Text(3, ""), U8(4, 0), U8(5, 4), U8(6, 0), U8(7, 0),
                 Doubles(8, 1.0, 0.0), Text(9, ""), Doubles(10, 0.0, 0.0), Text(11, "Mode"), U32(12, 3), kEnd,
                 // the message, the entry, the element, the root
                 kEnd, kEnd, kEnd, kEnd});
}

TEST(CanDescriptionFile, WrittenFileEqualsTheLayoutByteForByte) {
  ScratchDirectory dir;
  const std::string name = dir.File("node.can");
  const std::string createdBy = CanFileCreatedByMainProgram("1.0");
  EXPECT_EQ(createdBy, "Created by KORAX V1.0");
  std::string error;
  ASSERT_TRUE(WriteCanDataFile(name, SampleNode(), createdBy, &error)) << error;
  EXPECT_EQ(ToHex(ReadFileBytes(name)), ToHex(SampleFileBytes(createdBy)));

  // Another creating program changes only the header text.
  const std::string editor = dir.File("editor.can");
  ASSERT_TRUE(WriteCanDataFile(editor, SampleNode(), "Created by KORAX CAN Editor V2.3"));
  EXPECT_EQ(ToHex(ReadFileBytes(editor)), ToHex(SampleFileBytes("Created by KORAX CAN Editor V2.3")));
}

TEST(CanDescriptionFile, RoundTripsEveryField) {
  ScratchDirectory dir;
  const std::string name = dir.File("node.can");
  ASSERT_TRUE(WriteCanDataFile(name, SampleNode(), "Created by KORAX V1.0"));

  tCanData read;
  TffInfo header;
  std::string error;
  ASSERT_TRUE(ReadCanDataFile(name, read, &header, 0, 0, &error)) << error;
  EXPECT_EQ(header.creator, "KORAX");
  EXPECT_EQ(header.Major(), 1);
  EXPECT_EQ(header.Minor(), 0);
  EXPECT_EQ(header.Build(), 1);

  const tCanData expected = SampleNode();
  EXPECT_STREQ(read.Name.text(), "Engine");
  EXPECT_STREQ(read.Id.text(), "E1");
  EXPECT_EQ(read.Version, expected.Version);
  EXPECT_STREQ(read.Comment.text(), "bench");
  EXPECT_STREQ(read.Manufacturer.text(), "Maker");
  EXPECT_EQ(read.Baudrate, 500000u);
  EXPECT_EQ(read.Flags, 0x5A);
  ASSERT_EQ(read.Frames.size(), 1u);
  const tCanDataFrame& frame = read.Frames[0];
  EXPECT_STREQ(frame.Name.text(), "Status");
  EXPECT_STREQ(frame.Text2.text(), "t2");
  EXPECT_EQ(frame.Type, 1);
  EXPECT_EQ(frame.Identifier, 0x18FF0102u);
  EXPECT_EQ(frame.Length, 8);
  EXPECT_EQ(frame.Access, 1);
  ASSERT_EQ(frame.Signals.size(), 2u);
  const tCanDataChan& speed = frame.Signals[0];
  EXPECT_STREQ(speed.Name.text(), "Speed");
  EXPECT_STREQ(speed.Unit.text(), "km/h");
  EXPECT_EQ(speed.StartBit, 8);
  EXPECT_EQ(speed.BitLength, 16);
  EXPECT_EQ(speed.ByteOrder, 1);
  EXPECT_EQ(speed.Factor, 0.5);
  EXPECT_EQ(speed.Offset, -10.0);
  EXPECT_EQ(speed.Max, 300.0);
  EXPECT_TRUE(speed.MpxName.empty());
  EXPECT_STREQ(frame.Signals[1].MpxName.text(), "Mode");
  EXPECT_EQ(frame.Signals[1].MpxId, 3u);
}

// Records written by older programs, read into descriptions that already hold values.
TEST(CanDescriptionRecords, AbsentFieldsReadAsTheirDefaults) {
  ScratchDirectory dir;
  const std::string name = dir.File("old.can");
  const Bytes magic(kTffMagic, kTffMagic + 4);
  WriteFileBytes(name, Concat({magic, CanFormatBlock(), {0x01}, Text(1, "KORAX"), kEnd, {0x02, 0x01, 0x06, 0x01},
                               {0x01}, Text(1, "Old"), kEnd,
                               // a message without its access field, a signal without multiplexer
                               {0x02, 0x01, 0x01}, Text(1, "M"), U32(5, 7), kEnd, {0x02, 0x01}, Text(1, "S"),
                               kEnd, kEnd, kEnd, kEnd, kEnd}));

  TffObject object;
  ASSERT_TRUE(object.Open(name));
  ASSERT_TRUE(object.CheckMagic() && object.ReadFormat() && object.Enter());
  ASSERT_TRUE(object.FindField(2));
  ASSERT_EQ(object.GetElementCount(), 1u);
  ASSERT_TRUE(object.Enter() && object.FindField(6));
  ASSERT_EQ(object.GetElementCount(), 1u);
  ASSERT_TRUE(object.Enter() && object.FindField(1) && object.Enter());
  tCanDataDescription node;
  node.Baudrate = 1000000;
  ASSERT_TRUE(ReadCanDataDescription(object, node));
  EXPECT_STREQ(node.Name.text(), "Old");
  EXPECT_EQ(node.Baudrate, 1000000u);  // kept
  object.SkipFields();
  object.Leave();

  ASSERT_TRUE(object.FindField(2));
  ASSERT_EQ(object.GetElementCount(), 1u);
  ASSERT_TRUE(object.Enter() && object.FindField(1) && object.Enter());
  tCanDataFrameDescription message;
  message.Length = 4;
  message.Access = 1;
  ASSERT_TRUE(ReadCanDataFrameDescription(object, message));
  EXPECT_EQ(message.Identifier, 7u);
  EXPECT_EQ(message.Length, 4);  // kept
  EXPECT_EQ(message.Access, 3);  // reception and transmission
  object.SkipFields();
  object.Leave();

  ASSERT_TRUE(object.FindField(2));
  ASSERT_EQ(object.GetElementCount(), 1u);
  ASSERT_TRUE(object.Enter());
  tCanDataChan signal;
  signal.MpxName = tSimpleString("Mode");
  signal.MpxId = 9;
  signal.Factor = 2.0;
  ASSERT_TRUE(ReadCanDataChan(object, signal));
  EXPECT_STREQ(signal.Name.text(), "S");
  EXPECT_TRUE(signal.MpxName.empty());
  EXPECT_EQ(signal.MpxId, 0u);
  EXPECT_EQ(signal.Factor, 2.0);  // kept
  EXPECT_EQ(object.error, 0u);
}

TEST(CanDescriptionFile, DamagedOrMissingFileFailsAndLeavesTheDescription) {
  ScratchDirectory dir;
  const std::string name = dir.File("node.can");
  const Bytes whole = SampleFileBytes("Created by KORAX V1.0");
  tCanData data;
  data.Name = tSimpleString("kept");
  std::string error;

  // Cut inside the magic or the format block: nothing can be read.
  for (size_t cut : {size_t(2), CanFormatBlock().size()}) {
    WriteFileBytes(name, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    EXPECT_FALSE(ReadCanDataFile(name, data, nullptr, 0, 0, &error)) << cut;
    EXPECT_FALSE(error.empty());
    EXPECT_STREQ(data.Name.text(), "kept");
  }
  EXPECT_FALSE(ReadCanDataFile(dir.File("absent.can"), data, nullptr, 0, 0, &error));
  EXPECT_FALSE(ReadCanDataFile(name, data, nullptr, 1, 0, &error));  // no such element
  EXPECT_FALSE(WriteCanDataFile(dir.File("no/such/dir.can"), SampleNode(), "x", &error));
  EXPECT_FALSE(error.empty());
}

// A file cut short behind its format block reads as if its open records ended at the cut, wherever
// it falls (between values or inside one): what was read whole stays (fields, signals, messages with
// what they hold whole), a value or signal cut in two is left out, and the caller learns that the
// file ended early.
TEST(CanDescriptionFile, AFileCutShortReadsItsWholeRecordsAndSaysItEndedEarly) {
  ScratchDirectory dir;
  const std::string name = dir.File("node.can");
  const Bytes whole = SampleFileBytes("Created by KORAX V1.0");
  const auto offset = [&](const Bytes& text) {
    return static_cast<size_t>(std::search(whole.begin(), whole.end(), text.begin(), text.end()) - whole.begin());
  };
  struct Case {
    const char* where;
    size_t cut;
    const char* node;  // the node's name as read
    size_t frames, signals;
  };
  const Case cases[] = {
      {"behind the format block", 4 + CanFormatBlock().size(), "", 0, 0},
      {"inside the node's name", offset(Text(1, "Engine")) + 3, "", 0, 0},
      {"behind the node, at a number", offset(Text(1, "Status")) - 1, "Engine", 0, 0},
      {"inside the second signal", offset(Text(1, "Gear")) + 8, "Engine", 1, 1},
      {"before the message's end", whole.size() - 4, "Engine", 1, 2},
      {"before the entry's end", whole.size() - 3, "Engine", 1, 2},
      {"before the root's end", whole.size() - 1, "Engine", 1, 2},
  };
  for (const Case& c : cases) {
    WriteFileBytes(name, Bytes(whole.begin(), whole.begin() + static_cast<long>(c.cut)));
    tCanData data;
    std::string error;
    bool ended_early = false;
    ASSERT_TRUE(ReadCanDataFile(name, data, nullptr, 0, 0, &error, nullptr, &ended_early)) << c.where << ": " << error;
    EXPECT_TRUE(ended_early) << c.where;
    EXPECT_STREQ(data.Name.text(), c.node) << c.where;
    ASSERT_EQ(data.Frames.size(), c.frames) << c.where;
    if (c.frames > 0) {
      EXPECT_EQ(data.Frames[0].Signals.size(), c.signals) << c.where;
    }
  }
  // A count that claims more messages than the whole file holds is damage, not a cut: the file goes
  // on to its end behind the message it does hold.
  Bytes more = whole;
  const Bytes marker{0x02, 0x01, 0x01, 0x01, 0x06};  // message array header, then "Status"
  auto at = std::search(more.begin(), more.end(), marker.begin(), marker.end());
  ASSERT_NE(at, more.end());
  at[1] = 0xF0;
  WriteFileBytes(name, more);
  {
    tCanData data;
    bool ended_early = false;
    std::string error;
    EXPECT_FALSE(ReadCanDataFile(name, data, nullptr, 0, 0, &error, nullptr, &ended_early));
    EXPECT_FALSE(ended_early);
    EXPECT_NE(error.find("does not fit the rest of the file"), std::string::npos) << error;
  }
  // A whole file did not end early.
  WriteFileBytes(name, whole);
  tCanData data;
  bool ended_early = true;
  ASSERT_TRUE(ReadCanDataFile(name, data, nullptr, 0, 0, nullptr, nullptr, &ended_early));
  EXPECT_FALSE(ended_early);
  EXPECT_EQ(CanFileEndsEarlyText("/can/Engine.can"),
            "The CAN description \"/can/Engine.can\" is incomplete: the file ends early. Everything it holds up to "
            "there has been opened.");
}

// An independent reading of a ".can" file cut short, by its closed records alone: a field counts when
// its id and its whole value are there, a signal when its closing 0 is there as well, and a message
// when it holds a whole field or a whole signal.
struct ClosedRecordsReading {
  struct Message {
    std::set<unsigned> fields;
    size_t signals = 0;
  };
  std::set<unsigned> node_fields;
  std::vector<Message> messages;
};

class ClosedRecords {
 public:
  static constexpr int kText = -1;  // a number n, then n bytes
  ClosedRecords(const Bytes& file, size_t at) : file_(file), at_(at) {}
  // False when not all of the number's bytes are there.
  bool Number(uint32_t& value) {
    if (!Fixed(1)) return false;
    value = file_[at_ - 1];
    if (value < 0xFF) return true;
    if (!Fixed(2)) return false;
    value = LoadLE16(&file_[at_ - 2]);
    if (value < 0xFFFF) return true;
    if (!Fixed(4)) return false;
    value = LoadLE32(&file_[at_ - 4]);
    return true;
  }
  bool Is(uint32_t expected) {
    uint32_t value = 0;
    return Number(value) && value == expected;
  }
  // The fields of a record up to its closing 0, by their value sizes; fields (when given) receives
  // the ids of those that are whole. False when the record is cut.
  bool Record(const std::map<unsigned, int>& sizes, std::set<unsigned>* fields) {
    for (uint32_t id = 0;;) {
      if (!Number(id)) return false;
      if (id == 0) return true;
      uint32_t length = 0;
      const int size = sizes.at(id);
      if (!(size == kText ? Number(length) && Fixed(length) : Fixed(static_cast<size_t>(size)))) return false;
      if (fields) fields->insert(id);
    }
  }

 private:
  bool Fixed(size_t n) {
    if (file_.size() - at_ < n) return false;
    at_ += n;
    return true;
  }
  const Bytes& file_;
  size_t at_;
};

ClosedRecordsReading ReadClosedRecords(const Bytes& file) {
  constexpr int kText = ClosedRecords::kText;
  const std::map<unsigned, int> header{{1, kText}, {2, 4}, {3, kText}, {4, kText}, {5, 1}};
  const std::map<unsigned, int> node{{1, kText}, {2, kText}, {3, 4}, {4, kText}, {5, kText}, {6, 4}, {7, 1}};
  const std::map<unsigned, int> message{{1, kText}, {2, kText}, {3, kText}, {4, 1}, {5, 4}, {6, 1}, {7, 1}};
  const std::map<unsigned, int> signal{{1, kText}, {2, kText}, {3, kText}, {4, 1},     {5, 1},      {6, 1},
                                       {7, 1},     {8, 16},    {9, kText}, {10, 16}, {11, kText}, {12, 4}};
  ClosedRecordsReading r;
  ClosedRecords c(file, 4 + CanFormatBlock().size());
  // The header; then root field 2 with one element, its field 6 with one entry, its field 1: the node.
  if (!(c.Is(1) && c.Record(header, nullptr) && c.Is(2) && c.Is(1) && c.Is(6) && c.Is(1) && c.Is(1))) return r;
  if (!c.Record(node, &r.node_fields)) return r;
  uint32_t count = 0;
  if (!(c.Is(2) && c.Number(count))) return r;
  for (uint32_t i = 0; i < count; ++i) {
    ClosedRecordsReading::Message m;
    uint32_t signals = 0;
    bool whole = c.Is(1) && c.Record(message, &m.fields) && c.Is(2) && c.Number(signals);
    for (uint32_t k = 0; whole && k < signals; ++k) {
      whole = c.Record(signal, nullptr);
      m.signals += whole;
    }
    whole = whole && c.Is(0);
    if (!m.fields.empty() || m.signals > 0) r.messages.push_back(m);
    if (!whole) break;
  }
  return r;
}

// Every member of a description, for comparing two.
std::string Describe(const tCanData& d) {
  std::ostringstream out;
  out << "node " << d.Name.text() << "|" << d.Id.text() << "|" << int(d.Version.Major) << "." << int(d.Version.Minor)
      << "." << d.Version.Revision << "|" << d.Comment.text() << "|" << d.Manufacturer.text() << "|" << d.Baudrate
      << "|" << int(d.Flags) << "\n";
  for (const tCanDataFrame& f : d.Frames) {
    out << " message " << f.Name.text() << "|" << f.Text2.text() << "|" << f.Comment.text() << "|" << int(f.Type)
        << "|" << f.Identifier << "|" << int(f.Length) << "|" << int(f.Access) << "\n";
    for (const tCanDataChan& s : f.Signals) {
      out << "  signal " << s.Name.text() << "|" << s.Text2.text() << "|" << s.Comment.text() << "|"
          << int(s.StartBit) << "|" << int(s.BitLength) << "|" << int(s.ByteOrder) << "|" << int(s.Format) << "|"
          << s.Factor << "|" << s.Offset << "|" << s.Unit.text() << "|" << s.Min << "|" << s.Max << "|"
          << s.MpxName.text() << "|" << s.MpxId << "\n";
    }
  }
  return out.str();
}

// What the closed records say of a file written from whole: its fields and signals that were whole.
tCanData WholePart(const tCanData& whole, const ClosedRecordsReading& r) {
  tCanData e;
  for (unsigned id : r.node_fields) {
    switch (id) {
      case 1: e.Name = whole.Name; break;
      case 2: e.Id = whole.Id; break;
      case 3: e.Version = whole.Version; break;
      case 4: e.Comment = whole.Comment; break;
      case 5: e.Manufacturer = whole.Manufacturer; break;
      case 6: e.Baudrate = whole.Baudrate; break;
      case 7: e.Flags = whole.Flags; break;
    }
  }
  std::vector<tCanDataFrame> frames(r.messages.size());
  for (size_t i = 0; i < r.messages.size(); ++i) {
    const tCanDataFrame& from = whole.Frames[i];
    tCanDataFrame& to = frames[i];
    to.Access = 3;  // absent
    for (unsigned id : r.messages[i].fields) {
      switch (id) {
        case 1: to.Name = from.Name; break;
        case 2: to.Text2 = from.Text2; break;
        case 3: to.Comment = from.Comment; break;
        case 4: to.Type = from.Type; break;
        case 5: to.Identifier = from.Identifier; break;
        case 6: to.Length = from.Length; break;
        case 7: to.Access = from.Access; break;
      }
    }
    std::vector<tCanDataChan> signals(from.Signals.begin(), from.Signals.begin() + r.messages[i].signals);
    to.Signals.SetMoved(signals.begin(), signals.end());
  }
  e.Frames.SetMoved(frames.begin(), frames.end());
  return e;
}

TEST(CanDescriptionFile, AFileCutAnywhereKeepsWhatItsClosedRecordsHoldWhole) {
  ScratchDirectory dir;
  const std::string name = dir.File("node.can");
  // Two messages: one signal in the first, two (one multiplexed) in the second.
  tCanData node = SampleNode();
  std::vector<tCanDataFrame> frames(2);
  frames[0].Name = tSimpleString("Body");
  frames[0].Comment = tSimpleString("doors");
  frames[0].Identifier = 0x123;
  frames[0].Length = 2;
  frames[0].Access = 2;
  frames[0].Signals.SetSize(1);
  frames[0].Signals[0].Name = tSimpleString("Door");
  frames[0].Signals[0].BitLength = 1;
  frames[0].Signals[0].Factor = 1.0;
  frames[1] = std::move(node.Frames[0]);
  node.Frames.SetMoved(frames.begin(), frames.end());
  ASSERT_TRUE(WriteCanDataFile(name, node, "Created by KORAX V1.0"));
  const Bytes whole = ReadFileBytes(name);
  ASSERT_EQ(Describe(WholePart(node, ReadClosedRecords(whole))), Describe(node)) << "the reading of the whole file";

  size_t with_messages = 0;
  for (size_t cut = 4 + CanFormatBlock().size(); cut < whole.size(); ++cut) {
    WriteFileBytes(name, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    tCanData data;
    std::string error;
    bool ended_early = false;
    ASSERT_TRUE(ReadCanDataFile(name, data, nullptr, 0, 0, &error, nullptr, &ended_early)) << cut << ": " << error;
    EXPECT_TRUE(ended_early) << cut;
    const ClosedRecordsReading expected = ReadClosedRecords(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    EXPECT_EQ(Describe(data), Describe(WholePart(node, expected))) << "cut at " << cut << " of " << whole.size();
    with_messages += !expected.messages.empty();
  }
  EXPECT_GT(with_messages, 64u) << "the cuts fall inside the messages too";
}

// A field id the file's schema does not have, in each record kind: the file is refused with a message
// and the caller's description is unchanged, instead of loading a part of it.
TEST(CanDescriptionFile, UnknownFieldIdsAreRefused) {
  ScratchDirectory dir;
  const std::string name = dir.File("node.can");
  const Bytes whole = SampleFileBytes("Created by KORAX V1.0");
  struct Case {
    const char* where;
    Bytes after;  // the bytes the unknown field is put in front of
  };
  const Case cases[] = {
      {"node", Text(1, "Engine")},
      {"message", Text(1, "Status")},
      {"signal", Text(1, "Gear")},
      {"root", {0x02, 0x01, 0x06, 0x01}},
  };
  for (const Case& c : cases) {
    Bytes damaged = whole;
    auto at = std::search(damaged.begin(), damaged.end(), c.after.begin(), c.after.end());
    ASSERT_NE(at, damaged.end()) << c.where;
    // Field 9 is no field of any of these records; the file stays otherwise intact.
    damaged.insert(at + static_cast<long>(c.after.size()), {0x09, 0x01});
    WriteFileBytes(name, damaged);
    tCanData data;
    data.Name = tSimpleString("kept");
    std::string error;
    EXPECT_FALSE(ReadCanDataFile(name, data, nullptr, 0, 0, &error)) << c.where;
    EXPECT_NE(error.find("its own format does not define"), std::string::npos) << c.where << ": " << error;
    EXPECT_STREQ(data.Name.text(), "kept") << c.where;
  }
}

// A damaged text length inside a message shifts everything after it; the reader steps over every
// record to the end of the file, so the shift shows: the file is refused, or, where the shift runs
// the reading past the file's end, read as a file cut short, which the caller says.
TEST(CanDescriptionFile, ShiftedRecordsAfterTheMessagesAreRefused) {
  ScratchDirectory dir;
  const std::string name = dir.File("node.can");
  const Bytes whole = SampleFileBytes("Created by KORAX V1.0");
  for (const Bytes& text : {Text(1, "Status"), Text(2, "t2"), Text(9, "km/h")}) {
    for (unsigned char length : {0x00, 0x01, 0x20, 0x40}) {
      Bytes damaged = whole;
      auto at = std::search(damaged.begin(), damaged.end(), text.begin(), text.end());
      ASSERT_NE(at, damaged.end());
      if (at[1] == length) continue;
      at[1] = length;
      WriteFileBytes(name, damaged);
      tCanData data;
      data.Name = tSimpleString("kept");
      std::string error;
      bool ended_early = false;
      if (ReadCanDataFile(name, data, nullptr, 0, 0, &error, nullptr, &ended_early)) {
        EXPECT_TRUE(ended_early) << int(text[0]) << " " << int(length);
      } else {
        EXPECT_FALSE(error.empty());
        EXPECT_STREQ(data.Name.text(), "kept");
      }
    }
  }
}

// Every single damaged byte either reads or fails cleanly; the sanitizers watch for the rest.
TEST(CanDescriptionFile, EveryDamagedByteReadsOrFailsCleanly) {
  ScratchDirectory dir;
  const std::string name = dir.File("node.can");
  const Bytes whole = SampleFileBytes("Created by KORAX V1.0");
  for (size_t i = 4; i < whole.size(); ++i) {
    for (unsigned char value : {0x00, 0x7F, 0xFF}) {
      Bytes damaged = whole;
      damaged[i] = value;
      WriteFileBytes(name, damaged);
      tCanData data;
      std::string error;
      if (!ReadCanDataFile(name, data, nullptr, 0, 0, &error)) {
        EXPECT_FALSE(error.empty());
      }
    }
  }
}

TEST(CanDescriptionRecords, ScalePointsFollowTheFormat) {
  struct Case {
    uint8_t format;
    double raw0, value0, raw1, value1;
  };
  for (const Case& c : {Case{0, 0.0, 5.0, 1.0, 7.0}, Case{1, 32768.0, 5.0, 32769.0, 7.0},
                        Case{3, 32768.0, 5.0, 32769.0, 7.0}, Case{4, 0.0, 0.0, 1.0, 1.0}}) {
    tCanDataChan signal;
    signal.Format = c.format;
    signal.Offset = 5.0;
    signal.Factor = 2.0;
    double r[4];
    signal.GetScalePoints(r[0], r[1], r[2], r[3]);
    EXPECT_EQ(r[0], c.raw0) << int(c.format);
    EXPECT_EQ(r[1], c.value0) << int(c.format);
    EXPECT_EQ(r[2], c.raw1) << int(c.format);
    EXPECT_EQ(r[3], c.value1) << int(c.format);
  }
}

TEST(CanDescriptionRecords, FormatCodeAndSignedScalePointsAsTheLoggerTakesThem) {
  tCanDataChan signal;
  const struct {
    uint8_t byte_order, format;
    uint32_t code;
  } codes[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 3}, {1, 3, 7}};
  for (const auto& c : codes) {
    signal.ByteOrder = c.byte_order;
    signal.Format = c.format;
    EXPECT_EQ(signal.GetFormatCode(), c.code) << int(c.byte_order) << " " << int(c.format);
  }
  // A signed signal reaches the logger with 32768 added to its raw value.
  signal.Format = 1;
  signal.Factor = 0.5;
  signal.Offset = 10.0;
  double r[4];
  signal.GetScalePoints(r[0], r[1], r[2], r[3]);
  EXPECT_EQ((std::vector<double>(r, r + 4)), (std::vector<double>{32768.0, 10.0, 32769.0, 10.5}));
}

TEST(CanDescriptionLookups, MatchByNameFirstThenByLayout) {
  tCanData data;
  data.Frames.SetSize(3);
  const char* names[] = {"Engine", "Body", "engine2"};
  for (size_t i = 0; i < 3; ++i) {
    data.Frames[i].Name = tSimpleString(names[i]);
    data.Frames[i].Identifier = 0x100 + uint32_t(i);
    data.Frames[i].Length = 8;
  }
  data.Frames[2].Identifier = 0x100;  // the layout of "Engine" under another name
  data.Frames[2].Type = 1;

  EXPECT_EQ(FindCanDataFrame(data, tSimpleString("Body")), &data.Frames[1]);
  EXPECT_EQ(FindCanDataFrame(data, tSimpleString("body")), nullptr);  // case counts
  EXPECT_EQ(FindCanDataFrame(data, tSimpleString()), nullptr);

  tCanDataFrameDescription wanted;
  wanted.Name = tSimpleString("Body");
  wanted.Identifier = 0x100;
  EXPECT_EQ(MatchCanDataFrame(data, wanted), &data.Frames[1]);  // the name wins over the layout
  wanted.Name = tSimpleString("Renamed");
  wanted.Length = 8;
  EXPECT_EQ(MatchCanDataFrame(data, wanted), &data.Frames[0]);
  wanted.Type = 1;
  EXPECT_EQ(MatchCanDataFrame(data, wanted), &data.Frames[2]);
  wanted.Length = 7;
  EXPECT_EQ(MatchCanDataFrame(data, wanted), nullptr);

  tCanDataFrame& frame = data.Frames[0];
  frame.Signals.SetSize(3);
  frame.Signals[0].Name = tSimpleString("Mode");
  frame.Signals[0].BitLength = 4;
  frame.Signals[1].Name = tSimpleString("Gear");
  frame.Signals[1].StartBit = 8;
  frame.Signals[1].BitLength = 4;
  frame.Signals[1].MpxName = tSimpleString("Mode");
  frame.Signals[1].MpxId = 2;
  frame.Signals[2].Name = tSimpleString("Load");
  frame.Signals[2].StartBit = 8;
  frame.Signals[2].BitLength = 4;
  frame.Signals[2].MpxName = tSimpleString("Mode");
  frame.Signals[2].MpxId = 3;

  tCanDataChan signal = frame.Signals[2];
  signal.Name = tSimpleString("Torque");
  EXPECT_EQ(MatchCanDataChan(frame, signal), &frame.Signals[2]);  // same layout and multiplexer value
  signal.MpxId = 2;
  EXPECT_EQ(MatchCanDataChan(frame, signal), &frame.Signals[1]);
  signal.ByteOrder = 1;
  EXPECT_EQ(MatchCanDataChan(frame, signal), nullptr);
  signal.Name = tSimpleString("Load");
  EXPECT_EQ(MatchCanDataChan(frame, signal), &frame.Signals[2]);
  EXPECT_EQ(FindMultiplexerChan(frame, signal), &frame.Signals[0]);
  signal.MpxName = tSimpleString("Gone");
  EXPECT_EQ(FindMultiplexerChan(frame, signal), nullptr);
  EXPECT_EQ(FindMultiplexerChan(frame, frame.Signals[0]), nullptr);  // not multiplexed
}

TEST(CanLibrary, LoadsOnlyOwnFilesAndLeavesOutSignalsTheLoggerCannotTake) {
  ScratchDirectory dir;
  // A second message whose signals are all too short or too long stays, without signals.
  {
    tCanData written = SampleNode();
    written.Frames.SetSize(2);
    written.Frames[0].Name = tSimpleString("Status");
    written.Frames[0].Signals.SetSize(3);
    const uint8_t lengths[] = {16, 0, 1};
    const char* names[] = {"Wide", "Empty", "Bit"};
    for (size_t i = 0; i < 3; ++i) {
      written.Frames[0].Signals[i].Name = tSimpleString(names[i]);
      written.Frames[0].Signals[i].BitLength = lengths[i];
    }
    written.Frames[1].Name = tSimpleString("Long");
    written.Frames[1].Signals.SetSize(1);
    written.Frames[1].Signals[0].BitLength = 17;
    ASSERT_TRUE(WriteCanDataFile(dir.File("lib.can"), written, CanFileCreatedByMainProgram("1.0")));
  }
  const Bytes good = ReadFileBytes(dir.File("lib.can"));

  tCanData library;
  std::string error;
  ASSERT_TRUE(LoadCanDataDescription(library, dir.File("lib.can"), 0, 0, &error)) << error;
  EXPECT_STREQ(library.Name.text(), "Engine");
  ASSERT_EQ(library.Frames.size(), 2u);
  ASSERT_EQ(library.Frames[0].Signals.size(), 2u);
  EXPECT_STREQ(library.Frames[0].Signals[0].Name.text(), "Wide");
  EXPECT_STREQ(library.Frames[0].Signals[1].Name.text(), "Bit");
  EXPECT_EQ(library.Frames[1].Signals.size(), 0u);
  EXPECT_FALSE(LoadCanDataDescription(library, dir.File("lib.can"), 1, 0, &error));  // no such element
  EXPECT_EQ(library.Frames.size(), 0u);
  ASSERT_TRUE(LoadCanDataDescription(library, dir.File("lib.can")));
  EXPECT_FALSE(LoadCanDataDescription(library, dir.File("lib.can"), 0, 1));  // no such bus
  EXPECT_EQ(library.Frames.size(), 0u);

  // Files without one of the lists the loader walks: the records, the buses of a record, the
  // frames of a bus, the signals of a frame.
  const Bytes magic(kTffMagic, kTffMagic + 4);
  const Bytes header = Concat({{0x01}, Text(1, "KORAX"), {0x02, 0x01, 0x00, 0x01, 0x00}, kEnd});
  const struct {
    const char* missing;
    Bytes body;
  } lists[] = {
      {"records", {kEnd}},
      {"buses", {0x02, 0x01, 0x00, 0x00}},
      {"frames", Concat({{0x02, 0x01, 0x06, 0x01, 0x01}, Text(1, "Bus"), kEnd, kEnd, kEnd, kEnd})},
      {"signals", Concat({{0x02, 0x01, 0x06, 0x01, 0x02, 0x01, 0x01}, Text(1, "M"), kEnd, kEnd, kEnd, kEnd, kEnd})},
  };
  for (const auto& c : lists) {
    WriteFileBytes(dir.File("lists.can"), Concat({magic, CanFormatBlock(), header, c.body}));
    EXPECT_FALSE(LoadCanDataDescription(library, dir.File("lists.can"), 0, 0, &error)) << c.missing;
  }
  // With an empty frame list in its place the same bus loads; so it does from a file without a
  // header field.
  const Bytes bus = Concat({{0x02, 0x01, 0x06, 0x01, 0x01}, Text(1, "Bus"), kEnd, {0x02, 0x00}, kEnd, kEnd, kEnd});
  for (const Bytes& head : {header, Bytes{}}) {
    library.Name = tSimpleString("before");
    WriteFileBytes(dir.File("lists.can"), Concat({magic, CanFormatBlock(), head, bus}));
    EXPECT_TRUE(LoadCanDataDescription(library, dir.File("lists.can"), 0, 0, &error)) << error << head.size();
    EXPECT_STREQ(library.Name.text(), "Bus");
  }

  // The header decides: creator "KORAX", major version at most 1, minor 0, revision at least 1.
  auto creator = std::search(good.begin(), good.end(), std::begin("KORAX"), std::end("KORAX") - 1);
  ASSERT_NE(creator, good.end());
  const size_t version_at = static_cast<size_t>(creator - good.begin()) + 6;  // after the field number 2
  ASSERT_EQ(Bytes(good.begin() + std::ptrdiff_t(version_at), good.begin() + std::ptrdiff_t(version_at) + 4),
            (Bytes{1, 0, 1, 0}));
  struct Case {
    char creator_last;
    Bytes version;
    bool accepted;
  } cases[] = {
      {'X', {1, 0, 1, 0}, true},  {'X', {0, 0, 7, 0}, true},   {'X', {1, 0, 0, 1}, true},
      {'Y', {1, 0, 1, 0}, false}, {'X', {2, 0, 1, 0}, false},  {'X', {1, 1, 1, 0}, false},
      {'X', {1, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    bytes[version_at - 2] = static_cast<unsigned char>(c.creator_last);
    std::copy(c.version.begin(), c.version.end(), bytes.begin() + std::ptrdiff_t(version_at));
    ASSERT_TRUE(ReplaceFileContents(dir.File("case.can"), std::string(bytes.begin(), bytes.end())));
    tCanData loaded = SampleNode();
    loaded.Name = tSimpleString("before");
    SCOPED_TRACE(ToHex(c.version));
    EXPECT_EQ(LoadCanDataDescription(loaded, dir.File("case.can")), c.accepted);
    // A refused file leaves the node description as it was and no frames.
    EXPECT_STREQ(loaded.Name.text(), c.accepted ? "Engine" : "before");
    EXPECT_EQ(loaded.Frames.size(), c.accepted ? 2u : 0u);
  }
}

}  // namespace
}  // namespace qv
