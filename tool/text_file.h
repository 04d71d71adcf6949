// INI-like text files held in memory and shared by name within the process.
//
// A text file is read lazily: loading records where each line starts, and line texts are read on
// demand through one line buffer. Edited lines live in memory until the text is saved (with CR LF
// line ends) explicitly or when its last holder lets go. Section headers are "[name]"; key lines
// are "key=value"; section names and keys are compared without regard to ASCII case.
//
// Every function accepts a null handle and then does nothing. Returned texts point into the object
// and stay valid until the next call on the same object by any of its holders. The table of open
// files is guarded, so several threads may open and release text files; one object is used by one
// thread at a time.
#pragma once

#include <cstdint>

#include "tool/simple_string.h"
#include "tool/tool1_api.h"

class tbcTextFile;
typedef tbcTextFile* tbTextFile;

extern "C" {

// The text of a file; an open object of the same file (same canonical absolute path) is shared and
// returned with one more holder. A missing file gives an empty text. Null when out of memory.
QV_TOOL1_API tbTextFile tbTextFileCreateFromFileName(const char* fileName);
// A text in memory, shared by address and length: it starts with no lines and is never written.
QV_TOOL1_API tbTextFile tbTextFileCreateFromString(const char* text, uint32_t length);
// The text in the byte range [offset, offset + length) of a file; read only.
QV_TOOL1_API tbTextFile tbTextFileCreateFromSubFile(const char* fileName, uint32_t offset, uint32_t length);
QV_TOOL1_API void tbTextFileCopy(tbTextFile tf);
// Drops one holder; the last one saves unsaved edits (result ignored) and frees the object.
QV_TOOL1_API void tbTextFileDestroy(tbTextFile tf);
// Saves when modified; true when there was nothing to do or the save succeeded. A failed save keeps
// the edits in memory and the file on disk as it was.
QV_TOOL1_API bool tbTextFileFlush(tbTextFile tf);
QV_TOOL1_API void tbTextFileUndo(tbTextFile tf);
QV_TOOL1_API uint32_t tbTextFileSize(tbTextFile tf);
QV_TOOL1_API const char* tbTextFileGetLine(tbTextFile tf, uint32_t index);
QV_TOOL1_API bool tbTextFileSetLine(tbTextFile tf, uint32_t index, const char* text);
QV_TOOL1_API void tbTextFileErase(tbTextFile tf, uint32_t first, uint32_t count);
QV_TOOL1_API bool tbTextFileInsertLines(tbTextFile tf, uint32_t index, uint32_t count);
QV_TOOL1_API bool tbTextFileInsertSection(tbTextFile tf, uint32_t index, const char* name);
// The value of key (index below 0) or of key followed by the decimal index; def when absent.
QV_TOOL1_API const char* tbTextFileGetString(tbTextFile tf, const char* section, const char* key,
                                             const char* def, int32_t index);
QV_TOOL1_API bool tbTextFileWriteString(tbTextFile tf, const char* section, const char* key, const char* value,
                                        int32_t index);
QV_TOOL1_API void tbTextFileRemoveString(tbTextFile tf, const char* section, const char* key, int32_t index);
QV_TOOL1_API bool tbTextFileFindSection(tbTextFile tf, const char* name, uint32_t* first, uint32_t* count);
QV_TOOL1_API void tbTextFileEraseSection(tbTextFile tf, const char* name);
QV_TOOL1_API const char* tbTextFileGetFirstSection(tbTextFile tf);
QV_TOOL1_API const char* tbTextFileGetNextSection(tbTextFile tf);
QV_TOOL1_API bool tbTextFileGetBackup(tbTextFile tf);
QV_TOOL1_API void tbTextFileSetBackup(tbTextFile tf, bool backup);
QV_TOOL1_API bool tbTextFileGetUseSections(tbTextFile tf);
QV_TOOL1_API void tbTextFileSetUseSections(tbTextFile tf, bool useSections);
QV_TOOL1_API uint32_t tbTextFileGetMaxLineSize(tbTextFile tf);

}  // extern "C"

// One holder of a text file and the name of the section it reads.
class tTextFile {
 public:
  explicit tTextFile(const char* fileName) : tf_(tbTextFileCreateFromFileName(fileName)) {}
  ~tTextFile() {
    tbTextFileDestroy(tf_);
    tbSimpleStringDestroy(section_);
  }
  tTextFile(const tTextFile&) = delete;
  tTextFile& operator=(const tTextFile&) = delete;

  tbTextFile handle() const { return tf_; }
  // The selected section's name; "" when none is selected.
  const char* section() const { return SimpleStringText(section_); }

  void SelectSection(const char* name) {
    section_ = tbSimpleStringAssignString(section_, name);
    tbTextFileSetUseSections(tf_, true);
  }
  const char* GetString(const char* key, const char* def = "", int32_t index = -1) const {
    return tbTextFileGetString(tf_, section(), key, def, index);
  }
  bool WriteString(const char* key, const char* value, int32_t index = -1) {
    return tbTextFileWriteString(tf_, section(), key, value, index);
  }
  void RemoveString(const char* key, int32_t index = -1) { tbTextFileRemoveString(tf_, section(), key, index); }
  bool Flush() { return tbTextFileFlush(tf_); }

 private:
  tbTextFile tf_;
  tbSimpleString* section_ = nullptr;
};
