// Helpers of the block transfer tests, shared by every transport the link runs over.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "devman/link/comm.h"
#include "testing/simulated_logger.h"

namespace qv {

// Memory with a pattern that shows misplaced bytes.
inline std::string MemoryPattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 256) & 0xFF);
  return bytes;
}

// Switches link and device to the CRC block commands, as a successful identity exchange does.
inline void UseCrcBlocks(tComm& comm, qv::testing::SimulatedLogger& logger) {
  tDeviceIDTag record;
  ASSERT_TRUE(comm.ReadIdentity(record));
  ASSERT_EQ(comm.BlockMode(), 1);
  logger.ClearLog();
}

// Spoils one answer in the data phase of the occurrence-th block command that begins with command.
inline void CorruptBlockPiece(qv::testing::SimulatedLogger& logger, const char* command, int occurrence) {
  qv::testing::Fault fault;
  fault.action = qv::testing::Fault::Action::Corrupt;
  fault.command = command;
  fault.occurrence = occurrence;
  fault.offset = 3;
  fault.corrupt_mask = 0x10;
  logger.AddFault(fault);
}

}  // namespace qv
