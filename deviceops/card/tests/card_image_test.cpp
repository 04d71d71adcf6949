/*
 * Turns parameter texts into whole card images in memory and compares the values at fixed offsets
 * with numbers worked out from the input lines. Build joins the lines and hands them to BuildText,
 * which stores the text in a scratch file and returns the image in decoded form. The raw card
 * stays in card_ for checks of its size, its reserve and what a failed build leaves behind. The
 * clipping, hex parsing and sector padding helpers are also called directly.
 */
#include "deviceops/card/card_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/safe_file.h"
#include "testing/card_image_decoder.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

using testing::DecodedCardImage;
using testing::MemoryCardFile;

class CardImageTest : public ::testing::Test {
 protected:
  // Builds from a parameter text (lines joined with CR LF, "[Parameters]" put first) and decodes
  // the image.
  DecodedCardImage Build(const std::vector<std::string>& lines, int expected = 1) {
    // A line such as "[ExParameters]" in the list opens another section, and the lines after it
    // belong to that one.
    std::string text = "[Parameters]\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    return BuildText(text, expected);
  }
  DecodedCardImage BuildText(const std::string& text, int expected = 1) {
    DecodedCardImage image;
    EXPECT_TRUE(testing::BuildCardImageFromText(scratch_.File("DEVICE.P01"), text, expected, card_, image)) << text;
    return image;
  }

  testing::ScratchDirectory scratch_;
  // Holds the card of the latest build, so checks on it must come before the next call of Build.
  MemoryCardFile card_;
};

TEST_F(CardImageTest, LayoutWithoutAndWithADocument) {
  DecodedCardImage image = Build({"SamplingRate=1"});
  EXPECT_EQ(image.magic, 0xB2817F34u);
  // Each part starts on a sector boundary. The 396 bytes of settings fit the sector at 512, and
  // the 3020 bytes of recording parameters need six sectors from 1024, which puts the pointer
  // sector at 4096 and the end at 4608.
  EXPECT_EQ(image.document_length, 0u);
  EXPECT_EQ(image.settings_offset, 512u);
  EXPECT_EQ(image.recording_offset, 1024u);
  EXPECT_EQ(image.pointer_offset, 4096u);
  EXPECT_EQ(image.settings_length, 396u);
  EXPECT_EQ(image.recording_length, 3020u);
  EXPECT_EQ(image.block_words, 0x1000);
  EXPECT_EQ(image.pointer, std::string(512, '\0'));
  EXPECT_EQ(card_.bytes.size(), 4608u);
  EXPECT_EQ(image.settings.substr(0, 2), std::string("\x00\x02", 2));
  EXPECT_EQ(image.Recording16(0), 0x0200);

  std::string document(1000, '\0');
  // A period of 251 does not divide the sector size, so sectors that are swapped or repeated would
  // show.
  for (size_t i = 0; i < document.size(); ++i) document[i] = static_cast<char>(i % 251);
  ASSERT_TRUE(ReplaceFileContents(scratch_.File("DEVICE.P02"), document));
  image = Build({"FileName=/home/me/run.krx", "FileData=" + scratch_.File("DEVICE.P02"), "DevNo=2",
                 "SamplingRate=1"});
  EXPECT_EQ(image.document_offset, 512u);
  // A 512-byte header and 1000 bytes of content take three sectors, so everything behind them
  // moves by 1536: the settings from 512 to 2048 and the pointer sector from 4096 to 5632.
  EXPECT_EQ(image.document_length, 1512u);
  EXPECT_EQ(image.settings_offset, 2048u);
  EXPECT_EQ(image.recording_offset, 2560u);
  EXPECT_EQ(image.pointer_offset, 5632u);
  EXPECT_EQ(image.document_magic, 0x63BF2A48u);
  EXPECT_EQ(image.document_name, "/home/me/run.krx");
  EXPECT_EQ(image.device_index, 2u);
  EXPECT_EQ(image.document, document);
  // The last document sector is filled with zeros.
  EXPECT_EQ(card_.bytes.substr(1024 + 1000, 24), std::string(24, '\0'));

  // A name of 260 characters or more leaves the name field empty; a missing copy, no block.
  image = Build({"FileName=" + std::string(260, 'n'), "FileData=" + scratch_.File("DEVICE.P02"), "SamplingRate=1"});
  EXPECT_EQ(image.document_name, "");
  image = Build({"FileData=" + scratch_.File("missing.P02"), "SamplingRate=1"});
  EXPECT_EQ(image.document_length, 0u);
  EXPECT_EQ(image.settings_offset, 512u);
}

TEST_F(CardImageTest, IdentifierAndTime) {
  std::set<std::array<uint8_t, 16>> guids;
  for (int i = 0; i < 3; ++i) {
    const DecodedCardImage image = Build({"SamplingRate=1"});
    EXPECT_NE(image.guid, (std::array<uint8_t, 16>{}));
    guids.insert(image.guid);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The file time counts steps of 100 ns from the year 1601; 11644473600 is the number of
    // seconds from there to the Unix epoch.
    const double seconds = double(image.file_time) / 1e7 - 11644473600.0;
    EXPECT_NEAR(seconds, std::chrono::duration<double>(now).count(), 2.0);
  }
  EXPECT_EQ(guids.size(), 3u);
  CardGuid guid;
  // The first three groups of a GUID are stored low byte first, so 33 22 11 00 prints as 00112233.
  // The last eight bytes print in stored order.
  guid.bytes = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(guid.RegistryText(), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
}

TEST_F(CardImageTest, TimingAndAnalogMasks) {
  struct Case {
    std::vector<std::string> lines;
    uint32_t base;
    uint16_t divider, used, fast, slow;
  };
  // Base times divider is the sampling interval in microseconds: 250 * 40 for 0.01 and 125000 * 8
  // for 1. Once an input is fast or slow the base is fixed at 250. In the masks bit n stands for
  // input n, and channel 32 is input 0. In the third case the slow mask 12 joins bit 2, from
  // SlowRec=34, with bit 3, from the unlisted input 3.
  const std::vector<Case> cases = {
      {{"SamplingRate=0.01", "AnalogIn0=1", "FastRec=32"}, 250, 40, 1, 1, 0},
      {{"SamplingRate=1"}, 125000, 8, 0, 0, 0},
      // Used but listed nowhere: slow.
      {{"SamplingRate=0.01", "AnalogIn0=1", "AnalogIn3=1", "FastRec=32", "SlowRec=34"}, 250, 40, 9, 1, 12},
      // Every used input is processed: none is fast or slow, the second formula applies.
      {{"SamplingRate=0.0005", "AnalogIn0=1", "FastRec=32"}, 500, 1, 1, 0, 0},
      // A suppression duration processes its input.
      {{"SamplingRate=0.01", "AnalogIn0=1", "AnalogIn1=1", "FastRec=32,33", "[ExParameters]",
        "AnalogInSuppressionDurationCount=2", "AnalogInSuppressionDuration1=5"},
       250, 40, 3, 1, 0},
  };
  for (const Case& c : cases) {
    const DecodedCardImage image = Build(c.lines);
    EXPECT_EQ(image.Recording32(4), c.base) << c.lines[0];
    EXPECT_EQ(image.Recording16(8), c.divider) << c.lines[0];
    EXPECT_EQ(image.Recording16(532), c.used) << c.lines[0];
    EXPECT_EQ(image.Recording16(534), c.fast) << c.lines[0];
    EXPECT_EQ(image.Recording16(536), c.slow) << c.lines[0];
  }
}

TEST_F(CardImageTest, RatesAndChannelLists) {
  DecodedCardImage image = Build({"SamplingRate=1", "RateRatio=4.5", "FastRec=32,96", "SlowRec=33"});
  // A ratio of 4.5 is rounded up to 5.
  EXPECT_EQ(image.Recording16(10), 5);
  EXPECT_EQ(image.Recording16(12), 10);  // no calculation cycle: 10 ms
  // The channel lists follow each other as 16-bit numbers, each ended by a 0: 32, 96, 0, then 33,
  // 0. A reader finds the slow list only by passing the end of the fast one.
  EXPECT_EQ(image.recording.substr(16, 12), std::string("\x20\x00\x60\x00\x00\x00\x21\x00\x00\x00\x00\x00", 12));
  image = Build({"SamplingRate=1", "[ExParameters]", "CalcCycleTime=25"});
  EXPECT_EQ(image.Recording16(12), 25);
}

TEST_F(CardImageTest, DigitalInputs) {
  const DecodedCardImage image = Build({"SamplingRate=1", "DigitalInCount=5", "DigitalIn0=1,96,1,1,0,0",
                                        "DigitalIn1=2,97", "DigitalIn2=0", "DigitalIn3=1,99,100,8,1,2",
                                        "DigitalIn4=1,100,1e-12,1,1,0", "SlowRec=99"});
  // Records are 12 bytes long, so input n starts at 538 + 12 * n. Five of them end at 598, where
  // the first CAN bus begins.
  const std::string record0 = image.recording.substr(538, 12);
  EXPECT_EQ(record0[0], 1);
  EXPECT_EQ(record0[1], 1);
  EXPECT_EQ(LoadLE16(record0.data() + 2), 2000);
  EXPECT_EQ(LoadLE16(record0.data() + 4), 0);
  EXPECT_EQ(LoadLE32(record0.data() + 6), 2000000u);
  EXPECT_EQ(LoadLE16(record0.data() + 10), 153);
  // Mode 2 fills only the first byte, and an input that is off leaves its record zero. Neither
  // moves the inputs after it.
  EXPECT_EQ(image.recording.substr(550, 12), std::string("\x02") + std::string(11, '\0'));
  EXPECT_EQ(image.recording.substr(562, 12), std::string(12, '\0'));
  // Input 3: the prescaler is 1 whatever the line says; falling edge and slow only.
  const std::string record3 = image.recording.substr(574, 12);
  // The cast is needed where char is signed: 0x82 would otherwise compare as a negative number.
  EXPECT_EQ(static_cast<uint8_t>(record3[1]), 0x82);
  EXPECT_EQ(LoadLE16(record3.data() + 2), 16000);
  EXPECT_EQ(LoadLE16(record3.data() + 4), 0);
  EXPECT_EQ(LoadLE32(record3.data() + 6), 160000u);
  // Input 4: even the slowest clock overflows the limit; the count stops at 2^31 - 1.
  const std::string record4 = image.recording.substr(586, 12);
  EXPECT_EQ(LoadLE16(record4.data() + 2), 500);
  EXPECT_EQ(LoadLE32(record4.data() + 6), 2147483647u);
}

TEST_F(CardImageTest, CanBuses) {
  std::vector<std::string> lines = {"SamplingRate=1", "CAN0Baudrate=500000", "CAN0FrameCount=20",
                                    "CAN0Frame0=S,1a2,8,R,300", "CAN0Frame1=X,1abcdef,4,T"};
  // The frame numbers are read as hexadecimal, so frame 15, written as "15", is expected as 0x15
  // below.
  for (int f = 2; f < 20; ++f) lines.push_back("CAN0Frame" + std::to_string(f) + "=S," + std::to_string(f) + ",2,R");
  lines.insert(lines.end(), {"[CAN]", "CAN0Frame0=Engine", "CAN0Frame1=Gear", "CAN0Frame16=Beyond", "[ExParameters]",
                             "Can0FrameRequestCount=2", "Can0FrameRequest0=Gear", "Can0FrameRequest1=engine"});
  DecodedCardImage image = Build(lines);
  // A bus takes 98 bytes: two for the bus itself and six for each of 16 frames. The test lists 20
  // frames, and the last four have no place.
  const std::string bus0 = image.recording.substr(598, 98);
  EXPECT_EQ(bus0[0], 1);
  EXPECT_EQ(bus0[1], 62);
  EXPECT_EQ(LoadLE32(bus0.data() + 2), 0x1A2u);
  EXPECT_EQ(bus0[6], 8);
  EXPECT_EQ(bus0[7], 1);
  // Bit 31 marks the extended identifier of an X frame; the S frame above is stored without it.
  EXPECT_EQ(LoadLE32(bus0.data() + 8), 0x81ABCDEFu);
  EXPECT_EQ(bus0[12], 4);
  EXPECT_EQ(bus0[13], 2 | 4);  // transmitted, requested (the names match with regard to case)
  // A request count far beyond the lines costs no more than the lines; a request without its line
  // asks for the first frame without a name (frame 2).
  *std::find(lines.begin(), lines.end(), "Can0FrameRequestCount=2") = "Can0FrameRequestCount=2147483647";
  std::string requested = bus0;
  // Frame 2 starts at 2 + 6 * 2 = 14 and its flags are the last of its six bytes, at 19.
  requested[2 + 6 * 2 + 5] |= 4;
  EXPECT_EQ(Build(lines).recording.substr(598, 98), requested);
  EXPECT_EQ(LoadLE32(bus0.data() + 2 + 15 * 6), 0x15u);
  EXPECT_EQ(image.recording.substr(696, 98), std::string(98, '\0'));  // bus 1 has no baud rate
  // The byte is 1000000 / baud - 1 held within 0..255: 125000 gives 7, 1000 would give 999 and
  // stops at 255, and 2000000 would fall below 0 and stays at 0.
  for (const auto& [baud, byte] : {std::pair{125000, 7}, {1000, 255}, {2000000, 0}}) {
    image = Build({"SamplingRate=1", "CAN1Baudrate=" + std::to_string(baud), "CAN1SamplePoint=80"});
    EXPECT_EQ(image.Recording8(696), byte) << baud;
    EXPECT_EQ(image.Recording8(697), 80);
  }
}

TEST_F(CardImageTest, ClipLinearRangeBranches) {
  struct Case {
    double a, b;
    bool ok;
    double X1, Y1, X2, Y2;
  };
  // The line is y = a * x + b over x from 0 to 100, cut to y from 0 to 200. For a = 4 and b = -100
  // it meets 0 at x = 25 and 200 at x = 75. The first and last cases show that all four outputs
  // are filled even when the result is false.
  const Case cases[] = {
      {1e-9, 7, false, 0, 7, 100, 7},         // flat
      {1, 10, true, 0, 10, 100, 110},         // both inside
      {1, 10, true, 0, 10, 100, 110},         // (repeated with a high limit below)
      {-2, 150, true, 0, 150, 75, 0},         // y1 inside, y2 below
      {2, 100, true, 0, 100, 50, 200},        // y1 inside, y2 above
      {2, -50, true, 25, 0, 100, 150},        // y1 below, y2 inside
      {-1, 250, true, 50, 200, 100, 150},     // y1 above, y2 inside
      {4, -100, true, 25, 0, 75, 200},        // below to above
      {-4, 300, true, 25, 200, 75, 0},        // above to below
      {1, 500, false, 0, 0, 100, 200},        // both above
  };
  for (const Case& c : cases) {
    double X1, Y1, X2, Y2;
    EXPECT_EQ(ClipLinearRange(c.a, c.b, 0, 100, 0, 200, X1, Y1, X2, Y2), c.ok) << c.a << " " << c.b;
    EXPECT_DOUBLE_EQ(X1, c.X1);
    EXPECT_DOUBLE_EQ(Y1, c.Y1);
    EXPECT_DOUBLE_EQ(X2, c.X2);
    EXPECT_DOUBLE_EQ(Y2, c.Y2);
  }
}

TEST_F(CardImageTest, AnalogOutputsAndLogic) {
  const DecodedCardImage image =
      Build({"SamplingRate=1", "AnalogOutCount=3", "AnalogOut0=1,33,0,0,65535,5", "AnalogOut1=0,34,0,0,1,1",
             "AnalogOut2=1,35,0,0,65535,10", "LogicInCount=3", "LogicIn0=0,1,2", "LogicIn1=128,1,7",
             "LogicIn2=129,8,-1", "LogicOutCount=1", "LogicOut0=130,3,4"});
  // 0..5 V over the raw range: 0..4000 converter steps.
  EXPECT_EQ(image.recording.substr(794, 10), std::string("\x21\x00\x00\x00\x00\x00\xFF\xFF\xA0\x0F", 10));
  // An output that is switched off keeps its place as ten zero bytes, so output 2 is still found
  // at 814.
  EXPECT_EQ(image.recording.substr(804, 10), std::string(10, '\0'));
  // 0..10 V is cut where 4095 steps are reached.
  EXPECT_EQ(image.Recording16(814), 35);
  // At 800 steps per volt, 10 V would need 8000 steps, so the line ends at the raw value where it
  // reaches 4095, a little over half of the range.
  EXPECT_EQ(image.Recording16(816 + 4), ClampU16(4095.0 / 8000.0 * 65535.0));
  EXPECT_EQ(image.Recording16(816 + 6), 4095);
  // Unlike analog outputs, logic lines close up: the line with channel 0 gives no record and the
  // one for channel 128 comes first. The operands 8 and -1 both end up as 0.
  EXPECT_EQ(image.recording.substr(874, 12), std::string("\x80\x00\x43\x00\x4F\x00\x81\x00\x00\x00\x00\x00", 12));
  EXPECT_EQ(image.recording.substr(892, 6), std::string("\x82\x00\x46\x00\x48\x00", 6));
  // Counts far beyond the lines (a parameter block may add them to a device without logic lines)
  // cost no more than the lines.
  const DecodedCardImage huge = Build({"SamplingRate=1", "LogicInCount=2147483647", "LogicIn1=128,1,7",
                                       "LogicIn2=129,8,-1", "LogicOutCount=2147483647", "LogicOut0=130,3,4"});
  EXPECT_EQ(huge.recording.substr(874, 12), image.recording.substr(874, 12));
  EXPECT_EQ(huge.recording.substr(892, 6), image.recording.substr(892, 6));
}

TEST_F(CardImageTest, Multiplexer) {
  DecodedCardImage image = Build({"SamplingRate=1", "AnalogIn2=1", "[ExParameters]", "AnalogInMpx2=20 ff ff 21",
                                  "MpxMode=1", "MpxAddress=3", "MpxOverlay=1",
                                  "MpxCode=01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12"});
  EXPECT_EQ(image.Recording8(910), 1);
  EXPECT_EQ(image.Recording8(911), 3);
  EXPECT_EQ(image.Recording16(912), 0x0005);  // overlay or the multiplexed input 2
  // 18 code bytes are given and 16 kept. The zero at 930 shows that the others do not run into
  // what follows.
  EXPECT_EQ(image.recording.substr(914, 16), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16));
  EXPECT_EQ(image.Recording16(930), 0);
  for (const char* wrong : {"MpxMode=3", "MpxAddress=8"}) {
    image = Build({"SamplingRate=1", "[ExParameters]", wrong, "MpxMode=1", "MpxCode=01"});
    // A mode or address out of range leaves the whole 20-byte block zero, but the build still
    // succeeds.
    EXPECT_EQ(image.recording.substr(910, 20), std::string(20, '\0')) << wrong;
  }
  uint8_t bytes[4] = {};
  // Spaces and commas both separate, and either letter case is read. The limit of 2 stops before
  // c3, so the third byte keeps its 0.
  EXPECT_EQ(ParseHexBytes("a1 B2,c3", bytes, 2), 2u);
  EXPECT_EQ(bytes[0], 0xA1);
  EXPECT_EQ(bytes[1], 0xB2);
  EXPECT_EQ(bytes[2], 0);
}

TEST_F(CardImageTest, RecordControl) {
  DecodedCardImage image = Build({"SamplingRate=1", "RecControlFlags=1", "RecSize=0", "MultipleSegments=0",
                                  "StartTriggerMode=1", "StopTimer=2.5"});
  EXPECT_EQ(image.segment_setting, 1u);
  // A RecSize of 0 means no limit: the ring size and the reserve both become the largest 32-bit
  // number.
  EXPECT_EQ(image.ring_size, 0xFFFFFFFFu);
  EXPECT_EQ(image.recording_flags, 5);
  EXPECT_EQ(card_.reserved, 0xFFFFFFFFu);
  EXPECT_EQ(image.Settings32(392), 2500u);
  EXPECT_EQ(image.Settings16(2), 1);
  // The ring size counts blocks of 0x1000 words, or 8192 bytes: 20000 bytes hold 2 whole blocks,
  // and 1 byte is raised to the minimum of 1. The reserve keeps the size in bytes.
  for (const auto& [size, ring] : {std::pair{20000u, 2u}, {1u, 1u}}) {
    image = Build({"SamplingRate=1", "RecControlFlags=1", "RecSize=" + std::to_string(size), "MultipleSegments=2"});
    EXPECT_EQ(image.ring_size, ring);
    EXPECT_EQ(image.segment_setting, 0xFFFFFFFFu);
    EXPECT_EQ(card_.reserved, size);
  }
  // Without the first control flag a RecSize does not make a ring.
  image = Build({"SamplingRate=1", "RecSize=20000"});
  EXPECT_EQ(image.segment_setting, 1u);
  EXPECT_EQ(image.ring_size, 0xFFFFFFFFu);
  struct Case {
    int flags;
    uint16_t control;
  };
  const Case cases[] = {{8, 0x07}, {12, 0x85}, {0x10, 0x19}, {2, 0x41}, {0x24, 0x181}};
  for (const Case& c : cases) {
    image = Build({"SamplingRate=1", "RecControlFlags=" + std::to_string(c.flags)});
    // The same control word is stored in the settings and in the recording parameters, so the two
    // places must change together.
    EXPECT_EQ(image.Settings16(2), c.control) << c.flags;
    EXPECT_EQ(image.Recording16(14), c.control) << c.flags;
  }
}

TEST_F(CardImageTest, SerialModeAndGps) {
  DecodedCardImage image = Build({"SamplingRate=1", "[ExParameters]", "SerialMode=1"});
  EXPECT_EQ(image.Settings16(376), 1);
  EXPECT_EQ(image.Settings32(378), 4800u);
  EXPECT_EQ(image.Settings16(382), 1);
  EXPECT_EQ(image.Settings16(384), 5);
  EXPECT_EQ(image.Settings16(386), 4);
  EXPECT_EQ(image.Settings16(390), 0);
  image = Build({"SamplingRate=1", "[ExParameters]", "SerialMode=0", "GPSBaudrate=9600"});
  // With the serial mode off the baud rate is ignored and all 16 bytes stay zero, up to the stop
  // timer at 392.
  EXPECT_EQ(image.settings.substr(376, 16), std::string(16, '\0'));
}

TEST_F(CardImageTest, WhatCannotBeGivenToTheLoggerFailsTheBuild) {
  const std::vector<std::vector<std::string>> cases = {
      {"SamplingRate=20", "AnalogIn0=1", "FastRec=32"},  // divider 80000
      {"SamplingRate=0", "AnalogIn0=1", "FastRec=32"},   // divider 0
      {"SamplingRate=0"},                                // an interval of 0
      {"SamplingRate=1", "DigitalInCount=6", "DigitalIn5=1,101,1,1,0,0"},
      {"SamplingRate=1", "AnalogOutCount=9", "AnalogOut8=1,33,0,0,65535,5"},
      {"SamplingRate=1", "LogicInCount=4", "LogicIn0=1,1,1", "LogicIn1=2,1,1", "LogicIn2=3,1,1", "LogicIn3=4,1,1"},
      {"SamplingRate=1", "LogicOutCount=4", "LogicOut0=1,1,1", "LogicOut1=2,1,1", "LogicOut2=3,1,1",
       "LogicOut3=4,1,1"},
  };
  for (const auto& lines : cases) {
    Build(lines, 0);
    // The limits are checked before the first write, so a refused configuration leaves the card
    // untouched.
    EXPECT_TRUE(card_.bytes.empty()) << lines.back();
  }
  // Excess lines that give no record are no reason to fail.
  Build({"SamplingRate=1", "DigitalInCount=6", "DigitalIn5=0", "AnalogOutCount=9", "AnalogOut8=0"});
  std::string list = "FastRec=1";
  for (int i = 1; i < 255; ++i) list += ",1";
  // 255 fast channels, one slow channel and two end marks are 258 entries of two bytes. From
  // offset 16 they reach exactly to 532, where the analog masks begin, so one more entry must
  // fail.
  Build({"SamplingRate=1", list, "SlowRec=2"});  // 255 + 0 + 1 + 0 entries fit
  Build({"SamplingRate=1", list + ",1", "SlowRec=2"}, 0);
}

TEST_F(CardImageTest, MissingParametersFailTheBuild) {
  card_ = MemoryCardFile();
  EXPECT_EQ(BuildCardConfiguration(card_, scratch_.File("missing.P01")), 0);
  // The rate counts only under [Parameters], whose name is matched without regard to case, as the
  // last build shows.
  BuildText("[ExParameters]\r\nSamplingRate=1\r\n", 0);
  BuildText("", 0);
  EXPECT_TRUE(card_.bytes.empty());
  BuildText("[parameters]\r\nSamplingRate=1\r\n", 1);
}

TEST_F(CardImageTest, FailedWritesFailTheBuildAFailedReserveDoesNot) {
  const std::string path = scratch_.File("DEVICE.P01");
  ASSERT_TRUE(ReplaceFileContents(path, "[Parameters]\r\nSamplingRate=1\r\n"));
  // Lets 0 to 4 writes through before the next one fails. Each of these builds must fail, so a
  // full one needs at least five writes, and the reserve is not tried until they have all
  // succeeded.
  for (int writes = 0; writes < 5; ++writes) {
    card_ = MemoryCardFile();
    card_.writes_left = writes;
    EXPECT_EQ(BuildCardConfiguration(card_, path), 0) << writes;
    EXPECT_FALSE(card_.reserved.has_value());
  }
  // A card file larger than the new recording size (or too little free space) keeps its size.
  card_ = MemoryCardFile();
  card_.reserve_succeeds = false;
  EXPECT_NE(BuildCardConfiguration(card_, path), 0);
  EXPECT_TRUE(card_.reserved.has_value());
}

TEST_F(CardImageTest, SectorWritesPadTheRest) {
  MemoryCardFile card;
  const std::string data(700, 'd');
  ASSERT_TRUE(WriteCardSectors(card, data.data(), 700));
  // 700 bytes take two sectors, and the missing 324 bytes are written as zeros.
  EXPECT_EQ(card.bytes, data + std::string(324, '\0'));
  card = MemoryCardFile();
  ASSERT_TRUE(WriteCardSectors(card, data.data(), 100));
  // Only the given length is taken from the buffer: after 100 bytes come 412 zeros and not the
  // rest of the data.
  EXPECT_EQ(card.bytes, data.substr(0, 100) + std::string(412, '\0'));
}

}  // namespace
}  // namespace qv
