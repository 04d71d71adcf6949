// Tests change process-wide state only through scopes that put it back however the test ends: the
// environment through EnvironmentScope (or SettingsScope), the C library's locale through
// LocaleScope, seams through ScopedOverride. A test that sets and restores by hand leaves the state
// changed for every test after it once an assertion between the two lines returns early.
//
// In every tests/ folder, a call of setenv, unsetenv, putenv, clearenv, qputenv or qunsetenv, a
// setlocale that sets a locale (asking with a null locale is fine), std::locale::global, or a call of
// a seam setter is a fault. Seam setters are found in the project's headers: the functions at
// namespace level (and static members) named Set... that return what they replaced, the type of
// their last parameter; ScopedOverride takes them by name, without a call.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/scratch_directory.h"
#include "testing/source_tree.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string Squeezed(std::string type) {
  static const std::regex noise(R"(\s+|\bconst\b|&)");
  return std::regex_replace(type, noise, "");
}

// The parameters between the parentheses, split at the commas outside brackets.
std::vector<std::string> Parameters(const std::string& list) {
  std::vector<std::string> parameters(1);
  int depth = 0;
  for (char c : list) {
    if (c == '(' || c == '<' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == '>' || c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      parameters.emplace_back();
    } else {
      parameters.back() += c;
    }
  }
  return parameters;
}

bool InTestsFolder(const fs::path& relative) {
  for (const fs::path& part : relative.parent_path())
    if (part == "tests") return true;
  return false;
}

// The seam setters declared in the project's headers outside tests and test support.
std::set<std::string> SeamSetters(const fs::path& root) {
  std::set<std::string> seams;
  for (const fs::path& relative : testing::ProjectSourceFiles(root)) {
    if (relative.extension() != ".h" || InTestsFolder(relative) || *relative.begin() == "testing") continue;
    const std::string code = testing::CodeOnly(testing::FileText(root / relative));
    for (size_t name_at = code.find("Set"); name_at != std::string::npos; name_at = code.find("Set", name_at + 3)) {
      if (name_at > 0 && testing::IsWordCharacter(code[name_at - 1])) continue;
      size_t name_end = name_at + 3;
      while (name_end < code.size() && testing::IsWordCharacter(code[name_end])) ++name_end;
      if (name_end == name_at + 3 || name_end >= code.size() || code[name_end] != '(') continue;
      const std::string name = code.substr(name_at, name_end - name_at);
      const size_t line_at = code.rfind('\n', name_at) + 1;  // npos + 1 is 0
      const std::string line_start = code.substr(line_at, name_at - line_at);
      // Members are indented: only static ones are process-wide.
      const bool indented = !line_start.empty() && (line_start[0] == ' ' || line_start[0] == '\t');
      if (indented && line_start.find("static ") == std::string::npos) continue;
      static const std::regex specifiers(R"(\b(static|inline|QV_\w+_API)\b)");
      const std::string prefix = std::regex_replace(line_start, specifiers, "");
      // The parameter list up to its closing parenthesis, then the end of the declaration.
      const size_t list_at = name_end + 1;
      size_t end = list_at;
      for (int depth = 1; end < code.size() && depth > 0; ++end) depth += code[end] == '(' ? 1 : code[end] == ')' ? -1 : 0;
      const size_t after = code.find_first_not_of(" \t\n", end);
      if (after == std::string::npos || code[after] != ';') continue;
      std::string last = Parameters(code.substr(list_at, end - 1 - list_at)).back();
      static const std::regex default_and_name(R"(\s*=.*$|\b\w+\s*$)");
      last = std::regex_replace(last, default_and_name, "");
      if (!Squeezed(prefix).empty() && Squeezed(prefix) == Squeezed(last)) seams.insert(name);
    }
  }
  return seams;
}

// "file:line: code" for every bare change of process-wide state in the tests/ folders.
std::vector<std::string> BareChanges(const fs::path& root, const std::set<std::string>& seams) {
  std::string names = R"(setenv|unsetenv|putenv|clearenv|qputenv|qunsetenv|locale::global)";
  for (const std::string& seam : seams) names += "|" + seam;
  const std::regex call(R"(\b()" + names + R"()\s*\()");
  // A locale is set unless the second argument is null.
  const std::regex set_locale(R"(\bsetlocale\s*\(\s*\w+\s*,\s*(?!\s|(nullptr|NULL|0)\s*\)))");
  std::vector<std::string> found;
  for (const fs::path& relative : testing::ProjectSourceFiles(root)) {
    if (!InTestsFolder(relative)) continue;
    std::istringstream code(testing::CodeOnly(testing::FileText(root / relative)));
    int number = 0;
    for (std::string line; std::getline(code, line);) {
      ++number;
      // Most lines name none of these: the patterns run only on those that may.
      if (line.find("env") == std::string::npos && line.find("locale") == std::string::npos &&
          line.find("Set") == std::string::npos)
        continue;
      if (!std::regex_search(line, call) && !std::regex_search(line, set_locale)) continue;
      const size_t first = line.find_first_not_of(" \t");
      found.push_back(relative.generic_string() + ":" + std::to_string(number) + ": " + line.substr(first));
    }
  }
  return found;
}

TEST(TestScoping, TestsChangeTheEnvironmentTheLocaleAndSeamsOnlyThroughScopes) {
  const std::set<std::string> seams = SeamSetters(QV_SOURCE_DIR);
  // The finder must see the seams the tests use most, or it proves nothing.
  for (const char* seam : {"SetCurrentUserInterface", "SetDiskQuery", "SetFileCallFailure", "SetQdmConnectorForTesting"})
    EXPECT_TRUE(seams.count(seam)) << seam;
  const std::vector<std::string> bare = BareChanges(QV_SOURCE_DIR, seams);
  EXPECT_TRUE(bare.empty()) << "state changed by hand instead of through a scope:\n" << testing::JoinedLines(bare);
}

TEST(TestScoping, FindsSeamSettersAndBareChangesInTestsOnly) {
  testing::ScratchDirectory scratch;
  const fs::path root = scratch.path();
  ASSERT_FALSE(root.empty());
  auto write = [&](const std::string& path, const std::string& text) {
    ASSERT_TRUE(testing::WriteFileBelow(root, path, text)) << path;
  };
  write("model/clock.h",
        "using Clock = std::function<double()>;\n"
        "// SetNotASeam(int) in a comment\n"
        "Clock SetClock(Clock clock);\n"
        "bool SetName(std::string_view name, std::string_view value);\n"
        "Handler* SetHandler(int slot,\n"
        "                    Handler* handler);\n"
        "class Owner {\n"
        " public:\n"
        "  Widget* SetWidget(Widget* widget);\n"
        "  static std::function<void()> SetWatcher(std::function<void()> watcher);\n"
        "  void SetPlain(int value) { value_ = value; }\n"
        "};\n"
        "inline int SetInline(int value) { return value; }\n"
        "void SetNothing(Hook hook);\n");
  write("model/tests/support.h", "Clock SetTestClock(Clock clock);\n");
  write("testing/scope.h", "inline void Put() { ::setenv(\"A\", \"1\", 1); }\nSpan SetSpan(Span span);\n");
  write("model/tests/clock_test.cpp",
        "TEST(A, B) {\n"
        "  ScopedOverride<Clock> clock(SetClock, Fixed());\n"
        "  const char* saved = std::setlocale(LC_ALL, nullptr);\n"
        "  std::setlocale(LC_NUMERIC, \"de_DE.UTF-8\");\n"
        "  ::setenv(\"TZ\", \"UTC\", 1);\n"
        "  const char* text = \"setenv(x) SetClock(y)\";  // unsetenv(z)\n"
        "  auto raw = R\"(\n"
        "    SetHandler(1, h);\n"
        "  )\";\n"
        "  SetHandler(2, nullptr);\n"
        "  Owner::SetWatcher({});\n"
        "  owner.SetWidget(nullptr);\n"
        "  std::locale::global(std::locale(\"C\"));\n"
        "}\n");
  write("model/clock.cpp", "void Reset() { SetClock({}); ::unsetenv(\"TZ\"); }\n");

  const std::set<std::string> seams = SeamSetters(root);
  EXPECT_EQ(seams, (std::set<std::string>{"SetClock", "SetHandler", "SetWatcher"}));
  const std::vector<std::string> expected = {
      "model/tests/clock_test.cpp:4: std::setlocale(LC_NUMERIC, \"\");",
      "model/tests/clock_test.cpp:5: ::setenv(\"\", \"\", 1);",
      "model/tests/clock_test.cpp:10: SetHandler(2, nullptr);",
      "model/tests/clock_test.cpp:11: Owner::SetWatcher({});",
      "model/tests/clock_test.cpp:13: std::locale::global(std::locale(\"\"));",
  };
  EXPECT_EQ(BareChanges(root, seams), expected) << testing::JoinedLines(BareChanges(root, seams));
}

}  // namespace
}  // namespace qv
