// The machine's instructions by name: one opcode byte each (the loader refuses opcode words above
// 255). Opcodes 1 to 38 and 128 to 201 have handlers; every other opcode does nothing. The global
// forms of the value accesses take a stack position as their operand, the local forms a position
// above the argument base B. Of the operator pairs, the "Drop" form only pops its operands (the
// result is not needed) and the other leaves its result on the stack; of the compound assignments
// through A, the "Keep" form also leaves a copy of the new A on top.
#pragma once

#include <cstdint>

namespace qv::script {

// The opcodes with handlers of their own, in the order of their values: one list from 1 on, one from
// 128 on. The enumeration below and the stack machine's handlers (op_<name>, one for each opcode of
// the lists, in their order) are both made from these lists: an opcode added here does not compile
// without its handler, and a handler does not compile without its opcode.
#define QV_OPCODES_FROM_1(X)                                                                        \
  X(SetArgCount)      /* N := operand */                                                            \
  X(ArgCheck)         /* pads or cuts the arguments to operand (error 301 when they differ) */      \
  X(ArgVector)        /* the surplus arguments from the operand-th on become one vector */          \
  X(Locals)           /* pushes operand values 0.0 */                                               \
  X(Call)             /* calls script code at the operand */                                        \
  X(Return)           /* drops operand values and returns to the caller */                          \
  X(External)         /* calls external function operand (module << 16 | function) */              \
  X(Jump)             /* jumps by the operand from the next instruction */                          \
  X(PushZero)                                                                                       \
  X(PushAbs)          /* pushes a copy of stack[operand] */                                         \
  X(PopAbs)           /* stack[operand] := top; pop */                                              \
  X(PushLocal) X(PopLocal)                                                                          \
  X(SetIndexCount)    /* C := operand */                                                            \
  X(ReadAbs)          /* pushes element (the C indexes) of stack[operand] */                        \
  X(WriteAbs)         /* element of stack[operand] := the value below the C indexes */              \
  X(ReadLocal) X(WriteLocal)                                                                        \
  X(ResultDiscard)    /* R := 1 */                                                                  \
  X(ResultAbs)        /* R := operand */                                                            \
  X(ResultLocal)      /* R := B + operand */                                                        \
  X(ResultTop)        /* R := stack size - 1 - operand */                                           \
  X(AAbs)             /* A := stack[operand] */                                                     \
  X(ALocal)                                                                                         \
  X(AElementAbs)      /* A := element (the C indexes) of stack[operand] */                          \
  X(AElementLocal)                                                                                  \
  X(AResult)          /* A := stack[F] */                                                           \
  X(Drop)                                                                                           \
  X(JumpZero)         /* jumps when num(top) is 0; pops */                                          \
  X(JumpNonZero)                                                                                    \
  X(JumpAZero)        /* jumps when num(A) is 0 */                                                  \
  X(JumpANonZero)                                                                                   \
  X(JumpAEqual)       /* jumps and pops when A equals top */                                        \
  X(JumpANotEqual)                                                                                  \
  X(JumpZeroKeep)     /* jumps when num(top) is 0, without the pop */                               \
  X(JumpNonZeroKeep)                                                                                \
  X(PushFromA)        /* pushes a value derived from A (number, text, vector, type, length) */      \
  X(PushFunction)     /* pushes the function reference operand */

#define QV_OPCODES_FROM_128(X)                                                                      \
  X(IncA)             /* A := num(A) + 1 */                                                         \
  X(IncAPush) X(DecA) X(DecAPush) X(IncA2) X(PushAInc) X(DecA2) X(PushADec)                         \
  X(Store)            /* A := top; pop */                                                           \
  X(StoreKeep) X(AMul) X(AMulKeep) X(ADiv) X(ADivKeep) X(AMod) X(AModKeep) X(AAdd) X(AAddKeep)      \
  X(ASub) X(ASubKeep) X(AShl) X(AShlKeep) X(AShr) X(AShrKeep) X(AAnd) X(AAndKeep) X(AXor)           \
  X(AXorKeep) X(AOr) X(AOrKeep) X(BitNotDrop) X(BitNot) X(NotDrop) X(Not) X(PlusDrop) X(Plus)       \
  X(NegDrop) X(Neg) X(AddDrop) X(Add) X(SubDrop) X(Sub) X(MulDrop) X(Mul) X(DivDrop) X(Div)         \
  X(ModDrop) X(Mod) X(ShlDrop) X(Shl) X(ShrDrop) X(Shr) X(EqDrop) X(Eq) X(NeDrop) X(Ne) X(GtDrop)   \
  X(Gt) X(LtDrop) X(Lt) X(GeDrop) X(Ge) X(LeDrop) X(Le) X(AndDrop) X(And) X(XorDrop) X(Xor)         \
  X(OrDrop) X(Or) X(LogAndDrop) X(LogAnd) X(LogOrDrop) X(LogOr)

// Every opcode with a handler.
#define QV_OPCODE_HANDLERS(X) QV_OPCODES_FROM_1(X) QV_OPCODES_FROM_128(X)

enum Opcode : uint8_t {
  kNop = 0,
#define QV_OPCODE_ENUM(name) k##name,
  QV_OPCODES_FROM_1(QV_OPCODE_ENUM)
  kBeforeOpcodesFrom128 = 127,
  QV_OPCODES_FROM_128(QV_OPCODE_ENUM)
#undef QV_OPCODE_ENUM
};

#define QV_OPCODE_COUNT(name) +1
static_assert(0 QV_OPCODES_FROM_1(QV_OPCODE_COUNT) < 128,
              "the opcodes from 1 on run into those from 128 on");
#undef QV_OPCODE_COUNT

// Whether the opcode has a handler; all others do nothing.
constexpr bool HasHandler(uint32_t opcode) {
  switch (opcode) {
#define QV_OPCODE_CASE(name) case k##name:
    QV_OPCODE_HANDLERS(QV_OPCODE_CASE)
#undef QV_OPCODE_CASE
      return true;
    default:
      return false;
  }
}

}  // namespace qv::script
