// The pass-through service as a process (qv_spti_simulated: the real program on simulated nodes) on
// a socket in a scratch folder, its install and uninstall switches, and the peer check of its server.
#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "devaccess/spti/spti_client.h"
#include "devaccess/spti/spti_protocol.h"
#include "devaccess/spti/spti_server.h"
#include "devaccess/spti/spti_service.h"
#include "testing/simulated_service_nodes.h"
#include "platform/byte_order.h"
#include "testing/child_process.h"
#include "testing/scratch_directory.h"

namespace qv::spti {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes OpenRequest(const std::string& path) {
  Bytes request{kOpen};
  request.insert(request.end(), path.begin(), path.end());
  request.push_back(0);
  return request;
}

// A pass-through request of an INQUIRY block of 116 bytes, with output length output.
Bytes InquiryRequest(uint32_t output) {
  Bytes request(5 + 80, 0);
  request[0] = kPassThrough;
  StoreLE32(request.data() + 1, output);
  uint8_t* b = request.data() + 5;
  StoreLE16(b, 44);
  b[4] = 1;
  b[6] = 6;
  b[7] = 24;
  b[8] = 1;
  StoreLE32(b + 12, 36);
  StoreLE32(b + 16, 3);
  StoreLE32(b + 20, 80);
  StoreLE32(b + 24, 48);
  b[28] = 0x12;
  b[32] = 36;
  return request;
}

// Whether a close request on a fresh connection of the client to the socket is answered.
bool AnsweredOn(const std::string& socket, Client& client) {
  if (!client.Connect(socket)) return false;
  const uint8_t request = kClose;
  Bytes reply;
  return client.Transact(&request, 1, reply) && reply == Bytes{kFailed};
}

class SptiService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.WaitForPath(socket_)) << "the service did not create its socket";
    ASSERT_TRUE(client_.Connect(socket_));
  }
  void TearDown() override {
    client_.Close();
    EXPECT_EQ(service_.Stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(socket_)) << "the socket file stays behind";
  }

  Bytes Send(const Bytes& request) {
    Bytes reply;
    EXPECT_TRUE(client_.Transact(request.data(), request.size(), reply));
    return reply;
  }

  qv::testing::ScratchDirectory scratch_;
  std::string socket_ = scratch_.File("spti.socket");
  qv::testing::ChildProcess service_{QV_SPTI_SIMULATED, {}, {{"QUORVIK_SPTI_SOCKET", socket_}}};
  Client client_;
};

TEST_F(SptiService, OpenAcceptsOnlyTheMakersDevice) {
  const std::pair<const char*, uint8_t> cases[] = {
      {"/dev/sg1", kDone}, {"/dev/sg2", kNotAccepted}, {"/dev/sg3", kNotAccepted}, {"/dev/sg9", kFailed}, {"", kFailed}};
  for (auto [path, status] : cases) {
    EXPECT_EQ(Send(OpenRequest(path)), Bytes{status}) << path;
    // Only an accepted device stays open.
    EXPECT_EQ(Send({kClose}), Bytes{status == kDone ? kDone : kFailed}) << path;
  }
}

TEST_F(SptiService, OpenClosesTheDeviceBeforeEvenWhenTheNewOneFails) {
  EXPECT_EQ(Send(OpenRequest("/dev/sg1")), Bytes{kDone});
  EXPECT_EQ(Send(OpenRequest("/dev/none")), Bytes{kFailed});
  EXPECT_EQ(Send({kClose}), Bytes{kFailed});
  EXPECT_EQ(Send({kClose}), Bytes{kFailed});
}

TEST_F(SptiService, PassThroughTakesOutputLengthsUpTo4091) {
  // Without a device the pass-through fails, with the reply head.
  Bytes reply = Send(InquiryRequest(116));
  EXPECT_EQ(reply, (Bytes{kFailed, 116, 0, 0, 0}));

  ASSERT_EQ(Send(OpenRequest("/dev/sg1")), Bytes{kDone});
  reply = Send(InquiryRequest(4091));
  ASSERT_EQ(reply.size(), 5u + 116u);
  EXPECT_EQ(reply[0], kDone);
  EXPECT_EQ(LoadLE32(reply.data() + 1), 4091u);
  EXPECT_EQ(LoadLE32(reply.data() + 5 + 12), 36u);  // the bytes that came
  EXPECT_EQ(std::string(reply.begin() + 5 + 80 + 8, reply.begin() + 5 + 80 + 16), "QUORVIK ");
  EXPECT_EQ(Send(InquiryRequest(4092)), Bytes{kBadRequest});
  EXPECT_EQ(Send(InquiryRequest(0xFFFFFFFF)), Bytes{kBadRequest});
}

TEST_F(SptiService, PassThroughBlocksOutsideTheirMessageFail) {
  ASSERT_EQ(Send(OpenRequest("/dev/sg1")), Bytes{kDone});
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    size_t width;
    uint32_t output;
  };
  const Case cases[] = {
      {"structure length", 5, 40, 2, 116},   {"CDB length 0", 5 + 6, 0, 1, 116},
      {"CDB length 17", 5 + 6, 17, 1, 116},  {"data beyond L", 5 + 12, 37, 4, 116},
      {"data offset huge", 5 + 20, 0xFFFFFFF0, 4, 116}, {"data over the structure", 5 + 20, 8, 4, 116},
      {"sense beyond L", 5 + 24, 100, 4, 116}, {"direction 3", 5 + 8, 3, 1, 116},
      {"output below the structure", 0, 0, 0, 40},
  };
  for (const Case& c : cases) {
    Bytes request = InquiryRequest(c.output);
    for (size_t i = 0; i < c.width; ++i) request[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
    const Bytes reply = Send(request);
    ASSERT_EQ(reply.size(), 5u) << c.what;
    EXPECT_EQ(reply[0], kFailed) << c.what;
  }
  // Data to send must lie inside the request: a write block claiming more than it carries.
  Bytes write = InquiryRequest(80);
  write[5 + 8] = 0;  // out
  StoreLE32(write.data() + 5 + 12, 10);
  EXPECT_EQ(Send(write), (Bytes{kFailed, 80, 0, 0, 0}));
  write.resize(write.size() + 10);
  EXPECT_EQ(Send(write)[0], kDone);
}

TEST_F(SptiService, MalformedRequestsGetStatus2) {
  const Bytes cases[] = {
      {0},          {5},          {255},        {kOpen},       {kOpen, 'a'},      {kOpen, 'a', 0, 'b'},
      {kPassThrough}, {kPassThrough, 1, 2, 3}, {kClose, 0}, {kEject},        {kEject, 0},
      {kEject, 'E'},
  };
  for (const Bytes& request : cases) EXPECT_EQ(Send(request), Bytes{kBadRequest}) << int(request[0]) << "/" << request.size();
  // The connection goes on.
  EXPECT_EQ(Send(OpenRequest("/dev/sg1")), Bytes{kDone});
}

TEST_F(SptiService, EjectRefusesWhatIsNoRemovableFatVolume) {
  EXPECT_EQ(Send({kEject, '/', 0}), Bytes{kFailed});
  EXPECT_EQ(Send(OpenRequest("/dev/sg1")), Bytes{kDone});
  EXPECT_EQ(Send({kEject, '/', 'n', 'o', 0}), Bytes{kFailed});
  EXPECT_EQ(Send({kClose}), Bytes{kDone});  // the connection's device was not touched
}

TEST_F(SptiService, EmptyOrOversizedMessagesEndTheConnection) {
  Bytes reply;
  EXPECT_FALSE(client_.Transact(nullptr, 0, reply));
  ASSERT_TRUE(client_.Connect(socket_));
  Bytes huge(kMaxMessage + 1, 0);
  huge[0] = kClose;
  EXPECT_FALSE(client_.Transact(huge.data(), huge.size(), reply));
  ASSERT_TRUE(client_.Connect(socket_));
  EXPECT_EQ(Send({kClose}), Bytes{kFailed});
}

TEST_F(SptiService, ConnectionsKeepTheirOwnDevices) {
  Client second;
  ASSERT_TRUE(second.Connect(socket_));
  ASSERT_EQ(Send(OpenRequest("/dev/sg1")), Bytes{kDone});
  Bytes reply;
  ASSERT_TRUE(second.Transact(InquiryRequest(116).data(), 85, reply));
  EXPECT_EQ(reply[0], kFailed);  // the other connection has no device
  const uint8_t close_request = kClose;
  ASSERT_TRUE(second.Transact(&close_request, 1, reply));
  EXPECT_EQ(reply, Bytes{kFailed});
  EXPECT_EQ(Send({kClose}), Bytes{kDone});
}

// The install and uninstall switches write and remove the unit and drive systemctl (a stand-in on the
// PATH that logs its arguments and answers with $SYSTEMCTL_STATUS for "is-active").
class SptiInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(bin_);
    std::filesystem::create_directories(units_);
    std::ofstream script(bin_ + "/systemctl");
    script << "#!/bin/sh\necho \"$*\" >> " << log_ << "\n"
           << "if [ \"$1\" = is-active ]; then exit ${SYSTEMCTL_STATUS:-0}; fi\nexit 0\n";
    script.close();
    ::chmod((bin_ + "/systemctl").c_str(), 0755);
  }
  int Run(const std::string& argument, const std::string& status = "0") {
    qv::testing::ChildProcess program(QV_SPTI_SIMULATED, {argument},
                                      {{"PATH", bin_}, {"QUORVIK_SYSTEMD_UNIT_DIR", units_}, {"SYSTEMCTL_STATUS", status}});
    return program.Wait();
  }
  std::string Log() {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  qv::testing::ScratchDirectory scratch_;
  std::string bin_ = scratch_.File("bin");
  std::string units_ = scratch_.File("units");
  std::string log_ = scratch_.File("systemctl.log");
  std::string unit_ = units_ + "/qv_spti.service";
};

TEST_F(SptiInstall, InstallWritesTheUnitAndStartsIt) {
  EXPECT_EQ(Run("-i"), 0);
  std::ifstream in(unit_);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  const std::string program = std::filesystem::canonical(QV_SPTI_SIMULATED).string();
  EXPECT_NE(text.find("Description=Quorvik SPT Interface\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ExecStart=\"" + program + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Environment=QUORVIK_SPTI_GROUP=plugdev\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Type=notify\n"), std::string::npos) << text;
  struct stat info{};
  ASSERT_EQ(::stat(unit_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(Log(), "daemon-reload\nenable --now qv_spti.service\nis-active --quiet qv_spti.service\n");

  EXPECT_EQ(Run("/u"), 0);
  EXPECT_FALSE(std::filesystem::exists(unit_));
  EXPECT_NE(Log().find("disable --now qv_spti.service\ndaemon-reload\n"), std::string::npos);
}

TEST(SptiUnit, TheServiceRunsSandboxed) {
  const std::string text = UnitText("/usr/bin/qv_spti", "plugdev");
  for (const char* line : {"NoNewPrivileges=yes\n", "ProtectSystem=strict\n", "ReadWritePaths=/run\n",
                           "ProtectHome=yes\n", "PrivateTmp=yes\n", "DevicePolicy=closed\n",
                           "DeviceAllow=char-sg rw\n", "DeviceAllow=block-sd rw\n",
                           "CapabilityBoundingSet=CAP_SYS_RAWIO CAP_CHOWN\n", "RestrictAddressFamilies=AF_UNIX\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_NE(text.find("# The service serves at most 64 connections at once: 8 per user, and 8 of them only for "
                      "root. A connection that sends nothing for 10 minutes is ended.\n"),
            std::string::npos)
      << text;
}

TEST(SptiStart, AServiceThatCannotListenFailsWithoutReportingReady) {
  qv::testing::ScratchDirectory scratch;
  const std::string taken = scratch.File("spti.socket");
  std::ofstream(taken) << "not a socket";
  // systemd's readiness socket, played by the test.
  const std::string notify = scratch.File("notify");
  const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, notify.c_str(), notify.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  qv::testing::ChildProcess service(QV_SPTI_SIMULATED, {}, {{"QUORVIK_SPTI_SOCKET", taken}, {"NOTIFY_SOCKET", notify}});
  for (int i = 0; i < 3000 && !service.Exited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(service.Exited()) << "the service runs on without its socket";
  EXPECT_EQ(service.Wait(), EEXIST);
  char message[64];
  EXPECT_LT(::recv(listener, message, sizeof message, MSG_DONTWAIT), 0) << "it reported ready";
  ::close(listener);
  std::ifstream in(taken);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a socket") << "the file was touched";
}

TEST_F(SptiInstall, AServiceThatDoesNotRunFailsTheInstallation) { EXPECT_EQ(Run("/i", "3"), 3); }

TEST_F(SptiInstall, OtherArgumentsDoNothing) {
  EXPECT_EQ(Run("--help"), 0);
  EXPECT_EQ(Run("x"), 0);
  EXPECT_FALSE(std::filesystem::exists(unit_));
  EXPECT_EQ(Log(), "");
}

TEST(SptiUnit, PathsThatWouldChangeTheUnitAreQuotedOrRefused) {
  EXPECT_NE(UnitText("/opt/a b/qv_%spti\"x", "plugdev").find("ExecStart=\"/opt/a b/qv_%%spti\\\"x\"\n"),
            std::string::npos);
  EXPECT_EQ(UnitText("/opt/x\nExecStartPre=/bin/evil", "plugdev"), "");
  EXPECT_EQ(UnitText("/opt/x", "plugdev\nUser=root"), "");
}

// The server's own check of its peers, beneath the socket file's mode: a peer that is neither root,
// nor the service's user, nor in its group is refused even when the file lets it connect.
class NeverEject : public VolumeEjector {
 public:
  bool Eject(const std::string&, uid_t) override { return false; }
};

class SptiPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // The other user must reach the socket: its folder lies directly in /tmp, since the test
    // run's own scratch folder may be closed to other users.
    char folder[] = "/tmp/spti-peers-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    ::chmod(folder, 0755);
    socket_ = folder_ + "/spti.socket";
  }

  void StartServer(std::optional<gid_t> group, ServerLimits limits = {}) {
    server_ = std::make_unique<Server>(simulated_.nodes, ejector_, limits);
    ASSERT_TRUE(server_->Listen(socket_, group));
    struct stat info{};
    ASSERT_EQ(::stat(socket_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, group ? 0660u : 0600u);
    if (group) {
      EXPECT_EQ(info.st_gid, *group);
    }
    // Open the file to everyone, so that only the server's own check stands in the way.
    ::chmod(socket_.c_str(), 0666);
    ASSERT_EQ(::pipe(stop_), 0);
    thread_ = std::thread([this] { server_->Serve(stop_[0]); });
  }
  void TearDown() override {
    for (Holder& holder : holders_) Release(holder);
    if (thread_.joinable()) {
      EXPECT_EQ(::write(stop_[1], "x", 1), 1);
      thread_.join();
      ::close(stop_[0]);
      ::close(stop_[1]);
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // A child that becomes user uid (group 65534, supplementary group) and opens up to count
  // connections, each answered before the next; it keeps them until released.
  struct Holder {
    pid_t pid = -1;
    int release = -1;  // closing it lets the child end
    int served = -1;   // how many connections were answered
  };
  Holder HoldAsUser(uid_t uid, gid_t supplementary, int count) {
    int report[2], release[2];
    if (::pipe(report) != 0 || ::pipe(release) != 0) return {};
    const std::string path = socket_;
    const pid_t child = ::fork();
    if (child == 0) {
      // Only its own ends of its own pipes: a copy of another holder's release end would keep
      // that holder from seeing its release.
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != report[1] && fd != release[0]) ::close(fd);
      if (::setgroups(1, &supplementary) != 0 || ::setgid(65534) != 0 || ::setuid(uid) != 0) ::_exit(101);
      uint8_t served = 0;
      for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
        const uint8_t request = kClose;
        uint8_t reply = 0xFF;
        if (::send(fd, &request, 1, MSG_NOSIGNAL) != 1 || ::recv(fd, &reply, 1, 0) != 1 || reply != kFailed) {
          ::close(fd);  // refused; the connections answered so far stay open
          continue;
        }
        ++served;
      }
      if (::write(report[1], &served, 1) != 1) ::_exit(103);
      char end;
      while (::read(release[0], &end, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(report[1]);
    ::close(release[0]);
    Holder holder{child, release[1], -1};
    uint8_t served = 0;
    if (::read(report[0], &served, 1) == 1) holder.served = served;
    ::close(report[0]);
    return holder;
  }
  void Release(Holder& holder) {
    if (holder.pid < 0) return;
    ::close(holder.release);
    int status = 0;
    ::waitpid(holder.pid, &status, 0);
    holder.pid = -1;
  }
  // How many connections of a user are answered while the earlier holders keep theirs.
  int Served(uid_t uid, gid_t supplementary, int count) {
    holders_.push_back(HoldAsUser(uid, supplementary, count));
    return holders_.back().served;
  }

  // A child that becomes uid and gid 65534 with one supplementary group and asks for a close; its
  // exit code is the reply's status, or 100 when no reply came.
  int AskAsOtherUser(gid_t supplementary) {
    const std::string path = socket_;
    pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(1, &supplementary) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(101);
      int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, path.c_str(), path.size());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(102);
      const uint8_t request = kClose;
      uint8_t reply = 0;
      if (::send(fd, &request, 1, MSG_NOSIGNAL) != 1 || ::recv(fd, &reply, 1, 0) != 1) ::_exit(100);
      ::_exit(reply);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Whether a close request on a fresh connection of this process (root) is answered.
  bool Answered(Client& client) { return AnsweredOn(socket_, client); }

  std::string folder_;
  std::string socket_;
  qv::testing::SimulatedServiceNodes simulated_;
  NeverEject ejector_;
  std::unique_ptr<Server> server_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::vector<Holder> holders_;
};

TEST_F(SptiPeers, MembersOfTheGroupGetInOthersDoNot) {
  StartServer(4242);
  EXPECT_EQ(AskAsOtherUser(4242), kFailed);  // answered: no device was open
  EXPECT_EQ(AskAsOtherUser(4343), 100);
}

TEST_F(SptiPeers, ASecondUserIsServedWhileTheFirstHoldsItsShare) {
  StartServer(4242);
  // The first user asks for as many connections as the whole service once had; it gets its share.
  EXPECT_EQ(Served(60001, 4242, 32), 8);
  EXPECT_EQ(Served(60002, 4242, 1), 1);
  Client root;
  EXPECT_TRUE(Answered(root));
}

TEST_F(SptiPeers, UsersTogetherLeaveRoomForRoot) {
  StartServer(4242, {.max_connections = 6, .connections_per_user = 2, .reserved_for_root = 2});
  EXPECT_EQ(Served(60001, 4242, 3), 2);
  EXPECT_EQ(Served(60002, 4242, 2), 2);
  // Four connections are all the users together may hold.
  EXPECT_EQ(Served(60003, 4242, 1), 0);
  Client first, second, third;
  EXPECT_TRUE(Answered(first));
  EXPECT_TRUE(Answered(second));
  EXPECT_FALSE(Answered(third)) << "root, too, is held to the cap on all connections";
  // A user who lets go makes room for another.
  Release(holders_.front());
  int served = 0;
  for (int attempt = 0; attempt < 100 && served == 0; ++attempt) {
    served = Served(60003, 4242, 1);
    if (served == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(served, 1);
}

TEST_F(SptiPeers, WithoutAGroupOnlyRootAndTheServiceUserGetIn) {
  StartServer(std::nullopt);
  EXPECT_EQ(AskAsOtherUser(4242), 100);
  Client own;
  ASSERT_TRUE(own.Connect(socket_));
  const uint8_t request = kClose;
  Bytes reply;
  ASSERT_TRUE(own.Transact(&request, 1, reply));
  EXPECT_EQ(reply, Bytes{kFailed});
}

// The server in-process with limits of the test's own, on a socket in a scratch folder.
class SptiServerLimits : public ::testing::Test {
 protected:
  void Start(ServerLimits limits) {
    server_ = std::make_unique<Server>(simulated_.nodes, ejector_, limits);
    ASSERT_TRUE(server_->Listen(socket_, std::nullopt));
    ASSERT_EQ(::pipe(stop_), 0);
    thread_ = std::thread([this] { server_->Serve(stop_[0]); });
  }
  void TearDown() override {
    if (thread_.joinable()) {
      EXPECT_EQ(::write(stop_[1], "x", 1), 1);
      thread_.join();
      ::close(stop_[0]);
      ::close(stop_[1]);
    }
  }
  // Whether a close request on a fresh connection is answered.
  bool Answered(Client& client) { return AnsweredOn(socket_, client); }

  qv::testing::ScratchDirectory scratch_;
  std::string socket_ = scratch_.File("spti.socket");
  qv::testing::SimulatedServiceNodes simulated_;
  NeverEject ejector_;
  std::unique_ptr<Server> server_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

TEST_F(SptiServerLimits, AConnectionBeyondTheCapIsClosedUntilOneEnds) {
  ASSERT_NO_FATAL_FAILURE(Start({.max_connections = 2, .reserved_for_root = 0}));
  Client a, b, c;
  ASSERT_TRUE(Answered(a));
  ASSERT_TRUE(Answered(b));
  EXPECT_FALSE(Answered(c));
  a.Close();
  // Once the server has seen the first connection end, a new one is served.
  bool served = false;
  for (int attempt = 0; attempt < 200 && !served; ++attempt) {
    Client d;
    served = Answered(d);
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(served);
}

TEST_F(SptiServerLimits, AnIdleConnectionIsEnded) {
  ASSERT_NO_FATAL_FAILURE(Start({.idle_timeout = std::chrono::milliseconds(200)}));
  Client busy;
  ASSERT_TRUE(Answered(busy));
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_.c_str(), socket_.size());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  pollfd ended{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&ended, 1, 30000), 1) << "the idle connection stays";
  uint8_t byte = 0;
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
  ::close(fd);
}

// The CPU time the thread has used so far, in milliseconds.
double ThreadCpuMilliseconds(std::thread& thread) {
  clockid_t clock;
  timespec used{};
  if (::pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || ::clock_gettime(clock, &used) != 0) return -1;
  return used.tv_sec * 1000.0 + used.tv_nsec / 1e6;
}

TEST_F(SptiServerLimits, WithoutDescriptorsLeftAcceptingPausesInsteadOfSpinning) {
  // A pause longer than the test: once the server backs off, only the stop request wakes it.
  ASSERT_NO_FATAL_FAILURE(Start({.accept_backoff = std::chrono::hours(1)}));
  // The server runs before the descriptors run out; this connection stays, so that no descriptor
  // of the server's comes free during the test.
  Client first;
  ASSERT_TRUE(Answered(first));
  const int client = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  // Every descriptor the process may have is taken, so the server cannot accept the client.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit lowered = before;
  lowered.rlim_cur = static_cast<rlim_t>(client) + 16;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<int> taken;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_.c_str(), socket_.size());
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A server that tried again at once would spend this half second on the CPU.
  const double start = ThreadCpuMilliseconds(thread_);
  pollfd nothing{-1, 0, 0};
  ::poll(&nothing, 1, 500);
  const double used = ThreadCpuMilliseconds(thread_) - start;
  for (int fd : taken) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  ::close(client);
  ASSERT_GE(start, 0);
  EXPECT_LT(used, 50.0) << "the server kept trying to accept";
  // TearDown's stop request ends the server while it pauses.
}

}  // namespace
}  // namespace qv::spti
