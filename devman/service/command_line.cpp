#include "devman/service/command_line.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "devman/bus/qdm_names.h"
#include "platform/ascii_text.h"
#include "platform/safe_file.h"

namespace qv {
namespace {

// "help" with no switch sign or with one of "-", "--" and "/", in any case, and "-h", "/h", "-?" and
// "/?": an argument that asks for the usage never starts the manager.
bool AsksForHelp(std::string_view argument) {
  for (std::string_view sign : {"--", "-", "/"}) {
    if (!argument.starts_with(sign)) continue;
    const std::string_view name = argument.substr(sign.size());
    return EqualsIgnoreCase(name, "help") || (sign != "--" && (EqualsIgnoreCase(name, "h") || name == "?"));
  }
  return EqualsIgnoreCase(argument, "help");
}

}  // namespace

StartOptions ParseCommandLine(const std::vector<std::string>& arguments) {
  StartOptions options;
  std::string whole;
  for (const std::string& argument : arguments) {
    if (!whole.empty()) whole += ' ';
    whole += argument;
    if (AsksForHelp(argument)) options.help = true;
    if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) continue;
    const std::string_view name = std::string_view(argument).substr(1);
    if (EqualsIgnoreCase(name, "RegServer")) options.register_server = true;
    else if (EqualsIgnoreCase(name, "UnregServer")) options.unregister_server = true;
    else if (EqualsIgnoreCase(name, "Automation")) options.automation = true;
    else if (EqualsIgnoreCase(name, "Embedding")) options.embedding = true;
  }
  options.show = whole.find("-show") != std::string::npos;
  return options;
}

std::string UsageText() {
  return "Usage: qvdevman [-show] [-RegServer | -UnregServer | -Automation | -Embedding]\n"
         "The Quorvik Device Manager: it owns the logger ports and serves KORAX and the other programs on the\n"
         "session bus. Started without a switch it registers itself with the session bus and runs, its window\n"
         "hidden where the desktop has a tray.\n"
         "  -show          show the window (asks a running device manager to show its own)\n"
         "  -RegServer     register the device manager with the session bus and end\n"
         "  -UnregServer   remove that registration and end\n"
         "  -Automation    started by the session bus: end after the last client\n"
         "  -Embedding     run without refreshing the registration\n"
         "  --help, help   print this text and end\n"
         "Switches may begin with \"-\" or \"/\" and are read without regard to case (\"-show\" excepted).\n";
}

namespace {

bool PlainPathCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
         c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@' || c == '%';
}

std::string QuotedForExec(const std::string& path) {
  bool plain = !path.empty();
  for (char c : path) plain = plain && PlainPathCharacter(c);
  if (plain) return path;
  // Single quotes keep everything; a single quote itself ends the quotes, is escaped and reopens them.
  std::string quoted = "'";
  for (char c : path) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

}  // namespace

std::string ActivationFileText(const std::string& program_path) {
  // A line break would end the Exec= line inside the path; a zero byte ends the text.
  if (program_path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return {};
  // Appended piece by piece into one string: g++ 12 misreads the moves of a chain of temporaries
  // (string + text + ...) in optimised code as copies beyond a string's bounds.
  std::string text = "[D-BUS Service]\nName=";
  text += kQdmServiceName;
  text += "\nExec=";
  text += QuotedForExec(program_path);
  text += " /Automation\n";
  return text;
}

bool WriteActivationFile(const std::string& program_path, std::string* error) {
  const std::string path = QdmActivationFilePath();
  if (path.empty()) {
    if (error) *error = "no folder for the activation file (neither XDG_DATA_HOME nor HOME is set)";
    return false;
  }
  std::error_code code;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), code);
  if (code) {
    if (error) *error = code.message();
    return false;
  }
  const std::string text = ActivationFileText(program_path);
  if (text.empty()) {
    if (error) *error = "the program's path holds a line break or a zero byte, which an activation file cannot carry";
    return false;
  }
  return ReplaceFileContents(path, text, error);
}

bool RemoveActivationFile(std::string* error) {
  const std::string path = QdmActivationFilePath();
  if (path.empty()) return true;
  std::error_code code;
  std::filesystem::remove(path, code);
  if (code) {
    if (error) *error = code.message();
    return false;
  }
  return true;
}

std::string OwnProgramPath() {
  std::error_code code;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", code);
  return code ? std::string() : path.string();
}

}  // namespace qv
