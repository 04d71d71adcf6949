// Opening and closing parallel ports, the EPP probe, the control-register rule and the pin test of
// the older model.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>

#include "devaccess/ppproxy/lpt_routines.h"
#include "devman/link/tests/parallel_logger_fixture.h"

namespace qv {
namespace {

using Claims = std::vector<std::pair<std::string, bool>>;

// Gives the tests below their own suite name; the port model, simulated logger, port listing and
// claim log come from the fixture.
class ParallelOpen : public ParallelFixture {};

// Covers one full opening and closing: what is written to the control register, what the link
// reports for a parallel port, and what the port holds afterwards.
TEST_F(ParallelOpen, AppliesTheControlRuleAndCloseRestoresThePort) {
  // With 0xE004 the high byte selects what stays and the low byte what is added: 0xE5 & 0xE0 is
  // 0xE0, and | 0x04 gives 0xE4.
  model_.SetControl(0xE5);
  ASSERT_TRUE(Open());
  EXPECT_TRUE(comm_.DrivenDirectly());
  EXPECT_EQ(comm_.BaseAddress(), 0x378);
  EXPECT_EQ(claims_, (Claims{{"/dev/parport0", true}}));
  // The default 0xE004 keeps bits 5-7 of what the register held and sets bit 2, written twice.
  EXPECT_EQ(model_.ControlWrites(), (std::vector<uint8_t>{0xE4, 0xE4}));
  EXPECT_EQ(comm_.DeviceFrameSize(), 2u);
  EXPECT_EQ(comm_.BlockMode(), -1);
  EXPECT_EQ(comm_.GetBaudrate(), 0u);
  EXPECT_TRUE(comm_.SetBaudrate(9600));
  EXPECT_TRUE(comm_.UnusableReason().empty());
  // Uses the port before closing, so the checks after Close cover a port that has carried data.
  comm_.ExchangeByte(0x41);
  comm_.Close();
  EXPECT_EQ(model_.Control(), 0xE5);
  EXPECT_EQ(model_.Data(), 0);
  EXPECT_EQ(access_.io_range().Find(0x378), nullptr);
  EXPECT_FALSE(comm_.DrivenDirectly());

  // A control value of the port's own: its high byte keeps, its low byte sets.
  LptParameters lpt;
  // The port holds 0xE5 again after the close above, so the result is 0x05 | 0x0A = 0x0F.
  lpt.control_value = 0x0F0A;
  ASSERT_TRUE(Open("\\\\.\\LPT1", lpt));
  EXPECT_EQ(model_.Control(), (0x0F & 0xE5) | 0x0A);
  // Keeps nothing and sets nothing, so whatever the register held, 0x00 must come out.
  settings_.LptDefaultControlRegisterValue = 0x0000;
  ASSERT_TRUE(Open());  // reopening closes first, restoring 0xE5
  EXPECT_EQ(model_.Control(), 0x00);
}

// Each case gives a port name and an optional base address, where 0 means none is given. A
// numbered name picks the device by its number, and a given address replaces the listed one: LPT1
// with 0x3BC still claims parport0. A name without a number finds its device by address, so 0x278
// leads to parport1.
TEST_F(ParallelOpen, BaseAddressesComeFromTheParametersOrTheKernelListing) {
  struct Case {
    const char* name;
    uint16_t base;
    bool opens;
    uint16_t driven_at;
    const char* device;
    const char* reason;
  };
  const Case cases[] = {
      {"\\\\.\\LPT1", 0, true, 0x378, "/dev/parport0", ""},
      {"LPT2", 0, true, 0x278, "/dev/parport1", ""},
      {"LPT1", 0x3BC, true, 0x3BC, "/dev/parport0", ""},
      {"LPT", 0x278, true, 0x278, "/dev/parport1", ""},
      {"LPT3", 0, false, 0, "", "parport2"},
      {"LPT5", 0, false, 0, "", "only LPT1 to LPT4"},
      {"LPT", 0, false, 0, "", "needs a base address"},
      {"LPT", 0x1234, false, 0, "", "0x1234"},
  };
  for (const Case& c : cases) {
    claims_.clear();
    LptParameters lpt;
    lpt.base_address = c.base;
    EXPECT_EQ(Open(c.name, lpt), c.opens) << c.name;
    EXPECT_EQ(comm_.BaseAddress(), c.driven_at) << c.name;
    if (c.opens) {
      EXPECT_EQ(claims_, (Claims{{c.device, true}})) << c.name;
    } else {
      // A name that cannot be resolved must fail before any device is claimed.
      EXPECT_TRUE(claims_.empty()) << c.name;
      EXPECT_NE(comm_.UnusableReason().find(c.reason), std::string::npos) << comm_.UnusableReason();
    }
    comm_.Close();
  }
}

// Goes through the ways an opening can fail and checks both the in-use flag and the text given as
// the reason. Only a port held by someone else may count as in use; missing permission or a
// missing device must not.
TEST_F(ParallelOpen, UnusablePortsSayWhy) {
  struct Case {
    int error;
    bool in_use;
    const char* reason;
  };
  const Case cases[] = {{EACCES, false, "No permission to use /dev/parport0"},
                        {ENOENT, false, "no parallel port device /dev/parport0"},
                        {EBUSY, true, "held by another"}};
  for (const Case& c : cases) {
    // Makes the fixture's port claim fail with this errno until it is reset below.
    claim_error_ = c.error;
    EXPECT_FALSE(Open());
    EXPECT_FALSE(comm_.IsOpen());
    EXPECT_EQ(comm_.InUseByOtherProgram(), c.in_use) << c.error;
    EXPECT_NE(comm_.UnusableReason().find(c.reason), std::string::npos) << comm_.UnusableReason();
  }
  claim_error_.reset();

  // A second link on a port this program already drives.
  ASSERT_TRUE(Open());
  // Shares access_ with comm_, so both links compete for the same port within one process.
  tComm second(settings_, access_);
  LptParameters lpt;
  EXPECT_FALSE(second.Open("LPT1", nullptr, &lpt));
  EXPECT_TRUE(second.InUseByOtherProgram());
  comm_.Close();
  EXPECT_TRUE(second.Open("LPT1", nullptr, &lpt));
  second.Close();

  // Shared use is asked for when the port record ignores other holders.
  claims_.clear();
  lpt.ignore_windows = true;
  ASSERT_TRUE(Open("LPT1", lpt));
  // The second member of a claim is the exclusive flag, false here because the port is to be
  // shared.
  EXPECT_EQ(claims_, (Claims{{"/dev/parport0", false}}));
  comm_.Close();

  // Without the kernel's parallel-port support no port is driven.
  listing_.Remove();
  // A fresh access object reads the listing after its removal; access_ was set up while it still
  // existed.
  DirectPortAccess bare(listing_.root(), [this](const std::string& path, bool exclusive) {
    return ClaimPort(path, exclusive);
  });
  EXPECT_FALSE(bare.Open());
  tComm link(settings_, bare);
  EXPECT_FALSE(link.Open("LPT1", nullptr, &lpt));
  EXPECT_NE(link.UnusableReason().find(listing_.root()), std::string::npos) << link.UnusableReason();
  EXPECT_NE(link.UnusableReason().find("ppdev"), std::string::npos) << link.UnusableReason();
}

// Checks which combinations of port type, allowed mode and hardware end in EPP mode, and what is
// written to the extended control register on the way. In these cases an extended port gets 0x80
// while EPP is tried and 0x00 when the probe fails. Where EPP is not allowed it gets 0x00 straight
// away.
TEST_F(ParallelOpen, EppProbeChoosesTheMode) {
  struct Case {
    const char* what;
    int32_t port_type;
    int32_t port_mode;
    bool port_epp;
    bool port_extended;
    bool epp;
    std::vector<uint8_t> extended_writes;
  };
  const Case cases[] = {
      {"EPP port", 2, 3, true, false, true, {}},
      {"EPP not allowed", 2, 1, true, false, false, {}},
      {"no EPP port type", 1, 3, true, false, false, {}},
      {"port without EPP", 2, 3, false, false, false, {}},
      {"extended port in EPP mode", 4, 2, true, true, true, {0x80}},
      {"extended port without EPP", 4, 2, false, true, false, {0x80, 0x00}},
      {"extended port, EPP not allowed", 4, 1, true, true, false, {0x00}},
  };
  for (const Case& c : cases) {
    // Each case has its own port model and access object, so the recorded register writes belong
    // to that case alone. The simulated logger is shared.
    qv::testing::SimulatedParallelPort model(&logger_);
    model.SetEpp(c.port_epp);
    model.SetExtendedControl(c.port_extended);
    DirectPortAccess access(listing_.root(), [&model](const std::string&, bool) {
      ppproxy::PortOpening opening;
      opening.outcome = ppproxy::PortOpening::Outcome::Opened;
      opening.port = model.Connect();
      return opening;
    });
    access.Open();
    tComm link(settings_, access);
    LptParameters lpt;
    lpt.port_type = c.port_type;
    lpt.port_mode = c.port_mode;
    ASSERT_TRUE(link.Open("LPT1", nullptr, &lpt)) << c.what;
    EXPECT_EQ(link.InEppMode(), c.epp) << c.what;
    EXPECT_EQ(model.ExtendedControlWrites(), c.extended_writes) << c.what;
    // The device answers either way.
    tDeviceIDTag record;
    EXPECT_TRUE(link.ReadIdentity(record)) << c.what;
    link.Close();
    if (c.port_extended) {
      EXPECT_EQ(model.ExtendedControl(), 0x15) << c.what;  // as found
    }
  }
  // A device that does not answer the probe as an F6 logger leaves the port in nibble mode.
  model_.SetEpp(true);
  // The port itself could do EPP here, so only the missing identity answer can keep the link out
  // of that mode.
  logger_.SetIdentityFrame("");
  ASSERT_TRUE(Open());
  EXPECT_FALSE(comm_.InEppMode());
}

TEST_F(ParallelOpen, TimeoutSettingsReachThePortRoutines) {
  // A nibble time-out of 500 status polls: an answer 1 ms (1000 polls) late is lost.
  settings_.LptNibbleTimeout = 500;
  settings_.LptEppTimeout = 700;
  ASSERT_TRUE(Open());
  EXPECT_EQ(ppproxy::NibbleTimeout(), 500u);
  EXPECT_EQ(ppproxy::EppTimeout(), 700u);
  qv::testing::Fault late;
  late.action = qv::testing::Fault::Action::Delay;
  late.delay = std::chrono::milliseconds(1);
  // The count of bytes received so far is the index of the next one, so the fault hits the byte
  // exchanged next, whatever opening the port has sent.
  late.at_byte = logger_.Received().size();
  logger_.AddFault(late);
  EXPECT_EQ(comm_.ExchangeByte(0x0D), -1);
  settings_.LptNibbleTimeout = 65536;
  settings_.LptEppTimeout = 65536;
  // Opens again with the larger limits: a delay of 1000 polls now fits within 65536, and the same
  // late answer arrives.
  ASSERT_TRUE(Open());
  late.at_byte = logger_.Received().size();
  logger_.AddFault(late);
  EXPECT_EQ(comm_.ExchangeByte(0x0D), 0x0D);
}

// EPP is available and the control register holds a known value, so any set-up or probing would
// leave a trace in the model. The checks come after Close, which must not write to the control
// register either, as nothing was changed that needs restoring.
TEST_F(ParallelOpen, ProbeOnlyOpensWithoutSettingUp) {
  model_.SetControl(0xE5);
  model_.SetEpp(true);
  LptParameters lpt;
  lpt.probe_only = true;
  ASSERT_TRUE(Open("LPT1", lpt));
  EXPECT_TRUE(comm_.IsOpen());
  comm_.Close();
  EXPECT_TRUE(model_.ControlWrites().empty());
  EXPECT_EQ(model_.EppCycles(), 0u);
  EXPECT_TRUE(Received().empty());
}

// The older parallel-port logger: its plug loops data lines back to the status register.
using Wiring = std::function<uint8_t(uint8_t data)>;

// Bits 6 and 7 are constant and data bit 4 comes back as status bit 3: 0x00 reads as 0xC0, and
// 0x10 as 0xC8. The other data bits have no effect.
uint8_t OlderLogger(uint8_t data) { return static_cast<uint8_t>(0x40 | 0x80 | ((data & 0x10) ? 0x08 : 0)); }

TEST_F(ParallelOpen, PinTestRecognisesTheOlderModel) {
  model_.SetStatusWiring(OlderLogger);
  ASSERT_TRUE(Open());
  tDeviceIDTag record;
  // Filling the record with a non-zero pattern shows that the fields expected to be 0 are really
  // written and not just left alone.
  record.bytes.fill(0x55);
  ASSERT_TRUE(comm_.ReadDeviceIdentity(record));
  EXPECT_EQ(record.Name(), "Velmorin");
  EXPECT_EQ(record.bytes[tDeviceIDTag::kNameLength], 8);
  EXPECT_EQ(record.bytes[tDeviceIDTag::kFrameSize], 2);
  EXPECT_EQ(record.Version(), 200);
  EXPECT_EQ(record.Date(), 19980425u);
  EXPECT_EQ(record.bytes[tDeviceIDTag::kComplete], 0);
  EXPECT_EQ(record.bytes[tDeviceIDTag::kLength], 0);
  EXPECT_EQ(comm_.DeviceFrameSize(), 2u);
  // The pin test drives the data lines and must leave them low.
  EXPECT_EQ(model_.Data(), 0);
}

// The wirings differ from OlderLogger in the level or the source of a status bit. In the Busy case
// nError is right and only bit 7 moves: data 0x01 gives 0x40 where the older model gives 0xC0. A
// refusal must leave the record all zero and the data lines low.
TEST_F(ParallelOpen, PinTestRefusesOtherWirings) {
  const std::pair<const char*, Wiring> cases[] = {
      {"nothing on the cable", [](uint8_t) -> uint8_t { return 0x7F; }},
      {"nError always high", [](uint8_t) -> uint8_t { return 0x48; }},
      {"nError never high", [](uint8_t) -> uint8_t { return 0x40; }},
      {"Busy follows the data", [](uint8_t d) -> uint8_t { return static_cast<uint8_t>(OlderLogger(d) ^ (d & 0x80)) ^ ((d & 1) << 7); }},
      {"nError follows data bit 0", [](uint8_t d) -> uint8_t { return static_cast<uint8_t>(0x40 | ((d & 1) << 3)); }},
  };
  for (const auto& [what, wiring] : cases) {
    model_.SetStatusWiring(wiring);
    ASSERT_TRUE(Open()) << what;
    tDeviceIDTag record;
    EXPECT_FALSE(comm_.ReadDeviceIdentity(record)) << what;
    EXPECT_TRUE(record.IsAllZero()) << what;
    EXPECT_EQ(model_.Data(), 0) << what;
    comm_.Close();
  }
  // Only a port driven directly is pin-tested.
  EXPECT_FALSE(comm_.ProbeLegacyLptDevice());
}

}  // namespace
}  // namespace qv
