#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/registry_internal.h"

namespace qv {
namespace detail {

// ---- Changes written behind -------------------------------------------------------------------------
//
// A loop that writes one value thousands of times would otherwise rewrite (and flush to disk) the
// whole hive thousands of times. Changes made through a write-behind registry object are applied at
// once to this process's view of the hive and kept as a list; the list is replayed on the file's
// contents of that moment, under the file lock, when the hive has had no change for a short while (at
// the latest a little after its first held change), when FlushRegistry is called, before this process
// starts another program and when the process ends normally. Replaying (rather than writing the
// in-memory view) keeps what other processes wrote meanwhile, as a direct write would.

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kQuietTime = std::chrono::milliseconds(100);
constexpr auto kLongestHold = std::chrono::milliseconds(1000);

struct HeldChanges {
  std::shared_ptr<Key> view;  // the hive as this process sees it: the file with the held changes
  std::vector<Change> changes;
  // What the last change sets, when it sets one value: a write of the same value replaces it.
  std::string last_target;
  SteadyClock::time_point due;      // when the writer takes the changes
  SteadyClock::time_point deadline;  // the latest due time, counted from the first held change
};

struct WriteBehind {
  std::mutex mutex;  // guards the fields below; never taken while HiveCacheMutex() is held
  std::condition_variable wake;
  std::map<std::string, HeldChanges> held;
  // Started with the first held change and never destroyed; a child made by fork starts its own
  // and keeps its parent's (which does not run in the child) in the list.
  std::vector<std::thread*> writers;
  pid_t owner = 0;                // the process that started the writer
  pid_t process = 0;              // this process, kept across fork (asking the system costs a call)
  bool exiting = false;           // after the exit handler: every change is written at once
  std::mutex flush_mutex;         // one flush at a time, so that held changes keep their order
};

// Never destroyed: changes may still be made while other static objects are destroyed.
WriteBehind& Behind() {
  static WriteBehind* state = new WriteBehind;
  return *state;
}

// The held changes of a hive, or null. A child made by fork does not write its parent's changes.
HeldChanges* FindHeld(WriteBehind& behind, const std::string& path) {
  if (behind.owner == 0 || behind.owner != behind.process) return nullptr;
  auto found = behind.held.find(path);
  return found == behind.held.end() ? nullptr : &found->second;
}

// Writes the held changes of one hive; on failure they stay held for the next try.
bool FlushHeld(const std::string& path, std::string& error) {
  WriteBehind& behind = Behind();
  std::lock_guard serial(behind.flush_mutex);
  std::vector<Change> changes;
  {
    std::lock_guard lock(behind.mutex);
    HeldChanges* held = FindHeld(behind, path);
    if (!held) return true;
    changes.swap(held->changes);
    held->last_target.clear();
  }
  if (changes.empty()) return true;
  const bool written = WriteHive(
      path,
      [&changes](Key& root, std::string&) {
        // A change that no longer fits (its key was deleted by another process) is dropped, as it
        // would have failed had it been written at once after that deletion.
        std::string ignored;
        for (const Change& change : changes) change(root, ignored);
        return true;
      },
      error);
  std::lock_guard lock(behind.mutex);
  auto found = behind.held.find(path);
  if (found == behind.held.end()) return written;
  if (written) {
    // Changes made during the write are still held; otherwise the file is the view again.
    if (found->second.changes.empty()) behind.held.erase(found);
  } else {
    found->second.changes.insert(found->second.changes.begin(), std::make_move_iterator(changes.begin()),
                                 std::make_move_iterator(changes.end()));
  }
  return written;
}

bool FlushAllHeld(std::string& error) {
  std::vector<std::string> paths;
  {
    WriteBehind& behind = Behind();
    std::lock_guard lock(behind.mutex);
    if (behind.owner == 0 || behind.owner != behind.process) return true;
    for (const auto& [path, held] : behind.held) paths.push_back(path);
  }
  bool all = true;
  for (const std::string& path : paths) {
    std::string failure;
    if (!FlushHeld(path, failure)) {
      all = false;
      if (error.empty()) error = failure;
    }
  }
  return all;
}

void RunWriter() {
  WriteBehind& behind = Behind();
  std::unique_lock lock(behind.mutex);
  while (!behind.exiting) {
    auto now = SteadyClock::now();
    auto next = SteadyClock::time_point::max();
    std::vector<std::string> due;
    for (const auto& [path, held] : behind.held) {
      if (held.changes.empty()) continue;
      if (held.due <= now) {
        due.push_back(path);
      } else {
        next = std::min(next, held.due);
      }
    }
    if (due.empty()) {
      if (next == SteadyClock::time_point::max()) {
        behind.wake.wait(lock);
      } else {
        behind.wake.wait_until(lock, next);
      }
      continue;
    }
    lock.unlock();
    for (const std::string& path : due) {
      std::string error;
      if (FlushHeld(path, error)) continue;
      ReportProblem("held settings changes cannot be written yet: " + error);
      std::lock_guard retry(behind.mutex);
      if (HeldChanges* held = FindHeld(behind, path)) {
        held->due = SteadyClock::now() + kLongestHold;
        held->deadline = held->due;
      }
    }
    lock.lock();
  }
}

void WriteHeldChangesAtExit() {
  WriteBehind& behind = Behind();
  {
    std::lock_guard lock(behind.mutex);
    if (behind.owner != ::getpid()) return;
    behind.exiting = true;
  }
  behind.wake.notify_all();
  if (!behind.writers.empty() && behind.writers.back()->joinable()) behind.writers.back()->join();
  std::string error;
  if (!FlushAllHeld(error)) ReportProblem("settings changes are lost: " + error);
}

// The writer thread may hold these locks when another thread forks; the child would find them
// locked forever. They are taken around fork, in the order the code nests them.
void LockForFork() {
  Behind().flush_mutex.lock();
  Behind().mutex.lock();
  HiveCacheMutex().lock();
}
void UnlockAfterFork() {
  HiveCacheMutex().unlock();
  Behind().mutex.unlock();
  Behind().flush_mutex.unlock();
}
void UnlockInForkedChild() {
  Behind().process = ::getpid();
  UnlockAfterFork();
}

// Starts the writer in this process (again, in a child made by fork); call with behind.mutex held.
void StartWriter(WriteBehind& behind) {
  const pid_t self = ::getpid();
  if (behind.owner == self) return;
  if (behind.owner == 0) {
    std::atexit(WriteHeldChangesAtExit);
    ::pthread_atfork(LockForFork, UnlockAfterFork, UnlockInForkedChild);
  }
  behind.held.clear();  // a parent's changes are the parent's to write
  behind.owner = self;
  behind.process = self;
  behind.writers.push_back(new std::thread(RunWriter));
}

// Hives are not written behind into a folder where this process cannot write: the failure must
// show at the change, not later.
bool CanWriteHive(const std::string& path, std::string& error) {
  std::error_code ignored;
  std::filesystem::create_directories(DirectoryPart(path), ignored);
  int fd = OpenFile((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || ::access(DirectoryPart(path).c_str(), W_OK) != 0) {
    error = "the settings file \"" + path + "\" cannot be written: " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace

bool ModifyHive(const std::string& path, const Change& change, std::string& error, bool write_behind,
                const std::string& target) {
  WriteBehind& behind = Behind();
  std::unique_lock lock(behind.mutex);
  if (behind.exiting) write_behind = false;
  HeldChanges* held = FindHeld(behind, path);
  if (!held && !write_behind) {
    lock.unlock();
    return WriteHive(path, change, error);
  }
  if (!held) {
    lock.unlock();
    if (!CanWriteHive(path, error)) return false;
    HiveSnapshot snapshot = LoadDiskHive(path);
    if (!snapshot.failure.empty()) {
      error = snapshot.failure;
      return false;
    }
    lock.lock();
    StartWriter(behind);
    held = FindHeld(behind, path);
    if (!held) held = &behind.held[path];
    if (!held->view) held->view = std::make_shared<Key>(*snapshot.root);
  }
  // Readers on other threads may still hold the view: they keep their copy.
  if (held->view.use_count() > 1) held->view = std::make_shared<Key>(*held->view);
  if (!change(*held->view, error)) {
    if (held->changes.empty()) behind.held.erase(path);
    return false;
  }
  const auto now = SteadyClock::now();
  const bool first = held->changes.empty();
  if (first) held->deadline = now + kLongestHold;
  if (!first && !target.empty() && target == held->last_target) {
    held->changes.back() = change;
  } else {
    held->changes.push_back(change);
    held->last_target = target;
  }
  held->due = std::min(now + kQuietTime, held->deadline);
  lock.unlock();
  if (!write_behind) return FlushHeld(path, error);
  // Later changes only move the due time on: the writer, woken for the first, waits again.
  if (first) behind.wake.notify_all();
  return true;
}

HiveSnapshot LoadHive(const std::string& path) {
  {
    WriteBehind& behind = Behind();
    std::lock_guard lock(behind.mutex);
    if (HeldChanges* held = FindHeld(behind, path)) return HiveSnapshot{held->view, {}, {}};
  }
  return LoadDiskHive(path);
}

}  // namespace detail

bool FlushRegistry(std::string* error) {
  std::string failure;
  const bool all = detail::FlushAllHeld(failure);
  if (error) *error = failure;
  return all;
}

}  // namespace qv
