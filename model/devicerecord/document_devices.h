// What lets documents hold devices: the handlers that the document reader and writer call to create
// a stored device from its driver's description and to read and write its record.
#pragma once

#include "model/document/document_file.h"
#include "model/driver/driver_directory.h"

namespace qv {

// The handlers for documents whose devices are created from the drivers of the directory, which must
// outlive their use. Install them with SetDocumentHooks.
DocumentHooks DeviceDocumentHooks(const DriverDirectory& drivers);

}  // namespace qv
