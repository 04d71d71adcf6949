// Access to the free properties of a document and of its measurements, as the variables editor
// (opened by the user or by a script) reads, writes, enumerates and counts them. The editor sees
// only TVarAccess: an owner and four plain callbacks. A document's access object,
// TKoraxVarAccess, addresses by measurement index m and signal index s: m < 0 and s < 0 is the
// document's map, m >= 0 and s < 0 the map of measurement m; signals have no properties here.
//
// Value types: 0 no value, 1 a number (the value points to a double), 2 or 3 a text (the value
// points to zero-terminated characters). Reading reports texts as 3; writing takes 2 and 3 alike.
#pragma once

#include <string>

#include "model/base/variant.h"

namespace qv {

class Document;

class TVarAccess {
 public:
  using GetVariableFunction = bool (*)(TVarAccess* access, int m, int s, const char* name, int* type,
                                       const void** value);
  using SetVariableFunction = bool (*)(TVarAccess* access, int m, int s, const char* name, int type,
                                       const void* value);
  using NextVariableFunction = bool (*)(TVarAccess* access, int m, int s, std::string* name);
  using CountObjectsFunction = int (*)(TVarAccess* access, int level);

  virtual ~TVarAccess() = default;
  // Restarts an enumeration.
  virtual void Reset() {}

  void* Owner = nullptr;
  GetVariableFunction GetVariable = nullptr;
  SetVariableFunction SetVariable = nullptr;
  NextVariableFunction NextVariable = nullptr;
  CountObjectsFunction CountObjects = nullptr;
};

class TKoraxVarAccess : public TVarAccess {
 public:
  explicit TKoraxVarAccess(Document& owner);

  void Reset() override { restart_ = true; }

  // Looks the name up and creates an empty entry when it is missing (the document is not marked
  // modified). The value pointer points into the map and stays valid until the entry changes.
  static bool GetVariable(TVarAccess* access, int m, int s, const char* name, int* type, const void** value);
  static bool SetVariable(TVarAccess* access, int m, int s, const char* name, int type, const void* value);
  // The next name of the addressed map in key order; false, and a restart, at the end.
  static bool NextVariable(TVarAccess* access, int m, int s, std::string* name);
  // Level 1: the number of measurements; every other level 0.
  static int CountObjects(TVarAccess* access, int level);

 private:
  Document& document() const { return *static_cast<Document*>(Owner); }
  tVariantMap* AddressedMap(int m, int s) const;

  bool restart_ = true;
  // The key last returned. The enumeration continues after it, so entries added or deleted in
  // between never leave the position dangling.
  tVariant position_;
};

// Stores a property: a null value deletes the entry (false when there was none); type 1 stores the
// number, types 2 and 3 the text; any other type is refused (false). The window, when given, is
// marked modified only when the stored value really changed.
bool SetMapVariable(tVariantMap& map, const char* name, int type, const void* value, Document* window);

}  // namespace qv
