#include "model/calc/outside_modules.h"

#include <string>

#include "model/ui/ui_services.h"
#include "platform/module.h"
#include "platform/paths.h"

namespace qv {
namespace {

// A module named without a folder is looked for beside the program first, then along the system's
// library paths, as the system the program comes from searches the application's folder first.
bool LoadByName(SharedLibrary& library, const char* module) {
  const std::string name = module;
  if (name.find('/') == std::string::npos) {
    const std::string beside = ProgramDirectory();
    if (!beside.empty() && library.LoadDllOrSo(beside + "/" + name)) return true;
  }
  return library.LoadDllOrSo(name);
}

}  // namespace

int32_t CallRingmoss(int32_t count, const double* first, const double* second, int32_t flag,
                     double* centre_first, double* centre_second, double* radius, double* fourth) {
  return CallRingmossModule(kRingmossModule, count, first, second, flag, centre_first, centre_second, radius,
                            fourth);
}

int32_t CallRingmossModule(const char* module, int32_t count, const double* first, const double* second,
                           int32_t flag, double* centre_first, double* centre_second, double* radius,
                           double* fourth) {
  SharedLibrary library;
  if (!module || !LoadByName(library, module)) return 0;
  auto entry = library.FunctionNamed<tRingmossEntry>("Ringmoss");
  if (!entry) return 0;
  return entry(count, first, second, flag, centre_first, centre_second, radius, fourth);
}

int32_t CallReportModule(const char* module_path, const char* settings_file, const char* measurement_file,
                         int32_t word) {
  SharedLibrary library;
  if (!module_path || !library.LoadDllOrSo(module_path)) return 0;
  auto entry = library.FunctionNamed<tReportEntry>("Report");
  if (!entry) return 0;
  // A module keeps services of its own, which write on standard error unless handed the program's.
  auto hand_services = library.FunctionNamed<tReportUserInterfaceEntry>("SetReportUserInterface");
  if (hand_services) hand_services(&CurrentUserInterface());
  const int32_t result = entry(settings_file, measurement_file, static_cast<uint32_t>(word));
  if (hand_services) hand_services(nullptr);
  return result;
}

}  // namespace qv
