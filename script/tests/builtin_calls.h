// Test helpers for built-in functions: calls a built-in directly through the dispatcher and from a
// compiled script (arguments built into globals, the result stored in a global), and renders values
// exactly, so that one table of cases checks both paths.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/c_numbers.h"
#include "script/builtins.h"
#include "script/run_time_module.h"
#include "script/tests/test_values.h"
#include "testing/script_assembler.h"

namespace qv::script::testing {

// A string value holding any bytes, zero bytes included.
inline Value Bytes(const std::string& bytes) {
  Value value;
  tbSimpleString* s = tbSimpleStringCreateFromCharArray(bytes.data(), static_cast<uint32_t>(bytes.size()));
  pcbVariableAssignString(value.get(), s);
  tbSimpleStringDestroy(s);
  return value;
}

// Numbers in "%.15g"; strings quoted with bytes outside printable ASCII (and quote and backslash)
// as \xHH; vectors in brackets; function references as fn<n>.
inline std::string Render(const pcVariable* v) {
  switch (v->tag) {
    case pcNumber:
      return FormatC("%.15g", v->number);
    case pcString: {
      std::string out = "\"";
      const char* text = SimpleStringText(v->string);
      for (uint32_t i = 0; i < SimpleStringLength(v->string); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 32 || c > 126 || c == '"' || c == '\\')
          out += FormatC("\\x%02X", c);
        else
          out += static_cast<char>(c);
      }
      return out + "\"";
    }
    case pcVector: {
      std::string out = "[";
      for (uint32_t i = 0; i < pcbVariableGetSize(v); ++i)
        out += (i ? ", " : "") + Render(pcbVariableGetConstElt(v, i));
      return out + "]";
    }
    default:
      return "fn" + std::to_string(v->function);
  }
}
inline std::string Render(const Value& value) { return Render(value.get()); }

// The built-in called through the dispatcher with the arguments; checks that they are unchanged.
inline Value CallDirect(uint16_t number, const std::vector<Value>& arguments) {
  // The built-in gets the call's own copies, as the machine passes them: the text built-ins convert
  // their text arguments in place, in those copies only.
  std::vector<pcVariable> raw(arguments.size());
  std::vector<std::string> before;
  for (size_t i = 0; i < arguments.size(); ++i) {
    pcbVariableInitFromVariable(&raw[i], arguments[i].get());
    before.push_back(Render(arguments[i]));
  }
  Value result(-12345.0);
  DispatchBuiltIn(nullptr, number, raw.data(), static_cast<uint32_t>(raw.size()), result.get());
  for (pcVariable& copy : raw) pcbVariableDestroyData(&copy);
  for (size_t i = 0; i < arguments.size(); ++i)
    EXPECT_EQ(Render(arguments[i]), before[i]) << "built-in " << number << " changed argument " << i;
  return result;
}

// A listing that builds each argument into a global and calls the built-in with the result going to
// the first global. Empty vectors and function references cannot be written as constants: none then.
class CallListing {
 public:
  std::optional<std::string> Make(uint16_t number, const std::vector<Value>& arguments) {
    std::string code;
    for (size_t k = 0; k < arguments.size(); ++k) {
      declarations_ += ".global g" + std::to_string(k) + "\n";
      std::vector<uint32_t> path;
      if (!Build(arguments[k].get(), "g" + std::to_string(k), path, code)) return std::nullopt;
    }
    code += "    rabs r\n";
    for (size_t k = 0; k < arguments.size(); ++k) code += "    pushabs g" + std::to_string(k) + "\n";
    code += "    setn " + std::to_string(arguments.size()) + "\n";
    code += "    ext 0:" + std::to_string(number) + "\n    ret 0\n";
    return ".global r\n" + declarations_ + ".function main\n" + code;
  }

 private:
  std::string Constant(const pcVariable* v) {
    std::string name = "c" + std::to_string(constants_++);
    if (v->tag == pcNumber) {
      declarations_ += ".number " + name + " " + FormatC("%.17g", v->number) + "\n";
    } else {
      std::string text;
      const char* bytes = SimpleStringText(v->string);
      for (uint32_t i = 0; i < SimpleStringLength(v->string); ++i)
        text += FormatC("\\x%02x", static_cast<unsigned char>(bytes[i]));
      declarations_ += ".string " + name + " \"" + text + "\"\n";
    }
    return name;
  }

  bool Build(const pcVariable* v, const std::string& global, std::vector<uint32_t>& path, std::string& code) {
    if (v->tag == pcFunction) return false;
    if (v->tag == pcString && SimpleStringLength(v->string) > 255) return false;
    if (v->tag != pcVector) {
      code += "    pushabs " + Constant(v) + "\n";
      if (path.empty()) {
        code += "    popabs " + global + "\n";
        return true;
      }
      // The outermost index goes on top of the stack.
      for (auto index = path.rbegin(); index != path.rend(); ++index) {
        pcVariable i;
        pcbVariableInitFromDouble(&i, *index);
        code += "    pushabs " + Constant(&i) + "\n";
      }
      code += "    setc " + std::to_string(path.size()) + "\n    writeabs " + global + "\n";
      return true;
    }
    uint32_t size = pcbVariableGetSize(v);
    if (size == 0) return false;
    for (uint32_t i = 0; i < size; ++i) {
      path.push_back(i);
      bool built = Build(pcbVariableGetConstElt(v, i), global, path, code);
      path.pop_back();
      if (!built) return false;
    }
    return true;
  }

  std::string declarations_;
  int constants_ = 0;
};

// The built-in called from a compiled script; none when the arguments cannot be built by a script.
inline std::optional<Value> CallFromScript(uint16_t number, const std::vector<Value>& arguments) {
  std::optional<std::string> listingText = CallListing().Make(number, arguments);
  if (!listingText) return std::nullopt;
  qv::testing::AssembledListing listing = qv::testing::AssembleListing(*listingText);
  EXPECT_TRUE(listing.ok) << listing.error << "\n" << *listingText;
  std::unique_ptr<pcRunTimeModule, decltype(&RTMDestroy)> rtm(RTMCreate(), RTMDestroy);
  EXPECT_TRUE(rtm->LoadBytes(listing.Build())) << *listingText;
  RTMExecute(rtm.get(), 0, nullptr, 0, nullptr);
  EXPECT_EQ(RTMLastErrNo(rtm.get()), 0u);
  Value result;
  pcbVariableAssignVariable(result.get(), &rtm->stack[rtm->firstGlobal]);
  return result;
}

// One row of a built-in table: the call and the rendered result.
struct BuiltInCase {
  uint16_t number;
  std::vector<Value> arguments;
  std::string expected;
};

// Checks every row through the dispatcher and, where the arguments can be built, from a script.
inline void CheckBuiltInCases(const std::vector<BuiltInCase>& cases) {
  for (const BuiltInCase& c : cases) {
    std::string call = "built-in " + std::to_string(c.number) + "(";
    for (size_t i = 0; i < c.arguments.size(); ++i) call += (i ? ", " : "") + Render(c.arguments[i]);
    call += ")";
    EXPECT_EQ(Render(CallDirect(c.number, c.arguments)), c.expected) << call;
    if (std::optional<Value> fromScript = CallFromScript(c.number, c.arguments)) {
      EXPECT_EQ(Render(*fromScript), c.expected) << call << " from a script";
    }
  }
}

inline Value N(double d) { return Value(d); }
inline Value S(const char* text) { return Value(text); }
inline Value V(const std::vector<Value>& items) { return Value::ArrayOf(items); }

}  // namespace qv::script::testing
