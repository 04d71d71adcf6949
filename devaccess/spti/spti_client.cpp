#include "devaccess/spti/spti_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devaccess/spti/spti_protocol.h"

namespace qv::spti {
namespace {

// A reply that takes longer than this means the service is stuck; the device's own time-outs are
// a few seconds.
constexpr int kReplyTimeoutSeconds = 30;

}  // namespace

Client::~Client() { Close(); }

bool Client::Connect(const std::string& socket_path) {
  Close();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int result;
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    ::close(fd);
    return false;
  }
  timeval timeout{kReplyTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  fd_ = fd;
  return true;
}

void Client::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Client::Transact(const uint8_t* request, size_t size, std::vector<uint8_t>& reply) {
  reply.clear();
  if (fd_ < 0) return false;
  ssize_t sent;
  do {
    sent = ::send(fd_, request, size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(size)) {
    Close();
    return false;
  }
  reply.resize(kMaxMessage);
  ssize_t received;
  do {
    received = ::recv(fd_, reply.data(), reply.size(), MSG_TRUNC);
  } while (received < 0 && errno == EINTR);
  // Nothing (the service ended the connection) or more than a reply can hold is a failure.
  if (received <= 0 || static_cast<size_t>(received) > reply.size()) {
    reply.clear();
    Close();
    return false;
  }
  reply.resize(static_cast<size_t>(received));
  return true;
}

}  // namespace qv::spti
