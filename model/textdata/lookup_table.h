// Lookup tables (characteristic curves): a ".tab" description (section "Table", keys "Ext" and
// "Chan" with index 0 and 1) and a numeric data file beside it. Loaded tables are shared: a handle
// loading a file that is already loaded binds to the same table and counts one more holder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/simple_string.h"

namespace qv {

// A linear mapping through the points (X1, Y1) and (X2, Y2). An invalid map (X1 == X2 or Y1 == Y2)
// is the identity through (0, 0) and (1, 1).
struct tTableMap {
  bool Valid = false;
  double X1 = 0, X2 = 0, Y1 = 0, Y2 = 0, Extra1 = 0, Extra2 = 0;
  double Factor = 0, Offset = 0, InvFactor = 0, InvOffset = 0;
};

// One column: its name, unit and three mappings, read from a field line of 20 fields.
struct tTableChan {
  tSimpleString ChanName;
  tSimpleString ChanUnit;
  tTableMap Maps[3];
};

class tBaseTable {
 public:
  // Links in the list of loaded tables, in load order.
  tBaseTable* previous = nullptr;
  tBaseTable* next = nullptr;
  tSimpleString TableFile;   // the description file name as given to tTable::Load
  tSimpleString TableText2;  // left empty
  uint32_t PointCount = 0;
  std::vector<double> X;  // PointCount values, strictly increasing
  std::vector<double> Y;
  tTableChan Channels[2];
  uint16_t RefCount = 1;

  // Reads the description and then the data file; false when the data give no table.
  bool Load(const char* fileName);
  // Reads the points of a data file; false when it cannot be opened, its first line holds neither 2
  // nor 3 numbers, or it gives fewer than 2 points.
  bool ReadData(const char* dataFileName);

 private:
  friend class tTable;
  std::string shared_name_;  // the canonical path under which the table is shared
};

// A handle bound to one loaded table, or to none.
class tTable {
 public:
  tTable() = default;
  ~tTable() { Release(); }
  tTable(const tTable&) = delete;
  tTable& operator=(const tTable&) = delete;

  // Releases the current table and binds to the table of that description file; false (unbound)
  // when it cannot be loaded.
  bool Load(const char* fileName);
  void Release();

  tBaseTable* table() const { return table_; }
  tBaseTable* operator->() const { return table_; }

 private:
  tBaseTable* table_ = nullptr;
};

// The number scanner: skips to the next number (a digit, a sign, or "." or "," before a digit),
// converts it as strtod does and moves the cursor behind it. A "," directly followed by a digit after
// a number without "." is read as its decimal comma. False at the end of the text.
bool ScanNumber(const char*& cursor, double& value);
bool ScanTableNumber(const char*& cursor, double& value);
// The count of numbers on a line (0 for an empty line).
uint32_t CountTableNumbers(const char* line);

// The data file's name: the extension of the description's file-name part replaced by ext (a leading
// "." of it dropped), or "." and ext appended when the name has no extension.
std::string TableDataFileName(const std::string& descriptionName, const std::string& ext);

}  // namespace qv
