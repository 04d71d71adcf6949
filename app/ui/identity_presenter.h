// What the splash window and the Info dialog show, and the splash window's close protocol, apart from
// the Qt forms that draw them.
#pragma once

#include <string>

namespace qv::app {

// The rights notice, the report kit's name-and-version line and its rights notice (shown by both
// windows), the product's full name, the web and mail addresses and the author credit of the Info
// dialog.
inline constexpr const char* kRightsNotice = "Copyright (C) the KORAX developers";
inline constexpr const char* kReportKitLine = "Report engine 1.0";
inline constexpr const char* kReportKitRights = "Copyright (C) the report engine developers";
inline constexpr const char* kProductFullName = "KORAX data logger suite";
inline constexpr const char* kWebAddress = "https://korax.example.org";
inline constexpr const char* kMailAddress = "support@korax.example.org";
inline constexpr const char* kAuthorCredit = "Written by the KORAX team";

// The version text without its third and fourth number: from the second '.' up to (not including)
// the next blank, or to the end. "3.1.4.7 beta" -> "3.1 beta"; fewer than two dots: unchanged.
std::string ShortVersionText(const std::string& version);

// The texts of the two windows; version labels are "Version " followed by the version text.
struct IdentityTexts {
  std::string version;  // the splash window's: short; the Info dialog's: full
  std::string rights;
  std::string report_kit;
  std::string report_kit_rights;
};
IdentityTexts SplashTexts(const std::string& version_text);
IdentityTexts AboutTexts(const std::string& version_text);

// The splash window closes at the second of two requests: its timer's first firing and the end of
// start-up. The timer keeps firing, so a start-up that never ends still closes it at the second tick.
class SplashClosing {
 public:
  // True when the window is to be hidden and closed now.
  bool CloseAsSoonAsPossible() {
    if (!requested_) {
      requested_ = true;
      return false;
    }
    return true;
  }
  bool requested() const { return requested_; }

 private:
  bool requested_ = false;
};

}  // namespace qv::app
