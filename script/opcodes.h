// The machine's instructions by name: one opcode byte each (the loader refuses opcode words above
// 255). Opcodes 1 to 38 and 128 to 201 have handlers; every other opcode does nothing. The global
// forms of the value accesses take a stack position as their operand, the local forms a position
// above the argument base B. Of the operator pairs, the "Drop" form only pops its operands (the
// result is not needed) and the other leaves its result on the stack; of the compound assignments
// through A, the "Keep" form also leaves a copy of the new A on top.
#pragma once

#include <cstdint>

namespace qv::script {

enum Opcode : uint8_t {
  kNop = 0,
  kSetArgCount,     // N := operand
  kArgCheck,        // pads or cuts the arguments to operand (error 301 when they differ)
  kArgVector,       // the surplus arguments from the operand-th on become one vector
  kLocals,          // pushes operand values 0.0
  kCall,            // calls script code at the operand
  kReturn,          // drops operand values and returns to the caller
  kExternal,        // calls external function operand (module << 16 | function)
  kJump,            // jumps by the operand from the next instruction
  kPushZero,
  kPushAbs,         // pushes a copy of stack[operand]
  kPopAbs,          // stack[operand] := top; pop
  kPushLocal,
  kPopLocal,
  kSetIndexCount,   // C := operand
  kReadAbs,         // pushes element (the C indexes) of stack[operand]
  kWriteAbs,        // element of stack[operand] := the value below the C indexes
  kReadLocal,
  kWriteLocal,
  kResultDiscard,   // R := 1
  kResultAbs,       // R := operand
  kResultLocal,     // R := B + operand
  kResultTop,       // R := stack size - 1 - operand
  kAAbs,            // A := stack[operand]
  kALocal,
  kAElementAbs,     // A := element (the C indexes) of stack[operand]
  kAElementLocal,
  kAResult,         // A := stack[F]
  kDrop,
  kJumpZero,        // jumps when num(top) is 0; pops
  kJumpNonZero,
  kJumpAZero,       // jumps when num(A) is 0
  kJumpANonZero,
  kJumpAEqual,      // jumps and pops when A equals top
  kJumpANotEqual,
  kJumpZeroKeep,    // jumps when num(top) is 0, without the pop
  kJumpNonZeroKeep,
  kPushFromA,       // pushes a value derived from A (number, text, vector, type, length)
  kPushFunction,    // pushes the function reference operand
  kIncA = 128,      // A := num(A) + 1
  kIncAPush,
  kDecA,
  kDecAPush,
  kIncA2,
  kPushAInc,
  kDecA2,
  kPushADec,
  kStore,           // A := top; pop
  kStoreKeep,
  kAMul, kAMulKeep, kADiv, kADivKeep, kAMod, kAModKeep, kAAdd, kAAddKeep, kASub, kASubKeep,
  kAShl, kAShlKeep, kAShr, kAShrKeep, kAAnd, kAAndKeep, kAXor, kAXorKeep, kAOr, kAOrKeep,
  kBitNotDrop, kBitNot, kNotDrop, kNot, kPlusDrop, kPlus, kNegDrop, kNeg,
  kAddDrop, kAdd, kSubDrop, kSub, kMulDrop, kMul, kDivDrop, kDiv, kModDrop, kMod, kShlDrop, kShl,
  kShrDrop, kShr, kEqDrop, kEq, kNeDrop, kNe, kGtDrop, kGt, kLtDrop, kLt, kGeDrop, kGe, kLeDrop, kLe,
  kAndDrop, kAnd, kXorDrop, kXor, kOrDrop, kOr, kLogAndDrop, kLogAnd, kLogOrDrop, kLogOr,
};

// Whether the opcode has a handler; all others do nothing.
constexpr bool HasHandler(uint32_t opcode) {
  return (opcode >= kSetArgCount && opcode <= kPushFunction) || (opcode >= kIncA && opcode <= kLogOr);
}

}  // namespace qv::script
