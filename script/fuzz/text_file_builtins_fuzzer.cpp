// Fuzz entry point: reads arbitrary bytes as an INI-like text file through the text-file built-ins
// (202-217), the way a script walks one: open it, list its sections, select each, list its keys, read
// each key and each key taken as a numbered list, change and delete a few entries, and close it, which
// writes it back; then open the written file again and walk it once more. The same bytes then stand
// as the user's profile, walked by the profile built-ins (200, 201, 211-213) with a change and a
// deletion; the settings folder is pointed at a scratch folder first. Any other outcome than a crash,
// a sanitizer report, a leak or a huge allocation is fine.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/safe_file.h"
#include "script/builtins.h"
#include "script/owned_variable.h"
#include "script/run_time_module.h"

namespace {

enum : uint16_t {
  kOpen = 202, kClose, kSelectSection, kSet, kGet, kListSelect, kListSet, kListGet, kListCount,
  kSections = 214, kKeys, kDelete, kListDelete,
  kProfileGet = 200, kProfileSet = 201, kProfileSections = 211, kProfileDelete = 212, kProfileKeys = 213,
};

class Call {
 public:
  explicit Call(pcRunTimeModule& rtm) : rtm_(rtm) {}

  // Calls the built-in with a handle and texts; the result stays until the next call.
  const pcVariable& Run(uint16_t number, double handle, const std::vector<std::string>& texts) {
    return Run(number, &handle, texts);
  }
  // Calls the built-in with texts only.
  const pcVariable& RunTexts(uint16_t number, const std::vector<std::string>& texts) {
    return Run(number, nullptr, texts);
  }

 private:
  const pcVariable& Run(uint16_t number, const double* handle, const std::vector<std::string>& texts) {
    const size_t first = handle ? 1 : 0;
    qv::OwnedVariables arguments(first + texts.size());
    if (handle) pcbVariableInitFromDouble(&arguments[0], *handle);
    for (size_t i = 0; i < texts.size(); ++i) {
      tbSimpleString* s = tbSimpleStringCreateFromCharArray(texts[i].data(), static_cast<uint32_t>(texts[i].size()));
      pcbVariableInitFromString(&arguments[first + i], s);
      tbSimpleStringDestroy(s);
    }
    qv::script::DispatchBuiltIn(&rtm_, number, arguments.data(), arguments.size(), result_.get());
    return *result_.get();
  }

  pcRunTimeModule& rtm_;
  qv::OwnedVariable result_;
};

std::vector<std::string> Names(const pcVariable& list, size_t most) {
  std::vector<std::string> names;
  if (list.tag != pcVector) return names;
  for (uint32_t i = 0; i < pcbVariableGetSize(&list) && names.size() < most; ++i) {
    tbSimpleString* s = nullptr;
    pcbVariableGetString(pcbVariableGetConstElt(&list, i), &s);
    names.emplace_back(SimpleStringText(s), SimpleStringLength(s));
    tbSimpleStringDestroy(s);
  }
  return names;
}

void Walk(pcRunTimeModule& rtm, const std::string& path, bool change) {
  Call call(rtm);
  const double h = pcbVariableGetDouble(&call.RunTexts(kOpen, {path}));
  if (h == 0) return;
  std::vector<std::string> sections = Names(call.Run(kSections, h, {}), 16);
  sections.push_back("");
  for (const std::string& section : sections) {
    call.Run(kSelectSection, h, {section});
    for (const std::string& key : Names(call.Run(kKeys, h, {}), 16)) {
      call.Run(kGet, h, {key, "default"});
      call.Run(kListSelect, h, {key});
      const double count = pcbVariableGetDouble(&call.Run(kListCount, h, {}));
      for (int i = 0; i < 16 && i < count; ++i) {
        qv::OwnedVariables arguments(2);
        pcbVariableInitFromDouble(&arguments[0], h);
        pcbVariableInitFromDouble(&arguments[1], i);
        qv::OwnedVariable value;
        qv::script::DispatchBuiltIn(&rtm, kListGet, arguments.data(), 2, value.get());
      }
    }
    if (change) {
      call.Run(kSet, h, {"qvFuzzKey", "value"});
      call.Run(kListSelect, h, {"qvFuzzList"});
      call.Run(kListSet, h, {"3", "third"});
      call.Run(kListDelete, h, {});
      call.Run(kDelete, h, {"qvFuzzKey"});
    }
  }
  if (change && sections.size() > 1) {
    call.Run(kSelectSection, h, {sections.front()});
    call.Run(kDelete, h, {});
  }
  call.Run(kClose, h, {});
}

void WalkProfile(pcRunTimeModule& rtm) {
  Call call(rtm);
  for (const std::string& section : Names(call.RunTexts(kProfileSections, {}), 16)) {
    for (const std::string& key : Names(call.RunTexts(kProfileKeys, {section}), 16))
      call.RunTexts(kProfileGet, {section, key, "default"});
    call.RunTexts(kProfileSet, {section, "qvFuzzKey", "value"});
    call.RunTexts(kProfileDelete, {section, "qvFuzzKey"});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/qv_text_file_builtins_fuzz_" +
           std::to_string(::getpid()) + ".ini";
  }();
  // The user's settings, and with them the profile, in a scratch folder of the run's own.
  static const std::string settings = [] {
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/qv_text_file_builtins_fuzz_settings_" +
                       std::to_string(::getpid());
    ::setenv("QUORVIK_REGISTRY_DIR", path.c_str(), 1);
    return path;
  }();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!qv::ReplaceFileContents(path, bytes)) return 0;
  std::error_code ignored;
  std::filesystem::create_directories(settings, ignored);
  {
    pcRunTimeModule rtm;
    Walk(rtm, path, true);
    Walk(rtm, path, false);
    if (qv::ReplaceFileContents(settings + "/win.ini", bytes)) WalkProfile(rtm);
  }
  ::unlink(path.c_str());
  std::filesystem::remove_all(settings, ignored);
  return 0;
}
