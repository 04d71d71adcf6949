/*
 * Drives ConvertCardMeasurement from end to end. Each conversion test builds a card image in
 * memory with CardGenerator, and the fixture writes it to a scratch card file, converts that and
 * checks that the file's bytes stayed the same. The resulting .krx document is then examined in
 * two ways: as raw measurements with their sample bytes, and as a loaded Document with its devices
 * and properties. One test also calls the time stamp compaction directly. The last test damages
 * single fields of a good card and expects a refusal that leaves an earlier target file alone.
 */
#include "deviceops/card/card_conversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/base/variant.h"
#include "model/measurement/measurement.h"
#include "model/document/document_file.h"
#include "model/files/temporary_file.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "platform/day_count_date.h"
#include "platform/safe_file.h"
#include "testing/card_device_document.h"
#include "testing/card_generator.h"
#include "testing/krx_read_back.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::CardGenerator;

// Fixture shared by the tests: scratch folders, a logger document to embed and a scripted user
// interface. The helpers that return values use EXPECT, since gtest's ASSERT macros only compile
// in functions returning void; a failed helper step therefore does not end the test.
class CardConversionTest : public ::testing::Test {
 protected:
  // The embedded document: a card logger with "oil", "p_hy", "temp" (analog 0 to 2) and "speed".
  std::string Embedded(const std::vector<std::string>& fast, const std::vector<std::string>& slow,
                       const std::vector<std::string>& analog = {"oil", "p_hy", "temp"}) {
    // The order differs from this helper's own parameters: the analog inputs come first here, but
    // last above so that they can have a default.
    auto document = loggers_.MakeDocument(analog, fast, slow);
    EXPECT_TRUE(document);
    return loggers_.DocumentBytes(*document);
  }

  // Converts the card's bytes; the card file is compared before and after.
  bool Convert(const std::string& card, const std::string& target, const std::string& comment = "run 7") {
    const std::string path = settings_.File("card/00000001.ZMF");
    fs::create_directories(settings_.File("card"));
    EXPECT_TRUE(ReplaceFileContents(path, card));
    VOXL1_CfFile file;
    EXPECT_TRUE(file.Open(path, false));
    // The result is held back until the card file has been compared, so a conversion that fails
    // must leave the card unchanged too.
    const bool ok = ConvertCardMeasurement(file, target, comment);
    std::string after;
    ReadWholeFile(path, after);
    EXPECT_EQ(after, card);
    return ok;
  }

  std::vector<testing::ReadBackMeasurement> ReadBack(const std::string& path) {
    std::vector<testing::ReadBackMeasurement> measurements;
    EXPECT_TRUE(testing::ReadBackKrx(path, measurements)) << path;
    return measurements;
  }
  // The pointer leads into the list passed in, so callers keep that list in a variable for as long
  // as they use the result. Null means that no measurement has the name, which some tests expect.
  static const testing::ReadBackMeasurement* Find(const std::vector<testing::ReadBackMeasurement>& list,
                                                  const std::string& name) {
    for (const auto& m : list)
      if (m.Name == name) return &m;
    return nullptr;
  }
  // The sample bytes as they lie in the file, cut out by the offset and length that the read-back
  // found.
  static std::string Data(const testing::ReadBackMeasurement& m) {
    std::string bytes;
    ReadWholeFile(m.file_name, bytes);
    return bytes.substr(m.data_offset, m.data_length);
  }
  // The caller must hold the returned document while it uses devices or measurement nodes taken
  // from it, as those are plain pointers into it.
  std::unique_ptr<Document> LoadBack(const std::string& path) {
    auto document = std::make_unique<Document>();
    EXPECT_TRUE(LoadKrxFile(*document, path));
    return document;
  }
  // The index runs until the document returns null, so no count is needed.
  static tMeasurementNode* FindMeasurement(const Document& document, const std::string& name) {
    for (int i = 0; tMeasurementNode* m = document.GetMeasurementByIndex(i); ++i)
      if (m->Name == name) return m;
    return nullptr;
  }
  // A temp folder that cannot be opened yields an empty list through the error code instead of an
  // exception. Subfolders are not counted.
  std::vector<std::string> TemporaryFiles() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(settings_.Temp(), error))
      if (!entry.is_directory()) names.push_back(entry.path().string());
    return names;
  }

  testing::SettingsScope settings_;
  testing::CardLoggerDrivers loggers_;
  ScriptedUserInterface ui_;
  // Declared after ui_, which it refers to: members are destroyed in reverse order, so the scope
  // ends before the interface goes away.
  UserInterfaceScope ui_scope_{ui_};
};

TEST_F(CardConversionTest, MeasurementsTakeTheEmbeddedDevice) {
  CardGenerator card(2, 1, 4);
  card.Document(Embedded({"oil", "speed"}, {"temp"}), 0).Timing(1000, 10);
  // With 4 fast samples to a group, the first segment has 1 + 124 = 125 groups or 500 samples, the
  // second 1 + 174 = 175 groups or 700. The stamps follow one group into each segment, at samples
  // 4 and 504.
  card.Segment().Groups(1).Time(5000).Groups(124).Segment().Groups(1).Time(6000).Groups(174);
  const std::string target = settings_.File("Run.krx");
  ASSERT_TRUE(Convert(card.Bytes(), target));
  EXPECT_TRUE(TemporaryFiles().empty());
  const auto measurements = ReadBack(target);
  ASSERT_EQ(measurements.size(), 3u);
  const testing::CardExpectation x = card.Expected();
  ASSERT_EQ(x.samples, 1200u);

  const testing::ReadBackMeasurement* fast = Find(measurements, "Fast");
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->Comment, "run 7");
  EXPECT_DOUBLE_EQ(fast->SampleInterval.Get(0), 0.01);
  EXPECT_EQ(fast->SampleCount, 1200u);
  EXPECT_EQ(Data(*fast), x.fast);
  ASSERT_EQ(fast->Signals.size(), 3u);
  EXPECT_EQ(fast->Signals[0].Name, "t");
  EXPECT_EQ(fast->Signals[0].Unit, "s");
  EXPECT_EQ(fast->Signals[0].DataType, 1);
  // The time of the last sample, 11.99 s, as the first one is at 0.
  EXPECT_DOUBLE_EQ(fast->Signals[0].Range[1], 1199 * 0.01);
  const auto document = LoadBack(target);
  const tDevice* device = document->GetFirstDevice();
  ASSERT_TRUE(device);
  EXPECT_EQ(fast->Signals[1].Name, "oil");
  EXPECT_EQ(fast->Signals[1].Unit, "bar");
  // Scaling is compared with the device in the converted document, not with literals, so the test
  // holds whatever values the embedded logger has.
  EXPECT_DOUBLE_EQ(fast->Signals[1].ScalePoints[2], device->AnalogIn[0].ScalePhys1);
  EXPECT_DOUBLE_EQ(fast->Signals[1].ScalePoints[3], device->AnalogIn[0].ScaleRaw1);
  EXPECT_DOUBLE_EQ(fast->Signals[1].ScalePoints2[2], device->AnalogIn[0].RefValue1);
  EXPECT_EQ(fast->Signals[1].Channel, device->AnalogIn[0].Channel);
  EXPECT_EQ(fast->Signals[1].Kind, 4);
  EXPECT_EQ(fast->Signals[2].Name, "speed");
  EXPECT_EQ(fast->Signals[2].Kind, 5);  // a switch input
  // Each signal carries the minimum and maximum of its values, so that its chart opens on them.
  EXPECT_EQ(fast->Signals[0].Minimum, 0.0);
  EXPECT_DOUBLE_EQ(fast->Signals[0].Maximum, 1199 * 0.01);
  for (size_t i : {1u, 2u}) {
    // A fast sample is two 16-bit values, 4 bytes. Signal 1 starts at byte 0 and signal 2 at byte
    // 2; the time signal takes no bytes, hence i - 1.
    const auto [low, high] = testing::U16SignalSpan(*fast, i, x.fast, 4, 2 * (i - 1));
    // Guards the two checks below: with constant data, a minimum and maximum mixed up would pass
    // unnoticed.
    EXPECT_LT(low, high) << i;
    EXPECT_DOUBLE_EQ(fast->Signals[i].Minimum, low) << i;
    EXPECT_DOUBLE_EQ(fast->Signals[i].Maximum, high) << i;
  }
  // Segment starts and time stamps; a stamp at a segment's first sample would give way to the start.
  ASSERT_EQ(fast->TimeStamps.size(), 4u);
  EXPECT_EQ(fast->TimeStamps[1].SampleIndex, 4u);
  EXPECT_DOUBLE_EQ(fast->TimeStamps[1].Time, CardSecondsToDateTime(5000));
  // The second segment's start, 125 groups of 4 samples in. A segment start carries no time of its
  // own, so it reads 0.
  EXPECT_EQ(fast->TimeStamps[2].SampleIndex, 500u);
  EXPECT_EQ(fast->TimeStamps[2].Time, 0.0);

  const testing::ReadBackMeasurement* slow = Find(measurements, "Slow");
  ASSERT_TRUE(slow);
  // One slow sample per group of 4 fast ones: 4 * 0.01 s, and 1200 / 4 = 300 samples.
  EXPECT_DOUBLE_EQ(slow->SampleInterval.Get(0), 0.04);
  EXPECT_EQ(slow->SampleCount, 300u);
  EXPECT_EQ(Data(*slow), x.slow);
  ASSERT_EQ(slow->Signals.size(), 2u);
  EXPECT_EQ(slow->Signals[1].Name, "temp");
  EXPECT_DOUBLE_EQ(slow->Signals[1].ScalePoints[2], device->AnalogIn[2].ScalePhys1);
  ASSERT_EQ(slow->TimeStamps.size(), 4u);
  // Fast sample 504 lies in group 504 / 4 = 126.
  EXPECT_EQ(slow->TimeStamps[3].SampleIndex, 126u);
  // Slow samples belong to the last fast sample of their group: 3 fast intervals later.
  EXPECT_NEAR(slow->TimeStamps[3].Time, CardSecondsToDateTime(6000) + 3 * 0.01 / 86400.0, 1e-9);
  // An untimed start stays exactly 0; the shift of 3 fast intervals applies only to real times.
  EXPECT_EQ(slow->TimeStamps[2].Time, 0.0);

  const testing::ReadBackMeasurement* segments = Find(measurements, "SegmentInfo");
  ASSERT_TRUE(segments);
  EXPECT_EQ(segments->SampleCount, 1200u);
  // One byte per fast sample, holding the segment's number counted from 1.
  EXPECT_EQ(Data(*segments), std::string(500, '\x01') + std::string(700, '\x02'));
  ASSERT_EQ(segments->Signals.size(), 2u);
  EXPECT_EQ(segments->Signals[1].Name, "Segment");
  EXPECT_EQ(segments->Signals[1].DataType, 2);
  EXPECT_DOUBLE_EQ(segments->Signals[1].Range[1], 2.0);
  EXPECT_EQ(segments->Signals[1].Minimum, 1.0);
  EXPECT_EQ(segments->Signals[1].Maximum, 2.0);
  // Here the range ends one interval behind the last sample, at 12 s, unlike the 11.99 s of
  // "Fast".
  EXPECT_DOUBLE_EQ(segments->Signals[0].Range[1], 1200 * 0.01);

  tMeasurementNode* m = FindMeasurement(*document, "Fast");
  ASSERT_TRUE(m);
  // The property keeps the card's own seconds, not the day counts of TimeStamps. Code 127 (0x7F)
  // marks a segment start, code 5 the time stamps set above.
  EXPECT_EQ(VariantToString(FindVariant(m->Properties, tVariant("timestamps"))),
            "(idx=0, time=0, type=0, code=127)\r\n(idx=4, time=5000, type=0, code=5)\r\n"
            "(idx=500, time=0, type=0, code=127)\r\n(idx=504, time=6000, type=0, code=5)\r\n");
}

TEST_F(CardConversionTest, TimeStampsAreBackFilledAndCompacted) {
  const std::vector<TSampleTime> raw = {
      {0, 0, 0, 0x7F}, {0, 100, 0, 5}, {1, 150, 1000, 5}, {0, 150, 0, 3}, {0, 150, 7, 4}, {1, 160, 0, 5}};
  const std::vector<TSampleTime> compacted = CompactCardTimeStamps(raw, 0.1);
  // The untimed entry at sample 100 gets its time from the one at 150: 50 samples of 0.1 s are 5
  // s, and 1000 - 5 = 995. The entry that supplied the time is itself dropped, and the segment
  // start stays untimed.
  EXPECT_EQ(compacted, (std::vector<TSampleTime>{{0, 0, 0, 0x7F}, {0, 100, 995, 5}, {0, 150, 0, 3}}));
  // A later time smaller than the distance stays without one.
  EXPECT_EQ(CompactCardTimeStamps({{0, 100, 0, 5}, {1, 200, 3, 5}}, 0.1)[0].time, 0u);

  CardGenerator card(2, 0, 0);
  card.Document(Embedded({"oil", "p_hy"}, {}), 0).Timing(10000, 10);
  // The same case as above, but read from a card: an untimed stamp at sample 100 and a timed one
  // 50 samples later.
  card.Segment().Fast(100).Time(0, 0, 5).Fast(50).Time(1000, 1, 5).Fast(10);
  const std::string target = settings_.File("Back.krx");
  ASSERT_TRUE(Convert(card.Bytes(), target));
  const auto measurements = ReadBack(target);
  const testing::ReadBackMeasurement* fast = Find(measurements, "Fast");
  ASSERT_TRUE(fast);
  EXPECT_FALSE(Find(measurements, "Slow"));
  // This card has a single segment; the measurement of segment numbers appeared above with two.
  EXPECT_FALSE(Find(measurements, "SegmentInfo"));
  // The segment start and the back-filled stamp; the one at sample 150 is gone.
  ASSERT_EQ(fast->TimeStamps.size(), 2u);
  EXPECT_EQ(fast->TimeStamps[1].SampleIndex, 100u);
  EXPECT_DOUBLE_EQ(fast->TimeStamps[1].Time, CardSecondsToDateTime(995));
  // Card seconds count from the start of 2000, so one day's worth gives 2 January.
  EXPECT_DOUBLE_EQ(CardSecondsToDateTime(86400), ToDayCount({2000, 1, 2, 0, 0, 0, 0}));
  // Zero means "no time" and is not turned into 1 January 2000.
  EXPECT_EQ(CardSecondsToDateTime(0), 0.0);
}

TEST_F(CardConversionTest, TheTimeSignalAvoidsInputNames) {
  const struct {
    std::vector<std::string> analog;
    // The name expected for the time signal: "t" with the first number from 2 up that no input
    // uses.
    std::string time;
  } cases[] = {{{"t", "oil"}, "t2"}, {{"t", "t2"}, "t3"}};
  for (const auto& c : cases) {
    CardGenerator card(2, 0, 0);
    card.Document(Embedded(c.analog, {}, c.analog), 0).Segment().Fast(5);
    const std::string target = settings_.File("Names.krx");
    ASSERT_TRUE(Convert(card.Bytes(), target));
    const auto measurements = ReadBack(target);
    const testing::ReadBackMeasurement* fast = Find(measurements, "Fast");
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->Signals[0].Name, c.time);
  }
}

TEST_F(CardConversionTest, ManyTimeStampsGoIntoAFileNamedByAnIdentifier) {
  // The two sides of the limit: 9999 entries still fit into the property, 10000 go into a file.
  for (const size_t count : {size_t(9999), size_t(10000)}) {
    CardGenerator card(2, 0, 0);
    card.Document(Embedded({"oil", "p_hy"}, {}), 0).Segment();
    // The segment start is the first entry, so the loop adds count - 1 stamps. Times begin at 1
    // because 0 would mean an untimed stamp.
    for (size_t i = 1; i < count; ++i) card.Time(static_cast<uint32_t>(i), 0, 5).Fast();
    const std::string target = settings_.File("Many" + std::to_string(count) + ".krx");
    ASSERT_TRUE(Convert(card.Bytes(), target));
    const auto document = LoadBack(target);
    tMeasurementNode* fast = FindMeasurement(*document, "Fast");
    ASSERT_TRUE(fast);
    const std::string property = VariantToString(FindVariant(fast->Properties, tVariant("timestamps")));
    const std::string file = settings_.File("Many" + std::to_string(count) + ".TimeStamps.txt");
    if (count < 10000) {
      EXPECT_EQ(std::count(property.begin(), property.end(), '\n'), 9999);
      EXPECT_FALSE(fs::exists(file));
      continue;
    }
    // An identifier in braces: 36 characters and the two braces.
    ASSERT_EQ(property.size(), 38u);
    EXPECT_EQ(property.front(), '{');
    std::string text;
    ASSERT_TRUE(ReadWholeFile(file, text));
    // "GUID=" is 5 characters, the identifier 38 and the line end 2, together 45. The line ties
    // the file to the property.
    EXPECT_EQ(text.substr(0, 45), "GUID=" + property + "\r\n");
    // The identifier's line and 10000 entries.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10001);
    // The first stamp shares sample 0 with the segment start and gives way to it.
    EXPECT_EQ(fast->TimeStamps.size(), 9999u);
  }
}

TEST_F(CardConversionTest, ADeviceIndexBeyondTheDevicesTakesTheFirst) {
  CardGenerator card(1, 0, 0);
  // Index 7 lies beyond the embedded document's devices; the conversion falls back instead of
  // failing.
  card.Document(Embedded({"oil"}, {}), 7).Segment().Fast(3);
  const std::string target = settings_.File("Index.krx");
  ASSERT_TRUE(Convert(card.Bytes(), target));
  const auto measurements = ReadBack(target);
  const testing::ReadBackMeasurement* fast = Find(measurements, "Fast");
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->Signals[1].Name, "oil");
}

TEST_F(CardConversionTest, ASavedMeasurementWithoutBlocks) {
  CardGenerator card(2, 1, 4);
  // A segment without samples still counts as a measurement and converts, unlike the card without
  // any segment among the bad cards below.
  card.Document(Embedded({"oil", "speed"}, {"temp"}), 0).Flags(0).Segment();
  const std::string target = settings_.File("Empty.krx");
  ASSERT_TRUE(Convert(card.Bytes(), target));
  const auto document = LoadBack(target);
  tMeasurementNode* fast = FindMeasurement(*document, "Fast");
  tMeasurementNode* slow = FindMeasurement(*document, "Slow");
  ASSERT_TRUE(fast && slow);
  EXPECT_FALSE(FindMeasurement(*document, "SegmentInfo"));
  EXPECT_EQ(fast->SampleCount, 0u);
  // The start entry has no sample to belong to, so it appears only in the property text below.
  EXPECT_EQ(fast->TimeStamps.size(), 0u);
  EXPECT_EQ(slow->SampleCount, 0u);
  EXPECT_EQ(VariantToString(FindVariant(fast->Properties, tVariant("timestamps"))),
            "(idx=0, time=0, type=0, code=127)\r\n");
}

TEST_F(CardConversionTest, BadCardsFailAndKeepTheTarget) {
  const std::string document = Embedded({"oil", "p_hy"}, {});
  // Builds a fresh good card on each call, so every case carries just its own damage.
  auto card = [&] { return CardGenerator(2, 0, 0).Document(document, 0).Segment().Fast(20).Bytes(); };
  const uint32_t recording = LoadLE32(card().data() + 408);
  std::vector<std::pair<const char*, std::string>> cases;
  // With wide false only 16 bits are written, which leaves the field next to it intact.
  auto patched = [&](const char* name, uint32_t offset, uint32_t value, bool wide = true) {
    std::string bytes = card();
    if (wide) StoreLE32(bytes.data() + offset, value);
    else StoreLE16(bytes.data() + offset, static_cast<uint16_t>(value));
    cases.emplace_back(name, bytes);
  };
  patched("further block too long", 388, 111);
  patched("settings block too long", 404, 397);
  // One byte more than the 3020 that the channel list case below fills up to.
  patched("recording block too long", 412, 3021);
  patched("no fast channel", recording + 16, 0, false);
  patched("blocks below a sector", 454, 128, false);
  patched("document block too short", 396, 100);
  patched("wrong document magic", 512, 0x12345678);
  // A length of 0 says that there is no document at all, a different case from the one cut short
  // above.
  patched("no document", 396, 0);
  {
    std::string bytes = card();
    // Fills the lists to the block's end with a nonzero channel, so no terminating 0 is left to
    // stop a reader.
    for (uint32_t at = recording + 16; at < recording + 3020; at += 2) StoreLE16(bytes.data() + at, 0x21);
    cases.emplace_back("channel lists without their ends", bytes);
  }
  {
    std::string bytes = card();
    const uint32_t a = LoadLE32(bytes.data() + 448);
    StoreLE16(bytes.data() + a + 512 + 512, 0x2200);  // a header where a block is expected ...
    StoreLE16(bytes.data() + a + 512, 0x2401);        // ... and no header first
    cases.emplace_back("first sector not a header", bytes);
  }
  cases.emplace_back("no measurement", CardGenerator(2, 0, 0).Document(document, 0).Bytes());
  const std::string target = settings_.File("Kept.krx");
  for (const auto& [name, bytes] : cases) {
    // Written anew for each case, so that a target spoilt by one case cannot affect the next.
    ASSERT_TRUE(ReplaceFileContents(target, "the user's previous document"));
    EXPECT_FALSE(Convert(bytes, target)) << name;
    std::string kept;
    ReadWholeFile(target, kept);
    EXPECT_EQ(kept, "the user's previous document") << name;
    EXPECT_TRUE(TemporaryFiles().empty()) << name;
  }
  // Cancelling the progress window.
  ui_.CancelProgressAt(1);
  // The undamaged card, so only the cancel can make this conversion fail.
  EXPECT_FALSE(Convert(card(), target));
  // The interface lives for the whole test, so this covers the bad cards above as well as the
  // cancel.
  EXPECT_TRUE(ui_.shown().empty());
}

}  // namespace
}  // namespace qv
