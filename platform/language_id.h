// Windows language identifiers (primary language in the low 10 bits, sublanguage above) derived from
// the locale environment, in place of the system's user default language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// The identifier of a locale name such as "de_DE.UTF-8" ("de_AT" gives 0x0C07, "de" 0x0407);
// 0x0409 (English, United States) when the language is not known.
uint16_t LanguageIdFromLocaleName(std::string_view locale);

// The locale the environment chooses for messages, as setlocale would see it (LC_ALL, then
// LC_MESSAGES, then LANG); empty when none is set.
std::string MessagesLocaleName();

// The user's default language: the identifier of the messages locale.
uint16_t GetUserDefaultLangID();

}  // namespace qv
