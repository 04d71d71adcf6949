// Built-ins 200-217: two kinds of INI-style settings.
//  - The user's profile (200, 201, 211, 212, 213): the settings file "win.ini" in the user's
//    settings folder, beside the user's registry hive. Each call reads it afresh and each change is
//    written at once.
//  - Text files of the tool library (202-210, 214-217), opened by name into the run-time object's
//    text-file table. A handle carries a current section and a numbered list ('<name>1', '<name>2',
//    ... with the count '<name>Count'). The tool library shares one object per file, so handles on
//    the same file see each other's changes, which are written when the last holder lets go.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/registry.h"
#include "script/builtins.h"
#include "script/builtins/builtin_arguments.h"
#include "script/builtins/list_results_internal.h"
#include "script/builtins/profile_builtins_internal.h"
#include "script/builtins/system_arguments_internal.h"
#include "script/run_time_module.h"
#include "tool/text_file.h"
#include "tool/text_file_list.h"

namespace qv::script {
namespace detail {
namespace {

// What the profile reads could hold: a value of up to 32767 bytes, a list of up to 32766 bytes
// with its zeros, each followed by its terminator.
constexpr size_t kProfileBuffer = 32768;

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// One holder of the profile for the length of a call.
class Profile {
 public:
  Profile() : tf_(tbTextFileCreateFromFileName(ProfileFileName().c_str())) { tbTextFileSetUseSections(tf_, true); }
  ~Profile() { tbTextFileDestroy(tf_); }
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

  tbTextFile handle() const { return tf_; }
  // Writes the change now; false when the file cannot be written.
  bool Save() {
    std::error_code ignored;
    std::filesystem::create_directories(DirectoryPart(ProfileFileName()), ignored);
    return tf_ && tbTextFileFlush(tf_);
  }

 private:
  tbTextFile tf_;
};

// The names as the profile lists them: zero-terminated strings cut to the list buffer.
std::vector<std::string> ProfileList(const std::vector<std::string>& names) {
  std::string buffer;
  for (const std::string& name : names) {
    buffer += name;
    buffer.push_back('\0');
  }
  if (buffer.size() > kProfileBuffer - 2) {
    buffer.resize(kProfileBuffer - 2);
    buffer.push_back('\0');
  }
  buffer.push_back('\0');
  return pcSplitZeroList(buffer);
}

}  // namespace

std::string ProfileFileName() {
  return JoinPath(DirectoryPart(RegistryHiveFile(HKEY_CURRENT_USER)), "win.ini");
}

std::vector<std::string> pcSplitZeroList(std::string_view text) {
  std::vector<std::string> strings;
  while (!text.empty()) {
    const size_t end = text.find('\0');
    const std::string_view item = text.substr(0, end);
    if (item.empty()) break;
    strings.emplace_back(item);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return strings;
}

std::vector<std::string> SectionNames(tbTextFile tf) {
  std::vector<std::string> names;
  for (const char* name = tbTextFileGetFirstSection(tf); name; name = tbTextFileGetNextSection(tf))
    names.emplace_back(name);
  return names;
}

std::optional<std::vector<std::string>> SectionKeys(tbTextFile tf, const char* section) {
  uint32_t first = 0, lines = 0;
  if (!tbTextFileFindSection(tf, section, &first, &lines) || lines < 2) return std::nullopt;
  std::vector<std::string> keys;
  for (uint32_t i = first + 1; i < first + lines; ++i) {
    const char* line = tbTextFileGetLine(tf, i);
    if (!line) break;
    const std::string_view text = Trimmed(line);
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trimmed(text.substr(0, equals));
    if (!key.empty()) keys.emplace_back(key);
  }
  return keys;
}

}  // namespace detail

namespace {

using detail::system::Text;
using detail::system::Integer;
using detail::system::SystemText;
using detail::AssignNameList;
using detail::system::AssignText;
using detail::AssignTexts;

void AssignFlag(pcVariable* result, bool flag) { pcbVariableAssignDouble(result, flag ? 1.0 : 0.0); }

// The optional default text: the argument at index when given, else the empty text.
std::string DefaultText(const pcVariable* arguments, uint32_t count, uint32_t index) {
  return count > index ? SystemText(arguments, count, index) : std::string();
}

// ---- The profile --------------------------------------------------------------------------------

void ProfileGet(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  const std::string section = SystemText(arguments, count, 0);
  const std::string key = SystemText(arguments, count, 1);
  const std::string fallback = DefaultText(arguments, count, 2);
  detail::Profile profile;
  std::string value = tbTextFileGetString(profile.handle(), section.c_str(), key.c_str(), fallback.c_str(), -1);
  if (value.size() > detail::kProfileBuffer - 1) value.resize(detail::kProfileBuffer - 1);
  AssignText(result, value);
}

void ProfileSet(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  const std::string section = SystemText(arguments, count, 0);
  const std::string key = SystemText(arguments, count, 1);
  const std::string value = SystemText(arguments, count, 2);
  detail::Profile profile;
  const bool written = tbTextFileWriteString(profile.handle(), section.c_str(), key.c_str(), value.c_str(), -1);
  AssignFlag(result, written && profile.Save());
}

void ProfileSections(pcRunTimeModule*, const pcVariable*, uint32_t, pcVariable* result) {
  detail::Profile profile;
  AssignNameList(result, detail::ProfileList(detail::SectionNames(profile.handle())));
}

void ProfileDelete(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  const std::string section = SystemText(arguments, count, 0);
  const std::string key = count >= 2 ? SystemText(arguments, count, 1) : std::string();
  detail::Profile profile;
  // Without a key (or with an empty one) the whole section goes.
  if (key.empty()) {
    tbTextFileEraseSection(profile.handle(), section.c_str());
  } else {
    tbTextFileRemoveString(profile.handle(), section.c_str(), key.c_str(), -1);
  }
  profile.Save();
  pcbVariableAssignDouble(result, 1.0);
}

void ProfileKeys(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  const std::string section = SystemText(arguments, count, 0);
  detail::Profile profile;
  std::optional<std::vector<std::string>> keys = detail::SectionKeys(profile.handle(), section.c_str());
  AssignNameList(result, keys ? detail::ProfileList(*keys) : std::vector<std::string>());
}

// ---- Text files ---------------------------------------------------------------------------------

tTextFile* FileOf(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count) {
  return rtm ? rtm->TextFileOfHandle(Integer(arguments, count, 0)) : nullptr;
}
tTextFileList* ListOf(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count) {
  return rtm ? rtm->TextListOfHandle(Integer(arguments, count, 0)) : nullptr;
}

void TextFileOpen(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  if (!rtm) return pcbVariableAssignDouble(result, 0.0);
  const std::string name = SystemText(arguments, count, 0);
  pcTextFileTag entry;
  entry.file = std::make_unique<tTextFile>(name.c_str());
  if (!entry.file->handle()) return pcbVariableAssignDouble(result, 0.0);
  // The handle's list has no name and no entries until TextListSelect chooses one. It is made
  // before the section is chosen: counting the entries of the empty name in a long section would
  // cost a lookup per line.
  entry.list = std::make_unique<tTextFileList>(*entry.file, "");
  if (!entry.list->get()) return pcbVariableAssignDouble(result, 0.0);
  entry.list->get()->count = 0;
  if (count >= 2) entry.file->SelectSection(SystemText(arguments, count, 1).c_str());
  size_t slot = 0;
  while (slot < rtm->textFiles.size() && rtm->textFiles[slot].file) ++slot;
  if (slot == rtm->textFiles.size()) rtm->textFiles.emplace_back();
  rtm->textFiles[slot] = std::move(entry);
  pcbVariableAssignDouble(result, static_cast<double>(slot + 1));
}

void TextFileClose(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  const int32_t handle = Integer(arguments, count, 0);
  if (!rtm || handle <= 0 || uint32_t(handle) > rtm->textFiles.size()) return pcbVariableAssignDouble(result, 0.0);
  if (uint32_t(handle) == rtm->textFiles.size()) {
    rtm->textFiles.pop_back();
  } else {
    pcTextFileTag& entry = rtm->textFiles[size_t(handle) - 1];
    entry.list.reset();
    entry.file.reset();
  }
  pcbVariableAssignDouble(result, 1.0);
}

void TextFileSelectSection(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  tTextFile* file = FileOf(rtm, arguments, count);
  if (file) file->SelectSection(SystemText(arguments, count, 1).c_str());
  AssignFlag(result, file != nullptr);
}

void TextFileSet(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  tTextFile* file = FileOf(rtm, arguments, count);
  const bool written = file && file->WriteString(SystemText(arguments, count, 1).c_str(),
                                                 SystemText(arguments, count, 2).c_str());
  AssignFlag(result, written);
}

void TextFileGet(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  const std::string fallback = DefaultText(arguments, count, 2);
  tTextFile* file = FileOf(rtm, arguments, count);
  AssignText(result, file ? file->GetString(SystemText(arguments, count, 1).c_str(), fallback.c_str()) : fallback);
}

void TextListSelect(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  tTextFile* file = FileOf(rtm, arguments, count);
  tTextFileList* list = ListOf(rtm, arguments, count);
  if (file && list) tbTextFileListSetName(list->get(), file->section(), SystemText(arguments, count, 1).c_str());
  AssignFlag(result, list != nullptr);
}

void TextListSet(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  tTextFileList* list = ListOf(rtm, arguments, count);
  const bool written =
      list && list->WriteString(Integer(arguments, count, 1), SystemText(arguments, count, 2).c_str());
  AssignFlag(result, written);
}

void TextListGet(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  const std::string fallback = DefaultText(arguments, count, 2);
  tTextFileList* list = ListOf(rtm, arguments, count);
  AssignText(result, list ? list->GetString(Integer(arguments, count, 1), fallback.c_str()) : fallback);
}

void TextListCount(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  tTextFileList* list = ListOf(rtm, arguments, count);
  pcbVariableAssignDouble(result, list ? static_cast<double>(static_cast<uint32_t>(list->count())) : 0.0);
}

void TextFileSections(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  tTextFile* file = FileOf(rtm, arguments, count);
  AssignNameList(result, file ? detail::SectionNames(file->handle()) : std::vector<std::string>());
}

void TextFileKeys(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  tTextFile* file = FileOf(rtm, arguments, count);
  std::optional<std::vector<std::string>> keys;
  if (file) keys = detail::SectionKeys(file->handle(), file->section());
  // A section with lines but no keys gives an empty array; no section at all gives 0.
  if (keys) {
    AssignTexts(result, *keys);
  } else {
    pcbVariableAssignDouble(result, 0.0);
  }
}

void TextFileDelete(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  if (tTextFile* file = FileOf(rtm, arguments, count)) {
    if (count >= 2) {
      file->RemoveString(SystemText(arguments, count, 1).c_str());
    } else {
      tbTextFileEraseSection(file->handle(), file->section());
    }
  }
  pcbVariableAssignDouble(result, 1.0);
}

void TextListDelete(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  tTextFile* file = FileOf(rtm, arguments, count);
  tTextFileList* list = ListOf(rtm, arguments, count);
  if (file && list) {
    // Without an index only the count key goes; the entries stay.
    if (count >= 2) {
      file->RemoveString(list->name(), Integer(arguments, count, 1));
    } else {
      file->RemoveString((std::string(list->name()) + "Count").c_str());
    }
  }
  pcbVariableAssignDouble(result, 1.0);
}

}  // namespace

void AddProfileBuiltIns(BuiltInTable& table) {
  table[200] = ProfileGet;
  table[201] = ProfileSet;
  table[202] = TextFileOpen;
  table[203] = TextFileClose;
  table[204] = TextFileSelectSection;
  table[205] = TextFileSet;
  table[206] = TextFileGet;
  table[207] = TextListSelect;
  table[208] = TextListSet;
  table[209] = TextListGet;
  table[210] = TextListCount;
  table[211] = ProfileSections;
  table[212] = ProfileDelete;
  table[213] = ProfileKeys;
  table[214] = TextFileSections;
  table[215] = TextFileKeys;
  table[216] = TextFileDelete;
  table[217] = TextListDelete;
}

}  // namespace qv::script
