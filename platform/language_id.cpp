/*
 * Goes from the environment to a Windows language identifier in two steps: MessagesLocaleName
 * picks the first variable with a value, and LanguageIdFromLocaleName looks that name up in a
 * fixed table, first with its territory and then by language alone.
 */
#include "platform/language_id.h"

#include "platform/environment.h"

namespace qv {

uint16_t LanguageIdFromLocaleName(std::string_view locale) {
  struct Entry {
    const char* name;  // language, or language_TERRITORY
    uint16_t id;
  };
  static constexpr Entry kTable[] = {
      {"de_AT", 0x0C07}, {"de_CH", 0x0807}, {"de_LU", 0x1007}, {"en_GB", 0x0809}, {"en_AU", 0x0C09},
      {"en_CA", 0x1009}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"it_CH", 0x0810},
      {"nl_BE", 0x0813}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"es_MX", 0x080A}, {"zh_TW", 0x0404},
      {"cs", 0x0405},    {"da", 0x0406},    {"de", 0x0407},    {"el", 0x0408},    {"en", 0x0409},
      {"es", 0x0C0A},    {"fi", 0x040B},    {"fr", 0x040C},    {"hu", 0x040E},    {"it", 0x0410},
      {"ja", 0x0411},    {"ko", 0x0412},    {"nl", 0x0413},    {"nb", 0x0414},    {"pl", 0x0415},
      {"pt", 0x0416},    {"ro", 0x0418},    {"ru", 0x0419},    {"hr", 0x041A},    {"sk", 0x041B},
      {"sv", 0x041D},    {"tr", 0x041F},    {"sl", 0x0424},    {"zh", 0x0804},
  };
  // Cuts off the codeset and modifier: "de_DE.UTF-8" becomes "de_DE", which the table lacks, so
  // the second search finds "de" and gives 0x0407. "de_AT" is found in the first search.
  const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
  for (const Entry& e : kTable) {
    if (base == e.name) return e.id;
  }
  const std::string_view language = base.substr(0, base.find('_'));
  for (const Entry& e : kTable) {
    if (language == e.name) return e.id;
  }
  // Also reached for "C", "POSIX" and an empty name.
  return 0x0409;
}

std::string MessagesLocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = EnvironmentValue(name);
    // A variable set to nothing counts as unset, so the next one is asked.
    if (!value.empty()) return value;
  }
  return {};
}

uint16_t GetUserDefaultLangID() { return LanguageIdFromLocaleName(MessagesLocaleName()); }

}  // namespace qv
