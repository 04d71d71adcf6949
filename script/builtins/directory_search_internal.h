// Searching a directory for the entries that match a name or a pattern, as the file-search built-ins
// see them. Attributes are emulated from the file's type and mode bits:
//   1 read-only   no write permission bit is set
//   2 hidden      the name starts with '.' (the entries "." and ".." excepted)
//   4 system      neither a regular file nor a directory (devices, sockets, pipes, dangling links)
//   8 volume      never
//  16 directory   a directory
//  32 archive     never
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qv::script::detail::system {

enum : uint32_t {
  kAttributeReadOnly = 1,
  kAttributeHidden = 2,
  kAttributeSystem = 4,
  kAttributeVolume = 8,
  kAttributeDirectory = 16,
  kAttributeArchive = 32,
};

// Whether a name matches a pattern: '*' stands for any run of characters, '?' for one, letters
// match without regard to case, and a pattern ending in ".*" also matches names without that
// extension ("*.*" matches every name).
bool MatchesPattern(std::string_view pattern, std::string_view name);

// Calls visit(name, attributes) for every entry of the pattern's directory whose name matches the
// pattern's last component, in the order the file system returns them, until visit returns false.
// The directory part may use '/' or '\'; without one the current directory is searched. False
// when the directory cannot be read.
bool SearchDirectory(std::string_view pattern,
                     const std::function<bool(const std::string& name, uint32_t attributes)>& visit);

}  // namespace qv::script::detail::system
