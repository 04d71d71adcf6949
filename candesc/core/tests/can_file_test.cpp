#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "candesc/core/can_file.h"
#include "candesc/core/tests/lorbic_fixture.h"
#include "platform/safe_file.h"
#include "testing/allocation_peak.h"
#include "testing/file_call_failure.h"
#include "testing/raised_count_file.h"

namespace qv::candesc {
namespace {


class CanFileTest : public LorbicTest {
 protected:
  // A document of two messages, one with a multiplexer and a multiplexed signal.
  void BuildDocument() {
    Text("CanName") = "Body";
    Text("CanManufacturer") = "Maker";
    ASSERT_TRUE(Enter());
    CanTreeNode* engine = AddMessage("Engine", "100");
    AddSignal(engine, "Mux", 0, 8);
    AddSignal(engine, "Speed", 8, 16, "Mux", 3);
    AddMessage("Empty", "1FFFFFFF", 1);
  }
};

TEST_F(CanFileTest, AWrittenFileReadsBackAsTheSameTree) {
  BuildDocument();
  const std::string first = scratch_.File("first.can");
  ASSERT_TRUE(core_.WriteFile(first));
  EXPECT_FALSE(core_.Modified());
  EXPECT_EQ(core_.View().caption, "CAN Editor - " + first);

  // The layout: the main program's magic and format block, then the editor's header.
  const std::string bytes = Bytes(first);
  const std::string korax = scratch_.File("korax.can");
  ASSERT_TRUE(WriteCanDataFile(korax, tCanData{}, "x"));
  EXPECT_EQ(bytes.substr(0, kPrefixSize), Bytes(korax).substr(0, kPrefixSize));
  const std::string header = bytes.substr(kPrefixSize, 80);
  EXPECT_NE(header.find(std::string("KORAX\x02\x01\x00\x01\x00", 10)), std::string::npos);
  EXPECT_NE(header.find("Quorvik Davidizizu GmbH"), std::string::npos);
  EXPECT_NE(bytes.find("Created by KORAX CAN Editor V"), std::string::npos);

  core_.NewDocument();
  ASSERT_TRUE(core_.ReadFile(first));
  EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"Engine", "Empty", "<New Message>"}));
  EXPECT_EQ(Texts(Message(0)), (std::vector<std::string>{"Mux", "Speed", "<New Signal>"}));
  EXPECT_EQ(Texts(Message(1)), std::vector<std::string>{"<New Signal>"});
  EXPECT_EQ(TextOf(Message(0)->Child(1)->Signal()->MpxName), "Mux");
  EXPECT_EQ(Message(0)->Child(1)->Signal()->MpxId, 3u);
  EXPECT_TRUE(Root()->Expanded());
  EXPECT_FALSE(Message(0)->Expanded());
  const std::string second = scratch_.File("second.can");
  ASSERT_TRUE(core_.WriteFile(second));
  EXPECT_EQ(Bytes(second), bytes);
}

TEST_F(CanFileTest, TheMainProgramAndTheEditorReadEachOthersFiles) {
  BuildDocument();
  const std::string edited = scratch_.File("edited.can");
  ASSERT_TRUE(core_.WriteFile(edited));
  tCanData data;
  std::string error;
  ASSERT_TRUE(LoadCanDataDescription(data, edited, 0, 0, &error)) << error;
  EXPECT_EQ(TextOf(data.Name), "Body");
  ASSERT_EQ(data.Frames.size(), 2u);
  EXPECT_EQ(data.Frames[0].Signals.size(), 2u);
  EXPECT_EQ(data.Frames[1].Identifier, 0x1FFFFFFFu);

  const std::string main_program = scratch_.File("main.can");
  ASSERT_TRUE(WriteCanDataFile(main_program, data, CanFileCreatedByMainProgram("1.0.0")));
  core_.NewDocument();
  ASSERT_TRUE(core_.ReadFile(main_program));
  EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"Engine", "Empty", "<New Message>"}));
}

// The editor's reader, given a file whose message or signal count is raised to what a 64 MB file
// allows, builds only the messages and signals the file holds.
TEST_F(CanFileTest, ADamagedCountTakesNoMoreMemoryThanTheRecordsRead) {
  if (!qv::testing::AllocationPeak::Available()) GTEST_SKIP() << "no allocation hooks in this build";
  const std::vector<std::pair<const char*, std::function<void(tCanData&)>>> rows = {
      {"messages", [](tCanData& data) { data.Frames.SetSize(qv::testing::kWrittenCount); }},
      {"signals",
       [](tCanData& data) {
         data.Frames.SetSize(1);
         data.Frames[0].Signals.SetSize(qv::testing::kWrittenCount);
       }},
  };
  for (const auto& [array, fill] : rows) {
    SCOPED_TRACE(array);
    const std::string path = scratch_.File("raised.can");
    tCanData data;
    fill(data);
    ASSERT_TRUE(WriteCanDataFile(path, data, CanFileCreatedByMainProgram("1.0.0")));
    uint64_t small_size = 0;
    ASSERT_TRUE(qv::testing::RaiseCountInFile(path, small_size));
    core_.NewDocument();
    qv::testing::AllocationPeak allocation;
    EXPECT_FALSE(core_.ReadFile(path));
    EXPECT_LT(allocation.Bytes(), (uint64_t{16} << 20) + 2 * small_size);
    std::filesystem::remove(path);
  }
}

// A whole file whose message count, signal count or message name length is damaged to 2^31-1 or
// to the file's size is refused with the reason, by the editor and by the main program's reader; it
// is not opened as a file that ends early, which a later Save would write over the whole one.
TEST_F(CanFileTest, ACountOrLengthBeyondAWholeFileIsRefusedAsDamaged) {
  constexpr uint32_t kWritten = qv::testing::kWrittenCount;
  const std::vector<std::pair<const char*, std::function<void(tCanData&)>>> rows = {
      {"messages", [](tCanData& data) { data.Frames.SetSize(kWritten); }},
      {"signals",
       [](tCanData& data) {
         data.Frames.SetSize(2);
         data.Frames[0].Signals.SetSize(kWritten);
       }},
      {"text",
       [](tCanData& data) {
         data.Frames.SetSize(2);
         data.Frames[0].Name = tSimpleString(std::string(kWritten, 'M').c_str());
       }},
  };
  const std::string path = scratch_.File("damaged.can");
  for (const auto& [what, fill] : rows) {
    for (const bool file_size : {false, true}) {
      SCOPED_TRACE(std::string(what) + (file_size ? " at the file's size" : " at 2^31-1"));
      tCanData data;
      fill(data);
      ASSERT_TRUE(WriteCanDataFile(path, data, CanFileCreatedByMainProgram("1.0.0")));
      const uint64_t damaged_size = std::filesystem::file_size(path) + 4;  // the count grows by 4 bytes
      uint64_t written_size = 0;
      ASSERT_TRUE(qv::testing::SetWrittenCountInFile(path, file_size ? static_cast<uint32_t>(damaged_size) : 0x7FFFFFFFu,
                                                     written_size));
      const std::string reason = "a count, length or value in it does not fit the rest of the file";

      tCanData read;
      std::string error;
      bool ended_early = false;
      EXPECT_FALSE(ReadCanDataFile(path, read, nullptr, 0, 0, &error, nullptr, &ended_early));
      EXPECT_FALSE(ended_early);
      EXPECT_EQ(error, "cannot read the CAN description \"" + path + "\": " + reason);

      BuildDocument();
      ui_.Answer(IDNO);  // no saving of the document built
      ui_.AnswerText(path);
      core_.OpenItemClick();
      ASSERT_FALSE(ui_.shown().empty());
      EXPECT_EQ(ui_.shown().back().text, "Cannot open " + path + "\nThe file is refused: " + reason + ".");
      EXPECT_EQ(ui_.shown().back().flags, MB_ICONERROR);
      EXPECT_EQ(Texts(Root()), std::vector<std::string>{"<New Message>"});
      EXPECT_TRUE(core_.Untitled());
    }
  }
}

TEST_F(CanFileTest, HeaderRulesAndAbsentFields) {
  // Without a header the file is read; absent signal fields keep the defaults.
  const std::string minimal = scratch_.File("minimal.can");
  WriteHeaderlessCanFile(minimal);
  core_.NewDocument();
  ASSERT_TRUE(core_.ReadFile(minimal));
  const tSignalNode& signal = *Message(0)->Child(0)->Signal();
  EXPECT_EQ(signal.StartBit, 8);
  EXPECT_EQ(signal.Factor, 1.0);
  EXPECT_EQ(signal.Min, 0.0);
  EXPECT_EQ(signal.Max, 100.0);
  EXPECT_TRUE(signal.MpxName.empty());

  BuildDocument();
  const std::string good = scratch_.File("good.can");
  ASSERT_TRUE(core_.WriteFile(good));
  const std::string bytes = Bytes(good);
  const size_t creator = bytes.find("KORAX", kPrefixSize);
  struct Patch {
    size_t at;
    std::string with;
  };
  const Patch patches[] = {
      {creator, "korax"},
      {creator + 7, std::string("\x01", 1)},  // version 1.1
      {creator + 6, std::string("\x02", 1)},  // version 2.0
      {creator + 8, std::string("\x00", 1)},  // build 0
  };
  for (const Patch& patch : patches) {
    std::string patched = bytes;
    patched.replace(patch.at, patch.with.size(), patch.with);
    const std::string path = scratch_.File("patched.can");
    ASSERT_TRUE(ReplaceFileContents(path, patched));
    core_.NewDocument();
    EXPECT_FALSE(core_.ReadFile(path)) << patch.at;
  }
}

TEST_F(CanFileTest, AppendDropsRepeatedMessages) {
  BuildDocument();
  const std::string path = scratch_.File("doc.can");
  ASSERT_TRUE(core_.WriteFile(path));

  // Appending a file to itself adds nothing but takes the file's node fields.
  Text("CanName") = "Changed";
  ASSERT_TRUE(Enter());
  ui_.AnswerText(path);
  core_.Anhngen1Click();
  EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"Engine", "Empty", "<New Message>"}));
  EXPECT_EQ(TextOf(Root()->Can()->Name), "Body");
  EXPECT_TRUE(core_.Modified());

  // A message with a new name but the identifier and type of one present is dropped too.
  ASSERT_TRUE(Select(Message(1)));
  Text("FrameName") = "Other";
  ASSERT_TRUE(Enter());
  ui_.AnswerText(path);
  core_.Anhngen1Click();
  EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"Engine", "Other", "<New Message>"}));

  // Into a document without messages every message of a file comes, even one repeating another.
  tCanData twins;
  twins.Frames.SetSize(2);
  AssignText(twins.Frames[0].Name, "A");
  AssignText(twins.Frames[1].Name, "B");
  const std::string twins_path = scratch_.File("twins.can");
  ASSERT_TRUE(WriteCanDataFile(twins_path, twins, "x"));
  core_.NewDocument();
  ui_.AnswerText(twins_path);
  core_.Anhngen1Click();
  EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"A", "B", "<New Message>"}));
}

TEST_F(CanFileTest, ADamagedFileIsRefusedWithTheReasonAndLeavesAnEmptyDocument) {
  BuildDocument();
  const std::string good = scratch_.File("good.can");
  ASSERT_TRUE(core_.WriteFile(good));
  const std::string bytes = Bytes(good);
  const std::string damaged = scratch_.File("damaged.can");
  // Cut inside the magic or the format block; a field of the second message that its record does
  // not have.
  std::string unknown_field = bytes;
  unknown_field[unknown_field.find("\x01\x05" "Empty")] = '\x09';
  const std::pair<std::string, const char*> cases[] = {
      {bytes.substr(0, 0), "its first bytes are not those of a CAN description"},
      {bytes.substr(0, 3), "its first bytes are not those of a CAN description"},
      {bytes.substr(0, kPrefixSize - 1), "its format block is damaged"},
      {unknown_field, "it holds a field its own format does not define"},
  };
  for (const auto& [text, reason] : cases) {
    ASSERT_TRUE(ReplaceFileContents(damaged, text));
    ui_.AnswerText(damaged);
    core_.OpenItemClick();
    ASSERT_FALSE(ui_.shown().empty());
    EXPECT_EQ(ui_.shown().back().text, "Cannot open " + damaged + "\nThe file is refused: " + reason + ".")
        << text.size();
    EXPECT_EQ(ui_.shown().back().caption, "Error");
    EXPECT_EQ(ui_.shown().back().flags, MB_ICONERROR);
    EXPECT_EQ(Texts(Root()), std::vector<std::string>{"<New Message>"}) << text.size();
    EXPECT_TRUE(core_.Untitled());
  }
}

// A file cut short behind its format block opens with the messages it holds whole, as a document
// does, and the user is told that the file ends early.
TEST_F(CanFileTest, AFileCutShortOpensWithItsWholeMessagesAndSaysSo) {
  BuildDocument();
  const std::string good = scratch_.File("good.can");
  ASSERT_TRUE(core_.WriteFile(good));
  const std::string bytes = Bytes(good);
  const std::string cut = scratch_.File("cut.can");
  const struct {
    size_t length;
    std::vector<std::string> messages;
  } cases[] = {
      {kPrefixSize, {"<New Message>"}},
      {bytes.find("Empty") + 2, {"Engine", "<New Message>"}},  // nothing of "Empty" is whole
      {bytes.size() - 1, {"Engine", "Empty", "<New Message>"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(ReplaceFileContents(cut, bytes.substr(0, c.length)));
    ui_.AnswerText(cut);
    core_.OpenItemClick();
    ASSERT_FALSE(ui_.shown().empty());
    EXPECT_EQ(ui_.shown().back().text, CanFileEndsEarlyText(cut)) << c.length;
    EXPECT_EQ(ui_.shown().back().caption, "Warning");
    EXPECT_EQ(ui_.shown().back().flags, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(Texts(Root()), c.messages) << c.length;
    EXPECT_EQ(core_.View().caption, "CAN Editor - " + cut);
    EXPECT_FALSE(core_.Modified());
  }
  EXPECT_EQ(Texts(Message(0)), (std::vector<std::string>{"Mux", "Speed", "<New Signal>"}));
}

// Every member of a description, for comparing two.
std::string Describe(const tCanData& d) {
  std::ostringstream out;
  out << d.Name.text() << "|" << d.Id.text() << "|" << int(d.Version.Major) << "." << int(d.Version.Minor) << "."
      << d.Version.Revision << "|" << d.Comment.text() << "|" << d.Manufacturer.text() << "|" << d.Baudrate << "|"
      << int(d.Flags) << "\n";
  for (const tCanDataFrame& f : d.Frames) {
    out << " " << f.Name.text() << "|" << f.Text2.text() << "|" << f.Comment.text() << "|" << int(f.Type) << "|"
        << f.Identifier << "|" << int(f.Length) << "|" << int(f.Access) << "\n";
    for (const tCanDataChan& s : f.Signals) {
      out << "  " << s.Name.text() << "|" << int(s.StartBit) << "|" << int(s.BitLength) << "|" << int(s.ByteOrder)
          << "|" << int(s.Format) << "|" << s.Factor << "|" << s.Offset << "|" << s.Unit.text() << "|" << s.Min
          << "|" << s.Max << "|" << s.MpxName.text() << "|" << s.MpxId << "\n";
    }
  }
  return out.str();
}

// Cut anywhere behind its header, a file opens with what the document reader takes of it: the node's
// fields read whole, and each message with the fields and signals it holds whole. (A file cut inside
// its header does not name its writer whole and is refused.)
TEST_F(CanFileTest, AFileCutAnywhereOpensWithEveryFieldAndSignalItHoldsWhole) {
  BuildDocument();
  const std::string good = scratch_.File("good.can");
  ASSERT_TRUE(core_.WriteFile(good));
  const std::string bytes = Bytes(good);
  const std::string cut = scratch_.File("cut.can");
  const std::string writer = CanFileCreatedByEditor();
  const size_t header_end = bytes.find(writer) + writer.size() + 1;
  size_t with_messages = 0;
  for (size_t length = header_end; length < bytes.size(); ++length) {
    ASSERT_TRUE(ReplaceFileContents(cut, bytes.substr(0, length)));
    tCanData expected;
    bool ended_early = false;
    ASSERT_TRUE(ReadCanDataFile(cut, expected, nullptr, 0, 0, nullptr, nullptr, &ended_early)) << length;
    ASSERT_TRUE(ended_early) << length;
    // A field the cut file does not hold keeps the value of a new node or message: the document
    // reader's are 0, the editor's a baud rate of 500000 and 8 data bytes (the document's own values).
    if (expected.Baudrate == 0) expected.Baudrate = 500000;
    for (tCanDataFrame& frame : expected.Frames)
      if (frame.Length == 0) frame.Length = 8;
    ui_.AnswerText(cut);
    core_.OpenItemClick();
    ASSERT_FALSE(ui_.shown().empty());
    EXPECT_EQ(ui_.shown().back().text, CanFileEndsEarlyText(cut)) << length;
    EXPECT_EQ(Describe(CanDataOfTree(core_.tree())), Describe(expected)) << "cut at " << length << " of " << bytes.size();
    with_messages += expected.Frames.size() > 0;
  }
  EXPECT_GT(with_messages, 64u);
  // Cut inside its second signal, the first message keeps its first one.
  ASSERT_TRUE(ReplaceFileContents(cut, bytes.substr(0, bytes.find("Speed") + 3)));
  ui_.AnswerText(cut);
  core_.OpenItemClick();
  EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"Engine", "<New Message>"}));
  EXPECT_EQ(Texts(Message(0)), (std::vector<std::string>{"Mux", "<New Signal>"}));
}

TEST_F(CanFileTest, AFailedWriteKeepsThePreviousFile) {
  BuildDocument();
  const std::string path = scratch_.File("doc.can");
  ASSERT_TRUE(core_.WriteFile(path));
  const std::string before = Bytes(path);
  AddMessage("More", "200");
  {
    testing::FileCallFailureScope failing(0, FileCall::kWrite);
    EXPECT_FALSE(core_.Save());
  }
  EXPECT_EQ(ui_.shown().back().text, "Cannot create " + path);
  EXPECT_EQ(ui_.shown().back().caption, "Error");
  EXPECT_EQ(Bytes(path), before);
  EXPECT_TRUE(core_.Modified());
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_.path()), {}), 1);

  // A file that cannot be created at all is reported the same way.
  const std::string nowhere = scratch_.File("missing/doc.can");
  EXPECT_FALSE(core_.WriteFile(nowhere));
  EXPECT_EQ(ui_.shown().back().text, "Cannot create " + nowhere);
}

// Append of a file that is refused leaves the open description exactly as it was: its node's
// fields, its messages, and whether it counts as modified.
TEST_F(CanFileTest, ARefusedAppendLeavesTheDescriptionAsItWas) {
  BuildDocument();
  const std::string bytes = [&] {
    const std::string good = scratch_.File("good.can");
    EXPECT_TRUE(core_.WriteFile(good));
    return Bytes(good);
  }();
  std::string unknown_field = bytes;
  unknown_field[unknown_field.find("\x01\x05" "Empty")] = '\x09';
  const std::string damaged = scratch_.File("damaged.can");
  ASSERT_TRUE(ReplaceFileContents(damaged, unknown_field));
  for (const bool modified : {false, true}) {
    core_.NewDocument();
    Text("CanName") = "Mine";
    Text("CanManufacturer") = "Us";
    ASSERT_TRUE(Enter());
    AddMessage("Own", "7FF");
    if (!modified) {
      ASSERT_TRUE(core_.WriteFile(scratch_.File("mine.can")));
    }
    const std::string before = Describe(CanDataOfTree(core_.tree()));
    ASSERT_EQ(core_.Modified(), modified);
    ui_.AnswerText(damaged);
    core_.Anhngen1Click();
    EXPECT_EQ(ui_.shown().back().text,
              "Cannot append " + damaged + "\nThe file is refused: it holds a field its own format does not define.");
    EXPECT_EQ(Describe(CanDataOfTree(core_.tree())), before);
    EXPECT_EQ(core_.Modified(), modified);
  }
}

// Save of a description opened from a file that ends early asks before writing over it: Cancel
// leaves the file's bytes as they were, No saves under another name, Yes writes over it.
TEST_F(CanFileTest, SaveAfterOpeningACutFileAsksBeforeWritingOverIt) {
  BuildDocument();
  const std::string good = scratch_.File("good.can");
  ASSERT_TRUE(core_.WriteFile(good));
  const std::string path = scratch_.File("cut.can");
  const std::string part = Bytes(good).substr(0, Bytes(good).find("Empty") + 2);
  ASSERT_TRUE(ReplaceFileContents(path, part));
  ui_.AnswerText(path);
  core_.OpenItemClick();
  ASSERT_EQ(Texts(Root()), (std::vector<std::string>{"Engine", "<New Message>"}));
  const size_t shown = ui_.shown().size();
  ui_.Answer(IDCANCEL);
  EXPECT_FALSE(core_.Save());
  ASSERT_EQ(ui_.shown().size(), shown + 1);
  EXPECT_NE(ui_.shown().back().text.find("\"" + path + "\" ended early"), std::string::npos) << ui_.shown().back().text;
  EXPECT_EQ(Bytes(path), part);
  ui_.Answer(IDNO);
  ui_.AnswerText(std::nullopt);  // the save dialog is cancelled
  EXPECT_FALSE(core_.Save());
  EXPECT_EQ(Bytes(path), part);
  ui_.Answer(IDNO);
  ui_.AnswerText(scratch_.File("other.can"));
  ASSERT_TRUE(core_.Save());
  EXPECT_EQ(Bytes(path), part);
  EXPECT_EQ(core_.View().caption, "CAN Editor - " + scratch_.File("other.can"));
  // Opened again, and Yes.
  ui_.AnswerText(path);
  core_.OpenItemClick();
  ui_.Answer(IDYES);
  ASSERT_TRUE(core_.Save());
  EXPECT_NE(Bytes(path), part);
}

}  // namespace
}  // namespace qv::candesc
