// A client connection to the pass-through service: one request message, one reply message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::spti {

class Client {
 public:
  Client() = default;
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Connects to the service's socket; false when it is not there or refuses the connection.
  bool Connect(const std::string& socket_path);
  void Close();
  bool IsConnected() const { return fd_ >= 0; }

  // Sends request as one message and reads the reply message. A failed send or receive closes the
  // connection and returns false.
  bool Transact(const uint8_t* request, size_t size, std::vector<uint8_t>& reply);

 private:
  int fd_ = -1;
};

}  // namespace qv::spti
