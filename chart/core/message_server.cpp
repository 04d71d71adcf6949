/*
 * Keeps clients and servers linked while numbered messages go out to handlers that may change
 * both. ConnectClient sets the client's back pointer and adds the list entry; whichever side dies
 * first uses that link to clear the other's. Send walks a copy of the list and checks each entry
 * against the live list before calling.
 */
#include "chart/core/message_server.h"

#include <algorithm>

namespace qv::chart {

TQvMessageClient::~TQvMessageClient() {
  if (Server != nullptr) Server->RemoveClient(this);
}

TQvMessageServer::~TQvMessageServer() {
  if (alive_ != nullptr) *alive_ = false;
  DetachAll();
}

void TQvMessageServer::AddClient(TQvMessageClient* client, void* parameter, int32_t first, int32_t last) {
  RemoveClient(client);
  clients_.push_back({client, first, last, parameter, next_id_++});
}

void TQvMessageServer::RemoveClient(TQvMessageClient* client) {
  const auto it = std::find_if(clients_.begin(), clients_.end(),
                               [client](const TQvMessageClientInfo& info) { return info.client == client; });
  if (it == clients_.end()) return;
  if (client != nullptr) client->Server = nullptr;
  clients_.erase(it);
}

void TQvMessageServer::DetachAll() {
  for (TQvMessageClientInfo& info : clients_) {
    if (info.client != nullptr) info.client->Server = nullptr;
  }
  clients_.clear();
}

void TQvMessageServer::Send(int32_t message) {
  if (clients_.empty()) return;
  if (alive_ == nullptr) alive_ = std::make_shared<bool>(true);
  const std::vector<TQvMessageClientInfo> snapshot = clients_;
  const std::shared_ptr<bool> alive = alive_;
  for (const TQvMessageClientInfo& entry : snapshot) {
    if (message < entry.first || message > entry.last) continue;
    // The lookup goes by id, so a client that registered again during this send is passed over
    // until the next one.
    const auto current = std::find_if(clients_.begin(), clients_.end(),
                                      [&entry](const TQvMessageClientInfo& info) { return info.id == entry.id; });
    if (current == clients_.end() || current->client == nullptr || current->client->OnMessage == nullptr) continue;
    current->client->OnMessage(this, message, current->parameter);
    // Once a handler has destroyed the server, clients_ is gone too, so this must come before the
    // next lookup.
    if (!*alive) return;
  }
}

void ConnectClient(TQvMessageClient& client, TQvMessageServer& server, TQvMessageHandler handler, void* parameter,
                   int32_t first, int32_t last) {
  // Leaving first matters even for the same server: otherwise RemoveClient inside AddClient would
  // find the old entry and null the Server pointer set below.
  if (client.Server != nullptr) {
    client.Server->RemoveClient(&client);
    client.Server = nullptr;
  }
  client.Server = &server;
  client.OnMessage = handler;
  server.AddClient(&client, parameter, first, last);
}

}  // namespace qv::chart
