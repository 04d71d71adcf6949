#include "model/document/document_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>

#include "model/document/document_damage.h"
#include "model/document/document_file_internal.h"
#include "model/document/document_format.h"
#include "model/document/document_opening.h"
#include "model/document/measurement_records.h"
#include "model/document/view_records.h"
#include "model/files/disk_space.h"
#include "model/files/temporary_file.h"
#include "model/measurement/double_sample.h"
#include "model/measurement/measurement.h"
#include "model/measurement/time_stamp_rules.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/safe_file.h"

namespace qv {

namespace {

using detail::Fail;
using detail::Hooks;
using detail::Measurements;

std::string& ConverterDirectoryStore() {
  static std::string directory;
  return directory;
}

// What reading one element of the root's arrays builds in memory at least: a device's tree node
// (the device itself is the device model's to charge), a measurement with its tree node. Views are
// charged as their array grows (AppendCharged).
constexpr uint64_t kDeviceElementMemory = sizeof(TreeNode) + sizeof(void*);
constexpr uint64_t kMeasurementElementMemory = sizeof(tMeasurementNode) + sizeof(TreeNode) + sizeof(void*);

// ---- reading ----------------------------------------------------------------------------------

std::string DamagedText(const TffObject& object) {
  const std::string reason = TffRefusalReason(object);
  if (object.error == kTffErrorUnknownField || object.error == kTffErrorUnreadable)
    return "The document" + reason.substr(2) + ".";  // "it holds ..." said of the document
  if (object.error == kTffErrorTooLarge) return "The document cannot be opened: " + reason + ".";
  return "The document is damaged: " + reason + ".";
}


// A count with its thousands grouped: "9,912".
std::string Grouped(uint64_t n) { return GroupedThousands(n); }

// The damage at the object's position, said of the part being read there ("in view 2 of 3").
std::string DamagedAt(const TffObject& object, const std::string& where) {
  if (object.error == kTffErrorTooLarge) return DamagedText(object);
  return "The document is damaged at byte " + Grouped(object.Tell()) + ", " + where + ": " +
         TffRefusalReason(object) + ".";
}

// "M2 is missing", "M2 to M4 are missing": the measurements first..last (1-based), none when first
// is beyond last.
std::string MissingMeasurements(uint32_t first, uint32_t last) {
  if (first > last) return std::string();
  if (first == last) return "M" + std::to_string(first) + " is missing";
  return "M" + std::to_string(first) + " to M" + std::to_string(last) + " are missing";
}

// What of a file cut short could not be opened, in clauses joined by "; ".
class LeftOut {
 public:
  void Add(const std::string& clause) {
    if (clause.empty()) return;
    if (!text_.empty()) text_ += "; ";
    text_ += clause;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Each device is created from its driver's description and then takes its stored settings. A
// device whose record cannot be read whole is removed again, so the document holds whole devices
// only. False when a device cannot be read; error is left alone when the file ended early.
bool ReadDevices(Document& document, TffObject& object, std::string* error) {
  const DocumentHooks& handlers = Hooks();
  bool no_drivers = false;
  bool unknown_driver = false;
  uint32_t number = 0;
  std::string driver_id;
  const bool ok = ReadRecordArray(
      object, kDeviceElementMemory,
      [&](uint32_t count) { return count != 0; },  // a device array is never written empty
      [&](uint32_t i) {
        number = i + 1;
        driver_id.clear();
        if (!object.FindField(1) || !EnterRecord(object) || !object.FindField(1) ||
            !ReadTextValue(object, driver_id))
          return false;
        no_drivers = !handlers.AddDevice || !handlers.ReadDeviceSettings;
        TreeNode* node = no_drivers ? nullptr : handlers.AddDevice(document, driver_id);
        if (!node) {
          unknown_driver = !no_drivers;
          return false;
        }
        if (handlers.ReadDeviceSettings(object, document, node)) return true;
        document.DeleteNode(node);
        return false;
      });
  if (ok) return true;
  if (TffEndedEarly(object)) return false;
  if (no_drivers) return Fail(error, "The document holds devices, but no driver list is available to create them.");
  if (unknown_driver) return Fail(error, "The document holds a device of the unknown driver \"" + driver_id + "\".");
  if (number == 0) return Fail(error, TffReadOk(object) ? "The document's device list is empty." : DamagedText(object));
  const std::string which = "Device " + std::to_string(number) +
                            (driver_id.empty() ? std::string() : " (driver \"" + driver_id + "\")");
  if (TffReadOk(object)) return Fail(error, which + " of the document is incomplete.");
  return Fail(error, which + " of the document cannot be read. " + DamagedText(object));
}

// The file holds less than the start every document of this program has (its first bytes and
// format block), and what it holds is the beginning of that start: a document cut short there.
bool CutInsideDocumentStart(const std::string& file_name) {
  unsigned char start[sizeof kTffMagic + kDocumentFormatBlockSize];
  std::memcpy(start, kTffMagic, sizeof kTffMagic);
  std::memcpy(start + sizeof kTffMagic, kDocumentFormatBlock, kDocumentFormatBlockSize);
  char bytes[sizeof start];
  std::ifstream in(file_name, std::ios::binary);
  in.read(bytes, sizeof bytes);
  const size_t held = static_cast<size_t>(in.gcount());
  return held < sizeof start && std::memcmp(bytes, start, held) == 0;
}

std::string EndsBeforeContent(const char* where) {
  return std::string("The document ends early: the file is cut short inside its ") + where +
         ", before anything of it that could be opened.";
}

// The parts of a document's records, in the order the file holds them.
enum class DocumentPart { Header, Devices, Measurement, RecordingSettings, View, Property };

// The part a part of this kind is the last of, as the sentences say it: "its views".
const char* PartGroupName(DocumentPart kind) {
  switch (kind) {
    case DocumentPart::Header:
      return "its header";
    case DocumentPart::Devices:
      return "its devices";
    case DocumentPart::Measurement:
      return "its measurements";
    case DocumentPart::RecordingSettings:
      return "its recording settings";
    case DocumentPart::View:
      return "its views";
    case DocumentPart::Property:
      return "its properties";
  }
  return "its records";
}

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

// Reads a document's records part by part, in the order the file holds them. Each step either goes
// on to the next part (nullopt) or ends the reading with its result: true for a document that opens
// (whole, or cut short with what is missing said in LeftInFile), false with the error for one refused.
// With end, a root record that closes before the file's end is no failure: end says where it closed.
// Without it, that is damage.
class DocumentContentReader {
 public:
  DocumentContentReader(Document& document, TffObject& object, std::string* error, DocumentEnd* end)
      : document_(document),
        object_(object),
        error_(error),
        end_(end),
        file_size_(object.Tell() + uint64_t{object.Remaining()}) {}

  bool Read() {
    using Reader = DocumentContentReader;
    for (Step (Reader::*step)() : {&Reader::ReadStart, &Reader::ReadHeader, &Reader::ReadDeviceList,
                                   &Reader::ReadMeasurements, &Reader::ReadRecordingOptions, &Reader::ReadViews,
                                   &Reader::ReadProperties}) {
      if (const Step done = (this->*step)()) return *done;
    }
    return Finish();
  }

 private:
  using Step = std::optional<bool>;

  // A part read whole ends here: where zeros read as end marks fell is told by these.
  void ReadWhole(std::string name, DocumentPart kind) {
    if (end_) end_->parts.push_back({object_.Tell(), std::move(name), kind});
  }


  // The file ends early: what it holds whole is kept; what is missing is said in LeftInFile.
  bool EndedEarly(const std::string& missing) {
    left_out_.Add(missing);
    document_.LeftInFile = left_out_.Text().empty() ? "the end of the file is missing" : left_out_.Text();
    CorrectMeasurementYears(document_);
    return true;
  }

  // The file ends right behind a part read whole: everything after that part is missing.
  bool CutAfter() { return EndedEarly(std::string("everything after its ") + last_part_ + " is missing"); }

  // A refusal; where a measurement's whole block holds bytes beyond its last whole row (as older
  // files may) and the records after it do not fit, its block length may be what was damaged: it is
  // named first, since what the reading met after it may be only its consequence.
  bool FailAfterOddBlock(std::string text) {
    if (!odd_block_.empty()) text = odd_block_ + " What follows that block then reads as damage: " + text;
    if (end_) end_->odd_block = odd_block_;
    return Fail(error_, text);
  }

  // Damage in the settings, views or properties, refused with the byte and the part where a field id
  // that the format does not define was met (a count or length there that is one off reads the next
  // record as fields).
  bool DamagedLate(const std::string& where) {
    return FailAfterOddBlock(object_.error == kTffErrorUnknownField ? DamagedAt(object_, where)
                                                                     : DamagedText(object_));
  }

  Step ReadStart() {
    if (!object_.CheckMagic()) {
      if (CutInsideDocumentStart(object_.name)) return Fail(error_, EndsBeforeContent("first bytes"));
      return Fail(error_, "The file is not a document: its first bytes are wrong.");
    }
    if (!object_.ReadFormat()) {
      if (CutInsideDocumentStart(object_.name)) return Fail(error_, EndsBeforeContent("format block"));
      return Fail(error_, "The document's format block cannot be read.");
    }
    if (!EnterRecord(object_)) return Fail(error_, "The document's format has no root record.");
    return std::nullopt;
  }

  Step ReadHeader() {
    if (!object_.FindField(DocumentField::Header)) return std::nullopt;
    TffInfo info;
    const bool header_whole = info.Read(object_);
    if (end_) end_->header_end = object_.Tell();
    if (!header_whole && !TffEndedEarly(object_)) return Fail(error_, DamagedText(object_));
    if (!CheckDocumentHeader(info)) {
      return Fail(error_, header_whole ? "The document was not written by this program or by a version it can read."
                                       : EndsBeforeContent("header"));
    }
    // A header cut short behind its creator and version still names its writer: the document ends
    // there, and what it holds (nothing more) opens as for any other cut.
    if (!header_whole) return EndedEarly("everything after its header is missing");
    ReadWhole("its header", DocumentPart::Header);
    return std::nullopt;
  }

  Step ReadDeviceList() {
    if (!object_.FindField(DocumentField::Devices)) {
      if (TffEndedEarly(object_)) return CutAfter();
      return std::nullopt;
    }
    if (!ReadDevices(document_, object_, error_)) {
      if (TffEndedEarly(object_)) return EndedEarly("a device and " + std::string(kRestMissing));
      return false;
    }
    last_part_ = "devices";
    ReadWhole("its devices", DocumentPart::Devices);
    return std::nullopt;
  }

  Step ReadMeasurements() {
    if (!object_.FindField(DocumentField::Measurements)) {
      if (TffEndedEarly(object_)) return CutAfter();
      return std::nullopt;
    }
    uint32_t count = 0;
    uint32_t number = 0;  // of the measurement being read, 1-based
    MeasurementReading reading;
    uint32_t rows_kept = 0;  // of the measurement the cut fell in
    const bool ok = ReadRecordArray(
        object_, kMeasurementElementMemory,
        [&](uint32_t n) {
          count = n;
          return true;
        },
        [&](uint32_t i) {
          number = i + 1;
          TreeNode* node = document_.AddMeasurement(0);
          if (node && ReadMeasurementBlock(object_, document_, node, &reading)) {
            NoteOddBlock(number, *document_.GetMeasurement(node));
            ReadWhole("M" + std::to_string(number), DocumentPart::Measurement);
            return true;
          }
          if (node && TffEndedEarly(object_)) {
            // A measurement whose samples are in stays, with the whole rows the file holds and
            // without the markers the cut broke off; one cut before its samples is dropped.
            if (reading.samples_in) {
              rows_kept = document_.GetMeasurement(node)->SampleCount;
              document_.UpdateSubtreeCaptions(node);
            } else {
              document_.DeleteNode(node);
            }
          }
          return false;
        });
    if (ok) {
      last_part_ = "measurements";
      return std::nullopt;
    }
    if (TffEndedEarly(object_)) return MeasurementsCut(number, count, reading, rows_kept);
    return MeasurementRefused(number, count, reading);
  }

  // The first measurement whose whole block holds bytes beyond its last whole row.
  void NoteOddBlock(uint32_t number, const tMeasurement& m) {
    const uint64_t row = m.RowSize();
    if (!odd_block_.empty() || row == 0 || m.Data.DataSize % row == 0) return;
    if (end_) end_->odd_measurement = number;
    const uint64_t beyond = m.Data.DataSize % row;
    odd_block_ = "Measurement " + Grouped(number) + "'s data block holds " + Grouped(beyond) + " byte" +
                 (beyond == 1 ? "" : "s") + " beyond its " + Grouped(m.Data.DataSize / row) +
                 " whole rows: its length may be what was damaged.";
  }

  // The file ends inside measurement number of count.
  bool MeasurementsCut(uint32_t number, uint32_t count, const MeasurementReading& reading, uint32_t rows_kept) {
    const std::string m = "M" + std::to_string(number);
    if (number == 0) {
      return EndedEarly("the measurements, the recording settings after them and any views and properties are "
                        "missing");
    }
    if (!reading.samples_in) {
      left_out_.Add(m + " is missing");
    } else if (reading.rows_written != 0) {
      left_out_.Add(m + ": " + Grouped(rows_kept) + " of " + Grouped(reading.rows_written) + " rows");
      if (end_ && reading.cut_among_rows) {
        end_->cut_measurement = number;
        end_->rows_kept = rows_kept;
      }
    } else {
      left_out_.Add(m + ": the rest of its record is missing");
    }
    left_out_.Add(MissingMeasurements(number + 1, count));
    // Every document holds its recording settings after the measurements; views and properties only
    // where it has some, which a cut file no longer tells.
    return EndedEarly("the recording settings after " + std::string(number < count ? "them" : "it") +
                      " and any views and properties are missing");
  }

  // Measurement number of count cannot be read: the refusal names what does not fit.
  bool MeasurementRefused(uint32_t number, uint32_t count, const MeasurementReading& reading) {
    if (reading.no_data_block || reading.rows_differ) {
      const tMeasurement* m = document_.GetMeasurement(document_.MeasurementsRoot()->Child(number - 1));
      return FailAfterOddBlock("The document is damaged: measurement " + Grouped(number) + " of " + Grouped(count) +
                               " counts " + Grouped(m->SampleCount) + " rows of " + Grouped(m->RowSize()) +
                               " bytes, but " +
                               (reading.no_data_block ? std::string("its record ends without their data block.")
                                                      : "its data block holds " + Grouped(reading.block_length) +
                                                            " bytes."));
    }
    if (reading.wide_signal != 0) {
      return Fail(error_, "The document is damaged: signal " + Grouped(reading.wide_signal) + " of measurement " +
                              Grouped(number) + " of " + Grouped(count) + " has the sample type " +
                              std::to_string(reading.wide_type) + ", whose values take " +
                              std::to_string(SampleTypeWidth(reading.wide_type)) + " bytes, but its place in a " +
                              "row holds " + std::to_string(reading.wide_size) + ".");
    }
    if (reading.no_header) {
      return FailAfterOddBlock("The document is damaged: measurement " + Grouped(number) + " of " + Grouped(count) +
                               " holds no header record, which every measurement has.");
    }
    return FailAfterOddBlock(TffReadOk(object_) ? "A measurement record of the document is incomplete."
                                                : DamagedText(object_));
  }

  Step ReadRecordingOptions() {
    if (!object_.FindField(DocumentField::RecordingOptions)) {
      if (TffEndedEarly(object_)) return CutAfter();
      return std::nullopt;
    }
    if (!ReadOnlineRecordingOptions(object_, document_.RecordingOptions)) {
      // The options not in the file keep their defaults.
      if (TffEndedEarly(object_)) {
        return EndedEarly("the recording settings and any views and properties after them are missing");
      }
      return DamagedLate("in its recording settings");
    }
    last_part_ = "recording settings";
    ReadWhole("its recording settings", DocumentPart::RecordingSettings);
    return std::nullopt;
  }

  Step ReadViews() {
    if (!object_.FindField(DocumentField::Views)) {
      if (TffEndedEarly(object_)) return CutAfter();
      return std::nullopt;
    }
    std::vector<tViewItem> views;
    size_t whole = 0;  // views read to their end
    uint32_t count = 0;
    const uint32_t count_at = object_.Tell();
    bool last_empty = false;  // the last view read is an empty record, which the writer never writes
    const bool ok = ReadRecordArray(
        object_, 0,
        [&](uint32_t n) {
          count = n;
          return true;
        },
        [&](uint32_t) {
          tViewItem* view = AppendCharged(object_, views);
          if (!view) return false;
          whole = views.size() - 1;
          const uint32_t start = object_.Tell();
          if (!ReadViewItem(object_, *view)) return false;
          last_empty = object_.Tell() == start && object_.pendingId == 0;
          whole = views.size();
          // The view ends with the end mark that follows its fields.
          if (end_) {
            end_->parts.push_back(
                {object_.Tell() + 1, "view " + std::to_string(whole) + " of " + std::to_string(count), DocumentPart::View,
                 start});
          }
          return true;
        });
    if (!ok && !TffEndedEarly(object_)) {
      return DamagedLate("in view " + std::to_string(whole + 1) + " of " + std::to_string(count));
    }
    if (ok && last_empty && object_.Remaining() == 0 && count != 0) {
      // The last view is the document's own end mark, read as an empty view: the count is one too
      // high, and the document whole without that view.
      views.pop_back();
      document_.Views = std::move(views);
      if (end_) {
        end_->damaged_count = "its view count at byte " + Grouped(count_at) + " says " + Grouped(count) + " where " +
                              Grouped(count - 1) + " view" + (count == 2 ? " follows" : "s follow") +
                              ": the document's end mark was read as one more";
      }
      CorrectMeasurementYears(document_);
      return true;
    }
    views.resize(whole);
    document_.Views = std::move(views);
    if (!ok) return EndedEarly(MissingViews(static_cast<uint32_t>(whole) + 1, count));
    last_part_ = "views";
    return std::nullopt;
  }

  // What is missing of count views when the file ends inside view first.
  static std::string MissingViews(uint32_t first, uint32_t count) {
    if (count == 0) return "the views are missing";
    if (first > count) return "everything after its " + Grouped(count) + " views is missing";
    if (first == count) return "view " + std::to_string(first) + " of " + std::to_string(count) + " is missing";
    return "views " + std::to_string(first) + " to " + std::to_string(count) + " of " + std::to_string(count) +
           " are missing";
  }

  // Properties read before the end of the file stay. Where only the document's end mark is left,
  // a cut or a changed last byte is told as such.
  Step ReadProperties() {
    const uint32_t before_properties = object_.Tell();
    const bool properties_read =
        ReadPropertyMap(object_, DocumentField::Properties, document_.Properties, FieldShapeRule::kStrict,
                        [&](const std::string& key, uint32_t value_at) {
                          // The entry ends with the end mark that follows its fields.
                          if (end_) {
                            end_->parts.push_back(
                                {object_.Tell() + 1, "the property \"" + key + "\"", DocumentPart::Property});
                            end_->last_key = key;
                            end_->last_value_at = value_at;
                          }
                        });
    const uint32_t before_end_mark = object_.Tell();
    const bool properties_present = properties_read && before_end_mark != before_properties;
    if (properties_read && LeaveRecord(object_)) return std::nullopt;
    const uint32_t mark = properties_present ? before_end_mark : before_properties;
    if (end_ && mark + 1 == file_size_) {
      unsigned char last = 0;
      std::ifstream in(object_.name, std::ios::binary);
      in.seekg(mark);
      // Where no properties were read, a last byte that is their field id is a cut right behind it.
      if (in.read(reinterpret_cast<char*>(&last), 1) && last != 0 &&
          (properties_present || last != DocumentField::Properties)) {
        end_->damaged_count = "its last byte (byte " + Grouped(mark) + "), which ends every document, reads " +
                              std::to_string(last) + " instead of 0";
        CorrectMeasurementYears(document_);
        return true;
      }
    }
    if (TffEndedEarly(object_)) {
      if (!properties_read) return EndedEarly("some of the document's properties are missing");
      if (properties_present) last_part_ = "properties";
      return CutAfter();
    }
    if (properties_present || !properties_read) return DamagedLate("in its properties");
    return DamagedLate("after its " + std::string(last_part_));
  }

  // Nothing follows the document's records in a whole file: bytes after them mean that a count or
  // length before made the records end too soon, and whatever those bytes hold was not read.
  bool Finish() {
    if (!object_.AtEnd() && end_) {
      end_->bytes_after = true;
      end_->records_end = object_.Tell();
      end_->odd_block = odd_block_;
    } else if (!object_.AtEnd()) {
      const uint64_t size = object_.Tell() + uint64_t{object_.Remaining()};
      return Fail(error_, "The document is damaged: its records end at byte " + Grouped(object_.Tell()) +
                              ", but the file holds " + Grouped(size) +
                              " bytes; a count or length in it does not fit the rest of the file.");
    }
    CorrectMeasurementYears(document_);
    return true;
  }

  static constexpr char kRestMissing[] = "whatever the file held after it is missing";

  Document& document_;
  TffObject& object_;
  std::string* const error_;
  DocumentEnd* const end_;
  const uint64_t file_size_;
  LeftOut left_out_;
  const char* last_part_ = "header";  // the last part read whole
  std::string odd_block_;             // the sentence of NoteOddBlock, empty while none
};

bool ReadDocumentContent(Document& document, TffObject& object, std::string* error, DocumentEnd* end = nullptr) {
  return DocumentContentReader(document, object, error, end).Read();
}

// ---- converters -------------------------------------------------------------------------------

// Runs a converter with the source and destination names. False when it cannot be started.
bool RunConverter(const std::string& program, const std::vector<std::string>& arguments, int& exit_code) {
  return RunProgram(JoinPath(ConverterDirectory(), program), arguments, exit_code);
}

// The converters are programs of their own, which the suite does not bring: the reason says where one
// is looked for.
std::string NotStartedText(const std::string& program) {
  return "The converter \"" + program + "\" cannot be started: it is an outside program, not part of this suite, " +
         "looked for as \"" + JoinPath(ConverterDirectory(), program) + "\".";
}

// A fresh empty temporary file; a second attempt is made when the first gives no name.
bool MakeTemporary(tTemporaryFileName& file) {
  if (!file.GetName().empty()) return true;
  file.CreateName(false);
  return !file.GetName().empty();
}

// Reads the converted document; on success it stays on disk as the document's temporary file.
bool LoadConverted(Document& document, tTemporaryFileName& converted, std::string* error, DocumentOpening* opening) {
  if (!LoadKrxFile(document, converted.GetName(), error, opening)) return false;
  converted.SetKeep(true);
  document.TemporaryFileName = converted.GetName();
  document.Untitled = true;
  return true;
}

// Converts source with a converter that answers 0 for a document, then reads the result.
bool ConvertAndLoad(Document& document, const char* program, const std::string& source, std::string* error,
                    DocumentOpening* opening) {
  tTemporaryFileName converted;
  if (!MakeTemporary(converted)) return Fail(error, "No temporary file can be created for the conversion.");
  int code = -1;
  if (!RunConverter(program, {source, converted.GetName()}, code))
    return Fail(error, NotStartedText(program));
  if (code != 0) return Fail(error, std::string("The converter \"") + program + "\" failed with code " +
                                        std::to_string(code) + ".");
  return LoadConverted(document, converted, error, opening);
}

bool ImportArchive(Document& document, const std::string& source, std::string* error, DocumentOpening* opening) {
  tTemporaryFileName unpacked;
  if (!MakeTemporary(unpacked)) return Fail(error, "No temporary file can be created for the conversion.");
  int code = -1;
  if (!RunConverter("kra", {"-x", source, unpacked.GetName()}, code))
    return Fail(error, NotStartedText("kra"));
  switch (code) {
    case ConverterExit::Document:
      return LoadConverted(document, unpacked, error, opening);
    case ConverterExit::Curves:
      return ConvertAndLoad(document, "xy2krx", unpacked.GetName(), error, opening);
    case ConverterExit::Sound:
      return ConvertAndLoad(document, "wav2krx", unpacked.GetName(), error, opening);
    default:
      return Fail(error, "The converter \"kra\" failed with code " + std::to_string(code) + ".");
  }
}

}  // namespace

std::string SetConverterDirectory(std::string directory) {
  std::string previous = std::move(ConverterDirectoryStore());
  ConverterDirectoryStore() = std::move(directory);
  return previous;
}

std::string ConverterDirectory() {
  const std::string& directory = ConverterDirectoryStore();
  return directory.empty() ? ProgramDirectory() : directory;
}

DocumentHooks SetDocumentHooks(DocumentHooks hooks) {
  DocumentHooks previous = std::move(Hooks());
  Hooks() = std::move(hooks);
  return previous;
}

// ---- opening ----------------------------------------------------------------------------------

bool ReadDocumentData(Document& document, TffObject& object, std::string* error) {
  try {
    return ReadDocumentContent(document, object, error);
  } catch (const std::bad_alloc&) {
    return Fail(error, "The document is damaged: it asks for more memory than there is.");
  }
}

namespace {

// Why a document file did not open, as a sentence.
std::string OpenFailure(const std::string& file_name) {
  const std::string why = WhyFileIsUnreadable(file_name);
  if (!why.empty()) return "The file " + why + ".";
  std::error_code ec;
  if (std::filesystem::file_size(file_name, ec) > kTffInvalidNumber)
    return "The file is larger than a document can be (4 GiB).";
  return "The file cannot be opened.";
}

bool ReadDocumentUpToEnd(Document& document, TffObject& object, std::string* error, DocumentEnd& end) {
  try {
    return ReadDocumentContent(document, object, error, &end);
  } catch (const std::bad_alloc&) {
    return Fail(error, "The document is damaged: it asks for more memory than there is.");
  }
}

// Empties a document that a first reading filled, for a second one.
void ClearReadDocument(Document& document) {
  document.DeleteNode(document.MeasurementsRoot());
  document.DeleteNode(document.DevicesRoot());
  document.Views.clear();
  document.Properties.clear();
  document.RecordingOptions = OnlineRecordingOptions;
  document.LeftInFile.clear();
  document.LeftInFileEnd = Document::FileEnd::Early;
}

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
    numbers.push_back(Grouped(more) + " values more");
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
// consequence). Where the part to keep ends, with what the file holds from there on that is left
// out; none when nothing but the header and devices reads whole before the damage.
struct PartBeforeDamage {
  uint32_t end = 0;
  std::string left_out;
};

std::optional<PartBeforeDamage> PartBeforeDamageOf(const DocumentEnd& first) {
  const DocumentEnd::Part* kept = nullptr;
  uint32_t measurements = 0;
  for (const DocumentEnd::Part& part : first.parts) {
    if (part.kind == DocumentPart::Measurement && first.odd_measurement != 0 && ++measurements >= first.odd_measurement)
      break;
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
  // A measurement's part ends before the end mark of its record, which the array's reading takes
  // after it.
  const uint32_t end = kept->end + (kept->kind == DocumentPart::Measurement ? 1 : 0);
  return PartBeforeDamage{end, "everything the file holds from byte " + Grouped(end) + " on: " + left_out};
}

// Reads again what of a damaged document reads whole before the damage (PartBeforeDamageOf): the
// file read as if it ended there. True when that part opens; LeftInFile then says what was left out.
bool ReadBeforeDamage(Document& document, TffObject& object, const std::string& file_name, const DocumentEnd& first) {
  const std::optional<PartBeforeDamage> part = PartBeforeDamageOf(first);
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
    if (!ReadBeforeDamage(document, object, file_name, first)) return Fail(error, damage);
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
    document.LeftInFile = "from byte " + Grouped(zeros_from) + " on the file holds only zero bytes, read as the end of " +
                          where + "; if its end was never written, whatever the document held from there on is missing";
  } else if (ok && end.bytes_after && zeros_from >= end.records_end &&
             DocumentRecordsWholeTo(file_name, end.records_end)) {
    // A whole document, whoever wrote it, followed by bytes that are no part of it (a longer file
    // written over without being shortened, padding added on the way): everything opens, and the
    // user hears of the bytes, which a save over the file would drop.
    ending = Document::FileEnd::BytesAfter;
    const uint64_t after = size - end.records_end;
    const bool zeros = zeros_from <= end.records_end;
    document.LeftInFile = "the " + Grouped(after) + (zeros ? " zero" : "") + " byte" + (after == 1 ? "" : "s") +
                          " after the document's end, from byte " + Grouped(end.records_end) + " on";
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
    document.LeftInFile = "from byte " + Grouped(zeros_from) + " on the file holds only zero bytes, read as " + named +
                          "; if the document's end was never written, " +
                          (values.size() == 1 ? "that value" : "those values") + " may be zeros a crash left";
  } else if ((!ok || end.bytes_after || values_from_zeros) && !reached_file_end &&
             object.error != kTffErrorTooLarge) {
    // Not whole, and not cut short, or whole only with values taken from the zeros that end the
    // file: a file whose end is zero bytes, as a crash leaves one whose end was never written, is
    // read as cut where the zeros begin. Anything else is damage.
    const std::string damage =
        !ok ? first_error
            : "The document is damaged: its records end at byte " + Grouped(end.records_end) + ", but the file holds " +
                  Grouped(size) + " bytes; a count or length in it does not fit the rest of the file." +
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
        return Fail(error, "The document cannot be opened: from byte " + Grouped(zeros_from) +
                               " on the file holds only zero bytes (its end was never written), and nothing of " +
                               "the document before them can be opened.");
      }
      return open_before_damage(damage, first_end);
    }
    ended_early = true;
    ending = Document::FileEnd::Zeros;
    std::string where = "from byte " + Grouped(zeros_from) + " on";
    if (end.cut_measurement != 0)
      where += ", in row " + Grouped(uint64_t{end.rows_kept} + 1) + " of M" + std::to_string(end.cut_measurement) + ",";
    document.LeftInFile = where + " the file holds only zero bytes; " + document.LeftInFile;
  } else if (!ok) {
    return open_before_damage(first_error, end);
  } else if (end.bytes_after) {
    return open_before_damage("The document is damaged: its records end at byte " + Grouped(end.records_end) +
                                  ", but the file holds " + Grouped(size) +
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

bool LoadFromFile(Document& document, const std::string& file_name, std::string* error, DocumentOpening* opening) {
  if (HasExtension(file_name, ".krx")) return LoadKrxFile(document, file_name, error, opening);
  return ImportForeignFile(document, file_name, ForeignFileKind::FromExtension, error, opening);
}

bool ImportForeignFile(Document& document, const std::string& file_name, int kind, std::string* error,
                       DocumentOpening* opening) {
  if (kind == ForeignFileKind::FromExtension) {
    if (HasExtension(file_name, ".kra")) {
      kind = ForeignFileKind::Archive;
    } else if (HasExtension(file_name, ".xy")) {
      kind = ForeignFileKind::Curves;
    } else if (HasExtension(file_name, ".wav")) {
      kind = ForeignFileKind::Sound;
    } else {
      return LoadKrxFile(document, file_name, error, opening);
    }
  }
  const std::string source = AbsolutePath(file_name);
  // A converter given a file it cannot read would only report its exit code.
  if (const std::string why = WhyFileIsUnreadable(source); !why.empty()) return Fail(error, "The file " + why + ".");
  switch (kind) {
    case ForeignFileKind::Archive:
      return ImportArchive(document, source, error, opening);
    case ForeignFileKind::Curves:
      return ConvertAndLoad(document, "xy2krx", source, error, opening);
    case ForeignFileKind::Sound:
      return ConvertAndLoad(document, "wav2krx", source, error, opening);
    default:
      return Fail(error, "Unknown kind of file to import.");
  }
}

bool CorrectMeasurementYears(Document& document) {
  bool changed = false;
  for (tMeasurementNode* m : Measurements(document)) {
    if (CorrectMeasurementYear(m->SetupTime, m->SavedTime, m->StartTime, m->TimeStamps,
                               [](tMeasTimeStamp& stamp) -> double& { return stamp.Time; }))
      changed = true;
  }
  if (changed) document.Modified = 1;
  return changed;
}

}  // namespace qv
