#include "model/textdata/lookup_table.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/c_numbers.h"
#include "platform/paths.h"
#include "tool/field_line.h"
#include "tool/text_file.h"

namespace qv {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The list of loaded tables, guarded because background threads may load tables too.
std::mutex g_tables_mutex;
tBaseTable* g_first = nullptr;
tBaseTable* g_last = nullptr;

// Tables are shared by the canonical absolute path of their description: two names that differ in
// case are two files here, and two forms of one path are one table.
std::string SharedName(const char* fileName) {
  std::string absolute = AbsolutePath(fileName);
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute : canonical.string();
}

double FieldNumber(const tCStringArray& fields, uint32_t index) {
  return StrToDoubleC(fields.GetData(index));  // a missing or empty field gives 0.0
}

void ParseChannel(const char* line, tTableChan& channel) {
  tCStringArray fields;
  fields.AssignLine(line);
  uint32_t length = 0;
  const char* name = fields.GetData(0, &length);
  channel.ChanName = tSimpleString(name, length);
  const char* unit = fields.GetData(1, &length);
  channel.ChanUnit = tSimpleString(unit, length);
  for (uint32_t g = 0; g < 3; ++g) {
    tTableMap& map = channel.Maps[g];
    const uint32_t base = 2 + 6 * g;
    map.X1 = FieldNumber(fields, base);
    map.X2 = FieldNumber(fields, base + 1);
    map.Y1 = FieldNumber(fields, base + 2);
    map.Y2 = FieldNumber(fields, base + 3);
    map.Extra1 = FieldNumber(fields, base + 4);
    map.Extra2 = FieldNumber(fields, base + 5);
    map.Valid = true;
    if (map.X1 == map.X2 || map.Y1 == map.Y2) {
      map.Valid = false;
      map.X1 = 0;
      map.X2 = 1;
      map.Y1 = 0;
      map.Y2 = 1;
    }
    map.Factor = (map.Y2 - map.Y1) / (map.X2 - map.X1);
    map.Offset = map.Y1 - map.Factor * map.X1;
    map.InvFactor = (map.X2 - map.X1) / (map.Y2 - map.Y1);
    map.InvOffset = map.X1 - map.InvFactor * map.Y1;
  }
}

// Reads one line of at most size - 1 bytes (a longer line comes in pieces), cut at its newline.
bool ReadLine(std::FILE* file, std::vector<char>& buffer) {
  if (!std::fgets(buffer.data(), static_cast<int>(buffer.size()), file)) return false;
  if (char* newline = std::strchr(buffer.data(), '\n')) *newline = 0;
  return true;
}

// One point of a data line in the layout of 2 (x, y) or 3 (flag, x, y) numbers.
bool ReadPoint(const char* line, uint32_t layout, double& x, double& y) {
  const char* p = line;
  if (layout == 3) {
    double flag = 0;
    if (!ScanTableNumber(p, flag) || (flag != 0.0 && flag != 1.0)) return false;
  }
  return ScanTableNumber(p, x) && ScanTableNumber(p, y);
}

void Unlink(tBaseTable* table) {
  if (table->previous)
    table->previous->next = table->next;
  else
    g_first = table->next;
  if (table->next)
    table->next->previous = table->previous;
  else
    g_last = table->previous;
}

}  // namespace

bool ScanNumber(const char*& cursor, double& value) {
  const char* p = cursor;
  if (!p) return false;
  for (;;) {
    while (*p && !IsDigit(*p) && *p != '+' && *p != '-' && !((*p == '.' || *p == ',') && IsDigit(p[1]))) ++p;
    if (!*p) {
      cursor = p;
      return false;
    }
    const char* start = p;
    char* stop = nullptr;
    double converted = StrToDoubleC(start, &stop);
    const char* end = stop;
    if (end == start && *start != ',') {
      ++p;  // a sign that begins no number: step over it and go on
      continue;
    }
    if (*end == ',' && IsDigit(end[1]) && std::memchr(start, '.', static_cast<size_t>(end - start)) == nullptr) {
      // A decimal comma: read the number again with the comma as a point. Only the characters that can
      // belong to a number are copied; the scanned text stays as it was.
      const char* number_end = end + 1;
      while (IsDigit(*number_end) || *number_end == '.' || *number_end == 'e' || *number_end == 'E' ||
             *number_end == '+' || *number_end == '-')
        ++number_end;
      std::string copy(start, static_cast<size_t>(number_end - start));
      copy[static_cast<size_t>(end - start)] = '.';
      char* copy_stop = nullptr;
      converted = StrToDoubleC(copy.c_str(), &copy_stop);
      end = start + (copy_stop - copy.c_str());
    }
    value = converted;
    cursor = end;
    return true;
  }
}

bool ScanTableNumber(const char*& cursor, double& value) { return ScanNumber(cursor, value); }

uint32_t CountTableNumbers(const char* line) {
  uint32_t count = 0;
  double value = 0;
  const char* p = line;
  while (ScanTableNumber(p, value)) ++count;
  return count;
}

std::string TableDataFileName(const std::string& descriptionName, const std::string& ext) {
  const std::string extension = !ext.empty() && ext[0] == '.' ? ext.substr(1) : ext;
  size_t start = descriptionName.find_last_of("/\\");
  if (start == std::string::npos)
    start = descriptionName.size() >= 2 && descriptionName[1] == ':' ? 2 : 0;
  else
    ++start;
  const size_t dot = descriptionName.rfind('.');
  if (dot == std::string::npos || dot < start) return descriptionName + "." + extension;
  return descriptionName.substr(0, dot + 1) + extension;
}

bool tBaseTable::Load(const char* fileName) {
  const std::string name = fileName ? fileName : "";
  std::string data_name;
  {
    tTextFile description(name.c_str());
    description.SelectSection("Table");
    data_name = TableDataFileName(name, description.GetString("Ext", ""));
    TableFile = tSimpleString(name.c_str());
    std::string first = description.GetString("Chan", "", 0);
    std::string second = description.GetString("Chan", "", 1);
    ParseChannel(first.c_str(), Channels[0]);
    ParseChannel(second.c_str(), Channels[1]);
  }
  return ReadData(data_name.c_str());
}

bool tBaseTable::ReadData(const char* dataFileName) {
  if (!dataFileName) return false;
  std::vector<char> buffer(1024);
  std::FILE* file = std::fopen(NormalizeSeparators(dataFileName).c_str(), "r");
  if (!file) return false;
  std::vector<double> xs;
  std::vector<double> ys;
  uint32_t layout = 0;
  if (ReadLine(file, buffer)) layout = CountTableNumbers(buffer.data());
  if (layout == 2 || layout == 3) {
    // One pass reads the points in the same layout from the first line on, up to the first line
    // that gives none or whose x does not increase.
    std::rewind(file);
    double last_x = -1e99;
    double x = 0;
    double y = 0;
    while (ReadLine(file, buffer) && ReadPoint(buffer.data(), layout, x, y) && x > last_x) {
      xs.push_back(x);
      ys.push_back(y);
      last_x = x;
    }
  }
  std::fclose(file);
  if (xs.size() < 2 || xs.size() > 0xFFFFFFFFu) return false;
  X = std::move(xs);
  Y = std::move(ys);
  PointCount = static_cast<uint32_t>(X.size());
  return true;
}

bool tTable::Load(const char* fileName) {
  Release();
  if (!fileName) return false;
  try {
    const std::string shared = SharedName(fileName);
    std::lock_guard<std::mutex> lock(g_tables_mutex);
    for (tBaseTable* table = g_first; table; table = table->next) {
      if (table->shared_name_ != shared) continue;
      if (table->RefCount == UINT16_MAX) return false;  // the count cannot hold one more holder
      ++table->RefCount;
      table_ = table;
      return true;
    }
    auto* table = new tBaseTable();
    table->shared_name_ = shared;
    table->previous = g_last;
    if (g_last)
      g_last->next = table;
    else
      g_first = table;
    g_last = table;
    bool loaded = false;
    try {
      loaded = table->Load(fileName);
    } catch (...) {
    }
    if (!loaded) {
      Unlink(table);
      delete table;
      return false;
    }
    table_ = table;
    return true;
  } catch (...) {
    return false;
  }
}

void tTable::Release() {
  if (!table_) return;
  std::lock_guard<std::mutex> lock(g_tables_mutex);
  if (--table_->RefCount == 0) {
    Unlink(table_);
    delete table_;
  }
  table_ = nullptr;
}

}  // namespace qv
