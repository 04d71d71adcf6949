/*
 * Checks how display settings written as text turn into the fixed binary layout of a device card
 * image. The fixture wraps the lines of a test in a small configuration, builds an image from it
 * in memory, and the tests compare bytes at fixed offsets: the start text, then the item records,
 * then the refresh rates. Character folding, channel slot allocation and ratio approximation are
 * also called directly, without building an image.
 */
#include "deviceops/card/card_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deviceops/card/card_image.h"
#include "platform/byte_order.h"
#include "platform/safe_file.h"
#include "testing/card_image_decoder.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

using testing::DecodedCardImage;

class CardDisplayTest : public ::testing::Test {
 protected:
  // The lines land in [Parameters] unless one of them opens another section. A failed build is
  // reported with the whole text but does not stop the test, so the image is still returned.
  DecodedCardImage Build(const std::vector<std::string>& lines) {
    std::string text = "[Parameters]\r\nSamplingRate=1\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    testing::MemoryCardFile card;
    DecodedCardImage image;
    EXPECT_TRUE(testing::BuildCardImageFromText(scratch_.File("DEVICE.P01"), text, 1, card, image)) << text;
    return image;
  }
  // Item records are 18 bytes each and follow the start text, which fills bytes 4 to 83. Item 2,
  // for example, begins at 84 + 36 = 120.
  static std::string Item(const DecodedCardImage& image, int i) { return image.settings.substr(84 + 18 * i, 18); }

  testing::ScratchDirectory scratch_;
};

// The text is four rows of 20 characters, padded with spaces. A line break pads to the end of the
// current row, so "Hello" gets 15 spaces; after an already full row it leaves one blank row.
// Escapes are octal: \374 is 0xFC, which then folds to 0xF5. Text beyond 80 characters is cut.
TEST_F(CardDisplayTest, StartText) {
  struct Case {
    std::string line;
    std::string text;
  };
  const Case cases[] = {
      {"InitText=\"Hello\\nWorld\"", "Hello" + std::string(15, ' ') + "World" + std::string(55, ' ')},
      {"InitText=\"ABCDEFGHIJKLMNOPQRST\\r\\nx\"", "ABCDEFGHIJKLMNOPQRST" + std::string(20, ' ') + "x" + std::string(39, ' ')},
      {"InitText=", std::string(80, ' ')},
      {"InitText=\"\\tgr\\374n\\377~\"", " gr\xF5n\x79~" + std::string(73, ' ')},
      {"InitText=" + std::string(90, 'z'), std::string(80, 'z')},
  };
  for (const Case& c : cases) {
    const DecodedCardImage image = Build({c.line});
    EXPECT_EQ(image.settings.substr(4, 80), c.text) << c.line;
    EXPECT_EQ(image.settings[84], '\0');
  }
}

// Folding keeps the length, one byte for one byte. Control characters and 0x80 become spaces, and
// several inputs may share a result: 0xC4 and 0xE4 both give 0xE1.
TEST_F(CardDisplayTest, CharacterTable) {
  std::string text = "\x01\x09\x7E\x80\xB0\xB5\xC4\xD6\xDC\xDF\xE4\xF1\xFC\xFF";
  FoldDisplayText(text);
  EXPECT_EQ(text, "  \x7E\x20\xDF\xE4\xE1\xEF\xF5\xE2\xE1\xEE\xF5\x79");
}

TEST_F(CardDisplayTest, ItemKindsAndChannelSlots) {
  std::vector<std::string> lines = {"DisplayCount=20",
                                    "Display0=1,\"Speed of the car\",0,0,0,1,1,-1",
                                    "Display1=3,\"rpm\",33,0,0,1,1,-1",
                                    "Display2=4,\"x\",33,0,0,1,1,-1",
                                    "Display3=5,\"y\",0,0,0,1,1,-1",
                                    "Display4=10,\"\",0,0,0,1,1,-1",
                                    "Display5=11,\"\",0,0,0,1,1,-1",
                                    "Display6=7,\"z\",34,0,0,1,1,-1"};
  for (int i = 7; i < 20; ++i) lines.push_back("Display" + std::to_string(i) + "=3,\"n\"," + std::to_string(40 + i) + ",0,0,1,1,-1");
  const DecodedCardImage image = Build(lines);
  // The explicit lengths keep the zero bytes, at which a plain literal would end. Plain text is
  // cut to 10 characters, a unit to two, and a shorter unit is padded with a space.
  EXPECT_EQ(Item(image, 0), std::string("\x01\x00", 2) + "Speed of t" + std::string(6, '\0'));
  EXPECT_EQ(Item(image, 1), std::string("\x03\x00rp\x00\x00", 6) + std::string(12, '\0'));
  EXPECT_EQ(Item(image, 2), std::string("\x04\x00x \x00\x00", 6) + std::string(12, '\0'));
  EXPECT_EQ(Item(image, 3), std::string(18, '\0'));  // needs a source
  EXPECT_EQ(Item(image, 4), std::string("\x06", 1) + std::string(17, '\0'));
  EXPECT_EQ(Item(image, 5), std::string("\x07", 1) + std::string(17, '\0'));
  EXPECT_EQ(Item(image, 6), std::string(18, '\0'));
  // Channel 33 once in the list; items 7 to 15 take slots 1 to 9 ... until the list is full.
  EXPECT_EQ(image.Recording16(930), 33);
  // Item 2 shares slot 0 with item 1, and the rejected item 6 uses none, so item 7 gets slot 1 and
  // item 15 slot 9.
  for (int i = 7; i < 16; ++i) {
    const uint16_t slot = LoadLE16(Item(image, i).data() + 4);
    EXPECT_EQ(slot, i - 6) << i;
  }
  EXPECT_EQ(image.settings.substr(84 + 18 * 16, 4), std::string(4, '\0'));  // items 16 to 19 are not read
  // Sixteen items can fill the list only with distinct sources; a channel beyond them gets none.
  uint8_t recording[3020] = {};
  for (uint16_t c = 1; c <= 16; ++c) EXPECT_EQ(GetDisplayChannelSlot(recording, c), c - 1);
  EXPECT_EQ(GetDisplayChannelSlot(recording, 5), 4);
  EXPECT_EQ(GetDisplayChannelSlot(recording, 17), -1);
}

// The sign is applied last: in the second case raw 0 gives -(0 - 100000), which with four decimals
// reads 10. An offset that does not fit 32 bits, such as -3e6 with four decimals, is stored as -1.
TEST_F(CardDisplayTest, ValueScales) {
  struct Case {
    const char* line;
    uint16_t decimals, negate;
    double ratio;  // numerator / denominator
    int32_t offset;
  };
  const Case cases[] = {
      {"Display0=2,\"v\",33,0,0,65535,100,-1", 3, 0, 100000.0 / 65535.0, 0},
      {"Display0=2,\"v\",33,0,10,65535,-10,-1", 4, 1, 200000.0 / 65535.0, -100000},
      {"Display0=2,\"v\",33,0,0,65535,0.5,-1", 4, 0, 5000.0 / 65535.0, 0},
      {"Display0=2,\"v\",33,0,0,65535,65535,2", 2, 0, 100.0, 0},
      {"Display0=2,\"v\",33,0,3,0,7,-1", 4, 0, 0.0, 0},  // equal raw points: no scale
      {"Display0=2,\"v\",33,0,-3e6,1,-3e6,4", 4, 0, 0.0, -1},
      // Points so far apart or so close that the line overflows: no decimals, the largest ratio,
      // and an offset that cannot be told (infinity times zero) marked as not fitting.
      {"Display0=2,\"v\",33,0,0,1,1e308,-1", 0, 0, 65535.0, 0},
      {"Display0=2,\"v\",33,0,0,1e-320,1,-1", 0, 0, 0.0, -1},
  };
  for (const Case& c : cases) {
    const DecodedCardImage image = Build({"DisplayCount=1", c.line});
    const std::string item = Item(image, 0);
    EXPECT_EQ(LoadLE16(item.data()), 2) << c.line;
    EXPECT_EQ(LoadLE16(item.data() + 6), c.decimals) << c.line;
    EXPECT_EQ(LoadLE16(item.data() + 8), c.negate) << c.line;
    const uint16_t numerator = LoadLE16(item.data() + 10), denominator = LoadLE16(item.data() + 12);
    // Only the quotient is compared, so any equivalent fraction passes; a zero denominator ends
    // the test first.
    ASSERT_NE(denominator, 0) << c.line;
    EXPECT_NEAR(double(numerator) / denominator, c.ratio, 1e-4) << c.line;
    EXPECT_EQ(static_cast<int32_t>(LoadLE32(item.data() + 14)), c.offset) << c.line;
  }
}

TEST_F(CardDisplayTest, Ratios) {
  struct Case {
    double x;
    uint32_t numerator, denominator;
  };
  const Case cases[] = {{0.5, 1, 2}, {70000, 65535, 1}, {0, 0, 1}, {-3, 0, 1}, {0.25, 1, 4}, {2.5, 5, 2}, {1, 1, 1}};
  for (const Case& c : cases) {
    // Starting at 99 shows that both outputs are written even for zero, negative and too large
    // inputs.
    uint32_t numerator = 99, denominator = 99;
    ApproximateRatio(c.x, numerator, denominator, 65535);
    EXPECT_EQ(numerator, c.numerator) << c.x;
    EXPECT_EQ(denominator, c.denominator) << c.x;
  }
  uint32_t numerator = 0, denominator = 0;
  ApproximateRatio(3.14159265358979, numerator, denominator, 65535);
  // Denominators up to 65535 / pi: the best of them is within 2e-7.
  EXPECT_NEAR(double(numerator) / denominator, 3.14159265358979, 2e-7);
  EXPECT_LE(numerator, 65535u);
}

// Rates are rounded to whole numbers, with 2.5 going up to 3, and a missing rate is stored as 0.
// They sit at 84 + 18 * 16 = 372, directly after the sixteenth item.
TEST_F(CardDisplayTest, RefreshRates) {
  DecodedCardImage image = Build({"[ExParameters]", "MinRefreshRate=2.5", "MaxRefreshRate=10.4"});
  EXPECT_EQ(image.Settings16(372), 3);
  EXPECT_EQ(image.Settings16(374), 10);
  image = Build({});
  EXPECT_EQ(image.Settings16(372), 0);
  EXPECT_EQ(image.Settings16(374), 0);
}

}  // namespace
}  // namespace qv
