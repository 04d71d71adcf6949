// Instructions per second of the script stack machine on small programs (a loop with arithmetic,
// recursive Fibonacci, building a vector of number texts, filling and summing an array, the sum of
// i * i mod 7). Each program is also run as plain C++ and, where Lua 5.4 is installed, as the same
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

constexpr const char* kListing = R"(
    .number zero 0
    .number one 1
    .number two 2
    .number seven 7
    .global i
    .global total
    .global values
  .function loop              ; (n) -> sum of i * 2 + 1 for i below n
    args 1
    pushabs zero
    popabs i
    pushabs zero
    popabs total
  loopTop:
    pushabs i
    pushloc 0
    lt
    jz loopDone
    pushabs i
    pushabs two
    mul
    pushabs one
    add
    aabs total
    aadd
    aabs i
    inca
    jmp loopTop
  loopDone:
    aresult
    pushabs total
    store
    ret 1
  .function fib               ; (n) -> n < 2 ? n : fib(n - 1) + fib(n - 2)
    args 1
    pushloc 0
    pushabs two
    lt
    jz fibRecurse
    aresult
    pushloc 0
    store
    ret 1
  fibRecurse:
    push0
    rtop 0
    pushloc 0
    pushabs one
    sub
    setn 1
    call fib
    push0
    rtop 0
    pushloc 0
    pushabs two
    sub
    setn 1
    call fib
    add
    aresult
    store
    ret 1
  .function texts             ; (n) -> values[i] := the text of i for i below n
    args 1
    pushabs zero
    popabs values
    pushabs zero
    popabs i
  textTop:
    pushabs i
    pushloc 0
    lt
    jz textDone
    aabs i
    pusha 1
    pushabs i
    setc 1
    writeabs values
    aabs i
    inca
    jmp textTop
  textDone:
    ret 1
  .function array             ; (n) -> values[i] := i for i below n, then their sum
    args 1
    pushabs zero
    popabs values
    pushabs zero
    popabs i
  fillTop:
    pushabs i
    pushloc 0
    lt
    jz fillDone
    pushabs i
    pushabs i
    setc 1
    writeabs values
    aabs i
    inca
    jmp fillTop
  fillDone:
    pushabs zero
    popabs i
    pushabs zero
    popabs total
  sumTop:
    pushabs i
    pushloc 0
    lt
    jz sumDone
    pushabs i
    setc 1
    readabs values
    aabs total
    aadd
    aabs i
    inca
    jmp sumTop
  sumDone:
    aresult
    pushabs total
    store
    ret 1
  .function modsum            ; (n) -> sum of i * i mod 7 for i below n
    args 1
    pushabs zero
    popabs i
    pushabs zero
    popabs total
  modTop:
    pushabs i
    pushloc 0
    lt
    jz modDone
    pushabs i
    pushabs i
    mul
    pushabs seven
    mod
    aabs total
    aadd
    aabs i
    inca
    jmp modTop
  modDone:
    aresult
    pushabs total
    store
    ret 1
  .function modnamed          ; the same with locals, A named before the value that goes into it
    args 1                    ; local 0 n, 1 i, 2 total
    locals 2
  namedTop:
    pushloc 1
    pushloc 0
    lt
    jz namedDone
    aloc 2
    pushloc 1
    pushloc 1
    mul
    pushabs seven
    mod
    aadd
    aloc 1
    inca
    jmp namedTop
  namedDone:
    aresult
    pushloc 2
    store
    ret 3
  .function modstored         ; the same with the test at the bottom and every update stored back
    args 1                    ; local 0 n, 1 i, 2 total
    locals 2
    jmp storedTest
  storedTop:
    pushloc 2
    pushloc 1
    pushloc 1
    mul
    pushabs seven
    mod
    add
    poploc 2
    pushloc 1
    pushabs one
    add
    poploc 1
  storedTest:
    pushloc 0
    pushloc 1
    gt
    jnz storedTop
    aresult
    pushloc 2
    store
    ret 3
)";

enum Function : uint16_t {
  kLoop = 0,
  kFib = 1,
  kTexts = 2,
  kArray = 3,
  kRemainder = 4,
  kRemainderNamedFirst = 5,
  kRemainderStored = 6
};

class Script {
 public:
  Script() {
    qv::testing::AssembledListing listing = qv::testing::AssembleListing(kListing);
    std::string path = directory_.File("bench.sx");
    std::ofstream(path, std::ios::binary) << listing.Build();
    if (!listing.ok || !RTMLoadFile(rtm_.get(), path.c_str()))
      std::fprintf(stderr, "script did not load: %s %u\n", listing.error.c_str(), RTMLastErrNo(rtm_.get()));
  }
  double Run(Function function, double n) {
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
  for (auto _ : state) benchmark::DoNotOptimize(script.Run(kLoop, kLoopCount));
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
  for (auto _ : state) benchmark::DoNotOptimize(script.Run(kFib, kFibonacci));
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
  for (auto _ : state) script.Run(kTexts, kLoopCount);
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
  for (auto _ : state) benchmark::DoNotOptimize(script.Run(kArray, kLoopCount));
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
  for (auto _ : state) benchmark::DoNotOptimize(script.Run(kRemainder, kRemainderCount));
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
)";

void AgainstLua(benchmark::State& state, Function function, const char* name, int n, double items) {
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

void BM_LoopAgainstLua(benchmark::State& state) { AgainstLua(state, kLoop, "loop", kLoopCount, kLoopCount); }
void BM_FibonacciAgainstLua(benchmark::State& state) {
  AgainstLua(state, kFib, "fib", kFibonacci, FibonacciCalls(kFibonacci));
}
void BM_TextsAgainstLua(benchmark::State& state) { AgainstLua(state, kTexts, "texts", kLoopCount, kLoopCount); }
// Also a million elements, where the vector's growth moves blocks of megabytes.
void BM_ArrayAgainstLua(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  AgainstLua(state, kArray, "array", n, n);
}
void BM_RemainderLoopAgainstLua(benchmark::State& state) {
  AgainstLua(state, kRemainder, "modsum", kRemainderCount, kRemainderCount);
}
BENCHMARK(BM_LoopAgainstLua)->UseManualTime();
BENCHMARK(BM_FibonacciAgainstLua)->UseManualTime();
BENCHMARK(BM_TextsAgainstLua)->UseManualTime();
BENCHMARK(BM_ArrayAgainstLua)->Arg(kLoopCount)->Arg(1 << 20)->UseManualTime();
// The remainder loop in the other orders of the listing, against the same Lua function.
void BM_RemainderNamedFirstAgainstLua(benchmark::State& state) {
  AgainstLua(state, kRemainderNamedFirst, "modsum", kRemainderCount, kRemainderCount);
}
void BM_RemainderStoredAgainstLua(benchmark::State& state) {
  AgainstLua(state, kRemainderStored, "modsum", kRemainderCount, kRemainderCount);
}
BENCHMARK(BM_RemainderLoopAgainstLua)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemainderNamedFirstAgainstLua)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemainderStoredAgainstLua)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace
