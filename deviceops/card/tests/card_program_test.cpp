/*
 * Checks the byte program, the tables and the constant area that a card image gets from a
 * parameter text. A test lists parameter lines, Build turns them into a decoded image, and Steps
 * renders the program as hex steps parted by bars, which are compared with literal text. Skips are
 * checked for landing on a step before the text is compared. In the expected text, channel numbers
 * and constants are words with the low byte first, so channel 256 reads 00 01.
 */
#include "deviceops/card/card_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deviceops/card/card_image.h"
#include "platform/safe_file.h"
#include "testing/card_image_decoder.h"
#include "testing/card_program_disassembler.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

using testing::CardStepText;
using testing::DecodedCardImage;

class CardProgramTest : public ::testing::Test {
 protected:
  // The image of a parameter text whose "[Parameters]" lines come first; SamplingRate=1 is added.
  DecodedCardImage Build(const std::vector<std::string>& lines, int expected = 1) {
    // The lines continue the "[Parameters]" section until one of them opens another, so parameter
    // lines must stand before "[ExParameters]" or "[Input]" in a caller's list.
    std::string text = "[Parameters]\r\nSamplingRate=1\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    testing::MemoryCardFile card;
    DecodedCardImage image;
    // EXPECT rather than ASSERT, because an ASSERT needs a function returning void. The build's
    // outcome is compared with expected, so a text that must be refused passes 0, and such callers
    // ignore the returned image.
    EXPECT_TRUE(testing::BuildCardImageFromText(scratch_.File("DEVICE.P01"), text, expected, card, image)) << text;
    return image;
  }
  // The program's steps as text, after checking that every skip lands on a step.
  std::string Steps(const DecodedCardImage& image) {
    EXPECT_TRUE(testing::CardSkipsLandOnSteps(image.Program())) << CardStepText(image.Program());
    // The text stops at the first end step: a padded program ends in two zero bytes but still
    // shows a single 00.
    return CardStepText(image.Program());
  }

  // A bus with one received frame of the given length and one transmitted frame (frames 0 and 1).
  static std::vector<std::string> Bus(int frame_length = 8) {
    // Frames 0 and 1 are received and frame 2 is transmitted, so input signals below name frame 0
    // or 1 in their second field and output signals name frame 2.
    return {"CAN0Baudrate=500000", "CAN0FrameCount=3", "CAN0Frame0=S,100," + std::to_string(frame_length) + ",R,0",
            "CAN0Frame1=S,101,4,R,7", "CAN0Frame2=S,200,4,T"};
  }
  static std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  // Each test runs on a new fixture and so has its own directory; repeated builds within one test
  // use the same file name in it.
  testing::ScratchDirectory scratch_;
};

TEST_F(CardProgramTest, AnEmptyProgram) {
  const DecodedCardImage image = Build({});
  // The end byte plus one byte of padding, since a program has an even length.
  EXPECT_EQ(image.Program(), std::string(2, '\0'));
  EXPECT_EQ(image.Tables(), std::string(10, '\0'));
  EXPECT_EQ(image.Recording16(968), 20);
  EXPECT_EQ(image.Recording16(970), 0);
  EXPECT_EQ(image.Recording16(0), 0x0200);
}

TEST_F(CardProgramTest, ConditioningAndDigitalReads) {
  const DecodedCardImage image =
      Build({"AnalogIn3=1", "AnalogIn5=1", "DigitalInCount=2", "DigitalIn1=2,97", "[ExParameters]",
             "AnalogInSuppressionDurationCount=6", "AnalogInSuppressionDuration3=1",
             "AnalogInSuppressionDuration5=1"});
  // DigitalInCount is 2 but only DigitalIn1 has a line, so input 0 adds no step. Channel 97
  // appears as 61 00.
  EXPECT_EQ(Steps(image), "11 0b 01 03|11 0b 01 05|11 11 01 01|e9 61 00|00");
}

TEST_F(CardProgramTest, CanInputs) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string steps;
  };
  // Whole bytes are addressed from 1: bit 8 is byte 02 and the word at bit 16 starts at 03. Other
  // fields give the start bit plus 8, then the width: 12 bits at bit 4 read 0c 0c. The word after
  // 0b is the number of bytes skipped behind it, so 07 covers a 4-byte read and a 3-byte store.
  // Adding a step inside a skipped range must raise that word.
  const std::vector<Case> cases = {
      {"a byte at bit 8", With(Bus(), {"CAN0InChanCount=1", "CAN0InChan0=256,0,0,8,8,0,0,0,0"}),
       "c0 00 00|11 10 03 00 00 00|0b 07 00|11 0c 01 02|e9 00 01|00"},
      {"12 bits at bit 4", With(Bus(), {"CAN0InChanCount=1", "CAN0InChan0=256,0,0,4,12,0,0,0,0"}),
       "c0 00 00|11 10 03 00 00 00|0b 07 00|1c 12 0c 0c|e9 00 01|00"},
      {"a word", With(Bus(), {"CAN0InChanCount=1", "CAN0InChan0=256,0,0,16,16,0,0,0,0"}),
       "c0 00 00|11 10 03 00 00 00|0b 07 00|11 0d 01 03|e9 00 01|00"},
      {"signed", With(Bus(), {"CAN0InChanCount=1", "CAN0InChan0=256,0,2,8,8,0,0,0,0"}),
       "c0 00 00|11 10 03 00 00 00|0b 0b 00|1c 92 10 08|81 00 80|54|e9 00 01|00"},
      // Motorola in a frame of 4 bytes: the start bit moves by 32, the toggle counts in the block.
      {"Motorola", With(Bus(4), {"CAN0InChanCount=2", "CAN0InChan0=256,0,1,8,8,0,0,0,0",
                                 "CAN0InChan1=257,0,1,20,4,0,0,0,0"}),
       "c0 00 00|11 10 03 00 00 00|0b 10 00|10 00|11 0c 01 06|e9 00 01|1c 12 3c 04|e9 01 01|00"},
      // Two frames: the first block's word counts up to the second frame's test.
      {"two frames", With(Bus(), {"CAN0InChanCount=2", "CAN0InChan0=256,0,0,8,8,0,0,0,0",
                                  "CAN0InChan1=257,1,0,0,8,0,0,0,0"}),
       "c0 00 00|11 10 03 00 00 00|0b 07 00|11 0c 01 02|e9 00 01|11 10 03 01 07 00|0b 07 00|11 0c 01 01|e9 01 01|00"},
      {"multiplexed", With(Bus(), {"CAN0InChanCount=1", "CAN0InChan0=256,0,0,8,8,0,0,4,3"}),
       "c0 00 00|11 10 03 00 00 00|0b 12 00|1c 12 08 04|81 03 00|2c|0b 07 00|11 0c 01 02|e9 00 01|00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Steps(Build(c.lines)), c.steps) << c.name;
}

TEST_F(CardProgramTest, AMultiplexedSignalInTheOtherByteOrderStaysSelfContained) {
  // Multiplexer in Intel order, its signal in Motorola order, then an Intel signal of the same
  // frame: the toggles around the signal lie inside the skipped range, so the logger is back in
  // Intel order for the next line whether or not the multiplexer value matched.
  const DecodedCardImage image = Build(With(Bus(4), {"CAN0InChanCount=2", "CAN0InChan0=256,0,1,8,8,0,0,4,3",
                                                     "CAN0InChan1=257,0,0,16,8,0,0,0,0"}));
  // The outer skip 1d is 29 bytes: 11 for the multiplexer test with its own skip, 11 for the
  // Motorola signal including both toggles, and 7 for the Intel signal. The inner skip 0b covers
  // just the middle 11.
  EXPECT_EQ(Steps(image),
            "c0 00 00|11 10 03 00 00 00|0b 1d 00|1c 12 08 04|81 03 00|2c|0b 0b 00|10 00|11 0c 01 06|e9 00 01|10 00|"
            "11 0c 01 03|e9 01 01|00");
}

TEST_F(CardProgramTest, CanOutputs) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string steps;
  };
  // Scaling is four constants, raw and result of the lower point, then of the upper: 0, 0, 65535,
  // 32767 ends in ff ff and ff 7f. An identity map needs none. A Motorola signal at bit 0 of the
  // 4-byte frame moves by 32 bits to byte 05, and the byte order is toggled back before the
  // closing step of the frame.
  const std::vector<Case> cases = {
      {"identity map", With(Bus(), {"CAN0OutChanCount=1", "CAN0OutChan0=33,0,0,1,1,2,0,8,8"}),
       "c0 00 00|11 12 01 04|d9 21 00|11 0e 01 02|11 02 01 02|00"},
      {"scaled, signed", With(Bus(), {"CAN0OutChanCount=1", "CAN0OutChan0=33,0,0,65535,32767,2,2,0,12"}),
       "c0 00 00|11 12 01 04|d9 21 00|81 00 00|81 00 00|81 ff ff|81 ff 7f|70|81 00 80|54|1d 92 08 0c|11 02 01 02|00"},
      // The first line of the bus in Motorola order gets its toggle like every later one.
      {"Motorola first", With(Bus(), {"CAN0OutChanCount=2", "CAN0OutChan0=33,0,0,1,1,2,1,0,8",
                                      "CAN0OutChan1=34,0,0,1,1,2,0,8,8"}),
       "c0 00 00|11 12 01 04|10 00|d9 21 00|11 0e 01 05|10 00|d9 22 00|11 0e 01 02|11 02 01 02|00"},
      {"Motorola last", With(Bus(), {"CAN0OutChanCount=1", "CAN0OutChan0=33,0,0,1,1,2,1,0,8"}),
       "c0 00 00|11 12 01 04|10 00|d9 21 00|11 0e 01 05|10 00|11 02 01 02|00"},
  };
  for (const Case& c : cases) {
    const DecodedCardImage image = Build(c.lines);
    EXPECT_EQ(Steps(image), c.steps) << c.name;
    // The empty program has 0x0200 in this word; here the lowest bit is set as well.
    EXPECT_EQ(image.Recording16(0), 0x0201) << c.name;
  }
}

TEST_F(CardProgramTest, TablesAndTableSignals) {
  const DecodedCardImage image =
      Build({"AnalogIn2=1", "TableCount=2", "Table0=0,0,65535,1000", "Table1=0x10,0x20,0x30", "TableSignalCount=3",
             "TableSignal0=300,34,0,1,0", "TableSignal1=301,35,1,0,0", "TableSignal2=302,35,2,1,0",
             "[ExParameters]", "AnalogInSuppressionDurationCount=3", "AnalogInSuppressionDuration2=1"});
  // Ten zero bytes come first, so the tables start at 10 and 20, the offsets 0a and 14 in the
  // steps below. Each table is a count of pairs and then the pairs; the third value of Table1 has
  // no partner and is dropped. The literals need explicit lengths because they contain zero bytes.
  EXPECT_EQ(image.Tables(), std::string(10, '\0') + std::string("\x02\x00\x00\x00\x00\x00\xFF\xFF\xE8\x03", 10) +
                                std::string("\x01\x00\x10\x00\x20\x00", 6));
  // Input 2 is processed: its table signal reads channel 0x42. C = 0 counts as 1; table 2 is none.
  EXPECT_EQ(Steps(image),
            "11 0b 01 02|c0 0a 00|d9 42 00|81 00 00|81 00 00|81 ff ff|81 ff ff|70|10 08|e9 2c 01|"
            "c0 14 00|d9 23 00|81 00 00|81 00 00|81 ff ff|81 ff ff|70|10 08|e9 2d 01|00");
}

TEST_F(CardProgramTest, DemultiplexersAndMultiplexedInputs) {
  const DecodedCardImage image = Build({"AnalogIn1=1", "[ExParameters]", "DemuxCount=2", "Demux0=1,2,3",
                                        "Demux1=0x20,2,3,0x104", "AnalogInMpx1=40 ff 41"});
  // Demux0 has only three values and gives no step. The byte after 11 0a is the length of what
  // follows: 08 for four words, 26 (38) for three words and a list of sixteen. In that list ff
  // becomes 0 and unnamed places are 0 too.
  EXPECT_EQ(Steps(image),
            "11 0b 01 01|11 0a 08 20 00 02 00 03 00 04 01|"
            "11 0a 26 21 00 0f 00 21 00 40 00 00 00 41 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "00 00 00 00 00 00|00");
  // 128 values of two bytes make 256, one more than the step's length byte can hold, so the build
  // must fail.
  std::string many = "Demux0=1";
  for (int i = 1; i < 128; ++i) many += ",1";
  Build({"[ExParameters]", "DemuxCount=1", many}, 0);
  // A count far beyond the lines (a slip in the device's comment, copied into the file) costs no
  // more than the lines: the definitions that are there, at once.
  EXPECT_EQ(Steps(Build({"AnalogIn1=1", "[ExParameters]", "DemuxCount=2147483647", "Demux1=0x20,2,3,0x104",
                         "Demux01=1,2,3,4", "Demux2=1,2,3,5"})),
            "11 0a 08 20 00 02 00 03 00 04 01|11 0a 08 01 00 02 00 03 00 05 00|00");
}

TEST_F(CardProgramTest, Calculations) {
  struct Case {
    const char* line;
    std::string steps;
  };
  // In the first case the value 5 maps 0 to 5 and 65530 (fa ff) to 65535, cutting the raw range
  // where the result would pass 16 bits; 70000 leaves no raw value at all. Operation 11 picks one
  // of two loads: 0b 06 00 jumps to the load of channel 33, while 09 03 00 jumps over it after
  // channel 34 was loaded. Operation 18 copies channel 14 to 12 before overwriting 14, so the
  // order matters. Channel 40 uses da and ea instead of d9 and e9.
  const Case cases[] = {
      {"Calc0=12,0,3,,32,0,0,0,0,0,0,5,0", "d9 20 00|81 00 00|81 05 00|81 fa ff|81 ff ff|70|e9 0c 00"},
      // A map that misses the raw range altogether: no scaling steps.
      {"Calc0=12,0,3,,32,0,0,0,0,0,1,70000,0", "d9 20 00|e9 0c 00"},
      {"Calc0=12,0,4,,32,0,33,0,0,0,2,0,0", "d9 20 00|d9 21 00|81 02 00|10 03|e9 0c 00"},
      {"Calc0=12,0,5,,32,0,33,0,0,0,1,2,0", "d9 20 00|d9 21 00|81 01 00|81 02 00|10 04|e9 0c 00"},
      {"Calc0=12,0,9,,32,0,33,0,0,0,0,0,0", "d9 20 00|d9 21 00|24|02|e9 0c 00"},
      {"Calc0=12,0,11,,32,0,33,0,34,0,0,0,0", "d9 20 00|20|0b 06 00|d9 22 00|09 03 00|d9 21 00|e9 0c 00"},
      {"Calc0=0,0,12,,32,0,33,0,34,0,7,0,0", "d9 20 00|81 07 00|2e|0b 06 00|d9 22 00|e9 21 00"},
      {"Calc0=12,0,17,,32,0,0,0,0,0,0,0,0", "d9 20 00|90|8c|90|e9 0c 00"},
      {"Calc0=12,13,18,,32,14,0,0,0,0,0,0,0", "d9 0e 00|e9 0c 00|d9 20 00|e9 0e 00"},
      {"Calc0=0,0,20,,40,0,33,0,0,0,0,0,0", "da 28 00|d9 21 00|81 00 00|55|c2|ea 28 00"},
      {"Calc0=0,0,22,,32,0,40,0,0,0,1,70000,0", "d9 20 00|81 01 00|2e|0b 08 00|82 70 11 01 00|ea 28 00"},
      {"Calc0=12,0,23,,40,0,33,0,0,0,0,0,0", "da 28 00|d9 21 00|10 07|e9 0c 00"},
      {"Calc0=12,0,0,,32,0,0,0,0,0,0,0,0", "81 fe ff|e9 0c 00"},
      {"Calc0=0,0,24,,32,0,0,0,0,0,0,0,0", ""},
      {"Calc0=12,0,19,,32,0,0,0,0,0,0,0,0", ""},
  };
  for (const Case& c : cases) {
    const std::string steps = Steps(Build({"CalcCount=1", c.line}));
    // Operations without steps leave just the end byte, with no bar before it.
    EXPECT_EQ(steps, c.steps.empty() ? "00" : c.steps + "|00") << c.line;
  }
}

TEST_F(CardProgramTest, ConstantArea) {
  const DecodedCardImage image = Build({"CalcCount=2", "Calc0=32771,0,2,,0,0,0,0,0,0,7,0,0",
                                        "Calc1=32774,0,2,,0,0,0,0,0,0,9,0,0", "[Input]", "InCount=2",
                                        "In0=0x8005,\"c\",1,0,,0,1", "In1=32,\"a\",1,0,,0,1"});
  // Channel 0x8003 lands at byte 6, two bytes per channel. The area reaches to the highest
  // constant channel named under "[Input]", 0x8005, which makes six words; the 9 for 0x8006 lies
  // beyond and is left out.
  EXPECT_EQ(image.Constants(), std::string("\0\0\0\0\0\0\x07\0\0\0\0\0", 12));
  // Constants go to their area alone and add no steps to the program.
  EXPECT_EQ(image.Program(), std::string(2, '\0'));
}

TEST_F(CardProgramTest, Triggers) {
  std::vector<std::string> lines = {"TriggerCount=9", "Trigger0=1,32,1000", "Trigger1=4,33,5", "Trigger2=0,34,1"};
  for (int t = 3; t < 9; ++t) lines.push_back("Trigger" + std::to_string(t) + "=2,35,0");
  const DecodedCardImage image = Build(lines);
  // Each trigger sets one bit of a 16-bit mask: trigger 0 sets bit 8 (00 01), while trigger 1, of
  // type 4, sets bit 1 in the low byte (02 00). Trigger 2 has type 0 and gives no step.
  std::string expected = "d9 20 00|81 e8 03|2a|11 09 02 00 01|d9 21 00|81 05 00|26|11 09 02 02 00";
  // Stops at trigger 7, whose bit fills the mask's high byte; the ninth trigger gets no step
  // although TriggerCount includes it.
  for (int t = 3; t < 8; ++t) {
    char bit[8];
    std::snprintf(bit, sizeof bit, "%02x", 1 << (t + 8 - 8));
    expected += std::string("|d9 23 00|81 00 00|26|11 09 02 00 ") + bit;
  }
  EXPECT_EQ(Steps(image), expected + "|00");
  EXPECT_EQ(image.Settings16(2) & 0x20, 0x20);
  EXPECT_EQ(Build({}).Settings16(2) & 0x20, 0);
}

TEST_F(CardProgramTest, OddProgramsArePaddedAndOverflowFails) {
  // AnalogIn0 adds nothing here, as it has neither a suppression duration nor a multiplexer; the
  // bytes come from the digital input.
  const DecodedCardImage image = Build({"AnalogIn0=1", "DigitalInCount=1", "DigitalIn0=2,96"});
  // 4 + 3 + end byte = 8: even. One more conditioning step makes it odd.
  EXPECT_EQ(image.Program().size(), 8u);
  const DecodedCardImage odd = Build({"DigitalInCount=1", "DigitalIn0=2,96", "CalcCount=1",
                                      "Calc0=12,0,16,,32,0,0,0,0,0,0,0,0"});
  // Seven bytes for the digital input, seven for the calculation and the end byte make 15, padded
  // to 16.
  EXPECT_EQ(odd.Program().size(), 16u);
  EXPECT_EQ(odd.Program().substr(14), std::string(2, '\0'));
  EXPECT_EQ(odd.Recording16(964) % 2, 0);
  std::string table = "Table0=0,0";
  // Together with the first pair this makes 600 pairs, 2402 bytes with the count, too many for the
  // tables.
  for (int i = 1; i < 600; ++i) table += "," + std::to_string(i) + "," + std::to_string(i);
  Build({"TableCount=1", table}, 0);
  // Channel 0x8800 would stretch the constant area to 2049 words, which must fail although no
  // calculation sets it.
  Build({"[Input]", "InCount=1", "In0=0x8800,\"c\",1,0,,0,1"}, 0);
}

}  // namespace
}  // namespace qv
