// What opening a document shares between reading its records (document_reading.cpp) and judging
// what that reading met (document_judging.cpp): the parts of a document, where a reading stopped,
// and the reading itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/document/document.h"
#include "model/tff/tagged_file.h"

namespace qv::detail {

// The parts of a document's records, in the order the file holds them.
enum class DocumentPart { Header, Devices, Measurement, RecordingSettings, View, Property };

// The part a part of this kind is the last of, as the sentences say it: "its views".
const char* PartGroupName(DocumentPart kind);

// Where reading a document's records stopped, for LoadKrxFile to judge what the file holds after
// them, and where a cut fell.
struct DocumentEnd {
  uint32_t header_end = 0;  // the file position after the header record
  // The root record closed before the file's end, at records_end.
  bool bytes_after = false;
  uint32_t records_end = 0;
  // The measurement (1-based) that a cut fell in among its rows, the rows kept of it; 0 for none.
  uint32_t cut_measurement = 0;
  uint32_t rows_kept = 0;
  // A count or end mark that does not fit the whole document the file holds, which was read
  // without it: what it says, as a clause ("its view count at byte ..."). Empty when none.
  std::string damaged_count;
  // The refusal's sentence about a measurement's block that holds bytes beyond its last whole row.
  std::string odd_block;
  // The parts read whole, in file order: where each ends, its name ("view 2 of 3") and its kind.
  // Tells where zeros read as end marks fell, and what of a damaged document reads whole before the
  // damage.
  struct Part {
    uint32_t end;
    std::string name;
    DocumentPart kind;
    uint32_t view_start = UINT32_MAX;  // of a view's record
  };
  std::vector<Part> parts;
  // The first measurement (1-based) whose whole block holds bytes beyond its last whole row; 0 for
  // none.
  uint32_t odd_measurement = 0;
  // The last property read: its key and where its value's field begins (UINT32_MAX for none).
  std::string last_key;
  uint32_t last_value_at = UINT32_MAX;
};

// Reads the document's records into document; end says where the reading stopped and what it read
// whole. A root record that closes before the file's end is no failure: end says where it closed.
// A request for more memory than there is fails with the damage.
bool ReadDocumentUpToEnd(Document& document, TffObject& object, std::string* error, DocumentEnd& end);
// Empties a document that a first reading filled, for a second one.
void ClearReadDocument(Document& document);
// Why a document file did not open, as a sentence.
std::string OpenFailure(const std::string& file_name);

}  // namespace qv::detail
