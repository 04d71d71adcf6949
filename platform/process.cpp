#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/registry.h"

extern char** environ;

namespace qv {

bool RunProgram(const std::string& program, const std::vector<std::string>& arguments, int& exit_code) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The program may read settings this process still holds back.
  FlushRegistry();
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) break;
    if (errno != EINTR) return false;
  }
  if (!WIFEXITED(status)) return false;
  exit_code = WEXITSTATUS(status);
  return true;
}

}  // namespace qv
