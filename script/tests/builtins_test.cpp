// The built-in table and its dispatcher: empty built-ins, numbers beyond the table, the handle
// lookups of the file and text-file tables, and the math functions 1-21.
#include "script/builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "script/run_time_module.h"
#include "script/tests/test_values.h"
#include "testing/scratch_directory.h"
#include "testing/script_assembler.h"

namespace {

using qv::script::DispatchBuiltIn;
using qv::script::testing::Show;
using qv::script::testing::Value;

using RtmPointer = std::unique_ptr<pcRunTimeModule, decltype(&RTMDestroy)>;

// Calls built-in number with the arguments and returns the result value.
double CallMath(uint16_t number, std::vector<Value> arguments) {
  std::vector<pcVariable> raw;
  for (const Value& argument : arguments) raw.push_back(*argument.get());
  Value result("not yet");
  DispatchBuiltIn(nullptr, number, raw.data(), static_cast<uint32_t>(raw.size()), result.get());
  EXPECT_EQ(result->tag, pcNumber) << number;
  return result->tag == pcNumber ? result->number : std::nan("");
}

TEST(BuiltIns, MathFunctionsCallTheirLibraryFunction) {
  constexpr double pi = std::numbers::pi;
  struct Case {
    uint16_t number;
    std::vector<double> arguments;
    double expected;
  } cases[] = {
      {1, {0.5}, std::acos(0.5)},   {2, {0.5}, std::asin(0.5)},   {3, {2.0}, std::atan(2.0)},
      {4, {1.2}, 2.0},              {5, {1.0}, std::cos(1.0)},    {6, {1.0}, std::cosh(1.0)},
      {7, {1.0}, std::exp(1.0)},    {8, {-2.5}, 2.5},             {9, {1.7}, 1.0},
      {10, {2.0}, std::log(2.0)},   {11, {1000.0}, 3.0},          {12, {1.0}, std::sin(1.0)},
      {13, {1.0}, std::sinh(1.0)},  {14, {-3.0}, 9.0},            {15, {2.0}, std::sqrt(2.0)},
      {16, {1.0}, std::tan(1.0)},   {17, {1.0}, std::tanh(1.0)},  {18, {1.0, -1.0}, 3 * pi / 4},
      {18, {-0.0, -1.0}, -pi},      {19, {3.0, 4.0}, 5.0},        {20, {2.0, 10.0}, 1024.0},
      {20, {9.0, 0.5}, 3.0},        {21, {2.9}, 100.0},           {21, {-1.5}, 0.1},
      {21, {-2.7}, 0.01},           {4, {-0.5}, -0.0},            {9, {-0.5}, -1.0},
      {19, {3.0, 4.0, 99.0}, 5.0},  // further arguments are ignored
  };
  for (const Case& c : cases) {
    std::vector<Value> arguments;
    for (double a : c.arguments) arguments.emplace_back(a);
    double result = CallMath(c.number, arguments);
    EXPECT_EQ(result, c.expected) << "built-in " << c.number << " of " << c.arguments[0];
    EXPECT_EQ(std::signbit(result), std::signbit(c.expected)) << "built-in " << c.number;
  }
}

TEST(BuiltIns, MathArgumentsAreReadAsNumbersAndNotChanged) {
  Value three("3");
  EXPECT_EQ(CallMath(14, {three}), 9.0);
  EXPECT_EQ(Show(three.get()), "\"3\"");
  EXPECT_EQ(CallMath(8, {Value::ArrayOf({Value(-4.0)})}), 0.0);
  EXPECT_EQ(CallMath(8, {Value("abc")}), 0.0);
  EXPECT_EQ(CallMath(15, {Value::FunctionReference(3)}), 0.0);

  // A nested run may pass fewer arguments than a function reads: they read as 0.
  EXPECT_EQ(CallMath(19, {Value(3.0)}), 3.0);
  EXPECT_EQ(CallMath(20, {}), 1.0);
  Value result(5.0);
  DispatchBuiltIn(nullptr, 15, nullptr, 0, result.get());
  EXPECT_EQ(Show(result.get()), "0");
}

TEST(BuiltIns, MathOutsideTheDomainGivesNaNOrInfinity) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(CallMath(10, {Value(0.0)}), -inf);
  EXPECT_TRUE(std::isnan(CallMath(10, {Value(-1.0)})));
  EXPECT_TRUE(std::isnan(CallMath(15, {Value(-1.0)})));
  EXPECT_TRUE(std::isnan(CallMath(1, {Value(2.0)})));
  EXPECT_EQ(CallMath(7, {Value(1000.0)}), inf);
  EXPECT_TRUE(std::isnan(CallMath(20, {Value(-8.0), Value(1.0 / 3)})));
  // Exponents beyond the integer range read as 0.
  EXPECT_EQ(CallMath(21, {Value(std::nan(""))}), 1.0);
  EXPECT_EQ(CallMath(21, {Value(1e300)}), 1.0);
}

// function 0: global := 5, then built-in n with the global as result position and "3" as argument.
std::string ResultIntoGlobal(uint32_t builtIn) {
  qv::testing::AssembledListing listing = qv::testing::AssembleListing(R"(
    .number five 5
    .string three "3"
    .global g
  .function main
    aabs g
    pushabs five
    store
    rabs g
    pushabs three
    setn 1
    ext 0:)" + std::to_string(builtIn) + R"(
    ret 0
  )");
  EXPECT_TRUE(listing.ok) << listing.error;
  return listing.Build();
}

TEST(BuiltIns, EmptyBuiltInsLeaveTheResultPositionAlone) {
  for (uint32_t builtIn : {0u, 30u, 279u}) {
    RtmPointer rtm(RTMCreate(), RTMDestroy);
    ASSERT_TRUE(rtm->LoadBytes(ResultIntoGlobal(builtIn)));
    RTMExecute(rtm.get(), 0, nullptr, 0, nullptr);
    EXPECT_EQ(Show(&rtm->stack[rtm->firstGlobal]), "5") << builtIn;
    EXPECT_EQ(RTMLastErrNo(rtm.get()), 0u);
  }
  RtmPointer rtm(RTMCreate(), RTMDestroy);
  ASSERT_TRUE(rtm->LoadBytes(ResultIntoGlobal(14)));
  RTMExecute(rtm.get(), 0, nullptr, 0, nullptr);
  EXPECT_EQ(Show(&rtm->stack[rtm->firstGlobal]), "9");
}

// Host function 0: runs its first argument (a function value) through a nested run.
void RunArgument(pcRunTimeModule* rtm, uint16_t, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  if (count > 0) RTMCallBack(rtm, arguments[0].function, nullptr, 0, result);
}

TEST(BuiltIns, NumbersBeyondTheTableFromCodeActAsTheEmptyBuiltIn) {
  // Code may push any external reference; one to built-in 999 reaches the dispatcher through a
  // nested run of the host and does nothing.
  qv::testing::AssembledListing listing = qv::testing::AssembleListing(R"(
    .module builtins
    .module HOST 1
  .function main
    push0
    rtop 0
    op 38 0xFFFFFC18        ; ~(0 << 16 | 999)
    setn 1
    ext HOST:0
    aresult
    store
    ret 0
  )");
  ASSERT_TRUE(listing.ok) << listing.error;
  RtmPointer rtm(RTMCreate(), RTMDestroy);
  RTMUserDef(rtm.get(), "HOST", 1, RunArgument);
  ASSERT_TRUE(rtm->LoadBytes(listing.Build()));
  Value result(5.0);
  RTMExecute(rtm.get(), 0, nullptr, 0, result.get());
  EXPECT_EQ(Show(result.get()), "0");  // the host's temporary, untouched
  EXPECT_EQ(RTMLastErrNo(rtm.get()), 0u);
}

TEST(BuiltIns, HandlesNameTableEntriesFromOne) {
  qv::testing::ScratchDirectory scratch;
  RtmPointer rtm(RTMCreate(), RTMDestroy);
  FILE* stream = std::fopen(scratch.File("data.bin").c_str(), "w+b");
  ASSERT_NE(stream, nullptr);
  rtm->files = {{}, {stream, true}};
  EXPECT_EQ(rtm->FileOfHandle(0).stream, nullptr);
  EXPECT_EQ(rtm->FileOfHandle(1).stream, nullptr);  // a closed entry
  EXPECT_EQ(rtm->FileOfHandle(2).stream, stream);
  EXPECT_TRUE(rtm->FileOfHandle(2).text);
  EXPECT_EQ(rtm->FileOfHandle(3).stream, nullptr);

  rtm->textFiles.resize(2);
  rtm->textFiles[1].file = std::make_unique<tTextFile>(scratch.File("a.ini").c_str());
  rtm->textFiles[1].list = std::make_unique<tTextFileList>(*rtm->textFiles[1].file, "");
  for (int32_t handle : {-1, 0, 1, 3}) {
    EXPECT_EQ(rtm->TextFileOfHandle(handle), nullptr) << handle;
    EXPECT_EQ(rtm->TextListOfHandle(handle), nullptr) << handle;
  }
  EXPECT_EQ(rtm->TextFileOfHandle(2), rtm->textFiles[1].file.get());
  EXPECT_EQ(rtm->TextListOfHandle(2), rtm->textFiles[1].list.get());
  // Destroying the object closes the stream and releases the text file (checked by the sanitizers).
}

}  // namespace
