// Automatic calculations after a read-out: the calculated GPS signals of a document's first device,
// its multiplexer sub-channels marked for automatic de-multiplexing and the rule files that the
// device's comment names are calculated into new measurements of the document. For the first two
// the rules texts are written here (one GPS text and one multiplexer text per measurement) and run
// through the calculated-signal engine from a temporary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/device/device.h"
#include "model/document/document.h"

namespace qv {

// One entry of the list of automatic calculations.
struct tAutoCalc {
  static constexpr uint32_t kGps = 1;  // a calculated GPS signal
  static constexpr uint32_t kMpx = 2;  // a de-multiplexed sub-channel
  tInput* target = nullptr;            // a GPS input (code 256 and up) or a sub-channel (tAnalogIn)
  uint32_t type = 0;
  uint32_t parameter = 0;  // GPS: the target's code; multiplexer: the sub-channel's position
  tInput* source1 = nullptr;
  tInput* source2 = nullptr;
  tInput* source3 = nullptr;  // never written into a rules text
};

// The first line from first to last (skipping empty lines and lines without "=") whose text before
// the first "=", trimmed, equals key ignoring case: value becomes the trimmed text after it, true.
// Otherwise false with value unchanged.
bool FindKeyValue(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last,
                  std::string_view key, std::string& value);

// The number as the C conversion %lg writes it, with "." as decimal point.
std::string FormatCalcNumber(double value);

// The lookup table file "<name>.tab" in the named directory "Calc", else in "CalcBin"; "" when
// neither holds it.
std::string FindTableFile(const std::string& name);

// The entries of the device in list order: the calculated GPS signals (when GPS is enabled), then
// the multiplexer sub-channels.
std::vector<tAutoCalc> CollectAutoCalcList(tDevice& device);

// The GPS rules text for one measurement; "" when it would include no signal. Lines end in CR LF.
std::string BuildGpsRulesText(const std::vector<tAutoCalc>& list, const tDevice& device);
// The multiplexer rules text for a measurement with these signal names; "" when it would include no
// signal. table_file finds a lookup table's file (FindTableFile when empty).
std::string BuildMpxRulesText(const std::vector<tAutoCalc>& list, const std::vector<std::string>& signal_names,
                              const std::function<std::string(const std::string&)>& table_file = {});

// What a run uses of its surroundings; empty members use the real operations.
struct tAutoCalcServices {
  // Runs the rule file over the source (CalculateMeasurement): 0 when one measurement was appended.
  std::function<int32_t(Document&, const std::string& rule_file, tMeasurementNode* source)> calculate;
  // Saves the document (WriteDocument under its file name).
  std::function<bool(Document&)> save;
  // The open document of the given file name, or null (the program's window list). Needed only by the run by file name.
  std::function<Document*(const std::string& file_name)> find_document;
};

// The question asked before earlier results are deleted.
inline constexpr const char* kAutoCalcQuestion = "Do you really want to recalculate all automatically calculated signals?";
inline constexpr const char* kAutoCalcResultName = "AutoCalc";

// What one run found and did.
struct tAutoCalcRun {
  size_t rules = 0;         // automatic calculations the document's first device names
  size_t measurements = 0;  // measurements of the document to calculate from
  size_t calculated = 0;    // measurements the calculations appended
  bool cancelled = false;   // the user kept the earlier results
};

// Runs the automatic calculations on the document (nothing without a device).
tAutoCalcRun RunAutoCalc(Document& document, const tAutoCalcServices& services = {});
// The same on the open document of that file name (find_document); nothing when none is open.
tAutoCalcRun RunAutoCalc(const std::string& file_name, const tAutoCalcServices& services);
// The sentence that tells the user what a run did, or why it did nothing.
std::string AutoCalcRunText(const tAutoCalcRun& run);

}  // namespace qv
