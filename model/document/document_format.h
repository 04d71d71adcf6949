// The ".krx" document: its fixed format block, the header record that identifies the file and the
// online-recording settings record. The typed reads of single field values that every record reader
// uses are in model/tff/typed_fields.h, the identity of the program's files in
// model/tff/file_header.h.
#pragma once

#include <cstdint>
#include <string>

#include "model/base/scaled_factor.h"
#include "model/document/recording_options.h"
#include "model/tff/file_header.h"
#include "model/tff/tagged_file.h"
#include "model/tff/typed_fields.h"

namespace qv {

// The format block every document is written with, length number and checksum included.
inline constexpr uint32_t kDocumentFormatBlockSize = 587;
extern const unsigned char kDocumentFormatBlock[kDocumentFormatBlockSize];

// Root record field ids.
namespace DocumentField {
constexpr uint32_t Header = 1;
constexpr uint32_t Devices = 2;
constexpr uint32_t Measurements = 3;
constexpr uint32_t RecordingOptions = 4;
constexpr uint32_t Views = 5;
constexpr uint32_t Properties = 6;
}  // namespace DocumentField

// "Created by KORAX V" and the program's version text.
std::string DocumentCreatedByText();

// Root field 1: creator, version, company and the created-by text. Field 5 is never written.
bool WriteDocumentHeader(TffObject& object);
// Root field 4: all 14 settings, each bool as one byte 0 or 1.
bool WriteOnlineRecordingOptions(TffObject& object, const tOnlineRecordingOptions& options);
// Reads the record at the cursor (root field 4); settings that are absent keep their values.
bool ReadOnlineRecordingOptions(TffObject& object, tOnlineRecordingOptions& options);

}  // namespace qv
