// Judging what a reading of a document file met: a file cut short, zeros a crash left at its end,
// bytes after a whole document, one damaged count or length that another value mends, or damage
// before which the records read whole; what opens, and what is told of what was left out.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/document/document_damage.h"
#include "model/document/document_file.h"
#include "model/document/document_file_internal.h"
#include "model/document/document_format.h"
#include "model/document/document_opening.h"
#include "model/document/document_reading.h"
#include "model/tff/tagged_file.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace qv {

namespace {

using detail::ClearReadDocument;
using detail::DocumentEnd;
using detail::DocumentPart;
using detail::Fail;
using detail::OpenFailure;
using detail::PartGroupName;
using detail::ReadDocumentUpToEnd;

// The value of the document's last property as said ("0", "an empty text") when the zeros that end
// the file begin inside that value's field, after its field id, and what was read from them is a
// value a whole document ends with as well; empty otherwise.
std::string LastValueInZeros(const Document& document, const DocumentEnd& end, uint32_t zeros_from) {
  if (end.last_value_at == UINT32_MAX || zeros_from <= end.last_value_at) return std::string();
  const auto entry = document.Properties.find(tVariant(end.last_key));
  if (entry == document.Properties.end()) return std::string();
  const tVariant& value = entry->second;
  if (value.kind == tVariant::kNumber && value.number == 0.0) return "0";
  if (value.kind == tVariant::kText && value.text.empty()) return "an empty text";
  return std::string();
}

// The values a reading whole to the file's end took from the zeros that end it, named: the last
// property's value of 0 or an empty text (LastValueInZeros), or, where no float or text was read
// from them, every whole number and flag whose bytes all lie in them (number_from_zeros: the reading
// took one). Empty when none.
std::vector<std::string> ValuesReadFromZeros(const Document& document, const std::string& file_name,
                                             const DocumentEnd& end, uint32_t zeros_from, uint64_t size,
                                             bool values_from_zeros, bool number_from_zeros) {
  if (const std::string value = LastValueInZeros(document, end, zeros_from); !value.empty())
    return {"the value of the property \"" + end.last_key + "\" (" + value + ")"};
  // Every document ends in the end marks of its root record and of its last part: two zeros hold
  // no value.
  if (values_from_zeros || !number_from_zeros || uint64_t{zeros_from} + 2 >= size) return {};
  std::vector<std::string> numbers = WholeNumbersInZeros(file_name, zeros_from);
  // A long list says the first few and how many more.
  constexpr size_t kNamed = 4;
  if (numbers.size() > kNamed + 1) {
    const size_t more = numbers.size() - kNamed;
    numbers.resize(kNamed);
    numbers.push_back(GroupedThousands(more) + " values more");
  }
  return numbers;
}

// A first reading that may have met a count or length that does not fit the rest of a file whose
// records are otherwise whole: refused as damage, or with bytes after the records. A file cut short
// is told as such, and one that ends in more zeros than a document's end marks and last values is
// read as one whose end a crash never wrote.
bool MayHoldOneDamagedNumber(bool ok, const TffObject& object, const DocumentEnd& end, uint32_t zeros_from,
                             uint64_t size) {
  if (object.error == kTffErrorTooLarge || !end.damaged_count.empty()) return false;
  if (!ok) return TffRereadingOf(zeros_from, size).look_for_damaged_number;
  if (object.reachedEnd) {
    // Read as ending early after the recording settings, in a file that ends in the two end marks
    // every whole document ends with: a count or length among the views or properties one too high
    // reads the document's own end marks as one more element or as text, and the file as cut.
    const bool after_settings = std::any_of(end.parts.begin(), end.parts.end(), [](const DocumentEnd::Part& part) {
      return part.kind == DocumentPart::RecordingSettings;
    });
    return after_settings && uint64_t{zeros_from} + 2 <= size;
  }
  return end.bytes_after && zeros_from >= end.records_end;
}

// Reads the document again with its damaged number read as the value that fits; true when it then
// reads whole, to the file's last byte.
bool ReadWithMendedNumber(Document& document, TffObject& object, const std::string& file_name,
                          const DamagedDocumentNumber& damaged) {
  ClearReadDocument(document);
  object.Close();
  if (!object.Open(file_name) || !object.ReadNumberAs(damaged.at, damaged.width, damaged.fits)) return false;
  DocumentEnd end;
  std::string error;
  return ReadDocumentUpToEnd(document, object, &error, end) && !object.reachedEnd && !end.bytes_after &&
         end.damaged_count.empty() && object.AtEnd();
}

// What of a document whose damage no one number mends reads whole before the damage: the parts the
// first reading read whole after its header and devices, up to the first measurement whose block
// holds bytes beyond its rows (its length may be the damage, and what follows it only its
// consequence), and ending before zeros_from: values read from the zeros that end a file may never
// have been written. Where the part to keep ends, with what the file holds from there on that is
// left out; none when nothing but the header and devices reads whole before the damage.
struct PartBeforeDamage {
  uint32_t end = 0;
  std::string left_out;
};

// A measurement's part ends before the end mark of its record, which the array's reading takes
// after it.
uint32_t PartEnd(const DocumentEnd::Part& part) {
  return part.end + (part.kind == DocumentPart::Measurement ? 1 : 0);
}

std::optional<PartBeforeDamage> PartBeforeDamageOf(const DocumentEnd& first, uint32_t zeros_from) {
  const DocumentEnd::Part* kept = nullptr;
  uint32_t measurements = 0;
  for (const DocumentEnd::Part& part : first.parts) {
    if (part.kind == DocumentPart::Measurement && first.odd_measurement != 0 && ++measurements >= first.odd_measurement)
      break;
    if (PartEnd(part) > zeros_from) break;
    if (part.kind != DocumentPart::Header && part.kind != DocumentPart::Devices) kept = &part;
  }
  if (!kept) return std::nullopt;
  // Whatever may follow the last part kept, said so that it holds wherever in the rest the damage lies.
  std::string left_out;
  switch (kept->kind) {
    case DocumentPart::Header:
    case DocumentPart::Devices:
      return std::nullopt;
    case DocumentPart::Measurement:
      left_out = "any measurements after " + kept->name + ", the recording settings, and any views and properties";
      break;
    case DocumentPart::RecordingSettings:
      left_out = "any views and properties after the recording settings";
      break;
    case DocumentPart::View:
      left_out = "any views after " + kept->name.substr(0, kept->name.find(" of ")) + " and any properties";
      break;
    case DocumentPart::Property:
      left_out = "any properties after " + kept->name;
      break;
  }
  const uint32_t end = PartEnd(*kept);
  return PartBeforeDamage{end, "everything the file holds from byte " + GroupedThousands(end) + " on: " + left_out};
}

// Reads again what of a damaged document reads whole before the damage (PartBeforeDamageOf): the
// file read as if it ended there. True when that part opens; LeftInFile then says what was left out.
bool ReadBeforeDamage(Document& document, TffObject& object, const std::string& file_name, const DocumentEnd& first,
                      uint32_t zeros_from) {
  const std::optional<PartBeforeDamage> part = PartBeforeDamageOf(first, zeros_from);
  if (!part || !DocumentRecordsWholeBefore(file_name, part->end)) return false;
  ClearReadDocument(document);
  object.Close();
  if (!object.Open(file_name)) return false;
  object.EndAt(part->end);
  DocumentEnd end;
  std::string error;
  if (!ReadDocumentUpToEnd(document, object, &error, end) || !object.reachedEnd) return false;
  object.Close();
  document.Modified = 0;
  document.LeftInFile = part->left_out;
  document.LeftInFileEnd = Document::FileEnd::Damaged;
  return true;
}

// Reads a document file; opening receives what was read, what was left out and why.
bool ReadKrxFile(Document& document, const std::string& file_name, std::string* error, DocumentOpening& opening) {
  using Kind = DocumentOpening::Kind;
  opening.file_name = file_name;
  // A folder opens as a file of no bytes, and a file of no bytes is not one cut short: each is named
  // for what it is before any reading.
  if (const std::string why = WhyFileIsUnreadable(file_name); !why.empty()) return Fail(error, "The file " + why + ".");
  std::error_code size_error;
  if (std::filesystem::file_size(file_name, size_error) == 0 && !size_error)
    return Fail(error, "The file is empty (0 bytes): it holds no document.");
  TffObject object;
  if (!object.Open(file_name)) return Fail(error, OpenFailure(file_name));
  const uint64_t size = object.Remaining();
  // A file whose end is zero bytes, as a crash leaves one whose end was never written: whatever the
  // reading takes from them besides end marks may never have been written.
  const uint32_t zeros_from = object.ZeroTailStart();
  object.WatchZerosFrom(zeros_from);
  DocumentEnd end;
  std::string first_error;
  bool ok = ReadDocumentUpToEnd(document, object, &first_error, end);
  // Damage that no one number mends: what reads whole before it (first says what the reading read)
  // opens, and the user hears what is damaged and what was left out. Failing that, the document is
  // refused with the damage.
  const auto open_before_damage = [&](const std::string& damage, const DocumentEnd& first) {
    if (!ReadBeforeDamage(document, object, file_name, first, zeros_from)) return Fail(error, damage);
    opening.kind = Kind::DamagedPart;
    opening.left_out = document.LeftInFile;
    opening.damage = damage;
    return true;
  };
  if (MayHoldOneDamagedNumber(ok, object, end, zeros_from, size)) {
    // Damage that one count or length set otherwise mends: everything opens, read with the value
    // that fits, and the user hears which number did not fit. Failing that, the file is read as it
    // stands again.
    if (const std::optional<DamagedDocumentNumber> damaged =
            FindDamagedDocumentNumber(file_name, ok && object.reachedEnd ? 2 : UINT32_MAX)) {
      if (ReadWithMendedNumber(document, object, file_name, *damaged)) {
        object.Close();
        document.Modified = 0;
        document.LeftInFile = damaged->clause;
        document.LeftInFileEnd = Document::FileEnd::OneNumberDamaged;
        opening.kind = Kind::OneNumberMended;
        opening.left_out = document.LeftInFile;
        opening.damage = damaged->clause;
        opening.mended_to = damaged->fits;
        return true;
      }
      ClearReadDocument(document);
      object.Close();
      if (!object.Open(file_name)) return Fail(error, OpenFailure(file_name));
      object.WatchZerosFrom(zeros_from);
      end = DocumentEnd{};
      first_error.clear();
      ok = ReadDocumentUpToEnd(document, object, &first_error, end);
    }
  }
  bool ended_early = ok && object.reachedEnd;
  const bool reached_file_end = object.reachedEnd;
  Document::FileEnd ending = Document::FileEnd::Early;
  if (ok && !end.damaged_count.empty()) {
    // Whole but for a count or end mark that does not fit it: everything opens, and the user hears
    // which.
    object.Close();
    document.Modified = 0;
    opening.kind = Kind::WholeButOneCount;
    opening.damage = end.damaged_count;
    return true;
  }
  // Samples in the zeros were never written when the zeros also closed the records before the
  // file's end; a document whose records end at the file's end may end in samples of zeros.
  const bool values_from_zeros = ok && (object.ReadFromZeros() || (end.bytes_after && object.SamplesInZeros()));
  // Where the records that hold the samples end: zeros from before there are told as a cut, which
  // names the rows kept.
  uint32_t samples_end = end.header_end;
  for (const DocumentEnd::Part& part : end.parts) {
    if (part.kind == DocumentPart::Devices || part.kind == DocumentPart::Measurement) samples_end = part.end;
  }
  if (ok && !values_from_zeros && end.bytes_after && zeros_from < end.records_end &&
             zeros_from >= samples_end) {
    // The records end in zeros that were read as nothing but end marks, and more zeros follow: a
    // whole document with zeros after it, or one whose end was never written and whose zeros closed
    // its records early. Everything before them opens; the user hears where they were taken for
    // the document's end, and Save asks.
    ending = Document::FileEnd::ZerosReadAsEnd;
    // A view whose record is nothing but an end mark read from the zeros was never written (the
    // writer writes every view with its name and state): it is not the document's.
    for (const DocumentEnd::Part& part : end.parts) {
      if (part.view_start != UINT32_MAX && part.view_start >= zeros_from && !document.Views.empty())
        document.Views.pop_back();
    }
    std::string where;
    for (const DocumentEnd::Part& part : end.parts) {
      if (part.end > zeros_from) {
        where = part.name;
        break;
      }
    }
    if (where.empty()) where = std::string("the document after ") + (end.parts.empty() ? "its start" : PartGroupName(end.parts.back().kind));
    document.LeftInFile = "from byte " + GroupedThousands(zeros_from) + " on the file holds only zero bytes, read as the end of " +
                          where + "; if its end was never written, whatever the document held from there on is missing";
  } else if (ok && end.bytes_after && zeros_from >= end.records_end &&
             DocumentRecordsWholeTo(file_name, end.records_end)) {
    // A whole document, whoever wrote it, followed by bytes that are no part of it (a longer file
    // written over without being shortened, padding added on the way): everything opens, and the
    // user hears of the bytes, which a save over the file would drop.
    ending = Document::FileEnd::BytesAfter;
    const uint64_t after = size - end.records_end;
    const bool zeros = zeros_from <= end.records_end;
    document.LeftInFile = "the " + GroupedThousands(after) + (zeros ? " zero" : "") + " byte" + (after == 1 ? "" : "s") +
                          " after the document's end, from byte " + GroupedThousands(end.records_end) + " on";
  } else if (const std::vector<std::string> values =
                 ok && !end.bytes_after && !reached_file_end
                     ? ValuesReadFromZeros(document, file_name, end, zeros_from, size, values_from_zeros,
                                           object.WholeNumberFromZeros())
                     : std::vector<std::string>{};
             !values.empty()) {
    // Records whole to the file's end, whose zeros hold nothing but values that read as 0 (or an
    // empty text) and the end marks: the same bytes as a crash that zeroed those values. The values
    // read are kept, and the user hears which may be such zeros; Save asks.
    ending = Document::FileEnd::ZerosReadAsEnd;
    std::string named;
    for (size_t i = 0; i < values.size(); ++i)
      named += (i == 0 ? "" : i + 1 == values.size() ? " and " : ", ") + values[i];
    document.LeftInFile = "from byte " + GroupedThousands(zeros_from) + " on the file holds only zero bytes, read as " + named +
                          "; if the document's end was never written, " +
                          (values.size() == 1 ? "that value" : "those values") + " may be zeros a crash left";
  } else if ((!ok || end.bytes_after || values_from_zeros) && !reached_file_end &&
             object.error != kTffErrorTooLarge) {
    // Not whole, and not cut short, or whole only with values taken from the zeros that end the
    // file: a file whose end is zero bytes, as a crash leaves one whose end was never written, is
    // read as cut where the zeros begin. Anything else is damage.
    const std::string damage =
        !ok ? first_error
            : "The document is damaged: its records end at byte " + GroupedThousands(end.records_end) + ", but the file holds " +
                  GroupedThousands(size) + " bytes; a count or length in it does not fit the rest of the file." +
                  (end.odd_block.empty() ? "" : " " + end.odd_block);
    const TffRereading next = TffRereadingOf(zeros_from, size);
    if (!next.read_again_before_zeros) {
      if (next.only_zeros)
        return Fail(error, "The file holds only zero bytes: it is no document, or its content was never written.");
      return open_before_damage(damage, end);
    }
    const DocumentEnd first_end = end;
    const uint32_t first_header_end = end.header_end;
    ClearReadDocument(document);
    object.Close();
    if (!object.Open(file_name)) return Fail(error, OpenFailure(file_name));
    object.EndAt(zeros_from);
    end = DocumentEnd{};
    std::string second_error;
    ok = ReadDocumentUpToEnd(document, object, &second_error, end);
    // Read up to the zeros, the document must end there as a cut file does; damage before them, or
    // records that close before them, are the damage that the whole file showed.
    if (!ok || end.bytes_after || !object.reachedEnd) {
      if (!ok && (object.reachedEnd || zeros_from < sizeof kTffMagic + kDocumentFormatBlockSize ||
                  (first_header_end != 0 && end.header_end == 0))) {
        return Fail(error, "The document cannot be opened: from byte " + GroupedThousands(zeros_from) +
                               " on the file holds only zero bytes (its end was never written), and nothing of " +
                               "the document before them can be opened.");
      }
      return open_before_damage(damage, first_end);
    }
    ended_early = true;
    ending = Document::FileEnd::Zeros;
    std::string where = "from byte " + GroupedThousands(zeros_from) + " on";
    if (end.cut_measurement != 0)
      where += ", in row " + GroupedThousands(uint64_t{end.rows_kept} + 1) + " of M" + std::to_string(end.cut_measurement) + ",";
    document.LeftInFile = where + " the file holds only zero bytes; " + document.LeftInFile;
  } else if (!ok) {
    return open_before_damage(first_error, end);
  } else if (end.bytes_after) {
    return open_before_damage("The document is damaged: its records end at byte " + GroupedThousands(end.records_end) +
                                  ", but the file holds " + GroupedThousands(size) +
                                  " bytes; a count or length in it does not fit the rest of the file." +
                                  (end.odd_block.empty() ? "" : " " + end.odd_block),
                              end);
  }
  object.Close();
  // The year correction may have marked the document; a document just opened is unchanged.
  document.Modified = 0;
  document.LeftInFileEnd = ending;
  if (ending == Document::FileEnd::ZerosReadAsEnd) {
    opening.kind = Kind::ZerosReadAsEnd;
  } else if (ending == Document::FileEnd::BytesAfter) {
    opening.kind = Kind::BytesAfter;
  } else if (ended_early) {
    if (document.LeftInFile.empty()) document.LeftInFile = "the end of the file is missing";
    opening.kind = ending == Document::FileEnd::Zeros ? Kind::ZerosNeverWritten : Kind::EndedEarly;
  }
  opening.left_out = document.LeftInFile;
  return true;
}

}  // namespace

bool LoadKrxFile(Document& document, const std::string& file_name, std::string* error, DocumentOpening* opening) {
  DocumentOpening read;
  if (!ReadKrxFile(document, file_name, error, read)) return false;
  if (opening) {
    *opening = std::move(read);
  } else {
    TellDocumentOpening(read);
  }
  return true;
}

}  // namespace qv
