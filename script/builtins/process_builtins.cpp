// Built-ins 124 and 125: starting other programs and waiting for them. The run time, and with it
// the hosting program's thread, waits until the started program ends.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"
#include "script/builtins.h"
#include "script/builtins/system_arguments_internal.h"
#include "script/run_time_module.h"

namespace qv::script {
namespace {

using namespace detail::system;

// Starts the program with the argument vector and waits; its exit code, or -1 when it cannot be
// started.
double Run(const std::string& program, const std::vector<std::string>& argument_vector) {
  // What the script wrote to its own streams comes before what the program writes.
  std::fflush(nullptr);
  int exit_code = 0;
  return RunProgramWithArgumentVector(program, argument_vector, exit_code) ? exit_code : -1.0;
}

// The array supplies the whole argument vector: its first element is the program's first argument,
// by convention its name; nothing is added in front. Elements are converted to texts.
void ProgramRun(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  if (count < 2 || arguments[1].tag != pcVector) {
    pcbVariableAssignDouble(result, 0.0);
    return;
  }
  std::string program = PathText(arguments, count, 0);
  std::vector<std::string> argument_vector;
  const pcVariable* list = &arguments[1];
  for (uint32_t i = 0; i < pcbVariableGetSize(list); ++i)
    argument_vector.push_back(SystemText(pcbVariableGetConstElt(list, i), 1, 0));
  pcbVariableAssignDouble(result, Run(program, argument_vector));
}

// Hands the command line to the command processor, as the C library's system call does
// ("/bin/sh -c line"): running the script author's command, with the shell's own syntax, is what
// the function is for. 1 when the shell ended with code 0, else 0 (also when it could not start).
void CommandRun(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  const std::string line = SystemText(arguments, count, 0);
  const bool succeeded = Run("/bin/sh", {"sh", "-c", line}) == 0.0;
  pcbVariableAssignDouble(result, succeeded ? 1.0 : 0.0);
}

}  // namespace

void AddProcessBuiltIns(BuiltInTable& table) {
  table[124] = ProgramRun;
  table[125] = CommandRun;
}

}  // namespace qv::script
