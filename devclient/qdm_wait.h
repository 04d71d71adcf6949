// The client library's calls that wait (on the manager, a logger or the bus) go through the program's
// wait runner (QdmSetWaitRunner), which runs them beside its windows; without one they wait here.
// Each is named to the program's noter (QdmSetWaitNoter) on the thread it waits on.
#pragma once

#include <functional>
#include <type_traits>

namespace qv {

bool RunQdmWait(const char* what, const std::function<bool()>& wait);

// The work's result, the work run through the runner.
template <typename Work>
auto QdmWait(const char* what, Work&& work) -> decltype(work()) {
  using Result = decltype(work());
  if constexpr (std::is_void_v<Result>) {
    RunQdmWait(what, [&] {
      work();
      return true;
    });
  } else {
    Result result{};
    RunQdmWait(what, [&] {
      result = work();
      return true;
    });
    return result;
  }
}

}  // namespace qv
