// The fuzz entry point of key=value description files and lookup tables. The input up to its first
// zero byte is a description file, read as a key=value file (every section, line and value, and the
// comma lists of its values) and as a lookup table's ".tab" description; what follows the zero
// byte is the table's data file. Shared by the libFuzzer program (model/fuzz) and the replay test.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "model/textdata/ini_file.h"
#include "model/textdata/lookup_table.h"

namespace qv::fuzz {

inline void RunTextDataInput(const uint8_t* data, size_t size) {
  static const std::string stem = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/textdata_fuzz." + std::to_string(::getpid());
  }();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t zero = bytes.find('\0');
  const std::string description = bytes.substr(0, zero);
  const std::string table_data = zero == std::string::npos ? bytes : bytes.substr(zero + 1);
  const std::string description_path = stem + ".tab";
  std::ofstream(description_path, std::ios::binary | std::ios::trunc) << description;

  IniFile ini;
  ini.Load(description_path.c_str());
  std::vector<std::string> sections;
  for (const char* s = ini.GetString(nullptr, nullptr, ""); s && *s && sections.size() < 64; s = GetNextListString(s))
    sections.emplace_back(s);
  for (const std::string& section : sections) {
    std::vector<std::string> lines;
    for (const char* l = ini.GetString(section.c_str(), nullptr, ""); l && *l && lines.size() < 256;
         l = GetNextListString(l))
      lines.emplace_back(l);
    for (const std::string& line : lines) {
      const std::string key = line.substr(0, line.find('='));
      std::string value = ini.GetString(section.c_str(), key.c_str(), "");
      ini.GetNumber(section.c_str(), key.c_str(), 0);
      value.push_back('\0');  // the spare byte a comma list needs
      SplitCommaList(value.data());
      GetStringListCount(value.c_str());
    }
  }
  std::vector<char> unescaped(description.size() + 1);
  uint32_t written = 0;
  UnescapeCString(unescaped.data(), static_cast<uint32_t>(unescaped.size()), &written, description.c_str(),
                  static_cast<int32_t>(description.size()));
  FindClosingQuote(description.c_str(), static_cast<uint32_t>(description.size()));

  // The table's data file is named by the description's "Ext"; the input's own part is written there
  // and, when the description names none, under the default name.
  tBaseTable probe;
  std::string ext;
  {
    IniFile table_description;
    table_description.Load(description_path.c_str());
    ext = table_description.GetString("Table", "Ext", "");
  }
  const std::string data_path = TableDataFileName(description_path, ext);
  if (data_path.rfind(stem, 0) == 0 && data_path.find('/', stem.size()) == std::string::npos)
    std::ofstream(data_path, std::ios::binary | std::ios::trunc) << table_data;
  tTable table;
  if (table.Load(description_path.c_str())) {
    tBaseTable* t = table.table();
    for (uint32_t i = 0; i < t->PointCount; ++i) {
      volatile double x = t->X[i];
      (void)x;
    }
  }
  table.Release();
  ::unlink(data_path.c_str());
}

}  // namespace qv::fuzz
