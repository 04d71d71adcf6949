// The stack machine: top-level and nested runs, the opcode handlers, external calls.
//
// Compiled code comes from outside, so every stack position an instruction names is checked
// against the stack, every push against the reserved storage, and every jump and call target
// against the code (once, when the machine makes its steps; a run that leaves the code reaches the
// step behind it). A broken instruction ends the run with error 201 and brings the stack and the
// frames back to where the run started.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/registry.h"
#include "script/owned_variable.h"
#include "script/run_time_module.h"

using namespace qv::script;

namespace {

double ShiftLeft(double a, double b) {
  return static_cast<int32_t>(IntBits(a) << (IntBits(b) & 31));
}
double ShiftRight(double a, double b) {
  return static_cast<int32_t>(IntBits(a)) >> (IntBits(b) & 31);
}

// Division of the binary operator: a faulting division (divisor 0, 0/0, infinity/infinity, a
// quotient beyond the double range) gives +infinity for a dividend of 0 or above, else -infinity.
double Divide(double a, double b) {
  double q = a / b;
  bool faults = b == 0.0 ? !std::isnan(a)
                         : (std::isinf(a) && std::isinf(b)) || (std::isfinite(a) && std::isfinite(b) && std::isinf(q));
  if (!faults) return q;
  return a >= 0.0 ? HUGE_VAL : -HUGE_VAL;
}

// The remainder operators: std::fmod, computed in integers where both operands are whole numbers of
// at most 2^53 in size and the divisor is not 0. fmod is exact, so the integer remainder is the same
// number; only a zero result takes the dividend's sign from fmod's rule.
inline double Remainder(double a, double b) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (std::fabs(a) <= kExact && std::fabs(b) <= kExact) {
    const auto ia = static_cast<int64_t>(a);
    const auto ib = static_cast<int64_t>(b);
    if (static_cast<double>(ia) == a && static_cast<double>(ib) == b && ib != 0) {
      const int64_t r = ia % ib;
      return r != 0 ? static_cast<double>(r) : std::copysign(0.0, a);
    }
  }
  return std::fmod(a, b);
}

// The order of two values as pcbVariableCompare gives it, two numbers compared without a call: a
// NaN sorts after every other number and equals another NaN.
inline int32_t Compare(const pcVariable* a, const pcVariable* b) {
  if (a->tag == pcNumber && b->tag == pcNumber) {
    const double x = a->number, y = b->number;
    if (x < y) return -1;
    if (x > y) return 1;
    if (x == y) return 0;
    return int32_t{std::isnan(x)} - int32_t{std::isnan(y)};
  }
  return pcbVariableCompare(a, b);
}

// Compare(a, b) of two numbers against 0, with the common case (no NaN) first: a NaN sorts after
// every other number and equals another NaN.
inline bool NumberEqual(double x, double y) { return x == y || (x != x && y != y); }
inline bool NumberBelow(double x, double y) { return x < y || (y != y && x == x); }
inline bool NumberAbove(double x, double y) { return x > y || (x != x && y == y); }

void AssignNewString(pcVariable* v, tbSimpleString* s) {
  pcbVariableAssignString(v, s);
  tbSimpleStringDestroy(s);
}

}  // namespace

// The element walk from start with the C values below top as indexes, the top one first. A names
// the element reached, or the scratch value when an index is below 0 or above 4294967295.
inline bool pcRunTimeModule::Walk(pcVariable* start, uint32_t top) {
  SetA(start);
  pcVariable* s = stack.data();
  // One number index inside a vector that no one else holds: the element is at hand.
  if (C == 1 && start->tag == pcVector && start->vector && start->vector->refCount == 1 &&
      s[top - 1].tag == pcNumber) {
    pcVectorBlock* block = start->vector;
    const double x = s[top - 1].number;
    if (x >= 0.0 && x < static_cast<double>(block->size) && block->size <= uint32_t{INT32_MAX}) {
      ++block->refCount;
      A.target = &pcVectorElements(block)[static_cast<uint32_t>(x)];
      A.holder = block;
      return true;
    }
    // The index one past the end with room left in the block: the vector grows by one element, 0.0,
    // as the general walk would grow it.
    if (x >= static_cast<double>(block->size) && x < static_cast<double>(block->size) + 1.0 &&
        block->size < block->capacity && block->size < uint32_t{INT32_MAX}) {
      pcVariable* element = &pcVectorElements(block)[block->size++];
      element->tag = pcNumber;
      element->reserved = 0;
      element->number = 0.0;
      ++block->refCount;
      A.target = element;
      A.holder = block;
      return true;
    }
  }
  return WalkElements(start, top);
}

bool pcRunTimeModule::WalkElements(pcVariable* start, uint32_t top) {
  pcVariable* s = stack.data();
  pcVariable* target = start;
  pcVectorBlock* block = nullptr;
  for (uint32_t i = 0; i < C; ++i) {
    double x = NumberOf(&s[top - 1 - i]);
    if (!(x >= 0.0 && x <= 4294967295.0)) {
      A.target = scratch.get();
      return false;
    }
    pcVariable* element = pcbVariableGetElt(target, static_cast<int32_t>(static_cast<uint32_t>(x)));
    block = nullptr;
    if (target->tag == pcVector && target->vector) {
      pcVariable* first = pcVectorElements(target->vector);
      if (element >= first && element < first + target->vector->size) block = target->vector;
    }
    target = element;
  }
  if (block) ++block->refCount;  // keeps the element alive while A names it
  A.target = target;
  A.holder = block;
  return true;
}

bool pcRunTimeModule::PushCall(uint32_t pc, const pcVariable* arguments, uint32_t count) {
  if (uint64_t(stack.size()) + 1 + count > stack.capacity()) return false;
  frames.push_back(pcSaveReg{PC, B, F});
  PC = pc;
  F = stack.size();
  stack.PushNumber(0.0);
  B = stack.size();
  N = static_cast<uint16_t>(count);
  for (uint32_t i = 0; i < count; ++i) stack.PushCopy(&arguments[i]);
  return true;
}

// Ends a run that started with depth frames and the stack at base: the result (when asked for) gets
// the value at base, and the stack is cut back to base. A run broken by bad code first gets PC, B and
// F back from its own frame.
void pcRunTimeModule::EndRun(size_t depth, uint32_t base, bool completed, pcVariable* result) {
  if (!completed) {
    if (frames.size() > depth) {
      const pcSaveReg& frame = frames[depth];
      PC = frame.PC;
      B = frame.B;
      F = frame.F;
      frames.resize(depth);
    }
    SetError(kErrorException);
  } else if (base >= stack.size()) {
    SetError(kErrorException);  // the code dropped values that were not its own
  } else if (result) {
    AssignValue(result, &stack[base]);
  }
  stack.Truncate(base);
}

// Runs from pc until the frames are back to depth. A failure that throws (memory, a host function)
// counts as a broken run.
bool pcRunTimeModule::RunGuarded(uint32_t pc, const pcVariable* arguments, uint32_t count, size_t depth) {
  try {
    return PushCall(pc, arguments, count) && Run(depth);
  } catch (...) {
    return false;
  }
}

void pcRunTimeModule::Execute(uint16_t function, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  if (function >= entries.size() || code.empty()) {
    SetError(kErrorUndefinedFunction);
    return;
  }
  size_t depth = frames.size();
  uint32_t base = stack.size();
  EndRun(depth, base, RunGuarded(entries[function], arguments, count, depth), result);
  WriteHeldSettings();
}

// Registry changes of the registry built-ins are held back and written a moment later, so that a
// loop of writes does not rewrite the settings file each time. The host and the libraries may read
// the settings through a registry object of their own: the changes are written before control
// leaves the script.
void pcRunTimeModule::WriteHeldSettings() { qv::FlushRegistry(); }

struct pcRunTimeModule::SavedRegisters {
  uint32_t PC, B, F, R;
  uint16_t C, N;
  AddressRegister A;
};

bool pcRunTimeModule::CallBack(uint32_t function, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  if (function == 0) return false;
  if ((function & pcExternalFunctionBit) == 0) {
    // A nested run keeps every register of the running script.
    SavedRegisters saved{PC, B, F, R, C, N, A};
    if (A.holder) ++A.holder->refCount;
    size_t depth = frames.size();
    uint32_t base = stack.size();
    EndRun(depth, base, RunGuarded(function - 1, arguments, count, depth), result);
    SetA(saved.A.target);
    A.holder = saved.A.holder;
    PC = saved.PC;
    B = saved.B;
    F = saved.F;
    R = saved.R;
    C = saved.C;
    N = saved.N;
    WriteHeldSettings();
    return true;
  }
  uint32_t x = ~function;
  uint32_t module = x >> 16;
  uint16_t number = static_cast<uint16_t>(x & 0xFFFF);
  if (module != 0 && module >= moduleNames.size()) return false;
  qv::OwnedVariable discarded;
  CallExternal(module, number, arguments, count, result ? result : discarded.get());
  return true;
}

void pcRunTimeModule::CallExternal(uint32_t module, uint32_t function, const pcVariable* arguments,
                                   uint32_t count, pcVariable* result) {
  if (module == 0) {
    dispatcher(self, static_cast<uint16_t>(function), arguments, count, result);
  } else if (module == hostModuleIndex) {
    WriteHeldSettings();
    if (hostCallback) hostCallback(self, static_cast<uint16_t>(function), arguments, count, result);
  } else if (module < modules.size()) {
    WriteHeldSettings();
    CallLibrary(modules[module], function, arguments, count, result);
  }
}

namespace {

// The first combined handler; the operators below take the handlers from here on, in their order.
constexpr uint8_t kCombinedFirst = 202;
// The binary operators (the forms that leave their result) run together with the two value pushes
// before them: add, subtract, multiply, remainder and the six comparisons.
constexpr uint8_t kCombinedOperators[] = {167, 169, 171, 175, 181, 183, 185, 187, 189, 191};
// The comparisons again, when a jump on zero follows them: the loop test of a while.
constexpr uint8_t kCombinedTestFirst = 212;
constexpr uint8_t kCombinedTests[] = {181, 183, 185, 187, 189, 191};
// Naming a value for A (global or local) followed by an increment, or by adding the top to it.
constexpr uint8_t kNameIncrement = 218;
constexpr uint8_t kNameAdd = 219;
// One value push followed by add, subtract, multiply or remainder on the value below it.
constexpr uint8_t kPushOperatorFirst = 220;
constexpr uint8_t kPushOperators[] = {167, 169, 171, 175};
// One index (C := 1) followed by an indexed read or write of a global or local value; and the same
// after the push of the index value.
constexpr uint8_t kOneIndexAccess = 224;
constexpr uint8_t kPushedIndexAccess = 225;
// A jump back to a combined loop test runs the test in the same step.
constexpr uint8_t kJumpToTestFirst = 226;
// Naming a value for A, incrementing it and jumping back to a combined loop test (the end of a
// counting loop), in one step with the test.
constexpr uint8_t kIncrementJumpToTestFirst = 232;
// A value push followed by the pushed-index write that stores it (v[i] := x).
constexpr uint8_t kPushIndexedWrite = 238;
// The pushed-index read followed by naming a value and adding the element to it (t := t + v[i]).
constexpr uint8_t kIndexedReadNameAdd = 239;
// A value push and add, subtract, multiply or remainder on the value below it, then naming a value
// and adding the result to it (t := t + (x op y)).
constexpr uint8_t kPushOperatorNameAddFirst = 240;
// Two value pushes and a comparison followed by a jump when it holds (the test at the bottom of a
// loop), in one step.
constexpr uint16_t kCombinedTestNonZeroFirst = 244;
// Add, subtract, multiply or remainder (the forms that leave their result) followed by storing the
// result to a global or local value; and the same after two value pushes (v := x op y).
constexpr uint16_t kOperatorStoreFirst = 250;
constexpr uint16_t kPushPushOperatorStoreFirst = 254;
constexpr uint8_t kStoredOperators[] = {167, 169, 171, 175};
// A comparison of the two top values followed by a jump on zero, or by a jump when it holds.
constexpr uint16_t kCompareJumpZeroFirst = 258;
constexpr uint16_t kCompareJumpNonZeroFirst = 264;
// Handlers in all; the last one ends a run that reaches the step behind the code.
constexpr uint16_t kDispatchCount = 271;

// The dispatch of the step behind the code, which ends a run that reaches it; no mark gives it.
constexpr uint16_t kEndOfCode = kDispatchCount - 1;

// Jumps (by an offset from the next instruction) and accesses whose operand counts from B.
bool IsJump(uint8_t opcode) { return opcode == 8 || (opcode >= 29 && opcode <= 36); }
bool IsLocalAccess(uint8_t opcode) {
  return opcode == 12 || opcode == 13 || opcode == 17 || opcode == 18 || opcode == 24 || opcode == 26;
}

bool HasHandler(uint32_t opcode) { return (opcode >= 1 && opcode <= 38) || (opcode >= 128 && opcode <= 201); }
bool IsValuePush(uint8_t opcode) { return opcode == 10 || opcode == 12; }
bool IsStore(uint8_t opcode) { return opcode == 11 || opcode == 13; }
bool IsNameValue(uint8_t opcode) { return opcode == 23 || opcode == 24; }
bool IsCombinedTest(uint16_t dispatch) {
  return dispatch >= kCombinedTestFirst && dispatch < kCombinedTestFirst + std::size(kCombinedTests);
}

}  // namespace

void qv::script::MarkPlainInstructions(std::vector<Code>& code) {
  for (Code& instruction : code) instruction.dispatch = HasHandler(instruction.opcode) ? instruction.opcode : 0;
}

void qv::script::MarkCombinedInstructions(std::vector<Code>& code) {
  MarkPlainInstructions(code);
  for (size_t i = 0; i + 1 < code.size(); ++i) {
    const uint8_t first = code[i].opcode, second = code[i + 1].opcode;
    if (first == 23 || first == 24) {
      if (second == 128) code[i].dispatch = kNameIncrement;
      if (second == 144) code[i].dispatch = kNameAdd;
      continue;
    }
    if (first == 14 && code[i].operand == 1 && second >= 15 && second <= 18) code[i].dispatch = kOneIndexAccess;
    if (IsValuePush(first) && second == 14 && code[i + 1].operand == 1 && i + 2 < code.size() &&
        code[i + 2].opcode >= 15 && code[i + 2].opcode <= 18)
      code[i].dispatch = kPushedIndexAccess;
    if (IsValuePush(first))
      for (size_t k = 0; k < std::size(kPushOperators); ++k)
        if (second == kPushOperators[k]) code[i].dispatch = static_cast<uint16_t>(kPushOperatorFirst + k);
    if (i + 2 >= code.size() || !IsValuePush(first) || !IsValuePush(second)) continue;
    const uint8_t third = code[i + 2].opcode;
    for (size_t k = 0; k < std::size(kCombinedOperators); ++k)
      if (third == kCombinedOperators[k]) code[i].dispatch = static_cast<uint16_t>(kCombinedFirst + k);
    if (i + 3 >= code.size()) continue;
    const uint8_t fourth = code[i + 3].opcode;
    for (size_t k = 0; k < std::size(kCombinedTests); ++k) {
      if (third != kCombinedTests[k]) continue;
      if (fourth == 29) code[i].dispatch = static_cast<uint16_t>(kCombinedTestFirst + k);
      if (fourth == 30) code[i].dispatch = static_cast<uint16_t>(kCombinedTestNonZeroFirst + k);
    }
    for (size_t k = 0; k < std::size(kStoredOperators); ++k)
      if (third == kStoredOperators[k] && IsStore(fourth))
        code[i].dispatch = static_cast<uint16_t>(kPushPushOperatorStoreFirst + k);
  }
  // An operator and the store or jump after it, wherever its operands came from.
  for (size_t i = 0; i + 1 < code.size(); ++i) {
    const uint8_t first = code[i].opcode, second = code[i + 1].opcode;
    for (size_t k = 0; k < std::size(kStoredOperators); ++k)
      if (first == kStoredOperators[k] && IsStore(second)) code[i].dispatch = static_cast<uint16_t>(kOperatorStoreFirst + k);
    for (size_t k = 0; k < std::size(kCombinedTests); ++k) {
      if (first != kCombinedTests[k]) continue;
      if (second == 29) code[i].dispatch = static_cast<uint16_t>(kCompareJumpZeroFirst + k);
      if (second == 30) code[i].dispatch = static_cast<uint16_t>(kCompareJumpNonZeroFirst + k);
    }
  }
  // The longer steps build on the marks above; each first instruction is marked once.
  for (size_t i = 0; i + 1 < code.size(); ++i) {
    const size_t rest = code.size() - i;
    const uint8_t first = code[i].opcode;
    if (IsNameValue(first) && rest >= 3 && code[i + 1].opcode == 128 && code[i + 2].opcode == 8) {
      const uint32_t target = static_cast<uint32_t>(i + 3) + code[i + 2].operand;
      if (target < code.size() && IsCombinedTest(code[target].dispatch))
        code[i].dispatch =
            static_cast<uint16_t>(kIncrementJumpToTestFirst + (code[target].dispatch - kCombinedTestFirst));
      continue;
    }
    if (IsValuePush(first) && code[i].dispatch == first && code[i + 1].dispatch == kPushedIndexAccess &&
        rest >= 4 && (code[i + 3].opcode == 16 || code[i + 3].opcode == 18)) {
      code[i].dispatch = kPushIndexedWrite;
      continue;
    }
    if (code[i].dispatch == kPushedIndexAccess && rest >= 5 && (code[i + 2].opcode == 15 || code[i + 2].opcode == 17) &&
        IsNameValue(code[i + 3].opcode) && code[i + 4].opcode == 144) {
      code[i].dispatch = kIndexedReadNameAdd;
      continue;
    }
    const uint16_t mark = code[i].dispatch;
    if (mark >= kPushOperatorFirst && mark < kPushOperatorFirst + std::size(kPushOperators) && rest >= 4 &&
        IsNameValue(code[i + 2].opcode) && code[i + 3].opcode == 144)
      code[i].dispatch = static_cast<uint16_t>(kPushOperatorNameAddFirst + (mark - kPushOperatorFirst));
  }
  for (size_t i = 0; i < code.size(); ++i) {
    if (code[i].opcode != 8) continue;
    const uint32_t target = static_cast<uint32_t>(i + 1) + code[i].operand;
    if (target >= code.size()) continue;
    const uint16_t test = code[target].dispatch;
    if (IsCombinedTest(test)) code[i].dispatch = static_cast<uint16_t>(kJumpToTestFirst + (test - kCombinedTestFirst));
  }
}

bool pcRunTimeModule::Run(size_t depth) {
#ifndef QV_COMPUTED_GOTO
#if defined(__GNUC__)
#define QV_COMPUTED_GOTO 1
#else
#define QV_COMPUTED_GOTO 0
#endif
#endif

// The opcodes with handlers of their own; every other opcode does nothing.
#define QV_OPCODES(X)                                                                                  \
  X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18)  \
  X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31) X(32) X(33) X(34)    \
  X(35) X(36) X(37) X(38) X(128) X(129) X(130) X(131) X(132) X(133) X(134) X(135) X(136) X(137)       \
  X(138) X(139) X(140) X(141) X(142) X(143) X(144) X(145) X(146) X(147) X(148) X(149) X(150) X(151)   \
  X(152) X(153) X(154) X(155) X(156) X(157) X(158) X(159) X(160) X(161) X(162) X(163) X(164) X(165)   \
  X(166) X(167) X(168) X(169) X(170) X(171) X(172) X(173) X(174) X(175) X(176) X(177) X(178) X(179)   \
  X(180) X(181) X(182) X(183) X(184) X(185) X(186) X(187) X(188) X(189) X(190) X(191) X(192) X(193)   \
  X(194) X(195) X(196) X(197) X(198) X(199) X(200) X(201) X(202) X(203) X(204) X(205) X(206) X(207) \
  X(208) X(209) X(210) X(211) X(212) X(213) X(214) X(215) X(216) X(217) X(218) X(219) \
  X(220) X(221) X(222) X(223) X(224) X(225) X(226) X(227) X(228) X(229) X(230) X(231) \
  X(232) X(233) X(234) X(235) X(236) X(237) X(238) X(239) X(240) X(241) X(242) X(243) \
  X(244) X(245) X(246) X(247) X(248) X(249) X(250) X(251) X(252) X(253) X(254) X(255) \
  X(256) X(257) X(258) X(259) X(260) X(261) X(262) X(263) X(264) X(265) X(266) X(267) \
  X(268) X(269)

  const uint32_t programSize = static_cast<uint32_t>(code.size());
#if QV_COMPUTED_GOTO
  // One entry per dispatch value; values without a handler do nothing. The last entry ends a run
  // that reaches the step behind the code.
  static void* const table[kDispatchCount] = {
      &&op_nothing, &&op_1, &&op_2, &&op_3, &&op_4, &&op_5, &&op_6, &&op_7, &&op_8, &&op_9, &&op_10, &&op_11,
      &&op_12, &&op_13, &&op_14, &&op_15, &&op_16, &&op_17, &&op_18, &&op_19, &&op_20, &&op_21, &&op_22,
      &&op_23, &&op_24, &&op_25, &&op_26, &&op_27, &&op_28, &&op_29, &&op_30, &&op_31, &&op_32, &&op_33,
      &&op_34, &&op_35, &&op_36, &&op_37, &&op_38, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
      &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
      &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
      &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
      &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
      &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
      &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
      &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
      &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
      &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
      &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
      &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
      &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
      &&op_nothing, &&op_128, &&op_129, &&op_130, &&op_131, &&op_132, &&op_133, &&op_134, &&op_135, &&op_136,
      &&op_137, &&op_138, &&op_139, &&op_140, &&op_141, &&op_142, &&op_143, &&op_144, &&op_145, &&op_146,
      &&op_147, &&op_148, &&op_149, &&op_150, &&op_151, &&op_152, &&op_153, &&op_154, &&op_155, &&op_156,
      &&op_157, &&op_158, &&op_159, &&op_160, &&op_161, &&op_162, &&op_163, &&op_164, &&op_165, &&op_166,
      &&op_167, &&op_168, &&op_169, &&op_170, &&op_171, &&op_172, &&op_173, &&op_174, &&op_175, &&op_176,
      &&op_177, &&op_178, &&op_179, &&op_180, &&op_181, &&op_182, &&op_183, &&op_184, &&op_185, &&op_186,
      &&op_187, &&op_188, &&op_189, &&op_190, &&op_191, &&op_192, &&op_193, &&op_194, &&op_195, &&op_196,
      &&op_197, &&op_198, &&op_199, &&op_200, &&op_201, &&op_202, &&op_203, &&op_204, &&op_205, &&op_206,
      &&op_207, &&op_208, &&op_209, &&op_210, &&op_211, &&op_212, &&op_213, &&op_214, &&op_215, &&op_216,
      &&op_217, &&op_218, &&op_219, &&op_220, &&op_221, &&op_222, &&op_223, &&op_224, &&op_225,
      &&op_226, &&op_227, &&op_228, &&op_229, &&op_230, &&op_231, &&op_232, &&op_233, &&op_234, &&op_235,
      &&op_236, &&op_237, &&op_238, &&op_239, &&op_240, &&op_241, &&op_242, &&op_243, &&op_244,
      &&op_245, &&op_246, &&op_247, &&op_248, &&op_249, &&op_250, &&op_251, &&op_252, &&op_253, &&op_254,
      &&op_255, &&op_256, &&op_257, &&op_258, &&op_259, &&op_260, &&op_261, &&op_262, &&op_263, &&op_264,
      &&op_265, &&op_266, &&op_267, &&op_268, &&op_269, &&end_of_code};
#endif

  // The steps of the loaded code, made at its first run: each names its handler, and one more step
  // behind the code ends the run, so that running on needs no test of the program counter; jumps,
  // calls and returns test their targets instead.
  if (steps.size() != size_t{programSize} + 1) {
    steps.resize(size_t{programSize} + 1);
    for (uint32_t i = 0; i <= programSize; ++i) {
      const Code instruction = i < programSize ? code[i] : Code{0, 0, kEndOfCode};
      steps[i].opcode = instruction.opcode;
      steps[i].operand = instruction.operand;
      steps[i].dispatch = instruction.dispatch;
      steps[i].local = IsLocalAccess(instruction.opcode);
      // A jump's offset counts from the next instruction, in 32 bits; a target outside the code
      // ends the run there, as reaching the step behind the code does.
      if (IsJump(instruction.opcode)) steps[i].operand = i + 1 + instruction.operand;
      if (IsJump(instruction.opcode) || instruction.opcode == 5)
        steps[i].operand = std::min(steps[i].operand, programSize);
#if QV_COMPUTED_GOTO
      steps[i].handler = table[instruction.dispatch];
#else
      steps[i].handler = nullptr;
#endif
    }
  }

  const Step* const program = steps.data();
  pcVariable* const s = stack.data();
  const uint32_t capacity = stack.capacity();
  // The next step and the stack top live in registers; SYNC hands them back to the run-time object
  // before anything outside this loop may look at them, RELOAD takes them again after it. Places
  // below `high` may hold values to release when the stack is cleared: a push at or above it is the
  // only one that must also test the capacity and move it.
  const Step* ip = program + PC;
  uint32_t sp = stack.size();
  uint32_t high = std::max(sp, stack.used());
  uint32_t base = B;  // B, which only calls and returns change
  uint64_t position = 0;  // of the value an access names

#define SYNC()                                    \
  do {                                            \
    PC = static_cast<uint32_t>(ip - program);     \
    stack.Sync(sp, high);                         \
  } while (0)
#define RELOAD()                                  \
  do {                                            \
    ip = program + PC;                            \
    sp = stack.size();                            \
    high = std::max(sp, stack.used());            \
    base = B;                                     \
  } while (0)
#define OPERAND (ip[-1].operand)
#define SIZE sp
#define TOP (&s[sp - 1])
#define SECOND (&s[sp - 2])
#define NEED(n)                                   \
  if (uint64_t(sp) < uint64_t(n)) goto fault
#define SLOT(var, position)                       \
  uint64_t var##Position = (position);            \
  if (var##Position >= sp) goto fault;            \
  pcVariable* var = &s[var##Position]
// Room for one more value at the top.
#define ROOM()                                    \
  do {                                            \
    if (sp >= high) {                             \
      if (sp >= capacity) goto fault;             \
      high = sp + 1;                              \
    }                                             \
  } while (0)
#define PUSH_NUMBER(d)                            \
  do {                                            \
    ROOM();                                       \
    AssignNumber(&s[sp++], d);                    \
  } while (0)
#define PUSH_COPY(v)                              \
  do {                                            \
    ROOM();                                       \
    AssignValue(&s[sp++], v);                     \
  } while (0)
#define POP() AssignNumber(&s[--sp], 0.0)
#define TRUNCATE(size)                            \
  do {                                            \
    const uint32_t keep = (size);                 \
    while (sp > keep) POP();                      \
  } while (0)
// Jumps and calls go to the step their operand names (at most the step behind the code).
#define GO_TO(target) ip = program + (target)
#define JUMP() GO_TO(OPERAND)

#if QV_COMPUTED_GOTO
#define NEXT() goto*((ip++)->handler)
#else
#define NEXT() goto next
#endif

  if (PC >= programSize) goto fault;
#if QV_COMPUTED_GOTO
  NEXT();
#else
next:
  switch ((ip++)->dispatch) {
#define QV_CASE(n) \
  case n:          \
    goto op_##n;
    QV_OPCODES(QV_CASE)
#undef QV_CASE
    case kEndOfCode:
      goto end_of_code;
    default:
      goto op_nothing;
  }
#endif

op_nothing:
  NEXT();

op_1:
  N = static_cast<uint16_t>(OPERAND);
  NEXT();

op_2: {  // argument check
  const uint32_t operand = OPERAND;
  if (operand != N) {
    SetError(kErrorArgumentMismatch);
    if (N > operand) {
      NEED(N - operand);
      TRUNCATE(SIZE - (N - operand));
    } else {
      if (uint64_t(SIZE) + (operand - N) > capacity) goto fault;
      for (uint32_t i = N; i < operand; ++i) PUSH_NUMBER(0.0);
    }
  }
  NEXT();
}

op_3: {  // collecting parameter: the surplus arguments become one vector
  uint32_t k = OPERAND;
  if (N < k) {
    if (uint64_t(SIZE) + (k - N) > capacity) goto fault;
    for (uint32_t i = N; i < k; ++i) PUSH_NUMBER(0.0);
    pcbVariableAssignVector(TOP, nullptr);
  } else if (k > 0) {
    uint32_t count = N - k + 1;
    NEED(count);
    qv::OwnedVariable collected = qv::OwnedVariable::ArrayOf(&s[SIZE - count], count);
    TRUNCATE(SIZE - count);
    PUSH_COPY(collected.get());  // never fails: the values just dropped made room
  } else {
    PUSH_NUMBER(0.0);
  }
  NEXT();
}

op_4: {  // locals
  const uint32_t operand = OPERAND;
  if (uint64_t(SIZE) + operand > capacity) goto fault;
  for (uint32_t i = 0; i < operand; ++i) PUSH_NUMBER(0.0);
  NEXT();
}

op_5:  // call script code
  if (frames.size() >= kMaxFrames) {
    SetError(kErrorTooManyCalls);
    NEXT();
  }
  NEED(N);
  SYNC();  // growing the frames may throw, which ends the run from outside
  frames.push_back(pcSaveReg{PC, B, F});
  B = base = SIZE - N;
  F = R;
  GO_TO(OPERAND);
  NEXT();

op_6: {  // return
  NEED(OPERAND);
  if (frames.size() <= depth) goto fault;
  TRUNCATE(SIZE - OPERAND);
  const pcSaveReg frame = frames.back();
  frames.pop_back();
  B = base = frame.B;
  F = frame.F;
  if (frames.size() <= depth) {
    ip = program;  // the caller's own program counter is given back, not run here
    SYNC();
    PC = frame.PC;
    return true;
  }
  // A frame of this machine's own calls: at most the step behind the code.
  if (frame.PC > programSize) goto fault;
  ip = program + frame.PC;
  NEXT();
}

op_7: {  // external call; the arguments are the top N values
  NEED(N);
  SLOT(result, R);
  const uint32_t operand = OPERAND;
  uint32_t count = N;
  uint32_t module = operand >> 16;
  pcVariable* arguments = &s[SIZE - count];
  SYNC();  // the external function may run script code of its own
  if (module == 0) {
    dispatcher(self, static_cast<uint16_t>(operand & 0xFFFF), arguments, count, result);
  } else {
    qv::OwnedVariable temporary;
    CallExternal(module, operand & 0xFFFF, arguments, count, temporary.get());
    AssignValue(result, temporary.get());
  }
  RELOAD();
  NEED(count);
  TRUNCATE(SIZE - count);
  NEXT();
}

op_8:
  JUMP();
  NEXT();

op_9:
  PUSH_NUMBER(0.0);
  NEXT();

// The accesses to a value by its position come as a global form, whose operand is the position,
// and a local form, whose position is B + operand. The pushes and stores, which nearly every
// statement runs, have a body of their own per form; the rest share one.
#define QV_PUSH(op, where)   \
  op_##op : {                \
    SLOT(v, (where));        \
    PUSH_COPY(v);            \
    NEXT();                  \
  }
  QV_PUSH(10, OPERAND)
  QV_PUSH(12, uint64_t(base) + OPERAND)
#undef QV_PUSH
#define QV_STORE(op, where)  \
  op_##op : {                \
    NEED(1);                 \
    SLOT(v, (where));        \
    AssignValue(v, TOP);     \
    POP();                   \
    NEXT();                  \
  }
  QV_STORE(11, OPERAND)
  QV_STORE(13, uint64_t(base) + OPERAND)
#undef QV_STORE
#define QV_GLOBAL_AND_LOCAL(global, local, body) \
  op_##global : position = OPERAND;              \
  goto body;                                     \
  op_##local : position = uint64_t(base) + OPERAND; \
  goto body;
  QV_GLOBAL_AND_LOCAL(15, 17, indexed_read)
  QV_GLOBAL_AND_LOCAL(16, 18, indexed_write)
  QV_GLOBAL_AND_LOCAL(25, 26, name_element)
#undef QV_GLOBAL_AND_LOCAL

// Pushes the value at position (the combined steps' way back to a plain push).
push_value: {
  SLOT(v, position);
  PUSH_COPY(v);
  NEXT();
}

indexed_read: {
  NEED(C);
  SLOT(v, position);
  bool found = Walk(v, sp);
  TRUNCATE(SIZE - C);
  if (found) {
    PUSH_COPY(A.target);
  } else {
    PUSH_NUMBER(0.0);
  }
  NEXT();
}

indexed_write: {
  NEED(uint64_t(C) + 1);
  SLOT(v, position);
  if (Walk(v, sp)) AssignValue(A.target, &s[SIZE - 1 - C]);
  TRUNCATE(SIZE - C - 1);
  NEXT();
}

// A names a value (for op_27 the result slot F).
#define QV_NAME(op, where)   \
  op_##op : {                \
    SLOT(v, (where));        \
    SetA(v);                 \
    NEXT();                  \
  }
  QV_NAME(23, OPERAND)
  QV_NAME(24, uint64_t(base) + OPERAND)
  QV_NAME(27, F)
#undef QV_NAME

// A names an element of a value.
name_element: {
  NEED(C);
  SLOT(v, position);
  Walk(v, sp);
  TRUNCATE(SIZE - C);
  NEXT();
}

op_14:
  C = static_cast<uint16_t>(OPERAND);
  NEXT();

op_19:
  R = 1;
  NEXT();
op_20:
  R = OPERAND;
  NEXT();
op_21:
  R = base + OPERAND;
  NEXT();
op_22:
  R = SIZE - 1 - OPERAND;
  NEXT();

op_28:
  NEED(1);
  POP();
  NEXT();

// The truth tests of the top: a number is looked at (and dropped) directly.
#define QV_TOP_TEST(op, jump_when_zero, pops)                                              \
  op_##op : {                                                                              \
    NEED(1);                                                                               \
    pcVariable* const top = TOP;                                                           \
    bool zero;                                                                             \
    if (top->tag == pcNumber) {                                                            \
      zero = top->number == 0.0;                                                           \
      if (pops) {                                                                          \
        StoreNumber(top, 0.0);                                                             \
        --sp;                                                                              \
      }                                                                                    \
    } else {                                                                               \
      zero = pcbVariableGetDouble(top) == 0.0;                                             \
      if (pops) POP();                                                                     \
    }                                                                                      \
    if (zero == (jump_when_zero)) JUMP();                                                  \
    NEXT();                                                                                \
  }
  QV_TOP_TEST(29, true, true)
  QV_TOP_TEST(30, false, true)
  QV_TOP_TEST(35, true, false)
  QV_TOP_TEST(36, false, false)
#undef QV_TOP_TEST

op_31:
  if (NumberOf(A.target) == 0.0) JUMP();
  NEXT();

op_32:
  if (NumberOf(A.target) != 0.0) JUMP();
  NEXT();

op_33:
  NEED(1);
  if (Compare(A.target, TOP) == 0) {
    JUMP();
    POP();
  }
  NEXT();

op_34:
  NEED(1);
  if (Compare(A.target, TOP) != 0) {
    JUMP();
    POP();
  }
  NEXT();

op_37: {  // a value derived from A
  const pcVariable* a = A.target;
  switch (OPERAND) {
    case 0:
      PUSH_NUMBER(NumberOf(a));
      break;
    case 1: {
      PUSH_NUMBER(0.0);
      tbSimpleString* text = nullptr;
      pcbVariableGetString(a, &text);
      AssignNewString(TOP, text);
      break;
    }
    case 2:
      if (a->tag == pcVector) {
        PUSH_COPY(a);
      } else {
        PUSH_NUMBER(0.0);
        pcbVariableAssignVariableArray(TOP, a, 1);
      }
      break;
    case 16:
      PUSH_NUMBER(a->tag);
      break;
    case 17:
      PUSH_NUMBER(a->tag == pcString ? pcbVariableGetLength(a) : pcbVariableGetSize(a));
      break;
    default:
      PUSH_NUMBER(0.0);
  }
  NEXT();
}

op_38:
  PUSH_NUMBER(0.0);
  pcbVariableAssignFunctionIndex(TOP, OPERAND);
  NEXT();

// A := num(A) + step.
#define QV_STEP_A(step)                                                  \
  do {                                                                   \
    pcVariable* const a = A.target;                                      \
    if (a->tag == pcNumber) {                                            \
      StoreNumber(a, a->number + (step));                                \
    } else {                                                             \
      AssignNumber(a, pcbVariableGetDouble(a) + (step));                 \
    }                                                                    \
  } while (0)
op_128:
op_132:
  QV_STEP_A(1);
  NEXT();
op_129:
  QV_STEP_A(1);
  PUSH_COPY(A.target);
  NEXT();
op_130:
op_134:
  QV_STEP_A(-1);
  NEXT();
op_131:
  QV_STEP_A(-1);
  PUSH_COPY(A.target);
  NEXT();
op_133:
  PUSH_COPY(A.target);
  QV_STEP_A(1);
  NEXT();
op_135:
  PUSH_COPY(A.target);
  QV_STEP_A(-1);
  NEXT();

// A store through A into a place above the top (A named it before it was dropped) is the one way a
// text or a vector comes to lie there.
#define NOTE_A_ABOVE_TOP()                                                                        \
  do {                                                                                            \
    const auto at_ = reinterpret_cast<uintptr_t>(A.target);                                       \
    if (at_ >= reinterpret_cast<uintptr_t>(s + sp) && at_ < reinterpret_cast<uintptr_t>(s + capacity) && \
        (A.target->tag == pcString || A.target->tag == pcVector))                                 \
      stack.NoteHeapAboveTop();                                                                   \
  } while (0)
op_136:
  NEED(1);
  AssignValue(A.target, TOP);
  POP();
  NOTE_A_ABOVE_TOP();
  NEXT();
op_137:
  NEED(1);
  AssignValue(A.target, TOP);
  NOTE_A_ABOVE_TOP();
  NEXT();
#undef NOTE_A_ABOVE_TOP

// Compound assignments: A := num(A) op num(top); the even opcode pops, the odd one leaves a copy of
// the new A on top. Two numbers take the short way.
#define QV_COMPOUND_ONE(op, keeps, expression)                  \
  op_##op : {                                                   \
    NEED(1);                                                    \
    pcVariable* const target = A.target;                        \
    pcVariable* const top = TOP;                                \
    if (target->tag == pcNumber && top->tag == pcNumber) {      \
      const double a = target->number;                          \
      const double t = top->number;                             \
      const double r = (expression);                            \
      StoreNumber(target, r);                                   \
      if (keeps) {                                              \
        StoreNumber(top, r);                                    \
      } else {                                                  \
        StoreNumber(top, 0.0);                                  \
        --sp;                                                   \
      }                                                         \
      NEXT();                                                   \
    }                                                           \
    const double a = NumberOf(target);                          \
    const double t = NumberOf(top);                             \
    const double r = (expression);                              \
    AssignNumber(A.target, r);                                  \
    if (keeps) {                                                \
      AssignNumber(TOP, r);                                     \
    } else {                                                    \
      POP();                                                    \
    }                                                           \
    NEXT();                                                     \
  }
#define QV_COMPOUND(even, odd, expression) \
  QV_COMPOUND_ONE(even, false, expression) \
  QV_COMPOUND_ONE(odd, true, expression)
  QV_COMPOUND(138, 139, a * t)
  QV_COMPOUND(140, 141, a / t)
  QV_COMPOUND(142, 143, Remainder(a, t))
  QV_COMPOUND(144, 145, a + t)
  QV_COMPOUND(146, 147, a - t)
  QV_COMPOUND(148, 149, ShiftLeft(a, t))
  QV_COMPOUND(150, 151, ShiftRight(a, t))
  QV_COMPOUND(152, 153, double(IntBits(a) & IntBits(t)))
  QV_COMPOUND(154, 155, double(IntBits(a) ^ IntBits(t)))
  QV_COMPOUND(156, 157, double(IntBits(a) | IntBits(t)))
#undef QV_COMPOUND
#undef QV_COMPOUND_ONE

// Unary operators on the top value: the even opcode pops, the odd one replaces the top.
#define QV_UNARY(even, odd, expression)                        \
  op_##even : NEED(1);                                         \
  POP();                                                       \
  NEXT();                                                      \
  op_##odd : {                                                 \
    NEED(1);                                                   \
    double t = NumberOf(TOP);                                  \
    AssignNumber(TOP, (expression));                           \
    NEXT();                                                    \
  }
  QV_UNARY(158, 159, double(~IntBits(t)))
  QV_UNARY(160, 161, t == 0.0 ? 1.0 : 0.0)
  QV_UNARY(164, 165, -t)
#undef QV_UNARY
op_162:
  NEED(1);
  POP();
  NEXT();
op_163:
  NEED(1);
  NEXT();

// Binary operators on second (left) and top (right): the even opcode pops both, the odd one puts
// the result in second's place and pops the top. Two numbers take the short way, with numbers
// (their values a and b); anything else the general one, with general (the values left and right).
#define QV_BINARY(even, odd, numbers, general)                 \
  op_##even : NEED(2);                                         \
  POP();                                                       \
  POP();                                                       \
  NEXT();                                                      \
  op_##odd : {                                                 \
    NEED(2);                                                   \
    pcVariable* const left = SECOND;                           \
    pcVariable* const right = TOP;                             \
    if (left->tag == pcNumber && right->tag == pcNumber) {     \
      const double a = left->number;                           \
      const double b = right->number;                          \
      StoreNumber(left, (numbers));                            \
      StoreNumber(right, 0.0);                                 \
      --sp;                                                    \
      NEXT();                                                  \
    }                                                          \
    double r = (general);                                      \
    AssignNumber(SECOND, r);                                   \
    POP();                                                     \
    NEXT();                                                    \
  }
#define QV_ARITHMETIC(even, odd, expression) QV_BINARY(even, odd, expression(a, b), expression(L, RIGHT))
#define L NumberOf(left)
#define RIGHT NumberOf(right)
#define QV_ADD(x, y) ((x) + (y))
#define QV_SUB(x, y) ((x) - (y))
#define QV_MUL(x, y) ((x) * (y))
  QV_ARITHMETIC(166, 167, QV_ADD)
  QV_ARITHMETIC(168, 169, QV_SUB)
  QV_ARITHMETIC(170, 171, QV_MUL)
  QV_ARITHMETIC(172, 173, Divide)
  QV_ARITHMETIC(174, 175, Remainder)
  QV_ARITHMETIC(176, 177, ShiftLeft)
  QV_ARITHMETIC(178, 179, ShiftRight)
  QV_BINARY(180, 181, NumberEqual(a, b) ? 1.0 : 0.0, Compare(left, right) == 0 ? 1.0 : 0.0)
  QV_BINARY(182, 183, NumberEqual(a, b) ? 0.0 : 1.0, Compare(left, right) == 0 ? 0.0 : 1.0)
  QV_BINARY(184, 185, NumberAbove(a, b) ? 1.0 : 0.0, Compare(left, right) > 0 ? 1.0 : 0.0)
  QV_BINARY(186, 187, NumberBelow(a, b) ? 1.0 : 0.0, Compare(left, right) < 0 ? 1.0 : 0.0)
  QV_BINARY(188, 189, NumberBelow(a, b) ? 0.0 : 1.0, Compare(left, right) < 0 ? 0.0 : 1.0)
  QV_BINARY(190, 191, NumberAbove(a, b) ? 0.0 : 1.0, Compare(left, right) > 0 ? 0.0 : 1.0)
  QV_BINARY(192, 193, double(IntBits(a) & IntBits(b)), double(IntBits(L) & IntBits(RIGHT)))
  QV_BINARY(194, 195, double(IntBits(a) ^ IntBits(b)), double(IntBits(L) ^ IntBits(RIGHT)))
  QV_BINARY(196, 197, double(IntBits(a) | IntBits(b)), double(IntBits(L) | IntBits(RIGHT)))
  QV_BINARY(198, 199, (a != 0.0 && b != 0.0) ? 1.0 : 0.0, (L != 0.0 && RIGHT != 0.0) ? 1.0 : 0.0)
  QV_BINARY(200, 201, (a != 0.0 || b != 0.0) ? 1.0 : 0.0, (L != 0.0 || RIGHT != 0.0) ? 1.0 : 0.0)
#undef QV_ADD
#undef QV_SUB
#undef QV_MUL
#undef QV_ARITHMETIC
#undef QV_BINARY
#undef L
#undef RIGHT

// The position a push or a naming step addresses: the global form's operand, or the local form's
// above the base.
#define QV_PLACE(step) (uint64_t((step).operand) + (uint64_t(base) & (0 - uint64_t((step).local))))

// Frees what a place may hold before a number is stored into it.
#define QV_CLEAR(v)                                                             \
  do {                                                                          \
    pcVariable* const v_ = (v);                                                 \
    if (v_->tag == pcString || v_->tag == pcVector) [[unlikely]]                \
      pcbVariableDestroyData(v_);                                               \
  } while (0)
// The same for the n places above the top, which hold numbers unless the stack noted otherwise.
#define QV_CLEAR_ABOVE(n)                                                       \
  do {                                                                          \
    if (stack.heapAboveTop()) [[unlikely]]                                      \
      for (uint32_t i_ = 0; i_ < (n); ++i_) QV_CLEAR(&s[sp + i_]);              \
  } while (0)

// The two values a combined step pushes (a constant, or a place above the base) at first and
// second; when they are not both numbers, the stack has no room for both, or alone holds, the first
// push runs alone. QV_PUSH_PUSH_VALUES then clears the two places above the top for the numbers the
// step stores there and takes the values as a and b (after anything that may call out, so that
// they stay in registers).
#define QV_PUSH_PUSH_CHECK(alone)                                                                      \
    const uint64_t first = QV_PLACE(ip[-1]);                                                           \
    const uint64_t second = QV_PLACE(ip[0]);                                                           \
    if (first >= sp || second >= sp || s[first].tag != pcNumber || s[second].tag != pcNumber ||        \
        (alone)) {                                                                                     \
      position = first;                                                                                \
      goto push_value;                                                                                 \
    }                                                                                                  \
    if (sp + 2 > high) [[unlikely]] {                                                                  \
      if (capacity - sp < 2) {                                                                         \
        position = first;                                                                              \
        goto push_value;                                                                               \
      }                                                                                                \
      high = sp + 2;                                                                                   \
    }
#define QV_PUSH_PUSH_VALUES                                                                            \
    QV_CLEAR_ABOVE(2);                                                                                 \
    const double a = s[first].number;                                                                  \
    const double b = s[second].number;
#define QV_PUSH_PUSH_OPERANDS(alone) \
  QV_PUSH_PUSH_CHECK(alone)          \
  QV_PUSH_PUSH_VALUES

// Two value pushes and a binary operator in one step, when both values are numbers and the stack
// has room for both: the stack ends as the three instructions leave it (the result on top, the
// place above it 0.0). Anything else runs the first push alone. The high mark covers both places
// above the top once the check has passed.
#define QV_PUSH_PUSH_BINARY(combined, expression)                                                      \
  op_##combined : {                                                                                    \
    QV_PUSH_PUSH_OPERANDS(false)                                                                       \
    StoreNumber(&s[sp], (expression));                                                                 \
    StoreNumber(&s[sp + 1], 0.0);                                                                      \
    ++sp;                                                                                              \
    ip += 2;                                                                                           \
    NEXT();                                                                                            \
  }
  QV_PUSH_PUSH_BINARY(202, a + b)
  QV_PUSH_PUSH_BINARY(203, a - b)
  QV_PUSH_PUSH_BINARY(204, a * b)
  QV_PUSH_PUSH_BINARY(205, Remainder(a, b))
  QV_PUSH_PUSH_BINARY(206, NumberEqual(a, b) ? 1.0 : 0.0)
  QV_PUSH_PUSH_BINARY(207, NumberEqual(a, b) ? 0.0 : 1.0)
  QV_PUSH_PUSH_BINARY(208, NumberAbove(a, b) ? 1.0 : 0.0)
  QV_PUSH_PUSH_BINARY(209, NumberBelow(a, b) ? 1.0 : 0.0)
  QV_PUSH_PUSH_BINARY(210, NumberBelow(a, b) ? 0.0 : 1.0)
  QV_PUSH_PUSH_BINARY(211, NumberAbove(a, b) ? 0.0 : 1.0)
// The same with a comparison and the jump on zero after it: the result is not pushed (the jump
// would pop it), the two places above the top end as 0.0, and the jump is taken on a false result.
#define QV_PUSH_PUSH_TEST(combined, jump_when, expression)                                             \
  op_##combined : {                                                                                    \
    QV_PUSH_PUSH_OPERANDS(false)                                                                       \
    const bool holds = (expression);                                                                   \
    StoreNumber(&s[sp], 0.0);                                                                          \
    StoreNumber(&s[sp + 1], 0.0);                                                                      \
    ip += 3;                                                                                           \
    if (holds == (jump_when)) JUMP();                                                                  \
    NEXT();                                                                                            \
  }
  QV_PUSH_PUSH_TEST(212, false, NumberEqual(a, b))
  QV_PUSH_PUSH_TEST(213, false, !NumberEqual(a, b))
  QV_PUSH_PUSH_TEST(214, false, NumberAbove(a, b))
  QV_PUSH_PUSH_TEST(215, false, NumberBelow(a, b))
  QV_PUSH_PUSH_TEST(216, false, !NumberBelow(a, b))
  QV_PUSH_PUSH_TEST(217, false, !NumberAbove(a, b))
  // The same with the jump when the comparison holds.
  QV_PUSH_PUSH_TEST(244, true, NumberEqual(a, b))
  QV_PUSH_PUSH_TEST(245, true, !NumberEqual(a, b))
  QV_PUSH_PUSH_TEST(246, true, NumberAbove(a, b))
  QV_PUSH_PUSH_TEST(247, true, NumberBelow(a, b))
  QV_PUSH_PUSH_TEST(248, true, !NumberBelow(a, b))
  QV_PUSH_PUSH_TEST(249, true, !NumberAbove(a, b))
// Two value pushes, an operator and the store of its result in one step, when both values are
// numbers and the stored-to value lies below them: the two places above the top end as 0.0, as the
// four instructions leave them.
#define QV_PUSH_PUSH_OPERATOR_STORE(combined, expression)                                              \
  op_##combined : {                                                                                    \
    const uint64_t place = QV_PLACE(ip[2]);                                                            \
    QV_PUSH_PUSH_CHECK(place >= sp)                                                                    \
    QV_CLEAR(&s[place]); /* a number when it is one of the two */                                     \
    QV_PUSH_PUSH_VALUES                                                                                \
    StoreNumber(&s[place], (expression));                                                              \
    StoreNumber(&s[sp], 0.0);                                                                          \
    StoreNumber(&s[sp + 1], 0.0);                                                                      \
    ip += 3;                                                                                           \
    NEXT();                                                                                            \
  }
  QV_PUSH_PUSH_OPERATOR_STORE(254, a + b)
  QV_PUSH_PUSH_OPERATOR_STORE(255, a - b)
  QV_PUSH_PUSH_OPERATOR_STORE(256, a * b)
  QV_PUSH_PUSH_OPERATOR_STORE(257, Remainder(a, b))
#undef QV_PUSH_PUSH_OPERATOR_STORE
// A value pushed and combined with the value below it in one step, when both are numbers: the
// result takes the lower value's place, the place above it ends as 0.0.
#define QV_PUSH_BINARY(combined, expression)                                                           \
  op_##combined : {                                                                                    \
    const uint64_t pushed = QV_PLACE(ip[-1]);                                                          \
    if (sp == 0 || pushed >= sp || s[pushed].tag != pcNumber || s[sp - 1].tag != pcNumber ||           \
        (sp + 1 > high && sp == capacity)) {                                                           \
      position = pushed;                                                                               \
      goto push_value;                                                                                 \
    }                                                                                                  \
    if (sp + 1 > high) [[unlikely]] high = sp + 1;                                                     \
    QV_CLEAR_ABOVE(1);                                                                                 \
    const double a = s[sp - 1].number;                                                                 \
    const double b = s[pushed].number;                                                                 \
    StoreNumber(&s[sp - 1], (expression));                                                             \
    StoreNumber(&s[sp], 0.0);                                                                          \
    ip += 1;                                                                                           \
    NEXT();                                                                                            \
  }
  QV_PUSH_BINARY(220, a + b)
  QV_PUSH_BINARY(221, a - b)
  QV_PUSH_BINARY(222, a * b)
  QV_PUSH_BINARY(223, Remainder(a, b))
#undef QV_PUSH_PUSH_BINARY
#undef QV_PUSH_PUSH_TEST
#undef QV_PUSH_PUSH_OPERANDS
#undef QV_PUSH_PUSH_CHECK
#undef QV_PUSH_PUSH_VALUES
#undef QV_PUSH_BINARY

// An operator on the two top values and the store of its result, when both are numbers and the
// stored-to value lies below them; anything else runs the operator alone.
#define QV_OPERATOR_STORE(combined, alone, expression)                                                 \
  op_##combined : {                                                                                    \
    const uint64_t place = QV_PLACE(ip[0]);                                                            \
    if (sp < 2 || place >= uint64_t(sp) - 2 || s[sp - 2].tag != pcNumber || s[sp - 1].tag != pcNumber) \
      goto op_##alone;                                                                                 \
    QV_CLEAR(&s[place]);                                                                               \
    const double a = s[sp - 2].number;                                                                 \
    const double b = s[sp - 1].number;                                                                 \
    StoreNumber(&s[place], (expression));                                                              \
    StoreNumber(&s[sp - 2], 0.0);                                                                      \
    StoreNumber(&s[sp - 1], 0.0);                                                                      \
    sp -= 2;                                                                                           \
    ++ip;                                                                                              \
    NEXT();                                                                                            \
  }
  QV_OPERATOR_STORE(250, 167, a + b)
  QV_OPERATOR_STORE(251, 169, a - b)
  QV_OPERATOR_STORE(252, 171, a * b)
  QV_OPERATOR_STORE(253, 175, Remainder(a, b))
#undef QV_OPERATOR_STORE

// A comparison of the two top values and the jump after it (on zero, or when the comparison
// holds), when both are numbers: both places end as 0.0. Anything else runs the comparison alone.
#define QV_COMPARE_JUMP(combined, alone, jump_when, expression)                                         \
  op_##combined : {                                                                                    \
    if (sp < 2 || s[sp - 2].tag != pcNumber || s[sp - 1].tag != pcNumber) goto op_##alone;             \
    const double a = s[sp - 2].number;                                                                 \
    const double b = s[sp - 1].number;                                                                 \
    const bool holds = (expression);                                                                   \
    StoreNumber(&s[sp - 2], 0.0);                                                                      \
    StoreNumber(&s[sp - 1], 0.0);                                                                      \
    sp -= 2;                                                                                           \
    ++ip;                                                                                              \
    if (holds == (jump_when)) JUMP();                                                                  \
    NEXT();                                                                                            \
  }
  QV_COMPARE_JUMP(258, 181, false, NumberEqual(a, b))
  QV_COMPARE_JUMP(259, 183, false, !NumberEqual(a, b))
  QV_COMPARE_JUMP(260, 185, false, NumberAbove(a, b))
  QV_COMPARE_JUMP(261, 187, false, NumberBelow(a, b))
  QV_COMPARE_JUMP(262, 189, false, !NumberBelow(a, b))
  QV_COMPARE_JUMP(263, 191, false, !NumberAbove(a, b))
  QV_COMPARE_JUMP(264, 181, true, NumberEqual(a, b))
  QV_COMPARE_JUMP(265, 183, true, !NumberEqual(a, b))
  QV_COMPARE_JUMP(266, 185, true, NumberAbove(a, b))
  QV_COMPARE_JUMP(267, 187, true, NumberBelow(a, b))
  QV_COMPARE_JUMP(268, 189, true, !NumberBelow(a, b))
  QV_COMPARE_JUMP(269, 191, true, !NumberAbove(a, b))
#undef QV_COMPARE_JUMP

// Naming a value for A and the instruction after it in one step; a fault in either leaves the
// program counter where the two alone would.
op_218: {  // then an increment of A
  SLOT(v, QV_PLACE(ip[-1]));
  SetA(v);
  ++ip;
  QV_STEP_A(1);
  NEXT();
}
op_219: {  // then A := A + top, the top popped
  SLOT(v, QV_PLACE(ip[-1]));
  SetA(v);
  ++ip;
  NEED(1);
  const double a = NumberOf(A.target);
  const double t = NumberOf(TOP);
  AssignNumber(A.target, a + t);
  POP();
  NEXT();
}
op_224: {  // C := 1, then the indexed read or write that follows
  C = 1;
  const uint8_t access = ip[0].opcode;
  position = QV_PLACE(ip[0]);
  ++ip;
  if (access == 15 || access == 17) goto indexed_read;
  goto indexed_write;
}
op_225: {  // the index pushed, C := 1, then the indexed read or write
  // Inside a vector that no one else holds, the element is taken without the index on the stack;
  // every other case runs the three steps one by one.
  const uint64_t indexAt = QV_PLACE(ip[-1]);
  const Step& access = ip[1];
  const bool read = access.opcode == 15 || access.opcode == 17;
  const uint64_t targetPosition = QV_PLACE(access);
  SLOT(index, indexAt);
  if (targetPosition < sp && sp < capacity && (read || sp >= 1) && index->tag == pcNumber) {
    pcVariable* v = &s[targetPosition];
    SetA(v);
    pcVectorBlock* block = v->tag == pcVector ? v->vector : nullptr;
    const double x = index->number;
    pcVariable* element = nullptr;
    if (block && block->refCount == 1 && x >= 0.0) {
      if (x < static_cast<double>(block->size) && block->size <= uint32_t{INT32_MAX}) {
        element = &pcVectorElements(block)[static_cast<uint32_t>(x)];
      } else if (x >= static_cast<double>(block->size) && x < static_cast<double>(block->size) + 1.0 &&
                 block->size < block->capacity && block->size < uint32_t{INT32_MAX}) {
        // One past the end with room left: the vector grows by one element, 0.0, as Walk grows it.
        element = &pcVectorElements(block)[block->size++];
        element->tag = pcNumber;
        element->reserved = 0;
        element->number = 0.0;
      }
    }
    if (element) {
      ip += 2;
      C = 1;
      ++block->refCount;
      A.target = element;
      A.holder = block;
      if (read) {
        PUSH_COPY(element);
      } else {
        AssignValue(element, TOP);
        POP();
        if (sp + 2 > high) high = sp + 2;  // where the index would have stood
      }
      NEXT();
    }
  }
  PUSH_COPY(index);
  C = 1;
  position = targetPosition;
  ip += 2;
  if (read) goto indexed_read;
  goto indexed_write;
}

// The jump, then the combined test at its target entered directly, as NEXT would enter it.
#define QV_JUMP_TO_TEST(combined, test) \
  op_##combined : JUMP();               \
  ++ip;                                 \
  goto op_##test;
  QV_JUMP_TO_TEST(226, 212)
  QV_JUMP_TO_TEST(227, 213)
  QV_JUMP_TO_TEST(228, 214)
  QV_JUMP_TO_TEST(229, 215)
  QV_JUMP_TO_TEST(230, 216)
  QV_JUMP_TO_TEST(231, 217)
#undef QV_JUMP_TO_TEST

// Naming a value for A, the increment and the jump back, then the combined test at the jump's
// target entered directly.
#define QV_INCREMENT_JUMP_TO_TEST(combined, test) \
  op_##combined : {                               \
    SLOT(v, QV_PLACE(ip[-1]));                    \
    SetA(v);                                      \
    QV_STEP_A(1);                                 \
    ip += 2;                                      \
    JUMP();                                       \
    ++ip;                                         \
    goto op_##test;                               \
  }
  QV_INCREMENT_JUMP_TO_TEST(232, 212)
  QV_INCREMENT_JUMP_TO_TEST(233, 213)
  QV_INCREMENT_JUMP_TO_TEST(234, 214)
  QV_INCREMENT_JUMP_TO_TEST(235, 215)
  QV_INCREMENT_JUMP_TO_TEST(236, 216)
  QV_INCREMENT_JUMP_TO_TEST(237, 217)
#undef QV_INCREMENT_JUMP_TO_TEST

// The element of a vector that no one else holds, for a number index x: inside it, or one past its
// end with room left, where the vector grows by one element, 0.0, as Walk grows it. Null otherwise.
#define QV_PRIVATE_ELEMENT(element, block, x)                                                       \
  pcVariable* element = nullptr;                                                                  \
  if (block && block->refCount == 1 && x >= 0.0) {                                                \
    if (x < static_cast<double>(block->size) && block->size <= uint32_t{INT32_MAX}) {             \
      element = &pcVectorElements(block)[static_cast<uint32_t>(x)];                               \
    } else if (x >= static_cast<double>(block->size) && x < static_cast<double>(block->size) + 1.0 && \
               block->size < block->capacity && block->size < uint32_t{INT32_MAX}) {              \
      element = &pcVectorElements(block)[block->size++];                                          \
      StoreNumber(element, 0.0);                                                                  \
    }                                                                                             \
  }

op_238: {  // a number pushed, then stored through the pushed index: v[i] := x
  // Where x is a number and the element is at hand, x goes straight into it; the two places the
  // value and the index would have taken stay 0.0. Anything else runs the push alone.
  position = QV_PLACE(ip[-1]);
  const uint64_t indexAt = QV_PLACE(ip[0]);
  const uint64_t targetPosition = QV_PLACE(ip[2]);
  if (position < sp && indexAt < sp && targetPosition < sp && capacity - sp >= 2 && s[position].tag == pcNumber &&
      s[indexAt].tag == pcNumber) {
    pcVariable* v = &s[targetPosition];
    SetA(v);
    pcVectorBlock* block = v->tag == pcVector ? v->vector : nullptr;
    const double x = s[indexAt].number;
    QV_PRIVATE_ELEMENT(element, block, x)
    if (element) {
      AssignValue(element, &s[position]);
      ip += 3;
      C = 1;
      ++block->refCount;
      A.target = element;
      A.holder = block;
      if (sp + 2 > high) high = sp + 2;
      NEXT();
    }
  }
  goto push_value;
}

op_239: {  // the pushed-index read, then naming a value and adding the element to it: t := t + v[i]
  // Where the element is a number at hand, it is added without the stack; the place it would have
  // been pushed to stays 0.0. Anything else runs the pushed-index read alone.
  const uint64_t indexAt = QV_PLACE(ip[-1]);
  const uint64_t targetPosition = QV_PLACE(ip[1]);
  const uint64_t namePosition = QV_PLACE(ip[2]);
  if (indexAt < sp && targetPosition < sp && namePosition < sp && sp < capacity && s[indexAt].tag == pcNumber) {
    pcVariable* v = &s[targetPosition];
    pcVectorBlock* block = v->tag == pcVector ? v->vector : nullptr;
    const double x = s[indexAt].number;
    SetA(v);
    QV_PRIVATE_ELEMENT(element, block, x)
    if (element && element->tag == pcNumber) {
      const double t = element->number;
      pcVariable* total = &s[namePosition];
      SetA(total);
      AssignNumber(total, NumberOf(total) + t);
      ip += 4;
      C = 1;
      if (sp + 1 > high) high = sp + 1;
      NEXT();
    }
    if (element) {
      // A string or vector element: the read pushes its copy, the next steps run alone.
      ip += 2;
      C = 1;
      ++block->refCount;
      A.target = element;
      A.holder = block;
      PUSH_COPY(element);
      NEXT();
    }
  }
  goto op_225;
}
#undef QV_PRIVATE_ELEMENT

// A value pushed and combined with the value below it, the result added to the named value and
// popped, when both operands are numbers and the named value is below them. Anything else runs the
// push alone.
#define QV_PUSH_OPERATOR_NAME_ADD(combined, expression)                                                \
  op_##combined : {                                                                                    \
    const uint64_t pushed = QV_PLACE(ip[-1]);                                                          \
    const uint64_t namePosition = QV_PLACE(ip[1]);                                                     \
    if (sp == 0 || pushed >= sp || sp == capacity || namePosition >= sp - 1 || s[pushed].tag != pcNumber || \
        s[sp - 1].tag != pcNumber) {                                                                   \
      position = pushed;                                                                               \
      goto push_value;                                                                                 \
    }                                                                                                  \
    const double left = s[sp - 1].number;                                                              \
    const double right = s[pushed].number;                                                             \
    const double r = (expression);                                                                     \
    pcVariable* total = &s[namePosition];                                                              \
    SetA(total);                                                                                       \
    AssignNumber(total, NumberOf(total) + r);                                                          \
    StoreNumber(&s[sp - 1], 0.0);                                                                      \
    if (sp + 1 > high) high = sp + 1;                                                                  \
    --sp;                                                                                              \
    ip += 3;                                                                                           \
    NEXT();                                                                                            \
  }
  QV_PUSH_OPERATOR_NAME_ADD(240, left + right)
  QV_PUSH_OPERATOR_NAME_ADD(241, left - right)
  QV_PUSH_OPERATOR_NAME_ADD(242, left * right)
  QV_PUSH_OPERATOR_NAME_ADD(243, Remainder(left, right))
#undef QV_PUSH_OPERATOR_NAME_ADD
#undef QV_PLACE
#undef QV_STEP_A
#undef QV_CLEAR
#undef QV_CLEAR_ABOVE

// A broken run: the caller brings PC back from the run's first frame.
end_of_code:
fault:
  SYNC();
  return false;

#undef SYNC
#undef RELOAD
#undef OPERAND
#undef POP
#undef TRUNCATE
#undef SIZE
#undef TOP
#undef SECOND
#undef NEED
#undef SLOT
#undef ROOM
#undef PUSH_NUMBER
#undef PUSH_COPY
#undef GO_TO
#undef JUMP
#undef NEXT
#undef QV_OPCODES
#undef QV_COMPUTED_GOTO
}
