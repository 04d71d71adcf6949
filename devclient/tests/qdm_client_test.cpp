// The client library's connection, device table, handles, conversions and notifications, against a
// manager object of the test's own (the bus and the real manager: qdm_bus_test.cpp).
#include "devclient/qdm_client.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devclient/qdm_device_manager_client.h"
#include "devclient/qdm_manager.h"
#include "devclient/qdm_notify_event.h"
#include "devclient/tests/fake_qdm_manager.h"
#include "platform/scoped_override.h"

namespace qv {
namespace {

using testing::FakeManagerState;
using testing::FakeQdmManager;

// Each test runs the library's free functions against a FakeQdmManager built by the connector
// override in SetUp. The manager's state is held by shared_ptr, so a test can script answers
// before connecting and still read the recorded calls and closed handles after the library has let
// its manager go. A test pairs each QdmCreate with a QdmDestroy, because TearDown expects the
// library to be disconnected.
class QdmClient : public ::testing::Test {
 protected:
  void SetUp() override {
    state = std::make_shared<FakeManagerState>();
    connector.emplace(SetQdmConnectorForTesting, [this]() -> std::unique_ptr<QdmManager> {
      // Counted before the manager_present check, so an attempt that finds no manager counts too.
      ++state->connects;
      if (!manager_present) return nullptr;
      return std::make_unique<FakeQdmManager>(state);
    });
  }
  void TearDown() override {
    // The connection belongs to the process, not to the fixture, so one left open would run on
    // into the next test. EXPECT rather than ASSERT, since ASSERT would return before the override
    // is reset.
    EXPECT_FALSE(QdmAvailable()) << "a test left the library connected";
    // The connector lambda reads members through this, so the override ends while the fixture is
    // still whole.
    connector.reset();
  }
  // Take state->calls.size() just before the step under test and pass it as first; the result is
  // then what that step alone made the manager do. first must not exceed the current size.
  std::vector<std::string> CallsFrom(size_t first) const {
    return std::vector<std::string>(state->calls.begin() + static_cast<long>(first), state->calls.end());
  }

  std::shared_ptr<FakeManagerState> state;
  // Read at each connection attempt, so a test can change it between two creates.
  bool manager_present = true;
  std::optional<ScopedOverride<QdmConnector>> connector;
};

using Calls = std::vector<std::string>;

TEST_F(QdmClient, NestedCreateAndDestroyKeepOneConnectionAndTheLastClosesTheRememberedHandles) {
  state->devices = {{"id0", "/dev/ttyA", 1}, {"id1", "/dev/ttyB", 2}};
  QdmCreate();
  QdmCreate();
  EXPECT_EQ(state->connects, 1);
  // The whole list is compared, which also shows that the second create asked the manager nothing.
  EXPECT_EQ(state->calls, (Calls{"Lock", "GetStatus"}));
  ASSERT_TRUE(QdmUpdate());
  const uint32_t a = QdmDevOpen(0);
  const uint32_t b = QdmDevOpen(1);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  // Two creates stand open, so this destroy takes the count from 2 to 1 and must leave the
  // connection and both handles alone.
  QdmDestroy();
  EXPECT_TRUE(QdmAvailable());
  EXPECT_TRUE(state->closed.empty());
  const size_t before = state->calls.size();
  QdmDestroy();
  EXPECT_FALSE(QdmAvailable());
  EXPECT_EQ(state->closed, (std::vector<uint32_t>{a, b}));
  // The handles are closed while the lock is still held; Unlock has to come last because it ends
  // the client's use of the manager.
  EXPECT_EQ(CallsFrom(before), (Calls{"CloseDevice", "CloseDevice", "Unlock"}));
}

TEST_F(QdmClient, AClosingManagerIsLeftAtOnce) {
  state->status = 2 | 1;
  QdmCreate();
  EXPECT_FALSE(QdmAvailable());
  // The create itself gives the lock back once it has seen the status, without waiting for the
  // destroy.
  EXPECT_EQ(state->calls, (Calls{"Lock", "GetStatus", "Unlock"}));
  QdmDestroy();
  // Still the three calls from the create: the destroy that pairs with it must not unlock a second
  // time.
  EXPECT_EQ(state->calls.size(), 3u);
}

TEST_F(QdmClient, DestroyWithoutCreateDoesNotKeepTheNextCreateFromConnecting) {
  // A count that went below zero here would stand at -2, and the create below would only raise it
  // to -1 instead of being taken as the first.
  QdmDestroy();
  QdmDestroy();
  QdmCreate();
  EXPECT_TRUE(QdmAvailable());
  QdmDestroy();
}

TEST_F(QdmClient, CreatesThatFoundNoManagerCountUntilTheCountReturnsToZero) {
  manager_present = false;
  QdmCreate();
  EXPECT_FALSE(QdmAvailable());
  manager_present = true;
  QdmCreate();  // nested: no new attempt
  EXPECT_FALSE(QdmAvailable());
  EXPECT_EQ(state->connects, 1);
  // The failed create and the nested one both counted, so it takes two destroys to get from 2 back
  // to 0. The next create then starts from zero and makes a new attempt.
  QdmDestroy();
  QdmDestroy();
  QdmCreate();
  EXPECT_TRUE(QdmAvailable());
  QdmDestroy();
}

TEST_F(QdmClient, WithoutAManagerEveryFunctionReturnsItsFailureValue) {
  manager_present = false;
  QdmCreate();
  // The first call below that takes &out finds this text; the later ones start from the null it
  // left. Each function is tried with its own stale string in
  // OutStringsAreDestroyedOnEveryFailureBeforeTheManagerIsAsked.
  tbSimpleString* out = tbSimpleStringCreateFromString("stale");
  tSimpleString in("x");
  // A marker: unlike an out-string, a number is left as it was when the call fails, so 7 must
  // survive.
  uint32_t value = 7;
  EXPECT_FALSE(QdmValid());
  EXPECT_FALSE(QdmUpdate());
  EXPECT_EQ(QdmDevOpen(0), 0u);
  QdmDevClose(1);
  EXPECT_EQ(QdmDevPurge(1), 0);
  EXPECT_FALSE(QdmDevF6Request(1, in.get()));
  EXPECT_FALSE(QdmDevF6Read(1, &out));
  EXPECT_FALSE(QdmDevF6Execute(1, in.get(), &out));
  EXPECT_FALSE(QdmDevF6ReadBlock(1, 0, 4, &out));
  EXPECT_FALSE(QdmDevGetPortName(1, &out));
  EXPECT_FALSE(QdmDrvGetString(1, 0, "Name", -1, &out));
  EXPECT_FALSE(QdmGetPortNames(0, &out));
  EXPECT_EQ(out, nullptr) << "out-strings are destroyed without a manager, as on any failure";
  EXPECT_FALSE(QdmDevF6GetValue(1, 2, 4, &value));
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(QdmDevF6GetHandle(1), 0xFFFFFFFFu);
  EXPECT_EQ(QdmDevDirectReadByte(1, 0x378, 0xAB), 0u) << "0, not the default";
  EXPECT_EQ(QdmControl(1, 0), 0u);
  EXPECT_EQ(QdmDrvCount(), 0u);
  EXPECT_EQ(QdmUpdatePort("/dev/ttyS0"), 0);
  unsigned char buffer[8];
  // Filled with a nonzero byte so that the zeros expected after the failed read can only come from
  // the library.
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  uint32_t received = 99;
  EXPECT_FALSE(QdmDevF6ReadSamples(1, buffer, sizeof buffer, &received, 100));
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(std::count(std::begin(buffer), std::end(buffer), 0), 8);
  EXPECT_EQ(state->calls.size(), 0u);
  tbSimpleStringDestroy(out);
  QdmDestroy();
}

TEST_F(QdmClient, ATwentyFifthHandleIsReturnedButNotClosedAtTheEnd) {
  state->devices = {{"id", "/dev/ttyA", 1}};
  QdmCreate();
  QdmUpdate();
  std::vector<uint32_t> opened;
  for (int i = 0; i < 25; ++i) opened.push_back(QdmDevOpen(0));
  EXPECT_NE(opened.back(), 0u);
  QdmDestroy();
  // The library remembers 24 handles. The 25th is valid but unknown to the final destroy, so its
  // owner has to close it; the expected list is therefore the first 24 in the order of opening.
  opened.pop_back();
  EXPECT_EQ(state->closed, opened);
}

TEST_F(QdmClient, CloseRemovesTheFirstOccurrenceAndCloseOfZeroRemovesNothing) {
  state->devices = {{"id", "/dev/ttyA", 1}};
  QdmCreate();
  QdmUpdate();
  const uint32_t a = QdmDevOpen(0);
  state->next_handle = a;  // the manager hands out the same number again
  QdmDevOpen(0);
  const uint32_t c = QdmDevOpen(0);
  // Zero is still passed on to the manager, but no remembered handle may be dropped for it.
  QdmDevClose(0);
  EXPECT_EQ(state->closed, (std::vector<uint32_t>{0}));
  QdmDevClose(a);
  state->closed.clear();
  QdmDestroy();
  // The remembered handles were a, a, c. Closing a took out one entry, not both, so a and c are
  // left for the destroy.
  EXPECT_EQ(state->closed, (std::vector<uint32_t>{a, c}));
}

TEST_F(QdmClient, UpdateFillsTheTableInPlace) {
  std::string long_id(600, 'I');
  // Index 492 is the last identity byte that fits; the differing letter shows that the cut falls
  // exactly behind it.
  long_id[492] = 'L';
  state->devices = {{long_id, std::string(300, 'p'), 3}, {"short", "/dev/ttyS1", 0}};
  QdmCreate();
  ASSERT_TRUE(QdmUpdate());
  ASSERT_EQ(QdmGetDevSize(), 2u);
  ASSERT_EQ(QdmGetDevEnd() - QdmGetDevBegin(), 2);
  // Read as raw bytes to pin the record layout: identity at 0 to 492, port name at 493 to 748
  // including its zero, driver number at 749 to 752. One record is 753 bytes, which is where the
  // second one starts.
  const uint8_t* first = reinterpret_cast<const uint8_t*>(QdmGetDevBegin());
  EXPECT_EQ(first[492], 'L') << "the first 493 bytes of the identity";
  // The full identity has no terminating zero, so the name must be read from its own offset. Of
  // the 300 characters 255 are kept, and the zero lands at 493 + 255 = 748.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first + 493)), std::string(255, 'p'));
  EXPECT_EQ(first[748], 0);
  EXPECT_EQ(first[749], 3);
  const uint8_t* second = first + 753;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second), 5), "short");
  EXPECT_EQ(std::count(second + 5, second + 493, 0), 488) << "zero-filled behind a short identity";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second + 493)), "/dev/ttyS1");
  EXPECT_EQ(QdmGetDevBegin()[1].DriverNumber(), 0u);

  state->devices.clear();
  ASSERT_TRUE(QdmUpdate());
  // An empty table gives null for both ends, so a loop from begin to end simply does not run.
  EXPECT_EQ(QdmGetDevBegin(), nullptr);
  EXPECT_EQ(QdmGetDevEnd(), nullptr);
  EXPECT_EQ(QdmGetDevSize(), 0u);
  QdmDestroy();
}

TEST_F(QdmClient, UpdateRepeatsUntilTheHandleHoldsAndWaitsWhileItIsZero) {
  state->devices = {{"id", "/dev/ttyA", 1}};
  state->config_handle = 9;
  // Before the first read 0 (rebuilding), after it 8 (changed), then 9 twice (stable).
  state->handle_sequence = {0, 8};
  QdmCreate();
  ASSERT_TRUE(QdmUpdate());
  EXPECT_EQ(QdmGetDevSize(), 1u);
  EXPECT_EQ(std::count(state->calls.begin(), state->calls.end(), "GetConfigHandle"), 4);
  EXPECT_TRUE(QdmValid());

  // A manager that stays at 0: an empty table for handle 0.
  state->config_handle = 0;
  // The update still succeeds, so a true result does not promise that there are devices.
  ASSERT_TRUE(QdmUpdate());
  EXPECT_EQ(QdmGetDevSize(), 0u);
  QdmDestroy();
}

TEST_F(QdmClient, ImplausibleCountsAreCutAndAConfigurationThatNeverHoldsEndsTheUpdate) {
  // The claimed count is independent of the device list, which is empty here. The table must be
  // sized by the cap of 4096, not by what the manager says.
  state->claimed_device_count = 0xFFFFFFFFu;
  state->number = 0xFFFFFFFFu;  // the driver count
  QdmCreate();
  ASSERT_TRUE(QdmUpdate());
  EXPECT_EQ(QdmGetDevSize(), 4096u);
  EXPECT_EQ(QdmDrvCount(), 4096u);

  // A handle that changes at every reading: the update gives up after 50 readings.
  state->claimed_device_count = 1;
  // 200 different handles are enough for one before and one after each of the 50 readings, so the
  // sequence cannot run out and settle on config_handle.
  for (uint32_t h = 100; h < 300; ++h) state->handle_sequence.push_back(h);
  const size_t first = state->calls.size();
  EXPECT_FALSE(QdmUpdate());
  const std::vector<std::string> calls = CallsFrom(first);
  // Counted from first, because the successful update above asked for the device count as well.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetDeviceCount"), 50);
  QdmDestroy();
}

TEST_F(QdmClient, OpenFailsAfterAConfigurationChangeUntilTheNextUpdate) {
  state->devices = {{"id", "/dev/ttyA", 1}};
  QdmCreate();
  QdmUpdate();
  EXPECT_TRUE(QdmValid());
  // Only the manager's handle changes; the library keeps the one from its last update.
  state->config_handle = 2;
  EXPECT_FALSE(QdmValid()) << "a cached handle that is no longer the manager's";
  // Index 0 refers to a table from the old configuration and might now mean another device, so the
  // open is refused rather than guessed.
  EXPECT_EQ(QdmDevOpen(0), 0u);
  QdmUpdate();
  EXPECT_TRUE(QdmValid());
  EXPECT_NE(QdmDevOpen(0), 0u);
  QdmDestroy();
}

TEST_F(QdmClient, AManagerThatWentAwayFailsTheUpdate) {
  state->devices = {{"id", "/dev/ttyA", 1}};
  QdmCreate();
  // Set after the create, so the connection exists and the update is what fails. Compare a manager
  // that stays at handle 0, where the update succeeds with an empty table.
  state->gone = true;
  EXPECT_FALSE(QdmUpdate());
  EXPECT_EQ(QdmGetDevSize(), 0u);
  EXPECT_FALSE(QdmValid());
  QdmDestroy();
}

TEST_F(QdmClient, InStringsAreSentAsDataOrAsTextsWithTheirZero) {
  QdmCreate();
  tSimpleString command("SY?");
  tbSimpleString* answer = nullptr;
  state->answer = "1";
  ASSERT_TRUE(QdmDevF6Execute(1, command.get(), &answer));
  // A command is a text: three characters are sent as four bytes, with the closing zero.
  EXPECT_EQ(state->payloads.back(), std::string("SY?\0", 4));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(SimpleStringLength(answer), 1u);
  EXPECT_EQ(std::string(SimpleStringText(answer)), "1");

  // The length is given explicitly because the second byte is zero, and a length found by
  // searching for a zero would be 1.
  tSimpleString data(std::string("\x01\x00\x02\x03\x04", 5).data(), 5);
  EXPECT_TRUE(QdmDevF6Request(1, data.get()));
  // Requests and blocks are data: five bytes go out as five, with no zero added.
  EXPECT_EQ(state->payloads.back(), std::string("\x01\x00\x02\x03\x04", 5));
  EXPECT_TRUE(QdmDevF6WriteBlock(1, 0, data.get()));
  EXPECT_EQ(state->payloads.back().size(), 5u);
  tSimpleString key("SY");
  EXPECT_TRUE(QdmDevF6PutDword(1, key.get(), 1));
  EXPECT_EQ(state->payloads.back(), std::string("SY\0", 3));
  EXPECT_EQ(QdmUpdatePort("/dev/ttyS0"), 1);
  EXPECT_EQ(state->payloads.back(), std::string("/dev/ttyS0\0", 11));
  state->number = 5;
  EXPECT_EQ(QdmDrvGetListSize(1, 1, "Item"), 5u);
  EXPECT_EQ(state->payloads.back(), std::string("Item\0", 5));

  const size_t calls = state->calls.size();
  EXPECT_FALSE(QdmDevF6Request(1, nullptr));
  // This failure also destroys the answer received above and leaves it null, which is why the test
  // needs no destroy of its own.
  EXPECT_FALSE(QdmDevF6Execute(1, nullptr, &answer));
  EXPECT_FALSE(QdmDevF6PutDword(1, nullptr, 1));
  EXPECT_EQ(QdmUpdatePort(nullptr), 0);
  EXPECT_EQ(QdmDrvGetListSize(1, 1, nullptr), 0u);
  EXPECT_FALSE(QdmDrvGetString(1, 0, nullptr, -1, &answer));
  EXPECT_EQ(state->calls.size(), calls) << "null in-strings call nothing";
  QdmDestroy();
}

// Every failure, also one that never reaches the manager (no client object, a null key or command),
// destroys the caller's string and leaves its pointer null: a caller never reads a stale value.
TEST_F(QdmClient, OutStringsAreDestroyedOnEveryFailureBeforeTheManagerIsAsked) {
  using Call = std::function<bool(tbSimpleString**)>;
  const tSimpleString command("SY?");
  // One entry per function with an out-string, so that each starts from its own stale string and a
  // failure names the function. A new function of this kind belongs here too.
  const std::vector<std::pair<const char*, Call>> calls = {
      {"QdmDevF6Read", [](tbSimpleString** s) { return QdmDevF6Read(1, s); }},
      {"QdmDevF6Execute", [&](tbSimpleString** s) { return QdmDevF6Execute(1, command.get(), s); }},
      {"QdmDevF6ReadBlock", [](tbSimpleString** s) { return QdmDevF6ReadBlock(1, 0, 4, s); }},
      {"QdmDevGetPortName", [](tbSimpleString** s) { return QdmDevGetPortName(1, s); }},
      {"QdmDevGetInfo", [](tbSimpleString** s) { return QdmDevGetInfo(1, s); }},
      {"QdmDevReadInfo", [](tbSimpleString** s) { return QdmDevReadInfo(1, s); }},
      {"QdmDrvGetString", [](tbSimpleString** s) { return QdmDrvGetString(1, 0, "Name", -1, s); }},
      {"QdmGetPortNames", [](tbSimpleString** s) { return QdmGetPortNames(0, s); }},
  };
  // No client object: nothing was created.
  for (const auto& [name, call] : calls) {
    tbSimpleString* s = tbSimpleStringCreateFromString("stale");
    EXPECT_FALSE(call(&s)) << name;
    EXPECT_EQ(s, nullptr) << name << ": the old string destroyed (the sanitizer sees a leak otherwise)";
    tbSimpleStringDestroy(s);
    tbSimpleString* none = nullptr;
    EXPECT_FALSE(call(&none)) << name;
    EXPECT_EQ(none, nullptr) << name;
  }

  QdmCreate();
  // Taken after the create, whose Lock and GetStatus are recorded as well.
  const size_t before = state->calls.size();
  tbSimpleString* s = tbSimpleStringCreateFromString("stale");
  EXPECT_FALSE(QdmDrvGetString(1, 0, nullptr, -1, &s));
  EXPECT_EQ(s, nullptr) << "a null key";
  s = tbSimpleStringCreateFromString("stale");
  EXPECT_FALSE(QdmDevF6Execute(1, nullptr, &s));
  EXPECT_EQ(s, nullptr) << "a null command";
  // Compared before the two calls below, whose arguments other than the address are valid and
  // which may reach the manager.
  EXPECT_EQ(state->calls.size(), before) << "the manager is not asked";
  // A null address has nothing to destroy and is no crash.
  EXPECT_FALSE(QdmDrvGetString(1, 0, "Name", -1, nullptr));
  EXPECT_FALSE(QdmDevF6ReadBlock(1, 0, 4, nullptr));
  tbSimpleStringDestroy(s);
  QdmDestroy();
}

TEST_F(QdmClient, OutStringsTakeTheBytesOnSuccessAndAreDestroyedOnFailure) {
  QdmCreate();
  tbSimpleString* data = tbSimpleStringCreateFromString("old contents");
  state->answer = std::string("\x00\xFF\x10", 3);
  ASSERT_TRUE(QdmDevF6ReadBlock(1, 0x100, 3, &data));
  ASSERT_EQ(SimpleStringLength(data), 3u);
  EXPECT_EQ(std::string(SimpleStringText(data), 3), state->answer);

  // An empty answer that the manager gave successfully: true with an empty, non-null string.
  state->answer.clear();
  // data still holds the three bytes from before, so the length of 0 shows that an empty answer
  // replaces old contents.
  ASSERT_TRUE(QdmDevF6ReadBlock(1, 0, 0, &data));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(SimpleStringLength(data), 0u);

  state->result = 0;
  EXPECT_FALSE(QdmDevF6ReadBlock(1, 0, 4, &data));
  EXPECT_EQ(data, nullptr) << "the old string destroyed (the sanitizer sees a leak otherwise)";

  // The port name comes back without a zero; no present port is one zero byte.
  state->result = 1;
  state->answer = std::string("/dev/ttyS0\0", 11);
  ASSERT_TRUE(QdmDevGetPortName(1, &data));
  // Eleven bytes were answered and ten arrive: the closing zero is taken off.
  EXPECT_EQ(SimpleStringLength(data), 10u);
  state->answer = std::string(1, '\0');
  ASSERT_TRUE(QdmGetPortNames(0, &data));
  // The list of port names keeps its zero, unlike the single port name above; taken off here, the
  // length would be 0.
  EXPECT_EQ(SimpleStringLength(data), 1u);
  EXPECT_EQ(SimpleStringText(data)[0], '\0');
  tbSimpleStringDestroy(data);
  QdmDestroy();
}

TEST_F(QdmClient, SamplesBeyondTheBufferAreCutAndReportedAsAFailure) {
  QdmCreate();
  struct Case {
    size_t sent;
    uint32_t buffer;
    bool ok;
  };
  // With 96 bytes sent to a buffer of 64, the first 64 are copied and the call fails. With 10 sent
  // it succeeds, and the other 54 bytes are zeroed.
  for (const Case c : {Case{96, 64, false}, Case{64, 64, true}, Case{10, 64, true}, Case{0, 64, true}}) {
    state->answer.assign(c.sent, '\x5A');
    std::vector<unsigned char> buffer(c.buffer, 0xEE);
    uint32_t received = 0;
    EXPECT_EQ(QdmDevF6ReadSamples(1, buffer.data(), c.buffer, &received, 1000), c.ok) << c.sent;
    // The count is what the manager sent, not what was copied: 96 for the cut case, so a caller
    // must not use it as an index limit into the buffer after a failure.
    EXPECT_EQ(received, c.sent);
    const size_t copied = std::min<size_t>(c.sent, c.buffer);
    EXPECT_EQ(static_cast<size_t>(std::count(buffer.begin(), buffer.end(), 0x5A)), copied);
    EXPECT_EQ(static_cast<size_t>(std::count(buffer.begin(), buffer.end(), 0)), c.buffer - copied);
  }
  state->result = 0;
  std::vector<unsigned char> buffer(16, 0xEE);
  uint32_t received = 5;
  EXPECT_FALSE(QdmDevF6ReadSamples(1, buffer.data(), 16, &received, 1000));
  // Here the manager itself failed, so the count is 0 and not the old 5, which tells this failure
  // from a cut one.
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 16);
  QdmDestroy();
}

TEST_F(QdmClient, NumbersAndForwardedResults) {
  QdmCreate();
  // 0x1234 is 4660, chosen above 4096: the driver count is cut while the other functions pass the
  // number through unchanged.
  state->number = 0x1234;
  uint32_t value = 0;
  EXPECT_TRUE(QdmDevF6GetValue(1, 3, 2, &value));
  EXPECT_EQ(value, 0x1234u);
  EXPECT_TRUE(QdmDevF6GetBaudrate(1, &value));
  EXPECT_EQ(QdmDrvCount(), 4096u);  // above the cap of the driver count
  EXPECT_EQ(QdmDevF6GetHandle(1), 0x1234u);
  EXPECT_EQ(QdmControl(16, 0), 0x1234u);
  const unsigned char definition[3] = {1, 2, 3};
  EXPECT_TRUE(QdmDevF6DefSample(1, definition, 3));
  EXPECT_EQ(state->payloads.back(), std::string("\x01\x02\x03", 3));
  state->result = 0;
  // The number is still set in the state, so the false comes from the manager's result alone. The
  // temporary key lives until the call has returned.
  EXPECT_FALSE(QdmDevF6GetDword(1, tSimpleString("K").get(), &value));
  EXPECT_FALSE(QdmDrvLock(1));
  QdmDestroy();
}

// Records the library's notifications in order of arrival and leaves other events to QObject. The
// type is checked before the cast, since only an event of that type may be read as a
// QdmNotifyEvent.
class Receiver : public QObject {
 public:
  std::vector<std::pair<int, uint32_t>> events;  // type, configuration handle

 protected:
  bool event(QEvent* e) override {
    if (e->type() == static_cast<QEvent::Type>(kQdmNotifyMessage)) {
      events.emplace_back(e->type(), static_cast<QdmNotifyEvent*>(e)->configHandle());
      return true;
    }
    return QObject::event(e);
  }
};

TEST_F(QdmClient, EachRegistrationGetsOneEventPerChange) {
  QdmCreate();
  Receiver a, b;
  QdmAddNotifyWindow(&a);
  QdmAddNotifyWindow(&b);
  QdmAddNotifyWindow(&a);
  ASSERT_EQ(state->added_ids.size(), 3u);
  // Registering a again adds a registration under the same id, so the manager sees three additions
  // but two different ids.
  EXPECT_EQ(state->added_ids[0], state->added_ids[2]) << "one id per receiver";
  EXPECT_NE(state->added_ids[0], state->added_ids[1]);

  state->Publish(5);
  // Notifications are posted, not delivered directly, and no event loop runs in the test, so the
  // queue is emptied by hand before the receivers are examined.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(a.events, (std::vector<std::pair<int, uint32_t>>{{0x9000, 5}, {0x9000, 5}}));
  EXPECT_EQ(b.events, (std::vector<std::pair<int, uint32_t>>{{0x9000, 5}}));

  // One removal ends both registrations of a: its events stay at two after the next change, while
  // b goes on receiving.
  QdmRemoveNotifyWindow(&a);
  EXPECT_EQ(state->removed_ids.size(), 1u);
  state->Publish(6);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(a.events.size(), 2u);
  ASSERT_EQ(b.events.size(), 2u);
  EXPECT_EQ(b.events.back().second, 6u);

  {
    Receiver gone;
    // Left registered on purpose; the receiver is destroyed at the end of this block without being
    // removed.
    QdmAddNotifyWindow(&gone);
  }
  state->Publish(7);  // a receiver that no longer exists is passed over
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(b.events.size(), 3u);
  QdmDestroy();

  // A new connection starts without registrations, as the manager's record of them went with the
  // old one.
  QdmCreate();
  ASSERT_FALSE(state->added_ids.empty());  // signals still come (as a broadcast would)
  state->Publish(8);
  QCoreApplication::sendPostedEvents();
  // b was never removed, yet it gets nothing over the new connection; its three events are those
  // for 5, 6 and 7.
  EXPECT_EQ(b.events.size(), 3u);
  QdmDestroy();
}

TEST_F(QdmClient, TheModelsClientInterfaceIsServedThroughTheLibrary) {
  state->devices = {{"id", "/dev/ttyA", 2}};
  state->answer = "Logger X";
  {
    // The object holds the connection for its lifetime, so the library is available inside this
    // block and no longer after it.
    QdmDeviceManagerClient client;
    EXPECT_TRUE(QdmAvailable());
    tSimpleString value("old");
    EXPECT_TRUE(client.DrvGetString(2, 0, "Name", -1, value));
    EXPECT_EQ(std::string(value.text()), "Logger X");
    EXPECT_FALSE(client.DrvGetString(2, 0, nullptr, -1, value));
    // The failed call must also clear the wrapper's string, or the caller would go on reading
    // "Logger X".
    EXPECT_TRUE(value.empty());
    client.Update();
    ASSERT_EQ(client.Devices().size(), 1u);
    EXPECT_EQ(client.Devices()[0].PortName(), "/dev/ttyA");
    EXPECT_EQ(client.Devices()[0].DriverNumber(), 2u);
    EXPECT_TRUE(client.UpdatePort("/dev/ttyA"));
    state->number = 1;
    EXPECT_TRUE(client.Control(1, 0));
  }
  EXPECT_FALSE(QdmAvailable());
}

}  // namespace
}  // namespace qv
