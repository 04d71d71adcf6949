// The exports of a device's parameter set (its configured inputs and outputs): a text report, a CAN
// description that describes the named inputs as 16-bit signals of CAN messages, and a Kurvoskriber
// ".xy" file with one channel record per recorded input.
//
// Each writer builds the whole file and replaces its target only when everything was written, so
// a failure leaves no partial file and keeps a file that was there before.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

class tDevice;

// The filter indexes of the device export dialog ("Report Files (*.txt)", "CAN Descriptions
// (*.can)", "Kurvoskriber Files (*.xy)").
inline constexpr int32_t kParameterReport = 1;
inline constexpr int32_t kParameterCan = 2;
inline constexpr int32_t kParameterXy = 3;

// Why a CAN description is not written for a device without a named input.
inline constexpr const char* kNoNamedInputText = "The device has no named input to describe as a CAN signal.";

// Numbers the device's channels (tDevice::AssignChannels), then writes the format of the filter
// index. False when the writer fails, and for any other index, which writes nothing; error (when
// given) then says why.
bool ExportParameterSet(tDevice& device, const std::string& file_name, int32_t filter_index,
                        std::string* error = nullptr);

// The text report: the program version, the document's file name, every named input with its
// characteristic, ranges and channel, and every output that has a source. CR LF line ends, numbers
// in the C locale. False when the file cannot be written.
bool WriteParameterReport(const tDevice& device, const std::string& file_name, std::string* error = nullptr);

// The CAN description: the named inputs in list order as unsigned 16-bit Intel signals, four to a
// message, the messages "Message1", "Message2", ... with identifiers from 0x300 up. False, with no
// file written, when the device has no named input; false when the file cannot be written.
bool WriteCanDescription(const tDevice& device, const std::string& file_name, std::string* error = nullptr);

// The Kurvoskriber parameter file: the device record and a channel record for every named input
// that has a channel, then an empty block 2; no measurement data. False when the file cannot be
// written, or when there are more channels than the format's 16-bit count holds.
bool WriteKurvoskriberFile(const tDevice& device, const std::string& file_name, std::string* error = nullptr);

}  // namespace qv
