// Loading compiled scripts: load errors of crafted and damaged files, string lists, byte planes,
// the stack after loading and the binding of the host module.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/byte_order.h"
#include "script/run_time_module.h"
#include "script/script_file.h"
#include "testing/allocation_peak.h"
#include "testing/script_assembler.h"

namespace {

using namespace std::string_literals;
using qv::script::Code;
using qv::testing::ScriptAssembler;
namespace t = qv::testing;

// Owns one run time object for a test case. Load reports through the return value of LoadBytes,
// because the error number is sticky and could stem from an earlier call.
struct Rtm {
  std::unique_ptr<pcRunTimeModule, decltype(&RTMDestroy)> rtm{RTMCreate(), RTMDestroy};
  pcRunTimeModule* operator->() { return rtm.get(); }
  pcRunTimeModule* get() { return rtm.get(); }
  // Loads bytes and returns 0 or the error number.
  uint32_t Load(const std::string& bytes) { return rtm->LoadBytes(bytes) ? 0 : rtm->errorNumber; }
};

// Works on its own copy, so one good script can serve many damaged variants. The four bytes from
// the offset on must lie inside the string.
std::string With32(std::string bytes, size_t at, uint32_t value) {
  qv::StoreLE32(bytes.data() + at, value);
  return bytes;
}
std::string With16(std::string bytes, size_t at, uint16_t value) {
  qv::StoreLE16(bytes.data() + at, value);
  return bytes;
}

// A small valid script: two functions, a number, a string, a global.
ScriptAssembler SmallScript() {
  // Returned unbuilt, so that a test can append to it; further instructions then belong to the
  // second function.
  ScriptAssembler a;
  a.AddModule("builtins");
  a.AddNumber(2.5);
  a.AddString("text");
  a.AddGlobal();
  a.BeginFunction();
  a.Emit(t::kPushZero);
  a.Emit(t::kReturn, 1);
  a.BeginFunction();
  // 286 is the highest built-in number the loader accepts; 287 is refused with 219 in the cases
  // below.
  a.Emit(t::kExternal, ScriptAssembler::External(0, 286));
  a.Emit(t::kReturn);
  return a;
}

TEST(ScriptLoader, CraftedFilesGiveTheirLoadErrors) {
  // Build fills this with the offset of each section, so that the cases can patch or cut the file
  // at a named place instead of a counted one.
  ScriptAssembler::Layout at;
  const std::string good = SmallScript().Build({}, &at);
  ScriptAssembler noCode;
  noCode.BeginFunction();
  ScriptAssembler::Options planes;
  planes.compression = 1;
  ScriptAssembler::Layout planeAt;
  const std::string packed = SmallScript().Build(planes, &planeAt);

  ScriptAssembler badOpcode = SmallScript();
  // One more than fits in a single byte. The opcode is stored as a 16-bit word, so the file can
  // carry the value and the loader has to reject it.
  badOpcode.Emit(256);
  ScriptAssembler builtIn287 = SmallScript();
  builtIn287.Emit(t::kExternal, ScriptAssembler::External(0, 287));
  ScriptAssembler noModules;
  noModules.BeginFunction();
  noModules.Emit(t::kExternal, ScriptAssembler::External(0, 286));  // module 0 still reaches the built-ins
  ScriptAssembler module1WithoutList = noModules;
  module1WithoutList.Emit(t::kExternal, ScriptAssembler::External(1, 0));

  ScriptAssembler::Options badStringFormat;
  badStringFormat.stringFormat = 0x0103;
  ScriptAssembler::Options badModuleFormat;
  badModuleFormat.moduleFormat = 0x0301;
  ScriptAssembler::Options version1;
  version1.version = 1;

  // Some rows fix the order of the checks: a huge instruction count with compression 2 gives 210,
  // so the compression word is judged before the code size. String lengths start at offset 6 of
  // their list, after a 4-byte count and a 2-byte format. The packed block takes 6 bytes for each
  // of the 4 instructions, 24 in all, so 25 leading zeros are one too many.
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t error;
  } cases[] = {
      {"valid", good, 0},
      {"trailing bytes ignored", good + "junk", 0},
      {"empty file", "", 202},
      {"three bytes", good.substr(0, 3), 202},
      {"wrong magic", "kQ\xFD" + good.substr(3), 202},
      {"version 1", SmallScript().Build(version1), 203},
      {"no functions", With32(good, at.functionCount, 0), 205},
      {"entry table short", good.substr(0, at.entries + 2), 204},
      {"function count beyond the file", With32(good, at.functionCount, 0xFFFFFFFF), 204},
      {"module format", SmallScript().Build(badModuleFormat), 206},
      {"module count beyond the file", With32(good, at.modules, 0x40000000), 206},
      {"need count short", good.substr(0, at.moduleNeeds + 3), 204},
      {"number list short", good.substr(0, at.numbers + 8), 207},
      {"number count beyond the file", With32(good, at.numbers, 0x7FFFFFFF), 207},
      {"string format", SmallScript().Build(badStringFormat), 208},
      {"string length beyond the file", With32(good, at.strings + 6, 0xFFFFFFF0), 208},
      {"global count short", good.substr(0, at.globalCount + 2), 204},
      {"instruction count 0", With32(good, at.instructionCount, 0), 204},
      {"compression 2", With16(good, at.compression, 2), 210},
      {"compression word short", good.substr(0, at.compression + 1), 204},
      {"code short", good.substr(0, at.end - 1), 204},
      {"instruction count beyond the file", With32(good, at.instructionCount, 0x10000), 204},
      {"huge instruction count beyond the file", With32(good, at.instructionCount, 0xFFFFFFFF), 204},
      {"huge instruction count, compression 2",
       With16(With32(good, at.instructionCount, 0xFFFFFFFF), at.compression, 2), 210},
      {"leading zeros beyond the block", With32(packed, planeAt.code + 4, 6 * 4 + 1), 211},
      {"planes short", packed.substr(0, planeAt.end - 1), 204},
      {"plane header short", packed.substr(0, planeAt.code + 6), 204},
      {"absurd instruction count", With32(With32(packed, planeAt.instructionCount, 0xFFFFFFFF), planeAt.code + 4, 0), 100},
      {"opcode word above 255", badOpcode.Build(), 218},
      {"built-in 287", builtIn287.Build(), 219},
      {"empty module list", noModules.Build(), 0},
      {"module 1 without a module list", module1WithoutList.Build(), 220},
  };
  for (const Case& c : cases) {
    Rtm rtm;
    // A mismatch prints the disassembled bytes along with the name of the case.
    EXPECT_EQ(rtm.Load(c.bytes), c.error) << c.name << "\n" << qv::testing::DisassembleScript(c.bytes);
  }
}

// A string count raised to what a 64 MB file allows: the list takes memory only for the strings it
// really reads before the file proves wrong, never for the count's strings ahead.
TEST(ScriptLoader, AStringCountRaisedToTheFileSizeTakesNoMemoryAhead) {
  if (!qv::testing::AllocationPeak::Available()) GTEST_SKIP() << "no allocation hooks in this build";
  ScriptAssembler::Layout at;
  const std::string good = SmallScript().Build({}, &at);
  // Fills the file up to exactly 64 MB. The 0xFF bytes behind the real content cannot form a valid
  // list, so parsing must stop with an error.
  std::string bytes = good + std::string((size_t{64} << 20) - good.size(), '\xFF');
  // One string for every 8 bytes left in the file, just under 8,388,608 strings.
  const auto count = static_cast<uint32_t>((bytes.size() - at.strings) / 8);
  bytes = With32(std::move(bytes), at.strings, count);
  qv::script::CompiledScript script;
  // Created after the file bytes, which would by themselves exceed the bound below.
  qv::testing::AllocationPeak allocation;
  EXPECT_EQ(qv::script::ParseCompiledScript(bytes, script), qv::script::kErrorStringList);
  // Reserving even 8 bytes for each counted string would take about 64 MB, four times the 16 MB
  // allowed here.
  EXPECT_LT(allocation.Bytes(), (uint64_t{16} << 20) + 2 * good.size());
}

TEST(ScriptLoader, UnknownModuleNumberIsRefusedAfterBinding) {
  ScriptAssembler a;
  a.AddModule("builtins");
  a.AddModule("HOST", 2);
  a.BeginFunction();
  a.Emit(t::kExternal, ScriptAssembler::External(1, 40));  // host functions are not checked
  // The list has only modules 0 and 1, so number 3 names nothing. The call above passes although
  // 40 is beyond the two functions HOST was asked for.
  a.Emit(t::kExternal, ScriptAssembler::External(3, 0));
  Rtm rtm;
  // A null function is enough, since loading binds the module but does not call it.
  RTMUserDef(rtm.get(), "HOST", 2, nullptr);
  EXPECT_EQ(rtm.Load(a.Build()), 220u);
}

TEST(ScriptLoader, EveryTruncationIsRefused) {
  ScriptAssembler::Options planes;
  planes.compression = 1;
  for (const std::string& bytes : {SmallScript().Build(), SmallScript().Build(planes)}) {
    // Runs over every proper prefix, from the empty file to one byte short, for both plain and
    // packed code.
    for (size_t length = 0; length < bytes.size(); ++length) {
      Rtm rtm;
      EXPECT_NE(rtm.Load(bytes.substr(0, length)), 0u) << "cut at " << length;
      // A failed load must not leave part of the code behind.
      EXPECT_TRUE(rtm->code.empty());
    }
  }
}

// The stored strings of a string list, loaded from the raw list bytes.
std::vector<std::string> LoadStrings(uint16_t format, const std::string& items) {
  ScriptAssembler a;
  a.BeginFunction();
  a.Emit(t::kReturn);
  ScriptAssembler::Layout at;
  std::string bytes = a.Build({}, &at);
  // The count of two strings, low byte first. The format word follows in the same byte order.
  std::string list = "\x02\x00\x00\x00"s;
  list += static_cast<char>(format & 0xFF);
  list += static_cast<char>(format >> 8);
  list += items;
  // The empty list being replaced is just its 4-byte count. The sections behind it move, which is
  // harmless because they are read one after the other and not through stored offsets.
  bytes.replace(at.strings, 4, list);
  Rtm rtm;
  EXPECT_EQ(rtm.Load(bytes), 0u);
  std::vector<std::string> strings;
  // Strings fill the stack from firstString up to the first global.
  for (uint32_t i = rtm->firstString; i < rtm->firstGlobal; ++i) {
    const pcVariable& v = rtm->stack[i];
    // Copied by length, since a string may contain zero bytes.
    strings.emplace_back(SimpleStringText(v.string), SimpleStringLength(v.string));
  }
  return strings;
}

TEST(ScriptLoader, StringListsOfEveryWidth) {
  // The high byte of the format is the width of the length, the low byte the width of a character:
  // 0x0402 means 4-byte lengths and 2-byte characters. The literals are split so that a hex escape
  // does not swallow the letters after it, and the s suffix keeps their zero bytes.
  EXPECT_EQ(LoadStrings(0x0101, "\x03" "abc" "\x00"s), (std::vector<std::string>{"abc", ""}));
  EXPECT_EQ(LoadStrings(0x0402, "\x03\x00\x00\x00" "a\x00" "b\x00" "c\x00" "\x00\x00\x00\x00"s),
            (std::vector<std::string>{"abc", ""}));
  // Two-byte characters keep their low byte; zero bytes stay in the string.
  EXPECT_EQ(LoadStrings(0x0202, "\x02\x00" "A\x01" "\x00\x7F" "\x00\x00"s), (std::vector<std::string>{"A\0"s, ""}));
}

TEST(ScriptLoader, EmptyListIsFourZeroBytes) {
  ScriptAssembler a;
  a.BeginFunction();
  a.Emit(t::kReturn);
  ScriptAssembler::Layout at;
  std::string bytes = a.Build({}, &at);
  // An empty list ends after its count and has no format word, so the next section begins 4 bytes
  // on.
  EXPECT_EQ(bytes.substr(at.modules, 4), "\0\0\0\0"s);
  EXPECT_EQ(at.moduleNeeds, at.modules + 4);
  EXPECT_EQ(at.strings, at.numbers + 4);
}

TEST(ScriptLoader, BytePlanesMatchTheExample) {
  ScriptAssembler a;
  a.BeginFunction();
  a.Emit(t::kCall, 0x10);
  a.Emit(t::kReturn, 0);
  std::vector<Code> plainCode;
  {
    Rtm rtm;
    ASSERT_EQ(rtm.Load(a.Build()), 0u);
    plainCode = rtm->code;
  }
  // The block below begins with eight zero bytes, so up to eight may be left out of the file; the
  // loader has to put them back.
  for (uint32_t zeros = 0; zeros <= 8; ++zeros) {
    ScriptAssembler::Options planes;
    planes.compression = 1;
    planes.leadingZeros = zeros;
    ScriptAssembler::Layout at;
    std::string bytes = a.Build(planes, &at);
    // Two instructions of 6 bytes, stored plane by plane: the high opcode bytes, the four operand
    // planes from the most significant down, then the low opcode bytes. The operands 0x10 and 0
    // meet in the pair 10 00, the opcodes in 05 06.
    std::string block = "\x00\x00\x00\x00\x00\x00\x00\x00\x10\x00\x05\x06"s;
    EXPECT_EQ(bytes.substr(at.code + 8), block.substr(zeros)) << zeros;
    Rtm rtm;
    ASSERT_EQ(rtm.Load(bytes), 0u) << zeros;
    // The sizes must agree before the loop indexes both vectors.
    ASSERT_EQ(rtm->code.size(), plainCode.size());
    for (size_t i = 0; i < plainCode.size(); ++i) {
      EXPECT_EQ(rtm->code[i].opcode, plainCode[i].opcode);
      EXPECT_EQ(rtm->code[i].operand, plainCode[i].operand);
    }
  }
}

TEST(ScriptLoader, BiasIsSubtractedFromEveryOperand) {
  ScriptAssembler a;
  a.BeginFunction();
  a.Emit(t::kLocals, 0);
  a.Emit(t::kLocals, 0xFFFFFFFF);
  ScriptAssembler::Options planes;
  planes.compression = 1;
  planes.bias = 5;
  // Keeps the whole block in the file, so that the fixed offsets below hold.
  planes.leadingZeros = 0;
  ScriptAssembler::Layout at;
  std::string bytes = a.Build(planes, &at);
  // Operand bytes, most significant plane first: 0 is stored as 5, 0xFFFFFFFF as 4.
  EXPECT_EQ(bytes.substr(at.code + 8 + 2, 8), "\x00\x00\x00\x00\x00\x00\x05\x04"s);
  Rtm rtm;
  ASSERT_EQ(rtm.Load(bytes), 0u);
  EXPECT_EQ(rtm->code[0].operand, 0u);
  EXPECT_EQ(rtm->code[1].operand, 0xFFFFFFFFu);
}

TEST(ScriptLoader, StackAfterLoadingHoldsConstantsThenGlobals) {
  ScriptAssembler globalsOnly;
  for (int i = 0; i < 3; ++i) globalsOnly.AddGlobal();
  globalsOnly.BeginFunction();
  globalsOnly.Emit(t::kReturn);
  Rtm first;
  ASSERT_EQ(first.Load(globalsOnly.Build()), 0u);
  // Two zero slots come before the constants. Without numbers and strings all three sections start
  // at 2, and the three globals end at 5.
  EXPECT_EQ(first->firstNumber, 2u);
  EXPECT_EQ(first->firstString, 2u);
  EXPECT_EQ(first->firstGlobal, 2u);
  EXPECT_EQ(first->firstFree, 5u);
  EXPECT_EQ(first->stack.size(), 5u);

  ScriptAssembler a = SmallScript();
  a.AddNumber(-1);
  a.AddString("second");
  std::string bytes = a.Build();
  Rtm rtm;
  ASSERT_EQ(rtm.Load(bytes), 0u);
  // Two numbers take slots 2 and 3, two strings 4 and 5, and the global 6, which leaves 7 as the
  // first free slot.
  EXPECT_EQ(rtm->firstNumber, 2u);
  EXPECT_EQ(rtm->firstString, 4u);
  EXPECT_EQ(rtm->firstGlobal, 6u);
  EXPECT_EQ(rtm->firstFree, 7u);
  EXPECT_EQ(rtm->stack[0].number, 0.0);
  EXPECT_EQ(rtm->stack[1].number, 0.0);
  EXPECT_EQ(rtm->stack[2].number, 2.5);
  EXPECT_EQ(rtm->stack[3].number, -1.0);
  EXPECT_STREQ(SimpleStringText(rtm->stack[4].string), "text");
  EXPECT_STREQ(SimpleStringText(rtm->stack[5].string), "second");
  EXPECT_EQ(rtm->stack[6].tag, pcNumber);
  // Entries count instructions, not bytes: the first function has two, so the second starts at 2.
  EXPECT_EQ(rtm->entries, (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(rtm->byteCount, bytes.size());
}

TEST(ScriptLoader, HostModuleIsBoundByExactNameAndNeedCount) {
  // Builds a script that lists the module but does not call it, so the outcome depends on binding
  // alone.
  auto script = [](const char* module, uint32_t needs) {
    ScriptAssembler a;
    a.AddModule("builtins");
    a.AddModule(module, needs);
    a.BeginFunction();
    a.Emit(t::kReturn);
    return a.Build();
  };
  struct Case {
    const char* module;
    uint32_t needs;
    uint32_t error;
    const char* argument;
  } cases[] = {
      {"KORAX", 109, 0, nullptr},
      {"KORAX", 110, 213, "KORAX"},
      {"korax", 1, 212, "korax"},  // names differ by case: looked for as a library
  };
  for (const Case& c : cases) {
    Rtm rtm;
    // The host offers 109 functions: a script that needs 109 loads, one that needs 110 fails with
    // 213.
    RTMUserDef(rtm.get(), "KORAX", 109, nullptr);
    EXPECT_EQ(rtm.Load(script(c.module, c.needs)), c.error) << c.module << " " << c.needs;
    if (c.error == 0) {
      // The module's position in the script's list, right after the built-ins at 0.
      EXPECT_EQ(rtm->hostModuleIndex, 1u);
    } else {
      // Compared only for failing rows, as the argument is null in the row that loads.
      EXPECT_EQ(rtm->errorArgument, c.argument);
      EXPECT_TRUE(rtm->code.empty());  // a binding error unloads the object
      EXPECT_EQ(rtm->stack.size(), 0u);
    }
  }
}

}  // namespace
