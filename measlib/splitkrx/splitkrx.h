// The converter module SplitKrx.so as its loader sees it. The main program loads a converter module
// named by a converter definition file, looks up Report by name and calls it once per measurement
// file; the module cuts the document into numbered piece documents.
#pragma once

#include <cstdint>

namespace qv {
class UserInterface;
}

extern "C" {

// Splits the document at measurement_path with the settings of the converter definition file at
// settings_path; reserved is passed as 0 and not read. 1 when every piece was written, 0 otherwise.
// Never throws.
int32_t Report(const char* settings_path, const char* measurement_path, uint32_t reserved);
using ReportFunction = int32_t (*)(const char* settings_path, const char* measurement_path, uint32_t reserved);

// Optional: hands the module the loading program's user-interface services, through which it shows
// its message box (null: none; the message then goes to the error output). The module keeps its own
// copy of the model's services slot, so a program with a user interface calls this after loading
// the module, when the module exports it.
void SetReportUserInterface(qv::UserInterface* services);
using SetReportUserInterfaceFunction = void (*)(qv::UserInterface* services);

}
