/*
 * Checks card ejection against fakes that record every call as text, so the tests compare whole
 * call sequences and not just results. EjectCard gets two scripted back ends and a wait function
 * writing into one shared log. UDisksCardEject drives a fake client that replays a chosen block
 * and chosen outcomes, and PassThroughCardEject talks over a real Unix socket to a one-shot
 * service thread. All of them are given the same constant volume, whose device /dev/sdb1 shows up
 * in the expected calls.
 */
#include "deviceops/card/card_eject.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testing/scratch_directory.h"

namespace qv {
namespace {

const CardVolume kVolume{"/dev/sdb1", "/media/me/CARD", "/media/me/CARD"};

// A back end that fails until a given attempt and writes what happens into a shared log.
class FakeBackend : public CardEjectBackend {
 public:
  // succeed_at counts attempts from 1, because Eject increments before it compares. The default 0
  // is never reached, so such a back end fails on each call.
  FakeBackend(std::string name, std::vector<std::string>& log, int succeed_at = 0)
      : name_(std::move(name)), log_(log), succeed_at_(succeed_at) {}
  bool Eject(const CardVolume& volume) override {
    log_.push_back(name_ + " " + volume.Identifier);
    return ++calls_ == succeed_at_;
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  int succeed_at_;
  int calls_ = 0;
};

struct EjectRun {
  std::vector<std::string> log;
  bool ok = false;
};

// The clock: every pause goes into the log instead of passing.
EjectRun RunEject(int desktop_succeeds_at, int service_succeeds_at) {
  // Declared before the back ends and the wait function, since all three write into run.log by
  // reference.
  EjectRun run;
  FakeBackend desktop("desktop", run.log, desktop_succeeds_at), service("service", run.log, service_succeeds_at);
  CardEjectServices services{&desktop, &service, [&](uint32_t ms) { run.log.push_back("wait " + std::to_string(ms)); }};
  run.ok = EjectCard(kVolume, services);
  return run;
}

TEST(CardEject, FourAttemptsHalfASecondApartDesktopFirst) {
  EjectRun run = RunEject(1, 0);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.log, std::vector<std::string>{"desktop /dev/sdb1"});

  run = RunEject(0, 0);
  EXPECT_FALSE(run.ok);
  std::vector<std::string> expected;
  for (int attempt = 0; attempt < 4; ++attempt) {
    // A pause stands only between attempts: four rounds of two calls and three pauses make 11
    // entries.
    if (attempt) expected.push_back("wait 500");
    expected.push_back("desktop /dev/sdb1");
    expected.push_back("service /dev/sdb1");
  }
  EXPECT_EQ(run.log, expected);

  // The service succeeds on its third call, so the log ends there with 8 of the 11 entries; the
  // last pause and the fourth round are cut off below.
  run = RunEject(0, 3);
  EXPECT_TRUE(run.ok);
  expected.resize(expected.size() - 3);  // no fourth attempt
  EXPECT_EQ(run.log, expected);
}

class FakeUDisks : public UDisksClient {
 public:
  std::optional<Block> block;
  bool unmount_ok = true, eject_ok = true, power_off_ok = true;
  std::vector<std::string> calls;
  std::optional<Block> Find(const std::string& device) override {
    calls.push_back("find " + device);
    return block;
  }
  bool Unmount(const std::string& object) override {
    calls.push_back("unmount " + object);
    return unmount_ok;
  }
  bool Eject(const std::string& object) override {
    calls.push_back("eject " + object);
    return eject_ok;
  }
  bool PowerOff(const std::string& object) override {
    calls.push_back("power off " + object);
    return power_off_ok;
  }
};

TEST(CardEject, TheDesktopWayUnmountsAndEjectsRemovableCardFileSystems) {
  // This block meets every condition for ejecting; the cases below each take away what they are
  // about, working on a copy.
  const UDisksClient::Block card{"/b/sdb1", "vfat", true, "/d/reader", true, true, true};
  struct Case {
    const char* name;
    UDisksClient::Block block;
    bool unmount_ok, eject_ok;
    bool ok;
    std::vector<std::string> calls;
  };
  auto with = [&](auto change) {
    UDisksClient::Block b = card;
    change(b);
    return b;
  };
  // The calls show the order of decisions. An unsuitable file system, a fixed disk or a missing
  // drive is refused before anything is unmounted. A failed unmount leaves the drive alone.
  // Powering off is the fallback both when the drive is not ejectable and when ejecting it fails.
  const std::vector<Case> cases = {
      {"ejects", card, true, true, true, {"unmount /b/sdb1", "eject /d/reader"}},
      {"exfat", with([](auto& b) { b.id_type = "exfat"; }), true, true, true, {"unmount /b/sdb1", "eject /d/reader"}},
      {"powers off", with([](auto& b) { b.ejectable = false; }), true, true, true, {"unmount /b/sdb1", "power off /d/reader"}},
      {"eject fails, powers off", card, true, false, true, {"unmount /b/sdb1", "eject /d/reader", "power off /d/reader"}},
      {"fixed disk", with([](auto& b) { b.removable = false; }), true, true, false, {}},
      {"ext4", with([](auto& b) { b.id_type = "ext4"; }), true, true, false, {}},
      {"no drive", with([](auto& b) { b.drive.clear(); }), true, true, false, {}},
      {"busy", card, false, true, false, {"unmount /b/sdb1"}},
      {"neither", with([](auto& b) { b.ejectable = b.can_power_off = false; }), true, true, false, {"unmount /b/sdb1"}},
  };
  for (const Case& c : cases) {
    FakeUDisks udisks;
    udisks.block = c.block;
    udisks.unmount_ok = c.unmount_ok;
    udisks.eject_ok = c.eject_ok;
    UDisksCardEject eject(udisks);
    EXPECT_EQ(eject.Eject(kVolume), c.ok) << c.name;
    std::vector<std::string> expected = {"find /dev/sdb1"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(udisks.calls, expected) << c.name;
  }
  FakeUDisks unknown;
  EXPECT_FALSE(UDisksCardEject(unknown).Eject(kVolume));
}

// The pass-through service's side of one connection: takes one request, answers with reply.
class FakeService {
 public:
  FakeService(const std::string& path, std::string reply) : reply_(std::move(reply)) {
    // A sequenced-packet socket keeps message boundaries, so one recv takes the whole request and
    // the client can tell a reply of one byte from one of two.
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening starts before the constructor returns, so a client may connect at once and waits
    // in the queue until the thread accepts it.
    EXPECT_EQ(::listen(fd_, 1), 0);
    thread_ = std::thread([this] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n > 0) request_ = std::string(buffer, size_t(n));
      if (!reply_.empty()) ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      ::close(client);
    });
  }
  // Joins the thread before closing the socket it accepts on. The join waits for a client, so a
  // test must connect once.
  ~FakeService() {
    Request();
    ::close(fd_);
  }
  // The request the service took, once its side of the connection is done.
  const std::string& Request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  int fd_ = -1;
  std::string reply_;
  std::string request_;
  std::thread thread_;
};

TEST(CardEject, ThePassThroughServiceNeedsExactlyOneZeroByte) {
  testing::ScratchDirectory scratch;
  const std::string socket = scratch.File("spti");
  struct Case {
    std::string reply;
    bool ok;
  };
  const Case cases[] = {{std::string(1, '\0'), true}, {"\x01", false}, {"\x02", false}, {std::string(2, '\0'), false}, {"", false}};
  for (const Case& c : cases) {
    ::unlink(socket.c_str());
    std::string request;
    {
      FakeService service(socket, c.reply);
      EXPECT_EQ(PassThroughCardEject(socket).Eject(kVolume), c.ok) << c.reply.size();
      request = service.Request();
    }
    // The request is 11 bytes: the byte 4, the nine characters of /dev/sdb1 and a closing zero,
    // which the explicit length keeps in the comparison.
    EXPECT_EQ(request, std::string("\x04/dev/sdb1\0", 11));
  }
  ::unlink(socket.c_str());
  EXPECT_FALSE(PassThroughCardEject(socket).Eject(kVolume));  // no service
}

}  // namespace
}  // namespace qv
