// The binary interface between the calculated-signal engine and calculation modules: the records a
// module receives and the entry points it exports. Modules are shared libraries outside the program,
// built against this header alone (it needs nothing but the C++ standard headers).
//
// The layouts are written down here once, for 64-bit Linux. Every record keeps the field order of
// the 32-bit interface, with pointers of natural 64-bit width and every field naturally aligned, so
// that a module declares them as plain C structures:
//   - tCalcContext: 80 bytes (44 on 32-bit), 4 bytes of padding after Version and at the end.
//   - tCalcHeader: 48 bytes (40 packed on 32-bit), 4 bytes of padding after SampleCount and after
//     SignalCount; the signal records follow at offset 48.
//   - tCalcSignalInfo: 600 bytes, the same layout as on 32-bit (it is naturally aligned already).
// All values are little-endian. Texts are NUL-terminated single-byte strings.
//
// Entry points, exported by name with C linkage and the platform's standard calling convention:
//   int32_t KoraxCalcInit(tCalcContext* context);        required
//   int32_t KoraxCalcArray(uint32_t first, uint32_t count, double* values);   required, result ignored
//   void KoraxCalcFreeUserData(uint32_t user_data2);      optional
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct tCalcHeader;

// The engine's record callback: copies record n into the context's RecordBuffer and returns 1, or
// returns 0 when n is not below the measurement's sample count.
typedef uint32_t (*tCalcGetRecord)(uint32_t record);

struct tCalcContext {
  uint32_t Version;           // kCalcContextVersion
  tCalcGetRecord GetRecord;   // the record callback
  double* RecordBuffer;       // one value per signal of the run: source signals, then new signals
  tCalcHeader* Header;        // the measurement and its signals
  const char* CalcDir;        // the named directory "Calc"
  const char* CalcBinDir;     // the named directory "CalcBin"
  const char* ModuleFile;     // file name of the module being called
  const char* Parameters;     // NUL-terminated texts one after the other, closed by one more NUL
  int32_t Error;              // 0; a module sets a non-zero number to stop the run
  uint32_t UserData1;         // the module's own data, kept for it between init and its array calls
  uint32_t UserData2;         // handed to KoraxCalcFreeUserData
};

inline constexpr uint32_t kCalcContextVersion = 0x10000;

static_assert(offsetof(tCalcContext, Version) == 0);
static_assert(offsetof(tCalcContext, GetRecord) == 8);
static_assert(offsetof(tCalcContext, RecordBuffer) == 16);
static_assert(offsetof(tCalcContext, Header) == 24);
static_assert(offsetof(tCalcContext, CalcDir) == 32);
static_assert(offsetof(tCalcContext, CalcBinDir) == 40);
static_assert(offsetof(tCalcContext, ModuleFile) == 48);
static_assert(offsetof(tCalcContext, Parameters) == 56);
static_assert(offsetof(tCalcContext, Error) == 64);
static_assert(offsetof(tCalcContext, UserData1) == 68);
static_assert(offsetof(tCalcContext, UserData2) == 72);
static_assert(sizeof(tCalcContext) == 80);

struct tCalcSignalInfo {
  char Name[256];        // at most 255 characters
  char Unit[128];        // unit of the first scaling, at most 127 characters
  char Unit2[128];       // unit of the second scaling
  double ScaleFactor;    // physical value = factor x stored value + offset
  double ScaleOffset;
  double ScaleFactor2;   // the second scaling, likewise
  double ScaleOffset2;
  double RangeLow;       // value at 0 %
  double RangeHigh;      // value at 100 %
  double Reference;      // electrical value 2 of the second scaling points
  uint32_t DataType;     // sample data type (33: 64-bit float)
  uint32_t SampleSize;   // bytes per stored sample
  uint32_t Flags;
  uint32_t Kind;
  double Minimum;
  double Maximum;
};

static_assert(offsetof(tCalcSignalInfo, Name) == 0);
static_assert(offsetof(tCalcSignalInfo, Unit) == 256);
static_assert(offsetof(tCalcSignalInfo, Unit2) == 384);
static_assert(offsetof(tCalcSignalInfo, ScaleFactor) == 512);
static_assert(offsetof(tCalcSignalInfo, ScaleOffset) == 520);
static_assert(offsetof(tCalcSignalInfo, ScaleFactor2) == 528);
static_assert(offsetof(tCalcSignalInfo, ScaleOffset2) == 536);
static_assert(offsetof(tCalcSignalInfo, RangeLow) == 544);
static_assert(offsetof(tCalcSignalInfo, RangeHigh) == 552);
static_assert(offsetof(tCalcSignalInfo, Reference) == 560);
static_assert(offsetof(tCalcSignalInfo, DataType) == 568);
static_assert(offsetof(tCalcSignalInfo, SampleSize) == 572);
static_assert(offsetof(tCalcSignalInfo, Flags) == 576);
static_assert(offsetof(tCalcSignalInfo, Kind) == 580);
static_assert(offsetof(tCalcSignalInfo, Minimum) == 584);
static_assert(offsetof(tCalcSignalInfo, Maximum) == 592);
static_assert(sizeof(tCalcSignalInfo) == 600);

// Followed directly by the signal records (CalcSignalInfo below): one per source signal in the
// measurement's order, then one per new signal in rule order.
struct tCalcHeader {
  double SampleInterval;  // seconds between two samples
  uint32_t SampleCount;
  double SetupTime;       // day counts since 30 December 1899
  double SavedTime;
  double StartTime;
  uint32_t SignalCount;   // signals a module may use; record SignalCount is the module's own
};

static_assert(offsetof(tCalcHeader, SampleInterval) == 0);
static_assert(offsetof(tCalcHeader, SampleCount) == 8);
static_assert(offsetof(tCalcHeader, SetupTime) == 16);
static_assert(offsetof(tCalcHeader, SavedTime) == 24);
static_assert(offsetof(tCalcHeader, StartTime) == 32);
static_assert(offsetof(tCalcHeader, SignalCount) == 40);
static_assert(sizeof(tCalcHeader) == 48);

typedef int32_t (*tKoraxCalcInit)(tCalcContext* context);
typedef int32_t (*tKoraxCalcArray)(uint32_t first, uint32_t count, double* values);
typedef void (*tKoraxCalcFreeUserData)(uint32_t user_data2);

}  // extern "C"

// Signal record k behind a header. The header block is allocated 8-byte aligned, and 48 + 600 k is a
// multiple of 8, so the records are naturally aligned.
inline tCalcSignalInfo* CalcSignalInfo(tCalcHeader* header, uint32_t k) {
  return reinterpret_cast<tCalcSignalInfo*>(reinterpret_cast<char*>(header) + sizeof(tCalcHeader) +
                                            size_t{k} * sizeof(tCalcSignalInfo));
}
inline const tCalcSignalInfo* CalcSignalInfo(const tCalcHeader* header, uint32_t k) {
  return reinterpret_cast<const tCalcSignalInfo*>(reinterpret_cast<const char*>(header) + sizeof(tCalcHeader) +
                                                  size_t{k} * sizeof(tCalcSignalInfo));
}
