// The stack machine, driven by assembled programs: operators, calls, element walks, nested runs and
// broken code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "script/combined_steps.h"
#include "script/owned_variable.h"
#include "script/run_time_module.h"
#include "script/tests/test_values.h"
#include "testing/script_assembler.h"
#include "testing/stack_machine_programs.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QV_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#define QV_LEAK_CHECK_OFF() __lsan_disable()
#define QV_LEAK_CHECK_ON() __lsan_enable()
#else
#define QV_LEAK_CHECK_OFF()
#define QV_LEAK_CHECK_ON()
#endif

namespace {

using qv::script::testing::Show;
using qv::script::testing::Value;
using qv::testing::ScriptAssembler;
namespace t = qv::testing;

// A run-time object with one loaded script.
class Machine {
 public:
  explicit Machine(const std::string& bytes, const char* host = nullptr, pcUserFunction callback = nullptr) {
    if (host) RTMUserDef(rtm_.get(), host, 10, callback);
    loaded_ = rtm_->LoadBytes(bytes);
  }
  static Machine FromListing(std::string_view listing, const char* host = nullptr, pcUserFunction callback = nullptr) {
    qv::testing::AssembledListing assembled = qv::testing::AssembleListing(listing);
    EXPECT_TRUE(assembled.ok) << assembled.error;
    return Machine(assembled.Build(), host, callback);
  }

  bool loaded() const { return loaded_; }
  pcRunTimeModule* rtm() { return rtm_.get(); }
  uint32_t error() { return RTMLastErrNo(rtm_.get()); }

  // Runs function n and returns its result in readable form.
  std::string Call(uint16_t function, const std::vector<Value>& arguments = {}) {
    std::vector<pcVariable> raw;
    for (const Value& a : arguments) raw.push_back(*a.get());
    Value result;
    EXPECT_TRUE(RTMExecute(rtm_.get(), function, raw.data(), static_cast<uint32_t>(raw.size()), result.get()));
    return Show(result.get());
  }
  // The value of global i in readable form.
  std::string Global(uint32_t i) { return Show(&rtm_->stack[rtm_->firstGlobal + i]); }

 private:
  std::unique_ptr<pcRunTimeModule, decltype(&RTMDestroy)> rtm_{RTMCreate(), RTMDestroy};
  bool loaded_ = false;
};

// function 0: (left, right) -> left op right, computed with one binary opcode. For an opcode that
// only pops, a marker 42 is pushed below the operands: it is the result when both were popped.
std::string BinaryScript(uint16_t opcode) {
  ScriptAssembler a;
  ScriptAssembler::Operand marker = a.AddNumber(42);
  a.BeginFunction();
  a.Emit(t::kArgCheck, 2);
  a.Emit(t::kAResult);
  if (opcode % 2 == 0) a.Emit(t::kPushAbs, marker);
  a.Emit(t::kPushLocal, 0);
  a.Emit(t::kPushLocal, 1);
  a.Emit(opcode);
  a.Emit(t::kStore);
  a.Emit(t::kReturn, 2);
  return a.Build();
}

Value Num(double d) { return Value(d); }
Value Str(const char* s) { return Value(s); }

TEST(StackMachine, BinaryOperators) {
  struct Case {
    uint16_t opcode;
    Value left, right;
    const char* expected;
  } cases[] = {
      {t::kAdd, Str("2"), Num(3), "5"},
      {t::kSub, Num(10), Num(4), "6"},
      {t::kMul, Num(6), Num(7), "42"},
      {t::kDiv, Num(6), Num(3), "2"},
      {t::kDiv, Num(7), Num(0), "inf"},
      {t::kDiv, Num(-7), Num(0), "-inf"},
      {t::kDiv, Num(0), Num(0), "inf"},
      {t::kDiv, Num(-0.0), Num(0), "inf"},
      {t::kDiv, Num(-INFINITY), Num(INFINITY), "-inf"},
      {t::kDiv, Num(1e308), Num(1e-308), "inf"},
      {t::kDiv, Num(-1e308), Num(1e-308), "-inf"},
      {t::kDiv, Num(INFINITY), Num(2), "inf"},
      {t::kMod, Num(-7), Num(3), "-1"},
      {t::kShl, Num(-1), Num(1), "-2"},
      {t::kShl, Num(1), Num(33), "2"},
      {t::kShl, Num(1), Num(31), "-2.14748e+09"},
      {t::kShr, Num(-8), Num(1), "-4"},
      {t::kShr, Num(4294967295.0), Num(4), "-1"},
      {t::kAnd, Num(4294967295.0), Num(1), "1"},
      {t::kAnd, Num(-1), Num(-1), "4.29497e+09"},
      {t::kAnd, Num(NAN), Num(-1), "0"},
      {t::kXor, Num(6), Num(3), "5"},
      {t::kOr, Num(6.9), Num(-0.5), "6"},
      {t::kEq, Num(1), Str("1"), "0"},
      {t::kEq, Str("a"), Str("a"), "1"},
      {t::kNe, Num(1), Str("1"), "1"},
      {t::kLt, Num(1), Str("1"), "1"},
      {t::kGt, Str("b"), Str("a"), "1"},
      {t::kGe, Num(2), Num(2), "1"},
      {t::kLe, Str("b"), Str("a"), "0"},
      {t::kLogAnd, Str("0"), Num(1), "0"},
      {t::kLogAnd, Num(2), Str("3"), "1"},
      {t::kLogOr, Num(0), Str("x"), "0"},
      {t::kLogOr, Num(0), Num(-1), "1"},
  };
  for (Case& c : cases) {
    Machine m(BinaryScript(c.opcode));
    ASSERT_TRUE(m.loaded());
    EXPECT_EQ(m.Call(0, {c.left, c.right}), c.expected)
        << t::OpcodeMnemonic(c.opcode) << " " << Show(c.left.get()) << " " << Show(c.right.get());
    EXPECT_EQ(m.error(), 0u);
  }
  for (uint16_t drop = t::kAddDrop; drop <= t::kLogOrDrop; drop += 2) {
    Machine m(BinaryScript(drop));
    EXPECT_EQ(m.Call(0, {Num(1), Num(2)}), "42") << t::OpcodeMnemonic(drop);
  }
}

// The remainder operators give fmod's result to the bit, whole-numbered operands or not.
TEST(StackMachine, RemainderIsFmodToTheBit) {
  const double pairs[][2] = {
      {7, 3},       {-7, 3},      {7, -3},     {-7, -3},   {6, 3},       {-6, 3},       {-0.0, 5},
      {0, -5},      {5, 0},       {-5, -0.0},  {7, INFINITY}, {INFINITY, 7}, {NAN, 2},    {2, NAN},
      {7.5, 2},     {-7.5, 2},    {1e300, 7},  {9007199254740992.0, 3}, {-9007199254740993.0 * 2, 7},
      {9007199254740991.0, -9007199254740992.0}, {4294967296.0 * 5 + 3, 4294967296.0}, {1, 1e-300},
  };
  for (uint16_t opcode : {t::kMod, t::kAModKeep}) {
    ScriptAssembler a;
    ScriptAssembler::Operand g = a.AddGlobal();
    a.BeginFunction();
    a.Emit(t::kArgCheck, 2);
    if (opcode == t::kMod) {
      a.Emit(t::kAResult);
      a.Emit(t::kPushLocal, 0);
      a.Emit(t::kPushLocal, 1);
      a.Emit(opcode);
      a.Emit(t::kStore);
    } else {
      a.Emit(t::kPushLocal, 0);
      a.Emit(t::kPopAbs, g);
      a.Emit(t::kAAbs, g);
      a.Emit(t::kPushLocal, 1);
      a.Emit(opcode);
      a.Emit(t::kAResult);
      a.Emit(t::kStore);
    }
    a.Emit(t::kReturn, 2);
    Machine m(a.Build());
    ASSERT_TRUE(m.loaded());
    for (const auto& p : pairs) {
      qv::OwnedVariables arguments(2);
      pcbVariableInitFromDouble(&arguments[0], p[0]);
      pcbVariableInitFromDouble(&arguments[1], p[1]);
      qv::OwnedVariable result;
      ASSERT_TRUE(RTMExecute(m.rtm(), 0, arguments.data(), 2, result.get()));
      const double expected = std::fmod(p[0], p[1]);
      const double got = pcbVariableGetDouble(result.get());
      EXPECT_EQ(std::memcmp(&got, &expected, sizeof got) == 0 || (std::isnan(got) && std::isnan(expected)), true)
          << t::OpcodeMnemonic(opcode) << " " << p[0] << " " << p[1] << " gave " << got << " for " << expected;
    }
  }
}

TEST(StackMachine, UnaryOperators) {
  struct Case {
    uint16_t opcode;
    Value operand;
    const char* expected;
  } cases[] = {
      {t::kBitNot, Num(0), "4.29497e+09"}, {t::kBitNot, Num(4294967294.0), "1"},
      {t::kNot, Num(0), "1"},              {t::kNot, Str("a"), "1"},
      {t::kNot, Num(2), "0"},              {t::kPlus, Str("7"), "\"7\""},
      {t::kNeg, Str("3"), "-3"},
  };
  for (Case& c : cases) {
    ScriptAssembler a;
    a.BeginFunction();
    a.Emit(t::kAResult);
    a.Emit(t::kPushLocal, 0);
    a.Emit(c.opcode);
    a.Emit(t::kStore);
    a.Emit(t::kReturn, 1);
    Machine m(a.Build());
    EXPECT_EQ(m.Call(0, {c.operand}), c.expected) << t::OpcodeMnemonic(c.opcode);
  }
}

// function 0: (a, top) -> global 0 := a; A := global 0; push top; opcode; for the keeping opcodes
// global 1 := the value left on top.
TEST(StackMachine, AssignmentsThroughA) {
  struct Case {
    uint16_t opcode;
    double a, top;
    const char* expectedA;
    const char* expectedTop;  // "-": nothing left on top
  } cases[] = {
      {t::kAMod, 7, 3, "1", "-"},      {t::kAModKeep, -7, 3, "-1", "-1"}, {t::kAMul, 6, 7, "42", "-"},
      {t::kAMulKeep, 6, 7, "42", "42"}, {t::kADiv, 1, 0, "inf", "-"},     {t::kAAdd, 2, 3, "5", "-"},
      {t::kASub, 10, 4, "6", "-"},     {t::kAShl, 1, 4, "16", "-"},      {t::kAShrKeep, -16, 2, "-4", "-4"},
      {t::kAAnd, 6, 3, "2", "-"},      {t::kAXor, 6, 3, "5", "-"},       {t::kAOrKeep, 6, 3, "7", "7"},
      {t::kStore, 5, 9, "9", "-"},     {t::kStoreKeep, 5, 9, "9", "9"},
  };
  for (const Case& c : cases) {
    ScriptAssembler a;
    ScriptAssembler::Operand g = a.AddGlobal();
    ScriptAssembler::Operand kept = a.AddGlobal();
    a.BeginFunction();
    a.Emit(t::kPushLocal, 0);
    a.Emit(t::kPopAbs, g);
    a.Emit(t::kAAbs, g);
    a.Emit(t::kPushLocal, 1);
    a.Emit(c.opcode);
    if (std::string(c.expectedTop) != "-") a.Emit(t::kPopAbs, kept);
    a.Emit(t::kReturn, 2);
    Machine m(a.Build());
    m.Call(0, {Num(c.a), Num(c.top)});
    EXPECT_EQ(m.Global(0), c.expectedA) << t::OpcodeMnemonic(c.opcode);
    if (std::string(c.expectedTop) != "-") {
      EXPECT_EQ(m.Global(1), c.expectedTop) << t::OpcodeMnemonic(c.opcode);
    }
    EXPECT_EQ(m.error(), 0u);
    EXPECT_EQ(m.rtm()->stack.size(), m.rtm()->firstFree);
  }
}

TEST(StackMachine, IncrementsAndDecrements) {
  struct Case {
    uint16_t opcode;
    const char* a;
    const char* pushed;  // nullptr: nothing pushed
  } cases[] = {
      {t::kIncA, "6", nullptr},  {t::kIncA2, "6", nullptr},  {t::kIncAPush, "6", "6"}, {t::kPushAInc, "6", "\"5\""},
      {t::kDecA, "4", nullptr},  {t::kDecA2, "4", nullptr},  {t::kDecAPush, "4", "4"}, {t::kPushADec, "4", "\"5\""},
  };
  for (const Case& c : cases) {
    ScriptAssembler a;
    ScriptAssembler::Operand five = a.AddString("5");  // counts by its number value
    ScriptAssembler::Operand g = a.AddGlobal();
    ScriptAssembler::Operand pushed = a.AddGlobal();
    a.BeginFunction();
    a.Emit(t::kPushAbs, five);
    a.Emit(t::kPopAbs, g);
    a.Emit(t::kAAbs, g);
    a.Emit(c.opcode);
    if (c.pushed) a.Emit(t::kPopAbs, pushed);
    a.Emit(t::kReturn);
    Machine m(a.Build());
    m.Call(0);
    EXPECT_EQ(m.Global(0), c.a) << t::OpcodeMnemonic(c.opcode);
    if (c.pushed) {
      EXPECT_EQ(m.Global(1), c.pushed) << t::OpcodeMnemonic(c.opcode);
    }
    EXPECT_EQ(m.rtm()->stack.size(), m.rtm()->firstFree);
  }
}

TEST(StackMachine, ElementWalks) {
  Machine m = Machine::FromListing(R"(
    .number seven 7
    .number three 3
    .number minus -1
    .number huge 5000000000
    .number one 1
    .number two 2
    .number threeAndAHalf 3.5
    .number four 4
    .global g
    .global r
    .global h
  .function readThree          ; g := 7; r := g[3]
    pushabs seven
    popabs g
    pushabs three
    setc 1
    readabs g
    popabs r
    ret 0
  .function readBad            ; g := 7; r := g[-1] and g[5000000000]
    pushabs seven
    popabs g
    pushabs minus
    setc 1
    readabs g
    pushabs huge
    setc 1
    readabs g
    add
    popabs r
    ret 0
  .function writeNested        ; h[2][1] := 7, the top index first
    pushabs seven
    pushabs one
    pushabs two
    setc 2
    writeabs h
    ret 0
  .function writeBad           ; g[-1] := 7 is lost, A names the scratch value
    pushabs seven
    pushabs minus
    setc 1
    writeabs g
    pushabs seven
    pushabs minus
    setc 1
    aeltabs g
    store
    ret 0
  .function append             ; g := 7; g[1], g[2], g[3.5] := 7 one past the end each; r := g[4]
    pushabs seven
    popabs g
    pushabs seven
    pushabs one
    setc 1
    writeabs g
    pushabs seven
    pushabs two
    setc 1
    writeabs g
    pushabs seven
    pushabs threeAndAHalf
    setc 1
    writeabs g
    pushabs four
    setc 1
    readabs g
    popabs r
    ret 0
  .function walkLocal          ; (v) -> v[1] += 5 through A, result v
    args 1
    pushabs one
    setc 1
    aeltloc 0
    pushabs seven
    aadd
    aresult
    pushloc 0
    store
    ret 1
  )");
  ASSERT_TRUE(m.loaded());
  m.Call(0);
  EXPECT_EQ(m.Global(0), "[0, 0, 0, 0]");
  EXPECT_EQ(m.Global(1), "0");
  m.Call(1);
  EXPECT_EQ(m.Global(0), "7");
  EXPECT_EQ(m.Global(1), "0");
  m.Call(2);
  EXPECT_EQ(m.Global(2), "[0, 0, [0, 7]]");
  m.Call(3);
  EXPECT_EQ(m.Global(0), "7");
  EXPECT_EQ(Show(m.rtm()->scratch.get()), "7");
  Value shared = Value::ArrayOf({Num(1), Num(2)});
  // Writing one past the end grows the vector by that element; so does reading there (a 0).
  m.Call(4);
  EXPECT_EQ(m.Global(0), "[0, 7, 7, 7, 0]");  // the number 7 gave way to a vector
  EXPECT_EQ(m.Global(1), "0");
  EXPECT_EQ(m.Call(5, {shared}), "[1, 9]");
  EXPECT_EQ(Show(shared.get()), "[1, 2]");  // the caller's vector is not changed
  EXPECT_EQ(m.error(), 0u);
}

// An index pushed right before a one-index read or write runs as one step where the vector is held
// by no one else; the result, A naming the element and the caller's values are as step by step.
TEST(StackMachine, PushedIndexAccessesAsStepByStep) {
  Machine m = Machine::FromListing(R"(
    .number one 1
    .number two 2
    .global r
  .function writeRead        ; (v, i, x) -> v[i] := x; r := v[i]; then A (that element) += 1; result v
    args 3
    pushloc 2
    pushloc 1
    setc 1
    writeloc 0
    pushloc 1
    setc 1
    readloc 0
    popabs r
    inca
    aresult
    pushloc 0
    store
    ret 3
  .function jumpIn           ; (v) -> r := v[1], the index pushed before a jump onto the setc
    args 1
    pushabs one
    jmp access
    pushabs two
  access:
    setc 1
    readloc 0
    popabs r
    ret 1
  )");
  ASSERT_TRUE(m.loaded());
  Value shared = Value::ArrayOf({Num(1), Str("b"), Num(3)});
  EXPECT_EQ(m.Call(0, {shared, Num(2), Num(7)}), "[1, \"b\", 8]");
  EXPECT_EQ(m.Global(0), "7");
  EXPECT_EQ(Show(shared.get()), "[1, \"b\", 3]") << "the caller's vector is not changed";
  EXPECT_EQ(m.Call(0, {shared, Num(3), Num(4)}), "[1, \"b\", 3, 5]") << "one past the end grows";
  EXPECT_EQ(m.Call(0, {shared, Num(-1), Num(4)}), "[1, \"b\", 3]") << "a bad index names the scratch value";
  EXPECT_EQ(m.Call(0, {Num(5), Num(0), Num(4)}), "[5]") << "a number gives way to a vector";
  m.Call(1, {shared});
  EXPECT_EQ(m.Global(0), "\"b\"");
  EXPECT_EQ(m.error(), 0u);
  EXPECT_EQ(m.rtm()->stack.size(), m.rtm()->firstFree);
}

// A value in a form that tells every number apart to the bit (the sign of zero, NaN).
std::string Exact(const pcVariable* v) {
  switch (v->tag) {
    case pcNumber: {
      char text[64];
      std::snprintf(text, sizeof text, "%a", v->number);
      return text;
    }
    case pcVector: {
      std::string out = "[";
      for (uint32_t i = 0; i < pcbVariableGetSize(v); ++i) out += (i ? ", " : "") + Exact(pcbVariableGetConstElt(v, i));
      return out + "]";
    }
    default:
      return Show(v);
  }
}

// The benchmark's programs, then the loops the combined steps are made for and their edges. Each call
// runs on a machine whose steps are combined and on one that runs every instruction alone; the
// results, the globals (which show where A was left: every function ends with an increment through
// A), the error and the stack must be the same.
std::string CombinedStepListing() {
  std::string listing = std::string(t::kStackMachinePrograms) + R"(
    .number hundred 100
  .function fillLocal        ; (n, v, x) -> v[i] := x for i below n, all locals; result v
    args 3
    pushabs zero
    popabs i
  localTop:
    pushabs i
    pushloc 0
    le
    jz localDone
    pushloc 2
    pushabs i
    setc 1
    writeloc 1
    aabs i
    inca
    jmp localTop
  localDone:
    inca
    aresult
    pushloc 1
    store
    ret 3
  .function selfSum          ; () -> values := values + values[0]
    pushabs zero
    setc 1
    readabs values
    aabs values
    aadd
    inca
    aresult
    pushabs values
    store
    ret 0
  .function squares          ; (n, k, start) -> total := start + i * i mod k + 1 + (2 * i - 1), i below n
    args 3
    pushloc 2
    popabs total
    pushabs zero
    popabs i
  squaresTop:
    pushabs i
    pushloc 0
    lt
    jz squaresDone
    pushabs i
    pushabs i
    mul
    pushloc 1
    mod
    aabs total
    aadd
    pushabs one
    aabs total
    aadd
    pushabs two
    pushabs i
    mul
    pushabs one
    sub
    aabs total
    aadd
    aabs i
    inca
    jmp squaresTop
  squaresDone:
    inca
    aresult
    pushabs total
    store
    ret 3
  .function selfName         ; (a) -> a := a + (1 - a) through local 0, then a product added to its own place
    args 1
    pushloc 0
    neg
    pushabs one
    add
    aloc 0
    aadd
    pushloc 0
    neg
    pushabs two
    mul
    aloc 1
    aadd
    inca
    aresult
    pushloc 0
    store
    ret 1
  .function jumpInto         ; (n) -> i counted to n, entering the loop at its increment
    args 1
    pushabs zero
    popabs i
    aabs i
    jmp intoInc
  intoTop:
    pushabs i
    pushloc 0
    lt
    jz intoDone
    aabs i
  intoInc:
    inca
    jmp intoTop
  intoDone:
    inca
    aresult
    pushabs i
    store
    ret 1
  .function set              ; (v) -> values := v
    args 1
    pushloc 0
    popabs values
    ret 1
  .function compare          ; (x, y) -> the six comparisons as bits, as values and as loop tests
    args 2
    pushabs zero
    popabs total
)";
  const char* comparisons[] = {"eq", "ne", "gt", "lt", "ge", "le"};
  for (const char* op : comparisons) {
    // Each comparison adds a bit as a value (total := total * 2 + (x op y)) and one for each test
    // (total := total * 2, plus 1 when the test's jump is not taken): of the pushed values with a
    // jump on zero and one when it holds, and of values computed before (x unchanged by pos).
    const std::string label = std::string("skip_") + op;
    const std::string twice = "    pushabs total\n    pushabs two\n    mul\n    popabs total\n";
    listing += twice + "    pushloc 0\n    pushloc 1\n    " + op + "\n    aabs total\n    aadd\n";
    const std::string operands[] = {"    pushloc 0\n    pushloc 1\n", "    pushloc 0\n    pos\n    pushloc 1\n"};
    for (int computed = 0; computed < 2; ++computed) {
      for (const char* jump : {"jz", "jnz"}) {
        const std::string skip = label + "_" + jump + std::to_string(computed);
        listing += twice + operands[computed] + "    " + op + "\n    " + jump + " " + skip +
                   "\n    aabs total\n    inca\n  " + skip + ":\n";
      }
    }
  }
  listing += "    aresult\n    pushabs total\n    store\n    ret 2\n";
  // Counting loops with each comparison as the loop test (n op i or i op n), stopped after 100 steps.
  for (const char* op : comparisons) {
    const std::string name = std::string("count_") + op;
    const bool swapped = std::string(op) == "gt" || std::string(op) == "ge";
    listing += "  .function " + name + "   ; (n, start) -> the steps\n    args 2\n    pushloc 1\n    popabs i\n" +
               "    pushabs zero\n    popabs total\n  " + name + "Top:\n" +
               (swapped ? "    pushloc 0\n    pushabs i\n" : "    pushabs i\n    pushloc 0\n") + "    " + op +
               "\n    jz " + name + "Done\n    pushabs total\n    pushabs hundred\n    lt\n    jz " + name +
               "Done\n    aabs total\n    inca\n    aabs i\n    inca\n    jmp " + name + "Top\n  " + name +
               "Done:\n    inca\n    aresult\n    pushabs total\n    store\n    ret 2\n";
  }
  // Results of add, subtract, multiply and remainder stored to a local and a global, of pushed values
  // and of a value computed before; the global first holds y (a text or a vector is given way to).
  listing += "  .function stores   ; (x, y) -> the sum of the stored results\n    args 2\n    locals 1\n"
             "    pushloc 1\n    popabs i\n    pushabs zero\n    popabs total\n";
  for (const char* op : {"add", "sub", "mul", "mod"}) {
    const std::string sum_i = "    pushabs total\n    pushabs i\n    add\n    popabs total\n";
    listing += std::string("    pushloc 0\n    pushloc 1\n    ") + op + "\n    poploc 2\n" +
               "    pushabs total\n    pushloc 2\n    add\n    popabs total\n" +
               "    pushloc 0\n    pos\n    pushloc 1\n    " + op + "\n    popabs i\n" + sum_i +
               "    pushloc 0\n    pushloc 1\n    " + op + "\n    popabs i\n" + sum_i;
  }
  for (const char* op : {"add", "sub", "mul", "mod"})
    listing += std::string("    pushloc 1\n    pushloc 0\n    ") + op + "\n    aabs total\n    aadd\n";
  listing += "    pushloc 1\n    pushloc 0\n    add\n    poploc 0\n    pushloc 0\n    pushabs one\n    sub\n"
             "    poploc 0\n    pushabs total\n    pushloc 0\n    add\n    popabs total\n"
             "    aabs i\n    inca\n    aresult\n    pushabs total\n    store\n    ret 3\n";
  // A text stored through A into a place above the top (A named it before it was dropped), then
  // numbers stored there by the steps that follow: the text is given back.
  listing += "  .function above    ; () -> 3\n    locals 2\n    aloc 1\n    drop\n    drop\n    pusha 1\n"
             "    store\n    pushabs one\n    pushabs two\n    add\n    popabs total\n    aabs i\n    inca\n"
             "    aresult\n    pushabs total\n    store\n    ret 0\n";
  return listing;
}

// Runs the function on a machine whose steps are combined and on one that runs every instruction
// alone: the results, the first globals, the error and the stack must be the same.
void ExpectCombinedAsPlain(Machine& combined, Machine& plain, uint16_t function, const std::vector<Value>& arguments,
                           uint32_t globals) {
  std::string shown;
  for (const Value& a : arguments) shown += Exact(a.get()) + " ";
  SCOPED_TRACE("function " + std::to_string(function) + " of " + shown);
  std::vector<pcVariable> raw;
  for (const Value& a : arguments) raw.push_back(*a.get());
  Value fromCombined, fromPlain;
  const auto count = static_cast<uint32_t>(raw.size());
  EXPECT_TRUE(RTMExecute(combined.rtm(), function, raw.data(), count, fromCombined.get()));
  EXPECT_TRUE(RTMExecute(plain.rtm(), function, raw.data(), count, fromPlain.get()));
  EXPECT_EQ(Exact(fromCombined.get()), Exact(fromPlain.get()));
  for (uint32_t g = 0; g < globals; ++g)
    EXPECT_EQ(Exact(&combined.rtm()->stack[combined.rtm()->firstGlobal + g]),
              Exact(&plain.rtm()->stack[plain.rtm()->firstGlobal + g]))
        << "global " << g;
  EXPECT_EQ(combined.error(), plain.error());
  EXPECT_EQ(combined.rtm()->stack.size(), plain.rtm()->stack.size());
}

TEST(StackMachine, CombinedStepsAsStepByStep) {
  const std::string listing = CombinedStepListing();
  Machine combined = Machine::FromListing(listing);
  Machine plain = Machine::FromListing(listing);
  ASSERT_TRUE(combined.loaded());
  ASSERT_TRUE(plain.loaded());
  qv::script::MarkPlainInstructions(plain.rtm()->code);
  // Every step of the table is taken somewhere in the listing.
  for (const qv::script::CombinedPattern& pattern : qv::script::kCombinedPatterns) {
    bool marked = false;
    for (const qv::script::Code& instruction : combined.rtm()->code) marked = marked || instruction.dispatch == pattern.step;
    EXPECT_TRUE(marked) << "the listing has no " << pattern.name;
  }

  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  // The benchmark's programs come first.
  enum Function : uint16_t {
    kFill = t::kProgramFill, kSum = t::kProgramSum,
    kFillLocal = t::kProgramCount, kSelfSum, kSquares, kSelfName, kJumpInto, kSet, kCompare, kCount
  };
  struct Call {
    uint16_t function;
    std::vector<Value> arguments;
  };
  std::vector<Call> calls = {
      // Growing a number into a vector past its first capacities, then summing it.
      {kFill, {Num(20), Num(0)}},
      {kSum, {Num(20), Num(0.5)}},
      {kSum, {Num(22), Num(0)}},  // one past the end grows by a 0, further on the general walk grows
      {kSelfSum, {}},
      {kFill, {Num(3.5), Value::ArrayOf({Num(9), Num(8)})}},  // shared with the caller: copied first
      {kSum, {Num(4), Str("5")}},                            // a text total counts as its number
      {kFill, {Num(4), Value::ArrayOf({Str("a"), Value::ArrayOf({Num(1)}), Num(3)})}},
      {kFill, {Num(2), Str("text")}},
      {kFill, {Num(-1), Num(7)}},
      {kFillLocal, {Num(3), Value::ArrayOf({Num(1)}), Num(5)}},
      {kFillLocal, {Num(2), Value::ArrayOf({Num(1), Num(2), Num(3)}), Str("x")}},
      {kFillLocal, {Num(2), Num(4), Value::ArrayOf({Num(6)})}},
      {kFill, {Num(3), Value::ArrayOf({Str("a"), Value::ArrayOf({Num(1)}), Num(nan)})}},
      {kSet, {Value::ArrayOf({Num(0), Str("2"), Value::ArrayOf({Num(3)}), Num(-0.0), Num(1)})}},
      {kSum, {Num(6), Num(0)}},  // text and vector elements are pushed as the read pushes them
      {kSet, {Value::ArrayOf({Str("2"), Num(1)})}},
      {kSelfSum, {}},            // a vector added to a text gives way to a number
      {kFill, {Num(2), Value::ArrayOf({Num(1), Num(2), Num(3), Num(4)})}},
      {kSum, {Num(6), Num(0)}},
      {kSquares, {Num(30), Num(7), Num(0)}},
      {kSquares, {Num(5), Num(0), Num(1)}},  // remainder by 0
      {kSquares, {Num(5), Num(-3), Str("2")}},
      {kSquares, {Num(5), Num(nan), Num(0)}},
      {kSquares, {Num(5), Str("4"), Num(0)}},
      {kSquares, {Num(4), Num(2.5), Value::ArrayOf({Num(1)})}},
      {kSelfName, {Num(3)}},
      {kSelfName, {Str("3")}},
      {kSelfName, {Value::ArrayOf({Num(3)})}},
      {kJumpInto, {Num(5)}},
      {kJumpInto, {Num(-2)}},
  };
  const std::vector<std::pair<Value, Value>> pairs = {
      {Num(1), Num(2)},   {Num(2), Num(1)},     {Num(2), Num(2)},         {Num(nan), Num(1)},
      {Num(1), Num(nan)}, {Num(nan), Num(nan)}, {Num(-0.0), Num(0.0)},    {Num(inf), Num(-inf)},
      {Str("a"), Num(1)}, {Str("2"), Str("10")}, {Value::ArrayOf({Num(1)}), Num(1)},
  };
  for (const auto& [x, y] : pairs) calls.push_back({kCompare, {x, y}});
  const std::vector<std::pair<Value, Value>> counts = {
      {Num(5), Num(0)}, {Num(2.5), Num(0)}, {Num(5), Num(4.5)}, {Num(nan), Num(0)}, {Num(-1), Num(0)},
      {Str("3"), Num(0)}, {Num(5), Str("1")}, {Num(0), Num(0)}, {Num(inf), Num(0)}, {Num(3), Num(-2)},
  };
  for (uint16_t test = 0; test < 6; ++test)
    for (const auto& [n, start] : counts) calls.push_back({static_cast<uint16_t>(kCount + test), {n, start}});
  const uint16_t stores = kCount + 6, above = kCount + 7;
  for (const auto& [x, y] : pairs) calls.push_back({stores, {x, y}});
  calls.push_back({stores, {Num(7), Num(0)}});  // remainder by 0
  calls.push_back({stores, {Num(-7.5), Num(2)}});
  calls.push_back({above, {}});

  for (const Call& call : calls) ExpectCombinedAsPlain(combined, plain, call.function, call.arguments, 3);
  EXPECT_EQ(combined.error(), 0u);
}

// The loops of the benchmark, written in the orders compilers emit, run as they run step by step.
TEST(StackMachine, BenchmarkProgramsCombinedAsStepByStep) {
  Machine combined = Machine::FromListing(qv::testing::kStackMachinePrograms);
  Machine plain = Machine::FromListing(qv::testing::kStackMachinePrograms);
  ASSERT_TRUE(combined.loaded());
  ASSERT_TRUE(plain.loaded());
  qv::script::MarkPlainInstructions(plain.rtm()->code);
  for (uint16_t program = t::kProgramLoop; program <= t::kProgramBuckets; ++program)
    for (double n : {0.0, 1.0, 12.5})
      ExpectCombinedAsPlain(combined, plain, program, {Num(n)}, 3);
  EXPECT_EQ(combined.Call(t::kProgramRemainder, {Num(100)}), combined.Call(t::kProgramRemainderStored, {Num(100)}));
  EXPECT_EQ(combined.Call(t::kProgramSquaresModulo, {Num(2000)}), "659008");
  EXPECT_EQ(combined.Call(t::kProgramNested, {Num(2)}), "499500");
  EXPECT_EQ(combined.Call(t::kProgramCountdown, {Num(10)}), "10");
  EXPECT_EQ(combined.Call(t::kProgramBuckets, {Num(32)}), "50");
  EXPECT_EQ(combined.error(), 0u);
}

TEST(StackMachine, CollectingParameter) {
  Machine m = Machine::FromListing(R"(
    .global first
    .global rest
  .function collect
    argsvec 2
    pushloc 0
    popabs first
    pushloc 1
    popabs rest
    ret 2
  .function none
    argsvec 0
    popabs rest
    ret 0
  )");
  ASSERT_TRUE(m.loaded());
  m.Call(0, {Str("a"), Str("b"), Str("c"), Str("d"), Str("e")});
  EXPECT_EQ(m.Global(0), "\"a\"");
  EXPECT_EQ(m.Global(1), "[\"b\", \"c\", \"d\", \"e\"]");
  m.Call(0, {Str("a")});
  EXPECT_EQ(m.Global(0), "\"a\"");
  EXPECT_EQ(m.Global(1), "[]");
  m.Call(0);
  EXPECT_EQ(m.Global(0), "0");
  EXPECT_EQ(m.Global(1), "[]");
  m.Call(1);
  EXPECT_EQ(m.Global(1), "0");
  EXPECT_EQ(m.error(), 0u);
  EXPECT_EQ(m.rtm()->stack.size(), m.rtm()->firstFree);
}

TEST(StackMachine, ArgumentCheckPadsAndCuts) {
  Machine m = Machine::FromListing(R"(
  .function sum          ; (a, b) -> a + b
    args 2
    aresult
    pushloc 0
    pushloc 1
    add
    store
    ret 2
  )");
  EXPECT_EQ(m.Call(0, {Num(1), Num(2)}), "3");
  EXPECT_EQ(m.error(), 0u);
  EXPECT_EQ(m.Call(0, {Num(1), Num(2), Num(3)}), "3");
  EXPECT_EQ(m.error(), 301u);
  EXPECT_EQ(m.Call(0, {Num(5)}), "5");
  EXPECT_EQ(m.rtm()->stack.size(), m.rtm()->firstFree);
}

TEST(StackMachine, ValuesDerivedFromA) {
  struct Case {
    uint32_t operand;
    Value a;
    const char* expected;
  } cases[] = {
      {0, Str("12"), "12"},   {1, Value::ArrayOf({Num(1)}), "\"\""},
      {1, Num(0.5), "\"0.5\""}, {2, Num(3), "[3]"},
      {2, Value::ArrayOf({Num(1)}), "[1]"}, {16, Str("x"), "1"},
      {16, Value::FunctionReference(4), "3"},       {17, Str("abc"), "3"},
      {17, Value::ArrayOf({Num(1), Num(2)}), "2"}, {17, Num(12345), "0"},
      {5, Str("x"), "0"},
  };
  for (Case& c : cases) {
    ScriptAssembler a;
    ScriptAssembler::Operand g = a.AddGlobal();
    a.BeginFunction();
    a.Emit(t::kPushLocal, 0);
    a.Emit(t::kPopAbs, g);
    a.Emit(t::kAAbs, g);
    a.Emit(t::kPushFromA, c.operand);
    a.Emit(t::kAResult);
    a.Emit(t::kStore);
    a.Emit(t::kReturn, 1);
    Machine m(a.Build());
    std::string before = Show(c.a.get());
    EXPECT_EQ(m.Call(0, {c.a}), c.expected) << c.operand << " of " << before;
    EXPECT_EQ(m.Global(0), before);  // A itself is unchanged
  }
}

TEST(StackMachine, JumpsAndTruthTests) {
  // Counts a global down from 5 with every kind of conditional jump, summing into the result.
  Machine m = Machine::FromListing(R"(
    .number five 5
    .number one 1
    .global n
  .function count
    aresult
    pushabs five
    popabs n
  loop:
    aabs n
    jaz done
    pushabs n
    aresult
    aadd
    aabs n
    deca
    jmp loop
  done:
    pushabs n
    jnzkeep wrong
    jzkeep keep
  wrong:
    ret 0
  keep:
    drop
    aabs n
    pushabs n
    jaeq equal
    ret 0
  equal:
    pushabs one
    jane different
    ret 0
  different:
    aresult
    pushabs one
    aadd.k
    jnz last
    ret 0
  last:
    pushabs one
    jz wrong
    aresult
    inca
    ret 0
  )");
  ASSERT_TRUE(m.loaded());
  EXPECT_EQ(m.Call(0), "17");  // 5+4+3+2+1, then two increments
  EXPECT_EQ(m.rtm()->stack.size(), m.rtm()->firstFree);
}

// Two pushes and an operator give the same whether they run as one step or not: a second push
// naming the place the first one filled, a jump into the middle of the three, a text operand.
TEST(StackMachine, PushPushOperatorSequences) {
  Machine m = Machine::FromListing(R"(
    .number two 2
    .number three 3
  .function f
    args 1
    pushloc 0
    pushloc 1
    add
    pushabs two
    jmp inside
    pushabs three
  inside:
    pushabs three
    mul
    pushloc 0
    pushloc 2
    sub
    mul
    add
    aresult
    store
    ret 1
  )");
  ASSERT_TRUE(m.loaded());
  // x + x, then 2 * 3 (the jump skips the first push of three), then 2x + 6 * (x - 6).
  EXPECT_EQ(m.Call(0, {Num(4)}), "-4");
  EXPECT_EQ(m.Call(0, {Str("4")}), "-4");
  EXPECT_EQ(m.error(), 0u);
  EXPECT_EQ(m.rtm()->stack.size(), m.rtm()->firstFree);
}

// A comparison of two pushed values with the jump on zero after it, and the loop steps that name a
// value and then increment it or add the top to it, as a while loop is compiled.
TEST(StackMachine, ComparisonJumpsAndLoopSteps) {
  const std::vector<Value> left = {Num(1), Num(2), Num(2), Num(NAN), Str("b")};
  const std::vector<Value> right = {Num(2), Num(2), Num(1), Num(1), Str("a")};
  const struct {
    const char* mnemonic;
    const char* taken;  // per operand pair: 1 where the comparison holds (no jump)
  } cases[] = {{"eq", "01000"}, {"ne", "10111"}, {"gt", "00111"}, {"lt", "10000"}, {"ge", "01111"}, {"le", "11000"}};
  for (const auto& c : cases) {
    Machine m = Machine::FromListing(std::string(R"(
    .number zero 0
    .number one 1
  .function test
    args 2
    pushloc 0
    pushloc 1
    )") + c.mnemonic + R"(
    jz no
    aresult
    pushabs one
    store
    ret 2
  no:
    aresult
    pushabs zero
    store
    ret 2
  )");
    ASSERT_TRUE(m.loaded());
    for (size_t k = 0; k < left.size(); ++k)
      EXPECT_EQ(m.Call(0, {left[k], right[k]}), std::string(1, c.taken[k])) << c.mnemonic << " pair " << k;
    EXPECT_EQ(m.rtm()->stack.size(), m.rtm()->firstFree);
  }
  // (n) -> the sum of i for i below n, once with globals and once with locals.
  Machine m = Machine::FromListing(R"(
    .number zero 0
    .global i
    .global total
  .function globals
    args 1
    pushabs zero
    popabs i
    pushabs zero
    popabs total
  top:
    pushabs i
    pushloc 0
    lt
    jz done
    pushabs i
    aabs total
    aadd
    aabs i
    inca
    jmp top
  done:
    aresult
    pushabs total
    store
    ret 1
  .function locals
    args 1
    locals 2
  again:
    pushloc 1
    pushloc 0
    lt
    jz finished
    pushloc 1
    aloc 2
    aadd
    aloc 1
    inca
    jmp again
  finished:
    aresult
    pushloc 2
    store
    ret 3
  )");
  ASSERT_TRUE(m.loaded());
  EXPECT_EQ(m.Call(0, {Num(5)}), "10");
  EXPECT_EQ(m.Call(1, {Num(5)}), "10");
  EXPECT_EQ(m.error(), 0u);
  EXPECT_EQ(m.rtm()->stack.size(), m.rtm()->firstFree);
}

TEST(StackMachine, RecursiveCallsBetweenFunctions) {
  Machine m = Machine::FromListing(qv::testing::kStackMachinePrograms);
  ASSERT_TRUE(m.loaded());
  EXPECT_EQ(m.Call(t::kProgramFibonacci, {Num(15)}), "610");
  // The same function through its reference (its entry + 1) in a nested run.
  Value n(10);
  Value result;
  EXPECT_TRUE(RTMCallBack(m.rtm(), m.rtm()->entries[t::kProgramFibonacci] + 1, n.get(), 1, result.get()));
  EXPECT_EQ(Show(result.get()), "55");
  EXPECT_EQ(m.error(), 0u);
  EXPECT_TRUE(m.rtm()->frames.empty());

  Machine references = Machine::FromListing(R"(
  .function first
    ret 0
  .function viaReference     ; the reference of the first function, as a value
    aresult
    pushfn first
    store
    ret 0
  )");
  ASSERT_TRUE(references.loaded());
  EXPECT_EQ(references.Call(1), "fn1");
}

// A host's arguments to a nested run are the run's own copies: whatever the script does to its
// parameters, the host's values keep their kind and content.
TEST(StackMachine, ANestedRunLeavesTheHostsArgumentsAsTheyWere) {
  Machine m = Machine::FromListing(R"(
  .function bump     ; the parameter incremented in place, then returned
    aloc 0
    inca
    rdiscard
    aresult
    pushloc 0
    store
    ret 1
  )");
  ASSERT_TRUE(m.loaded());
  Value text("1");
  Value result;
  EXPECT_TRUE(RTMCallBack(m.rtm(), 1, text.get(), 1, result.get()));
  EXPECT_EQ(Show(result.get()), "2");
  EXPECT_EQ(Show(text.get()), "\"1\"");
}

// A built-in that converts its text arguments does so in the host's own array when the host calls it
// through a nested run; the others leave the host's values alone.
TEST(StackMachine, TextBuiltInsCalledByAHostConvertItsArgumentsInPlace) {
  Machine m = Machine::FromListing(R"(
  .function main
    ret 0
  )");
  ASSERT_TRUE(m.loaded());
  struct Case {
    uint16_t builtin;
    const char* result;
    const char* first;  // the host's first argument afterwards
  } cases[] = {
      {50, "\"120.5\"", "\"12\""},  // StrConcat: both
      {52, "\"\"", "\"12\""},       // StrLeft: a number has length 0, but its text is made
      {58, "49", "\"12\""},           // StrCharCode
      {62, "\"12\"", "\"12\""},     // StrReplace
      {59, "\"\x0C\"", "12"},        // StrFromCharCode reads a number: nothing changes
      {63, "\"21\"", "12"},           // StrReverse reads a text without converting it
  };
  for (const Case& c : cases) {
    Value arguments[3] = {Value(12), Value(0.5), Value(7)};
    Value result;
    EXPECT_TRUE(RTMCallBack(m.rtm(), pcExternalFunctionReference(0, c.builtin), arguments[0].get(), 3, result.get()));
    EXPECT_EQ(Show(result.get()), c.result) << c.builtin;
    EXPECT_EQ(Show(arguments[0].get()), c.first) << c.builtin;
    EXPECT_EQ(Show(arguments[1].get()), c.builtin == 50 || c.builtin == 62 ? "\"0.5\"" : "0.5") << c.builtin;
  }
  EXPECT_EQ(m.error(), 0u);
}

TEST(StackMachine, TooManyNestedCallsAreSkipped) {
  Machine m = Machine::FromListing(R"(
    .global depth
  .function dive
    aabs depth
    inca
    rdiscard
    setn 0
    call dive
    ret 0
  )");
  m.Call(0);
  EXPECT_EQ(m.error(), 302u);
  EXPECT_EQ(m.Global(0), "1000");
  EXPECT_TRUE(m.rtm()->frames.empty());
  EXPECT_EQ(m.rtm()->stack.size(), m.rtm()->firstFree);
}

struct Registers {
  uint32_t PC, B, F, R;
  uint16_t C, N;
  pcVariable* A;
  bool operator==(const Registers&) const = default;
};
Registers Snapshot(pcRunTimeModule* rtm) { return {rtm->PC, rtm->B, rtm->F, rtm->R, rtm->C, rtm->N, rtm->A.target}; }

int gCallbacks = 0;

// Host function 0: (function value, x) -> that function called with x, through a nested run.
void NestingHost(pcRunTimeModule* rtm, uint16_t function, const pcVariable* arguments, uint32_t count,
                 pcVariable* result) {
  ASSERT_EQ(function, 0);
  ASSERT_EQ(count, 2u);
  Registers before = Snapshot(rtm);
  EXPECT_TRUE(RTMCallBack(rtm, arguments[0].function, &arguments[1], 1, result));
  EXPECT_EQ(Snapshot(rtm), before);
  ++gCallbacks;
}

TEST(StackMachine, NestedRunFromAHostFunctionKeepsEveryRegister) {
  Machine m = Machine::FromListing(R"(
    .module builtins
    .module HOST 1
    .number seven 7
    .global out
  .function main
    setc 3
    aabs out
    push0
    rtop 0
    pushfn square
    pushabs seven
    setn 2
    ext HOST:0
    store                    ; A still names out
    ret 0
  .function square           ; (x) -> x * x, with a different C, N, R and A
    args 1
    setc 1
    setn 0
    rdiscard
    aresult
    pushloc 0
    pushloc 0
    mul
    store
    ret 1
  )",
                                   "HOST", NestingHost);
  ASSERT_TRUE(m.loaded()) << m.error();
  gCallbacks = 0;
  m.Call(0);
  EXPECT_EQ(gCallbacks, 1);
  EXPECT_EQ(m.Global(0), "49");
  EXPECT_EQ(m.rtm()->C, 3);
  EXPECT_EQ(m.error(), 0u);
  EXPECT_EQ(m.rtm()->stack.size(), m.rtm()->firstFree);
}

TEST(StackMachine, NestedRunsOfExternalReferences) {
  Machine m = Machine::FromListing(R"(
  .function main
    ret 0
  )");
  Value result(5);
  EXPECT_FALSE(RTMCallBack(m.rtm(), 0, nullptr, 0, result.get()));
  // Module 0 reaches the built-ins even beyond their numbers (nothing happens); other modules
  // must be listed by the script.
  EXPECT_TRUE(RTMCallBack(m.rtm(), pcExternalFunctionReference(0, 0), nullptr, 0, result.get()));
  EXPECT_TRUE(RTMCallBack(m.rtm(), pcExternalFunctionReference(0, 999), nullptr, 0, nullptr));
  EXPECT_FALSE(RTMCallBack(m.rtm(), pcExternalFunctionReference(1, 0), nullptr, 0, result.get()));
  EXPECT_EQ(Show(result.get()), "5");
  EXPECT_EQ(m.error(), 0u);
}

TEST(StackMachine, BrokenCodeEndsTheRunWithError201) {
  struct Case {
    const char* name;
    std::string listing;
  } cases[] = {
      {"jump past the end", "jmp 100"},
      {"jump before the start", "jmp -5"},
      {"call outside the code", "call 999\nret 0"},
      {"fall off the end", "push0"},
      {"loop test jumping before the start", "pushabs g\npushabs g\nne\njz -50"},
      {"comparison jumping past the end", "push0\npush0\nne\njz 100"},
      {"position beyond the stack", "pushabs 5000\nret 0"},
      {"local beyond the stack", "pushloc 70000\nret 0"},
      {"result beyond the stack", "rabs 5000\nsetn 0\next 0:1\nret 0"},
      {"store beyond the stack", "push0\npopabs 4000000000\nret 0"},
      {"A beyond the stack", "aabs 123456\nret 0"},
      {"return drops the stack", "ret 100000"},
      {"locals beyond the storage", "locals 0xFFFFFFFF\nret 0"},
      {"arguments padded beyond the storage", "args 0xFFFFFFF0\nret 0"},
      {"index count beyond the stack", "setc 60000\nreadabs 0\nret 0"},
  };
  for (const Case& c : cases) {
    Machine m = Machine::FromListing(".global g\n.function main\n" + c.listing + "\n");
    ASSERT_TRUE(m.loaded()) << c.name;
    pcRunTimeModule* rtm = m.rtm();
    rtm->PC = 11;
    rtm->B = 22;
    rtm->F = 33;
    Value result(5);
    EXPECT_TRUE(RTMExecute(rtm, 0, nullptr, 0, result.get())) << c.name;
    EXPECT_EQ(m.error(), 201u) << c.name;
    EXPECT_EQ(Show(result.get()), "5") << c.name;
    EXPECT_TRUE(rtm->frames.empty()) << c.name;
    EXPECT_EQ(rtm->stack.size(), rtm->firstFree) << c.name;
    EXPECT_EQ(rtm->PC, 11u);
    EXPECT_EQ(rtm->B, 22u);
    EXPECT_EQ(rtm->F, 33u);
  }

  ScriptAssembler a;
  a.BeginFunction();
  a.Emit(t::kReturn);
  a.SetEntry(0, 7);  // an entry outside the code
  Machine badEntry(a.Build());
  ASSERT_TRUE(badEntry.loaded());
  badEntry.Call(0);
  EXPECT_EQ(badEntry.error(), 201u);
}

TEST(StackMachine, AKeepsAnElementAliveAfterItsVectorIsReplaced) {
  // A names g[0]; g is then overwritten, which would free the element's block; the write through
  // A must land in the old block, not in freed memory.
  Machine m = Machine::FromListing(R"(
    .number zero 0
    .number seven 7
    .global g
  .function main
    pushabs zero
    setc 1
    aeltabs g
    pushabs seven
    popabs g
    pushabs seven
    store
    ret 0
  )");
  m.Call(0);
  EXPECT_EQ(m.Global(0), "7");
  EXPECT_EQ(m.error(), 0u);
}

// Random programs whose jumps and calls only go forward (so every run ends) must end cleanly,
// whatever their operands: no sanitizer report, frames gone, the stack no higher than after loading.
// Multiplications and left shifts are left out so that no index grows into gigabytes of elements.
TEST(StackMachine, RandomProgramsEndCleanly) {
  std::vector<uint16_t> opcodes;
  for (uint16_t op = 0; op <= 38; ++op) opcodes.push_back(op);
  for (uint16_t op = 128; op <= 201; ++op)
    if (op != 138 && op != 139 && op != 148 && op != 149 && op != 170 && op != 171 && op != 176 && op != 177)
      opcodes.push_back(op);
  uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&state](uint32_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state % bound);
  };
  auto small = [&](uint32_t bound) -> uint32_t {
    uint32_t pick = next(40);
    return pick == 0 ? 0xFFFFFFFFu : pick == 1 ? 60000u : next(bound);
  };
  const int kPrograms = 3000;
  const uint32_t kLength = 40;
  // Reference cycles a program may build (a vector holding itself) are never freed: that is how
  // reference counting works, not a fault of the machine.
  QV_LEAK_CHECK_OFF();
  for (int program = 0; program < kPrograms; ++program) {
    ScriptAssembler a;
    for (double d : {-1.0, 0.0, 1.0, 2.5, 7.0}) a.AddNumber(d);
    for (const char* text : {"3", "abc", ""}) a.AddString(text);
    for (int i = 0; i < 3; ++i) a.AddGlobal();
    a.BeginFunction();
    a.Emit(t::kLocals, 8);  // room for the pops of the random code
    int calls = 0;
    for (uint32_t pc = 0; pc < kLength; ++pc) {
      uint16_t op = static_cast<uint16_t>(opcodes[next(static_cast<uint32_t>(opcodes.size()))]);
      if (op == t::kCall && ++calls > 6) op = t::kNop;
      uint32_t operand = 0;
      if (op == t::kJump || (op >= t::kJumpZero && op <= t::kJumpNonZeroKeep))
        operand = next(8);
      else if (op == t::kCall)
        operand = pc + 2 + next(kLength - pc + 1);  // after this call (the prologue comes first)
      else if (op == t::kExternal)
        operand = next(300);
      else if (op == t::kPushFromA)
        operand = std::vector<uint32_t>{0, 1, 2, 16, 17, 5}[next(6)];
      else if (op == t::kLocals || op == t::kArgCheck || op == t::kArgVector)
        operand = next(50) == 0 ? (next(2) ? 0xFFFFFFFFu : 1u << 20) : next(5);
      else if (op == t::kPushLocal || op == t::kPopLocal || op == t::kReadLocal || op == t::kWriteLocal ||
               op == t::kResultLocal || op == t::kALocal || op == t::kAElementLocal || op == t::kSetIndexCount ||
               op == t::kReturn || op == t::kResultTop)
        operand = small(4);
      else if (op >= t::kSetArgCount && op <= t::kPushFunction)
        operand = small(14);
      a.Emit(op, operand);
    }
    a.Emit(t::kReturn, 0);
    Machine m(a.Build());
    if (!m.loaded()) continue;  // e.g. a built-in number beyond the table
    std::vector<Value> arguments{Num(2), Str("x"), Value::ArrayOf({Num(1), Num(2)})};
    m.Call(0, arguments);
    pcRunTimeModule* rtm = m.rtm();
    ASSERT_TRUE(rtm->frames.empty()) << program;
    ASSERT_LE(rtm->stack.size(), rtm->firstFree) << program;
    uint32_t error = m.error();
    ASSERT_TRUE(error == 0 || error == 201 || error == 301 || error == 302) << program << ": " << error;
  }
  QV_LEAK_CHECK_ON();
}

}  // namespace
