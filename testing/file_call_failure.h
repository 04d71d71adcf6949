// Test support: making the file calls of a save or a load fail, one at a time, through the file
// layer's failure seam (platform/file_io.h).
#pragma once

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/scoped_override.h"

namespace qv::testing {

// The call a run made fail: its number among the run's file calls (from 1) and its kind.
struct InjectedFailure {
  size_t number = 0;
  FileCall call = FileCall::kOpen;
  std::string Describe() const { return "call " + std::to_string(number) + " (" + FileCallName(call) + ") fails"; }
};

// For the life of the scope, counts the file calls and fails the one numbered fail_at (0: none),
// with EMFILE for an open (as when out of descriptors) and EIO otherwise. Calls of the kind
// always_failing (when given) fail every time and are not counted.
class FileCallFailureScope {
 public:
  explicit FileCallFailureScope(size_t fail_at, std::optional<FileCall> always_failing = std::nullopt)
      : state_(std::make_shared<State>()),
        scope_(SetFileCallFailure, [state = state_, fail_at, always_failing](FileCall call, const char*) {
          if (always_failing && call == *always_failing) return EPERM;
          state->calls.push_back(call);
          if (state->calls.size() != fail_at) return 0;
          return call == FileCall::kOpen ? EMFILE : EIO;
        }) {}

  // The calls made so far, in order.
  const std::vector<FileCall>& calls() const { return state_->calls; }

 private:
  struct State {
    std::vector<FileCall> calls;
  };
  std::shared_ptr<State> state_;
  ScopedOverride<FileCallFailure> scope_;
};

// Runs a step once to count its file calls, then once for each of them with that call failing.
// prepare runs before every run and verify after it, both outside the seam; verify receives the
// failed call (none on the first run) and what the step reported. Returns the number of calls.
template <typename Prepare, typename Step, typename Verify>
size_t FailEachFileCall(Prepare prepare, Step step, Verify verify,
                        std::optional<FileCall> always_failing = std::nullopt) {
  std::vector<FileCall> calls;
  prepare();
  bool reported;
  {
    FileCallFailureScope counting(0, always_failing);
    reported = step();
    calls = counting.calls();
  }
  verify(std::optional<InjectedFailure>(), reported);
  for (size_t number = 1; number <= calls.size(); ++number) {
    prepare();
    {
      FileCallFailureScope failing(number, always_failing);
      reported = step();
    }
    verify(std::optional<InjectedFailure>(InjectedFailure{number, calls[number - 1]}), reported);
  }
  return calls.size();
}

}  // namespace qv::testing
