// The fuzz entry point of text files and numbered lists: the input is written to a file, which is
// indexed, walked section by section and key by key, read as numbered lists, edited and saved; a
// range of it is read as a text of its own. Shared by the libFuzzer program (tool/fuzz) and the
// replay test.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tool/text_file.h"
#include "tool/text_file_list.h"

namespace qv::fuzz {

inline std::string TextFileScratchPath() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/text_file_fuzz." + std::to_string(::getpid()) + ".ini";
}

inline void RunTextFileInput(const uint8_t* data, size_t size) {
  static const std::string path = TextFileScratchPath();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // Written in place, without the flush to disk of a safe replacement: only the contents matter.
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) return;
  }

  tbTextFile tf = tbTextFileCreateFromFileName(path.c_str());
  if (!tf) return;
  tbTextFileSetUseSections(tf, size % 2 == 0);
  std::vector<std::string> sections;
  for (const char* name = tbTextFileGetFirstSection(tf); name && sections.size() < 64; name = tbTextFileGetNextSection(tf))
    sections.emplace_back(name);
  sections.emplace_back("Missing");
  const uint32_t lines = tbTextFileSize(tf);
  for (uint32_t i = 0; i < lines && i < 4096; ++i) tbTextFileGetLine(tf, i);

  tbTextFileList* list = tbTextFileListCreate();
  list->file = tf;
  for (const std::string& section : sections) {
    uint32_t first = 0, count = 0;
    tbTextFileFindSection(tf, section.c_str(), &first, &count);
    for (const char* key : {"Def", "Key", "x", ""}) {
      tbTextFileGetString(tf, section.c_str(), key, "default", -1);
      tbTextFileGetString(tf, section.c_str(), key, nullptr, 3);
    }
    tbTextFileListSetName(list, section.c_str(), "Def");
    tbTextFileListWriteString(list, section.c_str(), list->count, "added");
    tbTextFileWriteString(tf, section.c_str(), "Written", "value", -1);
  }
  tbTextFileListDestroy(list);
  tbTextFileRemoveString(tf, sections.front().c_str(), "Def", 0);
  if (size > 8) tbTextFileErase(tf, data[0] % 8, data[1] % 8);
  tbTextFileInsertSection(tf, 0, "First");
  // A save flushes to disk, which takes long: one input in 32 is saved and read back, the others
  // are undone.
  if (size % 32 == 0) {
    tbTextFileFlush(tf);
    tbTextFileGetString(tf, "First", "x", "d", -1);
  } else {
    tbTextFileUndo(tf);
  }
  tbTextFileDestroy(tf);

  // A byte range of the same file, bounds taken from the input.
  if (size >= 2) {
    tbTextFile range = tbTextFileCreateFromSubFile(path.c_str(), data[0] % (size + 1), data[1]);
    if (range) {
      tbTextFileSetUseSections(range, true);
      for (const char* name = tbTextFileGetFirstSection(range); name; name = tbTextFileGetNextSection(range))
        tbTextFileGetString(range, name, "Def", nullptr, 0);
      tbTextFileDestroy(range);
    }
  }
}

}  // namespace qv::fuzz
