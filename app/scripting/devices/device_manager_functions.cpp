#include "app/scripting/devices/device_manager_functions.h"

#include <cstring>
#include <limits>
#include <span>

#include "app/scripting/host_module.h"
#include "devclient/qdm_client.h"
#include "devclient/qdm_client_util.h"
#include "platform/byte_order.h"
#include "tool/simple_string.h"

namespace qv::app {
namespace {

// Where the identity record keeps what scripts see of it.
constexpr size_t kIdentityWordOffset = 5;
constexpr size_t kIdentityNameOffset = 10;
constexpr size_t kIdentitySecondTextOffset = 259;

// The zero-terminated text at offset, never read beyond the record.
std::string_view RecordText(std::string_view record, size_t offset) {
  if (offset >= record.size()) return {};
  std::string_view rest = record.substr(offset);
  return rest.substr(0, std::min(rest.find('\0'), rest.size()));
}

// A script's text as the library's in-string; the empty string when it does not fit one.
tSimpleString InString(const std::string& text) {
  if (text.size() >= std::numeric_limits<uint32_t>::max()) return tSimpleString();
  return tSimpleString(text.data(), static_cast<uint32_t>(text.size()));
}

uint32_t Handle(HostCall& call) { return static_cast<uint32_t>(call.Integer(0)); }

// 45 and 46: the information of an open device, from an identity record the reader fetched.
template <typename ReadIdentity>
void HandleInformation(HostCall& call, ReadIdentity read) {
  const uint32_t handle = Handle(call);
  std::string identity;
  QdmReceive(identity, [&](tbSimpleString** out) { return read(handle, out); });
  // The manager hands over a zero-filled record for a device without an identity: that is the empty
  // record, whose raw element is an empty text like its other fields.
  if (identity.find_first_not_of('\0') == std::string::npos) identity.clear();
  std::string port;
  QdmReceive(port, [&](tbSimpleString** out) { return QdmDevGetPortName(handle, out); });
  call.SetValue(DeviceInformation(port, identity, QdmDevGetDrv(handle)));
}

// 40: one information array per entry of the client's device table; the number 0 for an empty table.
void DeviceTable(HostCall& call) {
  const std::span<const tF6DeviceInfo> table = QdmDeviceTable();
  if (table.empty()) return;
  std::vector<ScriptValue> devices;
  for (const tF6DeviceInfo& entry : table) {
    std::string_view identity(reinterpret_cast<const char*>(entry.bytes.data()), tF6DeviceInfo::kIdentitySize);
    devices.push_back(DeviceInformation(entry.PortName(), identity, entry.DriverNumber()));
  }
  call.SetValue(ScriptValue::Array(devices));
}

void ManagerAvailable(HostCall& call) { call.SetNumber(QdmAvailable() ? 1 : 0); }
void DeviceTableValid(HostCall& call) { call.SetNumber(QdmValid() ? 1 : 0); }
void DeviceOpen(HostCall& call) { call.SetNumber(QdmDevOpen(static_cast<uint32_t>(call.Integer(0)))); }
void DeviceClose(HostCall& call) { QdmDevClose(Handle(call)); }
void DeviceInfo(HostCall& call) { HandleInformation(call, QdmDevGetInfo); }
void DeviceReadInfo(HostCall& call) { HandleInformation(call, QdmDevReadInfo); }

// 47: handle, address, length; the bytes read.
void ReadBlock(HostCall& call) {
  std::string data;
  const uint32_t address = static_cast<uint32_t>(call.Integer(1));
  const uint32_t length = static_cast<uint32_t>(call.Integer(2));
  if (QdmReceive(data, [&](tbSimpleString** out) { return QdmDevF6ReadBlock(Handle(call), address, length, out); }))
    call.SetText(data);
}

// 48: handle, address, data (the value's text); 1 on success.
void WriteBlock(HostCall& call) {
  const tSimpleString data = InString(call.Text(2));
  call.SetNumber(QdmDevF6WriteBlock(Handle(call), static_cast<uint32_t>(call.Integer(1)), data.get()) ? 1 : 0);
}

// 49: handle, command; the device's answer (empty on failure).
void Execute(HostCall& call) {
  const tSimpleString command = InString(call.Text(1));
  std::string answer;
  QdmReceive(answer, [&](tbSimpleString** out) { return QdmDevF6Execute(Handle(call), command.get(), out); });
  call.SetText(answer);
}

// 50: handle, key; the value as an unsigned number, -1 on failure.
void GetDword(HostCall& call) {
  const tSimpleString key = InString(call.Text(1));
  uint32_t value = 0;
  if (QdmDevF6GetDword(Handle(call), key.get(), &value)) call.SetNumber(value);
}

// 51: handle, key, value; 1 on success.
void PutDword(HostCall& call) {
  const tSimpleString key = InString(call.Text(1));
  call.SetNumber(QdmDevF6PutDword(Handle(call), key.get(), static_cast<uint32_t>(call.Integer(2))) ? 1 : 0);
}

// 52: code [, parameter]; the manager's answer as an unsigned number.
void ManagerControl(HostCall& call) {
  const uint32_t parameter = call.Has(1) ? static_cast<uint32_t>(call.Integer(1)) : 0;
  call.SetNumber(QdmControl(static_cast<uint32_t>(call.Integer(0)), parameter));
}

// 53: port name; whether the port's device changed, as a signed number.
void UpdatePort(HostCall& call) {
  const std::string port = call.Text(0);
  call.SetNumber(QdmUpdatePort(port.c_str()));
}

// 54: [mode]; the port names in the order delivered, the empty text when there are none.
void PortNames(HostCall& call) {
  const int32_t mode = call.Has(0) ? call.Integer(0) : 0;
  std::string list;
  if (!QdmReceive(list, [&](tbSimpleString** out) { return QdmGetPortNames(mode, out); })) return;
  std::vector<std::string> names = SplitPortNames(list);
  if (names.empty()) return;
  std::vector<ScriptValue> values;
  for (const std::string& name : names) values.emplace_back(name);
  call.SetValue(ScriptValue::Array(values));
}

}  // namespace

ScriptValue DeviceInformation(std::string_view port, std::string_view identity, uint32_t driver) {
  uint32_t word = 0;
  if (identity.size() >= kIdentityWordOffset + 4) word = LoadLE32(identity.data() + kIdentityWordOffset);
  return ScriptValue::Array({ScriptValue(port), ScriptValue(RecordText(identity, kIdentityNameOffset)),
                             ScriptValue(RecordText(identity, kIdentitySecondTextOffset)),
                             ScriptValue(static_cast<double>(word)), ScriptValue(identity),
                             ScriptValue(static_cast<double>(driver))});
}

std::vector<std::string> SplitPortNames(std::string_view list) {
  std::vector<std::string> names;
  while (!list.empty()) {
    const size_t end = std::min(list.find('\0'), list.size());
    if (end == 0) break;
    names.emplace_back(list.substr(0, end));
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return names;
}

void InstallDeviceManagerFunctions() {
  SetHostFunction(kHostDeviceTable, DeviceTable);
  SetHostFunction(kHostManagerAvailable, ManagerAvailable);
  SetHostFunction(kHostDeviceTableValid, DeviceTableValid);
  SetHostFunction(kHostDeviceOpen, DeviceOpen);
  SetHostFunction(kHostDeviceClose, DeviceClose);
  SetHostFunction(kHostDeviceInfo, DeviceInfo);
  SetHostFunction(kHostDeviceReadInfo, DeviceReadInfo);
  SetHostFunction(kHostReadBlock, ReadBlock);
  SetHostFunction(kHostWriteBlock, WriteBlock);
  SetHostFunction(kHostExecute, Execute);
  SetHostFunction(kHostGetDword, GetDword);
  SetHostFunction(kHostPutDword, PutDword);
  SetHostFunction(kHostManagerControl, ManagerControl);
  SetHostFunction(kHostUpdatePort, UpdatePort);
  SetHostFunction(kHostPortNames, PortNames);
}

}  // namespace qv::app
