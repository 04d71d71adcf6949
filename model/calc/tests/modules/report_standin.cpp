// Stand-in for a converter module: its entry "Report" writes the file "<measurement file>.report"
// holding the settings file's name and the word, and returns 1; 0 when it cannot write.
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" __attribute__((visibility("default"))) int32_t Report(const char* settings_file,
                                                                 const char* measurement_file, uint32_t word) {
  if (!settings_file || !measurement_file) return 0;
  FILE* f = std::fopen((std::string(measurement_file) + ".report").c_str(), "w");
  if (!f) return 0;
  std::fprintf(f, "%s\n%d\n", settings_file, static_cast<int>(word));
  return std::fclose(f) == 0 ? 1 : 0;
}
