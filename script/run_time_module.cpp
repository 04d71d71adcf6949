// The run-time object: creation, loading a compiled script into it, unloading, error texts.
#include "script/run_time_module.h"

#include <sys/mman.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "script/builtins.h"
#include "script/file_names.h"
#include "script/owned_variable.h"

namespace qv::script {

ValueStack::~ValueStack() {
  // The values must give back their blocks while the storage is still mapped.
  Clear();
  if (data_) ::munmap(data_, size_t(capacity_) * sizeof(pcVariable));
}

bool ValueStack::Reserve(uint32_t capacity) {
  // Storage that exists is kept whatever capacity is asked for, so pointers into the stack stay
  // valid. MAP_NORESERVE lets a large capacity cost mainly address space until its places are
  // used.
  if (data_) return true;
  // Anonymous pages read as zero bytes, which is the number 0.0 in every place.
  void* memory = ::mmap(nullptr, size_t(capacity) * sizeof(pcVariable), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) return false;
  data_ = static_cast<pcVariable*>(memory);
  capacity_ = capacity;
  return true;
}

void ValueStack::Clear() {
  // Runs to used_, not size_, because places above the top may still hold strings or vectors.
  for (uint32_t i = 0; i < used_; ++i) pcbVariableAssignDouble(&data_[i], 0.0);
  size_ = 0;
  used_ = 0;
  heap_above_top_ = false;
}

}  // namespace qv::script

using namespace qv::script;

// A points at scratch from the start, so it has a value to refer to before any script is loaded.
pcRunTimeModule::pcRunTimeModule() : self(this), dispatcher(DispatchBuiltIn) { A.target = scratch.get(); }

pcRunTimeModule::~pcRunTimeModule() {
  Unload();
  SetA(scratch.get());
}

// Moves A's reference into a temporary value instead of adding one: assigning a null vector sets
// the tag, then the block is written straight into the payload. The temporary's destructor drops
// the reference, so A.holder must be cleared here or the block would be released twice.
void pcRunTimeModule::ReleaseAHolder() {
  qv::OwnedVariable holder;  // releases the reference A held when it goes
  pcbVariableAssignVector(holder.get(), nullptr);
  holder->vector = A.holder;
  A.holder = nullptr;
}

bool pcRunTimeModule::LoadFile(const char* fileName) {
  std::string found = pcFindFileWithExtensions(fileName, "*;.sx");
  // A name that is not found is kept as given, so that the error text can still show it.
  scriptPath = found.empty() ? std::string(fileName) : pcFullPath(found);
  errorArgument = scriptPath;
  std::ifstream in(scriptPath, std::ios::binary);
  // The header first: a file that is no script (a huge data file, a device without end) is not
  // read any further.
  std::string bytes(kScriptHeaderSize, '\0');
  if (in) in.read(bytes.data(), kScriptHeaderSize);
  // Cuts the buffer to what was read: a file of 5 bytes leaves 5, not a header padded with zeros,
  // and one that did not open leaves none.
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (HasScriptHeader(bytes)) bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A file shorter than the header sets the end-of-file state too and goes on to the parser, which
  // judges it. Only a failed open or a read error stops here.
  if (!in && !in.eof()) {
    SetError(kErrorNotAScript);
    return false;
  }
  return LoadBytes(bytes);
}

bool pcRunTimeModule::LoadBytes(std::string_view bytes) {
  // The first load reserves the value stack's storage once; it never moves afterwards.
  if (!stack.reserved()) {
    // The host's initial size can only raise the capacity; anything below kValueStackLimit has no
    // effect.
    if (!stack.Reserve(std::max(initialValueCapacity, kValueStackLimit))) {
      SetError(kErrorOutOfMemory);
      return false;
    }
    frames.reserve(initialFrameCapacity);
  }
  // A second script replaces the first one completely.
  if (!code.empty() || stack.size() != 0) Unload();

  CompiledScript script;
  LoadError error = ParseCompiledScript(bytes, script);
  // InstallScript has already set the error and unloaded when it returns false.
  if (error == kLoadOk && !InstallScript(script)) return false;
  if (error != kLoadOk) {
    SetError(error);
    Unload();
    return false;
  }
  if (moduleNames.size() >= 2) {
    uint32_t bindError = BindModules();
    if (bindError != 0) {
      Unload();
      return false;
    }
  }
  // Checks the parsed words, not the installed ones, which keep only the low byte: 0x101 would
  // pass there as opcode 1. InstallScript must therefore copy script.code and not move it.
  error = CheckInstructions(script.code, static_cast<uint32_t>(moduleNames.size()));
  if (error != kLoadOk) {
    SetError(error, scriptPath);
    return false;
  }
  byteCount = script.bytesConsumed;
  return true;
}

bool pcRunTimeModule::InstallScript(CompiledScript& script) {
  // The two extra places are the reserved one and the discard slot. The sum is made in 64 bits so
  // that large counts cannot wrap around and pass the check.
  uint64_t values = 2 + uint64_t(script.numbers.size()) + script.strings.size() + script.globalCount;
  if (values > stack.capacity()) {
    SetError(kErrorOutOfMemory);
    Unload();
    return false;
  }
  entries = std::move(script.entries);
  moduleNames = std::move(script.moduleNames);
  modules.clear();
  modules.resize(moduleNames.size());
  // Relies on moduleNeeds having an entry for each module name.
  for (size_t i = 0; i < modules.size(); ++i) modules[i].info.needs = script.moduleNeeds[i];

  stack.Clear();
  stack.PushNumber(0.0);  // reserved
  // This must be position 1, the place ResultDiscard puts into R.
  stack.PushNumber(0.0);  // discard slot
  // The first... positions follow from the order of the pushes. With 3 numbers, 2 strings and 4
  // globals, firstNumber is 2, firstString 5, firstGlobal 7 and firstFree 11.
  firstNumber = stack.size();
  for (double d : script.numbers) stack.PushNumber(d);
  firstString = stack.size();
  for (const std::string& text : script.strings) {
    tbSimpleString* s = tbSimpleStringCreateFromCharArray(text.data(), static_cast<uint32_t>(text.size()));
    qv::OwnedVariable value;
    pcbVariableAssignString(value.get(), s);
    tbSimpleStringDestroy(s);
    // The stack takes a copy of its own; the local value gives back its reference at the end of
    // each round.
    stack.PushCopy(value.get());
  }
  firstGlobal = stack.size();
  for (uint32_t i = 0; i < script.globalCount; ++i) stack.PushNumber(0.0);
  firstFree = stack.size();

  code.resize(script.code.size());
  for (size_t i = 0; i < code.size(); ++i) {
    // The machine dispatches on the low byte; opcode words above 255 fail the load anyway.
    code[i].opcode = static_cast<uint8_t>(script.code[i].opcode);
    code[i].operand = script.code[i].operand;
  }
  MarkCombinedInstructions(code);
  steps.clear();
  return true;
}

// The order matters: libraries go while the script's globals are still on the stack, and A returns
// to scratch before the stack is cleared, since it may refer to a place there. The stack's storage
// stays reserved for the next load, and scriptPath is left alone so that messages can still name
// the file.
void pcRunTimeModule::Unload() {
  for (const pcFileTag& file : files)
    if (file.stream) std::fclose(file.stream);
  files.clear();
  textFiles.clear();
  ReleaseLibraries();
  SetA(scratch.get());
  stack.Clear();
  frames.clear();
  code.clear();
  steps.clear();
  hostModuleIndex = 0;
}

pcFileTag pcRunTimeModule::FileOfHandle(uint32_t handle) const {
  // Handles count from 1, so handle 1 is files[0]; 0 and numbers past the end give an empty tag.
  if (handle == 0 || handle > files.size()) return {};
  return files[handle - 1];
}

tTextFile* pcRunTimeModule::TextFileOfHandle(int32_t handle) const {
  // The sign is tested before the cast, which would turn -1 into 4294967295.
  if (handle <= 0 || uint32_t(handle) > textFiles.size()) return nullptr;
  return textFiles[size_t(handle) - 1].file.get();
}

tTextFileList* pcRunTimeModule::TextListOfHandle(int32_t handle) const {
  // This test also covers the range, so the index below is valid; an entry without a file gives no
  // list either.
  if (!TextFileOfHandle(handle)) return nullptr;
  return textFiles[size_t(handle) - 1].list.get();
}

// An unknown number gives an empty text, never null, so callers can scan the result directly. An
// error text may hold at most one "%s", which receives errorArgument.
const char* qv::script::RunTimeString(int32_t number) {
  switch (number) {
    case 50: return "Quorvik Script Run Time Module";
    case 51: return "Error %d: %s";
    case 100: return "Out of memory";
    case 101: return "Script not specified";
    case 200: return "Invalid RTM object";
    case 201: return "Exception occured";
    case 202: return "'%s' is not a valid script file";
    case 203: return "New file format of '%s' is not supported";
    case 204: return "Unexpected end of file '%s'";
    case 205: return "Missing module in script '%s'";
    case 206: return "Invalid module field in script '%s'";
    case 207: return "Invalid number field in script '%s'";
    case 208: return "Invalid string field in script '%s'";
    case 209: return "Missing code in script '%s'";
    case 210: return "Unsupported compression type in script '%s'";
    case 211: return "Invalid compression in script '%s'";
    case 212: return "Cannot find library '%s'";
    case 213: return "Cannot load library '%s'";
    case 214: return "Library '%s' is invalid (Missing SLLInit)";
    case 215: return "Library '%s' is invalid (Missing SLLCommand)";
    case 216: return "Initialisation of library '%s' failed";
    case 217: return "Library '%s' is invalid (Missing function)";
    case 218: return "Invalid code word in script '%s'";
    case 219: return "Reference to undefined RTM function in script '%s'";
    case 220: return "Reference to unknown module in script '%s'";
    case 221: return "Reference to unknown module function in script '%s'";
    case 300: return "Attempt to call an undefined function";
    case 301: return "Function call argument mismatch";
    case 302: return "Too many nested function calls";
    case 303: return "Attempt to use an undefined module";
    default: return "";
  }
}

namespace {

// sprintf with a buffer as long as the text needs (paths may be longer than any fixed area).
template <typename... Args>
std::string Format(const char* format, Args... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
  // The first pass only measures. "Error %d: %s" with 100 and "Out of memory" gives 24, so the
  // buffer gets 25 bytes for the closing zero, which pop_back then removes.
  int length = std::snprintf(nullptr, 0, format, args...);
  if (length <= 0) return {};
  std::string text(size_t(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args...);
#pragma GCC diagnostic pop
  text.pop_back();
  return text;
}

// True when the text's only conversions are "%s" (at most one), so that it can be formatted with the
// error argument; the message frame, asked for by its own number, is used as it stands.
bool TakesTheArgument(const char* text) {
  int strings = 0;
  for (const char* c = text; *c; ++c) {
    if (*c != '%') continue;
    // Steps to the character after the percent sign. "%%" is accepted, "%d" is refused, and a lone
    // "%" at the end meets the closing zero and returns before the loop could run past it.
    ++c;
    if (*c == 's')
      ++strings;
    else if (*c != '%')
      return false;
  }
  // A text without "%s" passes as well, since snprintf ignores surplus arguments.
  return strings <= 1;
}

}  // namespace

// Works in two stages: the entry is filled with errorArgument, then put into the frame of text 51.
// Error 204 with the argument a.sx becomes "Error 204: Unexpected end of file 'a.sx'". The
// argument is the one stored last, even when another error number is asked for.
std::string pcRunTimeModule::ErrorMessage(int32_t error) const {
  if (error == 0) error = static_cast<int32_t>(errorNumber);
  const char* entry = RunTimeString(error);
  std::string text = TakesTheArgument(entry) ? Format(entry, errorArgument.c_str()) : std::string(entry);
  return Format(RunTimeString(51), error, text.c_str());
}
