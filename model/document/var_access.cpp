/*
 * Serves reading, writing, deleting, enumerating and counting of named properties through
 * callbacks that receive the access object as their first argument. The map callbacks cast that
 * object back, let AddressedMap turn m and s into one property map, and work on that map directly.
 * The place of an enumeration is kept in restart_ and position_ between calls, one pair for all
 * maps of the object, so Reset has to come before a change to another map midway. SetMapVariable
 * does the storing and also works on a map without an access object.
 */
#include "model/document/var_access.h"

#include "model/document/document.h"
#include "model/measurement/measurement.h"

namespace qv {

TKoraxVarAccess::TKoraxVarAccess(Document& owner) {
  Owner = &owner;
  // The static functions hide the base's pointers of the same names, so the qualification on the
  // left is needed to reach the pointers.
  TVarAccess::GetVariable = &TKoraxVarAccess::GetVariable;
  TVarAccess::SetVariable = &TKoraxVarAccess::SetVariable;
  TVarAccess::NextVariable = &TKoraxVarAccess::NextVariable;
  TVarAccess::CountObjects = &TKoraxVarAccess::CountObjects;
}

// The signal index is tested first: m = 2, s = 0 gives null even when measurement 2 exists.
tVariantMap* TKoraxVarAccess::AddressedMap(int m, int s) const {
  if (s >= 0) return nullptr;
  if (m < 0) return &document().Properties;
  tMeasurementNode* measurement = document().GetMeasurementByIndex(m);
  return measurement ? &measurement->Properties : nullptr;
}

bool TKoraxVarAccess::GetVariable(TVarAccess* access, int m, int s, const char* name, int* type,
                                  const void** value) {
  auto* self = static_cast<TKoraxVarAccess*>(access);
  tVariantMap* map = self->AddressedMap(m, s);
  if (!map || !name) return false;
  const tVariant& entry = (*map)[tVariant(name)];
  switch (entry.kind) {
    // An empty entry is a success too, but *value stays as the caller set it.
    case tVariant::kEmpty:
      *type = 0;
      return true;
    case tVariant::kNumber:
      *type = 1;
      *value = &entry.number;
      return true;
    case tVariant::kText:
      *type = 3;
      *value = entry.text.c_str();
      return true;
    default:
      return false;
  }
}

bool TKoraxVarAccess::SetVariable(TVarAccess* access, int m, int s, const char* name, int type, const void* value) {
  auto* self = static_cast<TKoraxVarAccess*>(access);
  tVariantMap* map = self->AddressedMap(m, s);
  if (!map) return false;
  return SetMapVariable(*map, name, type, value, &self->document());
}

bool TKoraxVarAccess::NextVariable(TVarAccess* access, int m, int s, std::string* name) {
  auto* self = static_cast<TKoraxVarAccess*>(access);
  tVariantMap* map = self->AddressedMap(m, s);
  if (!map) return false;
  tVariantMap::const_iterator next;
  if (self->restart_) {
    self->restart_ = false;
    next = map->begin();
  } else {
    next = map->upper_bound(self->position_);
  }
  if (next == map->end()) {
    self->restart_ = true;
    return false;
  }
  self->position_ = next->first;
  if (name) *name = VariantToString(next->first);
  return true;
}

int TKoraxVarAccess::CountObjects(TVarAccess* access, int level) {
  auto* self = static_cast<TKoraxVarAccess*>(access);
  return level == 1 ? static_cast<int>(self->document().MeasurementsRoot()->ChildCount()) : 0;
}

bool SetMapVariable(tVariantMap& map, const char* name, int type, const void* value, Document* window) {
  if (!name) return false;
  const tVariant key(name);
  if (!value) {
    auto found = map.find(key);
    if (found == map.end()) return false;
    map.erase(found);
    if (window) window->MarkModified();
    return true;
  }
  tVariant& entry = map[key];
  bool changed = false;
  if (type == 1) {
    const double number = *static_cast<const double*>(value);
    // Compared before the store overwrites the old value; a text replaced by a number counts as
    // changed.
    changed = !(entry.kind == tVariant::kNumber && entry.number == number);
    entry.SetNumber(number);
  } else if (type == 2 || type == 3) {
    const char* text = static_cast<const char*>(value);
    changed = !(entry.kind == tVariant::kText && entry.text == text);
    entry.kind = tVariant::kText;
    entry.text = text;
  } else {
    return false;
  }
  if (changed && window) window->MarkModified();
  return true;
}

}  // namespace qv
