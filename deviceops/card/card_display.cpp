/*
 * Translates the display entries of a logger's parameter file into the binary fields of two blocks
 * of the card image. The start text goes first, then the display items, then the refresh limits.
 * Items lie in the settings block but refer to their channels through a slot table in the
 * recording block, which fills up as items are written, so both blocks must be passed together.
 * Text passes through the same folding to the display's character set, and scales are reduced to
 * 16-bit fractions with an integer offset.
 */
#include "deviceops/card/card_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "deviceops/card/card_image.h"
#include "deviceops/card/card_parameters.h"
#include "platform/byte_order.h"
#include "tool/field_line.h"

namespace qv {
namespace {

namespace I = CardImage;

constexpr uint32_t kColumns = 20;
constexpr uint32_t kStartTextLength = 80;
constexpr uint32_t kItems = 16;
// Bytes 0-1 hold the kind and text starts at 2. A channel item has two characters of text, its
// slot at 4 and, for kind 2, the scale from 6 to 17.
constexpr uint32_t kItemLength = 18;

// The display's characters for the code page's characters 0x80 to 0xFF (a controller of the
// HD44780 kind: its own glyphs for umlauts, sharp s, degree, micro and the currency signs).
constexpr uint8_t kDisplayCharacters[128] = {
    0x20, 0x20, 0x2C, 0x66, 0x22, 0x2E, 0x74, 0xED, 0x5E, 0x20, 0x53, 0x3C, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x27, 0x27, 0x22, 0x22, 0xA5, 0x2D, 0x2D, 0x20, 0x20, 0x73, 0x3E, 0x20, 0x20, 0x20, 0x59,
    0x20, 0x21, 0xEC, 0xED, 0xDB, 0x5C, 0x7C, 0x20, 0x22, 0x20, 0x61, 0x3C, 0x20, 0x2D, 0x20, 0x2D,
    0xDF, 0x20, 0x32, 0x33, 0x27, 0xE4, 0x20, 0xA5, 0x20, 0x31, 0x30, 0x3E, 0x20, 0x20, 0x20, 0x3F,
    0x41, 0x41, 0x41, 0x41, 0xE1, 0x41, 0x20, 0x43, 0x45, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x49,
    0x44, 0xEE, 0x4F, 0x4F, 0x4F, 0x4F, 0xEF, 0x78, 0x30, 0x55, 0x55, 0x55, 0xF5, 0x59, 0x20, 0xE2,
    0x61, 0x61, 0x61, 0x61, 0xE1, 0x61, 0x20, 0x63, 0x65, 0x65, 0x65, 0x69, 0x69, 0x69, 0x69, 0x69,
    0x64, 0xEE, 0x6F, 0x69, 0x6F, 0x6F, 0xEF, 0x25, 0x30, 0x75, 0x75, 0x75, 0xF5, 0x79, 0x20, 0x79,
};

// Copies the text into a field of n bytes, blanks after it.
void PutText(uint8_t* field, const std::string& text, size_t n) {
  std::memset(field, ' ', n);
  // Longer text is cut at n, and no terminator is stored.
  std::memcpy(field, text.data(), std::min(n, text.size()));
}

void WriteStartText(IniFile& parameters, uint8_t* settings) {
  uint8_t* text = settings + I::kStartTextOffset;
  std::memset(text, ' ', kStartTextLength);
  const std::vector<std::string> items = SplitParameterList(parameters.GetString(kParameters, "InitText", ""));
  const std::string first = items.empty() ? std::string() : items.front();
  uint32_t p = 0;
  for (size_t i = 0; i < first.size() && p < kStartTextLength; ++i) {
    const char c = first[i];
    if (c == '\r') continue;
    if (c == '\n') {
      // A line break jumps to the start of the next row: from p = 7 to 20, from 25 to 40. In the
      // last row it reaches 80, which ends the loop.
      p = p / kColumns * kColumns + kColumns;
      continue;
    }
    text[p++] = static_cast<uint8_t>(c);
  }
  // Must come before WriteItems, which may store the first item's kind in this byte.
  settings[I::kDisplayItemOffset] = 0;
  std::string folded(reinterpret_cast<const char*>(text), kStartTextLength);
  // Folding waits until the rows are laid out, since it would turn the line breaks into blanks.
  FoldDisplayText(folded);
  std::memcpy(text, folded.data(), kStartTextLength);
}

// The scale of a value item: the shown value is (raw * numerator / denominator + offset) in units
// of the last decimal, negated when the flag is set.
void WriteScale(uint8_t* item, double x1, double y1, double x2, double y2, int64_t decimals) {
  double k = 0.0, d = 0.0;
  // Two points with the same x give no slope; k and d stay 0.
  if (x2 != x1) k = (y2 - y1) / (x2 - x1), d = y1 - k * x1;
  uint16_t negate = 0;
  // The fraction is unsigned, so a falling line is stored mirrored: -0.2 * raw + 10 becomes -(0.2
  // * raw - 10).
  if (k < 0) negate = 1, k = -k, d = -d;
  if (decimals < 0) {
    // The largest magnitude at the two ends of the raw range, 0 and 65535; the 1e-8 keeps the
    // logarithm away from zero.
    const double m = std::max({std::fabs(d), std::fabs(k * 65535.0 + d), 1e-8});
    // A range beyond any double (points entered far apart or nearly equal) has the most digits.
    int64_t e = 5;
    if (std::isfinite(m)) {
      e = static_cast<int64_t>(std::floor(std::log10(m)));
      if (std::pow(10.0, static_cast<double>(e)) != m) ++e;
    }
    // Aims at about five digits: m = 250 gives e = 3 and two decimals, 250.00.
    decimals = 5 - std::clamp<int64_t>(e, 0, 5);
  }
  decimals = std::min<int64_t>(decimals, 4);
  double f = 1.0;
  for (int64_t i = 0; i < decimals; ++i) k *= 10.0, f *= 10.0;
  uint32_t numerator = 0, denominator = 1;
  ApproximateRatio(k, numerator, denominator, 65535);
  const double o = std::floor(std::fabs(d) * f + 0.5);
  uint32_t offset;
  // An offset outside 32 signed bits drops the raw value from the item altogether.
  if (!(o < 2147483648.0)) {  // also an offset that is no number (an infinite slope at raw 0)
    negate = 0, numerator = 0, denominator = 1, offset = 0xFFFFFFFF;
  } else {
    // Negative offsets are stored in two's complement: d = -1.5 with two decimals gives -150,
    // 0xFFFFFF6A.
    offset = static_cast<uint32_t>(d < 0 ? -static_cast<int64_t>(o) : static_cast<int64_t>(o));
  }
  StoreLE16(item + 6, static_cast<uint16_t>(decimals));
  StoreLE16(item + 8, negate);
  StoreLE16(item + 10, static_cast<uint16_t>(numerator));
  StoreLE16(item + 12, static_cast<uint16_t>(denominator));
  StoreLE32(item + 14, offset);
}

void WriteItems(IniFile& parameters, uint8_t* settings, uint8_t* recording) {
  const int64_t count =
      std::min<int64_t>(TruncateNumber(parameters.GetNumber(kParameters, "DisplayCount", 0)), kItems);
  for (int64_t i = 0; i < count; ++i) {
    tCStringArray fields;
    fields.AssignLine(parameters.GetString(kParameters, Key("Display%d", static_cast<int>(i)).c_str(), ""));
    auto number = [&](uint32_t n) { return StrToDoubleC(fields.GetCStr(n)); };
    const int64_t kind = StrToLongC(fields.GetCStr(0), nullptr, 10);
    uint32_t length = 0;
    const char* data = fields.GetData(1, &length);
    std::string text(data, length);
    FoldDisplayText(text);
    const auto source = static_cast<uint16_t>(StrToLongC(fields.GetCStr(2), nullptr, 10));
    // The item's place follows its index in the parameter file, so an entry that is skipped leaves
    // its place unused rather than moving later ones up.
    uint8_t* item = settings + I::kDisplayItemOffset + kItemLength * i;
    if (kind == 1) {
      StoreLE16(item, 1);
      PutText(item + 2, text, 10);
    } else if (kind >= 2 && kind <= 5 && source != 0) {
      StoreLE16(item, static_cast<uint16_t>(kind));
      PutText(item + 2, text, 2);
      const int slot = GetDisplayChannelSlot(recording, source);
      // 0xFFFF marks an item whose channel found no slot.
      StoreLE16(item + 4, slot < 0 ? 0xFFFF : static_cast<uint16_t>(slot));
      if (kind == 2)
        WriteScale(item, number(3), number(4), number(5), number(6), StrToLongC(fields.GetCStr(7), nullptr, 10));
    } else if (kind == 10 || kind == 11) {
      StoreLE16(item, static_cast<uint16_t>(kind - 4));
    }
  }
}

}  // namespace

// Replaces characters one for one, so lengths and column positions stay valid; 0x20 to 0x7F pass
// unchanged.
void FoldDisplayText(std::string& text) {
  for (char& c : text) {
    const auto u = static_cast<uint8_t>(c);
    if (u < 0x20) c = ' ';
    else if (u >= 0x80) c = static_cast<char>(kDisplayCharacters[u - 0x80]);
  }
}

// Searches the denominators for the fraction nearest to x with both parts within limit. Zero,
// negative and NaN input gives 0/1.
void ApproximateRatio(double x, uint32_t& numerator, uint32_t& denominator, uint32_t limit) {
  if (!(x > 0.0)) {
    numerator = 0, denominator = 1;
    return;
  }
  const bool inverted = x < 1.0;
  // Working on the reciprocal keeps the numerator the larger part, so only it has to be checked
  // against limit. For 0.4 the search finds 2.5 = 5/2, and the swap at the end returns 2/5.
  if (inverted) x = 1.0 / x;
  uint32_t num, den;
  if (double(limit) <= x) {
    num = limit, den = 1;
  } else {
    num = static_cast<uint32_t>(x);
    den = std::max<uint32_t>(static_cast<uint32_t>(num / x + 0.5), 1);
    double best = std::fabs(x - double(num) / den);
    // The largest q whose rounded numerator still fits limit.
    const auto last = static_cast<uint32_t>(double(limit) / x);
    for (uint32_t q = 1; q <= last && best != 0.0; ++q) {
      const auto p = static_cast<uint32_t>(q * x + 0.5);
      const double error = std::fabs(x - double(p) / q);
      // The strict comparison keeps the smallest denominator among equally good fractions.
      if (error < best) best = error, num = p, den = q;
    }
  }
  numerator = inverted ? den : num;
  denominator = inverted ? num : den;
}

// Finds the channel's slot or takes the first free one: channels 7, 9, 7 get slots 0, 1, 0.
// Entries fill from the front, so a zero ends the search; -1 means that other channels hold all
// sixteen.
int GetDisplayChannelSlot(uint8_t* recording_block, uint16_t channel) {
  for (int i = 0; i < 16; ++i) {
    uint8_t* entry = recording_block + I::kDisplayChannelOffset + 2 * i;
    const uint16_t held = LoadLE16(entry);
    if (held == 0) {
      StoreLE16(entry, channel);
      return i;
    }
    if (held == channel) return i;
  }
  return -1;
}

void WriteCardDisplay(IniFile& parameters, uint8_t* settings_block, uint8_t* recording_block) {
  WriteStartText(parameters, settings_block);
  WriteItems(parameters, settings_block, recording_block);
  StoreLE16(settings_block + I::kMinRefreshOffset,
            static_cast<uint16_t>(RoundNumber(parameters.GetNumber(kExParameters, "MinRefreshRate", 0))));
  StoreLE16(settings_block + I::kMaxRefreshOffset,
            static_cast<uint16_t>(RoundNumber(parameters.GetNumber(kExParameters, "MaxRefreshRate", 0))));
}

}  // namespace qv
