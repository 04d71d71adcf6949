/*
 * Owns one dlopen handle at a time and closes it when another library is loaded, the object is
 * assigned to, or it is destroyed. Addresses obtained through Symbol must not be used after that.
 */
#include "platform/module.h"

#include <dlfcn.h>

#include <utility>

namespace qv {
namespace {

bool EndsWithDll(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view end = name.substr(name.size() - 4);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return end[0] == '.' && lower(end[1]) == 'd' && lower(end[2]) == 'l' && lower(end[3]) == 'l';
}

}  // namespace

// The source is left with a null handle, so its destructor does not close the library a second
// time.
SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    Free();
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool SharedLibrary::Load(std::string_view fileName) {
  Free();
  error_.clear();
  // dlopen needs a terminated string, which a string_view does not promise.
  std::string name(fileName);
  handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    error_ = why ? why : "cannot load " + name;
  }
  return handle_ != nullptr;
}

bool SharedLibrary::LoadDllOrSo(std::string_view fileName) {
  if (Load(fileName) || !EndsWithDll(fileName)) return IsLoaded();
  // The second Load overwrites the error. If both fail, the reason for the name the caller gave is
  // reported, not the one for the ".so" name.
  std::string firstError = error_;
  if (Load(std::string(fileName.substr(0, fileName.size() - 4)) + ".so")) return true;
  error_ = firstError;
  return false;
}

void* SharedLibrary::Symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return ::dlsym(handle_, name);
}

void SharedLibrary::Free() {
  if (handle_) ::dlclose(std::exchange(handle_, nullptr));
}

}  // namespace qv
