/*
 * Converts between the run time's tagged values and C++ texts, numbers and property-map variants.
 * Text goes in through a temporary run-time string that is destroyed once assigned, and comes out
 * as a std::string copy. The variant conversions build on these readings and also change the
 * text's encoding.
 */
#include "app/scripting/script_value.h"

#include <limits>

#include "platform/desktop_text.h"

namespace qv::app {

namespace {

// A new string with the bytes, or null (the empty string) when they do not fit one.
tbSimpleString* NewString(std::string_view text) {
  // The length is passed as 32 bits: without this check a text of 2^32 + 5 bytes would become one
  // of 5.
  if (text.size() > std::numeric_limits<uint32_t>::max() - 1) return nullptr;
  return tbSimpleStringCreateFromCharArray(text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace

ScriptValue::ScriptValue(std::string_view text) {
  tbSimpleString* s = NewString(text);
  pcbVariableAssignString(value_.get(), s);  // takes its own reference
  tbSimpleStringDestroy(s);
}

ScriptValue ScriptValue::Array(const std::vector<ScriptValue>& items) {
  // Plain struct copies that own nothing, so they are not released here; the items must keep their
  // blocks alive until the assignment returns.
  std::vector<pcVariable> raw;
  raw.reserve(items.size());
  for (const ScriptValue& item : items) raw.push_back(*item.get());  // copied by the run time below
  ScriptValue array;
  pcbVariableAssignVariableArray(array.get(), raw.data(), static_cast<uint32_t>(raw.size()));
  return array;
}

std::string ScriptValue::Text() const { return ScriptText(get()); }

std::string ScriptText(const pcVariable* value) {
  if (value->tag == pcString) return {SimpleStringText(value->string), SimpleStringLength(value->string)};
  tbSimpleString* s = nullptr;
  pcbVariableGetString(value, &s);
  std::string text(SimpleStringText(s), SimpleStringLength(s));
  tbSimpleStringDestroy(s);
  return text;
}

int32_t ScriptInteger(double number) {
  // Written as a negated range test so that NaN, which fails both comparisons, also gives 0. The
  // upper bound is exclusive because 2^63 itself does not fit int64_t.
  if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0)) return 0;
  // 4294967295.0 has the low bits 0xFFFFFFFF and gives -1; -7.9 gives -7.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(number))));
}

void AssignScriptText(pcVariable* value, std::string_view text) {
  tbSimpleString* s = NewString(text);
  pcbVariableAssignString(value, s);
  tbSimpleStringDestroy(s);
}

tVariant ScriptValueToVariant(const pcVariable* value) {
  if (value->tag == pcString) return tVariant(KeptTextFromUtf8(ScriptText(value)));
  return tVariant::Number(ScriptNumber(value));
}

ScriptValue VariantToScriptValue(const tVariant& variant) {
  switch (variant.kind) {
    case tVariant::kNumber:
      return ScriptValue(variant.number);
    case tVariant::kText:
      return ScriptValue(std::string_view(Utf8FromKeptText(variant.text)));
    default:
      return ScriptValue(0.0);
  }
}

}  // namespace qv::app
