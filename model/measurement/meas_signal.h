// One signal of a measurement: one column of its sample rows, with its data type, scaling and range.
#pragma once

#include <cstdint>

#include "model/base/compact_text.h"
#include "model/base/variant.h"

namespace qv {

namespace SampleType {
constexpr uint32_t None = 0;
constexpr uint32_t Counter = 1;  // the reader's row number; no bytes in the row
constexpr uint32_t U8 = 2;
constexpr uint32_t I8 = 3;
constexpr uint32_t U16 = 4;
constexpr uint32_t I16 = 5;
constexpr uint32_t U32 = 6;
constexpr uint32_t I32 = 7;
constexpr uint32_t U64 = 8;
constexpr uint32_t I64 = 9;
constexpr uint32_t U8Alt = 16;
constexpr uint32_t I8Alt = 17;
constexpr uint32_t Single = 32;
constexpr uint32_t Double = 33;
constexpr uint32_t Extended = 34;  // ten-byte x87 format
}  // namespace SampleType

class tMeasSignal {
 public:
  // The kind that marks the time-stamp channel.
  static constexpr uint32_t kTimeStampKind = 8;
  // Flags on the course of the values.
  static constexpr uint32_t kNeverDecreasing = 0x4;
  static constexpr uint32_t kNeverIncreasing = 0x8;

  tMeasSignal() { Clear(); }

  // Every field back to its default except Properties and Number.
  void Clear();
  // A value range is known only when Minimum <= Maximum.
  // Only a minimum above the maximum marks the range unknown; a NaN bound is still a range.
  bool HasValueRange() const { return !(Minimum > Maximum); }

  // A document may hold hundreds of thousands of signals: the texts keep up to 15 bytes without a
  // heap block, and the property map takes memory only once a property is set.
  tCompactText Name;
  tCompactText Text2;
  tCompactText Unit;
  tCompactText Unit2;
  // Two-point scaling, in the order physical 1, electrical 1, physical 2, electrical 2.
  double ScalePoints[4];
  double ScalePoints2[4];
  double Range[2];  // values at 0 % and 100 %
  // The device's internal calibration from the stored value to the electrical value.
  double Factor;
  double Offset;
  double Minimum;
  double Maximum;
  uint32_t Channel;
  uint32_t DataType;    // stored as one byte
  uint32_t SampleSize;  // bytes in a sample row; stored as one byte
  uint32_t Flags;
  uint32_t Kind;  // stored as one byte
  uint32_t Number = 0;  // position in the measurement; not stored in documents
  tSparseVariantMap Properties;
};

}  // namespace qv
