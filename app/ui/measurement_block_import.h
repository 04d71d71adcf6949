// Importing the measurement blocks of another ".krx" document into a document: every measurement of
// the source, in tree order, becomes a new measurement with the source's header and signals; its
// samples are copied into a temporary file that the new measurement owns, so the import does not
// depend on the source file staying where it is.
#pragma once

#include <string>

namespace qv {
class Document;
}

namespace qv::app {

// The file's extension decides the import: "krx" (any case) imports measurement blocks.
bool IsMeasurementBlockFile(const std::string& file_name);

// Adds copies of the source's measurements to the target, which becomes modified when it got one. A
// measurement whose samples cannot be read (or copied) is added with its header and signals but
// without data.
void CopyMeasurementBlocks(const Document& source, Document& target);

// Reads the document file and copies its measurement blocks into the target; false when the file
// cannot be read (nothing is added then).
bool ImportMeasurementBlocks(Document& target, const std::string& file_name);

}  // namespace qv::app
