// The rules on what a calculated signal's sources S1, S2 and S3 may name, read from the two
// per-operation tables: the flag word (CalcOperationFlags) and how many sources an operation uses.
// The calculated-signal page checks every source with IsValidCalcSource before it applies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/device/device.h"

namespace qv {

// The operation yields a constant; it may serve where a constant source is demanded.
inline constexpr uint32_t kCalcFlagConstant = 0x02;
// The operation defines a counter; it may serve where a counter source is demanded.
inline constexpr uint32_t kCalcFlagDefinesCounter = 0x08;
// S1, S2, S3 (in this order) must name a counter-defining calculation.
inline constexpr uint32_t kCalcFlagCounterS1 = 0x20;
inline constexpr uint32_t kCalcFlagCounterS2 = 0x40;
inline constexpr uint32_t kCalcFlagCounterS3 = 0x80;
// S2 must name a digital input counting quadrature signals or up and down.
inline constexpr uint32_t kCalcFlagDigitalInS2 = 0x100;
// S2 must name a constant-yielding calculation.
inline constexpr uint32_t kCalcFlagConstantS2 = 0x200;

// How many of S1, S2, S3 the operation uses; -1 when all three may be used, and for an operation
// number outside 0 to 24.
int32_t CalcOperationSourceCount(int32_t operation);
// The flags of an operation given as a signed number; 0 outside 0 to 24.
uint32_t CalcOperationFlagsOf(int32_t operation);
// The operation acts on another signal and yields none of its own (its caption shows
// "<Procedure>"); never for a number outside 0 to 24.
bool IsCalcProcedure(int32_t operation);

// Operand is 0, 1 or 2 for S1, S2, S3.
bool NeedsCounterSource(int32_t operation, int32_t operand);
bool NeedsConstantSource(int32_t operation, int32_t operand);
bool NeedsDigitalInSource(int32_t operation, int32_t operand);

// Whether name may be source `operand` of the calculation at position n of calculations, whose
// operation is `operation`. An earlier calculation is one below n; a digital-input source is looked
// for among the inputs of device (none when device is null). Names compare exactly. A name that no
// item bears at all passes here when no special source is demanded: the page checks that it exists.
bool IsValidCalcSource(const tDevice* device, const std::vector<tCalc>& calculations, int32_t n,
                       const std::string& name, int32_t operation, int32_t operand);

}  // namespace qv
