#include "model/document/document_reading.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>

#include "model/document/document_damage.h"
#include "model/document/document_file.h"
#include "model/document/document_file_internal.h"
#include "model/document/document_format.h"
#include "model/document/measurement_records.h"
#include "model/document/view_records.h"
#include "model/measurement/double_sample.h"
#include "model/measurement/measurement.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace qv {

namespace detail {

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

}  // namespace detail

namespace {

using detail::DocumentEnd;
using detail::DocumentPart;
using detail::Fail;
using detail::Hooks;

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

}  // namespace

bool ReadDocumentData(Document& document, TffObject& object, std::string* error) {
  try {
    return ReadDocumentContent(document, object, error);
  } catch (const std::bad_alloc&) {
    return Fail(error, "The document is damaged: it asks for more memory than there is.");
  }
}

namespace detail {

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

void ClearReadDocument(Document& document) {
  document.DeleteNode(document.MeasurementsRoot());
  document.DeleteNode(document.DevicesRoot());
  document.Views.clear();
  document.Properties.clear();
  document.RecordingOptions = OnlineRecordingOptions;
  document.LeftInFile.clear();
  document.LeftInFileEnd = Document::FileEnd::Early;
}

}  // namespace detail

}  // namespace qv
