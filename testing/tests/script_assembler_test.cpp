// The script assembler: listings and the builder write the same bytes, listing errors name their
// line, and the disassembler reads both compressions back.
#include <gtest/gtest.h>

#include "testing/script_assembler.h"

namespace {

using qv::testing::AssembleListing;
using qv::testing::DisassembleScript;
using qv::testing::ScriptAssembler;
namespace t = qv::testing;

// The raw string hands the escapes \x00 and \n to the assembler as typed, so the assembler has to
// decode them itself. Any change here needs the same change in SameByHand.
constexpr const char* kListing = R"(
  .module builtins 2
  .module HOST 1
  .number one 1
  .string hello "h\x00i\n"
  .global g
.function main              ; the entry of function 0
  setn 0
top:
  pushabs one
  jz top
  call helper
  ext HOST:3
  pushfn helper
  popabs g
  op 300 7
.function helper
  ret 0
)";

// Declarations and instructions follow the order of kListing, since the two results are compared
// byte for byte.
ScriptAssembler SameByHand() {
  ScriptAssembler a;
  a.AddModule("builtins", 2);
  a.AddModule("HOST", 1);
  ScriptAssembler::Operand one = a.AddNumber(1);
  // No instruction uses this string, but the listing declares it too. The explicit length 4 keeps
  // the text after the embedded zero, where a plain literal would end at "h".
  a.AddString(std::string("h\0i\n", 4));
  ScriptAssembler::Operand g = a.AddGlobal();
  ScriptAssembler::Label top = a.NewLabel();
  // Created before it is bound, because the call in the first function refers forward to it.
  ScriptAssembler::Label helper = a.NewLabel();
  a.BeginFunction();
  a.Emit(t::kSetArgCount, 0);
  a.Bind(top);
  a.Emit(t::kPushAbs, one);
  a.Emit(t::kJumpZero, a.To(top));
  a.Emit(t::kCall, a.At(helper));
  // Modules count from 0 in the order they were added, so 1 is HOST.
  a.Emit(t::kExternal, ScriptAssembler::External(1, 3));
  a.Emit(t::kPushFunction, a.FunctionReference(1));
  a.Emit(t::kPopAbs, g);
  a.Emit(300, 7);
  a.BeginFunction();
  a.Bind(helper);
  a.Emit(t::kReturn, 0);
  return a;
}

TEST(ScriptAssembler, ListingAndBuilderWriteTheSameBytes) {
  t::AssembledListing listing = AssembleListing(kListing);
  // Stops the test here, so that a listing that failed to assemble is never built.
  ASSERT_TRUE(listing.ok) << listing.error;
  EXPECT_EQ(listing.Build(), SameByHand().Build());
  EXPECT_EQ(SameByHand().Position(ScriptAssembler::Operand{ScriptAssembler::Operand::kGlobal, 0}), 4u);
}

TEST(ScriptAssembler, DisassemblesBothCompressions) {
  ScriptAssembler::Options planes;
  planes.compression = 1;
  planes.bias = 3;
  for (const std::string& bytes : {SameByHand().Build(), SameByHand().Build(planes)}) {
    std::string text = DisassembleScript(bytes);
    // The jump is instruction 2 and its operand counts from the one after it: 3 - 2 = 1, the
    // pushabs at top.
    EXPECT_NE(text.find("jz        -2  ; -> 1"), std::string::npos) << text;
    // A call holds the absolute index instead: the first function has instructions 0 to 7, so
    // helper starts at 8.
    EXPECT_NE(text.find("call      8"), std::string::npos) << text;
    EXPECT_NE(text.find("pushfn    9"), std::string::npos) << text;
    EXPECT_NE(text.find("module 1 function 3"), std::string::npos) << text;
    EXPECT_NE(text.find("op 300 7"), std::string::npos) << text;
    // The newline comes back as \x0a, not as the \n of the listing.
    EXPECT_NE(text.find("\"h\\x00i\\x0a\""), std::string::npos) << text;
  }
  // Truncated input still yields text, with a marker where code is lacking.
  std::string cut = SameByHand().Build();
  cut.resize(cut.size() - 3);
  EXPECT_NE(DisassembleScript(cut).find("<short code"), std::string::npos);
}

TEST(ScriptAssembler, ListingErrorsNameTheLine) {
  struct Case {
    const char* listing;
    const char* error;
  } cases[] = {
      {".function f\n  frobnicate 1\n", "line 2: unknown mnemonic frobnicate"},
      {".function f\n  jmp nowhere\n", "line 2: unknown label nowhere"},
      {".global g\n.global g\n", "line 2: name defined twice: g"},
      {".string s \"open\n", "line 1: unterminated string"},
      {".function f\n  ext NOPE:1\n", "line 2: unknown module NOPE"},
      {".function f\n  pushabs 1 2\n", "line 2: too many operands"},
  };
  for (const Case& c : cases) {
    t::AssembledListing listing = AssembleListing(c.listing);
    EXPECT_FALSE(listing.ok);
    EXPECT_EQ(listing.error, c.error);
  }
}

}  // namespace
