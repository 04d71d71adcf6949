// Calculation modules on the engine's side: finding a module's file, the slot that owns one loaded
// module, and the host that holds the context and the measurement header of a run, loads and
// initialises one module per "Def" rule and calls them in order (init, array calls, free).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/base/simple_vector.h"
#include "model/calc/calc_module_abi.h"
#include "model/measurement/measurement.h"
#include "platform/module.h"

namespace qv {

// Error numbers of a run.
inline constexpr int32_t kCalcErrorModuleNotLoaded = 3;

// The file for a rule's module field m: m in "Calc", else m with ".dll" appended in "Calc", else m
// in "CalcBin", else m with ".dll" in "CalcBin" without checking. A name ending in ".dll" (any case)
// also counts as present when the same stem with ".so" exists, and that file is then the one found.
std::string FindCalcModuleFile(const std::string& calc_dir, const std::string& calc_bin_dir,
                               const std::string& module);

// The zero-separated parameter list handed to a module: every parameter followed by a NUL, then
// one more NUL (a list without parameters is a single NUL). A parameter holding a NUL ends there.
std::string CalcParameterList(const std::vector<std::string>& parameters);

// A source signal's record: texts (cut to fit), the two scalings as factor and offset from their
// scaling points, composed with the signal's Factor and Offset unless the measurement ignores its
// calibration; range, reference, types, flags, kind, minimum and maximum as they are.
void FillCalcSignalInfo(tCalcSignalInfo& info, const tMeasSignal& signal, bool ignore_calibration);
// A new signal's record before its module is initialised: 64-bit floats, scalings 1 and 0.
void InitNewCalcSignalInfo(tCalcSignalInfo& info, const std::string& name);

// One loaded calculation module with its parameters and user words.
class KoraxCalcModule {
 public:
  KoraxCalcModule() = default;
  // Frees the module's user data (KoraxCalcFreeUserData with UserData2, when the module has it)
  // and unloads it.
  ~KoraxCalcModule();
  KoraxCalcModule(const KoraxCalcModule&) = delete;
  KoraxCalcModule& operator=(const KoraxCalcModule&) = delete;

  // False when a module is loaded already; otherwise remembers the name, loads the library and
  // looks up the entry points. True only with KoraxCalcInit and KoraxCalcArray present; a library
  // lacking one stays loaded until the slot goes.
  bool Load(const std::string& file_name);

  bool loaded() const { return library_.IsLoaded(); }
  const std::string& file_name() const { return file_name_; }

  tKoraxCalcInit init = nullptr;
  tKoraxCalcArray array = nullptr;
  tKoraxCalcFreeUserData free = nullptr;
  std::string parameters;  // the zero-separated list (CalcParameterList)
  uint32_t UserData1 = 0;
  uint32_t UserData2 = 0;

 private:
  SharedLibrary library_;
  std::string file_name_;
};

// A new signal of a run: its name and the module computing it with its parameters, expanded.
struct tCalcModuleRule {
  std::string name;
  std::string module;
  std::vector<std::string> parameters;
};

// The module side of one run: the context every module receives, the measurement header with one
// record per source signal and per new signal, the record buffer, and one slot per rule.
class tCalcModuleHost {
 public:
  // Builds the header from the measurement (interval in seconds, counts, dates, signal records)
  // and a record for each new signal; the context points at header, record buffer, the directories
  // and the record callback.
  tCalcModuleHost(const tMeasurement& source, const std::vector<tCalcModuleRule>& rules, const std::string& calc_dir,
                  const std::string& calc_bin_dir, tCalcGetRecord get_record);
  ~tCalcModuleHost();
  tCalcModuleHost(const tCalcModuleHost&) = delete;
  tCalcModuleHost& operator=(const tCalcModuleHost&) = delete;

  tCalcContext& context() { return context_; }
  tCalcHeader* header() { return header_; }
  tCalcSignalInfo& signal(uint32_t index) { return *CalcSignalInfo(header_, index); }
  double* record_buffer() { return record_buffer_.data(); }
  uint32_t source_count() const { return source_count_; }
  uint32_t rule_count() const { return static_cast<uint32_t>(rules_.size()); }
  // Bytes of one record: a 64-bit float per source and new signal.
  uint32_t record_size() const { return (source_count_ + rule_count()) * 8; }
  KoraxCalcModule& slot(uint32_t k) { return modules_[k]; }

  // Loads and initialises the rules' modules in order. Before each: Error 0, the parameters and the
  // file name in the context, the user words 0 and SignalCount the number of signals before the new
  // one. A module that does not load sets error 3; an error (3, or set by the module's
  // initialisation) ends the loading. A non-zero result of KoraxCalcInit keeps the context's user
  // words for the slot. Returns the context's Error.
  int32_t LoadModules();

  // Sets the context for the array calls of rule k: its file name, parameters and user words, and
  // SignalCount = source signals + k.
  void SelectModule(uint32_t k);
  // One KoraxCalcArray call of rule k's module; returns the context's Error afterwards.
  int32_t CallArray(uint32_t k, uint32_t first, uint32_t count, double* values);

  // Destroys every slot: each module frees its user data and is unloaded.
  void UnloadModules() { modules_.SetSize(0); }

 private:
  std::vector<tCalcModuleRule> rules_;
  uint32_t source_count_ = 0;
  std::string calc_dir_;
  std::string calc_bin_dir_;
  std::unique_ptr<uint64_t[]> header_block_;  // 8-byte aligned, zero-filled
  tCalcHeader* header_ = nullptr;
  std::vector<double> record_buffer_;
  tCalcContext context_{};
  SimpleVector<KoraxCalcModule> modules_;
};

}  // namespace qv
