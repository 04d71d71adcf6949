/*
 * Checks how an identity passes between a device, its packed form and the fixed record, and what
 * is refused on the way. The helpers build a simulated identity, turn it into packed bytes and
 * repair the check byte after an edit, so that a damaged form gets past that check and meets the
 * length rules. The first tests call the pack and unpack functions directly. The exchange tests
 * first give the simulated logger a frame or an answer table, then read through comm_ and look at
 * the record, the frame size, the block mode and the bytes sent.
 */
#include "devman/link/device_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "devman/link/tests/logger_fixture.h"

namespace qv {
namespace {

using qv::testing::BuildIdentityFrame;
using qv::testing::Fault;
using qv::testing::SimulatedIdentity;

// The field values differ from one another, and the four bytes of device_word do too, so a field
// that lands at the wrong offset or in the wrong byte order shows up in a comparison.
SimulatedIdentity Identity(const std::string& name, const std::string& second_text) {
  SimulatedIdentity id;
  id.name = name;
  id.second_text = second_text;
  id.frame_size = 4;
  id.device_word = 0x01020304;
  id.version = 123;
  id.date = 20260314;
  for (size_t i = 0; i < id.device_bytes.size(); ++i) id.device_bytes[i] = static_cast<uint8_t>(0xA0 + i);
  id.trailing_byte = 0x5A;
  return id;
}

// What a device sends in the exchange, followed by the poll byte and completion flag, is the packed form.
std::vector<uint8_t> Packed(const SimulatedIdentity& id, uint8_t poll = 0xF8) {
  // The frame already ends with the check byte and the trailing byte. For "MX40" and an empty
  // second text it has 35 bytes, and the two added here make the 37 that the tests expect.
  std::string frame = BuildIdentityFrame(id);
  std::vector<uint8_t> packed(frame.begin(), frame.end());
  packed.push_back(poll);
  packed.push_back(1);
  return packed;
}

// Sets the check byte of a packed form so that the exclusive or of its L bytes is zero again.
void FixCheckByte(std::vector<uint8_t>& packed) {
  // L counts the bytes from offset 4 up to and including the check byte at L + 3. With texts of 4
  // and 2 bytes L is 32, so bytes 4 to 34 are folded into byte 35. The caller must supply at least
  // L + 4 bytes and a nonzero L, since with L = 0 the check byte would fall on the length byte
  // itself.
  size_t length = packed[3];
  uint8_t check = 0;
  for (size_t i = 4; i <= length + 2; ++i) check ^= packed[i];
  packed[length + 3] = check;
}

TEST(DeviceIdentity, PackAndUnpackGiveTheSameRecordBack) {
  // L is n + m + 26 and must fit in one byte, so the texts share at most 229 bytes. The last two
  // pairs reach that limit from either side (200 + 29 and 1 + 228), giving L = 255 and a packed
  // form of 262 bytes.
  const std::pair<size_t, size_t> lengths[] = {{4, 0}, {5, 3}, {0, 0}, {200, 29}, {1, 228}};
  for (auto [n, m] : lengths) {
    SCOPED_TRACE(::testing::Message() << "n=" << n << " m=" << m);
    SimulatedIdentity id = Identity(std::string(n, 'N'), std::string(m, 's'));
    std::vector<uint8_t> packed = Packed(id);
    tDeviceIDTag record;
    ASSERT_EQ(UnpackDeviceIdentity(record, packed.data(), packed.size()), n + m + 33);
    EXPECT_EQ(record.Name(), id.name);
    EXPECT_EQ(record.SecondText(), id.second_text);
    EXPECT_EQ(record.Version(), 123);
    EXPECT_EQ(record.Date(), 20260314u);
    EXPECT_EQ(record.bytes[tDeviceIDTag::kTrailingByte], 0x5A);
    EXPECT_EQ(record.bytes[tDeviceIDTag::kPollByte], 0xF8);
    EXPECT_EQ(record.bytes[tDeviceIDTag::kComplete], 1);

    uint8_t again[300];
    // The filler makes the bytes after the packed form nonzero. The second unpack gets the whole
    // 300-byte buffer and must still stop at the length of the form.
    std::memset(again, 0xEE, sizeof again);
    ASSERT_EQ(PackDeviceIdentity(record, again, sizeof again), packed.size());
    EXPECT_EQ(std::vector<uint8_t>(again, again + packed.size()), packed);
    tDeviceIDTag back;
    ASSERT_EQ(UnpackDeviceIdentity(back, again, sizeof again), packed.size());
    EXPECT_EQ(back, record);
  }
}

TEST(DeviceIdentity, PackRefusesSmallOutputsAndLongTexts) {
  tDeviceIDTag record;
  ASSERT_EQ(UnpackDeviceIdentity(record, Packed(Identity("MX40", "")).data(), 37), 37u);
  // One byte below the 262 of the largest form. This record would need only 37, so packing demands
  // room for the largest form whatever the texts hold, and clears the output when it refuses.
  uint8_t small[261];
  std::memset(small, 0xEE, sizeof small);
  EXPECT_EQ(PackDeviceIdentity(record, small, sizeof small), 0u);
  EXPECT_TRUE(std::all_of(std::begin(small), std::end(small), [](uint8_t b) { return b == 0; }));

  // Each length is possible alone, but together they give L = 200 + 30 + 26 = 256, one more than
  // its byte can hold. The output is large enough here, so only the lengths can cause the refusal.
  record.bytes[tDeviceIDTag::kNameLength] = 200;
  record.bytes[tDeviceIDTag::kSecondTextLength] = 30;
  uint8_t output[262];
  EXPECT_EQ(PackDeviceIdentity(record, output, sizeof output), 0u);
  EXPECT_TRUE(std::all_of(std::begin(output), std::end(output), [](uint8_t b) { return b == 0; }));
}

TEST(DeviceIdentity, UnpackRefusesDamagedRecordsAndStaysInside) {
  const std::vector<uint8_t> good = Packed(Identity("MX40", "AB"));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"three bytes", {good.begin(), good.begin() + 3}});
  // The form is cut just before its check byte, which sits at offset L + 3.
  cases.push_back({"fewer than L + 4 bytes", {good.begin(), good.begin() + good[3] + 3}});
  std::vector<uint8_t> zero_length = {'F', '6', 'B', 0, 4, 0, 0};
  cases.push_back({"L = 0", zero_length});
  // With L = 1 the check byte at offset 4 is the only counted byte, and its value 0 satisfies the
  // exclusive or. The form has to be refused for being too short to hold the fixed fields.
  cases.push_back({"L = 1, its check byte fitting", {'F', '6', 'B', 1, 0, 4}});
  std::vector<uint8_t> bad_check = good;
  // Byte 12 lies inside the name. The lengths stay valid, so only the check byte can reveal the
  // change.
  bad_check[12] ^= 1;
  cases.push_back({"check byte", bad_check});
  // Edited records whose check byte was made to fit: the lengths no longer agree with L.
  std::vector<uint8_t> long_name = good;
  long_name[9] = 229;
  FixCheckByte(long_name);
  cases.push_back({"name length 229 in a short frame", long_name});
  std::vector<uint8_t> long_text = good;
  // The length of the second text sits at 28 + n, and n is 4 here.
  long_text[28 + 4] = 200;
  FixCheckByte(long_text);
  cases.push_back({"second text length 200 in a short frame", long_text});
  // The texts need L = 229 + 1 + 26 = 256, but the byte can say at most 255. The single byte of
  // the second text would fall on offset 258, which is also where the check byte lies.
  std::vector<uint8_t> crafted(262, 0);
  crafted[3] = 255;
  crafted[9] = 229;
  crafted[28 + 229] = 1;
  FixCheckByte(crafted);
  cases.push_back({"L = 255 with texts of 229 and 1 bytes", crafted});

  for (const Case& c : cases) {
    tDeviceIDTag record;
    // The nonzero fill proves that a refusal clears the record instead of leaving it as it was.
    record.bytes.fill(0x77);
    EXPECT_EQ(UnpackDeviceIdentity(record, c.bytes.data(), c.bytes.size()), 0u) << c.what;
    EXPECT_TRUE(record.IsAllZero()) << c.what;
  }

  // Bytes beyond the packed form are not used; a form cut after its check byte still unpacks.
  std::vector<uint8_t> longer = good;
  longer.resize(400, 0xEE);
  tDeviceIDTag record;
  EXPECT_EQ(UnpackDeviceIdentity(record, longer.data(), longer.size()), good.size());
  EXPECT_EQ(UnpackDeviceIdentity(record, good.data(), good[3] + 4u), good[3] + 4u);
  EXPECT_EQ(record.Name(), "MX40");
  // The record still held 0x5A from the unpack before, so zero here shows that a byte absent from
  // the form is cleared and no old value survives.
  EXPECT_EQ(record.bytes[tDeviceIDTag::kTrailingByte], 0);
}

TEST(DeviceIdentity, UnpackOfArbitraryBytesNeverLeavesTheRecord) {
  // Edited registry copies can hold anything; with the check byte made to fit, only the lengths
  // stand between them and the record's end.
  std::mt19937 random(17);
  // The fixed seed repeats the same series on each run, so a failing round can be reproduced.
  for (int round = 0; round < 5000; ++round) {
    std::vector<uint8_t> bytes(random() % 300);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    if (round % 2 && bytes.size() > 9) {
      // Lengths near the limits, often agreeing with L.
      size_t n = random() % 240, m = random() % 240;
      // The sum is cut to one byte: n = 200 and m = 100 give 326, stored as 70, which contradicts
      // the texts. Every third round is also off by one, so near misses are tried beside lengths
      // that agree.
      bytes[3] = static_cast<uint8_t>(n + m + 26 + (round % 3 == 0 ? 1 : 0));
      bytes[9] = static_cast<uint8_t>(n);
      if (28 + n < bytes.size()) bytes[28 + n] = static_cast<uint8_t>(m);
    }
    // These conditions are what FixCheckByte needs to stay inside the vector. Shorter inputs go in
    // unrepaired.
    if (bytes.size() >= 4 && bytes.size() >= bytes[3] + 4u && bytes[3] != 0) FixCheckByte(bytes);
    tDeviceIDTag record;
    size_t used = UnpackDeviceIdentity(record, bytes.data(), bytes.size());
    if (used == 0) {
      ASSERT_TRUE(record.IsAllZero());
      continue;
    }
    size_t n = record.bytes[tDeviceIDTag::kNameLength], m = record.bytes[tDeviceIDTag::kSecondTextLength];
    // An accepted record must have lengths that agree with L, which also keeps n + m at 229 or
    // less. That is why packing it again must succeed.
    ASSERT_EQ(record.bytes[tDeviceIDTag::kLength], n + m + 26);
    uint8_t packed[tDeviceIDTag::kPackedMax];
    ASSERT_EQ(PackDeviceIdentity(record, packed, sizeof packed), n + m + 33);
  }
}

// Adds nothing to the fixture, which supplies comm_, logger_ and settings_; it only gives these
// tests a suite of their own.
class IdentityExchange : public LoggerFixture {};

TEST_F(IdentityExchange, FillsTheRecordAndSwitchesToCrcBlocks) {
  SimulatedIdentity id = Identity("MX40-8", "serial 17");
  logger_.SetIdentityFrame(BuildIdentityFrame(id));
  tDeviceIDTag record;
  ASSERT_TRUE(comm_.ReadDeviceIdentity(record));
  tDeviceIDTag expected;
  // 0xF8 is the poll byte of the first exchange, so the expected record also states that no second
  // exchange was needed.
  std::vector<uint8_t> packed = Packed(id, 0xF8);
  ASSERT_NE(UnpackDeviceIdentity(expected, packed.data(), packed.size()), 0u);
  EXPECT_EQ(record, expected);
  // The fixed layout that clients copy byte for byte, at its literal offsets.
  const uint8_t* r = record.bytes.data();
  EXPECT_EQ(std::string(r, r + 3), "F6B");
  EXPECT_EQ(r[3], 6 + 9 + 26);
  EXPECT_EQ(r[4], 4);
  EXPECT_EQ(std::vector<uint8_t>(r + 5, r + 9), (std::vector<uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(r[9], 6);
  EXPECT_EQ(std::string(r + 10, r + 16), "MX40-8");
  // Each text has a fixed field of 230 bytes, zero after its end, so later fields keep their
  // offsets whatever the text lengths are. In the packed form they move with the texts.
  EXPECT_TRUE(std::all_of(r + 16, r + 240, [](uint8_t b) { return b == 0; }));
  // Numbers are stored low byte first: 123 is 7B 00, and 20260314 is 0x013525DA.
  EXPECT_EQ(std::vector<uint8_t>(r + 240, r + 246), (std::vector<uint8_t>{123, 0, 0xDA, 0x25, 0x35, 0x01}));
  EXPECT_EQ(r[246], 0xA0);
  EXPECT_EQ(r[257], 0xAB);
  EXPECT_EQ(r[258], 9);
  EXPECT_EQ(std::string(r + 259, r + 268), "serial 17");
  EXPECT_TRUE(std::all_of(r + 268, r + 489, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(r[489], packed[packed[3] + 3u]);
  EXPECT_EQ(r[490], 0x5A);
  EXPECT_EQ(r[491], 0xF8);
  EXPECT_EQ(r[492], 1);
  EXPECT_TRUE(record.HoldsDevice());
  EXPECT_EQ(comm_.DeviceFrameSize(), 4u);
  EXPECT_EQ(logger_.Lines(), std::vector<std::string>{"BC1"});
  EXPECT_EQ(comm_.BlockMode(), 1);
  EXPECT_TRUE(logger_.CrcMode());
}

TEST_F(IdentityExchange, BlockSwitchIsOptional) {
  logger_.SetIdentityFrame(BuildIdentityFrame(Identity("MX40", "")));
  logger_.SetSupportsCrc(false);
  tDeviceIDTag record;
  ASSERT_TRUE(comm_.ReadIdentity(record));
  EXPECT_EQ(comm_.BlockMode(), -1);  // refused: plain blocks

  // The setting must stop the command from being sent even though the logger would now accept it,
  // hence the empty list of lines.
  settings_.DisableAlternativeBlkCmds = true;
  logger_.SetSupportsCrc(true);
  logger_.ClearLog();
  ASSERT_TRUE(comm_.ReadIdentity(record));
  EXPECT_TRUE(logger_.Lines().empty());
  EXPECT_EQ(comm_.BlockMode(), -1);
}

TEST_F(IdentityExchange, ZeroLengthDeviceGetsFrameSizeFourAndNoSwitch) {
  logger_.SetIdentityFrame(qv::testing::ZeroLengthIdentityFrame());
  tDeviceIDTag record;
  ASSERT_TRUE(comm_.ReadIdentity(record));
  // The explicit count of 4 keeps the zero byte, at which the string would otherwise end.
  EXPECT_EQ(std::string(record.bytes.begin(), record.bytes.begin() + 4), std::string("F6B\0", 4));
  EXPECT_EQ(record.bytes[tDeviceIDTag::kFrameSize], 4);
  EXPECT_EQ(record.bytes[tDeviceIDTag::kPollByte], 0xF8);
  // The completion flag stays 0 although the read succeeds, so callers need HoldsDevice() to tell
  // this case from a full identity.
  EXPECT_EQ(record.bytes[tDeviceIDTag::kComplete], 0);
  EXPECT_FALSE(record.HoldsDevice());
  EXPECT_EQ(comm_.DeviceFrameSize(), 4u);
  EXPECT_TRUE(logger_.Lines().empty());
  EXPECT_EQ(Received(), "\xF7\xF8\xF8\xF8");
}

TEST_F(IdentityExchange, RetriesWithTheOtherPollByte) {
  SimulatedIdentity id = Identity("MX40", "");
  std::string frame = BuildIdentityFrame(id);
  {
    SCOPED_TRACE("check failure on the first try");
    Fault corrupt;
    corrupt.action = Fault::Action::Corrupt;
    corrupt.at_byte = 10;  // a frame byte of the first exchange
    corrupt.corrupt_mask = 0x01;
    logger_.AddFault(corrupt);
    logger_.SetIdentityFrame(frame);
    tDeviceIDTag record;
    ASSERT_TRUE(comm_.ReadIdentity(record));
    // The poll byte kept in the record tells which exchange succeeded: 0xF8 for the first, 0xF6
    // for the second.
    EXPECT_EQ(record.bytes[tDeviceIDTag::kPollByte], 0xF6);
    EXPECT_EQ(record.Name(), "MX40");
  }
  {
    SCOPED_TRACE("a device that only answers 0xF6");
    // The frame set in the block above is still in place; only the accepted poll byte changes.
    logger_.SetPollBytes(false, true);
    tDeviceIDTag record;
    ASSERT_TRUE(comm_.ReadIdentity(record));
    EXPECT_EQ(record.bytes[tDeviceIDTag::kPollByte], 0xF6);
    EXPECT_EQ(record.bytes[tDeviceIDTag::kComplete], 1);
  }
}

TEST_F(IdentityExchange, RefusesBadFramesWithAnEmptyRecord) {
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {{"name length 230", 9, 230}, {"second text length 230", 28 + 4, 230}, {"frame size 1", 4, 1}};
  for (const Case& c : cases) {
    std::string frame = BuildIdentityFrame(Identity("MX40", ""));
    std::vector<uint8_t> bytes(frame.begin(), frame.end());
    bytes[c.offset] = c.value;
    // With the check byte repaired, the refusal has to come from the edited field and not from a
    // failed check.
    FixCheckByte(bytes);
    logger_.SetIdentityFrame(std::string(bytes.begin(), bytes.end()));
    tDeviceIDTag record;
    record.bytes.fill(0x77);
    EXPECT_FALSE(comm_.ReadIdentity(record)) << c.what;
    EXPECT_TRUE(record.IsAllZero()) << c.what;
  }
  // A silent device: both exchanges fail at their first byte.
  logger_.SetSilent(true);
  logger_.ClearLog();
  tDeviceIDTag record;
  EXPECT_FALSE(comm_.ReadIdentity(record));
  EXPECT_EQ(Received(), "\xF7\xF7");
}

// The older devices answer every byte from a fixed table.
std::array<int, 256> OlderDevice(char model) {
  // The index is the byte sent to the device. The entries are int so that -1, which no answer byte
  // can equal, has a place beside the real answers. Model 'B' matches neither branch and keeps a
  // table of zeros.
  std::array<int, 256> table;
  table.fill(0);
  if (model == 'C') {
    table[0xDD] = 1;
    table[0x0E] = -1;
  }
  if (model == 'A' || model == 'x') {
    table[0xAC] = '2';
    table[0xAD] = '.';
    table[0xAE] = '4';
    table[0xF5] = 0xF5;
    // This entry is the only difference between 'A' and 'x', so the refusal of 'x' shows that
    // recognition depends on it.
    if (model == 'A') table[0xE6] = -1;
  }
  return table;
}

TEST_F(IdentityExchange, RecognisesTheOlderSerialModels) {
  struct Case {
    char model;
    const char* name;
    uint16_t version;
    uint32_t date;
  };
  const Case cases[] = {{'B', "KT70-Set V1.0", 100, 19930913},
                        {'C', "RS55mQ V1.0", 100, 19950517},
                        {'A', "Tarnovo-Set V2.4", 240, 19930106}};
  for (const Case& c : cases) {
    logger_.SetLegacyAnswers(OlderDevice(c.model));
    tDeviceIDTag record;
    ASSERT_TRUE(comm_.ReadDeviceIdentity(record)) << c.name;
    EXPECT_EQ(record.Name(), c.name);
    EXPECT_EQ(record.bytes[tDeviceIDTag::kNameLength], std::strlen(c.name));
    EXPECT_EQ(record.Version(), c.version);
    EXPECT_EQ(record.Date(), c.date);
    EXPECT_EQ(record.bytes[tDeviceIDTag::kFrameSize], 2);
    // These models give a frame size of 2 and no completion flag, unlike a full identity exchange.
    EXPECT_EQ(record.bytes[tDeviceIDTag::kComplete], 0);
    EXPECT_EQ(comm_.DeviceFrameSize(), 2u);
  }
  // Answers unlike any of the models.
  logger_.SetLegacyAnswers(OlderDevice('x'));
  tDeviceIDTag record;
  EXPECT_FALSE(comm_.ReadDeviceIdentity(record));
  EXPECT_TRUE(record.IsAllZero());
}

TEST_F(IdentityExchange, OlderModelsAreProbedOnlyAt9600Baud) {
  // The test above recognises this same table, so the failure here comes from the changed baud
  // rate.
  logger_.SetLegacyAnswers(OlderDevice('B'));
  comm_.Close();
  Open(",19200,n,8,1");
  logger_.ClearLog();
  tDeviceIDTag record;
  EXPECT_FALSE(comm_.ReadDeviceIdentity(record));
  EXPECT_EQ(Received(), "\xF7\xF7");  // the two identity exchanges, no probe
}

}  // namespace
}  // namespace qv
