/*
 * Keeps a numbered list in a text file section: one key line per entry and a count under the name
 * followed by "Count". The caller sets the list's file, which is neither opened nor released here.
 * Setting the name comes first, as it builds both keys and finds the count that writes compare
 * against.
 */
#include "tool/text_file_list.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/c_numbers.h"
#include "tool/text_file_internal.h"

extern "C" {

tbTextFileList* tbTextFileListCreate() {
  return static_cast<tbTextFileList*>(std::calloc(1, sizeof(tbTextFileList)));
}

void tbTextFileListDestroy(tbTextFileList* list) {
  if (!list) return;
  tbSimpleStringDestroy(list->name);
  tbSimpleStringDestroy(list->countKey);
  std::free(list);
}

void tbTextFileListSetName(tbTextFileList* list, const char* section, const char* name) {
  if (!list) return;
  list->name = tbSimpleStringAssignString(list->name, name);
  list->countKey = tbSimpleStringAssignTwoCharArrays(list->countKey, name, -1, "Count", -1);
  list->count = 0;
  if (!list->name || !list->countKey) return;

  // The null default tells a missing count key from an empty one; a count that is present wins
  // over the entries.
  const char* counted = tbTextFileGetString(list->file, section, SimpleStringText(list->countKey), nullptr, -1);
  if (counted) {
    list->count = qv::StrToInt32C(counted, nullptr, 10);
    return;
  }
  // No count key: the highest index that has an entry, below the section's size in lines (the
  // header counted), found in one pass over the section.
  uint32_t first = 0;
  uint32_t lines = 0;
  if (!tbTextFileFindSection(list->file, section, &first, &lines)) return;
  // With a header and four lines, Item0 and Item4 give count 5, while Item7 is ignored.
  const uint64_t below = std::min<uint64_t>(lines, uint64_t{INT32_MAX} + 1);
  const int64_t highest = qv::detail::Locked(list->file, int64_t{-1}, [&](tbcTextFile& t) {
    return t.HighestIndexedKey(section, name, below);
  });
  if (highest >= 0) list->count = static_cast<int32_t>(std::min<int64_t>(highest + 1, INT32_MAX));
}

const char* tbTextFileListGetName(tbTextFileList* list) { return SimpleStringText(list ? list->name : nullptr); }

bool tbTextFileListWriteString(tbTextFileList* list, const char* section, int32_t index, const char* value) {
  if (!list) return false;
  // Writing index 5 at count 2 stores count 6 first and leaves 2 to 4 without lines.
  if (index >= list->count) {
    if (index == INT32_MAX) return false;  // the count could not hold one more
    list->count = index + 1;
    std::string count = std::to_string(list->count);
    if (!tbTextFileWriteString(list->file, section, SimpleStringText(list->countKey), count.c_str(), -1))
      return false;
  }
  return tbTextFileWriteString(list->file, section, SimpleStringText(list->name), value, index);
}

}  // extern "C"
