// Reader of the measurements of a ".krx" document for the measurement libraries, which read documents
// without building the document model. One design serves the import library and the splitter; they differ only in
// what the flavour selects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measlib/krx_measurement.h"

namespace qv::measlib {

enum class ReaderFlavour {
  // Time stamps sorted and cleaned, start time taken from the first stamp, years corrected per
  // measurement; property maps and markers skipped.
  kImportLibrary,
  // Everything kept as stored, property maps and markers read, file positions remembered, years
  // corrected after all measurements.
  kSplitter,
};

// Reads the measurements in file order. False when the document cannot be opened, is no document
// of this program or of a supported version, or a measurement record cannot be read; the list then
// holds only the records read before it (no default records stand in for the rest, so a damaged
// document never shows empty measurements, and a damaged count never sizes the list).
//
// A document that ends early (a crash or a full disk cut it) reads as the program opens it: the
// measurements before the cut, and the one it falls in with the whole rows the file holds (its
// sample count those rows), when the cut lies past its signals; ended_early then says so. A
// document whose measurements are whole but whose later fields cannot be read, or which has bytes
// after its end, reads with every measurement and false; rest_unread or document_end say which.
struct KrxReading {
  bool ended_early = false;
  // The last measurement of the list is the one the cut fell in.
  bool last_cut = false;
  // Where the count of the document's measurements stands: from the first byte of its number to
  // the first byte after it; -1 when the document has no measurements.
  int64_t count_begin = -1;
  int64_t count_end = -1;
  // Every measurement was read whole, but what follows them (views, document properties) is cut
  // short or damaged: a cut inside a view's state of zero bytes looks like damage to a reader that
  // does not read the views.
  bool rest_unread = false;
  // The first byte after the document's last field, when bytes the document does not take follow
  // it (a longer file that was not shortened when written over); -1 otherwise.
  int64_t document_end = -1;
  // The import library reads a document whose one count or length does not fit the rest of the
  // file as the program opens it: with that number read as the value that fits (the document is
  // then not whole as stored, and the reading returns false). What that number says and what the
  // file holds, as a clause; empty otherwise.
  std::string damaged_number;
  // Why the document was refused as a whole (no measurement is then read): it is no plain file, or
  // (import library) a signal's sample type is wider than its place in a row. Empty otherwise.
  std::string refusal;
};
// error receives the refusal's sentence.
bool ReadKrxMeasurements(const std::string& path, ReaderFlavour flavour, std::vector<KrxMeasurement>& measurements,
                         KrxReading* reading = nullptr, std::string* error = nullptr);

// Cleans the stamps as the document model does (CleanTimeStamps): sorted by sample index, then
// time; a stamp goes when its index repeats in the next one or is not below the sample count, when
// its time is negative, or when its non-zero time lies below the last kept non-zero time.
void NormalizeTimeStamps(std::vector<tMeasTimeStamp>& stamps, uint32_t sample_count);

// When both reference dates are set and fall into one year, moves the start time and every
// non-zero time stamp of another year into that year, keeping month, day and time of day; the
// document model's rule (CorrectMeasurementYear).
void CorrectMeasurementYears(KrxMeasurement& m);

}  // namespace qv::measlib
