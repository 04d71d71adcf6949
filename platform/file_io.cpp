#include "platform/file_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace qv {
namespace {

// One call moves at most this much, which every kernel accepts.
constexpr size_t kLargestCall = SSIZE_MAX;

template <typename Call>
IoCount Transfer(size_t n, bool writing, Call call) {
  IoCount count;
  while (count.bytes < n) {
    const ssize_t moved = call(count.bytes, std::min(n - count.bytes, kLargestCall));
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0 || (moved == 0 && writing)) {
      count.ok = false;
      break;
    }
    if (moved == 0) break;  // the end of the file
    count.bytes += static_cast<size_t>(moved);
  }
  return count;
}

}  // namespace

IoCount ReadAll(int fd, void* destination, size_t n) {
  auto* out = static_cast<unsigned char*>(destination);
  return Transfer(n, false, [&](size_t done, size_t size) { return ::read(fd, out + done, size); });
}

IoCount ReadAllAt(int fd, void* destination, size_t n, int64_t position) {
  auto* out = static_cast<unsigned char*>(destination);
  return Transfer(n, false, [&](size_t done, size_t size) {
    return ::pread(fd, out + done, size, static_cast<off_t>(position + static_cast<int64_t>(done)));
  });
}

IoCount WriteAll(int fd, const void* source, size_t n) {
  const auto* in = static_cast<const unsigned char*>(source);
  return Transfer(n, true, [&](size_t done, size_t size) { return ::write(fd, in + done, size); });
}

IoCount WriteAllAt(int fd, const void* source, size_t n, int64_t position) {
  const auto* in = static_cast<const unsigned char*>(source);
  return Transfer(n, true, [&](size_t done, size_t size) {
    return ::pwrite(fd, in + done, size, static_cast<off_t>(position + static_cast<int64_t>(done)));
  });
}

}  // namespace qv
