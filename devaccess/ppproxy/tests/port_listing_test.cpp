/*
 * Checks the port listing against a folder the test builds, with sound and with damaged entries.
 * The listing object keeps only its root path, so one object sees each change made to the folder
 * between calls.
 */
#include "devaccess/ppproxy/port_listing.h"

#include <gtest/gtest.h>

#include "testing/fake_port_listing.h"

namespace qv::ppproxy {
namespace {

using qv::testing::FakePortListing;

TEST(PortListing, ReadsBaseAddressesOfListedPorts) {
  FakePortListing fake;
  fake.Add(0, 0x378);
  fake.Add(1, 0x278);
  fake.Add(3, 0x3BC);
  ParallelPortListing listing(fake.root());
  EXPECT_TRUE(listing.Present());
  EXPECT_EQ(listing.BaseAddress(0), 0x378);
  EXPECT_EQ(listing.BaseAddress(1), 0x278);
  EXPECT_EQ(listing.BaseAddress(2), 0);
  EXPECT_EQ(listing.BaseAddress(3), 0x3BC);
  EXPECT_EQ(listing.IndexOfBase(0x278), 1u);
  // The index comes from the folder name, not from the position: the third port added is number 3.
  EXPECT_EQ(listing.IndexOfBase(0x3BC), 3u);
  EXPECT_FALSE(listing.IndexOfBase(0x1234));
  // 0 stands for an unreadable entry, so it must not match as a base.
  EXPECT_FALSE(listing.IndexOfBase(0));
  EXPECT_EQ(ParallelPortListing::DevicePath(3), "/dev/parport3");

  fake.Remove();
  EXPECT_FALSE(listing.Present());
  EXPECT_EQ(listing.BaseAddress(0), 0);
  EXPECT_FALSE(listing.IndexOfBase(0x378));
}

TEST(PortListing, DamagedEntriesGiveNoBase) {
  struct Case {
    const char* text;
    uint16_t base;
  };
  // 70000 exceeds 16 bits, "888x" does not end at a blank, and a minus sign is not accepted for an
  // unsigned number.
  const Case cases[] = {{"888\t1912\n", 888}, {"888\n", 888},     {"  888 1912", 888}, {"", 0},
                        {"abc", 0},          {"70000\t1", 0},     {"888x\t1", 0},      {"-888\t1", 0},
                        {"0\t1024", 0},      {"\t\t\t", 0}};
  FakePortListing fake;
  ParallelPortListing listing(fake.root());
  for (const Case& c : cases) {
    fake.AddEntry(0, c.text);
    EXPECT_EQ(listing.BaseAddress(0), c.base) << c.text;
  }
  // A folder whose name is not a port, and a port whose entry is too long to be one.
  fake.AddEntry(0, std::string(100, '8'));
  // Only 63 of the 100 digits are read, and they still overflow the number.
  EXPECT_EQ(listing.BaseAddress(0), 0);
  fake.AddEntry(7, "888\t1912\n");
  // Port 0 keeps its damaged entry and is passed over.
  EXPECT_EQ(listing.IndexOfBase(888), 7u);
}

}  // namespace
}  // namespace qv::ppproxy
