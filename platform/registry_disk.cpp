/*
 * Loads hive files from disk and replaces them, keeping the last parsed tree of each path in
 * memory. Readers take no file lock and share the cached tree; a writer locks the hive, loads it,
 * changes a private copy, replaces the file and then puts the new tree in the cache. One mutex
 * guards the cache and the problem handler, and it is released during file access and while a
 * handler runs. The rest works out which file belongs to a root key.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "platform/environment.h"
#include "platform/file_io.h"
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "platform/registry_internal.h"
#include "platform/safe_file.h"

namespace qv {
namespace detail {
namespace {

// A parsed hive with the stamp and bytes of the file it came from. Only files read whole are kept.
struct CachedHive {
  FileStamp stamp;
  // Tells a missing file from one of zero length, as both have empty bytes.
  bool exists = false;
  std::string bytes;
  HiveSnapshot snapshot;
};

// Guards hive_cache and problem_handler. It is not recursive, so code holding it must not call
// ReportProblem or LoadDiskHive.
std::mutex hive_mutex;  // HiveCacheMutex()
std::map<std::string, CachedHive> hive_cache;

// A hive's stamp is trusted only once it is settled (file_stamp.h); a recently changed file is read
// again and compared byte by byte with what was parsed.

RegistryProblemHandler problem_handler;

}  // namespace

std::mutex& HiveCacheMutex() { return hive_mutex; }

void ReportProblem(const std::string& problem) {
  RegistryProblemHandler handler;
  {
    std::lock_guard lock(hive_mutex);
    // The handler is copied and called after the lock is released, so it may use the registry
    // itself without a deadlock.
    handler = problem_handler;
  }
  if (handler) {
    handler(problem);
  } else {
    std::fprintf(stderr, "quorvik: %s\n", problem.c_str());
  }
}

// Files are replaced whole by rename, so no lock is needed.
HiveSnapshot LoadDiskHive(const std::string& path) {
  // The stamp is taken before the read. If the file is replaced in between, the old stamp goes
  // with the newer bytes and the next call reads again; the other order could tie old bytes to the
  // new stamp.
  FileStamp stamp = StampOf(path);
  {
    std::lock_guard lock(hive_mutex);
    auto found = hive_cache.find(path);
    if (found != hive_cache.end() && found->second.stamp == stamp && StampIsSettled(stamp))
      return found->second.snapshot;
  }
  HiveSnapshot snapshot;
  auto root = std::make_shared<Key>();
  std::string bytes, error;
  bool missing = false;
  // A missing file is no failure and gives an empty hive. A real read error is not cached, so the
  // next call tries again.
  if (!ReadWholeFile(path, bytes, &error, &missing) && !missing) {
    snapshot.failure = "the settings file \"" + path + "\" cannot be read: " + error;
    snapshot.root = root;
    return snapshot;
  }
  const bool exists = !missing;
  {
    std::lock_guard lock(hive_mutex);
    auto found = hive_cache.find(path);
    // The same bytes need no new parse, only the newer stamp. This also keeps a damaged file from
    // being reported again at each read while it stays unchanged.
    if (found != hive_cache.end() && found->second.exists == exists && found->second.bytes == bytes) {
      found->second.stamp = stamp;
      return found->second.snapshot;
    }
  }
  if (exists && !Parse(bytes, *root, error)) {
    snapshot.damage = "the settings file \"" + path + "\" is damaged (" + error +
                      "); it is left as it is and the settings it held are not used";
    *root = Key{};
  }
  snapshot.root = root;
  if (!snapshot.damage.empty()) ReportProblem(snapshot.damage);
  std::lock_guard lock(hive_mutex);
  hive_cache[path] = {stamp, exists, std::move(bytes), snapshot};
  return snapshot;
}

namespace {

// Serialises writers of one hive across threads and processes.
class HiveLock {
 public:
  explicit HiveLock(const std::string& hive_path) {
    // The lock is on a file of its own because the hive is replaced by rename, and a lock on the
    // old file would not hold back someone opening the new one. O_CLOEXEC keeps started programs
    // from inheriting the descriptor and with it the lock.
    fd_ = OpenFile((hive_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    // Waits until the lock is free. Each object opens the file itself, so flock also keeps threads
    // of one process apart.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        // Makes ok() false and keeps the destructor from closing the descriptor twice.
        fd_ = -1;
        return;
      }
    }
  }
  ~HiveLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The stamp has one-second steps, so further files in the same second get "-2", "-3" and so on.
// WriteHive calls this under the hive lock, so another writer cannot take the name before the
// rename.
std::string AsideName(const std::string& path) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
  std::string base = path + ".damaged-" + stamp;
  std::string name = base;
  for (int n = 2; ::access(name.c_str(), F_OK) == 0; ++n) name = base + "-" + std::to_string(n);
  return name;
}

}  // namespace

bool WriteHive(const std::string& path, const Change& change, std::string& error) {
  std::error_code ignored;
  // An error here can be ignored, since the lock file then cannot be created and the call fails
  // there.
  std::filesystem::create_directories(DirectoryPart(path), ignored);
  HiveLock lock(path);
  if (!lock.ok()) {
    error = "the settings file \"" + path + "\" cannot be locked for writing: " + std::strerror(errno);
    return false;
  }
  // Loading under the lock makes the change build on the last writer's result.
  HiveSnapshot snapshot = LoadDiskHive(path);
  if (!snapshot.failure.empty()) {
    error = snapshot.failure;
    return false;
  }
  // The cached tree is shared with readers, so the change works on a copy.
  Key root = *snapshot.root;
  // A refused change ends here, before a damaged file is moved or anything is written.
  if (!change(root, error)) return false;
  if (!snapshot.damage.empty()) {
    std::string aside = AsideName(path);
    if (RenameFile(path.c_str(), aside.c_str()) != 0) {
      error = "the damaged settings file \"" + path + "\" cannot be moved aside: " + std::strerror(errno);
      return false;
    }
    ReportProblem("the damaged settings file \"" + path + "\" was kept as \"" + aside + "\"");
  }
  std::string bytes = Serialize(root);
  if (!ReplaceFileContents(path, bytes, &error)) return false;
  // Still under the hive lock, so the stamp belongs to the file just written and not to a later
  // writer's.
  FileStamp stamp = StampOf(path);
  std::lock_guard guard(hive_mutex);
  hive_cache[path] = {stamp, true, std::move(bytes), HiveSnapshot{std::make_shared<Key>(std::move(root)), {}, {}}};
  return true;
}

}  // namespace detail

namespace {

// With home /h and nothing else set, the user hive is /h/.config/quorvik/current_user.hive. A
// moved folder holds both hives directly, without a quorvik folder.
std::string HiveFileFor(HKEY root, const std::string& moved, const std::string& config, const std::string& home) {
  if (root == HKEY_CURRENT_USER) {
    if (!moved.empty()) return JoinPath(moved, "current_user.hive");
    return JoinPath(JoinPath(config.empty() ? JoinPath(home, ".config") : config, "quorvik"), "current_user.hive");
  }
  if (root == HKEY_LOCAL_MACHINE) return JoinPath(moved.empty() ? "/etc/quorvik" : moved, "local_machine.hive");
  return {};
}

}  // namespace

std::string RegistryHiveFile(HKEY root) {
  // Every registry call asks for its hive's file; the answer is kept while the variables it comes
  // from stay the same.
  struct Answer {
    HKEY root = 0;
    std::string moved, config, home, file;
  };
  thread_local Answer last;
  Answer now{root, EnvironmentValue("QUORVIK_REGISTRY_DIR"), {}, {}, {}};
  // The two variables are read only when they decide the answer; otherwise they stay empty and
  // cannot make the kept answer look outdated.
  if (root == HKEY_CURRENT_USER && now.moved.empty()) {
    now.config = EnvironmentValue("XDG_CONFIG_HOME");
    now.home = EnvironmentValue("HOME");
  }
  // An empty file name marks the first call, and also a root without a store, which is worked out
  // again each time.
  if (last.file.empty() || last.root != now.root || last.moved != now.moved || last.config != now.config ||
      last.home != now.home) {
    now.file = HiveFileFor(root, now.moved, now.config, now.home);
    last = std::move(now);
  }
  return last.file;
}

// An empty handler brings back the output to standard error.
RegistryProblemHandler SetRegistryProblemHandler(RegistryProblemHandler handler) {
  std::lock_guard lock(detail::HiveCacheMutex());
  RegistryProblemHandler previous = std::move(detail::problem_handler);
  detail::problem_handler = std::move(handler);
  return previous;
}

}  // namespace qv
