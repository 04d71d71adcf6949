// Calls of modules that are loaded by name at the moment of use and unloaded right after, so that
// they may be missing, replaced or updated between calls: the optional circle-fit module and the
// converter modules (entry "Report"). No module stays loaded and no entry address is kept.
#pragma once

#include <cstdint>

extern "C" {
// The circle fit: count points with their first and second coordinates; the module writes the
// centre, the radius and a fourth value, and returns non-zero when it wrote them.
typedef int32_t (*tRingmossEntry)(int32_t count, const double* first, const double* second, int32_t flag,
                                  double* centre_first, double* centre_second, double* radius, double* fourth);
// A converter: the converter definition file, the measurement file to convert and a word (0).
typedef int32_t (*tReportEntry)(const char* settings_file, const char* measurement_file, uint32_t word);
}

namespace qv {
class UserInterface;
}
// A converter's optional entry "SetReportUserInterface": the services through which its messages
// reach the user (null: none, it writes them on standard error).
typedef void (*tReportUserInterfaceEntry)(qv::UserInterface* services);

namespace qv {

// The circle-fit module's name; looked for (as "ringmoss.so") beside the program, then through the
// system's library search.
inline constexpr const char* kRingmossModule = "ringmoss.dll";

// Loads kRingmossModule, calls its entry "Ringmoss" with the arguments as given and unloads it.
// Returns the entry's result; 0 when the module cannot be loaded or has no such entry.
int32_t CallRingmoss(int32_t count, const double* first, const double* second, int32_t flag,
                     double* centre_first, double* centre_second, double* radius, double* fourth);
// The same with the module given by name.
int32_t CallRingmossModule(const char* module, int32_t count, const double* first, const double* second,
                           int32_t flag, double* centre_first, double* centre_second, double* radius,
                           double* fourth);

// Loads the converter module by its path, calls its entry "Report" with the settings file, the
// measurement file and the word, and unloads it. A module with the entry "SetReportUserInterface" is
// handed the program's user-interface services for the call, so that its messages are shown.
// Returns the entry's result; 0 when the module cannot be loaded or has no such entry.
int32_t CallReportModule(const char* module_path, const char* settings_file, const char* measurement_file,
                         int32_t word);

}  // namespace qv
