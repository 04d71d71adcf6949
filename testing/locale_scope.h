// Test support: runs a block of a test under another locale of the C library and puts the previous
// one back at the end, so that a failing assertion inside never leaves the locale changed for the
// tests after it.
#pragma once

#include <clocale>
#include <initializer_list>
#include <string>

namespace qv::testing {

// Sets one category (or LC_ALL) to the first of the names the machine has; active() is false, and
// nothing changed, when it has none of them.
class LocaleScope {
 public:
  LocaleScope(int category, std::initializer_list<const char*> names) : category_(category) {
    const char* saved = std::setlocale(category, nullptr);
    saved_ = saved ? saved : "C";
    for (const char* name : names) {
      if (std::setlocale(category, name)) {
        active_ = true;
        break;
      }
    }
  }
  ~LocaleScope() { std::setlocale(category_, saved_.c_str()); }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

  bool active() const { return active_; }

 private:
  int category_;
  std::string saved_;
  bool active_ = false;
};

// The whole locale German, with its decimal comma, to prove that number formatting and parsing do
// not follow the user's locale. Inactive when the machine has no German locale (the test set-up
// installs one).
class GermanLocaleScope : public LocaleScope {
 public:
  GermanLocaleScope() : LocaleScope(LC_ALL, {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {}
};

}  // namespace qv::testing
