// Test support: writes compiled scripts from a C++ builder or from a readable listing, and turns
// compiled scripts back into a listing for failing tests. Only bytes are produced: the assembler
// does not use the run time.
//
// Listing syntax, one statement a line, ';' starts a comment:
//   .module NAME [NEEDS]         module list entry (the first one is the built-in module)
//   .number NAME VALUE           number constant
//   .string NAME "text"          string constant (escapes \n \t \r \0 \\ \" \xHH)
//   .global NAME                 global
//   .function NAME               starts a function here (also a label NAME)
//   .compression 0|1 [BIAS]
//   NAME:                        label
//   MNEMONIC [OPERAND]           one instruction; "op WORD [OPERAND]" writes any opcode word
// Operands: integers (decimal, 0x hex, negative); for jumps a label (relative offset); for "call"
// a label or function (its instruction index); for "pushfn" a function (its reference, entry + 1);
// for "ext" MODULE:FUNCTION with the module by name or number; elsewhere a constant or global name
// (its stack position).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/opcodes.h"

namespace qv::testing {

// The assembler writes the machine's own opcodes; opcode words of any value go through Emit too.
using Op = qv::script::Opcode;
using enum qv::script::Opcode;

// The listing name of an opcode ("" for opcodes that do nothing).
std::string_view OpcodeMnemonic(uint16_t opcode);

class ScriptAssembler {
 public:
  struct Label {
    uint32_t id;
  };
  // An operand resolved when the file is written (positions depend on all constants and globals).
  struct Operand {
    enum Kind { kLiteral, kNumber, kString, kGlobal, kRelative, kAbsolute, kFunctionReference } kind;
    uint32_t value;
  };
  static Operand Literal(uint32_t value) { return {Operand::kLiteral, value}; }

  // Everything a test may want to break on purpose.
  struct Options {
    uint16_t compression = 0;
    uint32_t bias = 0;
    std::optional<uint32_t> leadingZeros;  // default: every leading zero byte of the plane block
    uint8_t version = 0;
    uint16_t moduleFormat = 0x0401;        // length field bytes << 8 | character width
    uint16_t stringFormat = 0x0401;
    uint16_t numberFormat = 0;
  };
  // Offsets of the fields in the written file, for patching.
  struct Layout {
    size_t functionCount = 0, entries = 0, modules = 0, moduleNeeds = 0, numbers = 0, strings = 0,
           globalCount = 0, instructionCount = 0, compression = 0, code = 0, end = 0;
  };

  uint32_t AddModule(std::string name, uint32_t needs = 0);
  Operand AddNumber(double value);
  Operand AddString(std::string text);
  Operand AddGlobal();
  // Starts a function at the next instruction; returns its number.
  uint32_t BeginFunction();
  // Sets a function's entry to any instruction index (for broken files).
  void SetEntry(uint32_t function, uint32_t instruction);

  Label NewLabel();
  void Bind(Label label);
  Operand To(Label label) const { return {Operand::kRelative, label.id}; }
  Operand At(Label label) const { return {Operand::kAbsolute, label.id}; }
  Operand FunctionReference(uint32_t function) const { return {Operand::kFunctionReference, function}; }
  static Operand External(uint32_t module, uint32_t function) { return Literal(module << 16 | function); }

  void Emit(uint16_t opcode, uint32_t operand = 0) { Emit(opcode, Literal(operand)); }
  void Emit(uint16_t opcode, Operand operand);
  uint32_t InstructionCount() const { return static_cast<uint32_t>(code_.size()); }
  uint32_t FunctionCount() const { return static_cast<uint32_t>(entries_.size()); }

  // Positions on the value stack after loading.
  uint32_t Position(Operand operand) const;

  std::string Build() const;
  std::string Build(const Options& options, Layout* layout = nullptr) const;

 private:
  struct Instruction {
    uint16_t opcode;
    Operand operand;
  };
  uint32_t Resolve(const Instruction& instruction, uint32_t index) const;

  std::vector<std::string> modules_;
  std::vector<uint32_t> needs_;
  std::vector<double> numbers_;
  std::vector<std::string> strings_;
  uint32_t globals_ = 0;
  std::vector<uint32_t> entries_;
  std::vector<int64_t> labels_;  // instruction index, -1 while unbound
  std::vector<Instruction> code_;
};

// A listing turned into an assembler and its options, or the first error with its line number.
struct AssembledListing {
  bool ok = false;
  std::string error;
  ScriptAssembler assembler;
  ScriptAssembler::Options options;
  std::string Build() const { return assembler.Build(options); }
};
AssembledListing AssembleListing(std::string_view listing);

// A readable listing of a compiled script: header, constants, globals and one line per
// instruction. Damaged input is listed as far as it goes, followed by where it broke off.
std::string DisassembleScript(std::string_view bytes);

}  // namespace qv::testing
