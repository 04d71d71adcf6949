// What lets documents hold devices: the handlers that the document reader and writer call to create
// a stored device from its driver's description and to read and write its record, and the owners
// that install them for a while.
#pragma once

#include "model/document/document_file.h"
#include "model/driver/driver_directory.h"
#include "platform/scoped_override.h"

namespace qv {

// The handlers for documents whose devices are created from the drivers of the directory, which must
// outlive their use.
DocumentHooks DeviceDocumentHooks(const DriverDirectory& drivers);

// Installs the handlers of drivers (which must outlive the scope) and puts back the ones it replaced
// when it ends.
class DocumentDevicesScope {
 public:
  explicit DocumentDevicesScope(const DriverDirectory& drivers)
      : hooks_(SetDocumentHooks, DeviceDocumentHooks(drivers)) {}

 private:
  ScopedOverride<DocumentHooks> hooks_;
};

// What a program that reads or writes documents needs so that their devices can be read and written,
// without windows: the drivers of the device manager client (none without a client, so that a stored
// device cannot be made) and the handlers over them, for the life of the object.
class DocumentDevices {
 public:
  explicit DocumentDevices(DeviceManagerClient* client = nullptr) : drivers_(client), hooks_(drivers_) {}
  DocumentDevices(const DocumentDevices&) = delete;
  DocumentDevices& operator=(const DocumentDevices&) = delete;

  DriverDirectory& drivers() { return drivers_; }
  const DriverDirectory& drivers() const { return drivers_; }

 private:
  DriverDirectory drivers_;
  DocumentDevicesScope hooks_;
};

}  // namespace qv
