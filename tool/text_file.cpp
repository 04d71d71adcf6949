// The tool library's C interface to text files: each call takes the object's lock and lets no
// exception out.
#include <cstdint>
#include <string>

#include "tool/text_file_internal.h"

using namespace qv::detail;

extern "C" {

// The three create calls catch exceptions themselves, as there is no object yet to lock. A failure
// such as lack of memory reaches the C caller as a null handle.
tbTextFile tbTextFileCreateFromFileName(const char* fileName) {
  if (!fileName) return nullptr;
  try {
    // The canonical name is what lets different spellings of one path find the same shared object.
    return OpenShared(tbcTextFile::kFile, CanonicalName(fileName), nullptr, 0, 0);
  } catch (...) {
    return nullptr;
  }
}

tbTextFile tbTextFileCreateFromString(const char* text, uint32_t length) {
  if (!text) return nullptr;
  try {
    // A memory text has no file name; the pointer and the length stand in for it.
    return OpenShared(tbcTextFile::kMemory, std::string(), text, length, 0);
  } catch (...) {
    return nullptr;
  }
}

tbTextFile tbTextFileCreateFromSubFile(const char* fileName, uint32_t offset, uint32_t length) {
  if (!fileName) return nullptr;
  try {
    // OpenShared takes the length before the offset, the reverse of this function's own
    // parameters.
    return OpenShared(tbcTextFile::kRange, CanonicalName(fileName), nullptr, length, offset);
  } catch (...) {
    return nullptr;
  }
}

// Makes no second object: the same handle gains a holder and needs one more Destroy.
void tbTextFileCopy(tbTextFile tf) { AddHolder(tf); }

void tbTextFileDestroy(tbTextFile tf) { ReleaseHolder(tf); }

bool tbTextFileFlush(tbTextFile tf) {
  // The second argument of Locked is the answer when the call cannot be carried out, for example
  // on a null handle.
  return Locked(tf, false, [](tbcTextFile& t) { return t.Flush(); });
}

void tbTextFileUndo(tbTextFile tf) {
  Locked(tf, 0, [](tbcTextFile& t) {
    // Clearing the flag along with the lines leaves nothing for a later flush or the last release
    // to save. The next access loads the file again.
    t.modified = false;
    t.Unload();
    // A dummy value, because Locked hands back a result of the type of its fallback; the other
    // void functions do the same.
    return 0;
  });
}

uint32_t tbTextFileSize(tbTextFile tf) {
  return Locked(tf, 0u, [](tbcTextFile& t) { return t.Size(); });
}

const char* tbTextFileGetLine(tbTextFile tf, uint32_t index) {
  return Locked(tf, static_cast<const char*>(nullptr), [&](tbcTextFile& t) { return t.ReadLine(index); });
}

bool tbTextFileSetLine(tbTextFile tf, uint32_t index, const char* text) {
  return Locked(tf, false, [&](tbcTextFile& t) { return t.SetLine(index, text); });
}

void tbTextFileErase(tbTextFile tf, uint32_t first, uint32_t count) {
  Locked(tf, 0, [&](tbcTextFile& t) {
    t.Erase(first, count);
    return 0;
  });
}

bool tbTextFileInsertLines(tbTextFile tf, uint32_t index, uint32_t count) {
  return Locked(tf, false, [&](tbcTextFile& t) { return t.InsertLines(index, count); });
}

bool tbTextFileInsertSection(tbTextFile tf, uint32_t index, const char* name) {
  return Locked(tf, false, [&](tbcTextFile& t) { return t.InsertSection(index, name); });
}

const char* tbTextFileGetString(tbTextFile tf, const char* section, const char* key, const char* def,
                                int32_t index) {
  // The caller's default doubles as the fallback, so a null handle looks the same as a missing
  // key.
  return Locked(tf, def, [&](tbcTextFile& t) { return t.GetString(section, key, def, index); });
}

bool tbTextFileWriteString(tbTextFile tf, const char* section, const char* key, const char* value, int32_t index) {
  return Locked(tf, false, [&](tbcTextFile& t) { return t.WriteString(section, key, value, index); });
}

void tbTextFileRemoveString(tbTextFile tf, const char* section, const char* key, int32_t index) {
  Locked(tf, 0, [&](tbcTextFile& t) {
    t.RemoveString(section, key, index);
    return 0;
  });
}

bool tbTextFileFindSection(tbTextFile tf, const char* name, uint32_t* first, uint32_t* count) {
  return Locked(tf, false, [&](tbcTextFile& t) {
    uint32_t f = 0;
    uint32_t c = 0;
    // Comes before the search, so the line numbers fit the file as it is now and not an older
    // load.
    t.RefreshIfChanged();
    // The results go to locals first: when the section is missing, the caller's variables keep
    // their values. Either output pointer may be null.
    if (!t.FindSection(name, &f, &c)) return false;
    if (first) *first = f;
    if (count) *count = c;
    return true;
  });
}

void tbTextFileEraseSection(tbTextFile tf, const char* name) {
  Locked(tf, 0, [&](tbcTextFile& t) {
    t.EraseSection(name);
    return 0;
  });
}

const char* tbTextFileGetFirstSection(tbTextFile tf) {
  return Locked(tf, static_cast<const char*>(nullptr), [](tbcTextFile& t) { return t.GetFirstSection(); });
}

const char* tbTextFileGetNextSection(tbTextFile tf) {
  return Locked(tf, static_cast<const char*>(nullptr), [](tbcTextFile& t) { return t.GetNextSection(); });
}

bool tbTextFileGetBackup(tbTextFile tf) {
  return Locked(tf, false, [](tbcTextFile& t) { return t.backup; });
}

void tbTextFileSetBackup(tbTextFile tf, bool backup) {
  Locked(tf, 0, [&](tbcTextFile& t) {
    // The setting lives in the shared object, so it holds for the other holders of the same file
    // too.
    t.backup = backup;
    return 0;
  });
}

bool tbTextFileGetUseSections(tbTextFile tf) {
  return Locked(tf, false, [](tbcTextFile& t) { return t.useSections; });
}

void tbTextFileSetUseSections(tbTextFile tf, bool useSections) {
  Locked(tf, 0, [&](tbcTextFile& t) {
    // Goes through a method, unlike the plain backup flag, and likewise affects the other holders.
    t.SetUseSections(useSections);
    return 0;
  });
}

uint32_t tbTextFileGetMaxLineSize(tbTextFile tf) {
  return Locked(tf, 0u, [](tbcTextFile& t) { return t.MaxLineSize(); });
}

}  // extern "C"
