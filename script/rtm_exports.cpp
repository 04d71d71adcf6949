// The RTM* exports. Every one accepts a null object, and no exception leaves the library: a failure
// inside a run (memory, a host function that throws) is recorded as error 201.
#include <cstring>
#include <new>

#include "script/run_time_module.h"

using namespace qv::script;

namespace {

// The temporary string is given back right after the assignment, so the value must hold its own
// reference by then.
void AssignText(pcVariable* v, const std::string& text) {
  tbSimpleString* s = tbSimpleStringCreateFromCharArray(text.data(), static_cast<uint32_t>(text.size()));
  pcbVariableAssignString(v, s);
  tbSimpleStringDestroy(s);
}

}  // namespace

extern "C" {

pcRunTimeModule* RTMCreate() { return new (std::nothrow) pcRunTimeModule(); }

void RTMDestroy(pcRunTimeModule* rtm) { delete rtm; }

void RTMSetInitialStackSize(pcRunTimeModule* rtm, uint32_t values, uint32_t frames) {
  // The first load reserves the value stack for good, so sizes that arrive after it are ignored.
  if (!rtm || rtm->stack.reserved()) return;
  rtm->initialValueCapacity = values;
  rtm->initialFrameCapacity = frames;
}

void RTMUserDef(pcRunTimeModule* rtm, const char* moduleName, uint32_t functionCount, pcUserFunction callback) {
  if (!rtm) return;
  try {
    // A null name withdraws the host module. Copying the name can throw after the flag is already
    // set, so the handler clears the flag again.
    rtm->hasHostModule = moduleName != nullptr;
    rtm->hostModuleName = moduleName ? moduleName : "";
    rtm->hostFunctionCount = functionCount;
    rtm->hostCallback = callback;
  } catch (...) {
    rtm->hasHostModule = false;
  }
}

bool RTMScriptFileName(pcRunTimeModule* rtm, char* buffer, uint32_t size) {
  // The buffer must also hold the closing zero: a path of 10 bytes needs a size of at least 11.
  if (!rtm || !buffer || size <= rtm->scriptPath.size()) return false;
  std::memcpy(buffer, rtm->scriptPath.c_str(), rtm->scriptPath.size() + 1);
  return true;
}

bool RTMLoadFile(pcRunTimeModule* rtm, const char* fileName) {
  if (!rtm) return false;
  try {
    return rtm->LoadFile(fileName ? fileName : "");
  } catch (...) {
    rtm->Unload();
    rtm->SetError(kErrorOutOfMemory);
    return false;
  }
}

bool RTMExecute(pcRunTimeModule* rtm, uint16_t function, const pcVariable* arguments, uint32_t count,
                pcVariable* result) {
  if (!rtm) return false;
  try {
    rtm->Execute(function, arguments, count, result);
  } catch (...) {
    rtm->SetError(kErrorException);
  }
  // True says only that there was an object; whether the run failed has to be read from
  // RTMLastErrNo.
  return true;
}

bool RTMCallBack(pcRunTimeModule* rtm, uint32_t function, const pcVariable* arguments, uint32_t count,
                 pcVariable* result) {
  if (!rtm) return false;
  try {
    return rtm->CallBack(function, arguments, count, result);
  } catch (...) {
    rtm->SetError(kErrorException);
    // As in RTMExecute, an exception still gives true; false comes from a null object or from
    // CallBack itself.
    return true;
  }
}

uint32_t RTMLastErrNo(pcRunTimeModule* rtm) { return rtm ? rtm->errorNumber : kErrorInvalidObject; }

void RTMLastErrMsg(pcRunTimeModule* rtm, int32_t errorNumber, pcVariable* message, pcVariable* caption) {
  if (!message || !caption) return;
  try {
    AssignText(caption, RunTimeString(50));
    // Number 0 asks for the last error. Without an object the bare text is given, without the
    // "Error %d:" frame.
    AssignText(message, rtm ? rtm->ErrorMessage(errorNumber) : RunTimeString(kErrorInvalidObject));
  } catch (...) {
  }
}

}  // extern "C"
