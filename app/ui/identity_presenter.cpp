/*
 * Builds the label texts of both windows from one version string; the two differ only in whether
 * it first passes through ShortVersionText.
 */
#include "app/ui/identity_presenter.h"

namespace qv::app {

std::string ShortVersionText(const std::string& version) {
  const size_t first = version.find('.');
  if (first == std::string::npos) return version;
  const size_t second = version.find('.', first + 1);
  if (second == std::string::npos) return version;
  // Searching from the second dot ignores earlier blanks: "2.10.5 rc 1" has second 4 and blank 6,
  // giving "2.10 rc 1".
  const size_t blank = version.find(' ', second);
  return version.substr(0, second) + (blank == std::string::npos ? std::string() : version.substr(blank));
}

IdentityTexts SplashTexts(const std::string& version_text) {
  return {"Version " + ShortVersionText(version_text), kRightsNotice, kReportKitLine, kReportKitRights};
}

IdentityTexts AboutTexts(const std::string& version_text) {
  return {"Version " + version_text, kRightsNotice, kReportKitLine, kReportKitRights};
}

}  // namespace qv::app
