// Test helpers for script values: an owning holder and a readable form.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "script/rtm.h"

namespace qv::script::testing {

// Owns one value for the length of a test.
struct Value {
  pcVariable v;
  Value() { pcbVariableInit(&v); }
  explicit Value(double d) { pcbVariableInitFromDouble(&v, d); }
  explicit Value(const char* text) {
    tbSimpleString* s = tbSimpleStringCreateFromString(text);
    pcbVariableInitFromString(&v, s);
    tbSimpleStringDestroy(s);
  }
  static Value Vector(const std::vector<Value>& items) {
    std::vector<pcVariable> raw;
    for (const Value& item : items) raw.push_back(item.v);
    Value value;
    pcbVariableAssignVariableArray(&value.v, raw.data(), static_cast<uint32_t>(raw.size()));
    return value;
  }
  static Value Function(uint32_t f) {
    Value value;
    pcbVariableAssignFunctionIndex(&value.v, f);
    return value;
  }
  Value(const Value& other) { pcbVariableInitFromVariable(&v, &other.v); }
  Value& operator=(const Value& other) {
    pcbVariableAssignVariable(&v, &other.v);
    return *this;
  }
  ~Value() { pcbVariableDestroyData(&v); }
  pcVariable* operator&() { return &v; }
};

// A readable form: numbers in %g, strings quoted, vectors in brackets.
inline std::string Show(const pcVariable* v) {
  switch (v->tag) {
    case pcNumber: {
      char text[64];
      std::snprintf(text, sizeof text, "%g", v->number);
      return text;
    }
    case pcString:
      return "\"" + std::string(SimpleStringText(v->string), SimpleStringLength(v->string)) + "\"";
    case pcVector: {
      std::string out = "[";
      for (uint32_t i = 0; i < pcbVariableGetSize(v); ++i)
        out += (i ? ", " : "") + Show(pcbVariableGetConstElt(v, i));
      return out + "]";
    }
    default:
      return "fn" + std::to_string(v->function);
  }
}

}  // namespace qv::script::testing
