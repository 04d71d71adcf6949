// Instructions per second of the script stack machine on small programs (a loop with arithmetic,
// recursive Fibonacci, building a vector of number texts, filling and summing an array, the sum of
// i * i mod 7, and more loops of plain instructions). Each program is also run as plain C++ and, where Lua 5.4 is installed, as the same
// Lua function timed in turn with the script, so the figures read as ratios. The sum of i * i mod 7
// is also written in two other orders of the plain instructions, as other compilers emit them: with
// locals and A named before the value added to it, and with the loop test at the bottom and every
// update stored back. Counters: "insn/s" is script instructions executed per second (counted from
// the listings below), items are loop iterations or calls.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "script/rtm.h"
#include "testing/scratch_directory.h"
#include "testing/script_assembler.h"
#include "testing/stack_machine_programs.h"
#include "paired.h"

#ifdef QV_HAVE_LUA
#include <lua.hpp>
#endif

namespace {

constexpr int kLoopCount = 10000;
constexpr int kFibonacci = 20;
constexpr int kRemainderCount = 10000000;

// Instructions per iteration or call, counted from the listing.
constexpr double kLoopInstructions = 14;
constexpr double kFibonacciBaseInstructions = 9;
constexpr double kFibonacciRecursiveInstructions = 23;
constexpr double kTextInstructions = 12;
constexpr double kArrayInstructions = 11 + 12;
constexpr double kRemainderInstructions = 14;



using qv::testing::StackMachineProgram;

class Script {
 public:
  Script() {
    qv::testing::AssembledListing listing = qv::testing::AssembleListing(qv::testing::kStackMachinePrograms);
    std::string path = directory_.File("bench.sx");
    std::ofstream(path, std::ios::binary) << listing.Build();
    if (!listing.ok || !RTMLoadFile(rtm_.get(), path.c_str()))
      std::fprintf(stderr, "script did not load: %s %u\n", listing.error.c_str(), RTMLastErrNo(rtm_.get()));
  }
  double Run(StackMachineProgram function, double n) {
    pcVariable argument, result;
    pcbVariableInitFromDouble(&argument, n);
    pcbVariableInit(&result);
    RTMExecute(rtm_.get(), function, &argument, 1, &result);
    double value = pcbVariableGetDouble(&result);
    pcbVariableDestroyData(&result);
    return value;
  }

 private:
  qv::testing::ScratchDirectory directory_;
  std::unique_ptr<pcRunTimeModule, decltype(&RTMDestroy)> rtm_{RTMCreate(), RTMDestroy};
};

double FibonacciCalls(int n) {
  double a = 1, b = 1;  // calls of fib(0), fib(1)
  for (int i = 2; i <= n; ++i) {
    double c = a + b + 1;
    a = b;
    b = c;
  }
  return b;
}

void SetRates(benchmark::State& state, double items, double instructions) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * items));
  state.counters["insn/s"] = benchmark::Counter(state.iterations() * instructions, benchmark::Counter::kIsRate);
}

void BM_ScriptLoop(benchmark::State& state) {
  Script script;
  for (auto _ : state) benchmark::DoNotOptimize(script.Run(qv::testing::kProgramLoop, kLoopCount));
  SetRates(state, kLoopCount, kLoopCount * kLoopInstructions);
}

void BM_CxxLoop(benchmark::State& state) {
  for (auto _ : state) {
    int n = kLoopCount;
    benchmark::DoNotOptimize(n);
    double total = 0;
    for (int i = 0; i < n; ++i) total += i * 2.0 + 1;
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kLoopCount);
}

void BM_ScriptFibonacci(benchmark::State& state) {
  Script script;
  for (auto _ : state) benchmark::DoNotOptimize(script.Run(qv::testing::kProgramFibonacci, kFibonacci));
  double calls = FibonacciCalls(kFibonacci);
  double baseCalls = (calls + 1) / 2;
  SetRates(state, calls,
           baseCalls * kFibonacciBaseInstructions + (calls - baseCalls) * kFibonacciRecursiveInstructions);
}

double CxxFibonacci(double n) { return n < 2 ? n : CxxFibonacci(n - 1) + CxxFibonacci(n - 2); }

void BM_CxxFibonacci(benchmark::State& state) {
  double n = kFibonacci;
  for (auto _ : state) {
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(CxxFibonacci(n));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * FibonacciCalls(kFibonacci)));
}

void BM_ScriptTexts(benchmark::State& state) {
  Script script;
  for (auto _ : state) script.Run(qv::testing::kProgramTexts, kLoopCount);
  SetRates(state, kLoopCount, kLoopCount * kTextInstructions);
}

void BM_CxxTexts(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> values;
    for (int i = 0; i < kLoopCount; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "%.15g", double(i));
      values.emplace_back(text);
    }
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * kLoopCount);
}

void BM_ScriptArray(benchmark::State& state) {
  Script script;
  for (auto _ : state) benchmark::DoNotOptimize(script.Run(qv::testing::kProgramArray, kLoopCount));
  SetRates(state, kLoopCount, kLoopCount * kArrayInstructions);
}

void BM_CxxArray(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> values;
    for (int i = 0; i < kLoopCount; ++i) values.push_back(i);
    double total = 0;
    for (double v : values) total += v;
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kLoopCount);
}

BENCHMARK(BM_ScriptLoop);
BENCHMARK(BM_CxxLoop);
BENCHMARK(BM_ScriptFibonacci);
BENCHMARK(BM_CxxFibonacci);
BENCHMARK(BM_ScriptTexts);
BENCHMARK(BM_CxxTexts);
BENCHMARK(BM_ScriptArray);
BENCHMARK(BM_CxxArray);

void BM_ScriptRemainderLoop(benchmark::State& state) {
  Script script;
  for (auto _ : state) benchmark::DoNotOptimize(script.Run(qv::testing::kProgramRemainder, kRemainderCount));
  SetRates(state, kRemainderCount, kRemainderCount * kRemainderInstructions);
}
BENCHMARK(BM_ScriptRemainderLoop)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_LUA
// The same algorithms in Lua, called with integer arguments as the scripts count in whole numbers,
// so Lua's loops run on its integers. Each is timed in turn with the script in one benchmark; the
// counter "x_lua" is the script's time over Lua's.
constexpr const char* kLua = R"(
function loop(n) local total = 0 local i = 0 while i < n do total = total + (i * 2 + 1) i = i + 1 end return total end
function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
function texts(n) local values = {} for i = 0, n - 1 do values[i] = tostring(i) end return values end
function array(n) local values = {} for i = 0, n - 1 do values[i] = i end local total = 0 for i = 0, n - 1 do total = total + values[i] end return total end
function modsum(n) local total = 0 local i = 0 while i < n do total = total + (i * i) % 7 i = i + 1 end return total end
function sqmod(n) local total = 0 local i = 0 while i < n do total = (total + i * i) % 1000003 i = i + 1 end return total end
function nested(n) local total = 0 local i = 0 while i < n do local j = 0 repeat total = total + i * j j = j + 1 until j >= 1000 i = i + 1 end return total end
function countdown(n) local total = 0 local k = n while k > 0 do total = total + k % 3 k = k - 1 end return total end
function buckets(n) local v = {} for k = 0, 15 do v[k] = 0 end local i = 0 while i < n do local x = i * 3 local k = x % 16 v[k] = v[k] + x + 1 i = i + 1 end return v[0] end
)";

void AgainstLua(benchmark::State& state, StackMachineProgram function, const char* name, int n, double items) {
  Script script;
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  if (luaL_dostring(lua, kLua) != LUA_OK) state.SkipWithError(lua_tostring(lua, -1));
  qv::bench::RunPaired(
      state, "of_lua", [&] { benchmark::DoNotOptimize(script.Run(function, n)); },
      [&] {
        lua_getglobal(lua, name);
        lua_pushinteger(lua, n);
        lua_call(lua, 1, 1);
        lua_pop(lua, 1);
      });
  const double of_lua = state.counters["of_lua"];
  state.counters.erase("of_lua");
  state.counters["x_lua"] = of_lua > 0 ? 1.0 / of_lua : 0.0;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * items));
  lua_close(lua);
}

void BM_LoopAgainstLua(benchmark::State& state) { AgainstLua(state, qv::testing::kProgramLoop, "loop", kLoopCount, kLoopCount); }
void BM_FibonacciAgainstLua(benchmark::State& state) {
  AgainstLua(state, qv::testing::kProgramFibonacci, "fib", kFibonacci, FibonacciCalls(kFibonacci));
}
void BM_TextsAgainstLua(benchmark::State& state) { AgainstLua(state, qv::testing::kProgramTexts, "texts", kLoopCount, kLoopCount); }
// Also a million elements, where the vector's growth moves blocks of megabytes.
void BM_ArrayAgainstLua(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  AgainstLua(state, qv::testing::kProgramArray, "array", n, n);
}
void BM_RemainderLoopAgainstLua(benchmark::State& state) {
  AgainstLua(state, qv::testing::kProgramRemainder, "modsum", kRemainderCount, kRemainderCount);
}
BENCHMARK(BM_LoopAgainstLua)->UseManualTime();
BENCHMARK(BM_FibonacciAgainstLua)->UseManualTime();
BENCHMARK(BM_TextsAgainstLua)->UseManualTime();
BENCHMARK(BM_ArrayAgainstLua)->Arg(kLoopCount)->Arg(1 << 20)->UseManualTime();
// The remainder loop in the other orders of the listing, against the same Lua function.
void BM_RemainderNamedFirstAgainstLua(benchmark::State& state) {
  AgainstLua(state, qv::testing::kProgramRemainderNamed, "modsum", kRemainderCount, kRemainderCount);
}
void BM_RemainderStoredAgainstLua(benchmark::State& state) {
  AgainstLua(state, qv::testing::kProgramRemainderStored, "modsum", kRemainderCount, kRemainderCount);
}
BENCHMARK(BM_RemainderLoopAgainstLua)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemainderNamedFirstAgainstLua)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemainderStoredAgainstLua)->UseManualTime()->Unit(benchmark::kMillisecond);
// More loops of plain instructions in other orders: a sum of squares with a remainder, nested loops
// with the inner test at the bottom, a while loop counting a local down, and buckets of an array
// element added to and incremented.
void BM_SquaresModuloAgainstLua(benchmark::State& state) {
  AgainstLua(state, qv::testing::kProgramSquaresModulo, "sqmod", kRemainderCount, kRemainderCount);
}
void BM_NestedLoopsAgainstLua(benchmark::State& state) {
  AgainstLua(state, qv::testing::kProgramNested, "nested", kRemainderCount / 1000, kRemainderCount);
}
void BM_CountdownAgainstLua(benchmark::State& state) {
  AgainstLua(state, qv::testing::kProgramCountdown, "countdown", kRemainderCount, kRemainderCount);
}
void BM_BucketsAgainstLua(benchmark::State& state) {
  AgainstLua(state, qv::testing::kProgramBuckets, "buckets", kRemainderCount, kRemainderCount);
}
BENCHMARK(BM_SquaresModuloAgainstLua)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedLoopsAgainstLua)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountdownAgainstLua)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BucketsAgainstLua)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace
