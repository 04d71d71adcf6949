// Reading compiled scripts: the header, the function entry table, the module list with its need
// counts, the number and string constants, the global count and the code (plain or in byte planes).
// The file comes from outside, so every count and length is checked against the bytes that are
// really there before anything is allocated for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::script {

// Load error numbers (the same numbers select the message texts).
enum LoadError : uint32_t {
  kLoadOk = 0,
  kErrorOutOfMemory = 100,
  kErrorNotAScript = 202,
  kErrorNewFormat = 203,
  kErrorUnexpectedEnd = 204,
  kErrorNoFunctions = 205,
  kErrorModuleList = 206,
  kErrorNumberList = 207,
  kErrorStringList = 208,
  kErrorCompressionType = 210,
  kErrorCompression = 211,
  kErrorCodeWord = 218,
  kErrorUndefinedBuiltIn = 219,
  kErrorUnknownModule = 220,
};

// The most instructions a script may have (the code then takes 128 MB).
constexpr uint32_t kMaxInstructions = 1u << 24;

// The highest built-in function number.
constexpr uint32_t kLastBuiltIn = 286;

struct Instruction {
  uint16_t opcode;
  uint32_t operand;
};

struct CompiledScript {
  std::vector<uint32_t> entries;           // first instruction of each function
  std::vector<std::string> moduleNames;    // index 0 is the built-in module
  std::vector<uint32_t> moduleNeeds;       // functions used of each module
  std::vector<double> numbers;
  std::vector<std::string> strings;        // one byte per character
  uint32_t globalCount = 0;
  uint16_t compression = 0;
  std::vector<Instruction> code;
  uint64_t bytesConsumed = 0;              // from the magic to the end of the code
};

// The magic and the version byte come first.
constexpr size_t kScriptHeaderSize = 4;
// True when bytes start with the magic and version 0, so the rest of the file is worth reading.
bool HasScriptHeader(std::string_view bytes);

// Reads a compiled script from its bytes; kLoadOk or the load error of the first broken field.
// Trailing bytes after the code are not read.
LoadError ParseCompiledScript(std::string_view bytes, CompiledScript& script);

// Checks every instruction in order: opcode words above 255 (218), external calls to a built-in
// above the last one (219) or to a module not below moduleCount (220).
LoadError CheckInstructions(const std::vector<Instruction>& code, uint32_t moduleCount);

}  // namespace qv::script
