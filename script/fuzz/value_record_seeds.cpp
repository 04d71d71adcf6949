// Seeds of the value-record fuzz target: records of each kind, nested vectors and a run of several.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern const char* const kFuzzSeedExtension = ".rec";

namespace {

std::string U32(uint32_t n) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(n >> (8 * i));
  return bytes;
}

std::string Number(double d) {
  std::string bytes(1, '\0');
  unsigned char raw[8];
  std::memcpy(raw, &d, 8);
  bytes.append(reinterpret_cast<const char*>(raw), 8);
  return bytes;
}

std::string Text(const std::string& text) { return "\x01" + U32(uint32_t(text.size())) + text; }

std::string Vector(const std::vector<std::string>& records) {
  std::string bytes = "\x02" + U32(uint32_t(records.size()));
  for (const std::string& record : records) bytes += record;
  return bytes;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  std::string nested = Number(1.0);
  for (int i = 0; i < 20; ++i) nested = Vector({nested, Text("")});
  return {
      Number(1.5) + Text("x") + Vector({Number(2.0), Text("yz")}),
      Vector({}) + Text("") + Text(std::string("a\0b", 3)),
      Vector({Vector({Number(-0.0), Text("deep")}), Vector({}), Number(1e300)}),
      nested,
      // An odd length reaches the memory stream without a file.
      Text("odd") + Vector({Text("length")}) + "\x00",
  };
}
