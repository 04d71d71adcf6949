/*
 * Finds, loads and drives the calculation modules, shared libraries that each add one signal per
 * rule to a measurement. The host lays out a header with one record per source signal and one per
 * rule, and a single context that all modules share. LoadModules must run first: it loads and
 * initialises the modules in rule order, so that each sees the signals before its own. Because the
 * context is shared, SelectModule has to restore a module's own pointers and user data before
 * CallArray runs it.
 */
#include "model/calc/calc_module.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/paths.h"

namespace qv {
namespace {

// Ignores ASCII case without depending on the locale, so "FILTER.DLL" matches too.
bool EndsWithDll(const std::string& name) {
  if (name.size() < 4) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  const char* end = name.c_str() + name.size() - 4;
  return end[0] == '.' && lower(end[1]) == 'd' && lower(end[2]) == 'l' && lower(end[3]) == 'l';
}

// The module file present under path: the path itself, or for a ".dll" name the same stem with
// ".so"; empty when neither exists.
std::string PresentModuleFile(const std::string& path) {
  if (FileExists(path)) return path;
  if (EndsWithDll(path)) {
    // The four characters of the ending are replaced: "filter.DLL" becomes "filter.so".
    std::string so = path.substr(0, path.size() - 4) + ".so";
    if (FileExists(so)) return so;
  }
  return {};
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Cuts the text to N - 1 bytes and fills the rest with zeros, so the field is terminated even when
// the text is too long.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

// Factor and offset of a two-point scaling (physical 1, electrical 1, physical 2, electrical 2).
void ScalingOf(const double (&points)[4], double& factor, double& offset) {
  // The electrical values must differ, as their difference is the divisor. For points 0, 4, 100,
  // 20 the factor is 100 / 16 = 6.25 and the offset 0 - 6.25 * 4 = -25, so 20 gives 100 again.
  factor = (points[2] - points[0]) / (points[3] - points[1]);
  offset = points[0] - factor * points[1];
}

}  // namespace

// For "filter" each directory is tried for "filter", "filter.dll" and "filter.so" in that order,
// and calc_dir is finished before calc_bin_dir starts. When nothing is found the result is still a
// path, so the failed load has a file name to report.
std::string FindCalcModuleFile(const std::string& calc_dir, const std::string& calc_bin_dir,
                               const std::string& module) {
  for (const std::string* dir : {&calc_dir, &calc_bin_dir}) {
    for (const std::string& name : {module, module + ".dll"}) {
      std::string found = PresentModuleFile(Join(*dir, name));
      if (!found.empty()) return found;
    }
  }
  return Join(calc_bin_dir, module + ".dll");
}

std::string CalcParameterList(const std::vector<std::string>& parameters) {
  std::string list;
  for (const std::string& parameter : parameters) {
    // Appending through c_str() stops at a zero byte inside a parameter, which would otherwise
    // split it in two. The parameters "a" and "bc" give a, 0, b, c, 0, 0; the extra zero ends the
    // list.
    list.append(parameter.c_str());
    list.push_back('\0');
  }
  list.push_back('\0');
  return list;
}

void FillCalcSignalInfo(tCalcSignalInfo& info, const tMeasSignal& signal, bool ignore_calibration) {
  info = tCalcSignalInfo{};
  CopyText(info.Name, signal.Name);
  CopyText(info.Unit, signal.Unit);
  CopyText(info.Unit2, signal.Unit2);
  ScalingOf(signal.ScalePoints, info.ScaleFactor, info.ScaleOffset);
  ScalingOf(signal.ScalePoints2, info.ScaleFactor2, info.ScaleOffset2);
  if (!ignore_calibration) {
    // Folds the calibration into the scaling, so one factor and one offset do both steps. The
    // offset comes first because it needs the factor before calibration. With scaling 2 and 1 and
    // calibration 3 and 5 the offset becomes 2 * 5 + 1 = 11 and the factor 6: a raw 10 gives 71,
    // just as 2 * (10 * 3 + 5) + 1 does.
    info.ScaleOffset = info.ScaleFactor * signal.Offset + info.ScaleOffset;
    info.ScaleFactor = signal.Factor * info.ScaleFactor;
    info.ScaleOffset2 = info.ScaleFactor2 * signal.Offset + info.ScaleOffset2;
    info.ScaleFactor2 = signal.Factor * info.ScaleFactor2;
  }
  info.RangeLow = signal.Range[0];
  info.RangeHigh = signal.Range[1];
  info.Reference = signal.ScalePoints2[3];
  info.DataType = signal.DataType;
  info.SampleSize = signal.SampleSize;
  info.Flags = signal.Flags;
  info.Kind = signal.Kind;
  info.Minimum = signal.Minimum;
  info.Maximum = signal.Maximum;
}

void InitNewCalcSignalInfo(tCalcSignalInfo& info, const std::string& name) {
  info = tCalcSignalInfo{};
  CopyText(info.Name, name);
  info.DataType = SampleType::Double;
  info.SampleSize = 8;
  info.ScaleFactor = 1.0;
  info.ScaleFactor2 = 1.0;
}

KoraxCalcModule::~KoraxCalcModule() {
  // free is the function exported by the module, not the C library's. Its code lies in the
  // library, so it must run before the library is released.
  if (library_.IsLoaded() && free) free(UserData2);
  library_.Free();
}

bool KoraxCalcModule::Load(const std::string& file_name) {
  if (library_.IsLoaded()) return false;
  // Kept before the load is tried, so that file_name() also names a file that failed to load.
  file_name_ = file_name;
  if (!library_.LoadDllOrSo(file_name)) return false;
  init = library_.FunctionNamed<tKoraxCalcInit>("KoraxCalcInit");
  array = library_.FunctionNamed<tKoraxCalcArray>("KoraxCalcArray");
  free = library_.FunctionNamed<tKoraxCalcFreeUserData>("KoraxCalcFreeUserData");
  // The function that frees user data is optional. When one of the other two is missing the result
  // is false, but the library stays loaded until the destructor.
  return init && array;
}

tCalcModuleHost::tCalcModuleHost(const tMeasurement& source, const std::vector<tCalcModuleRule>& rules,
                                 const std::string& calc_dir, const std::string& calc_bin_dir,
                                 tCalcGetRecord get_record)
    : rules_(rules),
      source_count_(static_cast<uint32_t>(source.Signals.size())),
      calc_dir_(calc_dir),
      calc_bin_dir_(calc_bin_dir) {
  const uint32_t total = source_count_ + rule_count();
  const size_t bytes = sizeof(tCalcHeader) + size_t{total} * sizeof(tCalcSignalInfo);
  // Header and signal records share one block, allocated as 64-bit words for alignment and rounded
  // up: 20 bytes would take (20 + 7) / 8 = 3 words.
  header_block_ = std::make_unique<uint64_t[]>((bytes + 7) / 8);  // value-initialised: zero
  header_ = reinterpret_cast<tCalcHeader*>(header_block_.get());
  header_->SampleInterval = source.SampleInterval.Get(0);
  header_->SampleCount = source.SampleCount;
  header_->SetupTime = source.SetupTime;
  header_->SavedTime = source.SavedTime;
  header_->StartTime = source.StartTime;
  header_->SignalCount = source_count_;
  for (uint32_t i = 0; i < source_count_; ++i)
    FillCalcSignalInfo(signal(i), source.Signals[i], source.IgnoreCalibration);
  for (uint32_t k = 0; k < rule_count(); ++k) InitNewCalcSignalInfo(signal(source_count_ + k), std::string());

  record_buffer_.assign(total, 0.0);
  context_.Version = kCalcContextVersion;
  context_.GetRecord = get_record;
  // The context holds plain pointers into the host's members, so the buffer must not be resized
  // after this.
  context_.RecordBuffer = record_buffer_.data();
  context_.Header = header_;
  context_.CalcDir = calc_dir_.c_str();
  context_.CalcBinDir = calc_bin_dir_.c_str();
}

tCalcModuleHost::~tCalcModuleHost() { UnloadModules(); }

int32_t tCalcModuleHost::LoadModules() {
  modules_.SetSize(rules_.size());
  for (uint32_t k = 0; k < rule_count(); ++k) {
    const tCalcModuleRule& rule = rules_[k];
    KoraxCalcModule& module = modules_[k];
    context_.Error = 0;
    CopyText(signal(source_count_ + k).Name, rule.name);
    // Stored in the module because the context only points to the text, and SelectModule hands out
    // the same pointer later.
    module.parameters = CalcParameterList(rule.parameters);
    const std::string file = FindCalcModuleFile(calc_dir_, calc_bin_dir_, rule.module);
    const bool loaded = module.Load(file);
    context_.ModuleFile = module.file_name().c_str();
    context_.Parameters = module.parameters.c_str();
    context_.UserData1 = 0;
    context_.UserData2 = 0;
    // During its init a module sees the source signals and those of earlier rules, not its own.
    // With 3 sources, rule 1 starts with a count of 4, which rises to 5 once it succeeds.
    header_->SignalCount = source_count_ + k;
    if (!loaded) {
      context_.Error = kCalcErrorModuleNotLoaded;
    } else if (module.init(&context_) != 0) {
      module.UserData1 = context_.UserData1;
      module.UserData2 = context_.UserData2;
    }
    // Only Error stops the loop; an init that returns 0 without setting it merely leaves its user
    // data unsaved. After a stop the count excludes the failed rule, and later modules are not
    // loaded.
    if (context_.Error != 0) break;
    header_->SignalCount = source_count_ + k + 1;
  }
  return context_.Error;
}

// k is not checked here and must be below the number of modules.
void tCalcModuleHost::SelectModule(uint32_t k) {
  KoraxCalcModule& module = modules_[k];
  context_.ModuleFile = module.file_name().c_str();
  context_.Parameters = module.parameters.c_str();
  context_.UserData1 = module.UserData1;
  context_.UserData2 = module.UserData2;
  header_->SignalCount = source_count_ + k;
}

int32_t tCalcModuleHost::CallArray(uint32_t k, uint32_t first, uint32_t count, double* values) {
  // Error is not cleared before the call, so a code set earlier is returned again unless the
  // module changes it.
  if (k >= modules_.size() || !modules_[k].array) return context_.Error;
  modules_[k].array(first, count, values);
  return context_.Error;
}

}  // namespace qv
