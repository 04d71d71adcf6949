// The field numbers of a measurement in a ".krx" document (one element of root field 3), named once
// for the document's own records and for the measurement libraries' reader. Each name is that of
// the model field the number stores (tMeasurement, tMeasSignal, tMeasTimeStamp, tSignalMarker).
#pragma once

#include <cstdint>

namespace qv {

// The parts of one measurement element.
namespace MeasurementField {
constexpr uint32_t Header = 1;   // a record
constexpr uint32_t Signals = 2;  // an array of signal records, absent without signals
constexpr uint32_t Data = 3;     // the sample rows as one data block, absent without data
constexpr uint32_t Markers = 4;  // an array of marker records, absent without markers
}  // namespace MeasurementField

// The header record.
namespace MeasurementHeaderField {
constexpr uint32_t Name = 1;
constexpr uint32_t Comment = 2;
constexpr uint32_t DeviceId = 3;
constexpr uint32_t DevicePort = 4;
constexpr uint32_t SourceText = 5;
constexpr uint32_t DeviceWord = 6;         // u16
constexpr uint32_t IgnoreCalibration = 7;  // u8, non-zero is true
constexpr uint32_t SampleInterval = 8;     // scaled factor
constexpr uint32_t HeaderByte9 = 9;
constexpr uint32_t MemorySampleCount = 10;
constexpr uint32_t SampleCount = 11;
constexpr uint32_t HeaderValue12 = 12;
// 13 to 17 are read but never written.
constexpr uint32_t HeaderByte13 = 13;
constexpr uint32_t NoDataBlock = 14;
constexpr uint32_t HeaderText15 = 15;
constexpr uint32_t HeaderValue16 = 16;
constexpr uint32_t HeaderValue17 = 17;
constexpr uint32_t HeaderByte18 = 18;
constexpr uint32_t SetupTime = 19;   // first reference date
constexpr uint32_t SavedTime = 20;   // second reference date
constexpr uint32_t StartTime = 21;
constexpr uint32_t Properties = 22;  // a property map
constexpr uint32_t TimeStamps = 23;  // an array of time-stamp records
}  // namespace MeasurementHeaderField

// A time-stamp record.
namespace TimeStampField {
constexpr uint32_t SampleIndex = 1;
constexpr uint32_t Time = 2;  // absent when 0.0
}  // namespace TimeStampField

// A signal record. The signal's Number is its position in the array and is not stored.
namespace SignalField {
constexpr uint32_t Name = 1;
constexpr uint32_t Text2 = 2;
constexpr uint32_t ScalePoints = 3;  // f64[4]
constexpr uint32_t Unit = 4;
constexpr uint32_t Range = 5;         // f64[2]
constexpr uint32_t ScalePoints2 = 6;  // f64[4]
constexpr uint32_t Unit2 = 7;
constexpr uint32_t Channel = 8;
constexpr uint32_t FactorOffset = 9;  // (f64 Factor, f64 Offset)
constexpr uint32_t DataType = 10;     // u8
constexpr uint32_t SampleSize = 11;   // u8
constexpr uint32_t Flags = 12;
constexpr uint32_t Kind = 13;           // u8
constexpr uint32_t MinimumMaximum = 14;  // (f64 Minimum, f64 Maximum), absent without a value range
constexpr uint32_t Properties = 15;     // a property map
}  // namespace SignalField

// A marker record.
namespace MarkerField {
constexpr uint32_t Id = 1;
constexpr uint32_t Signal = 2;
constexpr uint32_t Position = 3;
constexpr uint32_t Type = 4;
constexpr uint32_t Text = 5;
constexpr uint32_t Angle = 6;     // absent when negative
constexpr uint32_t Distance = 7;  // absent when negative
constexpr uint32_t Enabled = 8;   // stored only as 0, when the marker is disabled
}  // namespace MarkerField

// One entry of a property map (header field 22, signal field 15, the document's root field 6).
namespace PropertyField {
constexpr uint32_t Key = 1;
constexpr uint32_t Number = 2;
constexpr uint32_t Text = 3;
}  // namespace PropertyField

}  // namespace qv
