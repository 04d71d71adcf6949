// Calculation rule files (customarily "*.cdf"): which multiplexed signals to split first, which new
// signals to compute with which calculation module and parameters, which signals the resulting
// measurement keeps, and an optional comment for it. Everything is read from the section "Rules"
// of an INI-like text file; the comment is everything after the first "[Comment]" in the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/base/variant.h"
#include "tool/simple_string.h"

namespace qv {

// One "DeMpxSignal" entry with at least three fields.
struct tCalcDempxRule {
  std::string new_name;
  std::string source_name;
  int32_t position = 0;  // channel in the multiplexer cycle (compared with the low 4 bits of a sample)
};

// One "Def" entry: a new signal and the module that computes it.
struct tCalcDefRule {
  std::string name;                     // at most 255 characters
  std::string module;                   // file name without directory, with or without ".dll"
  std::vector<std::string> parameters;  // fields 2 and later, decoded, not yet expanded
};

class tCalcRuleFile {
 public:
  // The longest signal name a rule gives.
  static constexpr size_t kMaxNameLength = 255;

  // Reads the rule file. False with a reason in error() when the file cannot be read, has no
  // section "Rules" or no "Include" entry naming a signal; whatever was found is filled in anyway,
  // so that a run over such a file ends as it would with an empty rule list.
  bool Read(const std::string& path);

  const std::string& error() const { return error_; }

  // "MpxCycleSize": 0 when absent or no number; callers take it as an unsigned 32-bit number.
  int32_t mpx_cycle_size = 0;
  // "DeMpxSignal" entries with at least three fields, in index order.
  std::vector<tCalcDempxRule> dempx_rules;
  // "Def" entries in index order; a missing entry of the list is an empty rule.
  std::vector<tCalcDefRule> def_rules;
  // The fields of "Include" and "Exclude", decoded, empty fields left out.
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  // The text after "[Comment]"; has_comment is false when the marker does not occur.
  bool has_comment = false;
  std::string comment;

 private:
  std::string error_;
};

// The comment of a rule file's bytes: after the first "[Comment]" (case matters), its blanks, carriage
// returns, at most one line feed and further carriage returns are skipped; the rest of the bytes is
// the comment. False when there is no marker.
bool ExtractRuleComment(std::string_view bytes, std::string& comment);

// Expands one "Def" parameter: "$NUM(File.key)" becomes the number under key in the document's
// property map ("%.15g", 0 when missing), "$STR(File.key)" its text ("" when missing). The prefix
// is matched without regard to case, a missing ")" takes the key to the end of the text, and text
// after the ")" is dropped. Any other text is returned as it is.
std::string ExpandRuleParameter(const tVariantMap& properties, std::string_view text);
// The same on tool-library strings: takes text over (releases it) and returns a new string owned by
// the caller.
tbSimpleString* ExpandRuleParameter(const tVariantMap& properties, tbSimpleString* text);

// The names the resulting measurement keeps, in order: an include field starting with "*" stands
// for every source signal and then every new signal with a name; any other field names one signal;
// no name is listed twice; then every exclude field's name is removed.
std::vector<std::string> BuildCalcOutputNames(const std::vector<std::string>& include,
                                              const std::vector<std::string>& exclude,
                                              const std::vector<std::string>& source_names,
                                              const std::vector<std::string>& new_names);

// A kept signal and its column in a calculation record: source signal i is column i, new signal k
// column (number of source signals + k).
struct tCalcOutputColumn {
  std::string name;
  bool is_new = false;
  uint32_t index = 0;   // among the source signals, or among the new signals
  uint32_t column = 0;
};

// Looks every name up among the source signals (the first of that name wins), then among the new
// signals; names matching neither are dropped.
std::vector<tCalcOutputColumn> ResolveCalcOutputColumns(const std::vector<std::string>& names,
                                                        const std::vector<std::string>& source_names,
                                                        const std::vector<std::string>& new_names);

}  // namespace qv
