// Test support: the card logger's processing program split into its steps (each op byte with its
// operands), and the check that every skip lands on a step boundary. Header only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qv::testing {

struct CardStep {
  size_t offset = 0;
  std::string bytes;  // the op byte and its operands
  uint8_t op() const { return static_cast<uint8_t>(bytes[0]); }
  uint16_t Word(size_t at) const {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
  }
};

// The length of the step at the start of bytes; 0 for an unknown op or a step cut off.
inline size_t CardStepLength(const std::string& program, size_t at) {
  const auto op = static_cast<uint8_t>(program[at]);
  size_t n = 0;
  switch (op) {
    case 0x00: case 0x02: case 0x20: case 0x24: case 0x26: case 0x2A: case 0x2C: case 0x2E: case 0x54: case 0x55:
    case 0x59: case 0x62: case 0x64: case 0x66: case 0x70: case 0x8C: case 0x90: case 0xC2:
      n = 1;
      break;
    case 0x10: n = 2; break;
    case 0x09: case 0x0B: case 0x81: case 0xC0: case 0xD9: case 0xDA: case 0xE9: case 0xEA: n = 3; break;
    case 0x1C: case 0x1D: n = 4; break;
    case 0x82: n = 5; break;
    case 0x11:
      if (at + 2 >= program.size()) return 0;
      n = 3 + static_cast<uint8_t>(program[at + 2]);
      break;
    default: return 0;
  }
  return at + n <= program.size() ? n : 0;
}

// The steps of a program up to and including its end byte; nothing when an op is unknown.
inline std::optional<std::vector<CardStep>> DisassembleCardProgram(const std::string& program) {
  std::vector<CardStep> steps;
  for (size_t at = 0; at < program.size();) {
    const size_t n = CardStepLength(program, at);
    if (n == 0) return std::nullopt;
    steps.push_back({at, program.substr(at, n)});
    at += n;
    if (steps.back().op() == 0x00) break;
  }
  return steps;
}

// True when every skip (0x09, 0x0B) of the program jumps to the start of a step.
inline bool CardSkipsLandOnSteps(const std::string& program) {
  const auto steps = DisassembleCardProgram(program);
  if (!steps) return false;
  std::set<size_t> starts;
  for (const CardStep& step : *steps) starts.insert(step.offset);
  for (const CardStep& step : *steps) {
    if (step.op() != 0x09 && step.op() != 0x0B) continue;
    if (!starts.count(step.offset + 3 + step.Word(1))) return false;
  }
  return true;
}

// The steps as hexadecimal text, one step per group ("d9 20 00|81 e8 03"), for readable failures.
inline std::string CardStepText(const std::string& program) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  const auto steps = DisassembleCardProgram(program);
  if (!steps) return "?";
  for (const CardStep& step : *steps) {
    if (!text.empty()) text += "|";
    for (size_t i = 0; i < step.bytes.size(); ++i) {
      const auto b = static_cast<uint8_t>(step.bytes[i]);
      if (i) text += " ";
      text += digits[b >> 4];
      text += digits[b & 15];
    }
  }
  return text;
}

}  // namespace qv::testing
