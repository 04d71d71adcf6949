// One way to replace a process-wide seam (a folder, a clock, the user interface, a handler, an
// operation that tests make fail) for a while and put the previous one back, so that no test can
// leave a seam pointing at something that no longer exists.
#pragma once

#include <type_traits>
#include <utility>

namespace qv {

// set(value) installs a value and returns the one it replaced; the scope installs its value on
// construction and the replaced one again when it ends:
//   ScopedOverride disk(SetDiskQuery, [](const std::string&, DiskFigures& f) { ...; return true; });
template <typename Value>
class ScopedOverride {
 public:
  using Setter = Value (*)(Value);

  ScopedOverride(Setter set, std::type_identity_t<Value> value) : set_(set), previous_(set(std::move(value))) {}
  ~ScopedOverride() { set_(std::move(previous_)); }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

  // What the scope replaced.
  const Value& previous() const { return previous_; }

 private:
  Setter set_;
  Value previous_;
};

}  // namespace qv
