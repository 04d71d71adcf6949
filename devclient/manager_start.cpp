#include "devclient/manager_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "devman/bus/qdm_names.h"
#include "platform/paths.h"
#include "platform/process.h"

extern char** environ;

namespace qv {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat info{};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string ActivationExecProgram(std::string_view file_text) {
  size_t line_start = 0;
  while (line_start < file_text.size()) {
    size_t line_end = file_text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = file_text.size();
    std::string_view line = file_text.substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    if (line.substr(0, 5) != "Exec=") continue;
    line.remove_prefix(5);
    // The first word, read as the bus reads its command lines: blanks separate, single quotes keep
    // everything, double quotes keep all but \" and \\, a backslash outside quotes takes the next
    // character as it is.
    std::string word;
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    char quote = 0;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      if (quote == '\'') {
        if (c == '\'') quote = 0;
        else word += c;
      } else if (quote == '"') {
        if (c == '"') quote = 0;
        else if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) word += line[++i];
        else word += c;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '\\' && i + 1 < line.size()) {
        word += line[++i];
      } else if (c == ' ' || c == '\t' || c == '\r') {
        break;
      } else {
        word += c;
      }
    }
    return word;
  }
  return {};
}

std::vector<std::string> ManagerProgramCandidates() {
  std::vector<std::string> candidates;
  if (const char* named = std::getenv("QVDEVMAN"); named && *named) candidates.push_back(named);
  const std::string activation = QdmActivationFilePath();
  if (!activation.empty()) {
    const std::string program = ActivationExecProgram(ReadFile(activation));
    if (!program.empty()) candidates.push_back(program);
  }
  const std::string beside = ProgramDirectory();
  if (!beside.empty()) candidates.push_back(JoinPath(beside, "qvdevman"));
  const std::string on_path = FindProgramOnPath("qvdevman");
  if (!on_path.empty()) candidates.push_back(on_path);
  return candidates;
}

std::string FindManagerProgram() {
  for (const std::string& candidate : ManagerProgramCandidates())
    if (IsExecutableFile(candidate)) return candidate;
  return {};
}

bool StartManagerProgram(const std::string& program) {
  if (!IsExecutableFile(program)) return false;
  // Everything the children need is prepared before forking: after fork only exec and _exit run.
  std::string path = program;
  std::string automation = "/Automation";
  char* argv[] = {path.data(), automation.data(), nullptr};
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return false;
  }
  if (child == 0) {
    // The intermediate child starts the manager and ends at once, so the manager is adopted by
    // init (or the session's subreaper) rather than left to the caller to reap.
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::execve(path.c_str(), argv, environ);
      const char failed = 1;  // the exec failed: tell the caller
      [[maybe_unused]] const ssize_t n = ::write(ready[1], &failed, 1);
      ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  ::close(ready[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes without a byte when the exec succeeded (close-on-exec).
  char failed = 0;
  ssize_t n;
  while ((n = ::read(ready[0], &failed, 1)) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

}  // namespace qv
