// The card configuration image: what a card logger reads from its card file when it starts. The
// builder reads the device parameter file "DEVICE.P01" back as a key=value file and writes, from
// offset 0 of the card file: sector 0, the embedded copy of the document (when the file named by
// "FileData" can be read), the logger settings block (396 bytes), the recording parameters block
// (3020 bytes, with the processing program in its last 2048 bytes) and an empty pointer sector;
// then it reserves the room for the recording. The image is the whole contract with the logger's
// firmware: every field lies where the logger looks for it, little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "deviceops/card/card_file.h"

namespace qv {

class IniFile;

namespace CardImage {
constexpr uint32_t kSettingsBlockLength = 396;
constexpr uint32_t kRecordingBlockLength = 3020;
constexpr uint32_t kDocumentMagic = 0x63BF2A48;
constexpr uint32_t kDocumentNameOffset = 4;
constexpr uint32_t kDocumentNameLength = 260;
constexpr uint32_t kDocumentDeviceOffset = 264;
constexpr uint16_t kBlockFormat = 0x0200;
constexpr uint16_t kBlockFormatWithCanOutput = 0x0201;
constexpr uint16_t kBlockWords = 0x1000;  // blocks of 8192 bytes
// Recording parameters block.
constexpr uint32_t kBaseTickOffset = 4;
constexpr uint32_t kDividerOffset = 8;
constexpr uint32_t kRateRatioOffset = 10;
constexpr uint32_t kCalcCycleOffset = 12;
constexpr uint32_t kRecordControlCopyOffset = 14;
constexpr uint32_t kChannelListOffset = 16;
constexpr uint32_t kChannelListEntries = 258;
constexpr uint32_t kUsedAnalogOffset = 532;
constexpr uint32_t kFastAnalogOffset = 534;
constexpr uint32_t kSlowAnalogOffset = 536;
constexpr uint32_t kDigitalInOffset = 538;
constexpr uint32_t kDigitalInRecord = 12;
constexpr uint32_t kDigitalInputs = 5;
constexpr uint32_t kCanBusOffset = 598;
constexpr uint32_t kCanBusRecord = 98;
constexpr uint32_t kCanFrameRecord = 6;
constexpr uint32_t kCanFrames = 16;
constexpr uint32_t kAnalogOutOffset = 794;
constexpr uint32_t kAnalogOutRecord = 10;
constexpr uint32_t kAnalogOutputs = 8;
constexpr uint32_t kLogicInOffset = 874;
constexpr uint32_t kLogicOutOffset = 892;
constexpr uint32_t kLogicRecord = 6;
constexpr uint32_t kLogicRecords = 3;
constexpr uint32_t kMpxModeOffset = 910;
constexpr uint32_t kMpxAddressOffset = 911;
constexpr uint32_t kMpxOverlayOffset = 912;
constexpr uint32_t kMpxCodeOffset = 914;
constexpr uint32_t kMpxCodes = 16;
constexpr uint32_t kDisplayChannelOffset = 930;
constexpr uint32_t kProgramLengthOffset = 964;
constexpr uint32_t kTableLengthOffset = 966;
constexpr uint32_t kGapLengthOffset = 968;
constexpr uint32_t kConstantLengthOffset = 970;
constexpr uint32_t kProgramAreaOffset = 972;
constexpr uint32_t kProgramAreaLength = 2048;
// Logger settings block.
constexpr uint32_t kRecordControlOffset = 2;
constexpr uint32_t kStartTextOffset = 4;
constexpr uint32_t kDisplayItemOffset = 84;
constexpr uint32_t kMinRefreshOffset = 372;
constexpr uint32_t kMaxRefreshOffset = 374;
constexpr uint32_t kSerialModeOffset = 376;
constexpr uint32_t kGpsBaudOffset = 378;
constexpr uint32_t kGpsFlagsOffset = 382;
constexpr uint32_t kGpsMessagesOffset = 384;
constexpr uint32_t kGpsTriggerOffset = 386;
constexpr uint32_t kGpsDataSizeOffset = 390;
constexpr uint32_t kStopDelayOffset = 392;
}  // namespace CardImage

// What the processing program takes from the earlier build steps.
struct CardProgramContext {
  IniFile* parameters = nullptr;
  uint16_t processed = 0;    // analog inputs the program conditions
  uint16_t multiplexed = 0;  // analog inputs with multiplexer sub-inputs
  // The 16 multiplexer values of each analog input (0 for no sub-input).
  std::array<std::array<uint32_t, 16>, 16> multiplexer_values{};
  struct DigitalRead {
    uint32_t input = 0;
    uint32_t channel = 0;
  };
  std::vector<DigitalRead> digital_reads;  // inputs in mode 2, in input order
  struct Bus {
    bool configured = false;
    uint32_t frame_count = 0;
    std::array<uint32_t, 16> frame_length{};
    std::array<uint32_t, 16> frame_parameter{};
  };
  std::array<Bus, 2> buses;
};

// Builds the image from the parameter file into the card file and reserves the recording's room.
// 0 when the parameter file is missing or has no "[Parameters]", when a value does not fit its
// field or record space (a sample divider of 0 or above 65535, more used inputs, outputs or listed
// channels than the image has records for, a program larger than its area), or when the card file
// refuses a write (a reserve it cannot grant leaves the file as it is); the caller then shows "Cannot write configuration on CF card!".
// What was written stays on the card. A logger program too large for its area (or a demultiplexer
// line too long for its count byte) puts the sentence that says so into error.
int BuildCardConfiguration(VOXL1_File& file, const std::string& parameter_file, std::string* error = nullptr);

// Writes the whole 512-byte multiples of the buffer in one transfer, then the rest in a sector of
// its own filled up with zeros.
bool WriteCardSectors(VOXL1_File& file, const void* buffer, uint32_t length);

// A new random identifier in the GUID byte layout (the first three fields little-endian).
struct CardGuid {
  std::array<uint8_t, 16> bytes{};
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case digits.
  std::string RegistryText() const;
};
bool CreateNewGuid(CardGuid& guid);

// The current time as 100-ns ticks since 1601-01-01 UTC.
uint64_t CurrentFileTime();

// The value as an unsigned 16-bit field: 0 up to 0, 65535 from 65535 on, else rounded half up.
uint16_t ClampU16(double value);

// Clips the line y = a*x + b over [x1, x2] to the output interval [lo, hi]; false (with the flat
// or uncut line in the results) when it is flat or never crosses the interval.
bool ClipLinearRange(double a, double b, double x1, double x2, double lo, double hi, double& X1, double& Y1,
                     double& X2, double& Y2);

// Reads pairs of hexadecimal digits (one other character skipped before each digit) into at most
// max bytes; returns how many were stored.
uint32_t ParseHexBytes(const char* text, uint8_t* destination, uint32_t max);

}  // namespace qv
