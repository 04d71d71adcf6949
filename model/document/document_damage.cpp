#include "model/document/document_damage.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "model/document/document_format.h"
#include "model/document/measurement_fields.h"
#include "model/document/view_item.h"
#include "model/tff/tagged_file_walk.h"
#include "platform/byte_order.h"

namespace qv {

namespace {

// Numbers tried before the place where the walk of the damaged file went wrong: the nearest ones
// with a wide range of values (a text length raised by some bytes makes the walk fail soon after
// it), further ones one or two off, and at most this many walks in all.
constexpr size_t kNearPlaces = 24;
constexpr uint32_t kNearLengthBelow = 48;
constexpr size_t kFarPlaces = 200;
constexpr size_t kMostWalks = 6000;
// And at most this many bytes of records walked in all: a document of many records (long time-stamp
// lists) is tried at fewer places.
constexpr uint64_t kMostBytesWalked = uint64_t{48} << 20;

std::string Counted(uint64_t n, const std::string& one, const std::string& many) {
  return GroupedThousands(n) + " " + (n == 1 ? one : many);
}

// Whether path begins with the given field ids (elements not compared).
bool Under(const TffWalkPath& path, std::initializer_list<uint32_t> fields) {
  if (path.size() < fields.size()) return false;
  size_t i = 0;
  for (uint32_t field : fields) {
    if (path[i++].field != field) return false;
  }
  return true;
}

// Walks a document checking what its schema cannot: each measurement's data block holds the rows
// its header counts (a count or length mended to a wrong value would put other bytes there), as the
// program's reader checks it. Notes the counts and lengths met, and the names that a sentence about
// a place uses.
class DocumentWalkCheck : public TffWalkVisitor {
 public:
  struct Place {
    TffWalkNumber number;
    TffWalkPath path;
  };
  struct Measurement {
    std::string name;
    uint32_t rows = 0;
    uint32_t row_size = 0;
    std::map<uint32_t, std::string> signals;
  };

  // note_places: note the counts and lengths met and where the root's elements begin. required:
  // refuse records that lack a field the format always writes.
  explicit DocumentWalkCheck(bool note_places, bool required = false)
      : note_places_(note_places), required_(required) {}

  void FixedValue(const TffWalkPath&, uint32_t, uint64_t) override { pending_text_ = false; }

  void Field(const TffWalkPath& path) override {
    pending_text_ = true;
    if (!required_ || path.empty() || path.back().field > 63) return;
    present_[TffWalkPath(path.begin(), path.end() - 1)] |= uint64_t{1} << path.back().field;
  }

  // Whether the records that the walk left unchecked (the root record, the header, the recording
  // settings) hold the fields the format always writes.
  bool Finish() {
    if (!required_) return true;
    for (const auto& [record, fields] : present_) {
      if (!record.empty() && !HasRequired(record, fields)) return false;
    }
    // A walk begun at an element of a root field saw none of the root's fields before it.
    const uint64_t seen = resumed_field_ == 0 ? ~uint64_t{0} : ~((uint64_t{2} << resumed_field_) - 1);
    const uint64_t required = Required({}) & seen;
    return (present_[{}] & required) == required;
  }
  // The walk begins at an element of the root's field: fields up to it are not met.
  void Resume(const TffWalkResume* resume) { resumed_field_ = resume ? resume->field : 0; }

  void RootElementStart(const TffWalkPath& path, uint64_t position, uint32_t count) override {
    if (note_places_) starts.push_back({position, path[0].field, path[0].element, count});
  }

  void Number(const TffWalkNumber& number, const TffWalkPath& path) override {
    if (number.kind == TffWalkNumber::kLength) last_length_at_ = number.at;
    if (note_places_ && number.kind != TffWalkNumber::kBlockLength) places.push_back({number, path});
    if (number.kind == TffWalkNumber::kBlockLength && path.size() == 2 && Under(path, {DocumentField::Measurements,
                                                                                         MeasurementField::Data})) {
      has_block_ = true;
      block_ = number.value;
    }
  }

  void Value(const TffWalkPath& path, const unsigned char* bytes, uint32_t size) override {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    if (pending_text_ && OddText(path, text)) {
      ++odd_texts;
      first_odd_text_at = std::min(first_odd_text_at, last_length_at_);
    }
    pending_text_ = false;
    namespace H = MeasurementHeaderField;
    if (path.size() == 3 && Under(path, {DocumentField::Measurements, MeasurementField::Header})) {
      const uint32_t field = path[2].field;
      if (field == H::SampleCount && size == 4) current_.rows = LoadLE32(bytes);
      if (field == H::NoDataBlock && size == 1) no_data_block_ = bytes[0] != 0;
      if (field == H::Name) current_.name = text;
    } else if (path.size() == 3 && Under(path, {DocumentField::Measurements, MeasurementField::Signals})) {
      if (path[2].field == SignalField::SampleSize && size == 1) signal_size_ = bytes[0];
      if (path[2].field == SignalField::Name) current_.signals[path[1].element] = text;
    } else if (path.size() == 2 && Under(path, {DocumentField::Views, 1})) {
      views[path[0].element] = text;
    } else if (path.size() == 2 && Under(path, {DocumentField::Properties, 1})) {
      properties[path[0].element] = text;
    }
  }

  bool ElementEnd(const TffWalkPath& path) override {
    element_failed = !ElementWhole(path);
    return !element_failed;
  }

  // Whether the element of an array of records at path holds the fields it always holds, and a
  // measurement the rows it counts.
  bool ElementWhole(const TffWalkPath& path) {
    if (required_ && !ElementHasRequired(path)) return false;
    if (path.size() == 2 && Under(path, {DocumentField::Measurements, MeasurementField::Signals})) {
      current_.row_size += signal_size_;
      signal_size_ = 0;
      return true;
    }
    if (path.size() != 1 || path[0].field != DocumentField::Measurements) return true;
    const uint64_t row = current_.row_size;
    bool fits = true;
    if (row != 0 && current_.rows != 0 && !no_data_block_) fits = has_block_ && block_ / row == current_.rows;
    measurements.push_back(std::move(current_));
    current_ = Measurement{};
    has_block_ = no_data_block_ = false;
    block_ = 0;
    return fits;
  }

  // An element of an array of records failed its check where the walk stopped.
  bool element_failed = false;
  // Texts read with control characters in them (but tabs and line ends), which no text the program
  // writes holds: a mending that reads the bytes of ids or values as a text's has more of them.
  size_t odd_texts = 0;
  // Where the length of the first such text stands; UINT64_MAX for none.
  uint64_t first_odd_text_at = UINT64_MAX;
  std::vector<Place> places;
  // Where each element of the root's arrays begins, in file order.
  std::vector<TffWalkResume> starts;
  std::vector<Measurement> measurements;
  std::map<uint32_t, std::string> views;
  std::map<uint32_t, std::string> properties;

 private:
  // The field ids 1 to 63 that a record of the kind at path (its field ids from the root, elements
  // left aside) always holds as this program writes it; device records, which their drivers
  // describe, and records whose every field is optional require none.
  static uint64_t Required(const TffWalkPath& path) {
    const auto ids = [](uint32_t first, uint32_t last) {
      uint64_t bits = 0;
      for (uint32_t id = first; id <= last; ++id) bits |= uint64_t{1} << id;
      return bits;
    };
    namespace H = MeasurementHeaderField;
    std::vector<uint32_t> kind;
    for (const TffWalkFrame& frame : path) kind.push_back(frame.field);
    using K = std::vector<uint32_t>;
    constexpr uint32_t M = DocumentField::Measurements;
    if (kind.empty()) return ids(DocumentField::Header, DocumentField::Header) |
                             ids(DocumentField::RecordingOptions, DocumentField::RecordingOptions);
    if (kind == K{DocumentField::Header}) return ids(1, 4);
    if (kind == K{M}) return ids(MeasurementField::Header, MeasurementField::Header);
    if (kind == K{M, MeasurementField::Header})
      return ids(H::Name, H::HeaderValue12) | ids(H::HeaderByte18, H::StartTime);
    if (kind == K{M, MeasurementField::Header, H::TimeStamps}) return ids(1, 1);
    if (kind == K{M, MeasurementField::Signals}) return ids(SignalField::Name, SignalField::Kind);
    if (kind == K{M, MeasurementField::Markers}) return ids(1, 5);
    if (kind == K{DocumentField::RecordingOptions}) return ids(1, 14);
    if (kind == K{DocumentField::Views}) return ids(1, 1) | ids(4, 4);
    if (kind == K{DocumentField::Views, 2, 1}) return ids(1, 28);
    // Property records: the document's, a measurement's, a signal's.
    if (kind == K{DocumentField::Properties} || kind == K{M, MeasurementField::Header, H::Properties} ||
        kind == K{M, MeasurementField::Signals, SignalField::Properties})
      return ids(1, 1);
    return 0;
  }
  static bool HasRequired(const TffWalkPath& record, uint64_t fields) {
    const uint64_t required = Required(record);
    return (fields & required) == required;
  }
  // At the end of an element of an array of records: the element and the records inside it that
  // are no elements themselves (a measurement's header) hold their fields; their notes go.
  bool ElementHasRequired(const TffWalkPath& element) {
    bool whole = true;
    bool met = false;  // the element holds any field
    for (auto at = present_.lower_bound(element); at != present_.end();) {
      const TffWalkPath& record = at->first;
      if (record.size() < element.size() || !std::equal(element.begin(), element.end(), record.begin(), SameFrame))
        break;
      met = met || record.size() == element.size();
      whole = whole && HasRequired(record, at->second);
      at = present_.erase(at);
    }
    return whole && (met || HasRequired(element, 0));
  }
  static bool SameFrame(const TffWalkFrame& a, const TffWalkFrame& b) {
    return a.field == b.field && a.element == b.element;
  }
  struct PathOrder {
    bool operator()(const TffWalkPath& a, const TffWalkPath& b) const {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                          [](const TffWalkFrame& x, const TffWalkFrame& y) {
                                            return x.field != y.field ? x.field < y.field : x.element < y.element;
                                          });
    }
  };

  // A text of the records the program writes (not a device's, nor a view's chart state, which is
  // bytes) with a control character in it.
  static bool OddText(const TffWalkPath& path, const std::string& text) {
    if (path.empty() || path[0].field == DocumentField::Devices) return false;
    if (path.size() == 3 && path[0].field == DocumentField::Views && path[1].field == 4) return false;
    return std::any_of(text.begin(), text.end(), [](char c) {
      const auto b = static_cast<unsigned char>(c);
      return (b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F;
    });
  }

  const bool note_places_;
  const bool required_;
  bool pending_text_ = false;  // a field began whose value may be a text
  uint64_t last_length_at_ = 0;  // where the last length met stands
  uint32_t resumed_field_ = 0;
  // The fields met in each record whose end the walk has not yet judged.
  std::map<TffWalkPath, uint64_t, PathOrder> present_;
  Measurement current_;
  uint32_t signal_size_ = 0;
  bool has_block_ = false;
  bool no_data_block_ = false;
  uint32_t block_ = 0;
};

// The values tried for a number: a count one or two off, a length near the walk's failure any
// value up to kNearLengthBelow below it and a few above (a text that swallowed or gave up bytes),
// else one or two off. Values the number's width cannot hold are left out.
std::vector<uint32_t> TriedValues(const DocumentWalkCheck::Place& place, bool near) {
  const TffWalkNumber& n = place.number;
  std::vector<int64_t> values;
  if (n.kind == TffWalkNumber::kLength && near) {
    for (int64_t d = 1; d <= kNearLengthBelow; ++d) values.push_back(int64_t{n.value} - d);
    for (int64_t d = 1; d <= 8; ++d) values.push_back(int64_t{n.value} + d);
  } else {
    values = {int64_t{n.value} - 1, int64_t{n.value} + 1, int64_t{n.value} - 2, int64_t{n.value} + 2};
  }
  const int64_t most = n.width == 1 ? 254 : n.width == 3 ? 65534 : int64_t{kTffInvalidNumber} - 1;
  std::vector<uint32_t> tried;
  for (int64_t v : values) {
    if (v >= 0 && v <= most) tried.push_back(static_cast<uint32_t>(v));
  }
  return tried;
}

std::string Quoted(const std::string& name) { return name.empty() ? std::string() : " (\"" + name + "\")"; }

// What a number at path is the count or length of, in words, with the names the mended walk read.
class PlaceWords {
 public:
  explicit PlaceWords(const DocumentWalkCheck& names) : names_(names) {}

  std::string Measurement(uint32_t i) const {
    return "measurement " + GroupedThousands(uint64_t{i} + 1) +
           Quoted(i < names_.measurements.size() ? names_.measurements[i].name : std::string());
  }
  std::string Signal(uint32_t m, uint32_t s) const {
    std::string name;
    if (m < names_.measurements.size()) {
      const auto found = names_.measurements[m].signals.find(s);
      if (found != names_.measurements[m].signals.end()) name = found->second;
    }
    return "signal " + GroupedThousands(uint64_t{s} + 1) + Quoted(name) + " of " + Measurement(m);
  }
  std::string View(uint32_t i) const {
    const auto found = names_.views.find(i);
    return "view " + GroupedThousands(uint64_t{i} + 1) +
           Quoted(found == names_.views.end() ? std::string() : found->second);
  }

  // "the document counts 2 measurements at byte 658, but holds 3"; empty for a count not named.
  std::string Count(const TffWalkPath& p, const std::string& at, uint32_t read, uint32_t fits) const {
    std::string owner, one, many;
    namespace H = MeasurementHeaderField;
    if (p.size() == 1) {
      owner = "the document";
      switch (p[0].field) {
        case DocumentField::Devices: one = "device", many = "devices"; break;
        case DocumentField::Measurements: one = "measurement", many = "measurements"; break;
        case DocumentField::Views: one = "view", many = "views"; break;
        case DocumentField::Properties: one = "property", many = "properties"; break;
        default: return std::string();
      }
    } else if (p.size() == 2 && p[0].field == DocumentField::Measurements) {
      owner = Measurement(p[0].element);
      if (p[1].field == MeasurementField::Signals) one = "signal", many = "signals";
      if (p[1].field == MeasurementField::Markers) one = "marker", many = "markers";
    } else if (p.size() == 3 && Under(p, {DocumentField::Measurements, MeasurementField::Header})) {
      owner = Measurement(p[0].element);
      if (p[2].field == H::TimeStamps) one = "time stamp", many = "time stamps";
      if (p[2].field == H::Properties) one = "property", many = "properties";
    } else if (p.size() == 3 && Under(p, {DocumentField::Measurements, MeasurementField::Signals})) {
      owner = Signal(p[0].element, p[1].element);
      if (p[2].field == SignalField::Properties) one = "property", many = "properties";
    } else if (p.size() == 2 && Under(p, {DocumentField::Views, 2})) {
      owner = View(p[0].element);
      one = "panel", many = "panels";
    } else if (p.size() == 3 && Under(p, {DocumentField::Views, 2, 1})) {
      owner = "panel " + GroupedThousands(uint64_t{p[1].element} + 1) + " of " + View(p[0].element);
      one = "slot", many = "slots";
    }
    if (one.empty()) return std::string();
    return owner + " counts " + Counted(read, one, many) + " " + at + ", but holds " + GroupedThousands(fits);
  }

  // "the unit text of signal 1 ("S1") of measurement 2 ("Run 2")"; empty for a text not named.
  std::string Text(const TffWalkPath& p) const {
    namespace H = MeasurementHeaderField;
    const uint32_t last = p.back().field;
    if (p.size() == 2 && p[0].field == DocumentField::Header) {
      if (last == 1) return "the program name in its header";
      if (last == 3) return "the maker's name in its header";
      if (last == 4) return "the text naming the writing program's version in its header";
      return std::string();
    }
    if (Under(p, {DocumentField::Measurements})) {
      const uint32_t m = p[0].element;
      if (p.size() == 3 && p[1].field == MeasurementField::Header) {
        switch (last) {
          case H::Name: return "the name of " + Measurement(m);
          case H::Comment: return "the comment of " + Measurement(m);
          case H::DeviceId: return "the device Id of " + Measurement(m);
          case H::DevicePort: return "the port text of " + Measurement(m);
          case H::SourceText: return "the source text of " + Measurement(m);
          default: return "a text in the header of " + Measurement(m);
        }
      }
      if (p.size() == 3 && p[1].field == MeasurementField::Signals) {
        const std::string signal = Signal(m, p[1].element);
        switch (last) {
          case SignalField::Name: return "the name of " + signal;
          case SignalField::Text2: return "the second name of " + signal;
          case SignalField::Unit: return "the unit text of " + signal;
          case SignalField::Unit2: return "the second unit text of " + signal;
          default: return "a text of " + signal;
        }
      }
      if (p.size() >= 3) return "a text in " + Measurement(m);
      return std::string();
    }
    if (Under(p, {DocumentField::Views})) {
      if (p.size() == 2 && last == 1) return "the name of " + View(p[0].element);
      if (p.size() == 3 && p[1].field == 4) return "the chart state of " + View(p[0].element);
      if (p.size() == 4 && p[1].field == 2) {
        const std::map<uint32_t, const char*> texts = {{5, "the signal name"}, {6, "the signal unit"},
                                                       {8, "the slot name"},   {9, "the slot unit"},
                                                       {21, "the range key"},  {28, "the axis title"}};
        const auto text = texts.find(last);
        return std::string(text == texts.end() ? "a text" : text->second) + " of slot " +
               GroupedThousands(uint64_t{p[2].element} + 1) + " of panel " +
               GroupedThousands(uint64_t{p[1].element} + 1) + " of " + View(p[0].element);
      }
      return std::string();
    }
    if (Under(p, {DocumentField::Properties}) && p.size() == 2) {
      const uint32_t i = p[0].element;
      const auto key = names_.properties.find(i);
      return std::string(last == 1 ? "the name" : "the text") + " of property " + GroupedThousands(uint64_t{i} + 1) +
             Quoted(key == names_.properties.end() ? std::string() : key->second);
    }
    return std::string();
  }

  // Where the damage lies in a measurement: the rows it holds, whole.
  std::string Rows(const TffWalkPath& p) const {
    if (p.size() < 2 || p[0].field != DocumentField::Measurements || p[0].element >= names_.measurements.size())
      return std::string();
    const DocumentWalkCheck::Measurement& m = names_.measurements[p[0].element];
    if (m.row_size == 0) return std::string();
    return "; the " + Counted(m.rows, "row", "rows") + " of " + Counted(m.row_size, "byte", "bytes") +
           " of measurement " + GroupedThousands(uint64_t{p[0].element} + 1) + " are whole";
  }

 private:
  const DocumentWalkCheck& names_;
};

// The last element of the root's arrays that begins before position: everything before it reads
// the same whatever is tried at position, so a walk trying it begins there. Null when none does.
const TffWalkResume* ResumeBefore(const std::vector<TffWalkResume>& starts, uint64_t position) {
  auto after = std::upper_bound(starts.begin(), starts.end(), position,
                                [](uint64_t at, const TffWalkResume& start) { return at < start.at; });
  return after == starts.begin() ? nullptr : &*(after - 1);
}

// Names the whole numbers and flags read from the zeros that end a file.
class ZeroValueNames : public TffWalkVisitor {
 public:
  explicit ZeroValueNames(uint64_t zeros_from) : zeros_from_(zeros_from) {}

  void FixedValue(const TffWalkPath& path, uint32_t type, uint64_t end) override {
    pending_ = type >= kTffUInt8 && type <= kTffInt64 && !path.empty() && path[0].field != DocumentField::Devices;
    end_ = end;
  }
  void Value(const TffWalkPath& path, const unsigned char* bytes, uint32_t size) override {
    if (path.size() == 2 && path[0].field == DocumentField::Views && path[1].field == 1)
      view_names_[path[0].element] = std::string(reinterpret_cast<const char*>(bytes), size);
    if (!pending_) return;
    pending_ = false;
    if (end_ < zeros_from_ + size) return;
    start_ = end_ - size;
    uint64_t value = 0;
    for (uint32_t i = 0; i < size; ++i) value |= uint64_t{bytes[i]} << (8 * i);
    names.push_back(Name(path) + " (" + GroupedThousands(value) + ")");
  }

  std::vector<std::string> names;

 private:
  std::string View(uint32_t i) const {
    const auto found = view_names_.find(i);
    return "view " + GroupedThousands(uint64_t{i} + 1) +
           (found == view_names_.end() || found->second.empty() ? std::string() : " (\"" + found->second + "\")");
  }
  std::string Name(const TffWalkPath& p) const {
    static const char* const kSettings[] = {"UseRingBuffer", "InterruptCurves", "UseMaxDuration", "MaxDuration",
                                            "UseMaxSize", "MaxSize", "ForceAsync", "UseDifferentSamplingRate",
                                            "SamplingRate", "UpdateSlots", "SlotRefreshRate", "UpdateCurves",
                                            "CurveDrawingRate", "BackgroundRefresh"};
    const uint32_t last = p.back().field;
    const std::string field = "field " + std::to_string(last) + " of ";
    if (p.size() == 2 && p[0].field == DocumentField::RecordingOptions && last >= 1 && last <= 14)
      return std::string("the recording setting \"") + kSettings[last - 1] + "\"";
    if (p[0].field == DocumentField::Views) {
      if (p.size() == 3 && p[1].field == 4) return field + "the chart state of " + View(p[0].element);
      if (p.size() == 4 && p[1].field == 2)
        return field + "slot " + GroupedThousands(uint64_t{p[2].element} + 1) + " of panel " +
               GroupedThousands(uint64_t{p[1].element} + 1) + " of " + View(p[0].element);
    }
    if (p[0].field == DocumentField::Measurements && p.size() == 3 && p[1].field == MeasurementField::Markers)
      return field + "marker " + GroupedThousands(uint64_t{p[1].element} + 1) + " of measurement " +
             GroupedThousands(uint64_t{p[0].element} + 1);
    return "the value at byte " + GroupedThousands(start_);
  }

  const uint64_t zeros_from_;
  bool pending_ = false;
  uint64_t end_ = 0;
  uint64_t start_ = 0;
  std::map<uint32_t, std::string> view_names_;
};

}  // namespace

std::vector<std::string> WholeNumbersInZeros(const std::string& file_name, uint64_t zeros_from) {
  TffFileWalk walk(file_name);
  if (!walk.Ok()) return {};
  ZeroValueNames names(zeros_from);
  uint64_t stopped = 0;
  walk.Walk(names, nullptr, stopped);
  return names.names;
}

std::string GroupedThousands(uint64_t n) {
  std::string digits = std::to_string(n);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

namespace {

// Walks the document file along its schema, checking the fields the format always writes and each
// measurement's rows; judge says what the walk found. False when the file cannot be walked.
template <typename Judge>
bool WalkChecked(const std::string& file_name, Judge judge) {
  TffFileWalk walk(file_name);
  if (!walk.Ok()) return false;
  DocumentWalkCheck check(false, true);
  uint64_t stopped = 0;
  walk.Walk(check, nullptr, stopped);
  return judge(walk, check, stopped);
}

}  // namespace

bool DocumentRecordsWholeTo(const std::string& file_name, uint64_t records_end) {
  return WalkChecked(file_name, [&](const TffFileWalk& walk, DocumentWalkCheck& check, uint64_t stopped) {
    return walk.RootClosed() && stopped == records_end && check.Finish();
  });
}

bool DocumentRecordsWholeBefore(const std::string& file_name, uint64_t end) {
  return WalkChecked(file_name, [&](const TffFileWalk&, const DocumentWalkCheck& check, uint64_t stopped) {
    // An element that fails its check stops the walk at its own end.
    return (check.element_failed ? stopped > end : stopped >= end) && check.first_odd_text_at >= end;
  });
}

std::optional<DamagedDocumentNumber> FindDamagedDocumentNumber(const std::string& file_name, uint32_t most_change) {
  TffFileWalk walk(file_name);
  if (!walk.Ok()) return std::nullopt;
  DocumentWalkCheck first(true);
  uint64_t stopped = 0;
  if (walk.Walk(first, nullptr, stopped)) return std::nullopt;
  // The numbers before the place where the walk went wrong, nearest first.
  std::vector<std::pair<const DocumentWalkCheck::Place*, bool>> tried;
  size_t seen = 0;
  for (auto place = first.places.rbegin(); place != first.places.rend(); ++place) {
    if (place->number.at >= stopped) continue;
    // Device records belong to their drivers' descriptions, which say what fits in them.
    if (!place->path.empty() && place->path[0].field == DocumentField::Devices) continue;
    ++seen;
    const bool near = seen <= kNearPlaces;
    if (seen <= kFarPlaces || place->number.kind == TffWalkNumber::kCount) tried.push_back({&*place, near});
  }
  // The mending that changes its number least: a text followed by empty texts also reads whole
  // when it swallows them, which changes its length more. Two mendings that change their numbers
  // equally leave open which number was damaged: none is named.
  const DocumentWalkCheck::Place* found = nullptr;
  uint32_t fits = 0;
  uint64_t least = UINT64_MAX;
  size_t least_odd = SIZE_MAX;  // texts with control characters in the mending found
  bool tie = false;
  size_t walks = 0;
  for (const auto& [place, near] : tried) {
    for (uint32_t value : TriedValues(*place, near)) {
      if (++walks > kMostWalks || walk.BytesWalked() > kMostBytesWalked) return std::nullopt;
      const uint64_t change = value > place->number.value ? value - place->number.value : place->number.value - value;
      if (change > least || change > most_change) continue;
      // A text made longer takes the bytes after it: only text, never the ids and binary values of
      // fields (an unknown field swallowed by the text before it is no mending).
      // A view's chart state is bytes of a length of its own, which any mending to it may take.
      const bool chart_state = place->path.size() == 3 && place->path[0].field == DocumentField::Views &&
                               place->path[1].field == 4 && place->path[2].field == 1 && value == tChartStateBytes::kSize;
      if (place->number.kind == TffWalkNumber::kLength && value > place->number.value && !chart_state &&
          !walk.Printable(uint64_t{place->number.at} + place->number.width + place->number.value, change))
        continue;
      TffWalkNumber mended = place->number;
      mended.value = value;
      DocumentWalkCheck check(false, true);
      uint64_t end = 0;
      const TffWalkResume* resume = ResumeBefore(first.starts, place->number.at);
      check.Resume(resume);
      if (!walk.Walk(check, &mended, end, resume) || !check.Finish()) continue;
      // Of two mendings that change their numbers equally, the one whose texts read as texts.
      if (change == least && check.odd_texts != least_odd) {
        if (check.odd_texts > least_odd) continue;
        tie = false;
      } else {
        tie = change == least;
      }
      least = change;
      least_odd = check.odd_texts;
      found = place;
      fits = value;
    }
  }
  if (!found || tie) return std::nullopt;
  DamagedDocumentNumber damaged;
  damaged.at = found->number.at;
  damaged.width = found->number.width;
  damaged.read = found->number.value;
  damaged.fits = fits;
  TffWalkNumber mended = found->number;
  mended.value = fits;
  DocumentWalkCheck names(false);
  uint64_t end = 0;
  walk.Walk(names, &mended, end);
  const PlaceWords words(names);
  const std::string at = "at byte " + GroupedThousands(damaged.at);
  if (found->number.kind == TffWalkNumber::kCount) {
    damaged.clause = words.Count(found->path, at, damaged.read, fits);
    if (damaged.clause.empty())
      damaged.clause = "the count " + at + " says " + GroupedThousands(damaged.read) + ", but the file holds " +
                       GroupedThousands(fits);
  } else {
    std::string text = words.Text(found->path);
    if (text.empty()) text = "a text";
    damaged.clause = "the length of " + text + ", " + at + ", says " + Counted(damaged.read, "byte", "bytes") +
                     " where the text takes " + GroupedThousands(fits);
  }
  damaged.clause += words.Rows(found->path);
  return damaged;
}

}  // namespace qv
