// Counts the instruction sequences that compiled scripts run, as the choice of the stack machine's
// combined steps (script/combined_steps.h) rests on them. Reads source files, whose raw-string
// listings with a ".function" are assembled as the tests assemble them, and compiled script files
// (a fuzz corpus, say). Prints, for sequences of two to five instructions, the most frequent ones
// over all code and over the code inside loops (between a jump back and its target). The global and
// local forms of an access count as one ("push" for pushabs and pushloc, "pop", "name", "read",
// "write").
//   script_pattern_counts [--top N] FILE...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "script/opcodes.h"
#include "script/script_file.h"
#include "testing/script_assembler.h"

namespace {

using qv::script::Opcode;

std::string ClassOf(uint16_t opcode) {
  switch (opcode) {
    case qv::script::kPushAbs:
    case qv::script::kPushLocal: return "push";
    case qv::script::kPopAbs:
    case qv::script::kPopLocal: return "pop";
    case qv::script::kAAbs:
    case qv::script::kALocal: return "name";
    case qv::script::kReadAbs:
    case qv::script::kReadLocal: return "read";
    case qv::script::kWriteAbs:
    case qv::script::kWriteLocal: return "write";
    default: {
      const std::string_view mnemonic = qv::testing::OpcodeMnemonic(opcode);
      return mnemonic.empty() ? "op" + std::to_string(opcode) : std::string(mnemonic);
    }
  }
}

bool IsJump(uint16_t opcode) {
  return opcode == qv::script::kJump || (opcode >= qv::script::kJumpZero && opcode <= qv::script::kJumpNonZeroKeep);
}

struct Counts {
  std::map<std::string, uint64_t> all[6];
  std::map<std::string, uint64_t> inLoops[6];
  uint64_t scripts = 0, instructions = 0, loopInstructions = 0;
};

void Count(const std::vector<qv::script::Instruction>& code, Counts& counts) {
  ++counts.scripts;
  counts.instructions += code.size();
  // Inside a loop: from the target of a jump back to the jump.
  std::vector<bool> inLoop(code.size(), false);
  for (size_t i = 0; i < code.size(); ++i) {
    if (!IsJump(code[i].opcode)) continue;
    const uint32_t target = static_cast<uint32_t>(i + 1) + code[i].operand;
    if (target <= i)
      for (size_t k = target; k <= i; ++k) inLoop[k] = true;
  }
  counts.loopInstructions += static_cast<uint64_t>(std::count(inLoop.begin(), inLoop.end(), true));
  for (size_t i = 0; i < code.size(); ++i) {
    std::string sequence = ClassOf(code[i].opcode);
    for (size_t length = 2; length <= 5 && i + length <= code.size(); ++length) {
      sequence += " " + ClassOf(code[i + length - 1].opcode);
      ++counts.all[length][sequence];
      if (inLoop[i]) ++counts.inLoops[length][sequence];
    }
  }
}

// The raw-string listings of a source file that define functions.
std::vector<std::string> ListingsOf(const std::string& text) {
  std::vector<std::string> listings;
  for (size_t at = text.find("R\"("); at != std::string::npos; at = text.find("R\"(", at + 3)) {
    const size_t end = text.find(")\"", at + 3);
    if (end == std::string::npos) break;
    std::string listing = text.substr(at + 3, end - at - 3);
    if (listing.find(".function") != std::string::npos) listings.push_back(std::move(listing));
  }
  return listings;
}

void CountFile(const std::string& path, Counts& counts) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> scripts;
  if (qv::script::HasScriptHeader(bytes)) {
    scripts.push_back(bytes);
  } else {
    for (const std::string& listing : ListingsOf(bytes)) {
      const qv::testing::AssembledListing assembled = qv::testing::AssembleListing(listing);
      if (assembled.ok) scripts.push_back(assembled.Build());
    }
  }
  for (const std::string& script : scripts) {
    qv::script::CompiledScript compiled;
    if (qv::script::ParseCompiledScript(script, compiled) == qv::script::kLoadOk) Count(compiled.code, counts);
  }
}

void Print(const char* title, const std::map<std::string, uint64_t>& counts, size_t top) {
  std::vector<std::pair<uint64_t, std::string>> sorted;
  for (const auto& [sequence, count] : counts) sorted.emplace_back(count, sequence);
  std::sort(sorted.rbegin(), sorted.rend());
  std::printf("%s\n", title);
  for (size_t i = 0; i < sorted.size() && i < top; ++i)
    std::printf("  %6llu  %s\n", static_cast<unsigned long long>(sorted[i].first), sorted[i].second.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  size_t top = 15;
  Counts counts;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--top" && i + 1 < argc) {
      top = static_cast<size_t>(std::strtoul(argv[++i], nullptr, 10));
      continue;
    }
    CountFile(argument, counts);
  }
  std::printf("%llu scripts, %llu instructions, %llu of them in loops\n",
              static_cast<unsigned long long>(counts.scripts), static_cast<unsigned long long>(counts.instructions),
              static_cast<unsigned long long>(counts.loopInstructions));
  for (size_t length = 2; length <= 5; ++length) {
    Print(("sequences of " + std::to_string(length) + ", all code").c_str(), counts.all[length], top);
    Print(("sequences of " + std::to_string(length) + ", in loops").c_str(), counts.inLoops[length], top);
  }
  return 0;
}
