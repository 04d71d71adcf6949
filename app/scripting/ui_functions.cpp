#include "app/scripting/ui_functions.h"

#include <string_view>
#include <utility>
#include <vector>

#include "app/scripting/host_module.h"
#include "app/scripting/script_host.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/paths.h"

namespace qv::app {
namespace {

bool HasDirectoryPart(std::string_view name) {
  for (char c : name)
    if (IsPathSeparator(c)) return true;
  return false;
}

std::string& LastStatusText() {
  static std::string text;
  return text;
}

StatusTextReader& InstalledStatusReader() {
  static StatusTextReader reader;
  return reader;
}

// 10: runs another script file in a fresh script object; its result becomes this call's result,
// -1, -2 or -3 on failure.
void RunScript(HostCall& call) {
  KoraxScript script;
  if (!script.CreateRunTime()) {
    call.SetNumber(-1);
    return;
  }
  std::string caller = GetScriptFileName(call.RunTime());
  std::string name = ResolveCalledScript(call.Text(0), caller.empty() ? std::string() : DirectoryPart(caller),
                                         GetDirectory("Script"));
  if (!script.Load(ScriptValue(name))) {
    call.SetNumber(-2);
    script.ShowError(script.LastError());
    return;
  }
  // Only an array passes arguments; any other value passes none.
  ScriptValue arguments = call.Has(1) ? ScriptValue(call.Argument(1)) : ScriptValue();
  if (!arguments.IsArray()) arguments = ScriptValue::Array({});
  ScriptValue result;
  if (!script.Execute(0, arguments, result)) {
    call.SetNumber(-3);
    script.ShowError(script.LastError());
    return;
  }
  call.SetValue(result);
}

// 33: the main window's status text; with an argument it is set first.
void StatusText(HostCall& call) {
  if (call.Has(0)) {
    LastStatusText() = call.Text(0);
    CurrentUserInterface().ShowStatusText(LastStatusText());
  }
  const StatusTextReader& reader = InstalledStatusReader();
  call.SetText(reader ? reader() : LastStatusText());
}

VariablesEditorOpener& InstalledOpener() {
  static VariablesEditorOpener opener;
  return opener;
}

// 34: caption, selection, mode; 1 after "&Forward>", 0 after any other way out, not set when
// nothing was opened.
void VariablesEditor(HostCall& call) {
  const VariablesEditorOpener& opener = InstalledOpener();
  bool forward = false;
  if (opener && opener(call.Text(0), call.Text(1), call.Integer(2), forward)) call.SetNumber(forward ? 1 : 0);
}

// 35: the application's message box with the script's style bits (low 32 bits); the pressed
// button's code 1 to 7.
void MessageBox(HostCall& call) {
  int32_t pressed = CurrentUserInterface().MessageBox(call.Text(0), call.Text(1), static_cast<uint32_t>(call.Integer(2)));
  call.SetNumber(pressed >= IDOK && pressed <= IDNO ? pressed : 0);
}

// 36: the open-file dialog; the chosen name, an array of names when several may be chosen, the
// empty text when cancelled.
void OpenFileDialog(HostCall& call) {
  tFileDialog dialog;
  if (call.Has(0)) dialog.title = call.Text(0);
  if (call.Has(1)) dialog.filter = call.Text(1);
  if (call.Has(2)) {
    std::string extension = call.Text(2);
    // The dialog takes the extension without its dot, as scripts may give it either way.
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    dialog.default_ext = extension;
  }
  if (call.Has(3)) dialog.initial_dir = call.Text(3);
  if (call.Has(4)) dialog.file_name = call.Text(4);
  if (call.Has(5)) {
    uint32_t options = static_cast<uint32_t>(call.Integer(5));
    dialog.allow_multi_select = (options & kDialogAllowMultiSelect) != 0;
    dialog.file_must_exist = (options & kDialogFileMustExist) != 0;
    dialog.overwrite_prompt = (options & kDialogOverwritePrompt) != 0;
  }
  if (!CurrentUserInterface().OpenFileDialog(dialog)) return;
  call.SetText(dialog.file_name);
  // The list of chosen files is the result only where several may be chosen, so that a single
  // choice stays a text.
  if (dialog.allow_multi_select && !dialog.files.empty()) {
    std::vector<ScriptValue> names;
    for (const std::string& file : dialog.files) names.emplace_back(file);
    call.SetValue(ScriptValue::Array(names));
  }
}

}  // namespace

std::string ResolveCalledScript(const std::string& name, const std::string& caller_directory,
                                const std::string& script_directory) {
  std::string resolved = name;
  if (HasDirectoryPart(resolved) && !FileExists(NormalizeSeparators(resolved))) resolved = FileNamePart(resolved);
  if (HasDirectoryPart(resolved)) return NormalizeSeparators(resolved);
  if (!caller_directory.empty()) {
    std::string candidate = JoinPath(caller_directory, resolved);
    if (FileExists(candidate)) return candidate;
  }
  if (!script_directory.empty()) {
    std::string candidate = JoinPath(script_directory, resolved);
    if (FileExists(candidate)) return candidate;
  }
  return resolved;
}

StatusTextReader SetStatusTextReader(StatusTextReader reader) {
  StatusTextReader previous = std::move(InstalledStatusReader());
  InstalledStatusReader() = std::move(reader);
  return previous;
}

VariablesEditorOpener SetVariablesEditorOpener(VariablesEditorOpener opener) {
  VariablesEditorOpener previous = std::move(InstalledOpener());
  InstalledOpener() = std::move(opener);
  return previous;
}

void InstallUserInterfaceFunctions() {
  SetHostFunction(kHostVariablesEditor, VariablesEditor);
  SetHostFunction(kHostRunScript, RunScript);
  SetHostFunction(kHostStatusText, StatusText);
  SetHostFunction(kHostMessageBox, MessageBox);
  SetHostFunction(kHostOpenFileDialog, OpenFileDialog);
}

}  // namespace qv::app
