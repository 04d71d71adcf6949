// The extra device parameters read from the parameter block of a device's comment.
#include "deviceops/paramfile/device_ex.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(DeviceEx, DefaultsAreTheThirtyPropertiesInTheirOrder) {
  tDeviceEx ex;
  ASSERT_EQ(ex.Properties.size(), 30u);
  EXPECT_EQ(ex.Properties[DeviceEx::CalcCycleTime].Name, "CalcCycleTime");
  EXPECT_EQ(ex.Properties[DeviceEx::Can0FrameRequest].Name, "Can0FrameRequest");
  EXPECT_EQ(ex.Properties[DeviceEx::AnalogInSuppressionDuration].Name, "AnalogInSuppressionDuration");
  EXPECT_EQ(ex.Properties[DeviceEx::SerialMode].Name, "SerialMode");
  EXPECT_EQ(ex.Properties[29].Name, "GPSDataSize");
  EXPECT_EQ(ex.Properties[14].Items.size(), 1u);  // MpxCode: one empty item
  EXPECT_EQ(ex.Properties[14].Items[0].Value, "");
  EXPECT_TRUE(ex.Properties[3].Items.empty());  // CanFrame: a list without items
  EXPECT_EQ(ex.Properties[25].Items[0].Value, "4800");
  for (const auto& p : ex.Properties) EXPECT_EQ(p.Present, 0) << p.Name;
}

TEST(DeviceEx, BlocksAndSectionDecideWhatIsSet) {
  struct Case {
    const char* comment;
    std::vector<size_t> present;
  };
  const Case cases[] = {
      {"no block\r\nCalcCycleTime=5", {}},
      // A blank before "<DPF>" or lower case starts no block.
      {" <DPF>\n[ExParameters]\nCalcCycleTime=5\n</DPF>\n<dpf>\n[ExParameters]\nMpxMode=1", {}},
      // Lone CR ends lines too; the header's case does not matter for reading.
      {"<DPF>\r  [exparameters] \rCalcCycleTime = 5 \r</DPF> trailing\rMpxMode=1", {DeviceEx::CalcCycleTime}},
      // The section ends at a line beginning with "[" after trimming, not at one with "[" inside.
      {"<DPF>\n[ExParameters]\nMpxOverlay=1\nMpxMode=[2]\n  [Calc]\nSerialMode=1\n</DPF>",
       {DeviceEx::MpxMode, DeviceEx::MpxOverlay}},
      // A list is set by its count key alone, also with count 0; items alone set nothing.
      {"<DPF>\n[ExParameters]\nCan0FrameRequestCount=0\nCan0FrameCond0=a\n</DPF>", {DeviceEx::Can0FrameRequest}},
      // A second block is gathered too.
      {"<DPF>\n</DPF>\nx\n<DPF>\n[ExParameters]\nLinBaudrate=19200\n", {DeviceEx::LinBaudrate}},
      // A commented-out header is not read.
      {"<DPF>\n;[ExParameters]\nCalcCycleTime=5\n</DPF>", {}},
  };
  for (const Case& c : cases) {
    tDeviceEx ex;
    EXPECT_TRUE(ex.ReadDpfText(c.comment));
    std::vector<size_t> present;
    for (size_t i = 0; i < ex.Properties.size(); ++i)
      if (ex.Properties[i].Present) present.push_back(i);
    EXPECT_EQ(present, c.present) << c.comment;
  }
}

TEST(DeviceEx, ValuesAreNormalizedAndTheFirstKeyCounts) {
  tDeviceEx ex;
  ex.ReadDpfText(
      "<DPF>\n[ExParameters]\nActionCode= a , \"b c\" \nActionCode=other\nStringCount=$2\nString1=\"x\",y\n</DPF>");
  EXPECT_EQ(ex.Properties[18].Items.size(), 1u);
  EXPECT_EQ(ex.Properties[18].Items[0].Value, "a,b c");
  ASSERT_EQ(ex.Properties[19].Items.size(), 2u);
  EXPECT_EQ(ex.Properties[19].Items[0].Value, "");
  EXPECT_EQ(ex.Properties[19].Items[1].Value, "x,y");
  EXPECT_EQ(ex.Properties[19].Items[1].Fields, (std::vector<std::string>{"x", "y"}));
}

// A count that is no number of items, or more than the comment could hold, is refused with its
// line before any item is made: a huge one would take memory and time without end.
TEST(DeviceEx, ACountThatIsNoNumberOrTooLargeIsRefusedWithItsLine) {
  for (const char* count : {"two", "", "-1", "1.5", "$", "4294967296", "2147483647", "50000000", "99"}) {
    tDeviceEx ex;
    const std::string line = std::string("StringListCount=") + count;
    std::string comment = "A note\r\n<DPF>\r\n[ExParameters]\r\n" + line + "\r\n</DPF>", error;
    EXPECT_FALSE(ex.ReadDpfText(comment, &error)) << count;
    const bool number = std::string(count) == "2147483647" || std::string(count) == "50000000" ||
                        std::string(count) == "99";
    EXPECT_EQ(error, "Line 4 of the device's comment: " + line +
                         (number ? " counts more items than the comment can hold." : " is not a number of items."));
    EXPECT_TRUE(ex.Properties[20].Items.empty());
  }
  // A list whose items are partly left out stays a list of that many items.
  tDeviceEx ex;
  std::string error;
  EXPECT_TRUE(ex.ReadDpfText("<DPF>\n[ExParameters]\nAnalogInSuppressionDurationCount=16\n"
                             "AnalogInSuppressionDuration3=100\n</DPF>",
                             &error));
  EXPECT_EQ(error, "");
  ASSERT_EQ(ex.Properties[DeviceEx::AnalogInSuppressionDuration].Items.size(), 16u);
  EXPECT_EQ(ex.Properties[DeviceEx::AnalogInSuppressionDuration].Items[3].Value, "100");
}

}  // namespace
}  // namespace qv
