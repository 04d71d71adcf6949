// Measurements as records of a ".krx" document: the header record (1), the signal array (2), the
// sample data as one data block (3) and the marker array (4). The sample bytes are copied file to
// file when written and only located when read: a measurement read from a document takes its rows
// from the document file later.
#pragma once

#include "model/document/document.h"
#include "model/measurement/measurement.h"
#include "model/tff/tagged_file.h"

namespace qv {

class TProgressForm;

// Writes one element of the measurements array (its fields and closing 0). The sample data are
// copied from the measurement's data file with the progress window; in the writing pass the
// measurement's Data.SavedOffset receives where they start in the document. False when the copy or
// the final write fails.
bool WriteMeasurementBlock(TffObject& object, tMeasurement& measurement, TProgressForm* progress);

// Fills the measurement of node, just made by Document::AddMeasurement without signals, from the
// element at the cursor (inside the record). A measurement without a signal array or without a data
// block reads as having no signals or no data. False when the node carries no measurement, the
// header is missing, a field has the wrong shape or the file is damaged.
bool ReadMeasurementBlock(TffObject& object, Document& document, TreeNode* node);

}  // namespace qv
