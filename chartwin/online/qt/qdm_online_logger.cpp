/*
 * Carries the session's calls to one logger through a client-library handle, where 0 means closed.
 * Open finds the port's logger, opens it and runs the checks; Reopen repeats only the finding and
 * opening. The transfer methods refuse to work on a closed link and report failure by returning
 * false. What the opening found out, and the count of ended managers taken there, later decide the
 * wording of FailureText.
 */
#include "chartwin/online/qt/qdm_online_logger.h"

#include "devclient/qdm_client.h"
#include "devclient/qdm_client_util.h"
#include "model/driver/device_manager_client.h"

namespace qv::chartwin {

namespace {

// The place of the port's F6 logger in the client's device table; -1 when there is none.
int64_t FindLogger(const std::string& port) {
  // Port and prefix must both match, so another kind of device on the same port is passed over.
  // The result indexes the table as it stands now, so it is looked up again after each update.
  const std::span<const tF6DeviceInfo> table = QdmDeviceTable();
  for (size_t i = 0; i < table.size(); ++i) {
    const tF6DeviceInfo& entry = table[i];
    if (entry.PortName() == port && entry.bytes[0] == 'F' && entry.bytes[1] == '6' && entry.bytes[2] == 'B') {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

// The length is passed along, so zero bytes inside a request survive.
tSimpleString Bytes(const std::vector<uint8_t>& bytes) {
  return tSimpleString(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

}  // namespace

// A record of 10 bytes or fewer has no name and gives an empty string. With a zero at byte 14 the
// name is bytes 10 to 13; without a zero it runs to the end of the record.
std::string QdmOnlineLogger::IdentityName(const std::string& record) {
  constexpr size_t kNameOffset = 10;
  if (record.size() <= kNameOffset) return {};
  const size_t end = record.find('\0', kNameOffset);
  return record.substr(kNameOffset, end == std::string::npos ? std::string::npos : end - kNameOffset);
}

// Closes the old handle first, so a link never holds two. The lookup goes from cheap to costly and
// stops at the first hit. A logger that is listed but fails to open leaves not_found_ false, which
// FailureText reports as not answering.
bool QdmOnlineLogger::OpenPort(bool search) {
  Close();
  int64_t place = FindLogger(port_);
  if (place < 0 && search) {
    // The table read again first (a manager started again publishes its stored loggers), then the
    // port checked by the manager, which lists a logger found there.
    QdmUpdate();
    place = FindLogger(port_);
    if (place < 0) {
      // The second update is needed because FindLogger reads the client's table, which has to pick
      // up what the port check found.
      QdmUpdatePort(port_.c_str());
      QdmUpdate();
      place = FindLogger(port_);
    }
  }
  not_found_ = place < 0;
  if (place < 0) return false;
  handle_ = QdmDevOpen(static_cast<uint32_t>(place));
  return handle_ != 0;
}

bool QdmOnlineLogger::Open() {
  // Taken before anything else, so that a manager ending during the opening counts too. Reopen
  // does not renew it.
  manager_ends_at_open_ = QdmManagerEndCount();
  if (!OpenPort(true)) return false;
  if (checks_.port_listed && !checks_.port_listed()) {
    Close();
    return false;
  }
  // The identity is read again from the logger, with a second try; no answer refuses it.
  std::string record;
  const auto read = [&] {
    return QdmReceive(record, [&](tbSimpleString** out) { return QdmDevReadInfo(handle_, out); });
  };
  if (!read() && !read()) {
    Close();
    return false;
  }
  // A record too short for a name passes an empty string to the check, which then decides.
  if (checks_.name_compatible && !checks_.name_compatible(IdentityName(record))) {
    Close();
    return false;
  }
  return true;
}

// The manager's end is tested first, because without a manager the state of the logger says
// little. Then comes a logger missing from the table, and last one that is listed but silent.
std::string QdmOnlineLogger::FailureText(OnlineWayBack way_back) const {
  const bool in_window = way_back == OnlineWayBack::kRecordingOnline;
  const std::string again = in_window ? "Recording > Online" : "View > Diagram (F4) again";
  // A bus that ended stays gone: going online again after it finds no manager, and says so again.
  if (QdmManagerEndCount() != manager_ends_at_open_ || QdmSessionBusEnded()) {
    const std::string way = in_window ? "Going online starts it again and looks for the logger at " + port_ +
                                            ": choose Recording > Online if the window is offline."
                                      : "Choose " + again + ": the device manager is started again and looks for "
                                            "the logger at " + port_ + ".";
    return ManagerEndText(QdmSessionBusEnded(), "", way);
  }
  if (not_found_)
    return "No logger answered at " + port_ + ": check that it is connected and switched on, then choose " + again +
           ".";
  return "The logger at " + port_ + " does not answer: check that it is connected and switched on, then choose " +
         again + ".";
}

// May be called repeatedly: the zeroed handle turns later calls, including the destructor's, into
// no-ops.
void QdmOnlineLogger::Close() {
  if (handle_ == 0) return;
  QdmDevClose(handle_);
  handle_ = 0;
}

// Searches only the table as it stands. The old handle is closed first, so a value taken from
// Handle() earlier no longer holds.
bool QdmOnlineLogger::Reopen() { return OpenPort(); }

void QdmOnlineLogger::Purge() {
  if (handle_ != 0) QdmDevPurge(handle_);
}

// The answer is received but dropped; only whether the exchange succeeded is returned.
bool QdmOnlineLogger::Execute(const std::string& command) {
  if (handle_ == 0) return false;
  const tSimpleString text(command.c_str());
  std::string answer;
  return QdmReceive(answer, [&](tbSimpleString** out) { return QdmDevF6Execute(handle_, text.get(), out); });
}

bool QdmOnlineLogger::Request(const std::vector<uint8_t>& bytes) {
  if (handle_ == 0 || bytes.empty()) return false;
  const tSimpleString data = Bytes(bytes);
  return QdmDevF6Request(handle_, data.get());
}

// Cleared before the handle is tested, so a failed read never leaves the previous answer behind.
bool QdmOnlineLogger::Read(std::vector<uint8_t>& answer) {
  answer.clear();
  if (handle_ == 0) return false;
  std::string received;
  if (!QdmReceive(received, [&](tbSimpleString** out) { return QdmDevF6Read(handle_, out); })) return false;
  answer.assign(received.begin(), received.end());
  return true;
}

bool QdmOnlineLogger::DefineSample(const std::vector<uint8_t>& bytes) {
  return handle_ != 0 && QdmDevF6DefSample(handle_, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The buffer is sized to the full block for the library to write into, then cut to what came: 6
// bytes received leave a size of 6, a failure leaves it empty.
bool QdmOnlineLogger::ReadSamples(std::vector<uint8_t>& received) {
  received.assign(kSampleBlock, 0);
  uint32_t count = 0;
  const bool ok = handle_ != 0 && QdmDevF6ReadSamples(handle_, received.data(), kSampleBlock, &count, kSampleTimeout);
  received.resize(ok ? count : 0);
  return ok;
}

bool QdmOnlineLogger::Baudrate(uint32_t& rate) { return handle_ != 0 && QdmDevF6GetBaudrate(handle_, &rate); }

bool QdmOnlineLogger::Dword(const std::string& key, uint32_t& value) {
  if (handle_ == 0) return false;
  const tSimpleString text(key.c_str());
  return QdmDevF6GetDword(handle_, text.get(), &value);
}

// On a closed link data keeps its old content, unlike the answer of Read.
bool QdmOnlineLogger::ReadBlock(uint32_t address, uint32_t size, std::string& data) {
  if (handle_ == 0) return false;
  return QdmReceive(data, [&](tbSimpleString** out) { return QdmDevF6ReadBlock(handle_, address, size, out); });
}

}  // namespace qv::chartwin
