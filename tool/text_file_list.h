// Numbered lists in one section of a text file: entries under the list's name followed by a decimal
// index (Def0, Def1, ...) and a count key (DefCount) holding one more than the highest index.
#pragma once

#include <cstdint>

#include "tool/simple_string.h"
#include "tool/text_file.h"
#include "tool/tool1_api.h"

// Callers read the fields and store the text file's handle in the first one after creating a list.
struct tbTextFileList {
  tbTextFile file;           // the text file the list lives in; not owned
  tbSimpleString* name;      // the list's name, e.g. Def
  tbSimpleString* countKey;  // the name followed by "Count"
  int32_t count;             // one more than the highest entry index known
};

extern "C" {

QV_TOOL1_API tbTextFileList* tbTextFileListCreate();
QV_TOOL1_API void tbTextFileListDestroy(tbTextFileList* list);
// Selects the list of that name in the section and determines its count: the count key's value when
// present, else one more than the highest entry found by searching down from the section's size.
QV_TOOL1_API void tbTextFileListSetName(tbTextFileList* list, const char* section, const char* name);
QV_TOOL1_API const char* tbTextFileListGetName(tbTextFileList* list);
// Writes entry index, raising the count and rewriting the count key first when needed.
QV_TOOL1_API bool tbTextFileListWriteString(tbTextFileList* list, const char* section, int32_t index,
                                            const char* value);

}  // extern "C"

// A numbered list of a tTextFile's selected section. Must not outlive the tTextFile.
class tTextFileList {
 public:
  tTextFileList(tTextFile& file, const char* name) : file_(&file), list_(tbTextFileListCreate()) {
    if (list_) {
      list_->file = file.handle();
      tbTextFileListSetName(list_, file.section(), name);
    }
  }
  ~tTextFileList() { tbTextFileListDestroy(list_); }
  tTextFileList(const tTextFileList&) = delete;
  tTextFileList& operator=(const tTextFileList&) = delete;

  tbTextFileList* get() const { return list_; }
  const char* name() const { return tbTextFileListGetName(list_); }
  int32_t count() const { return list_ ? list_->count : 0; }

  const char* GetString(int32_t index, const char* def = "") const {
    return tbTextFileGetString(file_->handle(), file_->section(), name(), def, index);
  }
  bool WriteString(int32_t index, const char* value) {
    return tbTextFileListWriteString(list_, file_->section(), index, value);
  }

 private:
  tTextFile* file_;
  tbTextFileList* list_;
};
