// Cutting a ".krx" document into numbered piece documents: the work behind the module's Report
// entry. The source is only read; the pieces appear complete or not at all.
#pragma once

#include <cstdint>
#include <string>

namespace qv::measlib::splitkrx {

// The text and icon of the one message the splitter shows; its caption is the file's name.
inline constexpr char kFileExistsMessage[] = "File already exists!";

// Splits the document at measurement_path with the settings of the converter definition file at
// settings_path. 1 when every piece was written; 0 when the document cannot be split (no measurement
// or an unreadable one, no cut, a single piece, a name that cannot be built, a piece that exists),
// and then nothing is written: pieces this call wrote before a failure are removed again.
int32_t SplitMeasurementFile(const std::string& settings_path, const std::string& measurement_path);

}  // namespace qv::measlib::splitkrx
