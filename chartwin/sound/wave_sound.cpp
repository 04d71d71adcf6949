#include "chartwin/sound/wave_sound.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <system_error>

#include "model/textdata/lookup_table.h"
#include "platform/ascii_text.h"
#include "platform/byte_order.h"
#include "platform/desktop_text.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace qv::chartwin {

double tSinusWaveFormGenerator::GetValue(double phase) const { return std::sin(2 * std::numbers::pi * phase); }

double tRectWaveFormGenerator::GetValue(double phase) const { return phase < 0.5 ? -1.0 : 1.0; }

double tSawWaveFormGenerator::GetValue(double phase) const { return phase < 0.5 ? 2 * phase : 2 * phase - 2; }

double tTriangleWaveFormGenerator::GetValue(double phase) const {
  if (phase < 0.25) return 4 * phase;
  if (phase < 0.75) return 2 - 4 * phase;
  return 4 * phase - 4;
}

namespace {

// The infinity sign in UTF-8.
constexpr std::string_view kInfinitySign = "\xE2\x88\x9E";

// A number followed by '#' and a letter: how Windows' C library writes a value that is not finite
// ("1.#QNAN", "-1.#IND", "1.#INF", "1.#SNAN"). The scanner would read the "1" and skip the rest.
bool IsWindowsNonFinite(std::string_view text, size_t at) {
  if (text[at] != '#' || at == 0 || at + 1 >= text.size() || !IsAsciiLetter(text[at + 1])) return false;
  const size_t before = text[at - 1] == '.' ? at - 1 : at;
  return before > 0 && text[before - 1] >= '0' && text[before - 1] <= '9';
}

// The line of the first word that stands for a number that is not finite, or 0: what the C library
// reads as one ("nan", "inf", "infinity" in any case), Windows' spellings of one, and the infinity
// sign. The scanner skips letters and other characters, so such a word would otherwise vanish from
// the table (or be read as the number in front of it); a word that only begins so ("info", "nano") is
// no number.
size_t NonFiniteWordLine(std::string_view text, size_t first_line) {
  size_t line = first_line;
  for (size_t at = 0; at < text.size();) {
    if (text[at] == '\n') ++line;
    if (text.substr(at, kInfinitySign.size()) == kInfinitySign || IsWindowsNonFinite(text, at)) return line;
    if (!IsAsciiLetter(text[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && IsAsciiLetter(text[end])) ++end;
    const std::string_view word = text.substr(at, end - at);
    if (EqualsIgnoreCase(word, "nan") || EqualsIgnoreCase(word, "inf") || EqualsIgnoreCase(word, "infinity"))
      return line;
    at = end;
  }
  return 0;
}

}  // namespace

bool tFileWaveFormGenerator::Load(const std::string& path, std::string* error) {
  std::string text;
  if (!ReadWholeFile(path, text)) {
    SetText("");
    return true;
  }
  return SetText(text, path, error);
}

bool tFileWaveFormGenerator::SetText(std::string_view text, const std::string& file_name, std::string* error) {
  times_.clear();
  values_.clear();
  period_ = 1.0;
  // Where the numbers start, for the line numbers of the messages.
  size_t first_line = 1;
  static constexpr std::string_view kSection = "[Waveform]";
  if (const size_t at = text.find(kSection); at != std::string_view::npos) {
    first_line += static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
    text.remove_prefix(at + kSection.size());
    text = text.substr(0, text.find('['));
  }
  // The scanner reads a terminated text.
  const std::string copy(text);
  struct Number {
    double value;
    size_t line;
  };
  std::vector<Number> numbers;
  const char* cursor = copy.c_str();
  const char* counted = cursor;
  size_t line = first_line;
  for (double value = 0; ScanNumber(cursor, value);) {
    // A number never spans a line break: the line where it ends is its line.
    line += static_cast<size_t>(std::count(counted, cursor, '\n'));
    counted = cursor;
    numbers.push_back({value, line});
  }
  auto refuse = [&](const std::string& why) {
    if (error)
      *error = "The wave form file \"" + TextFromDesktopName(DesktopName(file_name)) + "\" cannot be used: " + why;
    return false;
  };
  // A number that is not finite refuses the table whatever the count: left out, it would pair the
  // numbers after it wrongly or leave too few.
  size_t not_finite = NonFiniteWordLine(copy, first_line);
  for (const Number& number : numbers) {
    if (!std::isfinite(number.value) && (not_finite == 0 || number.line < not_finite)) not_finite = number.line;
  }
  if (not_finite != 0) return refuse("line " + std::to_string(not_finite) + " holds a number that is not finite.");
  if (numbers.size() < 4 || numbers.size() % 2 != 0) return true;
  for (size_t k = 2; k < numbers.size(); k += 2) {
    if (numbers[k].value < numbers[k - 2].value)
      return refuse("the time in line " + std::to_string(numbers[k].line) + " is smaller than the time before it.");
  }
  for (size_t k = 0; k < numbers.size(); k += 2) {
    times_.push_back(numbers[k].value);
    // A table value beyond full scale would overflow the 16-bit sample.
    values_.push_back(std::clamp(numbers[k + 1].value, -1.0, 1.0));
  }
  if (times_.back() != 0) period_ = times_.back();
  return true;
}

double tFileWaveFormGenerator::GetValue(double phase) const {
  if (times_.empty()) return std::sin(2 * std::numbers::pi * phase);
  // Phases that are no number count as the start.
  if (!(phase > times_.front())) return values_.front();
  if (phase >= times_.back()) return values_.back();
  const size_t upper = static_cast<size_t>(std::upper_bound(times_.begin(), times_.end(), phase) - times_.begin());
  const size_t lower = upper - 1;
  double span = times_[upper] - times_[lower];
  if (span <= 0) return values_[upper];
  double offset = phase - times_[lower];
  if (!std::isfinite(span)) {
    // Times at both ends of the number range: their difference overflows, half of it does not.
    span = times_[upper] / 2 - times_[lower] / 2;
    offset = phase / 2 - times_[lower] / 2;
  }
  return values_[lower] + (values_[upper] - values_[lower]) * std::clamp(offset / span, 0.0, 1.0);
}

namespace {

bool HasWaveFormExtension(const std::string& name) {
  if (name.size() < 3) return false;
  const std::string tail = name.substr(name.size() - 3);
  return tail[0] == '.' && (tail[1] == 'w' || tail[1] == 'W') && (tail[2] == 'f' || tail[2] == 'F');
}

}  // namespace

void AddWaveFormFiles(std::vector<std::string>& list, const std::string& directory) {
  std::error_code error;
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (!entry.is_regular_file(error)) continue;
    const std::string name = entry.path().filename().string();
    if (!HasWaveFormExtension(name)) continue;
    found.push_back(name.substr(0, name.rfind('.')));
  }
  std::sort(found.begin(), found.end());
  for (const std::string& name : found) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
  }
}

std::unique_ptr<tWaveFormGenerator> MakeWaveFormGenerator(int index, const std::string& name,
                                                          const std::vector<std::string>& directories,
                                                          std::string* error) {
  switch (index) {
    case 0: return std::make_unique<tSinusWaveFormGenerator>();
    case 1: return std::make_unique<tRectWaveFormGenerator>();
    case 2: return std::make_unique<tSawWaveFormGenerator>();
    case 3: return std::make_unique<tTriangleWaveFormGenerator>();
    default: break;
  }
  std::string path;
  for (const std::string& directory : directories) {
    path = directory + "/" + name + ".wf";
    if (FileExists(path)) break;
  }
  auto table = std::make_unique<tFileWaveFormGenerator>();
  if (!table->Load(path, error)) return nullptr;
  return table;
}

std::string WavHeader(uint32_t rate, uint32_t data_size) {
  std::string header(44, '\0');
  auto* at = reinterpret_cast<uint8_t*>(header.data());
  auto text = [&](size_t offset, const char* four) { std::copy(four, four + 4, header.begin() + offset); };
  text(0, "RIFF");
  StoreLE32(at + 4, 36 + data_size);
  text(8, "WAVE");
  text(12, "fmt ");
  StoreLE32(at + 16, 16);
  StoreLE16(at + 20, 1);  // PCM
  StoreLE16(at + 22, 1);  // one channel
  StoreLE32(at + 24, rate);
  StoreLE32(at + 28, rate * 2);
  StoreLE16(at + 32, 2);   // bytes per frame
  StoreLE16(at + 34, 16);  // bits per sample
  text(36, "data");
  StoreLE32(at + 40, data_size);
  return header;
}

int16_t ToAudioSample(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int16_t>(std::round(std::clamp(value, -32768.0, 32767.0)));
}

}  // namespace qv::chartwin
