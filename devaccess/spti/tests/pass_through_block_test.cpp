// The pass-through block run on a device, and the system's SG_IO nodes as far as a machine without
// the maker's devices shows them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "devaccess/spti/pass_through_block.h"
#include "devaccess/spti/sg_io_device.h"
#include "platform/byte_order.h"
#include "testing/scratch_directory.h"
#include "testing/simulated_scsi_target.h"

namespace qv {
namespace {

// Checks the pass-through block code against a simulated logger and the SCSI node filter against
// device numbers and a made-up sysfs tree. Block() builds the request the first two tests share,
// and each test then changes single fields or passed sizes to move one limit. RunBlock works in
// place, so the tests read status, sense and data from the same buffer they sent. CheckBlock takes
// the request size and then the output size, and needs no device.
std::vector<uint8_t> Block(uint8_t opcode, ScsiDirection direction, uint32_t length) {
  std::vector<uint8_t> block(80 + 1024, 0);
  StoreLE16(block.data(), 44);
  block[pass_through::kCdbLength] = 6;
  block[pass_through::kSenseLength] = 24;
  block[pass_through::kDirection] = static_cast<uint8_t>(direction);
  StoreLE32(block.data() + pass_through::kDataLength, length);
  StoreLE32(block.data() + pass_through::kTimeout, 3);
  // The structure takes bytes 0 to 43, sense 48 to 71, and data starts at 80, so the regions never
  // overlap. An input of 36 bytes therefore needs an output of 80 + 36 = 116.
  StoreLE32(block.data() + pass_through::kDataOffset, 80);
  StoreLE32(block.data() + pass_through::kSenseOffset, 48);
  block[pass_through::kCdb] = opcode;
  return block;
}

TEST(PassThroughBlock, AnswersComeBackInPlace) {
  qv::testing::SimulatedLogger logger;
  qv::testing::SimulatedScsiTarget target(logger);
  qv::testing::SimulatedScsiNodes nodes;
  nodes.Add("/dev/sg0", target);
  std::unique_ptr<ScsiDevice> device = nodes.Open("/dev/sg0");
  ASSERT_TRUE(device);

  std::vector<uint8_t> inquiry = Block(0x12, ScsiDirection::In, 36);
  // Byte 4 of an INQUIRY command is its allocation length; it matches the block's data length of
  // 36.
  inquiry[pass_through::kCdb + 4] = 36;
  size_t returned = 0;
  ASSERT_TRUE(pass_through::RunBlock(*device, inquiry.data(), 80, 116, returned));
  EXPECT_EQ(returned, 116u);
  // The vendor field is bytes 8 to 15 of the INQUIRY data, hence 80 + 8 to 80 + 16, with its
  // padding blank.
  EXPECT_EQ(std::string(inquiry.begin() + 88, inquiry.begin() + 96), "QUORVIK ");

  // An unknown command: check condition with its sense bytes, the data length down to 0.
  std::vector<uint8_t> unknown = Block(0xC0, ScsiDirection::In, 16);
  ASSERT_TRUE(pass_through::RunBlock(*device, unknown.data(), 80, 96, returned));
  EXPECT_EQ(unknown[pass_through::kScsiStatus], 2);
  EXPECT_EQ(unknown[pass_through::kSenseLength], 14);
  // Byte 2 of fixed-format sense data holds the sense key; 5 is ILLEGAL REQUEST.
  EXPECT_EQ(unknown[48 + 2], 0x05);
  EXPECT_EQ(LoadLE32(unknown.data() + pass_through::kDataLength), 0u);
  // With no data, the returned size ends at the last sense byte: 48 + 14 = 62, not the 96 offered.
  EXPECT_EQ(returned, 48u + 14u);

  // A transport failure is a failed pass-through with nothing returned.
  target.FailCommand(0x12);
  ASSERT_FALSE(pass_through::RunBlock(*device, inquiry.data(), 80, 116, returned));
  // The variable still held 62 from the call before, so a failing run must itself set it to 0.
  EXPECT_EQ(returned, 0u);
}

TEST(PassThroughBlock, RegionsAreCheckedAgainstTheirSizes) {
  std::vector<uint8_t> in = Block(0x12, ScsiDirection::In, 36);
  EXPECT_TRUE(pass_through::CheckBlock(in.data(), 80, 116));
  EXPECT_FALSE(pass_through::CheckBlock(in.data(), 80, 115));  // the data would pass the output
  EXPECT_FALSE(pass_through::CheckBlock(in.data(), 43, 116));  // no whole structure
  std::vector<uint8_t> out = Block(0xFB, ScsiDirection::Out, 10);
  // The 10 bytes to send end at 80 + 10 = 90, inside the request; the output needs room only up to
  // the sense area, so 80 is enough.
  EXPECT_TRUE(pass_through::CheckBlock(out.data(), 90, 80));
  EXPECT_FALSE(pass_through::CheckBlock(out.data(), 89, 80));  // the data is not all in the request
  std::vector<uint8_t> none = Block(0xFC, ScsiDirection::None, 0);
  EXPECT_TRUE(pass_through::CheckBlock(none.data(), 80, 80));
  StoreLE32(none.data() + pass_through::kDataLength, 1);
  EXPECT_FALSE(pass_through::CheckBlock(none.data(), 80, 80));  // no direction for data
  // Offsets that wrap around are outside too.
  StoreLE32(in.data() + pass_through::kDataOffset, 0xFFFFFFF0);
  // In 32 bits 0xFFFFFFF0 + 36 wraps to 20, which would seem to lie well inside 4091.
  EXPECT_FALSE(pass_through::CheckBlock(in.data(), 80, 4091));
}

TEST(SgIoNodes, OnlyScsiGenericAndDiskNodesOpen) {
  EXPECT_TRUE(IsScsiNode(S_IFCHR | 0600, makedev(21, 0)));
  EXPECT_TRUE(IsScsiNode(S_IFBLK | 0600, makedev(8, 16)));
  // Linux gives SCSI disks further block majors beyond 8, and 65 is the next of them.
  EXPECT_TRUE(IsScsiNode(S_IFBLK | 0600, makedev(65, 0)));
  EXPECT_FALSE(IsScsiNode(S_IFCHR | 0600, makedev(1, 3)));   // /dev/null
  EXPECT_FALSE(IsScsiNode(S_IFBLK | 0600, makedev(7, 0)));   // a loop device
  // The number alone is not enough: a regular file with the generic nodes' major is still refused.
  EXPECT_FALSE(IsScsiNode(S_IFREG | 0600, makedev(21, 0)));
  qv::testing::ScratchDirectory scratch;
  std::ofstream(scratch.File("file")) << "x";
  SgIoNodes nodes;
  EXPECT_EQ(nodes.Open("/dev/null"), nullptr);
  EXPECT_EQ(nodes.Open(scratch.File("file")), nullptr);
  EXPECT_EQ(nodes.Open(scratch.File("missing")), nullptr);
}

TEST(SgIoNodes, ListsTheGenericNodesOfUsbDevicesOnly) {
  namespace fs = std::filesystem;
  qv::testing::ScratchDirectory scratch;
  const fs::path sys = scratch.path();
  const fs::path usb = sys / "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
  const fs::path sata = sys / "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
  fs::create_directories(usb);
  fs::create_directories(sata);
  // sg10 comes before sg2 here, and also in plain text order, so the expected list shows that
  // nodes are sorted by number.
  for (auto [name, device] : {std::pair{"sg10", usb}, std::pair{"sg2", usb}, std::pair{"sg0", sata}}) {
    fs::create_directories(sys / "class/scsi_generic" / name);
    fs::create_directory_symlink(device, sys / "class/scsi_generic" / name / "device");
  }
  SgIoNodes nodes(sys.string(), "/dev");
  EXPECT_EQ(nodes.UsbStorageNodes(), (std::vector<std::string>{"/dev/sg2", "/dev/sg10"}));
}

}  // namespace
}  // namespace qv
