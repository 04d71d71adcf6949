// The extra device parameters a logger understands in the parameter file's "[ExParameters]"
// section, and which of them the user sets in the parameter block of the device's comment (the
// lines between "<DPF>" and "</DPF>").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One value of a property: its text and the fields that text holds as a comma line.
struct tDeviceExItem {
  std::string Value;
  std::vector<std::string> Fields;

  void SplitValue();  // Fields from Value
  void JoinValue();   // Value from Fields
  void Normalize();   // Value in the field-line codec's canonical form
};

struct tDeviceExProperty {
  uint8_t Present = 0;  // the comment's block sets it
  uint8_t Flag2 = 0;    // carried, read by nothing
  std::string Name;
  uint8_t Kind = 1;  // 1 single value, 2 numbered list
  std::vector<tDeviceExItem> Items;

  void SetValue(const std::string& value);
};

// Places of the properties in tDeviceEx::Properties.
namespace DeviceEx {
constexpr size_t CalcCycleTime = 0, Can0FrameCond = 4, Can0FrameRequest = 5, LinBaudrate = 6, MpxMode = 12,
                 MpxOverlay = 16, AnalogInSuppressionDuration = 17, SerialMode = 24;
}

struct tDeviceEx {
  std::vector<tDeviceExProperty> Properties;  // always the 30 properties, in their fixed order

  tDeviceEx() { SetDefaults(); }
  void SetDefaults();
  // Fills the table from a device comment. False, with a sentence that names the comment's line,
  // when a list count is not a whole number, is negative, or counts more items than the comment has
  // characters; the properties after that list then keep their defaults.
  bool ReadDpfText(std::string_view comment, std::string* error = nullptr);
};

// The comment's lines, split at CR LF, CR or LF (a final line end starts no further line).
std::vector<std::string> SplitCommentLines(std::string_view text);

// The lines of every parameter block: after each line beginning with "<DPF>", up to the next line
// beginning with "</DPF>" or the last line.
std::vector<std::string> CollectDpfLines(std::string_view comment);

}  // namespace qv
