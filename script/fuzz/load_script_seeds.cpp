// Seeds of the loader's fuzz target: scripts written by the assembler in each of their formats.
#include <string>
#include <vector>

#include "testing/script_assembler.h"

using qv::testing::ScriptAssembler;

// Assembles one script with modules, constants, a global and two functions, builds it under three
// sets of options, and adds a minimal second script. The extern gives this constant external
// linkage, which a namespace-scope const otherwise lacks.
extern const char* const kFuzzSeedExtension = ".sx";

std::vector<std::string> FuzzSeeds() {
  ScriptAssembler a;
  a.AddModule("builtins", 3);
  a.AddModule("HOST", 2);
  a.AddNumber(1.5);
  a.AddNumber(-2);
  a.AddString("abc");
  a.AddString("");
  ScriptAssembler::Operand g = a.AddGlobal();
  a.BeginFunction();
  ScriptAssembler::Label loop = a.NewLabel();
  // Bound before the first instruction, so the later jump to it goes backwards.
  a.Bind(loop);
  a.Emit(qv::testing::kArgCheck, 1);
  a.Emit(qv::testing::kPushAbs, g);
  a.Emit(qv::testing::kExternal, ScriptAssembler::External(1, 0));
  a.Emit(qv::testing::kJumpZero, a.To(loop));
  a.BeginFunction();
  a.Emit(qv::testing::kExternal, ScriptAssembler::External(0, 286));
  a.Emit(qv::testing::kReturn, 0x12345678);

  std::vector<std::string> seeds;
  seeds.push_back(a.Build());
  ScriptAssembler::Options planes;
  planes.compression = 1;
  planes.bias = 5;
  seeds.push_back(a.Build(planes));
  ScriptAssembler::Options wide;
  wide.stringFormat = 0x0202;
  wide.moduleFormat = 0x0102;
  seeds.push_back(a.Build(wide));
  // A fresh assembler, so this seed gets no modules, constants or globals, just one returning
  // function.
  ScriptAssembler empty;
  empty.BeginFunction();
  empty.Emit(qv::testing::kReturn);
  seeds.push_back(empty.Build());
  return seeds;
}
