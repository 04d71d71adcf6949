#include "devaccess/spti/spti_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace qv::spti {

bool PeerAllowed(int fd, std::optional<gid_t> group) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
  if (peer.uid == 0 || peer.uid == ::geteuid()) return true;
  if (!group) return false;
  if (peer.gid == *group) return true;
  // The peer's supplementary groups, as they were when it connected.
  std::vector<gid_t> groups(64);
  for (;;) {
    length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) break;
    if (errno != ERANGE || groups.size() >= 65536) return false;
    groups.resize(length / sizeof(gid_t) + 1);
  }
  groups.resize(length / sizeof(gid_t));
  for (gid_t g : groups)
    if (g == *group) return true;
  return false;
}

std::optional<uid_t> PeerUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return std::nullopt;
  return peer.uid;
}

Server::~Server() {
  JoinFinished(true);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

bool Server::Listen(const std::string& path, std::optional<gid_t> group) {
  // The socket is bound under a name of its own beside the path and renamed onto the path once it
  // has its group, its mode and listens: a client that finds the path can connect at once.
  const std::string staging = path + ".new";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || staging.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address.sun_path, staging.data(), staging.size());
  // A socket left by an earlier run is replaced; any other file at the path stays and fails.
  struct stat existing{};
  if (::lstat(path.c_str(), &existing) == 0 && !S_ISSOCK(existing.st_mode)) {
    errno = EEXIST;
    return false;
  }
  if (::lstat(staging.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) ::unlink(staging.c_str());
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The socket file is created without any access and opened up only once it has its group.
  const mode_t old_mask = ::umask(0777);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::umask(old_mask);
  bool ok = bound;
  if (ok && group) ok = ::chown(staging.c_str(), static_cast<uid_t>(-1), *group) == 0;
  if (ok) ok = ::chmod(staging.c_str(), group ? 0660 : 0600) == 0;
  if (ok) ok = ::listen(fd, 16) == 0;
  if (ok) ok = ::rename(staging.c_str(), path.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    if (bound) ::unlink(staging.c_str());
    ::close(fd);
    errno = error;
    return false;
  }
  listen_fd_ = fd;
  path_ = path;
  group_ = group;
  return true;
}

void Server::JoinFinished(bool all) {
  std::vector<Connection> done;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all && !it->second.finished) ::shutdown(it->second.fd, SHUT_RDWR);
      if (all || it->second.finished) {
        done.push_back(std::move(it->second));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Connection& connection : done) {
    if (connection.thread.joinable()) connection.thread.join();
    ::close(connection.fd);
  }
}

void Server::Serve(int stop_fd) {
  bool backing_off = false;
  for (;;) {
    pollfd fds[2] = {{stop_fd, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    // While backing off only the stop request is watched, for the back-off time.
    const int count = listen_fd_ >= 0 && !backing_off ? 2 : 1;
    const int wait = backing_off ? static_cast<int>(limits_.accept_backoff.count()) : 1000;
    const int ready = ::poll(fds, count, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP))) break;
    backing_off = false;
    JoinFinished(false);
    if (ready <= 0 || count < 2 || !(fds[1].revents & POLLIN)) continue;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // Out of descriptors or memory: the waiting client stays queued and is tried again later.
      backing_off = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
      continue;
    }
    const std::optional<uid_t> user = PeerUser(client);
    if (!user || !PeerAllowed(client, group_)) {
      ::close(client);
      continue;
    }
    std::lock_guard lock(mutex_);
    if (!RoomFor(*user)) {
      ::close(client);
      continue;
    }
    const uint64_t id = next_connection_++;
    Connection& connection = connections_[id];
    connection.fd = client;
    connection.user = *user;
    connection.thread = std::thread([this, id, client, peer = *user] { ServeClient(id, client, peer); });
  }
  JoinFinished(true);
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    ::unlink(path_.c_str());
  }
}

bool Server::RoomFor(uid_t user) const {
  // Connections that have ended but are not joined yet still count: the accept loop joins them
  // before every accept.
  if (connections_.size() >= limits_.max_connections) return false;
  if (user == 0) return true;
  size_t own = 0, others_than_root = 0;
  for (const auto& [id, connection] : connections_) {
    if (connection.user == user) ++own;
    if (connection.user != 0) ++others_than_root;
  }
  const size_t open_to_users =
      limits_.max_connections - std::min(limits_.reserved_for_root, limits_.max_connections);
  return own < limits_.connections_per_user && others_than_root < open_to_users;
}

void Server::ServeClient(uint64_t id, int fd, uid_t user) {
  {
    Session session(nodes_, ejector_, user);
    Converse(session, fd);
  }  // the session's device closes here
  // The peer sees the end at once; the descriptor is closed when the thread is joined.
  ::shutdown(fd, SHUT_RDWR);
  std::lock_guard lock(mutex_);
  if (auto it = connections_.find(id); it != connections_.end()) it->second.finished = true;
}

void Server::Converse(Session& session, int fd) {
  std::vector<uint8_t> message(kMaxMessage), reply(kMaxMessage);
  const int idle_ms = static_cast<int>(std::min<int64_t>(limits_.idle_timeout.count(), INT32_MAX));
  for (;;) {
    // A client that sends nothing for the idle time-out loses its connection (and its device).
    pollfd waiting{fd, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&waiting, 1, idle_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) break;
    ssize_t size;
    do {
      size = ::recv(fd, message.data(), message.size(), MSG_TRUNC);
    } while (size < 0 && errno == EINTR);
    // The end of the connection, an empty message or one longer than a request may be ends it.
    if (size <= 0 || static_cast<size_t>(size) > message.size()) break;
    const size_t length = session.Handle(message.data(), static_cast<size_t>(size), reply.data());
    ssize_t sent;
    do {
      sent = ::send(fd, reply.data(), length, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(length)) break;
  }
}

}  // namespace qv::spti
