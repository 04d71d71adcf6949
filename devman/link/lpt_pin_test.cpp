// The pin test of the older parallel-port logger, which speaks no identity exchange: its cable loops
// data lines back to the status register's nError line (bit 3), while Busy (bit 7) stays as it was.
#include <chrono>
#include <thread>

#include "devaccess/ppproxy/parallel_port_registers.h"
#include "devman/link/comm.h"

namespace qv {
namespace {

constexpr uint8_t kError = 0x08;
constexpr uint8_t kBusy = 0x80;
constexpr std::chrono::milliseconds kSettleTime{20};

}  // namespace

bool tComm::ProbeLegacyLptDevice() {
  if (!DrivenDirectly()) return false;
  WriteLptRegister(ppproxy::kDataOffset, 0);
  std::this_thread::sleep_for(kSettleTime);
  uint8_t s1 = ReadLptRegister(ppproxy::kStatusOffset);
  if (s1 & kError) return false;

  WriteLptRegister(ppproxy::kDataOffset, 0x1F);
  std::this_thread::sleep_for(kSettleTime);
  uint8_t s2 = ReadLptRegister(ppproxy::kStatusOffset);
  WriteLptRegister(ppproxy::kDataOffset, 9);
  std::this_thread::sleep_for(kSettleTime);
  if (!(s2 & kError) || (s2 & kBusy) != (s1 & kBusy)) return false;

  uint8_t s3 = ReadLptRegister(ppproxy::kStatusOffset);
  return !(s3 & kError) && (s3 & kBusy) == (s1 & kBusy);
}

}  // namespace qv
