// USB storage loggers: finding them, their vendor commands as the simulated SCSI target traces them,
// and the port link over them, directly and through the pass-through service as a process.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devaccess/spti/spti_protocol.h"
#include "testing/simulated_service_nodes.h"
#include "devman/link/comm.h"
#include "devman/link/pelix_device.h"
#include "testing/child_process.h"
#include "testing/scratch_directory.h"
#include "testing/simulated_scsi_target.h"

namespace qv {
namespace {

using Lines = std::vector<std::string>;

// Within 256 bytes no value repeats, and i / 256 shifts the next 256 by one: byte 0 is 0 and byte
// 256 is 1. Data taken from a neighbouring page therefore does not match.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 256) & 0xFF);
  return bytes;
}

// Puts one simulated logger at /dev/sg4 and offers two ways to it: device_ for the vendor commands
// themselves and comm_ for the port link on top. The target's trace shows which commands were
// really sent.
class UsbLink : public ::testing::Test {
 protected:
  void SetUp() override {
    logger_.SetMemory(Pattern(1 << 16));
    nodes_.Add("/dev/sg4", target_);
    transport_.nodes = &nodes_;
    transport_.lock_directory = scratch_.path();
    comm_.UseUsbTransport(transport_);
  }

  // Opens the logger object on the first logger found, and forgets what that sent.
  void OpenDevice() {
    // A failed ASSERT here leaves only this helper, and the test goes on after it.
    TPelixDeviceInfoVector found;
    found.Find(transport_);
    ASSERT_EQ(found.loggers.size(), 1u);
    ASSERT_TRUE(device_.Open(found.loggers[0]));
    // Finding and opening send commands of their own; clearing them lets a test compare its trace
    // from the start.
    target_.ClearTrace();
  }

  void OpenLink() {
    ASSERT_TRUE(comm_.Open("\\\\.\\PELIX1"));
    target_.ClearTrace();
  }

  Lines Trace() { return target_.TraceText(); }
  std::string Bytes(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

  // The order of the members matters: target_ is built from logger_, device_ from transport_ and
  // comm_ from settings_, so each of those must come first.
  qv::testing::ScratchDirectory scratch_;
  qv::testing::SimulatedLogger logger_;
  qv::testing::SimulatedScsiTarget target_{logger_};
  qv::testing::SimulatedScsiNodes nodes_;
  UsbStorageTransport transport_;
  TPelixDevice device_{transport_};
  LinkSettings settings_;
  tComm comm_{settings_};
};

TEST_F(UsbLink, OnlyTheMakersLoggersAreListedAndOnlyAuthenticOnesFullyIdentified) {
  qv::testing::SimulatedLogger other_logger;
  qv::testing::SimulatedScsiTarget other_vendor(other_logger), other_product(other_logger), unproven(other_logger);
  other_vendor.SetInquiry("OTHERCO ", kPelixProduct);
  other_product.SetInquiry(kPelixVendor, "PELIXDISK       ");
  unproven.SetAuthenticity(0x12345678);
  nodes_.Add("/dev/sg1", other_vendor);
  nodes_.Add("/dev/sg2", other_product);
  nodes_.Add("/dev/sg3", unproven);
  // The same target under a second path would make a third entry if nodes that are not USB were
  // searched.
  nodes_.Add("/dev/sda", target_, false);  // not a USB device

  TPelixDeviceInfoVector found;
  found.Find(transport_);
  ASSERT_EQ(found.loggers.size(), 2u);
  // /dev/sg4 was added first, in SetUp, yet the results come with /dev/sg3 ahead of it.
  EXPECT_EQ(found.loggers[0].name.path, "/dev/sg3");
  EXPECT_EQ(found.loggers[0].Authenticity(), 0x12345678u);
  for (int block = 1; block <= 4; ++block)
    EXPECT_EQ(found.loggers[0].blocks[block], std::vector<uint8_t>(TPelixDeviceInfo::kBlockSizes[block], 0));
  // Block 0 carries the authenticity value. When that is not accepted, the other blocks are not
  // requested and stay zero at their full sizes.
  EXPECT_EQ(unproven.TraceText(), (Lines{"INQUIRY", "FF 0 20"}));

  EXPECT_EQ(found.loggers[1].name.path, "/dev/sg4");
  const auto blocks = target_.IdentifyBlocks();
  for (int block = 0; block <= 4; ++block)
    EXPECT_EQ(Bytes(found.loggers[1].blocks[block].data(), found.loggers[1].blocks[block].size()), blocks[block]);
  // An accepted logger is asked for the remaining four blocks in order.
  EXPECT_EQ(Trace(), (Lines{"INQUIRY", "FF 0 20", "FF 1 16", "FF 2 90", "FF 3 44", "FF 4 72"}));
  // A foreign vendor is dropped after the inquiry, before any vendor command reaches it.
  EXPECT_EQ(other_vendor.TraceText(), Lines{"INQUIRY"});
  // The search must not leave a device open behind it.
  EXPECT_EQ(target_.OpenHandles(), 0);
}

TEST_F(UsbLink, WritesOfMultiplesOf64SendTheirLastByteApart) {
  OpenDevice();
  const std::string data = Pattern(1024);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  size_t written = 0;
  ASSERT_TRUE(device_.Write(bytes, 64, written, 1));
  EXPECT_EQ(written, 64u);
  // 64 bytes go as 63 in the data phase, and the last one travels inside the FA command itself, at
  // cdb[4]. The caller still sees 64 written.
  ASSERT_EQ(Trace(), (Lines{"FB 1 63", "FA 0"}));
  EXPECT_EQ(target_.Trace()[0].data_out, data.substr(0, 63));
  EXPECT_EQ(target_.Trace()[1].cdb[4], bytes[63]);

  target_.ClearTrace();
  ASSERT_TRUE(device_.Write(bytes, 1024, written, 1));
  EXPECT_EQ(written, 1024u);
  ASSERT_TRUE(device_.Write(bytes, 100, written, 1));
  ASSERT_TRUE(device_.Write(bytes, 1, written, 1));
  ASSERT_TRUE(device_.Write(bytes, 0, written, 1));
  // Four writes make three commands: 1024, the maximum transfer, goes whole, 100 is no multiple of
  // 64, a single byte uses FA alone, and an empty write succeeds without sending anything.
  EXPECT_EQ(Trace(), (Lines{"FB 1 1024", "FB 1 100", "FA 1"}));
}

TEST_F(UsbLink, SequentialMemoryReadsStreamWithOneWindowCommand) {
  OpenDevice();
  const std::string memory = logger_.Memory();
  std::vector<uint8_t> buffer(1024);
  size_t received = 0;
  for (uint32_t address : {0u, 1024u, 2048u}) {
    ASSERT_TRUE(device_.ReadMemory(address, buffer.data(), 1024, received, 2900));
    EXPECT_EQ(Bytes(buffer.data(), received), memory.substr(address, 1024));
  }
  // The first read opens a window of just its own size. The second continues where it ended, so
  // the window is opened to the end of memory, and the third needs no F7 at all.
  EXPECT_EQ(Trace(), (Lines{"F7 0 1024", "F9 1024", "F7 1024 end", "F9 1024", "F9 1024"}));
}

TEST_F(UsbLink, SmallSequentialReadsAreServedFromTheReadAhead) {
  OpenDevice();
  const std::string memory = logger_.Memory();
  std::vector<uint8_t> buffer(100);
  size_t received = 0;
  for (uint32_t address : {0u, 100u, 200u}) {
    ASSERT_TRUE(device_.ReadMemory(address, buffer.data(), 100, received, 2900));
    EXPECT_EQ(Bytes(buffer.data(), received), memory.substr(address, 100));
  }
  // The second read opens the stream and fetches 1024 bytes, though 100 were asked for. The third
  // lies within those bytes and sends nothing.
  EXPECT_EQ(Trace(), (Lines{"F7 0 100", "F9 100", "F7 100 end", "F9 1024"}));
  // A read elsewhere ends the stream first.
  target_.ClearTrace();
  ASSERT_TRUE(device_.ReadMemory(5000, buffer.data(), 100, received, 2900));
  EXPECT_EQ(Bytes(buffer.data(), received), memory.substr(5000, 100));
  // Address 5000 does not continue the stream at 300, so FC closes it and a new window covers 5000
  // up to, but not including, 5100.
  EXPECT_EQ(Trace(), (Lines{"FC", "F7 5000 5100", "F9 100"}));
  // One byte more than the maximum transfer of 1024 is refused.
  EXPECT_FALSE(device_.ReadMemory(0, buffer.data(), 1025, received, 2900));
}

TEST_F(UsbLink, SampleDefinitionsAndSampleReads) {
  OpenDevice();
  const std::string definition = Pattern(64);
  const auto* bytes = reinterpret_cast<const uint8_t*>(definition.data());
  // A definition of two bytes is turned down before any command is sent, as the empty trace shows.
  EXPECT_FALSE(device_.DefineSample(bytes, 2));
  EXPECT_TRUE(Trace().empty());
  ASSERT_TRUE(device_.DefineSample(bytes, 64));  // 65 bytes go, the maximum definition is 128
  ASSERT_EQ(Trace(), Lines{"F6 64"});
  EXPECT_EQ(target_.Trace()[0].data_out.size(), 65u);
  EXPECT_EQ(target_.SampleDefinition(), definition);

  target_.SetMaxSampleDefinition(64);
  // The device is found and opened again after its limit changed. The 64 bytes would go as 65,
  // over the new limit of 64, while 12 fit.
  OpenDevice();
  EXPECT_FALSE(device_.DefineSample(bytes, 64));
  ASSERT_TRUE(device_.DefineSample(bytes, 12));

  const std::string samples = Pattern(300);
  target_.QueueSamples(samples);
  target_.ClearTrace();
  std::vector<uint8_t> buffer(100);
  size_t received = 0;
  ASSERT_TRUE(device_.ReadSamples(buffer.data(), buffer.size(), received, 1000));
  // A buffer of 100 bytes leads to a request for 96, and received reports those 96.
  EXPECT_EQ(Trace(), Lines{"F5 96"});
  EXPECT_EQ(Bytes(buffer.data(), received), samples.substr(0, 96));
  // A count that the bytes which came do not cover fails.
  target_.OverstateSampleCount(4);
  EXPECT_FALSE(device_.ReadSamples(buffer.data(), buffer.size(), received, 1000));
  // The earlier read left 96 here; a failed one must set it back to 0 so that no stale count is
  // used.
  EXPECT_EQ(received, 0u);
}

TEST_F(UsbLink, MaximumTransfersAreClampedOrRefused) {
  // Pairs of the maximum the logger reports and the one used, where 0 means that opening is
  // refused. 4096 is cut to 1024, 64 is the smallest accepted, and 63 is too small.
  const std::pair<uint16_t, uint32_t> cases[] = {{4096, 1024}, {1024, 1024}, {64, 64}, {63, 0}, {0, 0}};
  for (auto [reported, used] : cases) {
    SCOPED_TRACE(reported);
    target_.SetMaxTransfer(reported);
    TPelixDeviceInfoVector found;
    // The search is repeated in each pass so that the newly reported maximum is picked up.
    found.Find(transport_);
    ASSERT_EQ(found.loggers.size(), 1u);
    EXPECT_EQ(device_.Open(found.loggers[0]), used != 0);
    EXPECT_EQ(comm_.Open("\\\\.\\PELIX1"), used != 0);
    if (used) {
      EXPECT_EQ(device_.MaxTransfer(), used);
      // A block write goes in pieces of the maximum transfer, and ends.
      const std::string data = Pattern(3000);
      ASSERT_TRUE(comm_.WriteBlock(10, reinterpret_cast<const uint8_t*>(data.data()), data.size()));
      EXPECT_EQ(logger_.Memory().substr(10, 3000), data);
    }
    // Both are closed so that the next pass opens them afresh with its own maximum.
    device_.Close();
    comm_.Close();
  }
}

TEST_F(UsbLink, TheF6LinkRunsOverVendorCommands) {
  OpenLink();
  EXPECT_TRUE(comm_.IsUsbLogger());
  tDeviceIDTag record;
  // Reading the identity comes first because it also sets the frame size and the block mode, which
  // are checked next.
  ASSERT_TRUE(comm_.ReadIdentity(record));
  EXPECT_EQ(record.Name(), "MX40");
  EXPECT_EQ(comm_.DeviceFrameSize(), 4u);
  EXPECT_EQ(comm_.BlockMode(), 1);

  logger_.SetDword("SY", 0x1A);
  uint32_t value = 0;
  ASSERT_TRUE(comm_.GetDword("SY", value));
  EXPECT_EQ(value, 0x1Au);
  ASSERT_TRUE(comm_.PutDword("SY", 7));
  EXPECT_EQ(logger_.Dword("SY"), 7u);
  logger_.SetLineAnswer("A1", "X");
  logger_.SetLineAnswer("B2", "YZ");
  char answer[16];
  ASSERT_TRUE(comm_.Execute("a1\rB2", answer, sizeof answer));
  EXPECT_STREQ(answer, "X\rYZ");
  logger_.SetValue(0x81, "\x01\x02\x03\x04");
  uint8_t bytes[4] = {};
  ASSERT_TRUE(comm_.GetValue(0x81, bytes, 4));
  EXPECT_EQ(Bytes(bytes, 4), "\x01\x02\x03\x04");

  // Line speed and status from the status reply.
  EXPECT_EQ(comm_.GetBaudrate(), 115200u);
  EXPECT_FALSE(comm_.QueryUsbStatus());
  // With this status the speed reads 0, although the reply is given 57600, and QueryUsbStatus
  // turns true.
  target_.SetStatus(1, 0, 57600);
  EXPECT_EQ(comm_.GetBaudrate(), 0u);
  EXPECT_TRUE(comm_.QueryUsbStatus());
}

TEST_F(UsbLink, BlockReadsGoThroughTheMemoryWindowAndRetryAPiece) {
  OpenLink();
  const std::string memory = logger_.Memory();
  std::vector<uint8_t> data(5000);
  ASSERT_TRUE(comm_.ReadBlock(0, data.data(), data.size()));
  EXPECT_EQ(Bytes(data.data(), data.size()), memory.substr(0, 5000));
  // 5000 bytes take five transfers of 1024. The last piece needs 904 bytes, but the stream still
  // fetches a full 1024.
  EXPECT_EQ(Trace(), (Lines{"F7 0 1024", "F9 1024", "F7 1024 end", "F9 1024", "F9 1024", "F9 1024", "F9 1024"}));
  EXPECT_TRUE(logger_.Lines().empty());  // no block commands

  // A stream opening that comes short is tried again; a stream that breaks ends, and the piece is
  // read again on its own.
  comm_.Close();
  // Opening again starts without the stream left by the long read, so the trace begins with a
  // window of exact size.
  OpenLink();
  std::vector<uint8_t> again(3072);
  ASSERT_TRUE(comm_.ReadBlock(0, again.data(), 1024));
  // This cut hits the first transfer after the window was opened to the end, so that same opening
  // is repeated.
  target_.ShortenTransfer(0xF9, 10);
  ASSERT_TRUE(comm_.ReadBlock(1024, again.data() + 1024, 1024));
  // This one hits a stream already running. The piece is then read through a window of its own,
  // 2048 to 3072, and not by reopening the stream.
  target_.ShortenTransfer(0xF9, 10);
  ASSERT_TRUE(comm_.ReadBlock(2048, again.data() + 2048, 1024));
  EXPECT_EQ(Bytes(again.data(), again.size()), memory.substr(0, 3072));
  EXPECT_EQ(Trace(), (Lines{"F7 0 1024", "F9 1024", "F7 1024 end", "F9 1024", "F7 1024 end", "F9 1024", "F9 1024",
                            "F7 2048 3072", "F9 1024"}));

  // Three failures of one piece fail the read.
  target_.FailCommand(0xF9, 3);
  EXPECT_FALSE(comm_.ReadBlock(9000, data.data(), 100));
  // The three armed failures were used up by the read before, so the same piece now succeeds.
  EXPECT_TRUE(comm_.ReadBlock(9000, data.data(), 100));
}

TEST_F(UsbLink, BlockWritesUseTheF6BlockCommandsWithoutSpeeds) {
  OpenLink();
  for (bool crc : {false, true}) {
    SCOPED_TRACE(crc ? "CRC" : "plain");
    if (crc) {
      tDeviceIDTag record;
      // The first pass runs without an identity exchange and uses plain blocks; this exchange
      // switches the link to CRC blocks for the second.
      ASSERT_TRUE(comm_.ReadIdentity(record));
      ASSERT_EQ(comm_.BlockMode(), 1);
    }
    logger_.SetMemory(std::string(4000, '\0'));
    logger_.ClearLog();
    const std::string command = crc ? "BP " : "BW ";
    // One corrupted echo makes its piece go again from its address.
    qv::testing::Fault fault;
    fault.action = qv::testing::Fault::Action::Corrupt;
    fault.command = command;
    // The second block command is the one disturbed, so the piece at 0x432 appears twice in the
    // expected lines.
    fault.occurrence = 2;
    fault.offset = 3;
    fault.corrupt_mask = 0x10;
    logger_.AddFault(fault);
    const std::string data = Pattern(2100);
    ASSERT_TRUE(comm_.WriteBlock(50, reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    EXPECT_EQ(logger_.Memory().substr(50, 2100), data);
    // 2100 bytes from 50 make pieces of 1024, 1024 and 52, at 0x32, 0x432 and 0x832; 0x400 is 1024
    // and 0x34 is 52.
    EXPECT_EQ(logger_.Lines(), (Lines{"BA 32", command + "400", "BA 432", command + "400", "BA 432", command + "400",
                                      "BA 832", command + "34"}));
    std::vector<uint8_t> back(2100);
    ASSERT_TRUE(comm_.ReadBlock(50, back.data(), back.size()));
    EXPECT_EQ(Bytes(back.data(), back.size()), data);
  }
}

TEST_F(UsbLink, BlockWritesFailAfterFiveBadTries) {
  OpenLink();
  for (int occurrence = 1; occurrence <= 5; ++occurrence) {
    qv::testing::Fault fault;
    // With a fault armed for each of the first five block commands, no try gets through.
    fault.action = qv::testing::Fault::Action::Drop;
    fault.command = "BW ";
    fault.occurrence = occurrence;
    logger_.AddFault(fault);
  }
  const std::string data = Pattern(100);
  EXPECT_FALSE(comm_.WriteBlock(0, reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  // Each of the five tries sends an address line and a block line, which makes ten.
  EXPECT_EQ(logger_.Lines().size(), 2u * 5);
  // The link stays usable.
  EXPECT_TRUE(comm_.WriteBlock(0, reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  EXPECT_EQ(logger_.Memory().substr(0, 100), data);
}

TEST_F(UsbLink, ASecondProcessSeesTheLoggerInUse) {
  OpenLink();
  struct stat lock{};
  ASSERT_EQ(::stat(UsbStorageLockPath(scratch_.path(), "/dev/sg4").c_str(), &lock), 0);
  EXPECT_EQ(lock.st_mode & 0777, 0644u);  // other users' processes can take it too
  // The check runs in a child process, so it sees the lock as another program would. Exit code 1
  // means the logger is taken, 0 that it is free.
  auto probe = [&] {
    qv::testing::ChildProcess child(QV_USB_LOCK_PROBE, {scratch_.path(), "/dev/sg4"});
    return child.Wait();
  };
  EXPECT_EQ(probe(), 1);
  tComm second(settings_);
  second.UseUsbTransport(transport_);
  // A second link in this same process is refused as well, and it reports the reason through
  // InUseByOtherProgram.
  EXPECT_FALSE(second.Open("\\\\.\\PELIX1"));
  EXPECT_TRUE(second.InUseByOtherProgram());
  comm_.Close();
  EXPECT_EQ(probe(), 0);
  EXPECT_TRUE(second.Open("\\\\.\\PELIX1"));
  // A successful open clears the in-use mark left by the refused one.
  EXPECT_FALSE(second.InUseByOtherProgram());
}

TEST_F(UsbLink, NoLoggerNoPort) {
  qv::testing::SimulatedScsiNodes empty;
  // comm_ was given transport_ in SetUp, so its Open has to use the nodes set here, after that.
  transport_.nodes = &empty;
  EXPECT_FALSE(comm_.Open("\\\\.\\PELIX1"));
  // Finding no logger must not be reported as a logger in use.
  EXPECT_FALSE(comm_.InUseByOtherProgram());
  EXPECT_FALSE(comm_.IsOpen());
}

// Through the pass-through service, run as a process on simulated nodes of its own; the same nodes
// here only list the paths.
TEST(UsbLinkThroughService, BlockReadsAndWritesGoThroughTheService) {
  qv::testing::ScratchDirectory scratch;
  const std::string socket = scratch.File("spti.socket");
  qv::testing::ChildProcess service(QV_SPTI_SIMULATED, {}, {{"QUORVIK_SPTI_SOCKET", socket}});
  // The service creates its socket some time after it starts; opening the link before that would
  // find nothing to connect to.
  ASSERT_TRUE(service.WaitForPath(socket));
  qv::testing::SimulatedServiceNodes listing;
  UsbStorageTransport transport;
  transport.mode = UsbStorageTransport::Mode::Service;
  transport.nodes = &listing.nodes;
  transport.socket_path = socket;
  transport.lock_directory = scratch.path();
  LinkSettings settings;
  tComm comm(settings);
  comm.UseUsbTransport(transport);
  ASSERT_TRUE(comm.Open("\\\\.\\PELIX1"));
  tDeviceIDTag record;
  ASSERT_TRUE(comm.ReadIdentity(record));
  // The logger behind the service lives in the other process, so its expected memory comes from
  // this shared function and not from an object here.
  const std::string memory = qv::testing::SimulatedServiceMemory();
  std::vector<uint8_t> data(5000);
  ASSERT_TRUE(comm.ReadBlock(300, data.data(), data.size()));
  EXPECT_EQ(std::string(data.begin(), data.end()), memory.substr(300, 5000));
  const std::string written = Pattern(1500);
  ASSERT_TRUE(comm.WriteBlock(20000, reinterpret_cast<const uint8_t*>(written.data()), written.size()));
  // Reading back through the service is how the write is checked. The buffer keeps its 5000 bytes,
  // so only the first 1500 are compared.
  ASSERT_TRUE(comm.ReadBlock(20000, data.data(), written.size()));
  EXPECT_EQ(std::string(data.begin(), data.begin() + 1500), written);
  comm.Close();
  // An empty trace proves that the commands went through the service and did not reach the local
  // target.
  EXPECT_EQ(listing.logger_target.Trace().size(), 0u);  // the listing nodes only named the paths
  EXPECT_EQ(service.Stop(), 0);
}

}  // namespace
}  // namespace qv
