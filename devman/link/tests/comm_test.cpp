/*
 * Tests the link over a serial port, with a pseudo-terminal standing in for the cable and a
 * simulated logger answering at its other end. Requests written by the link pass through the front
 * end to the logger, and the answers return the same way. The tests check the results of the
 * link's calls as well as what the terminal and the logger saw. They cover port names, line
 * settings, time-outs, chunked and bytewise sending, purging and exclusive use.
 */
#include "devman/link/comm.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "testing/pty_front_end.h"
#include "testing/simulated_logger.h"

namespace qv {
namespace {

using qv::testing::PtyFrontEnd;
using qv::testing::SimulatedLogger;
using Clock = std::chrono::steady_clock;


class Comm : public ::testing::Test {
 protected:
  // Stops a test at once when no pseudo-terminal could be set up, since everything below needs its
  // path.
  void SetUp() override { ASSERT_TRUE(pty_.ok()); }

  // Reads the settings from the terminal itself, so the checks do not depend on what the link
  // reports.
  termios SlaveSettings() {
    termios t{};
    tcgetattr(pty_.slave_fd(), &t);
    return t;
  }

  // Must be declared before pty_, which is constructed with a reference to it and has to be
  // destroyed first.
  SimulatedLogger logger_;
  PtyFrontEnd pty_{logger_};
  LinkSettings settings_;
};

// COM and LPT numbers count from 1 and the device nodes from 0, so COM12 becomes ttyS11 and LPT2
// becomes parport1. Line settings follow a colon after a COM name and a comma after a device path.
// A device path gets number 1, and a COM name without a number gets 0 and no path.
TEST(PortName, MapsInternalNamesToDevices) {
  struct Case {
    const char* name;
    PortKind kind;
    uint32_t number;
    const char* path;
    const char* line_settings;
  };
  const Case cases[] = {
      {"\\\\.\\COM1", PortKind::Serial, 1, "/dev/ttyS0", ""},
      {"com12:9600,n,8,1", PortKind::Serial, 12, "/dev/ttyS11", "9600,n,8,1"},
      {"\\\\.\\LPT2", PortKind::Parallel, 2, "/dev/parport1", ""},
      {"/dev/ttyUSB0", PortKind::Serial, 1, "/dev/ttyUSB0", ""},
      {"/dev/pts/3,57600,n,8,1", PortKind::Serial, 1, "/dev/pts/3", "57600,n,8,1"},
      {"\\\\.\\COM", PortKind::Serial, 0, "", ""},
      {"XY", PortKind::Other, 0, "", ""},
      {"\\\\.\\PEL1", PortKind::Other, 1, "", ""},
  };
  for (const Case& c : cases) {
    auto port = ParsePortName(c.name);
    ASSERT_TRUE(port) << c.name;
    EXPECT_EQ(port->kind, c.kind) << c.name;
    EXPECT_EQ(port->number, c.number) << c.name;
    EXPECT_EQ(port->device_path, c.path) << c.name;
    EXPECT_EQ(port->line_settings, c.line_settings) << c.name;
  }
  // Not every name gives a result: this one is refused outright, while an unknown name such as XY
  // still parses as PortKind::Other.
  EXPECT_FALSE(ParsePortName("\\\\.\\COM1:115200,n,8,1,p and more text"));
}

TEST_F(Comm, OpenAppliesLineSettingsAndCloseRestoresThem) {
  // A pseudo-terminal always keeps 8 bits without parity; speed and stop bits show the settings.
  termios before = SlaveSettings();
  cfmakeraw(&before);
  // Two stop bits and 19200 baud differ from what Open is asked for below, so both applying and
  // restoring show up as changes.
  before.c_cflag |= CSTOPB;
  cfsetspeed(&before, B19200);
  ASSERT_EQ(tcsetattr(pty_.slave_fd(), TCSANOW, &before), 0);

  tComm comm(settings_);
  ASSERT_TRUE(comm.Open(pty_.path() + ",57600,n,8,1"));
  termios during = SlaveSettings();
  EXPECT_EQ(cfgetospeed(&during), speed_t(B57600));
  EXPECT_EQ(during.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(comm.GetBaudrate(), 57600u);
  EXPECT_EQ(comm.DeviceFrameSize(), 2u);
  EXPECT_EQ(comm.BlockMode(), -1);
  comm.Close();
  termios after = SlaveSettings();
  EXPECT_EQ(cfgetospeed(&after), speed_t(B19200));
  EXPECT_EQ(after.c_cflag & CSTOPB, tcflag_t(CSTOPB));

  // Without a text the current settings stay; a DCB replaces them.
  ASSERT_TRUE(comm.Open(pty_.path()));
  EXPECT_EQ(comm.GetBaudrate(), 19200u);
  comm.Close();
  DCB dcb;
  dcb.DCBlength = DCB::kSize;
  dcb.BaudRate = 115200;
  // The text and the DCB disagree on purpose: 115200 must win over 9600.
  ASSERT_TRUE(comm.Open(pty_.path() + ",9600,n,8,1", &dcb));
  EXPECT_EQ(comm.GetBaudrate(), 115200u);
  EXPECT_TRUE(comm.SetBaudrate(38400));
  EXPECT_EQ(comm.GetBaudrate(), 38400u);
  dcb.BaudRate = 4800;
  EXPECT_TRUE(comm.SetCommParameters(dcb));
  EXPECT_EQ(comm.GetBaudrate(), 4800u);
  comm.Close();
  // The speed changed several times while the port was open. Close must return to the 19200 found
  // at opening, not to an intermediate value.
  after = SlaveSettings();
  EXPECT_EQ(cfgetospeed(&after), speed_t(B19200));

  // Probing only opens the port and sets nothing up.
  LptParameters probe;
  probe.probe_only = true;
  // The text asks for 57600, but a probe must ignore it and leave 19200 in place.
  ASSERT_TRUE(comm.Open(pty_.path() + ",57600,n,8,1", nullptr, &probe));
  EXPECT_TRUE(comm.IsOpen());
  EXPECT_EQ(comm.GetBaudrate(), 19200u);
  comm.Close();
  after = SlaveSettings();
  EXPECT_EQ(cfgetospeed(&after), speed_t(B19200));
  EXPECT_FALSE(comm.IsOpen());
  EXPECT_EQ(comm.GetBaudrate(), 0u);
}

// A name that leads to no usable device must fail without being reported as in use, since a caller
// could otherwise blame another program.
TEST_F(Comm, NamesWithoutADeviceDoNotOpen) {
  // A machine without parallel ports, whatever this one has.
  DirectPortAccess no_parallel_ports("/nonexistent/parport", ppproxy::OpenPpdevPort);
  no_parallel_ports.Open();
  tComm comm(settings_, no_parallel_ports);
  for (const char* name : {"\\\\.\\COM0", "\\\\.\\XYZ1", "\\\\.\\LPT1", "/dev/qv-no-such-port"}) {
    EXPECT_FALSE(comm.Open(name)) << name;
    EXPECT_FALSE(comm.InUseByOtherProgram()) << name;
  }
}

TEST_F(Comm, ExchangesBytesAndTimesOutInBothTimeoutModes) {
  // Both ways of timing must behave alike towards the caller, so the whole sequence runs once for
  // each.
  for (bool alternative : {false, true}) {
    SCOPED_TRACE(alternative ? "alternative time-out" : "port time-out");
    settings_.ComAlternativeTimeout = alternative;
    tComm comm(settings_);
    ASSERT_TRUE(comm.Open(pty_.path() + ",9600,n,8,1"));
    logger_.SetSilent(true);
    auto start = Clock::now();
    EXPECT_EQ(comm.ExchangeByte(0xF6), -1);
    // The link waits at least its opening time-out of 200 ms for the answer.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
    logger_.SetSilent(false);

    comm.SetTimeout(1000);  // room for a busy machine
    EXPECT_EQ(comm.ExchangeByte('A'), 'A');  // a command character is echoed
    EXPECT_EQ(comm.ExchangeByte(0x0D), 0x0D);

    // Requests and reads in the same mode; a read of answers that never come fails.
    const uint8_t line[] = {'X', 'Y', 0x0D};
    uint8_t echo[3] = {};
    ASSERT_TRUE(comm.Request(line, 3));
    ASSERT_TRUE(comm.Read(echo, 3));
    EXPECT_EQ(std::string(echo, echo + 3), "XY\r");
    // The three echoed bytes have all been read and nothing more was requested, so this read can
    // only time out.
    EXPECT_FALSE(comm.Read(echo, 1));
    comm.Close();
  }
}

TEST_F(Comm, LongRequestGoesOutInChunksAndAnswersArriveInOrder) {
  // Answers differ from the request, so bytes that merely came back unchanged would be noticed:
  // 0x07 is answered with 0x5D.
  logger_.SetLegacyAnswers(qv::testing::XorAnswers(0x5A));
  pty_.HoldAnswers(256, std::chrono::milliseconds(1000));
  tComm comm(settings_);
  ASSERT_TRUE(comm.Open(pty_.path() + ",115200,n,8,1"));
  std::vector<uint8_t> request(600), answers(600);
  for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(comm.Request(request.data(), request.size()));
  EXPECT_EQ(comm.LastRequestLength(), 600u);
  // 600 bytes split into two full chunks of 256 and a rest of 88.
  EXPECT_EQ(pty_.AnsweredGroups(), (std::vector<size_t>{256, 256, 88}));
  EXPECT_FALSE(pty_.GroupOverrun());
  // The answers were collected while sending; the read is served from them.
  ASSERT_TRUE(comm.Read(answers.data(), 600));
  for (size_t i = 0; i < answers.size(); ++i) ASSERT_EQ(answers[i], request[i] ^ 0x5A) << i;
  // The logger still counts 600 bytes, so reading the answers sent nothing further.
  EXPECT_EQ(logger_.Received().size(), 600u);
  // More than was buffered goes to the port, where nothing is waiting.
  EXPECT_FALSE(comm.Read(answers.data(), 1));
}

// The request is longer than one 256-byte chunk, so bytewise sending has to hold across that
// boundary too. The largest read at the other end shows the pacing: two bytes sent without waiting
// could arrive together and make it 2.
TEST_F(Comm, ByteModeSendsEachByteAfterTheAnswerToThePreviousOne) {
  logger_.SetLegacyAnswers(qv::testing::XorAnswers(0x5A));
  settings_.ComByteMode = true;
  tComm comm(settings_);
  ASSERT_TRUE(comm.Open(pty_.path() + ",115200,n,8,1"));
  comm.SetTimeout(1000);
  std::vector<uint8_t> request(300), answers(300);
  for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(comm.Request(request.data(), request.size()));
  ASSERT_TRUE(comm.Read(answers.data(), answers.size()));
  for (size_t i = 0; i < answers.size(); ++i) ASSERT_EQ(answers[i], request[i] ^ 0x5A) << i;
  EXPECT_EQ(pty_.LargestRead(), 1u);
}

TEST_F(Comm, PurgeForgetsBufferedAnswers) {
  logger_.SetLegacyAnswers(qv::testing::XorAnswers(0x5A));
  tComm comm(settings_);
  ASSERT_TRUE(comm.Open(pty_.path()));
  // 300 bytes need more than one chunk, so the link has already collected answers while sending.
  // Purge has to drop those as well as what the port holds, or the read below would return an old
  // answer.
  std::vector<uint8_t> request(300, 1), answers(300);
  ASSERT_TRUE(comm.Request(request.data(), request.size()));
  comm.Purge(tComm::kPurgeReceive | tComm::kPurgeTransmit);
  EXPECT_FALSE(comm.Read(answers.data(), 1));
}

// Uses a real second process, with one pipe in each direction to fix the order of steps: the child
// locks, the parent tries and fails, the child leaves, the parent succeeds.
TEST_F(Comm, PortHeldByAnotherProcessIsInUse) {
  int to_child[2], to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  std::string path = pty_.path();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another program: open the port, lock it, report, and hold it until told to go.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    // The child only takes the advisory lock and does not set TIOCEXCL, so it is the lock that
    // must make the link report the port as in use.
    char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
    (void)!write(to_parent[1], &ok, 1);
    char go;
    (void)!read(to_child[0], &go, 1);
    // _exit ends the child without running the destructors and exit handlers it inherited from the
    // test program.
    _exit(0);
  }
  char ok = 0;
  // Blocks until the child has reported; trying earlier could find the port still free.
  ASSERT_EQ(read(to_parent[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);

  tComm comm(settings_);
  EXPECT_FALSE(comm.Open(path));
  EXPECT_TRUE(comm.InUseByOtherProgram());
  EXPECT_FALSE(comm.IsOpen());

  char go = 1;
  ASSERT_EQ(write(to_child[1], &go, 1), 1);
  int status = 0;
  // Once the child is gone, its descriptor is closed and its lock released, so the next opening
  // cannot run into it.
  waitpid(child, &status, 0);
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);

  EXPECT_TRUE(comm.Open(path));
  EXPECT_FALSE(comm.InUseByOtherProgram());
  // A second link in this process is kept out as well, and the port is free again after closing.
  tComm second(settings_);
  EXPECT_FALSE(second.Open(path));
  EXPECT_TRUE(second.InUseByOtherProgram());
  comm.Close();
  // The front end keeps the terminal alive throughout, so this succeeds only if closing also
  // cleared the tty's exclusive flag.
  EXPECT_TRUE(second.Open(path));
}

}  // namespace
}  // namespace qv
