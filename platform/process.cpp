/*
 * Starts a program as a child of this process, waits for it to end and turns its wait status into
 * an exit code. Both ways of starting it write out held-back registry changes before the spawn and
 * pass on this process's environment. The PATH search and the word splitter help callers prepare a
 * name and arguments and start nothing themselves.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/registry.h"

extern char** environ;

namespace qv {
namespace {

// The pointers point into the given strings, so that vector must outlive the result and stay
// unchanged. The closing null marks the end of the list for the spawn calls.
std::vector<char*> ArgumentPointers(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Waits for the child; false when waiting fails.
bool WaitFor(pid_t pid, int& status) {
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return true;
    // A signal can interrupt the wait while the child still runs, so EINTR waits again.
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool RunProgram(const std::string& program, const std::vector<std::string>& arguments, int& exit_code) {
  std::vector<std::string> vector;
  vector.reserve(arguments.size() + 1);
  vector.push_back(program);
  vector.insert(vector.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = ArgumentPointers(vector);

  // The program may read settings this process still holds back.
  FlushRegistry();
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (!WaitFor(pid, status) || !WIFEXITED(status)) return false;
  exit_code = WEXITSTATUS(status);
  return true;
}

// Returns the first candidate this process may execute. Empty entries are skipped: "/a::/b" tries
// /a and /b only.
std::string FindProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    if (end > start) {
      const std::string candidate = folders.substr(start, end - start) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

bool RunProgramWithArgumentVector(const std::string& program, const std::vector<std::string>& argument_vector,
                                  int& exit_code) {
  if (program.empty()) return false;
  std::vector<char*> argv = ArgumentPointers(argument_vector);
  pid_t pid = 0;
  FlushRegistry();  // as RunProgram
  // posix_spawnp searches PATH only for names without '/', and reports a failed exec as an error.
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (!WaitFor(pid, status)) return false;
  // A child killed by SIGKILL (9) reports 128 + 9 = 137, where RunProgram returns false.
  if (WIFEXITED(status))
    exit_code = WEXITSTATUS(status);
  else
    exit_code = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return true;
}

// Quotes switch grouping on and off without ending a word: a "b c"d gives the two words a and b
// cd. A quote left open takes the rest of the line into the last word.
std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
      word += '"';
      in_word = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      in_word = true;  // "" is an empty word
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace qv
