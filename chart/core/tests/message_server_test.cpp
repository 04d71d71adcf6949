/*
 * Checks how a message server delivers numbered messages to registered clients, and how
 * registrations end. Each receiver owns its client and passes itself as the handler's parameter,
 * so one shared log records who was called and in what order. A receiver may carry an action that
 * runs inside its handler; the later tests use it to change registrations, or destroy the server,
 * in the middle of a send.
 */
#include "chart/core/message_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv::chart {
namespace {

// Each handler call is logged as "<name>:<message>"; the parameter is the receiver.
struct Receiver {
  Receiver(std::string receiver_name, std::vector<std::string>* receiver_log) : name(std::move(receiver_name)), log(receiver_log) {}
  std::string name;
  std::vector<std::string>* log;
  TQvMessageClient client;
  std::function<void()> action;  // run once inside the handler
};

void Handle(TQvMessageServer*, int32_t message, void* parameter) {
  auto* receiver = static_cast<Receiver*>(parameter);
  receiver->log->push_back(receiver->name + ":" + std::to_string(message));
  // The action is emptied before it runs, so a later message cannot start it again, and the
  // receiver is not touched after the call.
  if (receiver->action) std::exchange(receiver->action, nullptr)();
}

void Connect(Receiver& receiver, TQvMessageServer& server, int32_t first, int32_t last) {
  ConnectClient(receiver.client, server, &Handle, &receiver, first, last);
}

TEST(MessageServer, SendsToClientsWhoseRangeHoldsTheMessage) {
  std::vector<std::string> log;
  TQvMessageServer server;
  Receiver overview{"overview", &log};
  Receiver all{"all", &log};
  Receiver silent{"silent", &log};
  Connect(overview, server, 0, 5);
  Connect(overview, server, 9, 9);  // replaces the first registration
  Connect(all, server, 0, 2147483647);
  server.AddClient(&silent.client, &silent, -5, 20);
  silent.client.Server = &server;  // registered without a handler: kept, but skipped
  // Message 1 misses "overview" because its range is now 9 to 9, and -1 lies below the range of
  // "all". It lies inside that of "silent", which still logs nothing.
  for (int32_t message : {1, 8, 9, 11, -1}) server.Send(message);
  EXPECT_EQ(log, (std::vector<std::string>{"all:1", "all:8", "overview:9", "all:9", "all:11"}));
  EXPECT_EQ(server.Clients().size(), 3u);
}

TEST(MessageServer, EitherSideMayBeDestroyedFirst) {
  std::vector<std::string> log;
  Receiver early{"early", &log};
  {
    auto server = std::make_unique<TQvMessageServer>();
    Connect(early, *server, 0, 10);
    {
      Receiver gone{"gone", &log};
      Connect(gone, *server, 0, 10);
    }
    EXPECT_EQ(server->Clients().size(), 1u);
    server->RemoveClient(&early.client);
    server->RemoveClient(&early.client);  // not registered: nothing
    EXPECT_EQ(early.client.Server, nullptr);
    // Registered again so that the server's destructor has a client to detach; the receiver
    // outlives the server here.
    Connect(early, *server, 0, 10);
  }
  EXPECT_EQ(early.client.Server, nullptr) << "the destroyed server detached its clients";
}

TEST(MessageServer, HandlersMayChangeRegistrationsDuringASend) {
  std::vector<std::string> log;
  TQvMessageServer server;
  Receiver first{"first", &log};
  auto second = std::make_unique<Receiver>("second", &log);
  Receiver third{"third", &log};
  Receiver late{"late", &log};
  Connect(first, server, 0, 10);
  Connect(*second, server, 0, 10);
  Connect(third, server, 0, 10);
  // The first handler destroys the second client, registers the third anew and adds a new one.
  first.action = [&] {
    second.reset();
    Connect(third, server, 0, 10);
    Connect(late, server, 0, 10);
  };
  // During message 1 the third client is registered anew and the late one added, yet neither gets
  // that message; both get message 2.
  server.Send(1);
  server.Send(2);
  EXPECT_EQ(log, (std::vector<std::string>{"first:1", "first:2", "third:2", "late:2"}));
}

TEST(MessageServer, HandlerMayDestroyTheSendingServer) {
  std::vector<std::string> log;
  auto server = std::make_unique<TQvMessageServer>();
  Receiver closer{"closer", &log};
  Receiver after{"after", &log};
  Connect(closer, *server, 0, 10);
  Connect(after, *server, 0, 10);
  closer.action = [&] { server.reset(); };
  // The server is gone when the first handler returns, so Send has to stop there without reading
  // its own members or calling the next client.
  server->Send(3);
  EXPECT_EQ(log, (std::vector<std::string>{"closer:3"}));
  EXPECT_EQ(after.client.Server, nullptr);
}

}  // namespace
}  // namespace qv::chart
