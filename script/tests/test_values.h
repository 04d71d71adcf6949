// Test helpers for script values: the holder tests use, and a readable form.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "script/owned_variable.h"
#include "script/rtm.h"

namespace qv::script::testing {

// The tests hold their values as the run time's hosts do.
using Value = qv::OwnedVariable;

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
