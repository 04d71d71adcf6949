// The device parameter file "DEVICE.P01": the whole configuration of a device flattened into an
// INI-like text file that the device's driver script reads while it programs the logger.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace qv {

class tDevice;

// The parameter file's name inside the "DriverTemp" directory.
inline constexpr const char* kParameterFileName = "DEVICE.P01";

// Writes the parameter file of the device: runs the channel assignment, then writes every line:
// "[Parameters]", "[Input]", "[CAN]" when the device has CAN buses, and "[ExParameters]" with the
// lines of the parameter block in the device's comment. document_file is named in "FileName=",
// data_file (the companion document copy, never opened here) in "FileData=", device_number in
// "DevNo=". Returns false, with nothing touched, when the device has no port; false, leaving an
// existing file as it was, when the file cannot be created; false, with nothing written and the
// sentence that names the comment's line in error, when the comment's parameter block holds a list
// count that cannot be read (tDeviceEx::ReadDpfText); false, with nothing written and the sentence
// that names the signal, when a CAN or LIN signal the file would carry (one in use, or one
// transmitted from a source) does not lie within its frame's data bytes; true otherwise. The
// device's ChannelShortage tells afterwards how many signals got no channel.
// activate_unused: every named input is recorded, whatever the device's own setting says.
bool WriteParameterFile(tDevice& device, const std::string& path, const std::string& document_file,
                        const std::string& data_file, uint32_t device_number, bool activate_unused = false,
                        std::string* error = nullptr);

// The same in two steps, so that the file can be written on another thread: the channel assignment
// and the lines into text (false with no text when the device has no port, or with the sentence on
// a list count that cannot be read or a bus signal beyond its frame), then the text into the file
// (false, leaving an existing file as it was, when it cannot be created or not be written whole).
bool MakeParameterText(tDevice& device, std::string& text, const std::string& document_file,
                       const std::string& data_file, uint32_t device_number, bool activate_unused = false,
                       std::string* error = nullptr);
bool WriteParameterText(const std::string& path, const std::string& text);

// The message on signals that got no channel (the device's ChannelShortage) when the parameter
// file was made: the logger would take their values from, or put them into, no channel.
std::string ChannelShortageText(uint32_t count);

// The same lines into a stream (the channel assignment must have run). False, with the sentence,
// when a bus signal does not lie within its frame (nothing is written then), or when a list count in
// the comment's parameter block cannot be read (the stream then ends after the "[ExParameters]"
// line).
bool WriteParameterLines(tDevice& device, std::ostream& out, const std::string& document_file,
                         const std::string& data_file, uint32_t device_number, std::string* error = nullptr);

}  // namespace qv
