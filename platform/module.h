// Shared libraries loaded at run time (plug-ins, script link libraries): load a file, look up its
// exported symbols by name, free it again.
#pragma once

#include <string>
#include <string_view>

namespace qv {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary() { Free(); }
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Loads the file as named, resolving every symbol at once so that a library with unresolved
  // references fails here rather than at its first call. A name without '/' is searched along the
  // system's library paths. Frees what was loaded before.
  bool Load(std::string_view fileName);
  // For modules the system names with ".dll": as Load, and when a name ending in ".dll" (any letter
  // case) does not load, the same stem with ".so" is tried. Other extensions are kept as given.
  bool LoadDllOrSo(std::string_view fileName);
  bool IsLoaded() const { return handle_ != nullptr; }
  // The address of an exported symbol; null when it is not exported or nothing is loaded.
  void* Symbol(const char* name) const;
  template <typename Function>
  Function FunctionNamed(const char* name) const {
    return reinterpret_cast<Function>(Symbol(name));
  }
  void Free();

  // Why the last Load failed.
  const std::string& LastError() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace qv
