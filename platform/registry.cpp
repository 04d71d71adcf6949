#include "platform/registry.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/ascii_text.h"
#include "platform/byte_order.h"
#include "platform/c_numbers.h"
#include "platform/environment.h"
#include "platform/file_io.h"
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace qv {
namespace {

constexpr const char* kHeader = "QUORVIK-REGISTRY 1";

// Keys nest at most this deep, as in the registry this one stands in for. The key tree is written
// out and freed recursively, so a deeper tree would also run out of stack.
constexpr size_t kMaxKeyDepth = 512;

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The keys or values of one key, in the order they were made, found by name without regard to case.
// A long list also keeps an index by lower-case name, so that a key with many thousands of subkeys
// or values is read and changed in time proportional to its size.
template <typename Item>
class NamedItems {
 public:
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  size_t size() const { return items_.size(); }

  const Item* Find(std::string_view name) const {
    if (!index_.empty()) {
      auto found = index_.find(AsciiLower(name));
      return found == index_.end() ? nullptr : &items_[found->second];
    }
    for (const Item& item : items_)
      if (EqualsIgnoreCase(item.name, name)) return &item;
    return nullptr;
  }
  Item* Find(std::string_view name) {
    return const_cast<Item*>(static_cast<const NamedItems*>(this)->Find(name));
  }

  // Appends an item whose name the list does not hold yet.
  Item& Add(Item item) {
    items_.push_back(std::move(item));
    if (!index_.empty()) {
      index_.emplace(AsciiLower(items_.back().name), items_.size() - 1);
    } else if (items_.size() >= kIndexFrom) {
      Reindex();
    }
    return items_.back();
  }

  // Removes the item of the name; false when there is none.
  bool Erase(std::string_view name) {
    const Item* item = Find(name);
    if (!item) return false;
    items_.erase(items_.begin() + (item - items_.data()));
    index_.clear();
    if (items_.size() >= kIndexFrom) Reindex();
    return true;
  }

 private:
  static constexpr size_t kIndexFrom = 16;

  void Reindex() {
    index_.clear();
    index_.reserve(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) index_.emplace(AsciiLower(items_[i].name), i);
  }

  std::vector<Item> items_;
  std::unordered_map<std::string, size_t> index_;
};

struct Value {
  std::string name;
  uint32_t type = REG_NONE;
  std::string data;
};

struct Key {
  std::string name;
  NamedItems<Value> values;
  NamedItems<Key> keys;

  const Key* FindKey(std::string_view key_name) const { return keys.Find(key_name); }
  Key* FindKey(std::string_view key_name) { return keys.Find(key_name); }
  Value* FindValue(std::string_view value_name) { return values.Find(value_name); }
};

// The key at the path, or null; spelled (when given) receives the names as stored.
const Key* FindPath(const Key& root, const std::vector<std::string>& path,
                    std::vector<std::string>* spelled = nullptr) {
  const Key* key = &root;
  if (spelled) spelled->clear();
  for (const std::string& name : path) {
    key = key->FindKey(name);
    if (!key) return nullptr;
    if (spelled) spelled->push_back(key->name);
  }
  return key;
}
Key* FindPath(Key& root, const std::vector<std::string>& path) {
  return const_cast<Key*>(FindPath(static_cast<const Key&>(root), path));
}

// Finds or makes every key of the path; the names of existing keys replace the given spelling.
Key& MakePath(Key& root, std::vector<std::string>& path) {
  Key* key = &root;
  for (std::string& name : path) {
    Key* child = key->FindKey(name);
    if (!child) {
      child = &key->keys.Add(Key{name, {}, {}});
    }
    name = child->name;
    key = child;
  }
  return *key;
}

// ---- The hive file --------------------------------------------------------------------------------
//
//   QUORVIK-REGISTRY 1
//   key                                   the root's own values follow
//   value "" sz "default text"
//   key "Software" "Quorvik"              a key by its full path; its values follow
//   value "Count" dword 42
//   value "Data" binary 00ff10
//   value "Other" type 7 "a\x00b\x00"
//
// Quoted texts escape '"' and '\' with a backslash and every other byte outside printable ASCII as
// \xHH, so any 8-bit name or value survives the round trip.

void AppendQuoted(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (b < 0x20 || b >= 0x7F) {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

void SerializeKey(std::string& out, const Key& key, std::vector<std::string>& path) {
  out += "key";
  for (const std::string& name : path) {
    out.push_back(' ');
    AppendQuoted(out, name);
  }
  out.push_back('\n');
  for (const Value& value : key.values) {
    out += "value ";
    AppendQuoted(out, value.name);
    switch (value.type) {
      case REG_SZ:
        out += " sz ";
        AppendQuoted(out, value.data);
        break;
      case REG_EXPAND_SZ:
        out += " expand_sz ";
        AppendQuoted(out, value.data);
        break;
      case REG_DWORD:
        out += " dword " + std::to_string(LoadLE32(value.data.data()));
        break;
      case REG_BINARY: {
        out += " binary ";
        static const char kHex[] = "0123456789abcdef";
        for (char c : value.data) {
          out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
          out.push_back(kHex[static_cast<unsigned char>(c) & 15]);
        }
        break;
      }
      default:
        out += " type " + std::to_string(value.type) + " ";
        AppendQuoted(out, value.data);
        break;
    }
    out.push_back('\n');
  }
  for (const Key& child : key.keys) {
    path.push_back(child.name);
    SerializeKey(out, child, path);
    path.pop_back();
  }
}

std::string Serialize(const Key& root) {
  std::string out = std::string(kHeader) + "\n";
  std::vector<std::string> path;
  SerializeKey(out, root, path);
  return out;
}

// Reads the tokens of one line; every method returns false on text that does not fit.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : line_(line) {}

  bool AtEnd() const { return pos_ >= line_.size(); }
  bool Space() {
    if (pos_ >= line_.size() || line_[pos_] != ' ') return false;
    ++pos_;
    return true;
  }
  bool Word(std::string& word) {
    size_t start = pos_;
    while (pos_ < line_.size() && line_[pos_] != ' ') ++pos_;
    word.assign(line_.substr(start, pos_ - start));
    return !word.empty();
  }
  bool Quoted(std::string& text) {
    text.clear();
    if (pos_ >= line_.size() || line_[pos_] != '"') return false;
    ++pos_;
    while (pos_ < line_.size()) {
      char c = line_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        text.push_back(c);
        continue;
      }
      if (pos_ >= line_.size()) return false;
      char e = line_[pos_++];
      if (e == '"' || e == '\\') {
        text.push_back(e);
      } else if (e == 'x' && pos_ + 2 <= line_.size() && HexDigitValue(line_[pos_]) >= 0 &&
                 HexDigitValue(line_[pos_ + 1]) >= 0) {
        text.push_back(static_cast<char>(HexDigitValue(line_[pos_]) * 16 + HexDigitValue(line_[pos_ + 1])));
        pos_ += 2;
      } else {
        return false;
      }
    }
    return false;
  }
  bool Number(uint64_t limit, uint64_t& number) {
    std::string word;
    if (!Word(word) || word.size() > 10) return false;
    number = 0;
    for (char c : word) {
      if (c < '0' || c > '9') return false;
      number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    return number <= limit;
  }
  bool Hex(std::string& bytes) {
    bytes.clear();
    while (pos_ < line_.size()) {
      if (pos_ + 2 > line_.size()) return false;
      int high = HexDigitValue(line_[pos_]), low = HexDigitValue(line_[pos_ + 1]);
      if (high < 0 || low < 0) return false;
      bytes.push_back(static_cast<char>(high * 16 + low));
      pos_ += 2;
    }
    return true;
  }

 private:
  std::string_view line_;
  size_t pos_ = 0;
};

bool ParseValue(LineReader& reader, Value& value) {
  std::string type;
  if (!reader.Quoted(value.name) || !reader.Space() || !reader.Word(type) || !reader.Space()) return false;
  if (type == "sz" || type == "expand_sz") {
    value.type = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
    if (!reader.Quoted(value.data)) return false;
  } else if (type == "dword") {
    uint64_t number;
    if (!reader.Number(UINT32_MAX, number)) return false;
    value.type = REG_DWORD;
    value.data.assign(4, '\0');
    StoreLE32(value.data.data(), static_cast<uint32_t>(number));
  } else if (type == "binary") {
    value.type = REG_BINARY;
    if (!reader.Hex(value.data)) return false;
  } else if (type == "type") {
    uint64_t number;
    if (!reader.Number(UINT32_MAX, number) || !reader.Space() || !reader.Quoted(value.data)) return false;
    value.type = static_cast<uint32_t>(number);
    if (value.type == REG_DWORD && value.data.size() != 4) return false;
  } else {
    return false;
  }
  return reader.AtEnd();
}

bool Parse(std::string_view text, Key& root, std::string& error) {
  size_t line_number = 0;
  Key* current = nullptr;
  size_t pos = 0;
  bool header = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!header) {
      if (line != kHeader) {
        error = "line 1 is not \"" + std::string(kHeader) + "\"";
        return false;
      }
      header = true;
      continue;
    }
    if (line.empty()) continue;
    LineReader reader(line);
    std::string word;
    reader.Word(word);
    bool ok = false;
    if (word == "key") {
      std::vector<std::string> path;
      ok = true;
      while (ok && !reader.AtEnd()) {
        std::string name;
        ok = reader.Space() && reader.Quoted(name) && !name.empty() && name.find('\\') == std::string::npos &&
             path.size() < kMaxKeyDepth;
        path.push_back(std::move(name));
      }
      if (ok) current = &MakePath(root, path);
    } else if (word == "value" && current && reader.Space()) {
      Value value;
      ok = ParseValue(reader, value);
      if (ok) {
        if (Value* existing = current->FindValue(value.name)) {
          *existing = std::move(value);
        } else {
          current->values.Add(std::move(value));
        }
      }
    }
    if (!ok) {
      error = "line " + std::to_string(line_number) + " cannot be read";
      return false;
    }
  }
  if (!header) {
    error = "the file is empty";
    return false;
  }
  return true;
}

// ---- Hives on disk --------------------------------------------------------------------------------

struct HiveSnapshot {
  std::shared_ptr<const Key> root;
  // The file was read whole and cannot be parsed: reads see an empty hive, and the next change keeps
  // the file under another name.
  std::string damage;
  // The file could not be read (or opened): that says nothing about its contents, so every read
  // and change fails and the file stays as it is.
  std::string failure;
};

// A parsed hive with the stamp and bytes of the file it came from. Only files read whole are kept.
struct CachedHive {
  FileStamp stamp;
  bool exists = false;
  std::string bytes;
  HiveSnapshot snapshot;
};

std::mutex hive_mutex;
std::map<std::string, CachedHive> hive_cache;

// A hive's stamp is trusted only once it is settled (file_stamp.h); a recently changed file is read
// again and compared byte by byte with what was parsed.

RegistryProblemHandler problem_handler;

void ReportProblem(const std::string& problem) {
  RegistryProblemHandler handler;
  {
    std::lock_guard lock(hive_mutex);
    handler = problem_handler;
  }
  if (handler) {
    handler(problem);
  } else {
    std::fprintf(stderr, "quorvik: %s\n", problem.c_str());
  }
}

// The hive as the file holds it now. Files are replaced whole by rename, so no lock is needed.
HiveSnapshot LoadDiskHive(const std::string& path) {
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
  if (!ReadWholeFile(path, bytes, &error, &missing) && !missing) {
    snapshot.failure = "the settings file \"" + path + "\" cannot be read: " + error;
    snapshot.root = root;
    return snapshot;
  }
  const bool exists = !missing;
  {
    std::lock_guard lock(hive_mutex);
    auto found = hive_cache.find(path);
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

// Serialises writers of one hive across threads and processes.
class HiveLock {
 public:
  explicit HiveLock(const std::string& hive_path) {
    fd_ = OpenFile((hive_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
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

using Change = std::function<bool(Key&, std::string&)>;

// Reads the hive under the lock, lets change edit a copy, and writes the result back. change
// returns false (with error set) to leave the hive as it is.
bool WriteHive(const std::string& path, const Change& change, std::string& error) {
  std::error_code ignored;
  std::filesystem::create_directories(DirectoryPart(path), ignored);
  HiveLock lock(path);
  if (!lock.ok()) {
    error = "the settings file \"" + path + "\" cannot be locked for writing: " + std::strerror(errno);
    return false;
  }
  HiveSnapshot snapshot = LoadDiskHive(path);
  if (!snapshot.failure.empty()) {
    error = snapshot.failure;
    return false;
  }
  Key root = *snapshot.root;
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
  FileStamp stamp = StampOf(path);
  std::lock_guard guard(hive_mutex);
  hive_cache[path] = {stamp, true, std::move(bytes), HiveSnapshot{std::make_shared<Key>(std::move(root)), {}, {}}};
  return true;
}

// ---- Changes written behind -------------------------------------------------------------------------
//
// A loop that writes one value thousands of times would otherwise rewrite (and flush to disk) the
// whole hive thousands of times. Changes made through a write-behind registry object are applied at
// once to this process's view of the hive and kept as a list; the list is replayed on the file's
// contents of that moment, under the file lock, when the hive has had no change for a short while (at
// the latest a little after its first held change), when FlushRegistry is called, before this process
// starts another program and when the process ends normally. Replaying (rather than writing the
// in-memory view) keeps what other processes wrote meanwhile, as a direct write would.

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
  std::mutex mutex;  // guards the fields below; never taken while hive_mutex is held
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
  hive_mutex.lock();
}
void UnlockAfterFork() {
  hive_mutex.unlock();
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

// Applies a change: at once, or (write_behind) to the held view. A direct change to a hive with held
// changes joins them, and all are written before it returns, so that they keep their order. target
// names the one value a change sets (empty for other changes): held right after a change of the
// same target, it replaces that one, so a loop over one value holds one change.
bool ModifyHive(const std::string& path, const Change& change, std::string& error, bool write_behind,
                const std::string& target = {}) {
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

// The hive as this process sees it: the file, with the changes it still holds back.
HiveSnapshot LoadHive(const std::string& path) {
  {
    WriteBehind& behind = Behind();
    std::lock_guard lock(behind.mutex);
    if (HeldChanges* held = FindHeld(behind, path)) return HiveSnapshot{held->view, {}, {}};
  }
  return LoadDiskHive(path);
}

}  // namespace

bool FlushRegistry(std::string* error) {
  std::string failure;
  const bool all = FlushAllHeld(failure);
  if (error) *error = failure;
  return all;
}

namespace {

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
  if (root == HKEY_CURRENT_USER && now.moved.empty()) {
    now.config = EnvironmentValue("XDG_CONFIG_HOME");
    now.home = EnvironmentValue("HOME");
  }
  if (last.file.empty() || last.root != now.root || last.moved != now.moved || last.config != now.config ||
      last.home != now.home) {
    now.file = HiveFileFor(root, now.moved, now.config, now.home);
    last = std::move(now);
  }
  return last.file;
}

RegistryProblemHandler SetRegistryProblemHandler(RegistryProblemHandler handler) {
  std::lock_guard lock(hive_mutex);
  RegistryProblemHandler previous = std::move(problem_handler);
  problem_handler = std::move(handler);
  return previous;
}

// ---- Registry -------------------------------------------------------------------------------------

namespace {

// The hive of a root, or an error for the roots without a store.
bool HiveOf(HKEY root, std::string& path, std::string& error) {
  path = RegistryHiveFile(root);
  if (path.empty()) error = "this root key has no store on this system";
  return !path.empty();
}

}  // namespace

void Registry::SetRootKey(HKEY root) {
  CloseKey();
  root_ = root;
}

void Registry::CloseKey() {
  open_ = false;
  current_.clear();
}

std::string Registry::CurrentPath() const {
  std::string path;
  for (const std::string& name : current_) {
    if (!path.empty()) path.push_back('\\');
    path += name;
  }
  return path;
}

bool Registry::ResolvePath(std::string_view path, std::vector<std::string>& components) {
  components.clear();
  if (!path.empty() && path.front() == '\\') {
    path.remove_prefix(1);
  } else if (open_) {
    components = current_;
  }
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  while (!path.empty()) {
    size_t separator = path.find('\\');
    std::string_view name = path.substr(0, separator);
    if (name.empty()) {
      error_ = "the key path has an empty key name";
      return false;
    }
    components.emplace_back(name);
    if (components.size() > kMaxKeyDepth) {
      error_ = "the key path is more than " + std::to_string(kMaxKeyDepth) + " levels deep";
      return false;
    }
    if (separator == std::string_view::npos) break;
    path.remove_prefix(separator + 1);
    if (path.empty()) {
      error_ = "the key path has an empty key name";
      return false;
    }
  }
  return true;
}

bool Registry::OpenKey(std::string_view path, bool create) {
  error_.clear();
  std::string hive;
  std::vector<std::string> components;
  if (!HiveOf(root_, hive, error_) || !ResolvePath(path, components)) return false;
  bool found;
  {
    HiveSnapshot snapshot = LoadHive(hive);
    if (!snapshot.failure.empty()) {
      error_ = snapshot.failure;
      return false;
    }
    error_ = snapshot.damage;
    std::vector<std::string> spelled;
    found = FindPath(*snapshot.root, components, &spelled) != nullptr;
    if (found) components = std::move(spelled);
  }
  if (!found && !create) {
    if (error_.empty()) error_ = "the key does not exist";
    return false;
  }
  if (!found) {
    bool made = ModifyHive(
        hive,
        [components](Key& hive_root, std::string&) {
          std::vector<std::string> path = components;
          MakePath(hive_root, path);
          return true;
        },
        error_, write_behind_);
    if (!made) return false;
    error_.clear();
  }
  current_ = std::move(components);
  open_ = true;
  return true;
}

bool Registry::KeyExists(std::string_view path) {
  error_.clear();
  std::string hive;
  std::vector<std::string> components;
  if (!HiveOf(root_, hive, error_) || !ResolvePath(path, components)) return false;
  HiveSnapshot snapshot = LoadHive(hive);
  if (!snapshot.failure.empty()) {
    error_ = snapshot.failure;
    return false;
  }
  return FindPath(*snapshot.root, components) != nullptr;
}

bool Registry::CreateKey(std::string_view path) {
  error_.clear();
  std::string hive;
  std::vector<std::string> components;
  if (!HiveOf(root_, hive, error_) || !ResolvePath(path, components)) return false;
  if (KeyExists(path)) return true;
  return ModifyHive(
      hive,
      [components](Key& root, std::string&) {
        std::vector<std::string> path = components;
        MakePath(root, path);
        return true;
      },
      error_, write_behind_);
}

bool Registry::DeleteKey(std::string_view path) {
  error_.clear();
  std::string hive;
  std::vector<std::string> components;
  if (!HiveOf(root_, hive, error_) || !ResolvePath(path, components)) return false;
  if (components.empty()) {
    error_ = "the root key cannot be deleted";
    return false;
  }
  if (!KeyExists(path)) {
    if (error_.empty()) error_ = "the key does not exist";
    return false;
  }
  return ModifyHive(
      hive,
      [components](Key& root, std::string& error) {
        std::vector<std::string> parent_path(components.begin(), components.end() - 1);
        Key* parent = FindPath(root, parent_path);
        if (parent && parent->keys.Erase(components.back())) return true;
        error = "the key does not exist";
        return false;
      },
      error_, write_behind_);
}

namespace {

// Runs a reader over the current key of a registry object.
template <typename Reader>
bool ReadCurrentKey(HKEY root_key, bool open, const std::vector<std::string>& current, std::string& error,
                    Reader&& reader) {
  error.clear();
  std::string hive;
  if (!open) {
    error = "no key is open";
    return false;
  }
  if (!HiveOf(root_key, hive, error)) return false;
  HiveSnapshot snapshot = LoadHive(hive);
  if (!snapshot.failure.empty()) {
    error = snapshot.failure;
    return false;
  }
  const Key* key = FindPath(*snapshot.root, current);
  if (!key) {
    error = snapshot.damage.empty() ? "the key no longer exists" : snapshot.damage;
    return false;
  }
  return reader(*key);
}

}  // namespace

std::vector<std::string> Registry::GetKeyNames() {
  std::vector<std::string> names;
  ReadCurrentKey(root_, open_, current_, error_, [&](const Key& key) {
    for (const Key& child : key.keys) names.push_back(child.name);
    return true;
  });
  return names;
}

std::vector<std::string> Registry::GetValueNames() {
  std::vector<std::string> names;
  ReadCurrentKey(root_, open_, current_, error_, [&](const Key& key) {
    for (const Value& value : key.values) names.push_back(value.name);
    return true;
  });
  return names;
}

bool Registry::GetKeyInfo(RegistryKeyInfo& info) {
  info = RegistryKeyInfo{};
  return ReadCurrentKey(root_, open_, current_, error_, [&](const Key& key) {
    info.sub_keys = static_cast<uint32_t>(key.keys.size());
    info.values = static_cast<uint32_t>(key.values.size());
    for (const Key& child : key.keys)
      info.max_sub_key_length = std::max(info.max_sub_key_length, static_cast<uint32_t>(child.name.size()));
    for (const Value& value : key.values)
      info.max_value_name_length = std::max(info.max_value_name_length, static_cast<uint32_t>(value.name.size()));
    return true;
  });
}

bool Registry::ReadValue(std::string_view name, uint32_t& type, std::string& data) {
  return ReadCurrentKey(root_, open_, current_, error_, [&](const Key& key) {
    if (const Value* value = key.values.Find(name)) {
      type = value->type;
      data = value->data;
      return true;
    }
    error_ = "the value does not exist";
    return false;
  });
}

bool Registry::ValueExists(std::string_view name) {
  uint32_t type;
  std::string data;
  return ReadValue(name, type, data);
}

int64_t Registry::GetDataType(std::string_view name) {
  uint32_t type;
  std::string data;
  return ReadValue(name, type, data) ? int64_t{type} : -1;
}

int64_t Registry::GetDataSize(std::string_view name) {
  uint32_t type;
  std::string data;
  return ReadValue(name, type, data) ? static_cast<int64_t>(data.size()) : -1;
}

bool Registry::ReadString(std::string_view name, std::string& value) {
  uint32_t type;
  std::string data;
  if (!ReadValue(name, type, data)) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    error_ = "the value is not a string";
    return false;
  }
  value = std::move(data);
  return true;
}

bool Registry::ReadInteger(std::string_view name, int32_t& value) {
  uint32_t type;
  std::string data;
  if (!ReadValue(name, type, data)) return false;
  if (type != REG_DWORD || data.size() != 4) {
    error_ = "the value is not an integer";
    return false;
  }
  value = static_cast<int32_t>(LoadLE32(data.data()));
  return true;
}

bool Registry::ReadBinary(std::string_view name, std::string& value) {
  uint32_t type;
  return ReadValue(name, type, value);
}

bool Registry::WriteInteger(std::string_view name, int32_t value) {
  char data[4];
  StoreLE32(data, static_cast<uint32_t>(value));
  return WriteValue(name, REG_DWORD, std::string_view(data, 4));
}

bool Registry::WriteValue(std::string_view name, uint32_t type, std::string_view data) {
  error_.clear();
  std::string hive;
  if (!open_) {
    error_ = "no key is open";
    return false;
  }
  if (type == REG_DWORD && data.size() != 4) {
    error_ = "an integer value takes 4 bytes";
    return false;
  }
  if (!HiveOf(root_, hive, error_)) return false;
  // Key names hold no backslash; with the count in front, a value name that does cannot pass for
  // a key.
  std::string target = std::to_string(current_.size()) + '\n';
  for (const std::string& key : current_) target += AsciiLower(key) + '\\';
  target += AsciiLower(name);
  return ModifyHive(
      hive,
      [current = current_, name = std::string(name), type, data = std::string(data)](Key& root,
                                                                                    std::string& error) {
        Key* key = FindPath(root, current);
        if (!key) {
          error = "the key no longer exists";
          return false;
        }
        if (Value* existing = key->FindValue(name)) {
          existing->type = type;
          existing->data = data;
        } else {
          key->values.Add(Value{name, type, data});
        }
        return true;
      },
      error_, write_behind_, target);
}

bool Registry::DeleteValue(std::string_view name) {
  error_.clear();
  std::string hive;
  if (!open_) {
    error_ = "no key is open";
    return false;
  }
  if (!HiveOf(root_, hive, error_) || !ValueExists(name)) return false;
  return ModifyHive(
      hive,
      [current = current_, name = std::string(name)](Key& root, std::string& error) {
        Key* key = FindPath(root, current);
        if (key && key->values.Erase(name)) return true;
        error = "the value does not exist";
        return false;
      },
      error_, write_behind_);
}

}  // namespace qv
