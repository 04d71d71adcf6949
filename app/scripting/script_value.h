// An owning holder of one script value, the readings of values that every part of the script host
// shares (number, text, integer, truth), and the conversions between script values and the typed
// values of property maps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/base/variant.h"
#include "script/owned_variable.h"
#include "script/rtm.h"

namespace qv::app {

// One script value, released when the holder goes. Copies share the value's blocks as the run time's
// own copies do.
class ScriptValue {
 public:
  ScriptValue() = default;
  explicit ScriptValue(double number) : value_(number) {}
  // A text value holding the bytes (empty when they do not fit a string).
  explicit ScriptValue(std::string_view text);
  // A copy of a value the run time owns.
  explicit ScriptValue(const pcVariable* value) : value_(OwnedVariable::CopyOf(value)) {}
  // An array value of copies of the items, in their order.
  static ScriptValue Array(const std::vector<ScriptValue>& items);

  ScriptValue(const ScriptValue& other) : value_(OwnedVariable::CopyOf(other.get())) {}
  ScriptValue& operator=(const ScriptValue& other) {
    pcbVariableAssignVariable(value_.get(), other.get());
    return *this;
  }
  ScriptValue(ScriptValue&&) noexcept = default;
  ScriptValue& operator=(ScriptValue&&) noexcept = default;

  pcVariable* get() { return value_.get(); }
  const pcVariable* get() const { return value_.get(); }

  double Number() const { return pcbVariableGetDouble(get()); }
  std::string Text() const;
  bool IsText() const { return value_->tag == pcString; }
  bool IsArray() const { return value_->tag == pcVector; }
  // The element count of an array, 0 for every other value.
  uint32_t Size() const { return pcbVariableGetSize(get()); }

 private:
  OwnedVariable value_;
};

// A value read as a number: a text by its leading number, an array or function reference as 0.
inline double ScriptNumber(const pcVariable* value) { return pcbVariableGetDouble(value); }
// A value read as a text: a text's bytes, a number in the run time's number form, anything else
// empty.
std::string ScriptText(const pcVariable* value);
// A number truncated toward zero to 64 bits, of which the low 32 bits are taken, as the run time
// reads integers; NaN and numbers beyond the 64-bit range read as 0.
int32_t ScriptInteger(double number);
inline int32_t ScriptInteger(const pcVariable* value) { return ScriptInteger(ScriptNumber(value)); }

// Stores a text in a value the run time handed over (a result); the empty text when the bytes do not
// fit a string.
void AssignScriptText(pcVariable* value, std::string_view text);

// A text value gives a text entry, every other value a number (a text's leading number; arrays and
// function references 0). The entries are texts of the suite, shown by the variables editor, and a
// script's texts are UTF-8: a text crosses as HostCall::SuiteText and SetSuiteText take it.
tVariant ScriptValueToVariant(const pcVariable* value);
// A number entry gives its number, a text entry its text, an entry without value the number 0.
ScriptValue VariantToScriptValue(const tVariant& variant);

}  // namespace qv::app
