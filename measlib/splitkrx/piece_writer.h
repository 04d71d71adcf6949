// Writing one piece: a copy of the source document in which each measurement's sample count, start
// time, data length and sample rows are replaced and its time stamps left out. Everything else (the
// file header and schema, device records, the other header fields, signals, markers, views, document
// properties) passes unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measlib/krx_measurement.h"
#include "measlib/krx_reader.h"
#include "measlib/splitkrx/cut_points.h"

namespace qv::measlib::splitkrx {

// True when every measurement's remembered positions are known, lie in file order inside a source
// of source_size bytes, and its sample rows fit its data block: only then can pieces be cut from it.
bool SourceLayoutIsSound(const std::vector<KrxMeasurement>& measurements, uint64_t source_size);

struct PieceCut {
  tMeasTimeStamp from;  // first row (in the cut measurement's rows) and the piece's start time
  tMeasTimeStamp to;    // first row after the piece
  bool last = false;    // the last piece takes every row up to the end of each measurement
};

// Writes the piece through a temporary file beside target, renamed to target once complete. An
// existing target is never replaced. False, with nothing left behind, on any failure; error (when
// given) says why. A source that ended early (reading.ended_early) gives whole pieces of what it
// holds: the measurements read, the count patched to them, each piece closed after the last one's
// rows (the markers of a measurement the cut fell in are left out, as is whatever followed). So
// does a source whose fields after the measurements cannot be read (reading.rest_unread); one with
// bytes after its end (reading.document_end) gives pieces without them.
bool WritePiece(int source_fd, uint64_t source_size, const std::vector<KrxMeasurement>& measurements,
                uint32_t cut_rows, const PieceCut& cut, const std::string& target, std::string* error = nullptr,
                const KrxReading* reading = nullptr);

}  // namespace qv::measlib::splitkrx
