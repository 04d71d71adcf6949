// The script run time's exported interface: the value type `pcVariable` with its pcbVariable*
// functions, and the run-time object `pcRunTimeModule` with its RTM* functions. Hosts and script link
// libraries exchange values with the run time only through these functions and never free a value's
// blocks themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tool/simple_string.h"

#define QV_RTM_API __attribute__((visibility("default")))

extern "C" {

struct pcVectorBlock;

// One script value. The field order is fixed (16-bit type tag first); on 64-bit Linux the payload
// must hold a pointer, so it sits at its natural alignment at offset 8 and the value is 16 bytes.
//   offset 0  u16 tag: 0 number, 1 string, 2 vector, 3 function reference
//   offset 2  u16 reserved, never read
//   offset 8  payload: double / tbSimpleString* / pcVectorBlock* / u32 function reference
struct pcVariable {
  uint16_t tag;
  uint16_t reserved;
  union {
    double number;
    tbSimpleString* string;
    pcVectorBlock* vector;
    uint32_t function;
  };
};

enum : uint16_t { pcNumber = 0, pcString = 1, pcVector = 2, pcFunction = 3 };

// The shared element block of a vector: a header of three u32 (size, capacity, reference count)
// padded to 16 bytes, then capacity elements of which the first size are live.
struct pcVectorBlock {
  uint32_t size;
  uint32_t capacity;
  uint32_t refCount;
  uint32_t reserved;
};

static_assert(sizeof(pcVariable) == 16);
static_assert(offsetof(pcVariable, tag) == 0);
static_assert(offsetof(pcVariable, reserved) == 2);
static_assert(offsetof(pcVariable, number) == 8);
static_assert(offsetof(pcVariable, string) == 8);
static_assert(offsetof(pcVariable, function) == 8);
static_assert(sizeof(pcVectorBlock) == 16);
static_assert(offsetof(pcVectorBlock, size) == 0);
static_assert(offsetof(pcVectorBlock, capacity) == 4);
static_assert(offsetof(pcVectorBlock, refCount) == 8);

// Function references (tag 3): bit 23 clear names a script function (its first instruction + 1,
// 0 names none); bit 23 set names an external one as ~(module << 16 | function).
constexpr uint32_t pcExternalFunctionBit = 0x00800000u;
constexpr uint32_t pcExternalFunctionReference(uint32_t module, uint32_t function) {
  return ~((module << 16) | function);
}

QV_RTM_API void pcbVariableInit(pcVariable* v);
QV_RTM_API void pcbVariableInitFromDouble(pcVariable* v, double d);
QV_RTM_API void pcbVariableInitFromFunctionIndex(pcVariable* v, uint32_t f);
QV_RTM_API void pcbVariableInitFromString(pcVariable* v, tbSimpleString* s);
QV_RTM_API void pcbVariableInitFromVector(pcVariable* v, pcVectorBlock* b);
QV_RTM_API void pcbVariableInitFromVariable(pcVariable* v, const pcVariable* src);
QV_RTM_API void pcbVariableInitFromVariableArray(pcVariable* v, const pcVariable* items, uint32_t count);
QV_RTM_API void pcbVariableDestroyData(pcVariable* v);
QV_RTM_API void pcbVariableAssignDouble(pcVariable* v, double d);
QV_RTM_API void pcbVariableAssignFunctionIndex(pcVariable* v, uint32_t f);
QV_RTM_API void pcbVariableAssignString(pcVariable* v, tbSimpleString* s);
QV_RTM_API void pcbVariableAssignVector(pcVariable* v, pcVectorBlock* b);
QV_RTM_API void pcbVariableAssignVariable(pcVariable* v, const pcVariable* src);
QV_RTM_API void pcbVariableAssignVariableArray(pcVariable* v, const pcVariable* items, uint32_t count);
QV_RTM_API void pcbVariableCastToDouble(pcVariable* v);
QV_RTM_API void pcbVariableCastToString(pcVariable* v);
QV_RTM_API void pcbVariableCastToVector(pcVariable* v);
QV_RTM_API double pcbVariableGetDouble(const pcVariable* v);
QV_RTM_API void pcbVariableGetString(const pcVariable* v, tbSimpleString** out);
QV_RTM_API uint32_t pcbVariableGetLength(const pcVariable* v);
QV_RTM_API uint32_t pcbVariableGetSize(const pcVariable* v);
QV_RTM_API pcVariable* pcbVariableGetElt(pcVariable* v, int32_t i);
QV_RTM_API const pcVariable* pcbVariableGetConstElt(const pcVariable* v, uint32_t i);
QV_RTM_API void pcbVariableUnique(pcVariable* v);
QV_RTM_API bool pcbVariableIsEqual(const pcVariable* a, const pcVariable* b);
QV_RTM_API bool pcbVariableIsLessThan(const pcVariable* a, const pcVariable* b);
QV_RTM_API bool pcbVariableIsGreaterThan(const pcVariable* a, const pcVariable* b);
QV_RTM_API int32_t pcbVariableCompare(const pcVariable* a, const pcVariable* b);
QV_RTM_API bool pcbVariableInsert(pcVariable* v, uint32_t position, uint32_t count, const pcVariable* items);
QV_RTM_API void pcbVariableErase(pcVariable* v, uint32_t position, uint32_t count);
QV_RTM_API bool pcbVariablePushBack(pcVariable* v, const pcVariable* item);

// The run-time object: one per loaded script.
struct pcRunTimeModule;

// Host module callback: (rtm, function number, arguments, count, result). The result arrives as the
// number 0.0. Function numbers are passed as the script uses them, unchecked.
typedef void (*pcUserFunction)(pcRunTimeModule* rtm, uint16_t function, const pcVariable* arguments,
                               uint32_t count, pcVariable* result);

// Script link libraries (".SLL" files). A library exports, with C linkage:
//   uint16_t SllInit(pcModuleInfo* module)       required; fills firstOrdinal and ordinalCount and
//                                                  returns 0 to refuse being bound
//   void SllCommand(uint16_t function, const pcVariable* arguments, uint32_t count, pcVariable* result)
//                                                  required; every function without an ordinal
//   void SllExit(pcModuleInfo* module)           optional; called before the library is freed
//   void SllOrdinal<n>(const pcVariable* arguments, uint32_t count, pcVariable* result)
// Shared libraries have no numbered exports, so the function with export ordinal n is the symbol
// "SllOrdinal" followed by n in decimal without leading zeros (SllOrdinal10, SllOrdinal11, ...).
// Function f of the library is ordinal firstOrdinal + f (16 bits) when f is below ordinalCount;
// other numbers go to SllCommand. The result arrives as the number 0.0.
//
// The module record stays at the same address from SllInit to SllExit, so a library may keep it.
// Its query function answers code 1 with a pointer to the script's first global (the others follow,
// one pcVariable each, in the script's order) and code 2 with the function reference of script
// function index (0 when there is no such function); other codes give 0. Its nested-call function
// is RTMCallBack: it runs a function reference (a script function or an external one) with the
// running script's state kept, and takes a null result.
typedef uintptr_t (*pcQueryFunction)(pcRunTimeModule* rtm, uint32_t code, uint32_t index);
typedef bool (*pcNestedCallFunction)(pcRunTimeModule* rtm, uint32_t function, const pcVariable* arguments,
                                     uint32_t count, pcVariable* result);

// The part of a module's record that the library sees. Fields keep their order with natural
// 64-bit widths, so the shared part is 56 bytes; size holds that figure.
struct pcModuleInfo {
  uint32_t size;                    // set by the run time: sizeof(pcModuleInfo)
  uint32_t needs;                   // functions of this module that the script uses
  uint32_t version;                 // interface version: 1
  uint32_t reserved0;               // alignment, never read
  pcRunTimeModule* rtm;
  pcQueryFunction query;
  pcNestedCallFunction nestedCall;
  uint32_t firstOrdinal;            // set by the library in SllInit
  uint32_t ordinalCount;            // set by the library in SllInit; 0 when it has none
  uint8_t reserved[8];              // never read by the run time
};

static_assert(sizeof(pcModuleInfo) == 56);
static_assert(offsetof(pcModuleInfo, size) == 0);
static_assert(offsetof(pcModuleInfo, needs) == 4);
static_assert(offsetof(pcModuleInfo, version) == 8);
static_assert(offsetof(pcModuleInfo, rtm) == 16);
static_assert(offsetof(pcModuleInfo, query) == 24);
static_assert(offsetof(pcModuleInfo, nestedCall) == 32);
static_assert(offsetof(pcModuleInfo, firstOrdinal) == 40);
static_assert(offsetof(pcModuleInfo, ordinalCount) == 44);
static_assert(offsetof(pcModuleInfo, reserved) == 48);

typedef uint16_t (*pcSllInit)(pcModuleInfo* module);
typedef void (*pcSllCommand)(uint16_t function, const pcVariable* arguments, uint32_t count, pcVariable* result);
typedef void (*pcSllExit)(pcModuleInfo* module);
typedef void (*pcSllOrdinalFunction)(const pcVariable* arguments, uint32_t count, pcVariable* result);

QV_RTM_API pcRunTimeModule* RTMCreate();
QV_RTM_API void RTMDestroy(pcRunTimeModule* rtm);
QV_RTM_API void RTMSetInitialStackSize(pcRunTimeModule* rtm, uint32_t values, uint32_t frames);
// Registers the host module; must come before RTMLoadFile. A script's module of exactly this name
// (letter case matters) is the host module, provided it needs no more than functionCount functions.
QV_RTM_API void RTMUserDef(pcRunTimeModule* rtm, const char* moduleName, uint32_t functionCount,
                           pcUserFunction callback);
QV_RTM_API bool RTMScriptFileName(pcRunTimeModule* rtm, char* buffer, uint32_t size);
QV_RTM_API bool RTMLoadFile(pcRunTimeModule* rtm, const char* fileName);
QV_RTM_API bool RTMExecute(pcRunTimeModule* rtm, uint16_t function, const pcVariable* arguments,
                           uint32_t count, pcVariable* result);
QV_RTM_API bool RTMCallBack(pcRunTimeModule* rtm, uint32_t function, const pcVariable* arguments,
                            uint32_t count, pcVariable* result);
QV_RTM_API uint32_t RTMLastErrNo(pcRunTimeModule* rtm);
QV_RTM_API void RTMLastErrMsg(pcRunTimeModule* rtm, int32_t errorNumber, pcVariable* message,
                              pcVariable* caption);

}  // extern "C"

// The elements of a vector block follow its header.
inline pcVariable* pcVectorElements(pcVectorBlock* b) { return reinterpret_cast<pcVariable*>(b + 1); }
inline const pcVariable* pcVectorElements(const pcVectorBlock* b) {
  return reinterpret_cast<const pcVariable*>(b + 1);
}
