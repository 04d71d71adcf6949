// The stack machine: top-level and nested runs, the opcode handlers, external calls.
//
// Compiled code comes from outside, so every stack position an instruction names is checked
// against the stack, every push against the reserved storage, and every jump and call target
// against the code (once, when the machine makes its steps; a run that leaves the code reaches the
// step behind it). A broken instruction ends the run with error 201 and brings the stack and the
// frames back to where the run started.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/registry.h"
#include "script/combined_steps.h"
#include "script/opcodes.h"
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

// Jumps (by an offset from the next instruction) and accesses whose operand counts from B.
bool IsJump(uint8_t opcode) { return opcode == kJump || (opcode >= kJumpZero && opcode <= kJumpNonZeroKeep); }
bool IsLocalAccess(uint8_t opcode) {
  return opcode == kPushLocal || opcode == kPopLocal || opcode == kReadLocal || opcode == kWriteLocal ||
         opcode == kALocal || opcode == kAElementLocal;
}
bool IsIndexedRead(uint8_t opcode) { return opcode == kReadAbs || opcode == kReadLocal; }

bool Matches(const InstructionMatch& match, const std::vector<Code>& code, size_t at) {
  const Code& instruction = code[at];
  bool found = false;
  for (uint8_t k = 0; k < match.count; ++k) found = found || instruction.opcode == match.opcodes[k];
  if (!found || (match.operandOne && instruction.operand != 1)) return false;
  if (match.jumpsTo == 0) return true;
  // The offset counts from the next instruction, in 32 bits (a jump back wraps around).
  const uint32_t target = static_cast<uint32_t>(at + 1) + instruction.operand;
  return target < code.size() && code[target].dispatch == match.jumpsTo;
}

bool Matches(const CombinedPattern& pattern, const std::vector<Code>& code, size_t at) {
  if (code.size() - at < pattern.length) return false;
  for (uint8_t k = 0; k < pattern.length; ++k)
    if (!Matches(pattern.instructions[k], code, at + k)) return false;
  return true;
}

bool NamesAJumpTarget(const CombinedPattern& pattern) {
  for (uint8_t k = 0; k < pattern.length; ++k)
    if (pattern.instructions[k].jumpsTo != 0) return true;
  return false;
}

}  // namespace

void qv::script::MarkPlainInstructions(std::vector<Code>& code) {
  for (Code& instruction : code) instruction.dispatch = HasHandler(instruction.opcode) ? instruction.opcode : 0;
}

// Each instruction takes the first step of the table whose pattern starts there. The patterns that
// jump to a combined step look at their target's mark, so they are matched in a second pass, once
// every other instruction has its mark (a jump's target never starts one of them).
void qv::script::MarkCombinedInstructions(std::vector<Code>& code) {
  MarkPlainInstructions(code);
  for (const bool jumps : {false, true}) {
    for (size_t i = 0; i < code.size(); ++i) {
      for (const CombinedPattern& pattern : kCombinedPatterns) {
        if (NamesAJumpTarget(pattern) && !jumps) continue;
        if (Matches(pattern, code, i)) {
          code[i].dispatch = pattern.step;
          break;
        }
      }
    }
  }
}

namespace {

// For each dispatch value, the place of its handler in the run loop's list of handler addresses:
// op_nothing first (every opcode without a handler of its own), then the opcodes' handlers in the
// order of QV_OPCODE_HANDLERS (script/opcodes.h), the combined steps' in the order of
// QV_COMBINED_STEPS, and the end of the code.
[[maybe_unused]] constexpr auto kHandlerPlace = [] {
  std::array<uint16_t, kDispatchCount> place{};
  uint16_t next = 1;
#define QV_OPCODE_PLACE(name) place[k##name] = next++;
#define QV_STEP_PLACE(name, ...) place[kStep##name] = next++;
  QV_OPCODE_HANDLERS(QV_OPCODE_PLACE)
  QV_COMBINED_STEPS(QV_STEP_PLACE)
#undef QV_OPCODE_PLACE
#undef QV_STEP_PLACE
  place[kStepEndOfCode] = next;
  return place;
}();

}  // namespace

bool pcRunTimeModule::Run(size_t depth) {
#ifndef QV_COMPUTED_GOTO
#if defined(__GNUC__)
#define QV_COMPUTED_GOTO 1
#else
#define QV_COMPUTED_GOTO 0
#endif
#endif

  const uint32_t programSize = static_cast<uint32_t>(code.size());
#if QV_COMPUTED_GOTO
  // The handlers' addresses, in the order kHandlerPlace gives their places.
  static void* const handlers[] = {
      &&op_nothing,
#define QV_OPCODE_ADDRESS(name) &&op_##name,
#define QV_STEP_ADDRESS(name, ...) &&op_##name,
      QV_OPCODE_HANDLERS(QV_OPCODE_ADDRESS) QV_COMBINED_STEPS(QV_STEP_ADDRESS)
#undef QV_OPCODE_ADDRESS
#undef QV_STEP_ADDRESS
      &&end_of_code};
#endif

  // The steps of the loaded code, made at its first run: each names its handler, and one more step
  // behind the code ends the run, so that running on needs no test of the program counter; jumps,
  // calls and returns test their targets instead.
  if (steps.size() != size_t{programSize} + 1) {
    steps.resize(size_t{programSize} + 1);
    for (uint32_t i = 0; i <= programSize; ++i) {
      const Code instruction = i < programSize ? code[i] : Code{0, 0, kStepEndOfCode};
      steps[i].opcode = instruction.opcode;
      steps[i].operand = instruction.operand;
      steps[i].dispatch = instruction.dispatch;
      steps[i].local = IsLocalAccess(instruction.opcode);
      // A jump's offset counts from the next instruction, in 32 bits; a target outside the code
      // ends the run there, as reaching the step behind the code does.
      if (IsJump(instruction.opcode)) steps[i].operand = i + 1 + instruction.operand;
      if (IsJump(instruction.opcode) || instruction.opcode == kCall)
        steps[i].operand = std::min(steps[i].operand, programSize);
#if QV_COMPUTED_GOTO
      steps[i].handler = handlers[kHandlerPlace[instruction.dispatch]];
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
#define QV_OPCODE_CASE(name) \
  case k##name:              \
    goto op_##name;
#define QV_STEP_CASE(name, ...) \
  case kStep##name:             \
    goto op_##name;
    QV_OPCODE_HANDLERS(QV_OPCODE_CASE)
    QV_COMBINED_STEPS(QV_STEP_CASE)
#undef QV_OPCODE_CASE
#undef QV_STEP_CASE
    case kStepEndOfCode:
      goto end_of_code;
    default:
      goto op_nothing;
  }
#endif

op_nothing:
  NEXT();

op_SetArgCount:
  N = static_cast<uint16_t>(OPERAND);
  NEXT();

op_ArgCheck: {  // argument check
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

op_ArgVector: {  // collecting parameter: the surplus arguments become one vector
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

op_Locals: {  // locals
  const uint32_t operand = OPERAND;
  if (uint64_t(SIZE) + operand > capacity) goto fault;
  for (uint32_t i = 0; i < operand; ++i) PUSH_NUMBER(0.0);
  NEXT();
}

op_Call:  // call script code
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

op_Return: {  // return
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

op_External: {  // external call; the arguments are the top N values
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

op_Jump:
  JUMP();
  NEXT();

op_PushZero:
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
  QV_PUSH(PushAbs, OPERAND)
  QV_PUSH(PushLocal, uint64_t(base) + OPERAND)
#undef QV_PUSH
#define QV_STORE(op, where)  \
  op_##op : {                \
    NEED(1);                 \
    SLOT(v, (where));        \
    AssignValue(v, TOP);     \
    POP();                   \
    NEXT();                  \
  }
  QV_STORE(PopAbs, OPERAND)
  QV_STORE(PopLocal, uint64_t(base) + OPERAND)
#undef QV_STORE
#define QV_GLOBAL_AND_LOCAL(global, local, body) \
  op_##global : position = OPERAND;              \
  goto body;                                     \
  op_##local : position = uint64_t(base) + OPERAND; \
  goto body;
  QV_GLOBAL_AND_LOCAL(ReadAbs, ReadLocal, indexed_read)
  QV_GLOBAL_AND_LOCAL(WriteAbs, WriteLocal, indexed_write)
  QV_GLOBAL_AND_LOCAL(AElementAbs, AElementLocal, name_element)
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

// A names a value (for op_AResult the result slot F).
#define QV_NAME(op, where)   \
  op_##op : {                \
    SLOT(v, (where));        \
    SetA(v);                 \
    NEXT();                  \
  }
  QV_NAME(AAbs, OPERAND)
  QV_NAME(ALocal, uint64_t(base) + OPERAND)
  QV_NAME(AResult, F)
#undef QV_NAME

// A names an element of a value.
name_element: {
  NEED(C);
  SLOT(v, position);
  Walk(v, sp);
  TRUNCATE(SIZE - C);
  NEXT();
}

op_SetIndexCount:
  C = static_cast<uint16_t>(OPERAND);
  NEXT();

op_ResultDiscard:
  R = 1;
  NEXT();
op_ResultAbs:
  R = OPERAND;
  NEXT();
op_ResultLocal:
  R = base + OPERAND;
  NEXT();
op_ResultTop:
  R = SIZE - 1 - OPERAND;
  NEXT();

op_Drop:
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
  QV_TOP_TEST(JumpZero, true, true)
  QV_TOP_TEST(JumpNonZero, false, true)
  QV_TOP_TEST(JumpZeroKeep, true, false)
  QV_TOP_TEST(JumpNonZeroKeep, false, false)
#undef QV_TOP_TEST

op_JumpAZero:
  if (NumberOf(A.target) == 0.0) JUMP();
  NEXT();

op_JumpANonZero:
  if (NumberOf(A.target) != 0.0) JUMP();
  NEXT();

op_JumpAEqual:
  NEED(1);
  if (Compare(A.target, TOP) == 0) {
    JUMP();
    POP();
  }
  NEXT();

op_JumpANotEqual:
  NEED(1);
  if (Compare(A.target, TOP) != 0) {
    JUMP();
    POP();
  }
  NEXT();

op_PushFromA: {  // a value derived from A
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

op_PushFunction:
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
op_IncA:
op_IncA2:
  QV_STEP_A(1);
  NEXT();
op_IncAPush:
  QV_STEP_A(1);
  PUSH_COPY(A.target);
  NEXT();
op_DecA:
op_DecA2:
  QV_STEP_A(-1);
  NEXT();
op_DecAPush:
  QV_STEP_A(-1);
  PUSH_COPY(A.target);
  NEXT();
op_PushAInc:
  PUSH_COPY(A.target);
  QV_STEP_A(1);
  NEXT();
op_PushADec:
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
op_Store:
  NEED(1);
  AssignValue(A.target, TOP);
  POP();
  NOTE_A_ABOVE_TOP();
  NEXT();
op_StoreKeep:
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
  QV_COMPOUND(AMul, AMulKeep, a * t)
  QV_COMPOUND(ADiv, ADivKeep, a / t)
  QV_COMPOUND(AMod, AModKeep, Remainder(a, t))
  QV_COMPOUND(AAdd, AAddKeep, a + t)
  QV_COMPOUND(ASub, ASubKeep, a - t)
  QV_COMPOUND(AShl, AShlKeep, ShiftLeft(a, t))
  QV_COMPOUND(AShr, AShrKeep, ShiftRight(a, t))
  QV_COMPOUND(AAnd, AAndKeep, double(IntBits(a) & IntBits(t)))
  QV_COMPOUND(AXor, AXorKeep, double(IntBits(a) ^ IntBits(t)))
  QV_COMPOUND(AOr, AOrKeep, double(IntBits(a) | IntBits(t)))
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
  QV_UNARY(BitNotDrop, BitNot, double(~IntBits(t)))
  QV_UNARY(NotDrop, Not, t == 0.0 ? 1.0 : 0.0)
  QV_UNARY(NegDrop, Neg, -t)
#undef QV_UNARY
op_PlusDrop:
  NEED(1);
  POP();
  NEXT();
op_Plus:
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
  QV_ARITHMETIC(AddDrop, Add, QV_ADD)
  QV_ARITHMETIC(SubDrop, Sub, QV_SUB)
  QV_ARITHMETIC(MulDrop, Mul, QV_MUL)
  QV_ARITHMETIC(DivDrop, Div, Divide)
  QV_ARITHMETIC(ModDrop, Mod, Remainder)
  QV_ARITHMETIC(ShlDrop, Shl, ShiftLeft)
  QV_ARITHMETIC(ShrDrop, Shr, ShiftRight)
  QV_BINARY(EqDrop, Eq, NumberEqual(a, b) ? 1.0 : 0.0, Compare(left, right) == 0 ? 1.0 : 0.0)
  QV_BINARY(NeDrop, Ne, NumberEqual(a, b) ? 0.0 : 1.0, Compare(left, right) == 0 ? 0.0 : 1.0)
  QV_BINARY(GtDrop, Gt, NumberAbove(a, b) ? 1.0 : 0.0, Compare(left, right) > 0 ? 1.0 : 0.0)
  QV_BINARY(LtDrop, Lt, NumberBelow(a, b) ? 1.0 : 0.0, Compare(left, right) < 0 ? 1.0 : 0.0)
  QV_BINARY(GeDrop, Ge, NumberBelow(a, b) ? 0.0 : 1.0, Compare(left, right) < 0 ? 0.0 : 1.0)
  QV_BINARY(LeDrop, Le, NumberAbove(a, b) ? 0.0 : 1.0, Compare(left, right) > 0 ? 0.0 : 1.0)
  QV_BINARY(AndDrop, And, double(IntBits(a) & IntBits(b)), double(IntBits(L) & IntBits(RIGHT)))
  QV_BINARY(XorDrop, Xor, double(IntBits(a) ^ IntBits(b)), double(IntBits(L) ^ IntBits(RIGHT)))
  QV_BINARY(OrDrop, Or, double(IntBits(a) | IntBits(b)), double(IntBits(L) | IntBits(RIGHT)))
  QV_BINARY(LogAndDrop, LogAnd, (a != 0.0 && b != 0.0) ? 1.0 : 0.0, (L != 0.0 && RIGHT != 0.0) ? 1.0 : 0.0)
  QV_BINARY(LogOrDrop, LogOr, (a != 0.0 || b != 0.0) ? 1.0 : 0.0, (L != 0.0 || RIGHT != 0.0) ? 1.0 : 0.0)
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
  QV_PUSH_PUSH_BINARY(PushPushAdd, a + b)
  QV_PUSH_PUSH_BINARY(PushPushSub, a - b)
  QV_PUSH_PUSH_BINARY(PushPushMul, a * b)
  QV_PUSH_PUSH_BINARY(PushPushMod, Remainder(a, b))
  QV_PUSH_PUSH_BINARY(PushPushEq, NumberEqual(a, b) ? 1.0 : 0.0)
  QV_PUSH_PUSH_BINARY(PushPushNe, NumberEqual(a, b) ? 0.0 : 1.0)
  QV_PUSH_PUSH_BINARY(PushPushGt, NumberAbove(a, b) ? 1.0 : 0.0)
  QV_PUSH_PUSH_BINARY(PushPushLt, NumberBelow(a, b) ? 1.0 : 0.0)
  QV_PUSH_PUSH_BINARY(PushPushGe, NumberBelow(a, b) ? 0.0 : 1.0)
  QV_PUSH_PUSH_BINARY(PushPushLe, NumberAbove(a, b) ? 0.0 : 1.0)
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
  QV_PUSH_PUSH_TEST(PushPushEqJumpZero, false, NumberEqual(a, b))
  QV_PUSH_PUSH_TEST(PushPushNeJumpZero, false, !NumberEqual(a, b))
  QV_PUSH_PUSH_TEST(PushPushGtJumpZero, false, NumberAbove(a, b))
  QV_PUSH_PUSH_TEST(PushPushLtJumpZero, false, NumberBelow(a, b))
  QV_PUSH_PUSH_TEST(PushPushGeJumpZero, false, !NumberBelow(a, b))
  QV_PUSH_PUSH_TEST(PushPushLeJumpZero, false, !NumberAbove(a, b))
  // The same with the jump when the comparison holds.
  QV_PUSH_PUSH_TEST(PushPushEqJumpNonZero, true, NumberEqual(a, b))
  QV_PUSH_PUSH_TEST(PushPushNeJumpNonZero, true, !NumberEqual(a, b))
  QV_PUSH_PUSH_TEST(PushPushGtJumpNonZero, true, NumberAbove(a, b))
  QV_PUSH_PUSH_TEST(PushPushLtJumpNonZero, true, NumberBelow(a, b))
  QV_PUSH_PUSH_TEST(PushPushGeJumpNonZero, true, !NumberBelow(a, b))
  QV_PUSH_PUSH_TEST(PushPushLeJumpNonZero, true, !NumberAbove(a, b))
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
  QV_PUSH_PUSH_OPERATOR_STORE(PushPushAddPop, a + b)
  QV_PUSH_PUSH_OPERATOR_STORE(PushPushSubPop, a - b)
  QV_PUSH_PUSH_OPERATOR_STORE(PushPushMulPop, a * b)
  QV_PUSH_PUSH_OPERATOR_STORE(PushPushModPop, Remainder(a, b))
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
  QV_PUSH_BINARY(PushAdd, a + b)
  QV_PUSH_BINARY(PushSub, a - b)
  QV_PUSH_BINARY(PushMul, a * b)
  QV_PUSH_BINARY(PushMod, Remainder(a, b))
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
  QV_OPERATOR_STORE(AddPop, Add, a + b)
  QV_OPERATOR_STORE(SubPop, Sub, a - b)
  QV_OPERATOR_STORE(MulPop, Mul, a * b)
  QV_OPERATOR_STORE(ModPop, Mod, Remainder(a, b))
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
  QV_COMPARE_JUMP(EqJumpZero, Eq, false, NumberEqual(a, b))
  QV_COMPARE_JUMP(NeJumpZero, Ne, false, !NumberEqual(a, b))
  QV_COMPARE_JUMP(GtJumpZero, Gt, false, NumberAbove(a, b))
  QV_COMPARE_JUMP(LtJumpZero, Lt, false, NumberBelow(a, b))
  QV_COMPARE_JUMP(GeJumpZero, Ge, false, !NumberBelow(a, b))
  QV_COMPARE_JUMP(LeJumpZero, Le, false, !NumberAbove(a, b))
  QV_COMPARE_JUMP(EqJumpNonZero, Eq, true, NumberEqual(a, b))
  QV_COMPARE_JUMP(NeJumpNonZero, Ne, true, !NumberEqual(a, b))
  QV_COMPARE_JUMP(GtJumpNonZero, Gt, true, NumberAbove(a, b))
  QV_COMPARE_JUMP(LtJumpNonZero, Lt, true, NumberBelow(a, b))
  QV_COMPARE_JUMP(GeJumpNonZero, Ge, true, !NumberBelow(a, b))
  QV_COMPARE_JUMP(LeJumpNonZero, Le, true, !NumberAbove(a, b))
#undef QV_COMPARE_JUMP

// Naming a value for A and the instruction after it in one step; a fault in either leaves the
// program counter where the two alone would.
op_NameIncA: {  // then an increment of A
  SLOT(v, QV_PLACE(ip[-1]));
  SetA(v);
  ++ip;
  QV_STEP_A(1);
  NEXT();
}
op_NameAAdd: {  // then A := A + top, the top popped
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
op_OneIndexAccess: {  // C := 1, then the indexed read or write that follows
  C = 1;
  const uint8_t access = ip[0].opcode;
  position = QV_PLACE(ip[0]);
  ++ip;
  if (IsIndexedRead(access)) goto indexed_read;
  goto indexed_write;
}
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

op_PushOneIndexAccess: {  // the index pushed, C := 1, then the indexed read or write
  // Inside a vector that no one else holds, the element is taken without the index on the stack;
  // every other case runs the three steps one by one.
  const uint64_t indexAt = QV_PLACE(ip[-1]);
  const Step& access = ip[1];
  const bool read = IsIndexedRead(access.opcode);
  const uint64_t targetPosition = QV_PLACE(access);
  SLOT(index, indexAt);
  if (targetPosition < sp && sp < capacity && (read || sp >= 1) && index->tag == pcNumber) {
    pcVariable* v = &s[targetPosition];
    SetA(v);
    pcVectorBlock* block = v->tag == pcVector ? v->vector : nullptr;
    const double x = index->number;
    QV_PRIVATE_ELEMENT(element, block, x)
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
  QV_JUMP_TO_TEST(JumpToPushPushEqJumpZero, PushPushEqJumpZero)
  QV_JUMP_TO_TEST(JumpToPushPushNeJumpZero, PushPushNeJumpZero)
  QV_JUMP_TO_TEST(JumpToPushPushGtJumpZero, PushPushGtJumpZero)
  QV_JUMP_TO_TEST(JumpToPushPushLtJumpZero, PushPushLtJumpZero)
  QV_JUMP_TO_TEST(JumpToPushPushGeJumpZero, PushPushGeJumpZero)
  QV_JUMP_TO_TEST(JumpToPushPushLeJumpZero, PushPushLeJumpZero)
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
  QV_INCREMENT_JUMP_TO_TEST(NameIncAJumpToPushPushEqJumpZero, PushPushEqJumpZero)
  QV_INCREMENT_JUMP_TO_TEST(NameIncAJumpToPushPushNeJumpZero, PushPushNeJumpZero)
  QV_INCREMENT_JUMP_TO_TEST(NameIncAJumpToPushPushGtJumpZero, PushPushGtJumpZero)
  QV_INCREMENT_JUMP_TO_TEST(NameIncAJumpToPushPushLtJumpZero, PushPushLtJumpZero)
  QV_INCREMENT_JUMP_TO_TEST(NameIncAJumpToPushPushGeJumpZero, PushPushGeJumpZero)
  QV_INCREMENT_JUMP_TO_TEST(NameIncAJumpToPushPushLeJumpZero, PushPushLeJumpZero)
#undef QV_INCREMENT_JUMP_TO_TEST

op_PushPushOneIndexWrite: {  // a number pushed, then stored through the pushed index: v[i] := x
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

op_PushOneIndexReadNameAAdd: {  // the pushed-index read, then naming a value and adding the element to it: t := t + v[i]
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
  goto op_PushOneIndexAccess;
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
  QV_PUSH_OPERATOR_NAME_ADD(PushAddNameAAdd, left + right)
  QV_PUSH_OPERATOR_NAME_ADD(PushSubNameAAdd, left - right)
  QV_PUSH_OPERATOR_NAME_ADD(PushMulNameAAdd, left * right)
  QV_PUSH_OPERATOR_NAME_ADD(PushModNameAAdd, Remainder(left, right))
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
#undef QV_COMPUTED_GOTO
}
