// The combined steps of the stack machine: short sequences of instructions that the machine runs as
// one step each where their values are numbers, so that a loop dispatches once per sequence rather
// than once per instruction. The instructions stay as they are: where a value is not a number (or a
// jump enters the middle of a sequence) the instructions run alone, with the same result.
//
// One table, QV_COMBINED_STEPS, names each step and the pattern of instructions it runs; the marking
// pass (MarkCombinedInstructions) matches the patterns and the run loop has one handler of the same
// name for each step (op_<name> in stack_machine.cpp).
//
// The patterns are chosen from counts of the instruction sequences of compiled scripts, made with
// testing/tools/script_pattern_counts over the listings the tests and benchmarks compile (run it as
// `script_pattern_counts $(git grep -l '\.function' -- '*.cpp' '*.h')`, adding the compiled scripts
// of a fuzz corpus where there is one). Over 38 scripts (950 instructions, 324 inside loops) the
// sequences inside loops were, most frequent first: two value pushes (51 times, the operands of
// nearly every operator), "push push lt jz" (16: the loop test at the top of every counting loop),
// "name inca jmp" (15: its increment and the jump back), "push push mul" (8), the sum "name aadd"
// and the store back "add pop" (5 each), "push mod" (6), and the index pushed before an indexed read
// or write (8 each over all code). Hence: two pushes with each of the four arithmetic operators and
// the six comparisons; a comparison with the conditional jump after it, with or without the pushes;
// naming a value with its increment or addition; an operator with the store of its result; the
// pushed index with its access. Joined where they follow each other inside a loop: the loop test
// with the jump back to it and with the increment before that jump, an element or a product added
// to a named value, a pushed value stored through a pushed index (once each in the counts, but each
// is a whole array loop body). Division, the shifts, the bit and logical operators and the compound
// assignments other than the addition did not come up inside a loop and run alone.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "script/opcodes.h"

namespace qv::script {

// One instruction of a pattern: one of up to four opcodes (the global and local forms of an access,
// say), with a condition on the operand where the step relies on one.
struct InstructionMatch {
  uint8_t opcodes[4] = {};
  uint8_t count = 0;
  bool operandOne = false;  // the operand must be 1 (one index)
  // Non-zero: the instruction is a jump whose target is marked with this combined step.
  uint16_t jumpsTo = 0;
};

constexpr InstructionMatch Is(Opcode opcode) { return {{opcode}, 1}; }
constexpr InstructionMatch kPush{{kPushAbs, kPushLocal}, 2};         // a value pushed
constexpr InstructionMatch kPop{{kPopAbs, kPopLocal}, 2};            // the top stored to a value
constexpr InstructionMatch kName{{kAAbs, kALocal}, 2};               // A names a value
constexpr InstructionMatch kOneIndex{{kSetIndexCount}, 1, true};     // C := 1
constexpr InstructionMatch kRead{{kReadAbs, kReadLocal}, 2};         // indexed read
constexpr InstructionMatch kWrite{{kWriteAbs, kWriteLocal}, 2};      // indexed write
constexpr InstructionMatch kAccess{{kReadAbs, kWriteAbs, kReadLocal, kWriteLocal}, 4};

// The steps, most instructions first: where patterns overlap at an instruction, the first that
// matches marks it. X(name, instructions of the pattern...).
#define QV_COMBINED_STEPS(X)                                                                        \
  /* A counting loop's increment with the jump back to its combined loop test. */                   \
  X(NameIncAJumpToPushPushEqJumpZero, kName, Is(kIncA), JumpTo(kStepPushPushEqJumpZero))            \
  X(NameIncAJumpToPushPushNeJumpZero, kName, Is(kIncA), JumpTo(kStepPushPushNeJumpZero))            \
  X(NameIncAJumpToPushPushGtJumpZero, kName, Is(kIncA), JumpTo(kStepPushPushGtJumpZero))            \
  X(NameIncAJumpToPushPushLtJumpZero, kName, Is(kIncA), JumpTo(kStepPushPushLtJumpZero))            \
  X(NameIncAJumpToPushPushGeJumpZero, kName, Is(kIncA), JumpTo(kStepPushPushGeJumpZero))            \
  X(NameIncAJumpToPushPushLeJumpZero, kName, Is(kIncA), JumpTo(kStepPushPushLeJumpZero))            \
  /* Any jump back to a combined loop test. */                                                      \
  X(JumpToPushPushEqJumpZero, JumpTo(kStepPushPushEqJumpZero))                                      \
  X(JumpToPushPushNeJumpZero, JumpTo(kStepPushPushNeJumpZero))                                      \
  X(JumpToPushPushGtJumpZero, JumpTo(kStepPushPushGtJumpZero))                                      \
  X(JumpToPushPushLtJumpZero, JumpTo(kStepPushPushLtJumpZero))                                      \
  X(JumpToPushPushGeJumpZero, JumpTo(kStepPushPushGeJumpZero))                                      \
  X(JumpToPushPushLeJumpZero, JumpTo(kStepPushPushLeJumpZero))                                      \
  /* t := t + v[i] */                                                                               \
  X(PushOneIndexReadNameAAdd, kPush, kOneIndex, kRead, kName, Is(kAAdd))                            \
  /* The loop test at the top (jump out on zero) and at the bottom (jump back when it holds). */    \
  X(PushPushEqJumpZero, kPush, kPush, Is(kEq), Is(kJumpZero))                                       \
  X(PushPushNeJumpZero, kPush, kPush, Is(kNe), Is(kJumpZero))                                       \
  X(PushPushGtJumpZero, kPush, kPush, Is(kGt), Is(kJumpZero))                                       \
  X(PushPushLtJumpZero, kPush, kPush, Is(kLt), Is(kJumpZero))                                       \
  X(PushPushGeJumpZero, kPush, kPush, Is(kGe), Is(kJumpZero))                                       \
  X(PushPushLeJumpZero, kPush, kPush, Is(kLe), Is(kJumpZero))                                       \
  X(PushPushEqJumpNonZero, kPush, kPush, Is(kEq), Is(kJumpNonZero))                                 \
  X(PushPushNeJumpNonZero, kPush, kPush, Is(kNe), Is(kJumpNonZero))                                 \
  X(PushPushGtJumpNonZero, kPush, kPush, Is(kGt), Is(kJumpNonZero))                                 \
  X(PushPushLtJumpNonZero, kPush, kPush, Is(kLt), Is(kJumpNonZero))                                 \
  X(PushPushGeJumpNonZero, kPush, kPush, Is(kGe), Is(kJumpNonZero))                                 \
  X(PushPushLeJumpNonZero, kPush, kPush, Is(kLe), Is(kJumpNonZero))                                 \
  /* v := x op y */                                                                                 \
  X(PushPushAddPop, kPush, kPush, Is(kAdd), kPop)                                                   \
  X(PushPushSubPop, kPush, kPush, Is(kSub), kPop)                                                   \
  X(PushPushMulPop, kPush, kPush, Is(kMul), kPop)                                                   \
  X(PushPushModPop, kPush, kPush, Is(kMod), kPop)                                                   \
  /* v[i] := x */                                                                                   \
  X(PushPushOneIndexWrite, kPush, kPush, kOneIndex, kWrite)                                         \
  /* t := t + (x op y), x computed before */                                                        \
  X(PushAddNameAAdd, kPush, Is(kAdd), kName, Is(kAAdd))                                             \
  X(PushSubNameAAdd, kPush, Is(kSub), kName, Is(kAAdd))                                             \
  X(PushMulNameAAdd, kPush, Is(kMul), kName, Is(kAAdd))                                             \
  X(PushModNameAAdd, kPush, Is(kMod), kName, Is(kAAdd))                                             \
  /* x op y of two pushed values */                                                                 \
  X(PushPushAdd, kPush, kPush, Is(kAdd))                                                            \
  X(PushPushSub, kPush, kPush, Is(kSub))                                                            \
  X(PushPushMul, kPush, kPush, Is(kMul))                                                            \
  X(PushPushMod, kPush, kPush, Is(kMod))                                                            \
  X(PushPushEq, kPush, kPush, Is(kEq))                                                              \
  X(PushPushNe, kPush, kPush, Is(kNe))                                                              \
  X(PushPushGt, kPush, kPush, Is(kGt))                                                              \
  X(PushPushLt, kPush, kPush, Is(kLt))                                                              \
  X(PushPushGe, kPush, kPush, Is(kGe))                                                              \
  X(PushPushLe, kPush, kPush, Is(kLe))                                                              \
  /* v[i] read or written, the index pushed */                                                      \
  X(PushOneIndexAccess, kPush, kOneIndex, kAccess)                                                  \
  /* i := i + 1 and t := t + x */                                                                   \
  X(NameIncA, kName, Is(kIncA))                                                                     \
  X(NameAAdd, kName, Is(kAAdd))                                                                     \
  /* x op y, x computed before */                                                                   \
  X(PushAdd, kPush, Is(kAdd))                                                                       \
  X(PushSub, kPush, Is(kSub))                                                                       \
  X(PushMul, kPush, Is(kMul))                                                                       \
  X(PushMod, kPush, Is(kMod))                                                                       \
  /* v[i] read or written, the index computed before */                                             \
  X(OneIndexAccess, kOneIndex, kAccess)                                                             \
  /* v := x op y, both computed before */                                                           \
  X(AddPop, Is(kAdd), kPop)                                                                         \
  X(SubPop, Is(kSub), kPop)                                                                         \
  X(MulPop, Is(kMul), kPop)                                                                         \
  X(ModPop, Is(kMod), kPop)                                                                         \
  /* A comparison of values computed before, and the jump after it. */                              \
  X(EqJumpZero, Is(kEq), Is(kJumpZero))                                                             \
  X(NeJumpZero, Is(kNe), Is(kJumpZero))                                                             \
  X(GtJumpZero, Is(kGt), Is(kJumpZero))                                                             \
  X(LtJumpZero, Is(kLt), Is(kJumpZero))                                                             \
  X(GeJumpZero, Is(kGe), Is(kJumpZero))                                                             \
  X(LeJumpZero, Is(kLe), Is(kJumpZero))                                                             \
  X(EqJumpNonZero, Is(kEq), Is(kJumpNonZero))                                                       \
  X(NeJumpNonZero, Is(kNe), Is(kJumpNonZero))                                                       \
  X(GtJumpNonZero, Is(kGt), Is(kJumpNonZero))                                                       \
  X(LtJumpNonZero, Is(kLt), Is(kJumpNonZero))                                                       \
  X(GeJumpNonZero, Is(kGe), Is(kJumpNonZero))                                                       \
  X(LeJumpNonZero, Is(kLe), Is(kJumpNonZero))

// What the machine runs at an instruction (its dispatch value): the opcode itself (0 to 255), or one
// of the combined steps from 256 on, or the end of the code for the step behind the last
// instruction.
enum CombinedStep : uint16_t {
  kFirstCombinedStep = 256,
  kStepBeforeFirst = kFirstCombinedStep - 1,
#define QV_STEP_ENUM(name, ...) kStep##name,
  QV_COMBINED_STEPS(QV_STEP_ENUM)
#undef QV_STEP_ENUM
  kStepEndOfCode,
  kDispatchCount,
};

constexpr InstructionMatch JumpTo(CombinedStep target) { return {{kJump}, 1, false, target}; }

struct CombinedPattern {
  CombinedStep step;
  const char* name;
  InstructionMatch instructions[5];
  uint8_t length;
};

constexpr CombinedPattern MakePattern(CombinedStep step, const char* name,
                                      std::initializer_list<InstructionMatch> instructions) {
  CombinedPattern pattern{step, name, {}, 0};
  for (const InstructionMatch& instruction : instructions) pattern.instructions[pattern.length++] = instruction;
  return pattern;
}

// The table in its order of precedence.
inline constexpr CombinedPattern kCombinedPatterns[] = {
#define QV_STEP_PATTERN(name, ...) MakePattern(kStep##name, #name, {__VA_ARGS__}),
    QV_COMBINED_STEPS(QV_STEP_PATTERN)
#undef QV_STEP_PATTERN
};

}  // namespace qv::script
