/*
 * The C exports pack their arguments into 64-bit slots and call the table routine with their
 * number; a port routine unpacks them, looks its port up by base and runs a nibble or EPP
 * exchange. The order in which an export fills the slots and the order in which its routine reads
 * them must agree, since nothing checks one against the other.
 */
#include "devaccess/ppproxy/parallel_port_proxy.h"

#include <array>

#include "devaccess/ppproxy/lpt_io_range.h"
#include "devaccess/ppproxy/lpt_routines.h"

namespace qv::ppproxy {
namespace {

// One call of a routine: its arguments in parameter order, one 64-bit slot each.
using Slots = std::array<uint64_t, 6>;
using Routine = int64_t (*)(const Slots&);

struct RoutineEntry {
  uint32_t number;
  int32_t call_kind;  // 1: the caller removes the arguments (C calling convention)
  int32_t argument_bytes;  // -1: the routine knows its own arguments
  Routine routine;
};

uint8_t ByteOf(uint64_t slot) { return static_cast<uint8_t>(slot & 0xFF); }
uint16_t BaseOf(uint64_t slot) { return static_cast<uint16_t>(slot & 0xFFFF); }
uint32_t CountOf(uint64_t slot) { return static_cast<uint32_t>(slot); }
// Undoes Slot. T must fit what the pointer was made from, as a slot carries no type.
template <typename T>
T* PointerOf(uint64_t slot) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(slot));
}

// Relies on the port routines having the range in slot 0 and the base in slot 1. A null range
// counts as no port.
ParallelPortRegisters* PortOf(const Slots& a) {
  auto* range = PointerOf<LptIoRange>(a[0]);
  return range ? range->Find(BaseOf(a[1])) : nullptr;
}

int64_t Nothing(const Slots&) { return 1; }

int64_t SetTimeout(const Slots& a) {
  SetLptTimeouts(CountOf(a[0]), CountOf(a[1]));
  return 1;
}

// slowly is a template parameter so that both variants are plain functions that fit the Routine
// pointer in the table. A missing port gives 0, a time-out -1.
template <bool slowly>
int64_t ReadByte(const Slots& a) {
  ParallelPortRegisters* port = PortOf(a);
  return port ? NibbleExchange(*port, ByteOf(a[2]), slowly) : 0;
}

// The bool becomes 1 or 0, so a missing port looks like a failed transfer. send and answers must
// each hold count bytes.
template <bool slowly>
int64_t ReadBlock(const Slots& a) {
  ParallelPortRegisters* port = PortOf(a);
  if (!port) return 0;
  return NibbleReadBlock(*port, PointerOf<const uint8_t>(a[2]), CountOf(a[3]), ByteOf(a[4]), PointerOf<uint8_t>(a[5]),
                         slowly);
}

// There is no fill byte here, so answers sits in slot 4, not 5.
template <bool slowly>
int64_t ReadBlock2(const Slots& a) {
  ParallelPortRegisters* port = PortOf(a);
  if (!port) return 0;
  return NibbleReadBlockFollowing(*port, PointerOf<const uint8_t>(a[2]), CountOf(a[3]), PointerOf<uint8_t>(a[4]),
                                  slowly);
}

template <bool slowly>
int64_t EppReadByte(const Slots& a) {
  ParallelPortRegisters* port = PortOf(a);
  return port ? EppExchange(*port, ByteOf(a[2]), slowly) : 0;
}

// Reads its slots as ReadBlock2 does, but uses all count bytes of send.
template <bool slowly>
int64_t EppBlock(const Slots& a) {
  ParallelPortRegisters* port = PortOf(a);
  if (!port) return 0;
  return EppReadBlock(*port, PointerOf<const uint8_t>(a[2]), CountOf(a[3]), PointerOf<uint8_t>(a[4]), slowly);
}

// Rows are found by number, not by position, and the exports below have these numbers written in.
constexpr RoutineEntry kRoutines[] = {
    {1, 1, -1, Nothing},
    {2, 1, -1, Nothing},
    {3, 1, -1, ReadByte<false>},
    {4, 1, -1, ReadByte<false>},
    {5, 1, -1, SetTimeout},
    {6, 1, -1, ReadByte<false>},
    {7, 1, -1, ReadByte<true>},
    {8, 1, -1, ReadBlock<false>},
    {9, 1, -1, ReadBlock<true>},
    {10, 1, -1, ReadBlock2<false>},
    {11, 1, -1, ReadBlock2<true>},
    {12, 1, -1, EppReadByte<false>},
    {13, 1, -1, EppReadByte<true>},
    {14, 1, -1, EppBlock<false>},
    {15, 1, -1, EppBlock<true>},
};
// Catches a row added or lost, though not a repeated number.
static_assert(std::size(kRoutines) == 15);

// An unknown number gives 0, the same result as a missing port.
int64_t CallKernelRoutine(uint32_t number, const Slots& slots) {
  for (const RoutineEntry& entry : kRoutines)
    if (entry.number == number) return entry.routine(slots);
  return 0;
}

uint64_t Slot(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

}  // namespace
}  // namespace qv::ppproxy

using qv::ppproxy::CallKernelRoutine;
using qv::ppproxy::Slot;

extern "C" {

// The empty list makes six zero slots, which Nothing ignores.
int64_t UnloadDriver(void) { return CallKernelRoutine(1, {}); }
int64_t StartDriver(void) { return CallKernelRoutine(2, {}); }
// Slots not named in the list are zero. base and byte go in at full width and are cut down by
// BaseOf and ByteOf.
int64_t InternalDirectQvLptReadByte(void* io_range, uint32_t base, uint32_t byte) {
  return CallKernelRoutine(3, {Slot(io_range), base, byte});
}
int64_t InternalIndirectQvLptReadByte(void* io_range, uint32_t base, uint32_t byte) {
  return CallKernelRoutine(4, {Slot(io_range), base, byte});
}
// Slots 0 and 1 hold time-outs here, not a range and a base, matching SetTimeout.
int64_t QvLptSetTimeout(uint32_t nibble_timeout, uint32_t epp_timeout) {
  return CallKernelRoutine(5, {nibble_timeout, epp_timeout});
}
int64_t QvLptReadByte(void* io_range, uint32_t base, uint32_t byte) {
  return CallKernelRoutine(6, {Slot(io_range), base, byte});
}
int64_t QvLptReadByteSlowly(void* io_range, uint32_t base, uint32_t byte) {
  return CallKernelRoutine(7, {Slot(io_range), base, byte});
}
// Fills all six slots; a seventh argument would need a larger Slots.
int64_t QvLptReadBlock(void* io_range, uint32_t base, const uint8_t* send, uint32_t count, uint32_t fill,
                       uint8_t* answers) {
  return CallKernelRoutine(8, {Slot(io_range), base, Slot(send), count, fill, Slot(answers)});
}
int64_t QvLptReadBlockSlowly(void* io_range, uint32_t base, const uint8_t* send, uint32_t count, uint32_t fill,
                             uint8_t* answers) {
  return CallKernelRoutine(9, {Slot(io_range), base, Slot(send), count, fill, Slot(answers)});
}
int64_t QvLptReadBlock2(void* io_range, uint32_t base, const uint8_t* send, uint32_t count, uint8_t* answers) {
  return CallKernelRoutine(10, {Slot(io_range), base, Slot(send), count, Slot(answers)});
}
int64_t QvLptReadBlock2Slowly(void* io_range, uint32_t base, const uint8_t* send, uint32_t count, uint8_t* answers) {
  return CallKernelRoutine(11, {Slot(io_range), base, Slot(send), count, Slot(answers)});
}
int64_t QvLptEppReadByte(void* io_range, uint32_t base, uint32_t byte) {
  return CallKernelRoutine(12, {Slot(io_range), base, byte});
}
int64_t QvLptEppReadByteSlowly(void* io_range, uint32_t base, uint32_t byte) {
  return CallKernelRoutine(13, {Slot(io_range), base, byte});
}
// answers goes into slot 4, where EppBlock looks for it.
int64_t QvLptEppReadBlock(void* io_range, uint32_t base, const uint8_t* send, uint32_t count, uint8_t* answers) {
  return CallKernelRoutine(14, {Slot(io_range), base, Slot(send), count, Slot(answers)});
}
int64_t QvLptEppReadBlockSlowly(void* io_range, uint32_t base, const uint8_t* send, uint32_t count,
                                uint8_t* answers) {
  return CallKernelRoutine(15, {Slot(io_range), base, Slot(send), count, Slot(answers)});
}

}  // extern "C"
