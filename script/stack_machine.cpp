// The stack machine: top-level and nested runs, the opcode handlers, external calls.
//
// Compiled code comes from outside, so every stack position an instruction names is checked
// against the stack, every push against the reserved storage, and every instruction fetch against
// the code. A broken instruction ends the run with error 201 and brings the stack and the frames
// back to where the run started.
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

bool HasHandler(uint32_t opcode) { return (opcode >= 1 && opcode <= 38) || (opcode >= 128 && opcode <= 201); }
bool IsValuePush(uint8_t opcode) { return opcode == 10 || opcode == 12; }
bool IsNameValue(uint8_t opcode) { return opcode == 23 || opcode == 24; }
bool IsCombinedTest(uint8_t dispatch) {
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
        if (second == kPushOperators[k]) code[i].dispatch = static_cast<uint8_t>(kPushOperatorFirst + k);
    if (i + 2 >= code.size() || !IsValuePush(first) || !IsValuePush(second)) continue;
    const uint8_t third = code[i + 2].opcode;
    for (size_t k = 0; k < std::size(kCombinedOperators); ++k)
      if (third == kCombinedOperators[k]) code[i].dispatch = static_cast<uint8_t>(kCombinedFirst + k);
    if (i + 3 >= code.size() || code[i + 3].opcode != 29) continue;
    for (size_t k = 0; k < std::size(kCombinedTests); ++k)
      if (third == kCombinedTests[k]) code[i].dispatch = static_cast<uint8_t>(kCombinedTestFirst + k);
  }
  // The longer steps build on the marks above; each first instruction is marked once.
  for (size_t i = 0; i + 1 < code.size(); ++i) {
    const size_t rest = code.size() - i;
    const uint8_t first = code[i].opcode;
    if (IsNameValue(first) && rest >= 3 && code[i + 1].opcode == 128 && code[i + 2].opcode == 8) {
      const uint32_t target = static_cast<uint32_t>(i + 3) + code[i + 2].operand;
      if (target < code.size() && IsCombinedTest(code[target].dispatch))
        code[i].dispatch =
            static_cast<uint8_t>(kIncrementJumpToTestFirst + (code[target].dispatch - kCombinedTestFirst));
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
    const uint8_t mark = code[i].dispatch;
    if (mark >= kPushOperatorFirst && mark < kPushOperatorFirst + std::size(kPushOperators) && rest >= 4 &&
        IsNameValue(code[i + 2].opcode) && code[i + 3].opcode == 144)
      code[i].dispatch = static_cast<uint8_t>(kPushOperatorNameAddFirst + (mark - kPushOperatorFirst));
  }
  for (size_t i = 0; i < code.size(); ++i) {
    if (code[i].opcode != 8) continue;
    const uint32_t target = static_cast<uint32_t>(i + 1) + code[i].operand;
    if (target >= code.size()) continue;
    const uint8_t test = code[target].dispatch;
    if (IsCombinedTest(test)) code[i].dispatch = static_cast<uint8_t>(kJumpToTestFirst + (test - kCombinedTestFirst));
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
  X(232) X(233) X(234) X(235) X(236) X(237) X(238) X(239) X(240) X(241) X(242) X(243)

#if QV_COMPUTED_GOTO
  // One entry per opcode byte; opcodes without a handler do nothing.
  static void* const table[256] = {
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
      &&op_236, &&op_237, &&op_238, &&op_239, &&op_240, &&op_241, &&op_242, &&op_243, &&op_nothing,
      &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing,
      &&op_nothing, &&op_nothing, &&op_nothing, &&op_nothing};
#endif

  const Code* const program = code.data();
  const uint32_t programSize = static_cast<uint32_t>(code.size());
  pcVariable* const s = stack.data();
  const uint32_t capacity = stack.capacity();
  // The program counter and the stack top live in registers; SYNC hands them back to the run-time
  // object before anything outside this loop may look at them, RELOAD takes them again after it.
  uint32_t pc = PC;
  uint32_t sp = stack.size();
  uint32_t high = sp;  // the highest top since the last SYNC
  uint32_t operand = 0;
  uint8_t opcode = 0;
  uint64_t position = 0;  // of the value an access names

#define SYNC()                                    \
  do {                                            \
    PC = pc;                                      \
    stack.Sync(sp, high);                         \
  } while (0)
#define RELOAD()                                  \
  do {                                            \
    pc = PC;                                      \
    sp = high = stack.size();                     \
  } while (0)
#define SIZE sp
#define TOP (&s[sp - 1])
#define SECOND (&s[sp - 2])
#define NEED(n)                                   \
  if (uint64_t(sp) < uint64_t(n)) goto fault
#define SLOT(var, position)                       \
  uint64_t var##Position = (position);            \
  if (var##Position >= sp) goto fault;            \
  pcVariable* var = &s[var##Position]
#define PUSH_NUMBER(d)                            \
  do {                                            \
    if (sp == capacity) goto fault;               \
    AssignNumber(&s[sp++], d);                    \
    if (sp > high) high = sp;                     \
  } while (0)
#define PUSH_COPY(v)                              \
  do {                                            \
    if (sp == capacity) goto fault;               \
    AssignValue(&s[sp++], v);                     \
    if (sp > high) high = sp;                     \
  } while (0)
#define POP() AssignNumber(&s[--sp], 0.0)
#define TRUNCATE(size)                            \
  do {                                            \
    const uint32_t keep = (size);                 \
    while (sp > keep) POP();                      \
  } while (0)
#define JUMP() pc += operand

#if QV_COMPUTED_GOTO
#define NEXT()                                    \
  do {                                            \
    if (pc >= programSize) goto fault;            \
    opcode = program[pc].dispatch;                \
    operand = program[pc].operand;                \
    ++pc;                                         \
    goto* table[opcode];                          \
  } while (0)
#else
#define NEXT() goto next
#endif

#if QV_COMPUTED_GOTO
  NEXT();
#else
next:
  if (pc >= programSize) goto fault;
  opcode = program[pc].dispatch;
  operand = program[pc].operand;
  ++pc;
  switch (opcode) {
#define QV_CASE(n) \
  case n:          \
    goto op_##n;
    QV_OPCODES(QV_CASE)
#undef QV_CASE
    default:
      goto op_nothing;
  }
#endif

op_nothing:
  NEXT();

op_1:
  N = static_cast<uint16_t>(operand);
  NEXT();

op_2:  // argument check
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

op_3: {  // collecting parameter: the surplus arguments become one vector
  uint32_t k = operand;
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

op_4:  // locals
  if (uint64_t(SIZE) + operand > capacity) goto fault;
  for (uint32_t i = 0; i < operand; ++i) PUSH_NUMBER(0.0);
  NEXT();

op_5:  // call script code
  if (frames.size() >= kMaxFrames) {
    SetError(kErrorTooManyCalls);
    NEXT();
  }
  NEED(N);
  SYNC();  // growing the frames may throw, which ends the run from outside
  frames.push_back(pcSaveReg{pc, B, F});
  B = SIZE - N;
  F = R;
  pc = operand;
  NEXT();

op_6: {  // return
  NEED(operand);
  if (frames.size() <= depth) goto fault;
  TRUNCATE(SIZE - operand);
  const pcSaveReg frame = frames.back();
  frames.pop_back();
  pc = frame.PC;
  B = frame.B;
  F = frame.F;
  if (frames.size() <= depth) {
    SYNC();
    return true;
  }
  NEXT();
}

op_7: {  // external call; the arguments are the top N values
  NEED(N);
  SLOT(result, R);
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

// Each access to a value by its position comes as a global form, whose operand is the position, and
// a local form, whose position is B + operand; the two share one body.
#define QV_GLOBAL_AND_LOCAL(global, local, body) \
  op_##global : position = operand;              \
  goto body;                                     \
  op_##local : position = uint64_t(B) + operand; \
  goto body;
  QV_GLOBAL_AND_LOCAL(10, 12, push_value)
  QV_GLOBAL_AND_LOCAL(11, 13, store_value)
  QV_GLOBAL_AND_LOCAL(15, 17, indexed_read)
  QV_GLOBAL_AND_LOCAL(16, 18, indexed_write)
  QV_GLOBAL_AND_LOCAL(23, 24, name_value)
  QV_GLOBAL_AND_LOCAL(25, 26, name_element)
#undef QV_GLOBAL_AND_LOCAL

push_value: {
  SLOT(v, position);
  PUSH_COPY(v);
  NEXT();
}

store_value: {
  NEED(1);
  SLOT(v, position);
  AssignValue(v, TOP);
  POP();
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
name_value: {
  SLOT(v, position);
  SetA(v);
  NEXT();
}

// A names an element of a value.
name_element: {
  NEED(C);
  SLOT(v, position);
  Walk(v, sp);
  TRUNCATE(SIZE - C);
  NEXT();
}

op_14:
  C = static_cast<uint16_t>(operand);
  NEXT();

op_19:
  R = 1;
  NEXT();
op_20:
  R = operand;
  NEXT();
op_21:
  R = B + operand;
  NEXT();
op_22:
  R = SIZE - 1 - operand;
  NEXT();

op_27:
  position = F;
  goto name_value;

op_28:
  NEED(1);
  POP();
  NEXT();

op_29: {
  NEED(1);
  bool zero = NumberOf(TOP) == 0.0;
  POP();
  if (zero) JUMP();
  NEXT();
}

op_30: {
  NEED(1);
  bool zero = NumberOf(TOP) == 0.0;
  POP();
  if (!zero) JUMP();
  NEXT();
}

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

op_35:
  NEED(1);
  if (NumberOf(TOP) == 0.0) JUMP();
  NEXT();

op_36:
  NEED(1);
  if (NumberOf(TOP) != 0.0) JUMP();
  NEXT();

op_37: {  // a value derived from A
  const pcVariable* a = A.target;
  switch (operand) {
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
  pcbVariableAssignFunctionIndex(TOP, operand);
  NEXT();

op_128:
op_132:
  AssignNumber(A.target, NumberOf(A.target) + 1);
  NEXT();
op_129:
  AssignNumber(A.target, NumberOf(A.target) + 1);
  PUSH_COPY(A.target);
  NEXT();
op_130:
op_134:
  AssignNumber(A.target, NumberOf(A.target) - 1);
  NEXT();
op_131:
  AssignNumber(A.target, NumberOf(A.target) - 1);
  PUSH_COPY(A.target);
  NEXT();
op_133:
  PUSH_COPY(A.target);
  AssignNumber(A.target, NumberOf(A.target) + 1);
  NEXT();
op_135:
  PUSH_COPY(A.target);
  AssignNumber(A.target, NumberOf(A.target) - 1);
  NEXT();

op_136:
  NEED(1);
  AssignValue(A.target, TOP);
  POP();
  NEXT();
op_137:
  NEED(1);
  AssignValue(A.target, TOP);
  NEXT();

// Compound assignments: A := num(A) op num(top); the even opcode pops, the odd one leaves a copy of
// the new A on top.
#define QV_COMPOUND(even, odd, expression)                     \
  op_##even : op_##odd : {                                     \
    NEED(1);                                                   \
    double a = NumberOf(A.target);                 \
    double t = NumberOf(TOP);                      \
    double r = (expression);                                   \
    AssignNumber(A.target, r);                      \
    if (opcode == even)                                        \
      POP();                                             \
    else                                                       \
      AssignNumber(TOP, r);                         \
    NEXT();                                                    \
  }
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

// Unary operators on the top value: the even opcode pops, the odd one replaces the top.
#define QV_UNARY(even, odd, expression)                        \
  op_##even : NEED(1);                                         \
  POP();                                                 \
  NEXT();                                                      \
  op_##odd : {                                                 \
    NEED(1);                                                   \
    double t = NumberOf(TOP);                      \
    AssignNumber(TOP, (expression));                \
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
// the result in second's place and pops the top.
#define QV_BINARY(even, odd, expression)                       \
  op_##even : NEED(2);                                         \
  POP();                                                 \
  POP();                                                 \
  NEXT();                                                      \
  op_##odd : {                                                 \
    NEED(2);                                                   \
    const pcVariable* left = SECOND;                           \
    const pcVariable* right = TOP;                             \
    double r = (expression);                                   \
    AssignNumber(SECOND, r);                        \
    POP();                                               \
    NEXT();                                                    \
  }
#define L NumberOf(left)
#define RIGHT NumberOf(right)
  QV_BINARY(166, 167, L + RIGHT)
  QV_BINARY(168, 169, L - RIGHT)
  QV_BINARY(170, 171, L * RIGHT)
  QV_BINARY(172, 173, Divide(L, RIGHT))
  QV_BINARY(174, 175, Remainder(L, RIGHT))
  QV_BINARY(176, 177, ShiftLeft(L, RIGHT))
  QV_BINARY(178, 179, ShiftRight(L, RIGHT))
  QV_BINARY(180, 181, Compare(left, right) == 0 ? 1.0 : 0.0)
  QV_BINARY(182, 183, Compare(left, right) == 0 ? 0.0 : 1.0)
  QV_BINARY(184, 185, Compare(left, right) > 0 ? 1.0 : 0.0)
  QV_BINARY(186, 187, Compare(left, right) < 0 ? 1.0 : 0.0)
  QV_BINARY(188, 189, Compare(left, right) < 0 ? 0.0 : 1.0)
  QV_BINARY(190, 191, Compare(left, right) > 0 ? 0.0 : 1.0)
  QV_BINARY(192, 193, double(IntBits(L) & IntBits(RIGHT)))
  QV_BINARY(194, 195, double(IntBits(L) ^ IntBits(RIGHT)))
  QV_BINARY(196, 197, double(IntBits(L) | IntBits(RIGHT)))
  QV_BINARY(198, 199, (L != 0.0 && RIGHT != 0.0) ? 1.0 : 0.0)
  QV_BINARY(200, 201, (L != 0.0 || RIGHT != 0.0) ? 1.0 : 0.0)
#undef L
#undef RIGHT
#undef QV_BINARY

// The two values a combined step pushes (a constant, or a place above the base), as left and right;
// when they are not both numbers or the stack has no room for both, the first push runs alone.
#define QV_PUSH_PUSH_OPERANDS                                                                          \
    const Code& next = program[pc];                                                                    \
    const uint64_t first = program[pc - 1].opcode == 10 ? uint64_t(operand) : uint64_t(B) + operand;   \
    const uint64_t second = next.opcode == 10 ? uint64_t(next.operand) : uint64_t(B) + next.operand;   \
    if (first >= sp || second >= sp || capacity - sp < 2 || s[first].tag != pcNumber ||                \
        s[second].tag != pcNumber) {                                                                   \
      opcode = program[pc - 1].opcode;                                                                 \
      position = first;                                                                                \
      goto push_value;                                                                                 \
    }                                                                                                  \
    const pcVariable* const left = &s[first];                                                          \
    const pcVariable* const right = &s[second];

// Two value pushes and a binary operator in one step, when both values are numbers and the stack
// has room for both: the stack ends as the three instructions leave it (the result on top, the
// place above it 0.0). Anything else runs the first push alone.
#define QV_PUSH_PUSH_BINARY(combined, expression)                                                      \
  op_##combined : {                                                                                    \
    QV_PUSH_PUSH_OPERANDS                                                                              \
    const double r = (expression);                                                                     \
    AssignNumber(&s[sp], r);                                                                           \
    AssignNumber(&s[sp + 1], 0.0);                                                                     \
    ++sp;                                                                                              \
    if (sp + 1 > high) high = sp + 1;                                                                  \
    pc += 2;                                                                                           \
    NEXT();                                                                                            \
  }
#define L NumberOf(left)
#define RIGHT NumberOf(right)
  QV_PUSH_PUSH_BINARY(202, L + RIGHT)
  QV_PUSH_PUSH_BINARY(203, L - RIGHT)
  QV_PUSH_PUSH_BINARY(204, L * RIGHT)
  QV_PUSH_PUSH_BINARY(205, Remainder(L, RIGHT))
  QV_PUSH_PUSH_BINARY(206, NumberEqual(L, RIGHT) ? 1.0 : 0.0)
  QV_PUSH_PUSH_BINARY(207, NumberEqual(L, RIGHT) ? 0.0 : 1.0)
  QV_PUSH_PUSH_BINARY(208, NumberAbove(L, RIGHT) ? 1.0 : 0.0)
  QV_PUSH_PUSH_BINARY(209, NumberBelow(L, RIGHT) ? 1.0 : 0.0)
  QV_PUSH_PUSH_BINARY(210, NumberBelow(L, RIGHT) ? 0.0 : 1.0)
  QV_PUSH_PUSH_BINARY(211, NumberAbove(L, RIGHT) ? 0.0 : 1.0)
// The same with a comparison and the jump on zero after it: the result is not pushed (the jump
// would pop it), the two places above the top end as 0.0, and the jump is taken on a false result.
// The high mark stays: it only tells which places may hold something to release, and 0.0 holds
// nothing.
#define QV_PUSH_PUSH_TEST(combined, expression)                                                        \
  op_##combined : {                                                                                    \
    QV_PUSH_PUSH_OPERANDS                                                                              \
    const bool holds = (expression);                                                                   \
    AssignNumber(&s[sp], 0.0);                                                                         \
    AssignNumber(&s[sp + 1], 0.0);                                                                     \
    pc += 3;                                                                                           \
    if (!holds) pc += program[pc - 1].operand;                                                         \
    NEXT();                                                                                            \
  }
  QV_PUSH_PUSH_TEST(212, NumberEqual(L, RIGHT))
  QV_PUSH_PUSH_TEST(213, !NumberEqual(L, RIGHT))
  QV_PUSH_PUSH_TEST(214, NumberAbove(L, RIGHT))
  QV_PUSH_PUSH_TEST(215, NumberBelow(L, RIGHT))
  QV_PUSH_PUSH_TEST(216, !NumberBelow(L, RIGHT))
  QV_PUSH_PUSH_TEST(217, !NumberAbove(L, RIGHT))
// A value pushed and combined with the value below it in one step, when both are numbers: the
// result takes the lower value's place, the place above it ends as 0.0.
#define QV_PUSH_BINARY(combined, expression)                                                           \
  op_##combined : {                                                                                    \
    const uint64_t pushed = program[pc - 1].opcode == 10 ? uint64_t(operand) : uint64_t(B) + operand;  \
    if (sp == 0 || pushed >= sp || sp == capacity || s[pushed].tag != pcNumber ||                      \
        s[sp - 1].tag != pcNumber) {                                                                   \
      opcode = program[pc - 1].opcode;                                                                 \
      position = pushed;                                                                               \
      goto push_value;                                                                                 \
    }                                                                                                  \
    const pcVariable* const left = &s[sp - 1];                                                         \
    const pcVariable* const right = &s[pushed];                                                        \
    const double r = (expression);                                                                     \
    AssignNumber(&s[sp - 1], r);                                                                       \
    AssignNumber(&s[sp], 0.0);                                                                         \
    if (sp + 1 > high) high = sp + 1;                                                                  \
    pc += 1;                                                                                           \
    NEXT();                                                                                            \
  }
  QV_PUSH_BINARY(220, L + RIGHT)
  QV_PUSH_BINARY(221, L - RIGHT)
  QV_PUSH_BINARY(222, L * RIGHT)
  QV_PUSH_BINARY(223, Remainder(L, RIGHT))
#undef L
#undef RIGHT
#undef QV_PUSH_PUSH_BINARY
#undef QV_PUSH_PUSH_TEST
#undef QV_PUSH_PUSH_OPERANDS
#undef QV_PUSH_BINARY

// Naming a value for A and the instruction after it in one step; a fault in either leaves the
// program counter where the two alone would.
op_218: {  // then an increment of A
  position = program[pc - 1].opcode == 23 ? uint64_t(operand) : uint64_t(B) + operand;
  SLOT(v, position);
  SetA(v);
  ++pc;
  AssignNumber(A.target, NumberOf(A.target) + 1);
  NEXT();
}
op_219: {  // then A := A + top, the top popped
  position = program[pc - 1].opcode == 23 ? uint64_t(operand) : uint64_t(B) + operand;
  SLOT(v, position);
  SetA(v);
  ++pc;
  NEED(1);
  const double a = NumberOf(A.target);
  const double t = NumberOf(TOP);
  AssignNumber(A.target, a + t);
  POP();
  NEXT();
}
op_224: {  // C := 1, then the indexed read or write that follows
  C = 1;
  const uint8_t access = program[pc].opcode;
  position = access == 15 || access == 16 ? uint64_t(program[pc].operand) : uint64_t(B) + program[pc].operand;
  ++pc;
  if (access == 15 || access == 17) goto indexed_read;
  goto indexed_write;
}
op_225: {  // the index pushed, C := 1, then the indexed read or write
  // Inside a vector that no one else holds, the element is taken without the index on the stack;
  // every other case runs the three steps one by one.
  const uint64_t indexAt = program[pc - 1].opcode == 10 ? uint64_t(operand) : uint64_t(B) + operand;
  const Code& access = program[pc + 1];
  const bool read = access.opcode == 15 || access.opcode == 17;
  const uint64_t targetPosition =
      access.opcode == 15 || access.opcode == 16 ? uint64_t(access.operand) : uint64_t(B) + access.operand;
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
      pc += 2;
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
  pc += 2;
  if (read) goto indexed_read;
  goto indexed_write;
}

// The jump, then the combined test at its target entered directly, as NEXT would enter it.
#define QV_JUMP_TO_TEST(combined, test)  \
  op_##combined : JUMP();                \
  if (pc >= programSize) goto fault;     \
  operand = program[pc].operand;         \
  ++pc;                                  \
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
#define QV_INCREMENT_JUMP_TO_TEST(combined, test)                                          \
  op_##combined : {                                                                          \
    position = program[pc - 1].opcode == 23 ? uint64_t(operand) : uint64_t(B) + operand;     \
    SLOT(v, position);                                                                       \
    SetA(v);                                                                                 \
    AssignNumber(A.target, NumberOf(A.target) + 1);                                          \
    pc += 2;                                                                                 \
    operand = program[pc - 1].operand;                                                       \
    JUMP();                                                                                  \
    if (pc >= programSize) goto fault;                                                       \
    operand = program[pc].operand;                                                           \
    ++pc;                                                                                    \
    goto op_##test;                                                                          \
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
  position = program[pc - 1].opcode == 10 ? uint64_t(operand) : uint64_t(B) + operand;
  const Code& push = program[pc];
  const Code& access = program[pc + 2];
  const uint64_t indexAt = push.opcode == 10 ? uint64_t(push.operand) : uint64_t(B) + push.operand;
  const uint64_t targetPosition = access.opcode == 16 ? uint64_t(access.operand) : uint64_t(B) + access.operand;
  if (position < sp && indexAt < sp && targetPosition < sp && capacity - sp >= 2 && s[position].tag == pcNumber &&
      s[indexAt].tag == pcNumber) {
    pcVariable* v = &s[targetPosition];
    SetA(v);
    pcVectorBlock* block = v->tag == pcVector ? v->vector : nullptr;
    const double x = s[indexAt].number;
    QV_PRIVATE_ELEMENT(element, block, x)
    if (element) {
      AssignValue(element, &s[position]);
      pc += 3;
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
  const uint64_t indexAt = program[pc - 1].opcode == 10 ? uint64_t(operand) : uint64_t(B) + operand;
  const Code& access = program[pc + 1];
  const Code& name = program[pc + 2];
  const uint64_t targetPosition = access.opcode == 15 ? uint64_t(access.operand) : uint64_t(B) + access.operand;
  const uint64_t namePosition = name.opcode == 23 ? uint64_t(name.operand) : uint64_t(B) + name.operand;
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
      pc += 4;
      C = 1;
      if (sp + 1 > high) high = sp + 1;
      NEXT();
    }
    if (element) {
      // A string or vector element: the read pushes its copy, the next steps run alone.
      pc += 2;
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
    const uint64_t pushed = program[pc - 1].opcode == 10 ? uint64_t(operand) : uint64_t(B) + operand;  \
    const Code& name = program[pc + 1];                                                                \
    const uint64_t namePosition = name.opcode == 23 ? uint64_t(name.operand) : uint64_t(B) + name.operand; \
    if (sp == 0 || pushed >= sp || sp == capacity || namePosition >= sp - 1 || s[pushed].tag != pcNumber || \
        s[sp - 1].tag != pcNumber) {                                                                   \
      opcode = program[pc - 1].opcode;                                                                 \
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
    pc += 3;                                                                                           \
    NEXT();                                                                                            \
  }
  QV_PUSH_OPERATOR_NAME_ADD(240, left + right)
  QV_PUSH_OPERATOR_NAME_ADD(241, left - right)
  QV_PUSH_OPERATOR_NAME_ADD(242, left * right)
  QV_PUSH_OPERATOR_NAME_ADD(243, Remainder(left, right))
#undef QV_PUSH_OPERATOR_NAME_ADD

fault:
  SYNC();
  return false;

#undef SYNC
#undef RELOAD
#undef POP
#undef TRUNCATE
#undef SIZE
#undef TOP
#undef SECOND
#undef NEED
#undef SLOT
#undef PUSH_NUMBER
#undef PUSH_COPY
#undef JUMP
#undef NEXT
#undef QV_OPCODES
#undef QV_COMPUTED_GOTO
}
