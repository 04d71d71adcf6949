// The client library libqv_qdmcl.so: the device manager's ports, devices and driver descriptions as
// plain C functions (Qdm*), over one process-wide connection to the manager on the session bus.
//
// Use it from one thread. QdmCreate and QdmDestroy nest (a use count); the last QdmDestroy closes
// the device handles the library remembered (the first 24 opened) and leaves the manager. Without a
// manager every function returns its failure value (false, 0; 0xFFFFFFFF for QdmDevF6GetHandle)
// and touches no out-string. A device handle is good only with the manager that gave it: a call on a
// handle that was open when its manager ended fails so at once and starts no manager.
//
// Strings are the tool library's tbSimpleString. In-strings go to the manager as their bytes:
// data without a terminator, texts the manager reads as zero-terminated (command lines, keys) with
// their terminating zero; a null in-string fails without calling the manager. Out-strings are the
// address of the caller's string pointer: on success the received bytes are assigned into it
// (the pointer may change; an empty answer is an empty string, not null), on failure the string is
// destroyed and the pointer set to null. The caller destroys the string in the end either way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/driver/device_manager_client.h"
#include "tool/simple_string.h"

#define QV_QDMCL_API __attribute__((visibility("default")))

class QObject;

// One entry of the device table, read in place between QdmGetDevBegin and QdmGetDevEnd: 753 bytes
// without padding, entries back to back.
//   offset   0, 493 bytes: the device's identity record
//   offset 493, 256 bytes: the port's name, zero-terminated
//   offset 749,   4 bytes: the driver number, u32 little-endian (from 1; 0 = no driver entry)
using tF6DeviceInfo = qv::tF6DeviceInfo;
static_assert(sizeof(tF6DeviceInfo) == 753);
static_assert(alignof(tF6DeviceInfo) == 1);
static_assert(offsetof(tF6DeviceInfo, bytes) == 0);
static_assert(tF6DeviceInfo::kIdentitySize == 493 && tF6DeviceInfo::kPortNameOffset == 493 &&
              tF6DeviceInfo::kDriverNumberOffset == 749);

// The notification that the manager's configuration changed, posted as a Qt event to each
// registered receiver (see qdm_notify_event.h).
inline constexpr uint32_t kQdmNotifyMessage = 0x9000;

extern "C" {

// --- connection, device table, handles ---
QV_QDMCL_API void QdmCreate();
QV_QDMCL_API void QdmDestroy();
QV_QDMCL_API bool QdmAvailable();
// Whether the device table belongs to the manager's current configuration.
QV_QDMCL_API bool QdmValid();
// Refills the device table until it belongs to one configuration handle; pointers into the old
// table become invalid. False when the manager went away, or when the configuration changed under
// each of 50 readings (the table then holds the last one). At most 4096 devices are taken.
QV_QDMCL_API bool QdmUpdate();
QV_QDMCL_API tF6DeviceInfo* QdmGetDevBegin();
QV_QDMCL_API tF6DeviceInfo* QdmGetDevEnd();
QV_QDMCL_API uint32_t QdmGetDevSize();
// Opens device number i of the table's configuration; 0 when that configuration is no longer the
// manager's (call QdmUpdate) or the device cannot be opened.
QV_QDMCL_API uint32_t QdmDevOpen(uint32_t device_number);
QV_QDMCL_API void QdmDevClose(uint32_t handle);

// --- device operations ---
QV_QDMCL_API int32_t QdmDevPurge(uint32_t handle);
QV_QDMCL_API bool QdmDevF6Request(uint32_t handle, const tbSimpleString* data);
QV_QDMCL_API bool QdmDevF6Read(uint32_t handle, tbSimpleString** answer);
QV_QDMCL_API bool QdmDevF6GetValue(uint32_t handle, uint8_t address, uint32_t size, uint32_t* value);
QV_QDMCL_API bool QdmDevF6GetThresholdValue(uint32_t handle, uint8_t address, uint32_t size, int32_t threshold,
                                            uint32_t* value);
QV_QDMCL_API bool QdmDevF6Execute(uint32_t handle, const tbSimpleString* command, tbSimpleString** answer);
QV_QDMCL_API bool QdmDevF6GetDword(uint32_t handle, const tbSimpleString* key, uint32_t* value);
QV_QDMCL_API bool QdmDevF6PutDword(uint32_t handle, const tbSimpleString* key, uint32_t value);
QV_QDMCL_API bool QdmDevF6ReadBlock(uint32_t handle, uint32_t address, uint32_t size, tbSimpleString** data);
QV_QDMCL_API bool QdmDevF6WriteBlock(uint32_t handle, uint32_t address, const tbSimpleString* data);
// The port's descriptor inside the manager (meaningful only there); 0xFFFFFFFF without a manager.
QV_QDMCL_API uint32_t QdmDevF6GetHandle(uint32_t handle);
QV_QDMCL_API bool QdmDevGetPortName(uint32_t handle, tbSimpleString** name);
// The identity record the manager stored, and the one read again from the device.
QV_QDMCL_API bool QdmDevGetInfo(uint32_t handle, tbSimpleString** record);
QV_QDMCL_API bool QdmDevReadInfo(uint32_t handle, tbSimpleString** record);
// 1 shows the manager's window, 2 hides it, 16 updates all ports.
QV_QDMCL_API uint32_t QdmControl(uint32_t command, uint32_t parameter);
QV_QDMCL_API uint32_t QdmDevDirectReadByte(uint32_t handle, uint16_t offset, uint32_t default_value);
QV_QDMCL_API bool QdmDevDirectWriteByte(uint32_t handle, uint16_t offset, uint8_t value);
QV_QDMCL_API bool QdmDevF6GetBaudrate(uint32_t handle, uint32_t* speed);
QV_QDMCL_API bool QdmDevF6DefSample(uint32_t handle, const void* definition, uint32_t length);
// Fills size bytes of the buffer with 0, then copies the samples received; received is their count
// even when it exceeds size, and then only size bytes are copied and the result is false.
QV_QDMCL_API bool QdmDevF6ReadSamples(uint32_t handle, void* buffer, uint32_t size, uint32_t* received,
                                      uint32_t timeout_ms);

// --- driver descriptions ---
// The number of drivers the manager lists, at most 4096.
QV_QDMCL_API uint32_t QdmDrvCount();
QV_QDMCL_API uint32_t QdmDevGetDrv(uint32_t handle);
QV_QDMCL_API bool QdmDrvLock(uint32_t driver);
QV_QDMCL_API bool QdmDrvUnlock(uint32_t driver);
QV_QDMCL_API bool QdmDrvGetString(uint32_t driver, uint32_t group, const char* key, int32_t index,
                                  tbSimpleString** value);
QV_QDMCL_API uint32_t QdmDrvGetListSize(uint32_t driver, uint32_t group, const char* key);

// --- notification and ports ---
// Registers the receiver for the change notification (once per call; duplicates allowed): each
// change posts one QdmNotifyEvent (type 0x9000) per registration to it.
QV_QDMCL_API void QdmAddNotifyWindow(QObject* window);
// Removes every registration of the receiver.
QV_QDMCL_API void QdmRemoveNotifyWindow(QObject* window);
// Makes the manager probe the port again; 1 when the port's device changed.
QV_QDMCL_API int32_t QdmUpdatePort(const char* port);
// Mode 0: the ports that are present, else all; each name followed by a zero byte, and one more
// zero byte at the end.
QV_QDMCL_API bool QdmGetPortNames(int32_t mode, tbSimpleString** names);

}  // extern "C"
