// The pass-through service's listening side: one AF_UNIX SOCK_SEQPACKET socket, one thread per
// connection, each with its own session (its open device). Only root, the service's own user and
// members of the service's group may connect: the socket file belongs to the group with mode 0660,
// and every peer is checked again with SO_PEERCRED (and its groups with SO_PEERGROUPS).
//
// No member of the group can lock the others out: each user other than root holds at most a small
// share of the connections, the users other than root together leave some connections free for
// root, and there is a cap on all of them (a connection beyond its share or a cap is closed at
// once); a connection that sends nothing for the idle time-out is ended, and when the process runs
// out of descriptors the accept loop waits a while before it tries again instead of spinning.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devaccess/spti/spti_protocol.h"

namespace qv::spti {

// True when the peer of a connected socket may use the service.
bool PeerAllowed(int fd, std::optional<gid_t> group);
// The user of a connected socket's peer; nothing when the socket does not tell.
std::optional<uid_t> PeerUser(int fd);

struct ServerLimits {
  // All connections at once.
  size_t max_connections = 64;
  // The connections one user other than root may hold at once.
  size_t connections_per_user = 8;
  // Connections only root may take: the users other than root together hold at most
  // max_connections - reserved_for_root.
  size_t reserved_for_root = 8;
  std::chrono::milliseconds idle_timeout = std::chrono::minutes(10);
  // How long accepting pauses when the process or the system has no descriptor left.
  std::chrono::milliseconds accept_backoff = std::chrono::milliseconds(500);
};

class Server {
 public:
  Server(ScsiNodes& nodes, VolumeEjector& ejector, ServerLimits limits = {})
      : nodes_(nodes), ejector_(ejector), limits_(limits) {}
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Creates the socket at path (replacing a stale socket left there, nothing else) and listens.
  // With a group, the socket file belongs to it with mode 0660, otherwise mode 0600. errno tells
  // why on failure.
  bool Listen(const std::string& path, std::optional<gid_t> group);
  // Accepts connections until stop_fd becomes readable; then ends every connection, waits for
  // their threads and removes the socket file. Without a listening socket it only waits.
  void Serve(int stop_fd);

 private:
  // Whether one more connection of the user fits the limits; called with the mutex held.
  bool RoomFor(uid_t user) const;
  void ServeClient(uint64_t id, int fd, uid_t user);
  void Converse(Session& session, int fd);
  void JoinFinished(bool all);

  ScsiNodes& nodes_;
  VolumeEjector& ejector_;
  ServerLimits limits_;
  int listen_fd_ = -1;
  std::string path_;
  std::optional<gid_t> group_;
  struct Connection {
    int fd = -1;
    uid_t user = 0;
    std::thread thread;
    bool finished = false;
  };
  std::mutex mutex_;
  std::map<uint64_t, Connection> connections_;
  uint64_t next_connection_ = 0;
};

}  // namespace qv::spti
