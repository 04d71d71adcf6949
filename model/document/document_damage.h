// A document damaged in one count or length: an element count or a text length that no longer
// fits the records around it, while everything else of the file is whole. Such a number throws
// every record after it out of step, so readers meet what looks like damage far from it. Set to the
// one value with which the whole file reads as a document again (every record in step, every
// measurement's data block holding the rows its header counts, the root record ending at the file's
// last byte), the number is found, and the readers read the file with it (TffObject::ReadNumberAs).
// The program's reader and the import library both find it here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct DamagedDocumentNumber {
  uint32_t at = 0;     // the number's first byte
  uint32_t width = 0;  // its bytes: 1, 3 or 7
  uint32_t read = 0;   // the value the file holds
  uint32_t fits = 0;   // the value with which the file reads whole
  // What the number says and what the file holds, as a clause: "the document counts 2
  // measurements at byte 658, but holds 3".
  std::string clause;
};

// The one count or length of the document file that, set to another value, makes the whole file
// read as a document; none when the file reads whole as it is, when no such number is found, or
// when more than one would do.
// most_change: the largest change of a number tried (a file that reads as cut short is mended only
// by a number one or two off, since a cut also fits a text shortened to what the file still holds).
std::optional<DamagedDocumentNumber> FindDamagedDocumentNumber(const std::string& file_name,
                                                               uint32_t most_change = UINT32_MAX);

// Whether the document file's records are whole up to records_end, judged from the file alone,
// never by writing them again: along the file's own schema the root record closes exactly there,
// field ids rising within every record, every record holds the fields the format always writes,
// and every measurement's data block holds the rows its header counts. Another writer may store the
// same document otherwise (numbers in longer forms, an empty data block for a measurement without
// rows, fields this program leaves out), and it is whole all the same.
bool DocumentRecordsWholeTo(const std::string& file_name, uint64_t records_end);

// Whether the document file's records read whole up to end, with the damage that stops a reading of
// the whole file at or after it: along the file's own schema, every record that ends before end
// holds the fields the format always writes, every measurement's data block before it holds the
// rows its header counts, and no text before it holds control characters, which a count or length
// read out of step puts into the texts after it.
bool DocumentRecordsWholeBefore(const std::string& file_name, uint64_t end);

// The whole numbers and flags of the document file's records whose every byte lies in the zero
// bytes from zeros_from on, as a crash leaves a file whose end was never written: each read as 0,
// which a whole document may hold there as well. Each is named with where it belongs and what was
// read, in file order: "the recording setting \"BackgroundRefresh\" (0)".
std::vector<std::string> WholeNumbersInZeros(const std::string& file_name, uint64_t zeros_from);

// A count with its thousands grouped, as the sentences about documents write it: "9,912".
std::string GroupedThousands(uint64_t n);

}  // namespace qv
