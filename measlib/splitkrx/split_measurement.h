// Cutting a ".krx" document into numbered piece documents: the work behind the module's Report
// entry. The source is only read; the pieces appear complete or not at all.
#pragma once

#include <cstdint>
#include <string>

namespace qv::measlib::splitkrx {

// The text of the message for a piece that exists (error icon, the piece's name as caption). A
// document without a trigger signal is named the same way, with why nothing was written.
inline constexpr char kFileExistsMessage[] = "File already exists!";

// Splits the document at measurement_path with the settings of the converter definition file at
// settings_path. 1 when every piece was written; 0 when the document cannot be split (no measurement
// or an unreadable one, no trigger signal, no cut, a single piece, a name that cannot be built, a
// piece that exists), and then nothing is written: pieces this call wrote before a failure are
// removed again.
int32_t SplitMeasurementFile(const std::string& settings_path, const std::string& measurement_path);

}  // namespace qv::measlib::splitkrx
