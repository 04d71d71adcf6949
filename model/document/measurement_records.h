// Measurements as records of a ".krx" document: the header record (1), the signal array (2), the
// sample data as one data block (3) and the marker array (4). The sample bytes are copied file to
// file when written and only located when read: a measurement read from a document takes its rows
// from the document file later.
#pragma once

#include <vector>

#include "model/document/document.h"
#include "model/measurement/measurement.h"
#include "model/tff/tagged_file.h"
#include "model/tff/typed_fields.h"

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
// What ReadMeasurementBlock found besides the measurement, for the reader of a document cut short.
struct MeasurementReading {
  // The measurement's samples are in: its data block was read whole, or the record went on past
  // the signals without one, or the file ends inside the block (or between the signals and the
  // block), which then holds the whole rows the file holds. A measurement cut short after that
  // point can be kept with its samples (without the markers the cut broke off).
  bool samples_in = false;
  // The rows the block was written with when the cut fell in it or before it (the sample count
  // then being the rows kept); 0 otherwise.
  uint32_t rows_written = 0;
  // The cut fell among the block's rows, after its length: not in the length or before the block.
  bool cut_among_rows = false;
  // The record holds no header, which every measurement has.
  bool no_header = false;
  // The record ends without the data block its sample count and signals promise: the rows it
  // counts are nowhere (its signal count or a length before it was damaged).
  bool no_data_block = false;
  // The record's whole data block holds another number of whole rows than its header counts: a
  // count or size before it was damaged. block_length then holds the block's length.
  bool rows_differ = false;
  uint32_t block_length = 0;
  // The signal (1-based) whose sample type is wider than its place in a row, which the writer
  // never stores: decoding it would read the next signal's bytes. 0 when none.
  uint32_t wide_signal = 0;
  uint32_t wide_type = 0;
  uint32_t wide_size = 0;
};
bool ReadMeasurementBlock(TffObject& object, Document& document, TreeNode* node, MeasurementReading* reading = nullptr);

// The records the measurement libraries read as the document does, under their own shape rule.
// The time-stamp array at the cursor (header field 23), in file order; stops at the first element
// that cannot be read.
bool ReadTimeStampArray(TffObject& object, std::vector<tMeasTimeStamp>& stamps,
                        FieldShapeRule rule = FieldShapeRule::kStrict);
// The marker record at the cursor (inside the record); absent fields keep tSignalMarker's defaults.
bool ReadSignalMarker(TffObject& object, tSignalMarker& marker, FieldShapeRule rule = FieldShapeRule::kStrict);

}  // namespace qv
