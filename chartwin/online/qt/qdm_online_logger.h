// The online session's link to a logger through the device-manager client library: the logger is
// found in the client's device table by its port and the "F6B" identity prefix and opened by its
// place in the table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "chartwin/online/online_session.h"

namespace qv::chartwin {

class QdmOnlineLogger : public OnlineLogger {
 public:
  // The buffer and the time-out of one read of streamed samples (USB loggers).
  static constexpr uint32_t kSampleBlock = 1024;
  static constexpr uint32_t kSampleTimeout = 1900;

  // What a first opening demands of the logger: its port is registered with a driver that suits the
  // configured device, and the logger's name from its identity (read afresh) suits it too. Unset
  // checks pass.
  struct Checks {
    std::function<bool()> port_listed;
    std::function<bool(const std::string& logger_name)> name_compatible;
  };
  // The logger's name in an identity record: the zero-terminated text from byte 10.
  static std::string IdentityName(const std::string& record);

  explicit QdmOnlineLogger(std::string port_name, Checks checks = {})
      : port_(std::move(port_name)), checks_(std::move(checks)) {}
  ~QdmOnlineLogger() override { Close(); }

  bool Open() override;
  void Close() override;
  bool IsOpen() const override { return handle_ != 0; }
  bool Reopen() override;
  void Purge() override;
  bool Execute(const std::string& command) override;
  bool Request(const std::vector<uint8_t>& bytes) override;
  bool Read(std::vector<uint8_t>& answer) override;
  bool DefineSample(const std::vector<uint8_t>& bytes) override;
  bool ReadSamples(std::vector<uint8_t>& received) override;
  // The device manager ended since the link was opened, or the logger stopped answering, or it was
  // not found on its port; with what to do.
  std::string FailureText(OnlineWayBack way_back) const override;

  // The link's transfer rate (USB) and a logger value ("BR"); false when they cannot be read.
  bool Baudrate(uint32_t& rate);
  bool Dword(const std::string& key, uint32_t& value);
  // A block of the logger's memory (the channel table at 0xF400).
  bool ReadBlock(uint32_t address, uint32_t size, std::string& data);
  uint32_t Handle() const { return handle_; }

 private:
  // Opens the port's logger without the checks (after a failed read). With search, a logger the
  // device manager does not list (a manager started again lists only the loggers it had stored) is
  // looked for on its port first.
  bool OpenPort(bool search = false);

  std::string port_;
  Checks checks_;
  uint32_t handle_ = 0;
  // The client library's count of ended managers when the link was last opened by Open.
  uint32_t manager_ends_at_open_ = 0;
  // What the last Open found: the logger not listed on its port even after the search.
  bool not_found_ = false;
};

}  // namespace qv::chartwin
