// Turning a card logger's recorded measurement into a measurement document: the record stream is
// decoded into sample files and time stamps, the document copy embedded in the card file is loaded
// (without a window), and "Fast", "Slow" and (for several segments) "SegmentInfo" are added, named
// and scaled from the embedded document's device, before the document is saved safely under the
// target path. The card file is only read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "deviceops/card/card_file.h"
#include "deviceops/card/card_record_stream.h"

namespace qv {

// Card times: u32 seconds since 2000-01-01 00:00:00, 0 = no time. The day count (days since
// 1899-12-30) of such a time; 0 for no time.
double CardSecondsToDateTime(uint32_t seconds);

// The file's size; false when it cannot be read.
bool GetFileSizeByName(const std::string& file_name, uint64_t& size);

// Time stamps of more entries than this go into a file beside the document (its name with the
// extension ".TimeStamps.txt") instead of the "timestamps" property.
inline constexpr size_t kTimeStampPropertyLimit = 10000;
inline constexpr const char* kTimeStampsProperty = "timestamps";
inline constexpr const char* kTimeStampsExtension = ".TimeStamps.txt";

// The lines "(idx=%u, time=%u, type=%u, code=%u)\r\n" of the raw time list.
std::string FormatCardTimeStamps(const std::vector<TSampleTime>& times);
// Fills in the time of a type-0 entry from the type-1 entry after it (dt seconds per fast sample),
// then drops the type-1 entries and entries at the same sample as the entry kept before them.
std::vector<TSampleTime> CompactCardTimeStamps(std::vector<TSampleTime> times, double dt);

// Why a card measurement cannot be converted, when the card file itself is at fault: the sentence
// that follows "Cannot save measurement!" on a line of its own.
inline constexpr char kCardFrameDamaged[] =
    "The configuration at the start of the card file is damaged, so its recording cannot be read.";
inline constexpr char kCardDocumentDamaged[] =
    "The document stored in the card file is missing or damaged, so the recorded channels cannot be named.";

// Converts the card file's measurement (state 4 or more) into the document at target_path, with
// the comment on every new measurement. False on any failure (the conversion's read errors show
// their message); why, when given, receives one of the sentences above when the card file's
// configuration or stored document is at fault, the save's reason when the document cannot be
// written to target_path, else stays empty. The card file stays unchanged
// and an existing target is replaced only on success.
bool ConvertCardMeasurement(VOXL1_File& file, const std::string& target_path, const std::string& comment,
                            std::string* why = nullptr);

}  // namespace qv
