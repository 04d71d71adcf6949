// Publish and subscribe inside the chart and its window: a server keeps the clients registered for a
// range of message numbers and calls their handlers when it sends a number in their range. Neither
// side owns the other; whichever is destroyed first leaves the other consistent.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qv::chart {

class TQvMessageServer;

using TQvMessageHandler = void (*)(TQvMessageServer* server, int32_t message, void* parameter);

class TQvMessageClient {
 public:
  TQvMessageClient() = default;
  TQvMessageClient(const TQvMessageClient&) = delete;
  TQvMessageClient& operator=(const TQvMessageClient&) = delete;
  ~TQvMessageClient();

  TQvMessageServer* Server = nullptr;  // the server it is registered with
  TQvMessageHandler OnMessage = nullptr;
};

struct TQvMessageClientInfo {
  TQvMessageClient* client = nullptr;
  int32_t first = 0;
  int32_t last = 0;
  void* parameter = nullptr;
  uint64_t id = 0;  // tells a registration apart from a later one of the same client
};

class TQvMessageServer {
 public:
  TQvMessageServer() = default;
  TQvMessageServer(const TQvMessageServer&) = delete;
  TQvMessageServer& operator=(const TQvMessageServer&) = delete;
  ~TQvMessageServer();

  // A client holds at most one registration per server: a second one replaces the first.
  void AddClient(TQvMessageClient* client, void* parameter, int32_t first, int32_t last);
  void RemoveClient(TQvMessageClient* client);
  void DetachAll();
  // Handlers may register and remove clients, on this server too, and may even destroy it: the send
  // walks the registrations it started with and skips those removed meanwhile. Registrations added
  // during a send receive the next message, not this one.
  void Send(int32_t message);

  const std::vector<TQvMessageClientInfo>& Clients() const { return clients_; }

 private:
  std::vector<TQvMessageClientInfo> clients_;
  uint64_t next_id_ = 1;
  // Made by the first send to a client (a chart has thousands of servers that never send to one):
  // a send holds it, so that it learns when a handler destroyed the server.
  std::shared_ptr<bool> alive_;
};

// The registration every client owner makes: leave the old server, then join the new one.
void ConnectClient(TQvMessageClient& client, TQvMessageServer& server, TQvMessageHandler handler, void* parameter,
                   int32_t first, int32_t last);

}  // namespace qv::chart
