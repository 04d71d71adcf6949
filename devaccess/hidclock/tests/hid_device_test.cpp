// The device list and the opened device on devices in memory: opening closes the previous device,
// nothing is read without an open device, and the string indexes reach the right strings.
#include "devaccess/hidclock/hid_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devaccess/hidclock/tests/fake_hid_interfaces.h"

namespace qv::hidclock {
namespace {

using testing::FakeHidInterfaces;
using Lines = std::vector<std::string>;

// The fake lists paths in the order they were added, so hidraw2 ahead of hidraw0 shows that the
// list is not sorted.
TEST(HidDeviceNames, EnumerateReplacesTheListAndKeepsTheSystemsOrder) {
  FakeHidInterfaces interfaces;
  interfaces.Add("/dev/hidraw2", 1);
  interfaces.Add("/dev/hidraw0", 2);
  THidDeviceNames names(interfaces);
  ASSERT_TRUE(names.Enumerate());
  ASSERT_TRUE(names.Enumerate());  // a second listing does not append to the first
  ASSERT_EQ(names.Count(), 2u);
  EXPECT_EQ(names[0], "/dev/hidraw2");
  EXPECT_EQ(names[1], "/dev/hidraw0");
  names.Clear();
  EXPECT_EQ(names.Count(), 0u);

  interfaces.enumerates = false;
  EXPECT_FALSE(names.Enumerate());
}

TEST(HidDevice, OpenClosesTheOpenDeviceFirstAndAFailedOpenLeavesNoneOpen) {
  FakeHidInterfaces interfaces;
  interfaces.Add("/dev/hidraw0", 0x1111);
  // The fake lists this path but refuses to open it.
  interfaces.Add("/dev/hidraw1", 0x2222).opens = false;
  {
    THidDevice device(interfaces);
    ASSERT_TRUE(device.Open("/dev/hidraw0"));
    // Opening the same path again must drop the first connection; the count of 1 below would be 2
    // if it stayed.
    ASSERT_TRUE(device.Open("/dev/hidraw0"));
    EXPECT_EQ(interfaces.open_connections, 1);
    // The old device is closed before the new path is tried, so a failure does not fall back to it
    // and the count drops to 0.
    EXPECT_FALSE(device.Open("/dev/hidraw1"));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(interfaces.open_connections, 0);
    // Left open on purpose, so that the end of the block has something to close.
    ASSERT_TRUE(device.Open("/dev/hidraw0"));
  }
  EXPECT_EQ(interfaces.open_connections, 0);  // the destructor closed it
}

TEST(HidDevice, WithoutAnOpenDeviceNothingIsReadOrSentAndTheRecordsAreZeroed) {
  FakeHidInterfaces interfaces;
  interfaces.Add("/dev/hidraw0", 0x1111);
  THidDevice device(interfaces);
  // Nonzero start values, so that the zeros below can only come from the call.
  HidAttributes attributes{1, 2, 3};
  EXPECT_FALSE(device.GetAttributes(attributes));
  EXPECT_EQ(attributes.VendorID, 0);
  EXPECT_EQ(attributes.ProductID, 0);
  EXPECT_EQ(attributes.VersionNumber, 0);
  wchar_t buffer[4] = {L'x', L'x', L'x', L'x'};
  EXPECT_FALSE(device.GetString(THidDevice::kProductString, buffer, 4));
  // Compares all four characters by explicit length; a plain string comparison would stop at the
  // first null and miss leftover x characters.
  EXPECT_EQ(std::wstring(buffer, 4), std::wstring(4, L'\0'));
  const uint8_t report[2] = {0, 1};
  EXPECT_FALSE(device.SetOutputReport(report, 2));
  EXPECT_TRUE(interfaces.Device(0).reports.empty());
}

TEST(HidDevice, AttributesComeFromTheDeviceAndAreZeroedWhenItDoesNotAnswer) {
  FakeHidInterfaces interfaces;
  interfaces.Add("/dev/hidraw0", 0x1234, 0x5678, 0x0102);
  THidDevice device(interfaces);
  ASSERT_TRUE(device.Open("/dev/hidraw0"));
  HidAttributes attributes;
  ASSERT_TRUE(device.GetAttributes(attributes));
  EXPECT_EQ(attributes.VendorID, 0x1234);
  EXPECT_EQ(attributes.ProductID, 0x5678);
  EXPECT_EQ(attributes.VersionNumber, 0x0102);

  // The record still holds 0x1234 from the read before, so the 0 below shows that a refused answer
  // wipes old values.
  interfaces.Device(0).answers_attributes = false;
  EXPECT_FALSE(device.GetAttributes(attributes));
  EXPECT_EQ(attributes.VendorID, 0);
}

// Each case checks both which string the connection was asked for and what arrived in the buffer.
// 256 to 258 lie just above the one-byte range, so they cannot collide with a descriptor index
// such as 3.
TEST(HidDevice, StringIndexesNameTheFixedStringsOrAStringDescriptor) {
  FakeHidInterfaces interfaces;
  interfaces.Add("/dev/hidraw0", 0x1234);
  THidDevice device(interfaces);
  ASSERT_TRUE(device.Open("/dev/hidraw0"));
  const struct {
    uint32_t index;
    const char* read;
    std::wstring text;
  } cases[] = {{256, "manufacturer", L"maker"}, {257, "product", L"clock"}, {258, "serial", L"0001"},
               {3, "index 3", L"indexed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    interfaces.strings_read.clear();
    wchar_t buffer[16];
    std::fill_n(buffer, 16, L'x');
    ASSERT_TRUE(device.GetString(c.index, buffer, 16));
    EXPECT_EQ(interfaces.strings_read, Lines{c.read});
    EXPECT_EQ(std::wstring(buffer), c.text);
    // The rest of the buffer must be null too: for "maker", the 11 characters after the first 5.
    // The fake writes just one terminator, so the others come from THidDevice clearing the buffer
    // before it reads.
    EXPECT_EQ(std::wstring(buffer + c.text.size(), 16 - c.text.size()), std::wstring(16 - c.text.size(), L'\0'));
  }
  // A string descriptor index is one byte; beyond it (and past the fixed strings) nothing is asked.
  interfaces.strings_read.clear();
  wchar_t buffer[4];
  // 300 is neither a fixed string nor within 255, so the call must fail before it reaches the
  // connection, although a device is open.
  EXPECT_FALSE(device.GetString(300, buffer, 4));
  EXPECT_TRUE(interfaces.strings_read.empty());
}

}  // namespace
}  // namespace qv::hidclock
