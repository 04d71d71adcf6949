// Reading the device parameter file back for the card image: numbers truncated or rounded the way
// the image's fields take them, keys with an index, comma-separated lists and the comma fields of
// one line.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/textdata/ini_file.h"
#include "platform/c_numbers.h"

namespace qv {

// The sections of the parameter file that the card image reads.
inline constexpr const char* kParameters = "Parameters";
inline constexpr const char* kExParameters = "ExParameters";

// The whole-number part of a value, toward zero; 0 for a value that is no number, the limits of
// the type for values beyond them.
int64_t TruncateNumber(double value);
// Adds one half, then truncates.
int64_t RoundNumber(double value);

// A key with one or two decimal indexes ("AnalogIn%d", "Can%dFrame%d").
std::string Key(const char* pattern, int index);
std::string Key(const char* pattern, int first, int second);

// The items of a comma-separated value (quoted items decoded), up to the first empty one.
std::vector<std::string> SplitParameterList(const std::string& text);

// The values of the keys prefix + i ("Demux0", "Demux1", ...) for i from 0 below count that the
// section holds, in the order of i, each as the lookup of its key finds it (its first line). Costs
// the section's lines whatever the count: a count far beyond the lines names nothing more.
std::vector<std::pair<int64_t, std::string>> IndexedValues(IniFile& file, const char* section, const std::string& prefix,
                                                           int64_t count);

// True when the file has a section of that name (compared without regard to case).
bool HasSection(IniFile& file, const char* section);

// The comma fields of one line, trimmed; a missing field reads as empty and as 0.
class ParameterFields {
 public:
  explicit ParameterFields(const std::string& line);
  std::string Field(size_t i) const { return i < fields_.size() ? fields_[i] : std::string(); }
  int64_t Int(size_t i) const;
  // A missing or empty field reads as def.
  double Real(size_t i, double def = 0.0) const;
  size_t size() const { return fields_.size(); }

 private:
  std::vector<std::string> fields_;
};

}  // namespace qv
