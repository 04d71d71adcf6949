/*
 * Forwards logger calls to the Qdm* library and converts strings on the way. Inputs go through
 * InString, and one that does not fit fails the call before the library is reached; outputs go
 * through QdmReceive. The constructor and destructor bracket all calls with QdmCreate and
 * QdmDestroy. The only state is manager_ends_seen_, against which ManagerEnded compares the
 * library's running count.
 */
#include "deviceops/qdm/qdm_logger_client.h"

#include <limits>
#include <optional>

#include "devclient/qdm_client.h"
#include "devclient/qdm_client_util.h"
#include "tool/simple_string.h"

namespace qv {

namespace {

// The caller's bytes as the library's in-string; none when they do not fit a string's length.
std::optional<tSimpleString> InString(const std::string& bytes) {
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return tSimpleString(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace

// The count is taken before QdmCreate runs, so ends from before this object are not reported,
// while one during the connecting is.
QdmLoggerClient::QdmLoggerClient() : manager_ends_seen_(QdmManagerEndCount()) { QdmCreate(); }
QdmLoggerClient::~QdmLoggerClient() { QdmDestroy(); }

bool QdmLoggerClient::Available() const { return QdmAvailable(); }

std::span<const tF6DeviceInfo> QdmLoggerClient::DeviceTable() {
  return QdmDeviceTable();
}

uint32_t QdmLoggerClient::DevOpen(uint32_t index) { return QdmDevOpenCountingEnds(index, manager_ends_seen_); }

void QdmLoggerClient::DevClose(uint32_t handle) { QdmDevClose(handle); }

bool QdmLoggerClient::DevReadInfo(uint32_t handle, std::string& record) {
  return QdmReceive(record, [&](tbSimpleString** out) { return QdmDevReadInfo(handle, out); });
}

bool QdmLoggerClient::DevF6PutDword(uint32_t handle, const std::string& key, uint32_t value) {
  const std::optional<tSimpleString> k = InString(key);
  // k owns the string and outlives the call that uses its pointer.
  return k && QdmDevF6PutDword(handle, k->get(), value);
}

bool QdmLoggerClient::DevF6GetDword(uint32_t handle, const std::string& key, uint32_t& value) {
  const std::optional<tSimpleString> k = InString(key);
  return k && QdmDevF6GetDword(handle, k->get(), &value);
}

bool QdmLoggerClient::DevF6Request(uint32_t handle, const std::string& request) {
  if (request.empty()) return false;
  const std::optional<tSimpleString> r = InString(request);
  return r && QdmDevF6Request(handle, r->get());
}

bool QdmLoggerClient::DevF6Read(uint32_t handle, std::string& answer) {
  return QdmReceive(answer, [&](tbSimpleString** out) { return QdmDevF6Read(handle, out); });
}

bool QdmLoggerClient::DevF6ReadBlock(uint32_t handle, uint32_t address, uint32_t size, std::string& data) {
  const bool ok = QdmReceive(data, [&](tbSimpleString** out) { return QdmDevF6ReadBlock(handle, address, size, out); });
  // A short reply is dropped whole: 500 bytes for 512 asked gives false and empty data, never a
  // partial block.
  if (ok && data.size() == size) return true;
  data.clear();
  return false;
}

bool QdmLoggerClient::DevF6WriteBlock(uint32_t handle, uint32_t address, const std::string& data) {
  const std::optional<tSimpleString> d = InString(data);
  return d && QdmDevF6WriteBlock(handle, address, d->get());
}

bool QdmLoggerClient::ManagerEnded() {
  // Read once into a local, so an end arriving between the comparison and the store is not lost.
  // Going from 3 to 5 gives one true, then false until the count moves again.
  const uint32_t ends = QdmManagerEndCount();
  const bool ended = ends != manager_ends_seen_;
  manager_ends_seen_ = ends;
  return ended;
}

bool QdmLoggerClient::SessionBusEnded() { return QdmSessionBusEnded(); }

}  // namespace qv
