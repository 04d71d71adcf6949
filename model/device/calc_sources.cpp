/*
 * Decides whether a name may serve as a source of a calculated signal. Flag tests go through
 * CalcOperationFlagsOf, which yields 0 outside the table, so an unknown operation makes no special
 * demand. IsValidCalcSource asks the three Needs functions first and settles a demand by searching
 * the earlier calculations or the device's inputs; otherwise the order of the calculations
 * decides. Nothing is cached, so a verdict holds until the list, a name or an input's mode
 * changes.
 */
#include "model/device/calc_sources.h"

#include <algorithm>
#include <cstddef>

namespace qv {

namespace {

bool InTable(int32_t operation) { return operation >= 0 && operation < int32_t(kCalcOperationCount); }

bool HasFlag(int32_t operation, uint32_t flag) { return (CalcOperationFlagsOf(operation) & flag) != 0; }

bool Bears(const tInput& input, const std::string& name) {
  return input.Name.length() == name.size() && name.compare(0, name.size(), input.Name.text(), input.Name.length()) == 0;
}

// True when a calculation before position n bears the name and its operation has the flag.
bool EarlierCalculationWithFlag(const std::vector<tCalc>& calculations, int32_t n, const std::string& name,
                                uint32_t flag) {
  // The search stops just below n: n = 2 looks at positions 0 and 1. A zero or negative n searches
  // nothing, and an n past the end is cut to the list size.
  const size_t end = n > 0 ? std::min(size_t(n), calculations.size()) : 0;
  for (size_t i = 0; i < end; ++i) {
    const tCalc& calc = calculations[i];
    // A bearer of the name without the flag does not end the search; a later one below n may still
    // qualify.
    if (Bears(calc, name) && HasFlag(static_cast<int32_t>(calc.Operation), flag)) return true;
  }
  return false;
}

bool IsCountingDigitalInput(const tDevice* device, const std::string& name) {
  if (!device) return false;
  for (const tInput* input : device->Inputs) {
    if (!input || !Bears(*input, name)) continue;
    const auto* digital = dynamic_cast<const tDigitalIn*>(input);
    // 2 "Quadrature Signal", 4 "Up-Down Counter"
    if (digital && (digital->Mode == 2 || digital->Mode == 4)) return true;
  }
  return false;
}

}  // namespace

int32_t CalcOperationSourceCount(int32_t operation) {
  static constexpr int32_t kSources[kCalcOperationCount] = {-1, -1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3,
                                                             2,  2,  2, 1, 1, 1, 0, 2, 2, 2, 2, 3};
  return InTable(operation) ? kSources[operation] : -1;
}

uint32_t CalcOperationFlagsOf(int32_t operation) {
  return InTable(operation) ? CalcOperationFlags(static_cast<uint32_t>(operation)) : 0;
}

bool IsCalcProcedure(int32_t operation) { return HasFlag(operation, kCalcFlagWritesSource); }

bool NeedsCounterSource(int32_t operation, int32_t operand) {
  switch (operand) {
    case 0: return HasFlag(operation, kCalcFlagCounterS1);
    case 1: return HasFlag(operation, kCalcFlagCounterS2);
    case 2: return HasFlag(operation, kCalcFlagCounterS3);
    default: return false;
  }
}

bool NeedsConstantSource(int32_t operation, int32_t operand) {
  return operand == 1 && HasFlag(operation, kCalcFlagConstantS2);
}

bool NeedsDigitalInSource(int32_t operation, int32_t operand) {
  return operand == 1 && HasFlag(operation, kCalcFlagDigitalInS2);
}

bool IsValidCalcSource(const tDevice* device, const std::vector<tCalc>& calculations, int32_t n,
                       const std::string& name, int32_t operation, int32_t operand) {
  if (NeedsCounterSource(operation, operand)) {
    return EarlierCalculationWithFlag(calculations, n, name, kCalcFlagDefinesCounter);
  }
  if (NeedsConstantSource(operation, operand)) {
    return EarlierCalculationWithFlag(calculations, n, name, kCalcFlagConstant);
  }
  if (NeedsDigitalInSource(operation, operand)) return IsCountingDigitalInput(device, name);
  // Special demands have returned by now, so an empty name is accepted for an ordinary source.
  if (name.empty()) return true;
  const size_t first = n > 0 ? size_t(n) : 0;
  // A condition may test and pass on its own previous value.
  if (operation == 11 && (operand == 1 || operand == 2) && first < calculations.size() &&
      Bears(calculations[first], name)) {
    return true;
  }
  // Starting at the calculation itself refuses its own result like a forward reference. With F1 to
  // F4 in order and n = 2, F1 and F2 pass while F3 and F4 fail.
  for (size_t i = first; i < calculations.size(); ++i) {
    if (Bears(calculations[i], name)) return false;
  }
  return true;
}

}  // namespace qv
