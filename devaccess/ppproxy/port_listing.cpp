#include "devaccess/ppproxy/port_listing.h"

#include <charconv>
#include <filesystem>
#include <fstream>

namespace qv::ppproxy {
namespace {

constexpr const char* kPortPrefix = "parport";

// The first decimal number of the entry; anything else (an empty or damaged file, a number beyond 16
// bits, zero) gives 0.
uint16_t ParseBaseAddress(const std::string& text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return 0;
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (error != std::errc() || value > 0xFFFF) return 0;
  if (end != text.data() + text.size() && *end != '\t' && *end != ' ' && *end != '\n') return 0;
  return static_cast<uint16_t>(value);
}

}  // namespace

ParallelPortListing::ParallelPortListing(std::string root) : root_(std::move(root)) {}

bool ParallelPortListing::Present() const {
  std::error_code error;
  return std::filesystem::is_directory(root_, error);
}

uint16_t ParallelPortListing::BaseAddress(unsigned index) const {
  std::ifstream file(root_ + "/" + kPortPrefix + std::to_string(index) + "/base-addr");
  if (!file) return 0;
  // The entry is a line of two short numbers; more is not a listing entry.
  char buffer[64] = {};
  file.read(buffer, sizeof buffer - 1);
  return ParseBaseAddress(std::string(buffer, static_cast<size_t>(file.gcount())));
}

std::optional<unsigned> ParallelPortListing::IndexOfBase(uint16_t base) const {
  if (base == 0) return std::nullopt;
  std::error_code error;
  std::filesystem::directory_iterator it(root_, error);
  if (error) return std::nullopt;
  std::optional<unsigned> found;
  for (const auto& entry : it) {
    std::string name = entry.path().filename().string();
    if (name.rfind(kPortPrefix, 0) != 0) continue;
    unsigned index = 0;
    const char* first = name.data() + std::char_traits<char>::length(kPortPrefix);
    const char* last = name.data() + name.size();
    auto [end, parse_error] = std::from_chars(first, last, index);
    if (parse_error != std::errc() || end != last || first == last) continue;
    // The lowest index wins, whatever order the folder lists its entries in.
    if (BaseAddress(index) == base && (!found || index < *found)) found = index;
  }
  return found;
}

std::string ParallelPortListing::DevicePath(unsigned index) { return "/dev/parport" + std::to_string(index); }

}  // namespace qv::ppproxy
