/*
 * Tests the functions of language_file.h directly, without the dialog. INI texts are written as
 * real files in the settings scope's folder and read back through LoadLanguages or ParseRegEntry,
 * while the check entry test puts values into the registry first. The Load helper expects success,
 * so the tests of failing files call LoadLanguages themselves and look at the error text.
 */
#include "language/core/language_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/registry.h"
#include "testing/settings_scope.h"

namespace qv::language {
namespace {

constexpr const char* kInstalledExeDir = "/opt/quorvik/";

class LanguageFileTest : public ::testing::Test {
 protected:
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = settings_.File(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Each call replaces the same wexla.INI, so a test can load several texts in turn. A successful
  // load must leave the error empty.
  std::vector<TWexla> Load(const std::string& text) {
    std::string error;
    std::vector<TWexla> languages = LoadLanguages(WriteFile("wexla.INI", text), kInstalledExeDir, &error);
    // An ASSERT macro cannot be used here, because it returns without a value and this function
    // returns the languages.
    EXPECT_EQ(error, "");
    return languages;
  }

  testing::SettingsScope settings_;
};

TEST_F(LanguageFileTest, AbsentKeysTakeTheirDefaultsAndEmptyValuesStayEmpty) {
  // "[Deutsch]" has no keys at all and shows the defaults. "[English]" has blanks around its
  // LangID, which must not spoil the number, and an empty "Ok", which must not fall back to the
  // default.
  const std::vector<TWexla> languages = Load(
      "[Deutsch]\r\n"
      "[English]\r\nLangID = 1033 \r\nTitle=Language\r\nOk=\r\nCancel=Close\r\nMsg=Done.\r\nDeutsch=German\r\n"
      "RegCount=1\r\nReg0=HKCU\\Software\\Quorvik,Language,ENU\r\n");
  ASSERT_EQ(languages.size(), 2u);
  const TWexla& german = languages[0];
  EXPECT_EQ(german.name, "Deutsch");
  EXPECT_EQ(german.lang_id, 0);
  EXPECT_EQ(german.title, "");
  EXPECT_EQ(german.ok_text, "Ok");
  EXPECT_EQ(german.cancel_text, "Cancel");
  EXPECT_EQ(german.message, "");
  // Without keys a language goes by its own section name in every language.
  EXPECT_EQ(german.language_names, (std::vector<std::string>{"Deutsch", "Deutsch"}));
  EXPECT_TRUE(german.reg_entries.empty());
  EXPECT_FALSE(german.check.valid());

  const TWexla& english = languages[1];
  EXPECT_EQ(english.lang_id, 1033);
  EXPECT_EQ(english.title, "Language");
  EXPECT_EQ(english.ok_text, "");
  EXPECT_EQ(english.cancel_text, "Close");
  EXPECT_EQ(english.message, "Done.");
  // A name is looked up by section name and stored at that section's position: the key "Deutsch"
  // fills element 0. There is no key "English", so element 1 falls back to the section's own name.
  EXPECT_EQ(english.language_names, (std::vector<std::string>{"German", "English"}));
  ASSERT_EQ(english.reg_entries.size(), 1u);
  EXPECT_EQ(english.reg_entries[0].value_text, "ENU");
}

// A file saved by an editor as UTF-8 (with or without its mark) or as UTF-16 offers every language
// with its letters, as the Windows-1252 file does.
TEST_F(LanguageFileTest, EveryCodePageAnEditorSavesInReadsTheSameLanguages) {
  // The euro sign shows that characters are really mapped: U+20AC is 0x80 in Windows-1252, while
  // cutting it to its low byte would give 0xAC. The other accented letters have the same number in
  // both.
  const std::u16string text =
      u"[Fran\u00E7ais]\r\nTitle=Langue \u20AC\r\n[Deutsch]\r\nFran\u00E7ais=Franz\u00F6sisch\r\n";
  // Writes the byte order mark and then the two bytes of each unit in the matching order: U+20AC
  // becomes AC 20 in little endian and 20 AC in big endian. Bytes are appended one at a time
  // because the high byte of plain letters is zero, which would end a C string.
  auto utf16 = [&](bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
      const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      bytes += big_endian ? high : low;
      bytes += big_endian ? low : high;
    }
    return bytes;
  };
  const std::string windows_1252 =
      "[Fran\xE7" "ais]\r\nTitle=Langue \x80\r\n[Deutsch]\r\nFran\xE7" "ais=Franz\xF6sisch\r\n";
  const std::string utf8 =
      "[Fran\xC3\xA7" "ais]\r\nTitle=Langue \xE2\x82\xAC\r\n[Deutsch]\r\nFran\xC3\xA7" "ais=Franz\xC3\xB6sisch\r\n";
  const std::pair<const char*, std::string> files[] = {
      {"Windows-1252", windows_1252}, {"UTF-8", utf8}, {"UTF-8 with mark", "\xEF\xBB\xBF" + utf8},
      {"UTF-16 LE", utf16(false)}, {"UTF-16 BE", utf16(true)},
  };
  for (const auto& [code_page, bytes] : files) {
    const std::vector<TWexla> languages = Load(bytes);
    ASSERT_EQ(languages.size(), 2u) << code_page;
    EXPECT_EQ(languages[0].name, "Fran\xE7" "ais") << code_page;
    EXPECT_EQ(languages[0].title, "Langue \x80") << code_page;
    // Found only if the key in "[Deutsch]" and the name of the first section are converted alike.
    EXPECT_EQ(languages[1].language_names[0], "Franz\xF6sisch") << code_page;
  }
}

TEST_F(LanguageFileTest, LanguageIdIsKeptIn16Bits) {
  // 66567 is 65536 + 1031, so the low 16 bits leave 1031. In the same way -1 becomes 0xFFFF, and
  // text that is no number gives 0.
  EXPECT_EQ(Load("[A]\nLangID=66567\n")[0].lang_id, 1031);
  EXPECT_EQ(Load("[A]\nLangID=-1\n")[0].lang_id, 0xFFFF);
  EXPECT_EQ(Load("[A]\nLangID=x\n")[0].lang_id, 0);
}

TEST_F(LanguageFileTest, RegistryEntryTexts) {
  struct Case {
    const char* text;
    HKEY root;  // 0: invalid
    const char* subkey;
    const char* name;
    const char* value;
  };
  // Root names are matched with regard to case, and a root without a subkey is still valid.
  // "<ExeDir>" is replaced only at the start of the value name. Quotes keep a comma inside an item
  // and turn on escapes: \x44 takes exactly two digits and gives "D", although the "e" after it is
  // a hex digit too. In unquoted items a backslash stays as it is.
  const Case cases[] = {
      {"", 0, "", "", ""},
      {"HKCU\\Software\\Quorvik,Language,DEU", HKEY_CURRENT_USER, "Software\\Quorvik", "Language", "DEU"},
      {"HKLM\\Software\\Quorvik,Language", HKEY_LOCAL_MACHINE, "Software\\Quorvik", "Language", ""},
      {"  HKCU\\Software\\Quorvik ,  Language ,  DEU  ", HKEY_CURRENT_USER, "Software\\Quorvik", "Language", "DEU"},
      {"HKCU,Language,DEU", HKEY_CURRENT_USER, "", "Language", "DEU"},
      // Only the root and the subkey, or an empty value name: nothing to write.
      {"HKCU\\Software\\Quorvik", 0, "", "", ""},
      {"HKCU\\Software\\Quorvik,,DEU", 0, "", "", ""},
      {"HKCR\\Software\\Quorvik,Language,DEU", 0, "", "", ""},
      {"hkcu\\Software\\Quorvik,Language,DEU", 0, "", "", ""},
      {"Software\\Quorvik,Language,DEU", 0, "", "", ""},
      {"HKCU\\Software\\Quorvik,<ExeDir>korax,DEU", HKEY_CURRENT_USER, "Software\\Quorvik", "/opt/quorvik/korax", "DEU"},
      {"HKCU\\Software\\Quorvik,x<ExeDir>korax,DEU", HKEY_CURRENT_USER, "Software\\Quorvik", "x<ExeDir>korax", "DEU"},
      {"HKCU\\S,\"Language, long\",'Deutsch, \\x44eutschland\\t'", HKEY_CURRENT_USER, "S", "Language, long",
       "Deutsch, Deutschland\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IniFile ini;
    ini.Load(WriteFile("entries.INI", std::string("[L]\r\nReg0=") + c.text + "\r\n").c_str());
    TRegEntry entry;
    EXPECT_EQ(ParseRegEntry(ini, "L", "Reg0", kInstalledExeDir, entry), c.root != 0);
    // For an invalid text the expected fields are all empty, so a subkey that was already
    // recognised must not remain in the entry.
    EXPECT_EQ(entry.root, c.root);
    EXPECT_EQ(entry.subkey, c.subkey);
    EXPECT_EQ(entry.value_name, c.name);
    EXPECT_EQ(entry.value_text, c.value);
  }
}

TEST_F(LanguageFileTest, RegCountSaysWhichNumberedEntriesAreRead) {
  // The entries are irregular on purpose: "REG1" counts as number 1 despite its case and wins over
  // the later "Reg1", "Reg01" is not taken for number 1, and the gap between 2 and 7 must not end
  // the search.
  const std::string entries =
      "Reg0=HKCU\\K,V0,a\nREG1=HKCU\\K,V1,b\nReg2=HKCU\\K,V2,c\nReg01=HKCU\\K,V01,x\nReg7=HKCU\\K,V7,d\n"
      "Reg1=HKCU\\K,second,y\n";
  struct Case {
    const char* count;
    std::vector<std::string> names;
  };
  // The count is an upper bound on the numbers and not on how many entries are found: 3 admits
  // Reg0 to Reg2, and Reg7 needs a count of at least 8. A negative or absent count reads none.
  const Case cases[] = {
      {"RegCount=2", {"V0", "V1"}},
      {"RegCount=3", {"V0", "V1", "V2"}},
      {"RegCount=0", {}},
      {"RegCount=-5", {}},
      {"", {}},
      // A count far beyond the entries present reads the present ones without counting up to it.
      {"RegCount=4000000000", {"V0", "V1", "V2", "V7"}},
      {"RegCount=1e300", {"V0", "V1", "V2", "V7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // The empty count leaves just a blank line, so the key is absent in that case.
    const std::vector<TWexla> languages = Load("[L]\n" + std::string(c.count) + "\n" + entries);
    std::vector<std::string> names;
    for (const TRegEntry& entry : languages[0].reg_entries) names.push_back(entry.value_name);
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(LanguageFileTest, FilesWithoutLanguagesAreReportedAndGiveNone) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: the file is missing
    const char* error;
  };
  // The sixteen-bit text is given its length of 10, since its second byte is zero and a plain C
  // string would stop after "[".
  const Case cases[] = {
      {"missing", std::nullopt, "The language file of this program cannot be read: cannot open \""},
      {"empty", "", "holds no languages"},
      {"keys only", "LangID=1031\r\nTitle=Sprache\r\n", "holds no languages"},
      {"unclosed section", "[Deutsch\r\nLangID=1031\r\n", "holds no languages"},
      // With its byte order mark such a file is read (see the code page test).
      {"sixteen-bit text without its mark", std::string("[\0D\0]\0\r\0\n\0", 10), "holds no languages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own file name, so the missing file cannot be one that another case wrote.
    const std::string path = settings_.File(std::string(c.name) + ".INI");
    if (c.content) std::ofstream(path, std::ios::binary) << *c.content;
    std::string error;
    EXPECT_TRUE(LoadLanguages(path, kInstalledExeDir, &error).empty());
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // The path must appear in both kinds of error, so that the user can tell which file is meant.
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

TEST_F(LanguageFileTest, CheckEntryMatchesAStringValueOfUpTo255CharactersWithoutRegardToCase) {
  Registry registry(HKEY_CURRENT_USER);
  ASSERT_TRUE(registry.OpenKey("Software\\Quorvik", true));
  ASSERT_TRUE(registry.WriteString("Language", "deu"));
  // Holds the same text as a match would need, but as an expandable string, so that only the type
  // can make it fail.
  ASSERT_TRUE(registry.WriteExpandString("Expanded", "DEU"));
  ASSERT_TRUE(registry.WriteInteger("Number", 1031));
  ASSERT_TRUE(registry.WriteString("Long255", std::string(255, 'a')));
  ASSERT_TRUE(registry.WriteString("Long256", std::string(256, 'a')));

  struct Case {
    const char* name;
    std::string value_text;
    bool matches;
  };
  // "DE" shows that a prefix is not enough, and "Missing" that an absent value does not pass for
  // an empty one. "Long256" is compared with its exact content, so only its length, one above the
  // limit, can refuse it.
  const Case cases[] = {
      {"Language", "DEU", true},        {"Language", "ENU", false},       {"Language", "DE", false},
      {"Expanded", "DEU", false},       {"Number", "1031", false},        {"Missing", "", false},
      {"Long255", std::string(255, 'A'), true}, {"Long256", std::string(256, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckEntryMatches({HKEY_CURRENT_USER, "Software\\Quorvik", c.name, c.value_text}), c.matches);
  }
  EXPECT_FALSE(CheckEntryMatches({HKEY_CURRENT_USER, "Software\\Elsewhere", "Language", "DEU"}));
  // The key and value exist under HKEY_CURRENT_USER, yet an entry with root 0 must not find them.
  EXPECT_FALSE(CheckEntryMatches({0, "Software\\Quorvik", "Language", "DEU"}));
}

TEST_F(LanguageFileTest, TheIniFileIsBesideTheProgramUnderItsNameWithTheExtensionIni) {
  const std::string folder = settings_.File("bin");
  // Opening a file for writing does not create its folder, so it has to exist before WriteFile is
  // called.
  std::filesystem::create_directories(folder);
  // The exact name is returned even though no such file exists, which gives the caller a path to
  // name in its error.
  EXPECT_EQ(LanguageFilePath(folder + "/wexla"), folder + "/wexla.INI");  // none there yet
  WriteFile("bin/wexla.ini", "[A]\n");
  EXPECT_EQ(LanguageFilePath(folder + "/wexla"), folder + "/wexla.ini");
  WriteFile("bin/Wexla.INI", "[A]\n");
  // Both "wexla.ini" and "Wexla.INI" are there now, and the exact name must win over the one that
  // differs in case. This needs a file system that tells the two apart. The program file itself
  // need not exist.
  EXPECT_EQ(LanguageFilePath(folder + "/Wexla.exe"), folder + "/Wexla.INI");
}

}  // namespace
}  // namespace qv::language
