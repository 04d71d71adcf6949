// Test support: runs a block of a test under a locale with a decimal comma, to prove that number
// formatting and parsing do not follow the user's locale.
#pragma once

#include <clocale>
#include <string>

namespace qv::testing {

class GermanLocaleScope {
 public:
  GermanLocaleScope() {
    const char* saved = std::setlocale(LC_ALL, nullptr);
    saved_ = saved ? saved : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
      if (std::setlocale(LC_ALL, name)) {
        active_ = true;
        break;
      }
    }
  }
  ~GermanLocaleScope() { std::setlocale(LC_ALL, saved_.c_str()); }
  GermanLocaleScope(const GermanLocaleScope&) = delete;
  GermanLocaleScope& operator=(const GermanLocaleScope&) = delete;

  // False when the machine has no German locale (the test set-up installs one).
  bool active() const { return active_; }

 private:
  std::string saved_;
  bool active_ = false;
};

}  // namespace qv::testing
