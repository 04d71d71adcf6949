// The table of open text files: objects are shared by source, counted by their holders, and the
// last holder's release saves and frees the object.
#include <filesystem>
#include <new>

#include "platform/paths.h"
#include "tool/text_file_internal.h"

bool tbcTextFile::Matches(SourceKind k, const std::string& n, const char* m, uint32_t len, uint32_t off) const {
  if (k != kind) return false;
  switch (kind) {
    case kFile: return n == name;
    case kMemory: return m == memory && len == length;
    case kRange: return n == name && off == offset && len == length;
  }
  return false;
}

namespace qv::detail {
namespace {

// The table of open text files: a doubly linked list, guarded because several threads use it.
std::mutex g_table_mutex;
tbcTextFile* g_first = nullptr;
tbcTextFile* g_last = nullptr;

tbcTextFile* FindOpen(tbcTextFile::SourceKind kind, const std::string& name, const char* memory, uint32_t length,
                      uint32_t offset) {
  for (tbcTextFile* tf = g_first; tf; tf = tf->next)
    if (tf->Matches(kind, name, memory, length, offset)) return tf;
  return nullptr;
}

void Append(tbcTextFile* tf) {
  tf->previous = g_last;
  tf->next = nullptr;
  if (g_last)
    g_last->next = tf;
  else
    g_first = tf;
  g_last = tf;
}

void Unlink(tbcTextFile* tf) {
  if (tf->previous)
    tf->previous->next = tf->next;
  else
    g_first = tf->next;
  if (tf->next)
    tf->next->previous = tf->previous;
  else
    g_last = tf->previous;
}

}  // namespace

// The path under which an open file is shared: absolute, with symbolic links resolved as far as the
// path exists. Two names that differ in case are two files here.
std::string CanonicalName(const char* fileName) {
  std::string absolute = qv::AbsolutePath(fileName);
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute : canonical.string();
}

tbTextFile OpenShared(tbcTextFile::SourceKind kind, const std::string& name, const char* memory, uint32_t length,
                uint32_t offset) {
  std::lock_guard<std::mutex> table(g_table_mutex);
  if (tbcTextFile* shared = FindOpen(kind, name, memory, length, offset)) {
    ++shared->refCount;
    return shared;
  }
  auto* tf = new (std::nothrow) tbcTextFile();
  if (!tf) return nullptr;
  tf->kind = kind;
  tf->name = name;
  tf->memory = memory;
  tf->length = length;
  tf->offset = offset;
  Append(tf);
  tf->Record();
  tf->EnsureLoaded();
  return tf;
}

void AddHolder(tbTextFile tf) {
  if (!tf) return;
  std::lock_guard<std::mutex> table(g_table_mutex);
  ++tf->refCount;
}

void ReleaseHolder(tbTextFile tf) {
  if (!tf) return;
  // The last release saves while the table is locked, so that nobody opens the file meanwhile and
  // reads the text before it is written.
  std::lock_guard<std::mutex> table(g_table_mutex);
  if (--tf->refCount != 0) return;
  {
    std::lock_guard<std::mutex> lock(tf->mutex);
    try {
      tf->Flush();
    } catch (...) {
    }
    tf->Unload();
  }
  Unlink(tf);
  delete tf;
}

}  // namespace qv::detail
