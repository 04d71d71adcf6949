// Reading a logger's identity: the identity exchange of the F6 loggers, and the probes that
// recognise the older models which do not take part in it.
#include <cstring>
#include <vector>

#include "devman/link/comm.h"
#include "platform/byte_order.h"

namespace qv {
namespace {

constexpr uint8_t kIdentityStart = 0xF7;
constexpr uint8_t kPollF8 = 0xF8;
constexpr uint8_t kPollF6 = 0xF6;

struct LegacyModel {
  const char* name;
  uint16_t version;
  uint32_t date;
};

constexpr LegacyModel kModelB{"KT70-Set V1.0", 100, 19930913};
constexpr LegacyModel kModelC{"RS55mQ V1.0", 100, 19950517};
constexpr LegacyModel kModelA{"Tarnovo-Set V2.4", 240, 19930106};
// The older parallel-port model, recognised by its pin test.
constexpr LegacyModel kModelLpt{"Velmorin", 200, 19980425};

}  // namespace

bool tComm::ReadF6Identity(tDeviceIDTag& record, uint8_t poll) {
  device_frame_size_ = 2;
  record.Clear();
  if (!open_) return false;
  Purge(kPurgeReceive | kPurgeTransmit);
  uint8_t* r = record.bytes.data();

  if (ExchangeByte(kIdentityStart) != 'F' || ExchangeByte(poll) != '6' || ExchangeByte(poll) != 'B') return false;
  r[tDeviceIDTag::kPollByte] = poll;
  std::memcpy(r, "F6B", 3);
  int length = ExchangeByte(poll);
  if (length < 0) return false;
  r[tDeviceIDTag::kLength] = static_cast<uint8_t>(length);
  if (length == 0) {
    // An older device that sends no frame: four bytes per value, and the record stays incomplete.
    r[tDeviceIDTag::kFrameSize] = 4;
    device_frame_size_ = 4;
    return true;
  }

  // The L frame bytes land at offsets 4 to L + 3 (at most 258, inside the record).
  uint8_t* frame = r + 4;
  if (transport_ == Transport::Serial) {
    for (int i = 0; i < length; ++i) {
      int byte = ExchangeByte(poll);
      if (byte < 0) return false;
      frame[i] = static_cast<uint8_t>(byte);
    }
  } else {
    std::vector<uint8_t> polls(static_cast<size_t>(length), poll);
    if (!Request(polls.data(), polls.size()) || !Read(frame, polls.size())) return false;
  }
  uint8_t check = 0;
  for (int i = 0; i < length; ++i) check ^= frame[i];
  if (check != 0) return false;
  int trailing = ExchangeByte(poll);
  if (trailing < 0) return false;
  r[length + 4] = static_cast<uint8_t>(trailing);

  size_t n = r[tDeviceIDTag::kNameLength];
  if (n >= 230 || r[28 + n] >= 230) return false;
  // Spread the frame over the record's fixed fields: first the part behind the name, then the check
  // and trailing bytes behind the second text. Both moves stay inside the 493 bytes for n, m < 230.
  std::memmove(r + tDeviceIDTag::kVersion, r + 10 + n, 251);
  std::memset(r + 10 + n, 0, tDeviceIDTag::kVersion - (10 + n));
  size_t m = r[tDeviceIDTag::kSecondTextLength];
  std::memmove(r + tDeviceIDTag::kCheckByte, r + tDeviceIDTag::kSecondText + m, 2);
  std::memset(r + tDeviceIDTag::kSecondText + m, 0, tDeviceIDTag::kCheckByte - (tDeviceIDTag::kSecondText + m));

  if (r[tDeviceIDTag::kFrameSize] == 1) return false;
  device_frame_size_ = r[tDeviceIDTag::kFrameSize];
  r[tDeviceIDTag::kComplete] = 1;
  // Ask the device for the block commands with CRC; a refusal keeps the plain ones.
  if (!settings_->DisableAlternativeBlkCmds && PutDword("BC", 1)) block_mode_ = 1;
  return true;
}

bool tComm::ReadIdentity(tDeviceIDTag& record) {
  if (ReadF6Identity(record, kPollF8) || ReadF6Identity(record, kPollF6)) return true;
  record.Clear();
  if (DrivenDirectly()) WriteLptRegister(0, 0);
  return false;
}

bool tComm::ReadDeviceIdentity(tDeviceIDTag& record) {
  if (ReadIdentity(record)) return true;
  if (!open_) return false;
  if (DrivenDirectly()) {
    bool found = ProbeLegacyLptDevice();
    WriteLptRegister(0, 0);
    if (found) {
      record.Clear();
      record.bytes[tDeviceIDTag::kFrameSize] = 2;
      record.SetName(kModelLpt.name);
      record.SetVersion(kModelLpt.version);
      record.SetDate(kModelLpt.date);
      return true;
    }
  }
  if (transport_ != Transport::Serial) return false;
  return ProbeLegacySerialDevice(record);
}

bool tComm::ProbeLegacySerialDevice(tDeviceIDTag& record) {
  // The older models only talk at 9600 baud, 8 data bits, no parity.
  DCB dcb;
  if (port_.IsOpen() && (!port_.GetCommState(dcb) || dcb.BaudRate != 9600 || dcb.ByteSize != 8 || dcb.Parity != 0))
    return false;
  for (uint8_t byte : {uint8_t(0xF6), uint8_t(0xF7), uint8_t(0xF8)})
    if (ExchangeByte(byte) < 0) return false;

  bool a = true, b = true, c = true;
  // The version text "2.4", a zero and the echo of 0xF5 mark the newest of the three.
  const uint8_t asked[] = {0xAC, 0xAD, 0xAE, 0xAF, 0xF5};
  const int expected[] = {0x32, 0x2E, 0x34, 0x00, 0xF5};
  bool version_matches = true;
  for (size_t i = 0; i < 5 && version_matches; ++i) version_matches = ExchangeByte(asked[i]) == expected[i];
  if (version_matches) b = false;
  else a = false;
  for (int byte = 0xDD; byte <= 0xEF; ++byte)
    if (ExchangeByte(static_cast<uint8_t>(byte)) != 0) b = false;
  if (a) {
    if (ExchangeByte(0xE6) >= 0) a = false;
    else b = c = false;
  }
  if (c) {
    if (ExchangeByte(0x0E) >= 0) c = false;
    else a = b = false;
  }
  if (ExchangeByte(0x7F) < 0 || ExchangeByte(0x80) < 0) return false;

  const LegacyModel* model = b ? &kModelB : c ? &kModelC : a ? &kModelA : nullptr;
  if (!model) return false;
  record.Clear();
  record.bytes[tDeviceIDTag::kFrameSize] = 2;
  record.SetName(model->name);
  record.SetVersion(model->version);
  record.SetDate(model->date);
  return true;
}

void tComm::RestoreFromIdentity(const tDeviceIDTag& identity) {
  if (!open_ || !identity.HoldsDevice()) return;
  const uint8_t frame_size = identity.bytes[tDeviceIDTag::kFrameSize];
  if (frame_size != 1) device_frame_size_ = frame_size;
  if (identity.bytes[tDeviceIDTag::kComplete] == 1 && !settings_->DisableAlternativeBlkCmds && PutDword("BC", 1))
    block_mode_ = 1;
}

int tComm::FileDescriptor() const { return transport_ == Transport::Serial && open_ ? port_.Descriptor() : -1; }

bool tComm::DirectReadByte(uint16_t offset, uint8_t& value) {
  if (!open_ || !DrivenDirectly()) return false;
  value = ReadLptRegister(offset);
  return true;
}

bool tComm::DirectWriteByte(uint16_t offset, uint8_t value) {
  if (!open_ || !DrivenDirectly()) return false;
  WriteLptRegister(offset, value);
  return true;
}

}  // namespace qv
