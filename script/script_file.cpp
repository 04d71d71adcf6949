// Reading compiled scripts.
#include "script/script_file.h"

#include "platform/byte_order.h"
#include "script/opcodes.h"

namespace qv::script {
namespace {

constexpr unsigned char kMagic[3] = {0x6B, 0x51, 0xFE};

// Reads a string list (module names or string constants). False when the list is malformed.
bool ReadStringList(ByteReader& in, std::vector<std::string>& items) {
  uint32_t count = in.U32();
  if (!in.ok()) return false;
  if (count == 0) return true;
  uint16_t format = in.U16();
  if (!in.ok()) return false;
  unsigned lengthSize = (format >> 8) & 7;
  unsigned width = format & 7;
  if ((lengthSize != 1 && lengthSize != 2 && lengthSize != 4) || (width != 1 && width != 2)) return false;
  // Every item has at least its length field: a count beyond that cannot be real.
  if (count > in.remaining() / lengthSize) return false;
  // Items are added as they are read: a false count costs no more than the items there.
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t length = lengthSize == 1 ? in.U8() : lengthSize == 2 ? in.U16() : in.U32();
    if (!in.ok() || length * width > in.remaining()) return false;
    std::string_view chars = in.View(length * width);
    std::string text(length, '\0');
    // Two-byte characters keep their low byte only.
    for (uint64_t c = 0; c < length; ++c) text[c] = chars[c * width];
    items.push_back(std::move(text));
  }
  return true;
}

bool ReadNumberList(ByteReader& in, std::vector<double>& numbers) {
  uint32_t count = in.U32();
  if (!in.ok()) return false;
  if (count == 0) return true;
  in.U16();  // the format word of a number list carries nothing
  if (!in.ok() || count > in.remaining() / 8) return false;
  numbers.reserve(count);
  for (uint32_t i = 0; i < count; ++i) numbers.push_back(in.F64());
  return in.ok();
}

LoadError ReadPlainCode(ByteReader& in, uint32_t count, std::vector<Instruction>& code) {
  if (uint64_t(count) * 6 > in.remaining()) return kErrorUnexpectedEnd;
  code.resize(count);
  for (Instruction& instruction : code) {
    instruction.opcode = in.U16();
    instruction.operand = in.U32();
  }
  return kLoadOk;
}

// Byte planes: six planes of count bytes each, in the order opcode high byte, operand bytes 3, 2, 1
// and 0, opcode low byte; the first zeros bytes of the block are left out of the file.
LoadError ReadPlaneCode(ByteReader& in, uint32_t count, std::vector<Instruction>& code) {
  uint32_t bias = in.U32();
  uint32_t zeros = in.U32();
  if (!in.ok()) return kErrorUnexpectedEnd;
  uint64_t blockSize = uint64_t(count) * 6;
  if (zeros > blockSize) return kErrorCompression;
  if (blockSize - zeros > in.remaining()) return kErrorUnexpectedEnd;
  // The left-out zeros are not stored: a byte before them reads as 0.
  std::string_view stored = in.View(blockSize - zeros);
  auto plane = [&](int index, uint32_t k) -> uint32_t {
    uint64_t position = uint64_t(index) * count + k;
    return position < zeros ? 0 : static_cast<unsigned char>(stored[position - zeros]);
  };
  code.resize(count);
  for (uint32_t k = 0; k < count; ++k) {
    code[k].opcode = static_cast<uint16_t>(plane(0, k) << 8 | plane(5, k));
    uint32_t operand = plane(1, k) << 24 | plane(2, k) << 16 | plane(3, k) << 8 | plane(4, k);
    code[k].operand = operand - bias;
  }
  return kLoadOk;
}

}  // namespace

bool HasScriptHeader(std::string_view bytes) {
  return bytes.size() >= kScriptHeaderSize && static_cast<unsigned char>(bytes[0]) == kMagic[0] &&
         static_cast<unsigned char>(bytes[1]) == kMagic[1] && static_cast<unsigned char>(bytes[2]) == kMagic[2] &&
         bytes[3] == 0;
}

LoadError ParseCompiledScript(std::string_view bytes, CompiledScript& script) {
  ByteReader in(bytes);
  unsigned char magic[3];
  if (!in.Bytes(magic, 3) || magic[0] != kMagic[0] || magic[1] != kMagic[1] || magic[2] != kMagic[2])
    return kErrorNotAScript;
  uint8_t version = in.U8();
  if (!in.ok()) return kErrorNotAScript;
  if (version != 0) return kErrorNewFormat;

  uint32_t functionCount = in.U32();
  if (!in.ok()) return kErrorUnexpectedEnd;
  if (functionCount == 0) return kErrorNoFunctions;
  if (functionCount > in.remaining() / 4) return kErrorUnexpectedEnd;
  script.entries.resize(functionCount);
  for (uint32_t& entry : script.entries) entry = in.U32();

  if (!ReadStringList(in, script.moduleNames)) return kErrorModuleList;
  if (script.moduleNames.size() > in.remaining() / 4) return kErrorUnexpectedEnd;
  script.moduleNeeds.resize(script.moduleNames.size());
  for (uint32_t& needs : script.moduleNeeds) needs = in.U32();

  if (!ReadNumberList(in, script.numbers)) return kErrorNumberList;
  if (!ReadStringList(in, script.strings)) return kErrorStringList;
  script.globalCount = in.U32();
  uint32_t instructionCount = in.U32();
  if (!in.ok() || instructionCount == 0) return kErrorUnexpectedEnd;
  script.compression = in.U16();
  if (!in.ok()) return kErrorUnexpectedEnd;
  if (script.compression >= 2) return kErrorCompressionType;
  // Plain code is checked against the file's bytes. Byte planes may leave out nearly all of the
  // code, so there a count beyond any real script is refused before memory is taken for it.
  if (script.compression == 1 && instructionCount > kMaxInstructions) return kErrorOutOfMemory;
  LoadError error = script.compression == 0 ? ReadPlainCode(in, instructionCount, script.code)
                                            : ReadPlaneCode(in, instructionCount, script.code);
  if (error != kLoadOk) return error;
  script.bytesConsumed = in.position();
  return kLoadOk;
}

LoadError CheckInstructions(const std::vector<Instruction>& code, uint32_t moduleCount) {
  for (const Instruction& instruction : code) {
    if (instruction.opcode > 255) return kErrorCodeWord;
    if (instruction.opcode != kExternal) continue;
    uint32_t module = instruction.operand >> 16;
    uint32_t function = instruction.operand & 0xFFFF;
    if (module == 0 && function > kLastBuiltIn) return kErrorUndefinedBuiltIn;
    if (module != 0 && module >= moduleCount) return kErrorUnknownModule;
  }
  return kLoadOk;
}

}  // namespace qv::script
