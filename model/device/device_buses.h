// CAN and LIN buses of a device with their received and transmitted frames and the LIN transmit
// schedule, and the device's named signal groups.
#pragma once

#include <cstdint>
#include <vector>

#include "model/can/can_description.h"
#include "model/device/device_items.h"

namespace qv {

class TreeNode;

// A received frame.
struct tCANInFrame {
  tCANInFrame();

  std::vector<tCANIn> Signals;
  tCanDataFrameDescription Frame;
  uint8_t TransmitRemote = 0;  // "Transmit &remote frame", offered on CAN buses only
  tInput FrameInput;           // the frame's counter signal
};

// A transmitted frame.
struct tCANOutFrame {
  std::vector<tCANOut> Signals;
  tCanDataFrameDescription Frame;
  // 0 periodically with the calculation cycle, 1 every Rate milliseconds, 2 on request (by a remote
  // frame), 3 when the condition holds.
  uint32_t SendMode = 0;
  uint8_t RespondToRemote = 0;
  tOutput Condition;  // names the condition's signal
  uint32_t ConditionOp = 0;  // 0 none, 1 ">=", 2 "<=", 3 "changed"
  double Rate = 0.0;
  double ConditionValue = 0.0;
};

// One entry of a LIN bus's transmit schedule.
struct tLINScheduleItem {
  double Delay = 0.0;  // milliseconds
  tCanDataFrameDescription Frame;
};

namespace BusType {
constexpr uint8_t CAN = 1;
constexpr uint8_t LIN = 2;
}  // namespace BusType

// One CAN or LIN bus.
struct tCAN {
  tSimpleString Name;  // the CAN description file the bus uses; empty: none chosen
  std::vector<tCANInFrame> InFrames;
  std::vector<tCANOutFrame> OutFrames;
  std::vector<tLINScheduleItem> Schedule;
  tCanDataDescription Description;
  qv::TreeNode* BusNode = nullptr;  // not owned
  uint8_t BusType = 0;    // BusType::CAN or BusType::LIN
  uint32_t MaxFrames = 0;  // the most frames the driver allows

  // The frame or signal at those indices, or null when an index is negative or too large.
  tCANInFrame* GetInFrame(int32_t frame);
  tCANOutFrame* GetOutFrame(int32_t frame);
  tCANIn* GetInSignal(int32_t frame, int32_t signal);
  tCANOut* GetOutSignal(int32_t frame, int32_t signal);
};

struct tSignalGroup {
  tSimpleString Name;
  std::vector<tOutput> Signals;  // each names one signal
};

}  // namespace qv
