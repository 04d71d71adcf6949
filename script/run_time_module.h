// The run-time object behind the RTM* functions: value stack, frames, registers, code, modules,
// error state. Inside the library and for its tests; hosts use only script/rtm.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/module.h"
#include "script/owned_variable.h"
#include "script/rtm.h"
#include "script/script_file.h"
#include "tool/text_file.h"
#include "tool/text_file_list.h"

// A call frame: where the caller continues, its argument base and its result position.
struct pcSaveReg {
  uint32_t PC;
  uint32_t B;
  uint32_t F;
};

namespace qv::script {

// Run errors (load errors are in script_file.h).
enum RunError : uint32_t {
  kErrorInvalidObject = 200,
  // Malformed code: a jump, call or entry outside the code, an operand naming a position beyond the
  // stack, a value stack that would outgrow its storage, or a host function that threw. The run is
  // ended and the stack brought back to where the run started.
  kErrorException = 201,
  kErrorUndefinedFunction = 300,
  kErrorArgumentMismatch = 301,
  kErrorTooManyCalls = 302,
};

// The library's string table (message texts by number; "" for numbers without a text).
const char* RunTimeString(int32_t number);

constexpr uint32_t kMaxFrames = 1000;
// The value stack's storage is reserved once and never moves, so that pointers into it (the A
// register, arguments and results handed to external functions, the globals pointer handed to
// libraries) stay valid. Pages are only backed by memory once they are used.
constexpr uint32_t kValueStackLimit = 1u << 22;

// A number truncated toward zero to 64 bits, of which the low 32 are used: the integer reading of
// the machine's operators and of built-ins. Values outside the 64-bit range and NaN give the x87
// "integer indefinite" 0x8000000000000000, whose low half is 0.
inline uint32_t IntBits(double x) {
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x)));
}
inline int32_t IntegerOf(double x) { return static_cast<int32_t>(IntBits(x)); }

// Fast paths of the value functions for numbers, which most instructions handle.
inline double NumberOf(const pcVariable* v) { return v->tag == pcNumber ? v->number : pcbVariableGetDouble(v); }
// Writes a number value (tag, reserved and payload) with one 16-byte store, so that the next copy
// of the value, one 16-byte load, takes it straight from the store rather than waiting for it to
// reach the cache.
inline void StoreNumber(pcVariable* v, double d) {
#if defined(__SSE2__)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(v),
                   _mm_unpacklo_epi64(_mm_cvtsi32_si128(pcNumber), _mm_castpd_si128(_mm_set_sd(d))));
#else
  v->tag = pcNumber;
  v->reserved = 0;
  v->number = d;
#endif
}
inline void AssignNumber(pcVariable* v, double d) {
  if (v->tag == pcString || v->tag == pcVector) pcbVariableDestroyData(v);
  StoreNumber(v, d);
}
inline void AssignValue(pcVariable* v, const pcVariable* src) {
  if ((src->tag == pcNumber || src->tag == pcFunction) && v->tag != pcString && v->tag != pcVector)
    *v = *src;
  else
    pcbVariableAssignVariable(v, src);
}

// The value stack. Every place of the reserved storage always holds a valid value (0.0 when unused),
// so a stale reference to a place above the top can be written without harm.
class ValueStack {
 public:
  ValueStack() = default;
  ~ValueStack();
  ValueStack(const ValueStack&) = delete;
  ValueStack& operator=(const ValueStack&) = delete;

  bool Reserve(uint32_t capacity);  // once; false when the storage cannot be had
  bool reserved() const { return data_ != nullptr; }
  uint32_t capacity() const { return capacity_; }
  uint32_t size() const { return size_; }
  // Places ever written since the last Clear (at least size()).
  uint32_t used() const { return used_; }
  // Whether a text or a vector may lie in a place above the top. Pops leave 0.0 behind, so only a
  // write through an old reference (the A register naming a place since dropped) can put one there;
  // the machine notes such writes, and its steps that store numbers above the top free what they
  // overwrite only once one was noted. Cleared with the stack.
  bool heapAboveTop() const { return heap_above_top_; }
  void NoteHeapAboveTop() { heap_above_top_ = true; }
  pcVariable* data() { return data_; }
  pcVariable& operator[](uint32_t i) { return data_[i]; }

  bool PushNumber(double d) {
    if (size_ == capacity_) return false;
    AssignNumber(&data_[size_++], d);
    Touch();
    return true;
  }
  bool PushCopy(const pcVariable* v) {
    if (size_ == capacity_) return false;
    AssignValue(&data_[size_++], v);
    Touch();
    return true;
  }
  void Pop() { AssignNumber(&data_[--size_], 0.0); }
  // The run loop keeps the top in a register and hands it back here before anything outside the
  // loop looks at the stack: the current size and the highest size it reached meanwhile.
  void Sync(uint32_t size, uint32_t high) {
    size_ = size;
    if (high > used_) used_ = high;
  }
  void Truncate(uint32_t size) {
    while (size_ > size) Pop();
  }
  void Clear();

 private:
  void Touch() {
    if (size_ > used_) used_ = size_;
  }
  pcVariable* data_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t size_ = 0;
  uint32_t used_ = 0;  // places ever written, released at the end
  bool heap_above_top_ = false;
};

struct Code {
  uint8_t opcode;
  uint32_t operand;
  // What the machine runs here: the opcode when it has a handler, 0 (nothing) when not, or one of
  // the combined steps (script/combined_steps.h) set by MarkCombinedInstructions.
  uint16_t dispatch = 0;
};

// One instruction as the machine runs it: the address of the handler its dispatch value names (the
// machine jumps there without looking the byte up), its operand and opcode (which combined steps read
// of the instructions after theirs), and whether the operand counts from the argument base. The
// operand of a jump or call is the index of the step it goes to, the step behind the code for a
// target outside it. The machine makes the steps from the code, with one more step at the end that
// ends a run reaching it, when it first runs the loaded code.
struct Step {
  const void* handler;
  uint32_t operand;
  uint8_t opcode;
  uint8_t local;
  uint16_t dispatch;
};

// Sets each instruction's dispatch value to its own handler: every instruction runs alone. Marks
// count when the machine first runs the code after loading it.
void MarkPlainInstructions(std::vector<Code>& code);

// Sets each instruction's dispatch value so that the hot sequences of loops (the patterns of
// script/combined_steps.h) run as one step each where their values are numbers; anything else runs
// the sequence's first instruction alone. The instructions themselves stay as they are, so a jump
// into the middle of a sequence runs its rest alone.
void MarkCombinedInstructions(std::vector<Code>& code);

// One module of the script. The library sees only info, which stays at the same address while the
// library is loaded (the module table is sized once per load and never grows).
struct ModuleRecord {
  pcModuleInfo info{};  // info.needs comes from the script; the rest is filled at binding
  qv::SharedLibrary library;  // none for the built-ins, the host module and unbound modules
  pcSllCommand command = nullptr;
  std::vector<pcSllOrdinalFunction> ordinals;
};

using BuiltInDispatcher = void (*)(pcRunTimeModule* rtm, uint16_t function, const pcVariable* arguments,
                                   uint32_t count, pcVariable* result);

// The reference register A: the value it names and, when that value is an element, one reference to
// the element's block so that the element stays alive while A names it.
struct AddressRegister {
  pcVariable* target = nullptr;
  pcVectorBlock* holder = nullptr;
};

}  // namespace qv::script

// One entry of the text-file table: a text file with its current section, and the handle's
// numbered list of that file. An entry without a file is free.
struct pcTextFileTag {
  std::unique_ptr<tTextFile> file;
  std::unique_ptr<tTextFileList> list;  // declared after file: released before it
};

// One entry of the stream table: an open C stream, or none in a free entry. A text stream (opened
// without "b") reads CR LF as LF and writes each LF as CR LF, which the file built-ins do themselves:
// the C library here keeps every stream byte-exact.
struct pcFileTag {
  FILE* stream = nullptr;
  bool text = false;
};

struct pcRunTimeModule {
  pcRunTimeModule();
  ~pcRunTimeModule();
  pcRunTimeModule(const pcRunTimeModule&) = delete;
  pcRunTimeModule& operator=(const pcRunTimeModule&) = delete;

  bool LoadFile(const char* fileName);
  bool LoadBytes(std::string_view bytes);
  void Unload();
  void Execute(uint16_t function, const pcVariable* arguments, uint32_t count, pcVariable* result);
  bool CallBack(uint32_t function, const pcVariable* arguments, uint32_t count, pcVariable* result);
  void SetError(uint32_t error) { errorNumber = error; }
  void SetError(uint32_t error, std::string argument) {
    errorNumber = error;
    errorArgument = std::move(argument);
  }
  std::string ErrorMessage(int32_t error) const;

  // Handles that built-ins give out are positions in the tables + 1; these give null for 0, for
  // numbers beyond the table and for closed entries.
  pcFileTag FileOfHandle(uint32_t handle) const;
  tTextFile* TextFileOfHandle(int32_t handle) const;
  tTextFileList* TextListOfHandle(int32_t handle) const;

  pcRunTimeModule* self;
  qv::script::BuiltInDispatcher dispatcher;
  qv::OwnedVariable scratch;
  qv::script::ValueStack stack;
  std::vector<pcSaveReg> frames;

  // Registers.
  uint32_t PC = 0;
  uint32_t B = 0;
  uint32_t F = 0;
  qv::script::AddressRegister A;
  uint32_t R = 0;
  uint16_t C = 0;
  uint16_t N = 0;

  std::vector<qv::script::Code> code;
  std::vector<qv::script::Step> steps;  // made from code at the first run after loading; empty before
  std::vector<uint32_t> entries;
  std::string scriptPath;
  std::vector<std::string> moduleNames;
  std::vector<qv::script::ModuleRecord> modules;
  uint32_t firstNumber = 0;
  uint32_t firstString = 0;
  uint32_t firstGlobal = 0;
  uint32_t firstFree = 0;
  std::vector<pcFileTag> files;
  std::vector<pcTextFileTag> textFiles;
  uint32_t errorNumber = 0;
  std::string errorArgument;
  uint64_t byteCount = 0;
  uint32_t initialValueCapacity = 10000;
  uint32_t initialFrameCapacity = 50;
  bool hasHostModule = false;
  std::string hostModuleName;
  uint32_t hostFunctionCount = 0;
  pcUserFunction hostCallback = nullptr;
  uint32_t hostModuleIndex = 0;

 private:
  struct SavedRegisters;
  bool InstallScript(qv::script::CompiledScript& script);
  uint32_t BindModules();
  uint32_t BindLibrary(qv::script::ModuleRecord& module, const std::string& name, const std::string& searchList);
  void ReleaseLibraries();
  void CallLibrary(qv::script::ModuleRecord& module, uint32_t function, const pcVariable* arguments, uint32_t count,
                   pcVariable* result);
  bool Run(size_t depth);
  bool RunGuarded(uint32_t pc, const pcVariable* arguments, uint32_t count, size_t depth);
  bool PushCall(uint32_t pc, const pcVariable* arguments, uint32_t count);
  void EndRun(size_t depth, uint32_t base, bool completed, pcVariable* result);
  void CallExternal(uint32_t module, uint32_t function, const pcVariable* arguments, uint32_t count,
                    pcVariable* result);
  void SetA(pcVariable* target);
  void ReleaseAHolder();  // A's reference to an element's vector, the last one
  void WriteHeldSettings();
  bool Walk(pcVariable* start, uint32_t top);
  bool WalkElements(pcVariable* start, uint32_t top);  // Walk past its one-index case
};

// A names target from now on; the reference it held to an element's vector is given up. Loading,
// unloading and the machine all move A, so it lives here rather than in one of their units.
// The machine moves A at nearly every step, so the usual cases are inline; releasing the last
// reference to a vector is not.
[[gnu::always_inline]] inline void pcRunTimeModule::SetA(pcVariable* target) {
  if (A.holder && A.holder->refCount > 1) {
    --A.holder->refCount;  // the vector lives on for its other holders
    A.holder = nullptr;
  } else if (A.holder) {
    ReleaseAHolder();
  }
  A.target = target;
}
