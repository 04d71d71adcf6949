// The script run time's text and vector built-ins in use: building a text in a loop (StrConcat),
// formatting numbers (StrFormat), and VecSort of 10^6 numbers and of 10^5 strings. Each program
// runs as a compiled script, as plain C++ with the same algorithm and, where Lua 5.4 is installed,
// as the same Lua function, so the figures read as ratios (the run time aims at no more than 1.5
// times Lua's time). Items are loop iterations or sorted elements.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "paired.h"
#include "script/rtm.h"
#include "testing/scratch_directory.h"
#include "testing/script_assembler.h"

#ifdef QV_HAVE_LUA
#include <lua.hpp>
#endif

namespace {

// Each step of the build program makes a new text, so the bytes copied grow with the square of
// this count: in the C++ version, 5000 steps copy 2 * (0 + 1 + ... + 4999), about 25 million
// bytes, for a final text of 10,000.
constexpr int kBuildCount = 5000;
constexpr int kFormatCount = 10000;
constexpr int kNumberCount = 1000000;
constexpr int kStringCount = 100000;

// In build and format, rabs pushes the destination before the arguments, and setn counts the
// arguments only: 2 for s and piece, 3 for the format, i and i * 0.5. The globals i and s belong
// to the module rather than to a call, so both functions set i to zero before their loop, and
// build also empties s; without that a second run would go on from the first.
constexpr const char* kListing = R"(
    .number zero 0
    .number half 0.5
    .string empty ""
    .string piece "ab"
    .string numberFormat "%d %.3f"
    .global i
    .global s
  .function build             ; (n) -> s := s followed by "ab", n times
    args 1
    pushabs empty
    popabs s
    pushabs zero
    popabs i
  buildTop:
    pushabs i
    pushloc 0
    lt
    jz buildDone
    rabs s
    pushabs s
    pushabs piece
    setn 2
    ext 0:50
    aabs i
    inca
    jmp buildTop
  buildDone:
    ret 1
  .function format            ; (n) -> s := StrFormat("%d %.3f", i, i * 0.5) for i below n
    args 1
    pushabs zero
    popabs i
  formatTop:
    pushabs i
    pushloc 0
    lt
    jz formatDone
    rabs s
    pushabs numberFormat
    pushabs i
    pushabs i
    pushabs half
    mul
    setn 3
    ext 0:55
    aabs i
    inca
    jmp formatTop
  formatDone:
    ret 1
  .function sort              ; (v) -> VecSort(v)
    args 1
    push0
    rtop 0
    pushloc 0
    setn 1
    ext 0:81
    aresult
    store
    ret 1
)";

// The numbers follow the order of the .function blocks in kListing and go to RTMExecute as they
// stand, so moving or inserting a function there means renumbering here.
enum Function : uint16_t { kBuild = 0, kFormat = 1, kSort = 2 };

// Holds one run time with the listing loaded. Each benchmark makes its own before its timing loop,
// so assembling and loading are not timed.
class Script {
 public:
  explicit Script(benchmark::State& state) {
    qv::testing::AssembledListing listing = qv::testing::AssembleListing(kListing);
    std::string path = directory_.File("bench.sx");
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // RTMLoadFile opens the same path.
    std::ofstream(path, std::ios::binary) << listing.Build();
    // After SkipWithError the benchmark's range-for loop runs no iterations, so no function is
    // called in a module that did not load.
    if (!listing.ok || !RTMLoadFile(rtm_.get(), path.c_str()))
      state.SkipWithError(("script did not load: " + listing.error).c_str());
  }
  // Runs the function with one argument; the result is released.
  void Run(Function function, const pcVariable* argument) {
    pcVariable result;
    // The result is initialised before the call and its data released after it, once per run, so
    // results do not pile up over the iterations. The release is part of the timed work.
    pcbVariableInit(&result);
    RTMExecute(rtm_.get(), function, argument, 1, &result);
    benchmark::DoNotOptimize(result);
    pcbVariableDestroyData(&result);
  }
  void Run(Function function, double n) {
    // The int counts of the benchmarks convert to double and select this overload. A literal 0
    // would not compile, as it converts equally well to the pointer of the other one.
    pcVariable argument;
    pcbVariableInitFromDouble(&argument, n);
    Run(function, &argument);
  }

 private:
  // Declared before rtm_, so it is destroyed after it: the loaded file stays in place for as long
  // as the module exists.
  qv::testing::ScratchDirectory directory_;
  std::unique_ptr<pcRunTimeModule, decltype(&RTMDestroy)> rtm_{RTMCreate(), RTMDestroy};
};

// The same inputs for every implementation.
const std::vector<double>& Numbers() {
  static const std::vector<double> numbers = [] {
    // The fixed seed gives the same sequence in every run, so figures from different runs compare
    // sorts of the same data.
    std::mt19937_64 random(106);
    std::uniform_real_distribution<double> distribution(-1e6, 1e6);
    std::vector<double> v(kNumberCount);
    for (double& x : v) x = distribution(random);
    return v;
  }();
  return numbers;
}

const std::vector<std::string>& Strings() {
  static const std::vector<std::string> strings = [] {
    std::mt19937 random(121);
    std::vector<std::string> v(kStringCount);
    for (std::string& s : v) {
      // Lengths run from 4 to 15: a remainder of 0 gives 4, one of 11 gives 15. Texts this short
      // fit inside std::string itself in the common standard libraries, so copying them for the
      // C++ sort needs no allocation per text.
      size_t length = 4 + random() % 12;
      for (size_t i = 0; i < length; ++i) s.push_back(static_cast<char>('a' + random() % 26));
    }
    return v;
  }();
  return strings;
}

// A script vector value holding the inputs.
class VectorArgument {
 public:
  explicit VectorArgument(const std::vector<double>& numbers) {
    std::vector<pcVariable> items(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) pcbVariableInitFromDouble(&items[i], numbers[i]);
    // The items vector ends with this constructor while value_ lives on, so value_ must not depend
    // on the items' storage.
    pcbVariableInitFromVariableArray(&value_, items.data(), static_cast<uint32_t>(items.size()));
  }
  explicit VectorArgument(const std::vector<std::string>& strings) {
    std::vector<pcVariable> items(strings.size());
    for (size_t i = 0; i < strings.size(); ++i) {
      tbSimpleString* s = tbSimpleStringCreateFromCharArray(strings[i].data(), uint32_t(strings[i].size()));
      pcbVariableInitFromString(&items[i], s);
      // Each holder is released only after the next one is made from it: the string after its
      // item, and the items after the whole vector value. Releasing earlier would hand on a dead
      // value.
      tbSimpleStringDestroy(s);
    }
    pcbVariableInitFromVariableArray(&value_, items.data(), static_cast<uint32_t>(items.size()));
    for (pcVariable& item : items) pcbVariableDestroyData(&item);
  }
  ~VectorArgument() { pcbVariableDestroyData(&value_); }
  // A copy would release the same value a second time in its destructor.
  VectorArgument(const VectorArgument&) = delete;
  VectorArgument& operator=(const VectorArgument&) = delete;
  const pcVariable* get() const { return &value_; }

 private:
  pcVariable value_;
};

void BM_ScriptBuildText(benchmark::State& state) {
  Script script(state);
  for (auto _ : state) script.Run(kBuild, kBuildCount);
  state.SetItemsProcessed(state.iterations() * kBuildCount);
}

void BM_CxxBuildText(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < kBuildCount; ++i) {
      s = s + "ab";  // a new text each time, as the script and Lua build it
      // Makes the text's address visible to the compiler as used, so that no intermediate text can
      // be optimised away.
      benchmark::DoNotOptimize(s.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kBuildCount);
}

void BM_ScriptFormatNumbers(benchmark::State& state) {
  Script script(state);
  for (auto _ : state) script.Run(kFormat, kFormatCount);
  state.SetItemsProcessed(state.iterations() * kFormatCount);
}

void BM_CxxFormatNumbers(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < kFormatCount; ++i) {
      char text[64];
      // The longest text is "9999 4999.500", 13 characters, so the buffer never truncates and n is
      // the length really written. For a truncated text snprintf returns the full length, and
      // assign would then read past the buffer.
      int n = std::snprintf(text, sizeof text, "%d %.3f", i, i * 0.5);
      s.assign(text, static_cast<size_t>(n));
      benchmark::DoNotOptimize(s.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kFormatCount);
}

void BM_ScriptSortNumbers(benchmark::State& state) {
  Script script(state);
  // The script value is built once, before the loop; only the sort calls are timed.
  VectorArgument numbers(Numbers());
  for (auto _ : state) script.Run(kSort, numbers.get());
  state.SetItemsProcessed(state.iterations() * kNumberCount);
}

void BM_CxxSortNumbers(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh copy each time, because sorting in place would leave sorted input for the next
    // iteration. The copy is timed too, as it is in the Lua function.
    std::vector<double> copy = Numbers();
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * kNumberCount);
}

void BM_ScriptSortStrings(benchmark::State& state) {
  Script script(state);
  VectorArgument strings(Strings());
  for (auto _ : state) script.Run(kSort, strings.get());
  state.SetItemsProcessed(state.iterations() * kStringCount);
}

void BM_CxxSortStrings(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> copy = Strings();
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * kStringCount);
}

BENCHMARK(BM_ScriptBuildText);
BENCHMARK(BM_CxxBuildText);
BENCHMARK(BM_ScriptFormatNumbers);
BENCHMARK(BM_CxxFormatNumbers);
BENCHMARK(BM_ScriptSortNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CxxSortNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptSortStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CxxSortStrings)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_LUA
// The counts arrive as floats (lua_pushnumber), but a Lua 5.4 for loop with an integer start and
// step counts in integers, so i suits %d. sort works on a copy made by table.move, since the same
// table is passed again in the next call.
constexpr const char* kLua = R"(
function build(n) local s = "" for i = 0, n - 1 do s = s .. "ab" end return s end
function format(n) local s for i = 0, n - 1 do s = string.format("%d %.3f", i, i * 0.5) end return s end
function sort(v) local copy = table.move(v, 1, #v, 1, {}) table.sort(copy) return copy end
)";

class Lua {
 public:
  explicit Lua(benchmark::State& state) : lua_(luaL_newstate()) {
    luaL_openlibs(lua_);
    if (luaL_dostring(lua_, kLua) != LUA_OK) state.SkipWithError(lua_tostring(lua_, -1));
  }
  ~Lua() { lua_close(lua_); }
  Lua(const Lua&) = delete;
  Lua& operator=(const Lua&) = delete;
  lua_State* get() { return lua_; }

  // Calls the function with the value on top of the stack as its argument (the value is kept).
  void Call(const char* function) {
    // With the argument on top, pushing the function moves it to index -2, from where it is copied
    // as the call's argument. lua_call removes function and copy and leaves one result; popping
    // that puts the argument back on top, so Call can repeat without the stack growing.
    lua_getglobal(lua_, function);
    lua_pushvalue(lua_, -2);
    lua_call(lua_, 1, 1);
    lua_pop(lua_, 1);
  }

 private:
  lua_State* lua_;
};

void BM_LuaBuildText(benchmark::State& state) {
  Lua lua(state);
  // Pushed once for all iterations, since Call leaves it on the stack.
  lua_pushnumber(lua.get(), kBuildCount);
  for (auto _ : state) lua.Call("build");
  state.SetItemsProcessed(state.iterations() * kBuildCount);
}

void BM_LuaFormatNumbers(benchmark::State& state) {
  Lua lua(state);
  lua_pushnumber(lua.get(), kFormatCount);
  for (auto _ : state) lua.Call("format");
  state.SetItemsProcessed(state.iterations() * kFormatCount);
}

void BM_LuaSortNumbers(benchmark::State& state) {
  Lua lua(state);
  // The array part is sized in advance, so filling it does not have to grow the table.
  lua_createtable(lua.get(), kNumberCount, 0);
  for (int i = 0; i < kNumberCount; ++i) {
    lua_pushnumber(lua.get(), Numbers()[i]);
    // The value is on top and the table below it, at -2. lua_rawseti pops the value, which leaves
    // the table on top for the next round and finally for Call. Indices start at 1 without gaps,
    // as #v and table.sort need.
    lua_rawseti(lua.get(), -2, i + 1);
  }
  for (auto _ : state) lua.Call("sort");
  state.SetItemsProcessed(state.iterations() * kNumberCount);
}

void BM_LuaSortStrings(benchmark::State& state) {
  Lua lua(state);
  lua_createtable(lua.get(), kStringCount, 0);
  for (int i = 0; i < kStringCount; ++i) {
    // The length is passed explicitly, and Lua makes its own copy of the characters.
    lua_pushlstring(lua.get(), Strings()[i].data(), Strings()[i].size());
    lua_rawseti(lua.get(), -2, i + 1);
  }
  for (auto _ : state) lua.Call("sort");
  state.SetItemsProcessed(state.iterations() * kStringCount);
}

// The script and Lua timed in turn on the same program (counter "x_lua": the script's time over
// Lua's), at least ten pairs.
template <typename ScriptSide, typename LuaSide>
void PairWithLua(benchmark::State& state, ScriptSide&& script_side, LuaSide&& lua_side, int64_t items) {
  qv::bench::RunPaired(state, "of_lua", script_side, lua_side);
  // The paired run reports Lua's time over the script's; the wanted ratio is the inverse. With 3
  // ms for the script and 2 ms for Lua, of_lua is 0.667 and x_lua 1.5. The first counter is erased
  // so that only one ratio is printed.
  const double of_lua = state.counters["of_lua"];
  state.counters.erase("of_lua");
  // Reading a counter that was not set creates it as 0, so this test also avoids a division by
  // zero after a run without a measurement.
  state.counters["x_lua"] = of_lua > 0 ? 1.0 / of_lua : 0.0;
  state.SetItemsProcessed(state.iterations() * items);
}

void BM_BuildTextAgainstLua(benchmark::State& state) {
  Script script(state);
  Lua lua(state);
  // Lua gets the same count as the script, and it stays on the stack through all pairs.
  lua_pushnumber(lua.get(), kBuildCount);
  PairWithLua(state, [&] { script.Run(kBuild, kBuildCount); }, [&] { lua.Call("build"); }, kBuildCount);
}

void BM_FormatNumbersAgainstLua(benchmark::State& state) {
  Script script(state);
  Lua lua(state);
  lua_pushnumber(lua.get(), kFormatCount);
  PairWithLua(state, [&] { script.Run(kFormat, kFormatCount); }, [&] { lua.Call("format"); }, kFormatCount);
}

void BM_SortNumbersAgainstLua(benchmark::State& state) {
  Script script(state);
  // Both sides are filled from the same Numbers(), before any timing starts.
  VectorArgument numbers(Numbers());
  Lua lua(state);
  lua_createtable(lua.get(), kNumberCount, 0);
  for (int i = 0; i < kNumberCount; ++i) {
    lua_pushnumber(lua.get(), Numbers()[i]);
    lua_rawseti(lua.get(), -2, i + 1);
  }
  PairWithLua(state, [&] { script.Run(kSort, numbers.get()); }, [&] { lua.Call("sort"); }, kNumberCount);
}

void BM_SortStringsAgainstLua(benchmark::State& state) {
  Script script(state);
  VectorArgument strings(Strings());
  Lua lua(state);
  lua_createtable(lua.get(), kStringCount, 0);
  for (int i = 0; i < kStringCount; ++i) {
    lua_pushlstring(lua.get(), Strings()[i].data(), Strings()[i].size());
    lua_rawseti(lua.get(), -2, i + 1);
  }
  PairWithLua(state, [&] { script.Run(kSort, strings.get()); }, [&] { lua.Call("sort"); }, kStringCount);
}

BENCHMARK(BM_BuildTextAgainstLua)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_FormatNumbersAgainstLua)->UseManualTime()->MinTime(0.5);
// The iteration count is fixed for the long sorts, while the two short programs above repeat until
// they reach the minimum time.
BENCHMARK(BM_SortNumbersAgainstLua)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SortStringsAgainstLua)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK(BM_LuaBuildText);
BENCHMARK(BM_LuaFormatNumbers);
BENCHMARK(BM_LuaSortNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaSortStrings)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
