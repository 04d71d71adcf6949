// The clock tool's routine on devices in memory with a fixed clock: the exact report the matching
// device receives, which device that is, the results for no device and a refused report, and the
// vendor identifier setting.
#include "devaccess/hidclock/set_hid_device_clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <sstream>

#include "devaccess/hidclock/tests/fake_hid_interfaces.h"
#include "platform/day_count_date.h"
#include "platform/registry.h"
#include "testing/settings_scope.h"

namespace qv::hidclock {
namespace {

using testing::Bytes;
using testing::FakeHidInterfaces;
using Lines = std::vector<std::string>;

// The vendor the search tests look for. It has to differ from kDefaultVendorId, because the last
// test puts a device of each vendor in one list and expects only the configured one to receive a
// report.
constexpr uint16_t kMaker = 0x1A2B;

// Wednesday, 27 December 2006, 23:59:58.
LocalClock FixedClock() { return LocalClock{2006, 12, 27, 23, 59, 58, 3}; }

// The report is 15 bytes: a report id of 0, then year, month, day, hour, minute, second and day of
// the week as 16-bit values, low byte first. The year 2006 is 0x07D6 and travels as D6 07; 2099 is
// 0x0833 and travels as 33 08.
TEST(ClockReport, CarriesTheReportIdAndSevenLittleEndianFields) {
  const struct {
    LocalClock clock;
    Bytes report;
  } cases[] = {
      {FixedClock(), {0x00, 0xD6, 0x07, 12, 0, 27, 0, 23, 0, 59, 0, 58, 0, 3, 0}},
      // A Sunday is day 0; the first second of a year.
      {{2026, 1, 4, 0, 0, 0, 0}, {0x00, 0xEA, 0x07, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Saturday is day 6; the last second of a day.
      {{2099, 12, 26, 23, 59, 59, 6}, {0x00, 0x33, 0x08, 12, 0, 26, 0, 23, 0, 59, 0, 59, 0, 6, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clock.year);
    const ClockReport report = MakeClockReport(c.clock);
    EXPECT_EQ(Bytes(report.begin(), report.end()), c.report);
  }
}

TEST(ClockReport, TheLocalClockIsTheProcessesLocalTime) {
  // Read the clock between two readings of the same second, so both must agree field by field. The
  // readings take the clock the program reads: time() may lag it by a tick at a second's change.
  const auto now = [] {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec;
  };
  for (int attempt = 0; attempt < 10; ++attempt) {
    const time_t before = now();
    const LocalClock clock = ReadLocalClock();
    // The second turned over during the reading, so clock may belong to either second and cannot
    // be compared with before.
    if (now() != before) continue;
    tm local{};
    ::localtime_r(&before, &local);
    // tm counts years from 1900 and months from 0, so December 2006 is tm_year 106 and tm_mon 11.
    EXPECT_EQ(clock.year, local.tm_year + 1900);
    EXPECT_EQ(clock.month, local.tm_mon + 1);
    EXPECT_EQ(clock.day, local.tm_mday);
    EXPECT_EQ(clock.hour, local.tm_hour);
    EXPECT_EQ(clock.minute, local.tm_min);
    // tm_sec may reach 60 in a leap second, while the clock is expected to stop at 59.
    EXPECT_EQ(clock.second, local.tm_sec > 59 ? 59 : local.tm_sec);
    // 30 December 1899 was a Saturday.
    EXPECT_EQ(clock.day_of_week, (DaysFromCivil(clock.year, clock.month, clock.day) % 7 + 7 + 6) % 7);
    return;
  }
  FAIL() << "the second changed during every reading";
}

// Two devices carry the wanted vendor, so this pins down that list order decides and that a later
// match gets nothing.
TEST(SetHidDeviceClock, TheFirstMatchingDeviceGetsExactlyTheReportOfTheClock) {
  FakeHidInterfaces interfaces;
  interfaces.Add("/dev/hidraw0", 0x0001);
  interfaces.Add("/dev/hidraw1", kMaker, 0x7777, 0x9999);  // product and version are not checked
  interfaces.Add("/dev/hidraw2", kMaker);
  int clock_reads = 0;
  const int result = SetHidDeviceClock(interfaces, kMaker, [&] {
    ++clock_reads;
    return FixedClock();
  });
  EXPECT_EQ(result, kClockSet);
  // An assertion, because the next line indexes reports[0], which must exist.
  ASSERT_EQ(interfaces.Device(1).reports.size(), 1u);
  EXPECT_EQ(interfaces.Device(1).reports[0], (Bytes{0x00, 0xD6, 0x07, 12, 0, 27, 0, 23, 0, 59, 0, 58, 0, 3, 0}));
  EXPECT_EQ(clock_reads, 1);
  EXPECT_TRUE(interfaces.Device(0).reports.empty());
  EXPECT_TRUE(interfaces.Device(2).reports.empty());
  // The search stops at the match, and every device is closed at the end.
  EXPECT_EQ(interfaces.opened, (Lines{"/dev/hidraw0", "/dev/hidraw1"}));
  EXPECT_EQ(interfaces.open_connections, 0);
}

// All three devices have the wanted vendor, so only the failed open and the missing attributes can
// make the search move on.
TEST(SetHidDeviceClock, DevicesThatCannotBeOpenedOrDoNotAnswerAreSkipped) {
  FakeHidInterfaces interfaces;
  interfaces.Add("/dev/hidraw0", kMaker).opens = false;
  interfaces.Add("/dev/hidraw1", kMaker).answers_attributes = false;
  interfaces.Add("/dev/hidraw2", kMaker);
  EXPECT_EQ(SetHidDeviceClock(interfaces, kMaker, FixedClock), kClockSet);
  EXPECT_EQ(interfaces.opened, (Lines{"/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2"}));
  EXPECT_TRUE(interfaces.Device(1).reports.empty());
  EXPECT_EQ(interfaces.Device(2).reports.size(), 1u);
}

TEST(SetHidDeviceClock, WithoutAMatchingDeviceTheResultIsNoDeviceAndNothingIsSent) {
  struct Case {
    const char* name;
    void (*set_up)(FakeHidInterfaces&);
    const char* why;  // what the program says on standard error
  };
  // The cases share one result code but differ in the text: the part in parentheses comes from
  // what the search saw, and it is left out when the devices opened and merely had another vendor.
  const Case cases[] = {
      {"none present", [](FakeHidInterfaces&) {},
       "plomex: no HID device of vendor 1A2B found (this machine lists no HID device); the clock was not set."},
      {"none opens",
       [](FakeHidInterfaces& f) {
         f.Add("/dev/hidraw0", kMaker).opens = false;
         f.Add("/dev/hidraw1", kMaker).opens = false;
       },
       "plomex: no HID device of vendor 1A2B found (2 of 2 HID devices could not be opened: check the rights of "
       "/dev/hidraw*); the clock was not set."},
      {"other vendors",
       [](FakeHidInterfaces& f) {
         f.Add("/dev/hidraw0", 0x0001);
         f.Add("/dev/hidraw1", static_cast<uint16_t>(kMaker + 1));
       },
       "plomex: no HID device of vendor 1A2B found; the clock was not set."},
      {"listing fails",
       [](FakeHidInterfaces& f) {
         f.Add("/dev/hidraw0", kMaker);
         f.enumerates = false;
       },
       "plomex: no HID device of vendor 1A2B found (the HID devices could not be listed); the clock was not set."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHidInterfaces interfaces;
    c.set_up(interfaces);
    bool clock_read = false;
    // Filled in by the search and then handed to PlomexFailureText, so the search has to run
    // first.
    HidSearchSeen seen;
    EXPECT_EQ(SetHidDeviceClock(
                  interfaces, kMaker,
                  [&] {
                    clock_read = true;
                    return FixedClock();
                  },
                  &seen),
              kNoDevice);
    EXPECT_EQ(PlomexFailureText(kNoDevice, kMaker, seen), c.why);
    EXPECT_FALSE(clock_read);
    EXPECT_EQ(interfaces.open_connections, 0);
  }
}

TEST(SetHidDeviceClock, AReportTheDeviceRefusesEndsWithOneAndIsNotOfferedToOthers) {
  FakeHidInterfaces interfaces;
  interfaces.Add("/dev/hidraw0", kMaker).accepts_reports = false;
  interfaces.Add("/dev/hidraw1", kMaker);
  EXPECT_EQ(SetHidDeviceClock(interfaces, kMaker, FixedClock), kReportRefused);
  EXPECT_EQ(PlomexFailureText(kReportRefused, kMaker, {}),
            "plomex: the HID device of vendor 1A2B refused the clock report; the clock was not set.");
  // The fake records a report even when it refuses it, so a count of one shows a single attempt
  // with no retry.
  EXPECT_EQ(interfaces.Device(0).reports.size(), 1u);
  EXPECT_TRUE(interfaces.Device(1).reports.empty());
  EXPECT_EQ(interfaces.open_connections, 0);
}

// Fixture that stores the vendor setting below the machine root of the registry. The ASSERT macros
// in its helpers leave only the helper, so after a failed write the test body still runs on, with
// the failure recorded.
class VendorIdSetting : public ::testing::Test {
 protected:
  void SetMachineValue(uint32_t type, std::string_view data) {
    Registry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(kPlomexKey, true));
    ASSERT_TRUE(registry.WriteValue(kVendorIdValue, type, data));
  }
  void SetMachineNumber(int32_t value) {
    Registry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(kPlomexKey, true));
    ASSERT_TRUE(registry.WriteInteger(kVendorIdValue, value));
  }

  // GoogleTest builds a new fixture for each test, so this scope begins and ends with one test.
  qv::testing::SettingsScope settings_;
};

TEST_F(VendorIdSetting, WithoutAUsableValueTheDefaultHolds) {
  EXPECT_EQ(ReadVendorIdSetting(), kDefaultVendorId);
  // A number stored as text is not converted: the type has to be right too, so the default holds.
  SetMachineValue(REG_SZ, "4660");
  EXPECT_EQ(ReadVendorIdSetting(), kDefaultVendorId);
  for (int32_t value : {-1, 0x10000}) {
    SetMachineNumber(value);
    EXPECT_EQ(ReadVendorIdSetting(), kDefaultVendorId) << value;
  }
  SetMachineNumber(0xFFFF);
  EXPECT_EQ(ReadVendorIdSetting(), 0xFFFF);
  // Zero is a valid setting and is not taken for a missing one.
  SetMachineNumber(0);
  EXPECT_EQ(ReadVendorIdSetting(), 0);
}

TEST_F(VendorIdSetting, TheProgramLooksForTheVendorOfTheSetting) {
  FakeHidInterfaces interfaces;
  interfaces.Add("/dev/hidraw0", kMaker);
  interfaces.Add("/dev/hidraw1", kDefaultVendorId);
  std::ostringstream err;
  EXPECT_EQ(PlomexMain(interfaces, FixedClock, err), kClockSet);
  EXPECT_EQ(interfaces.Device(1).reports.size(), 1u);

  // The setting is read again on each PlomexMain call, so the second run turns to device 0 and
  // device 1 keeps the single report of the first.
  SetMachineNumber(kMaker);
  EXPECT_EQ(PlomexMain(interfaces, FixedClock, err), kClockSet);
  EXPECT_EQ(interfaces.Device(0).reports.size(), 1u);
  EXPECT_EQ(interfaces.Device(1).reports.size(), 1u);

  EXPECT_EQ(err.str(), "");

  // The id is printed as four hexadecimal digits with leading zeros, so 0x42 appears as 0042.
  SetMachineNumber(0x0042);
  EXPECT_EQ(PlomexMain(interfaces, FixedClock, err), kNoDevice);
  EXPECT_EQ(err.str(), "plomex: no HID device of vendor 0042 found; the clock was not set.\n");
}

}  // namespace
}  // namespace qv::hidclock
