// What the rule-file fuzz target runs for one input, shared by the libFuzzer program (built with clang
// by scripts/fuzz-calc-rules.sh) and by the test that replays seeds and fixed mutations under the
// normal sanitizer build: the bytes become a rule file, which is read, its parameters expanded
// against a small property map and its include and exclude lists turned into output columns.
#pragma once

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "model/calc/calc_rules.h"

namespace qv::fuzz {

// Reads one input; true when the reader accepted the file.
inline bool RunOneRuleInput(const uint8_t* data, size_t size, const std::string& path) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  tCalcRuleFile rules;
  const bool accepted = rules.Read(path);
  static const tVariantMap properties = [] {
    tVariantMap map;
    map[tVariant("Mass")] = tVariant::Number(12.5);
    map[tVariant("Name")] = tVariant("Car 7");
    map[tVariant("Comma")] = tVariant("3,25");
    return map;
  }();
  std::vector<std::string> created;
  for (const tCalcDefRule& rule : rules.def_rules) {
    for (const std::string& parameter : rule.parameters) ExpandRuleParameter(properties, parameter);
    created.push_back(rule.name);
  }
  std::vector<std::string> sources = {"Time", "A", "Mux"};
  for (const tCalcDempxRule& rule : rules.dempx_rules) sources.push_back(rule.new_name);
  ResolveCalcOutputColumns(BuildCalcOutputNames(rules.include, rules.exclude, sources, created), sources, created);
  return accepted;
}

// Rule files that every reader must accept.
inline std::vector<std::string> RuleSeeds() {
  return {
      "[Rules]\r\nInclude=*\r\n",
      "[Rules]\r\nMpxCycleSize=4\r\nDeMpxSignalCount=2\r\nDeMpxSignal0=T1,Mux,2\r\nDeMpxSignal1=T2,Mux,3\r\n"
      "Def0=Speed,speed.dll,$NUM(File.Mass),\"a, b\",'x\\ty'\r\nDef1=Label,label,$STR(File.Name)\r\n"
      "Include=Time,*,,Speed\r\nExclude=Mux\r\n[Comment]\r\nA comment\r\n",
      "[Rules]\nDefCount=3\nDef2=C,m,$num(file.Comma\nInclude=\"C\",'Time'\n",
  };
}

// A few edits of a seed: flipped, replaced, inserted and removed bytes, cuts, and inserted pieces of
// the syntax.
inline std::string MutateRule(const std::string& seed, std::mt19937& random) {
  static const char* const kPieces[] = {"[Rules]\n", "Def", "Count=", "2147483647", "=", ",", "\"", "'", "\\",
                                        "$NUM(File.", "$STR(", ")", "*", "[Comment]", "\r", "\n", "\xff\xfe"};
  std::string bytes = seed;
  const unsigned edits = 1 + random() % 4;
  for (unsigned e = 0; e < edits && !bytes.empty(); ++e) {
    const size_t at = random() % bytes.size();
    switch (random() % 5) {
      case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1u << (random() % 8))); break;
      case 1: bytes[at] = static_cast<char>(random() % 256); break;
      case 2: bytes.erase(at, 1 + random() % 8); break;
      case 3: bytes.resize(at); break;
      default: bytes.insert(at, kPieces[random() % (sizeof kPieces / sizeof kPieces[0])]); break;
    }
  }
  return bytes;
}

}  // namespace qv::fuzz
