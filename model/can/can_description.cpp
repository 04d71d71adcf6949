#include "model/can/can_description.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "model/tff/file_header.h"
#include "model/tff/tagged_file.h"
#include "model/tff/typed_fields.h"
#include "platform/byte_order.h"
#include "platform/desktop_text.h"
#include "platform/safe_file.h"

namespace qv {

namespace {

// The format block of ".can" files with its length number: the document schema's user types
// 128 to 133 and a root of two fields, the header record and an open array of records whose field 6
// holds the node with its messages and their signals.
constexpr unsigned char kCanFormatBlock[78] = {
    0x4D, 0x80, 0x06, 0x02, 0x28, 0x03, 0x02, 0x21, 0x03, 0x04, 0x21, 0x01, 0x02, 0x21, 0x21, 0x01,
    0x03, 0x30, 0x30, 0x32, 0x01, 0x02, 0x21, 0x33, 0x13, 0x02, 0x13, 0x05, 0x80, 0x84, 0x80, 0x80,
    0x30, 0x02, 0x0B, 0x01, 0x06, 0x02, 0x13, 0x02, 0x13, 0x07, 0x80, 0x80, 0x84, 0x80, 0x80, 0x34,
    0x30, 0x02, 0x13, 0x02, 0x13, 0x07, 0x80, 0x80, 0x80, 0x30, 0x34, 0x30, 0x30, 0x02, 0x13, 0x0C,
    0x80, 0x80, 0x80, 0x30, 0x30, 0x30, 0x30, 0x83, 0x80, 0x81, 0x80, 0x34, 0xCC, 0x0E};

constexpr char kCanFileCreator[] = "KORAX";
constexpr char kCanFileCompany[] = "Quorvik Davidizizu GmbH";
// Version 1.0 revision 1 of the ".can" layout.
constexpr unsigned char kCanFileVersion[4] = {1, 0, 1, 0};

bool WriteText(TffObject& object, uint32_t id, const tSimpleString& text) {
  return object.WriteFieldString(id, text.text(), text.length());
}

bool WriteTwoDoubles(TffObject& object, uint32_t id, double first, double second) {
  unsigned char bytes[16];
  StoreLEDouble(bytes, first);
  StoreLEDouble(bytes + 8, second);
  return object.WriteField(id, bytes, sizeof bytes);
}

bool WriteVersion(TffObject& object, uint32_t id, const tCanDataVersion& version) {
  unsigned char bytes[4] = {version.Major, version.Minor, 0, 0};
  StoreLE16(bytes + 2, version.Revision);
  return object.WriteField(id, bytes, sizeof bytes);
}

// The field readers take each value as the schema types it and refuse one of another shape, as the
// document reader does: a damaged or foreign file fails instead of being read into wrong members.
bool ReadText(TffObject& object, tSimpleString& text) {
  std::string value;
  if (!ReadTextValue(object, value)) return false;
  text.Assign(value.data(), static_cast<uint32_t>(value.size()));
  return true;
}

bool ReadTwoDoubles(TffObject& object, double& first, double& second) {
  double values[2];
  if (!ReadDoubleValues(object, values, 2)) return false;
  first = values[0];
  second = values[1];
  return true;
}

bool ReadVersion(TffObject& object, tCanDataVersion& version) {
  unsigned char bytes[4];
  if (!ReadFixedValue(object, bytes, sizeof bytes)) return false;
  version.Major = bytes[0];
  version.Minor = bytes[1];
  version.Revision = LoadLE16(bytes + 2);
  return true;
}

// ---- the layout of a ".can" file -----------------------------------------------------------------

bool WriteCanFileBody(TffObject& object, const tCanData& data, const std::string& createdBy) {
  bool ok = object.WriteMagic() && object.WriteBytes(kCanFormatBlock, sizeof kCanFormatBlock);
  // Root field 1: the header.
  ok = ok && object.WriteNumber(1) && object.WriteFieldString(1, kCanFileCreator, sizeof kCanFileCreator - 1) &&
       object.WriteField(2, kCanFileVersion, sizeof kCanFileVersion) &&
       object.WriteFieldString(3, kCanFileCompany, sizeof kCanFileCompany - 1) &&
       object.WriteFieldString(4, createdBy.data(), static_cast<uint32_t>(createdBy.size())) &&
       object.WriteNumber(0);
  // Root field 2: one element holding field 6 with one entry: the node and its messages.
  ok = ok && object.WriteArrayHeader(2, 1) && object.WriteArrayHeader(6, 1) && object.WriteNumber(1) &&
       WriteCanDataDescription(object, data) &&
       object.WriteArrayHeader(2, static_cast<uint32_t>(data.Frames.size()));
  for (const tCanDataFrame& frame : data.Frames) {
    ok = ok && object.WriteNumber(1) && WriteCanDataFrameDescription(object, frame) &&
         object.WriteArrayHeader(2, static_cast<uint32_t>(frame.Signals.size()));
    for (const tCanDataChan& signal : frame.Signals) ok = ok && WriteCanDataChan(object, signal);
    ok = ok && object.WriteNumber(0);  // the message
  }
  // The entry, the element and the root.
  return ok && object.WriteNumber(0) && object.WriteNumber(0) && object.WriteNumber(0);
}

// Reads the message whose record has been entered. In a file cut inside it, frame keeps the fields
// of its description and the signals that were read whole before the cut (a cut signal is left
// out), and whole tells whether there was any.
bool ReadMessage(TffObject& object, tCanDataFrame& frame, bool& whole) {
  whole = false;
  if (object.FindField(1)) {
    int fields = 0;
    const bool read = EnterRecord(object) && ReadCanDataFrameDescription(object, frame, fields);
    whole = fields > 0;
    if (!(read && LeaveRecord(object))) return false;
  }
  if (object.FindField(2)) {
    // Signals are collected as they are read, so a damaged count costs no more than those there; one
    // cut inside its record (its closing 0 missing) is left out.
    std::vector<tCanDataChan> signals;
    size_t whole_signals = 0;
    const bool ok = ReadRecordArray(object, sizeof(tCanDataChan), [&](uint32_t) {
      whole_signals = signals.size();
      signals.emplace_back();
      return ReadCanDataChan(object, signals.back());
    });
    if (ok) whole_signals = signals.size();
    signals.erase(signals.begin() + static_cast<std::ptrdiff_t>(whole_signals), signals.end());
    frame.Signals.SetMoved(signals.begin(), signals.end());
    whole = whole || whole_signals > 0;
    return ok;
  }
  // The writers always store the signal list, empty or not; a message without one is foreign.
  return false;
}

// Reads the node and its messages from the entry record that has been entered. A file cut short
// reads as if its open records ended at the cut: what was read whole before it stays (the fields
// of the node's description, the messages with the fields and signals they hold whole), a value
// cut in two is left out.
bool ReadNode(TffObject& object, tCanData& data) {
  if (object.FindField(1)) {
    tCanDataDescription description = data;
    const bool read = EnterRecord(object) && ReadCanDataDescription(object, description) && LeaveRecord(object);
    if (read || TffEndedEarly(object)) static_cast<tCanDataDescription&>(data) = description;
    if (!read) return false;
  }
  // Likewise the message list of a node.
  if (!object.FindField(2)) return false;
  std::vector<tCanDataFrame> frames;
  size_t closed = 0;  // messages whose record ended where it should
  bool whole = false;  // the last message read holds anything read whole
  const bool ok = ReadRecordArray(object, sizeof(tCanDataFrame), [&](uint32_t i) {
    closed = i;
    frames.emplace_back();
    return ReadMessage(object, frames.back(), whole);
  });
  if (ok || (TffEndedEarly(object) && whole)) closed = frames.size();
  frames.resize(closed);
  data.Frames.SetMoved(frames.begin(), frames.end());
  return ok;
}

// Walks the array of records at the cursor, reading element `wanted` with read and stepping over
// every other one, so that the file is read to the array's end and must line up there. found tells
// whether the array had that element.
template <typename Read>
bool ReadOneElement(TffObject& object, uint32_t wanted, bool& found, Read read) {
  found = false;
  return ReadRecordArray(
      object, 0,
      [&](uint32_t count) {
        found = wanted < count;
        return found;
      },
      [&](uint32_t i) { return i != wanted || read(); });
}

// Why the file cannot be read, or null. A file cut short reads as if its open records ended there:
// ended_early is set and data hold what was read whole before the cut.
const char* ReadCanFileBody(TffObject& object, tCanData& data, TffInfo& header, bool& has_header, uint32_t element,
                            uint32_t entry, bool& ended_early) {
  if (!object.CheckMagic()) return "not a tagged file";
  if (!object.ReadFormat()) return "its format block is damaged";
  if (!EnterRecord(object)) return "it has an unexpected layout";
  const auto cut = [&] {
    ended_early = TffEndedEarly(object);
    return ended_early;
  };
  has_header = object.FindField(1);
  if (has_header && !header.Read(object)) return cut() ? nullptr : "its header is damaged";
  if (!object.FindField(2)) {
    if (cut()) return nullptr;
    return TffReadOk(object) ? "it holds no CAN description" : TffRefusalReason(object);
  }
  bool found_element = false, found_entry = false;
  const bool ok = ReadOneElement(object, element, found_element, [&] {
    if (!object.FindField(6)) return false;
    return ReadOneElement(object, entry, found_entry, [&] { return ReadNode(object, data); });
  });
  const bool left = ok && LeaveRecord(object);
  if (cut()) return nullptr;
  if (left) {
    // The writers put nothing after the root; bytes there mean that records did not line up.
    return object.AtEnd() ? nullptr : "it is damaged: bytes follow the end of its records";
  }
  if (TffReadOk(object) && !(found_element && found_entry)) return "it holds no CAN description";
  return TffRefusalReason(object);
}

}  // namespace

void tCanDataChan::GetScalePoints(double& raw0, double& value0, double& raw1, double& value1) const {
  switch (Format) {
    case 0:
      raw0 = 0.0, value0 = Offset, raw1 = 1.0, value1 = Offset + Factor;
      break;
    case 1:
    case 2:
    case 3:
      raw0 = 32768.0, value0 = Offset, raw1 = 32769.0, value1 = Offset + Factor;
      break;
    default:
      raw0 = 0.0, value0 = 0.0, raw1 = 1.0, value1 = 1.0;
      break;
  }
}

const tCanDataFrame* FindCanDataFrame(const tCanData& data, const tSimpleString& name) {
  if (name.empty()) return nullptr;
  for (const tCanDataFrame& frame : data.Frames) {
    if (frame.Name == name) return &frame;
  }
  return nullptr;
}

const tCanDataChan* FindCanDataChan(const tCanDataFrame& frame, const tSimpleString& name) {
  if (name.empty()) return nullptr;
  for (const tCanDataChan& signal : frame.Signals) {
    if (signal.Name == name) return &signal;
  }
  return nullptr;
}

const tCanDataFrame* MatchCanDataFrame(const tCanData& data, const tCanDataFrameDescription& wanted) {
  if (const tCanDataFrame* named = FindCanDataFrame(data, wanted.Name)) return named;
  for (const tCanDataFrame& frame : data.Frames) {
    if (frame.Identifier == wanted.Identifier && frame.Type == wanted.Type && frame.Length == wanted.Length)
      return &frame;
  }
  return nullptr;
}

const tCanDataChan* MatchCanDataChan(const tCanDataFrame& frame, const tCanDataChan& wanted) {
  if (const tCanDataChan* named = FindCanDataChan(frame, wanted.Name)) return named;
  for (const tCanDataChan& signal : frame.Signals) {
    if (signal.StartBit == wanted.StartBit && signal.BitLength == wanted.BitLength &&
        signal.ByteOrder == wanted.ByteOrder && signal.Format == wanted.Format && signal.MpxId == wanted.MpxId)
      return &signal;
  }
  return nullptr;
}

const tCanDataChan* FindMultiplexerChan(const tCanDataFrame& frame, const tCanDataChan& signal) {
  return FindCanDataChan(frame, signal.MpxName);
}

bool CanSignalFitsMessage(uint32_t start_bit, uint32_t bit_length, uint32_t data_bytes) {
  return data_bytes <= kCanFrameMaxLength && uint64_t{start_bit} + bit_length <= 8u * data_bytes;
}

bool CanDataChanFitsFrame(const tCanDataChan& signal, const tCanDataFrameDescription& frame) {
  return CanSignalFitsMessage(signal.StartBit, signal.BitLength, frame.Length);
}

std::string CanSignalOutsideFrameText(const tCanDataChan& signal, const tCanDataFrameDescription& frame) {
  std::string text = "The signal \"" + std::string(signal.Name.text(), signal.Name.length()) + "\" of the message \"" +
                     std::string(frame.Name.text(), frame.Name.length()) + "\" does not lie within the message's ";
  if (frame.Length <= kCanFrameMaxLength)
    text += std::to_string(frame.Length) + " data bytes";
  else
    text += "data bytes: the message claims " + std::to_string(frame.Length) + ", more than the " +
            std::to_string(kCanFrameMaxLength) + " a message holds";
  return text + " (start bit " + std::to_string(signal.StartBit) + ", bit length " +
         std::to_string(signal.BitLength) + ").";
}

bool WriteCanDataDescription(TffObject& object, const tCanDataDescription& d) {
  return WriteText(object, 1, d.Name) && WriteText(object, 2, d.Id) && WriteVersion(object, 3, d.Version) &&
         WriteText(object, 4, d.Comment) && WriteText(object, 5, d.Manufacturer) &&
         object.WriteFieldUInt(6, d.Baudrate, 4) && object.WriteFieldUInt(7, d.Flags, 1) && object.WriteNumber(0);
}

bool WriteCanDataFrameDescription(TffObject& object, const tCanDataFrameDescription& d) {
  return WriteText(object, 1, d.Name) && WriteText(object, 2, d.Text2) && WriteText(object, 3, d.Comment) &&
         object.WriteFieldUInt(4, d.Type, 1) && object.WriteFieldUInt(5, d.Identifier, 4) &&
         object.WriteFieldUInt(6, d.Length, 1) && object.WriteFieldUInt(7, d.Access, 1) && object.WriteNumber(0);
}

bool WriteCanDataChan(TffObject& object, const tCanDataChan& d) {
  bool ok = WriteText(object, 1, d.Name) && WriteText(object, 2, d.Text2) && WriteText(object, 3, d.Comment) &&
            object.WriteFieldUInt(4, d.StartBit, 1) && object.WriteFieldUInt(5, d.BitLength, 1) &&
            object.WriteFieldUInt(6, d.ByteOrder, 1) && object.WriteFieldUInt(7, d.Format, 1) &&
            WriteTwoDoubles(object, 8, d.Factor, d.Offset) && WriteText(object, 9, d.Unit) &&
            WriteTwoDoubles(object, 10, d.Min, d.Max);
  if (ok && !d.MpxName.empty()) ok = WriteText(object, 11, d.MpxName) && object.WriteFieldUInt(12, d.MpxId, 4);
  return ok && object.WriteNumber(0);
}

// Each record reader takes the fields present in ascending order and stops at the first one it
// cannot take; the file is then refused.
bool ReadCanDataDescription(TffObject& object, tCanDataDescription& d) {
  bool ok = !object.FindField(1) || ReadText(object, d.Name);
  ok = ok && (!object.FindField(2) || ReadText(object, d.Id));
  ok = ok && (!object.FindField(3) || ReadVersion(object, d.Version));
  ok = ok && (!object.FindField(4) || ReadText(object, d.Comment));
  ok = ok && (!object.FindField(5) || ReadText(object, d.Manufacturer));
  ok = ok && (!object.FindField(6) || ReadU32Value(object, d.Baudrate));
  ok = ok && (!object.FindField(7) || ReadU8Value(object, d.Flags));
  return ok && TffReadOk(object);
}

bool ReadCanDataFrameDescription(TffObject& object, tCanDataFrameDescription& d) {
  int fields = 0;
  return ReadCanDataFrameDescription(object, d, fields);
}

// A file cut inside the record reads as if the record ended there: the access field is then absent.
bool ReadCanDataFrameDescription(TffObject& object, tCanDataFrameDescription& d, int& fields) {
  bool ok = true;
  const auto take = [&](uint32_t id, auto read) {
    if (!ok || !object.FindField(id)) return false;
    ok = read();
    fields += ok;
    return true;
  };
  take(1, [&] { return ReadText(object, d.Name); });
  take(2, [&] { return ReadText(object, d.Text2); });
  take(3, [&] { return ReadText(object, d.Comment); });
  take(4, [&] { return ReadU8Value(object, d.Type); });
  take(5, [&] { return ReadU32Value(object, d.Identifier); });
  take(6, [&] { return ReadU8Value(object, d.Length); });
  // Older files lack the access field: such messages could be received and transmitted.
  if (!take(7, [&] { return ReadU8Value(object, d.Access); }) || !ok) d.Access = 3;
  return ok && TffReadOk(object);
}


bool ReadCanDataChan(TffObject& object, tCanDataChan& d) {
  bool ok = !object.FindField(1) || ReadText(object, d.Name);
  ok = ok && (!object.FindField(2) || ReadText(object, d.Text2));
  ok = ok && (!object.FindField(3) || ReadText(object, d.Comment));
  ok = ok && (!object.FindField(4) || ReadU8Value(object, d.StartBit));
  ok = ok && (!object.FindField(5) || ReadU8Value(object, d.BitLength));
  ok = ok && (!object.FindField(6) || ReadU8Value(object, d.ByteOrder));
  ok = ok && (!object.FindField(7) || ReadU8Value(object, d.Format));
  ok = ok && (!object.FindField(8) || ReadTwoDoubles(object, d.Factor, d.Offset));
  ok = ok && (!object.FindField(9) || ReadText(object, d.Unit));
  ok = ok && (!object.FindField(10) || ReadTwoDoubles(object, d.Min, d.Max));
  // A signal without multiplexer is stored without these two fields.
  if (ok && object.FindField(11)) {
    ok = ReadText(object, d.MpxName);
  } else if (ok) {
    d.MpxName = tSimpleString();
  }
  if (ok && object.FindField(12)) {
    ok = ReadU32Value(object, d.MpxId);
  } else if (ok) {
    d.MpxId = 0;
  }
  return ok && TffReadOk(object);
}

std::string CanFileCreatedByMainProgram(const std::string& versionText) { return "Created by KORAX V" + versionText; }

bool WriteCanDataFile(const std::string& fileName, const tCanData& data, const std::string& createdBy,
                      std::string* error) {
  FileReplacement replacement(fileName);
  if (!replacement.ok()) {
    if (error) *error = replacement.error();
    return false;
  }
  TffObject object;
  errno = 0;
  bool ok = object.Create(replacement.temporary_path());
  ok = ok && WriteCanFileBody(object, data, createdBy);
  // What the system said about the first call that failed (closing may change errno).
  int failure = ok ? 0 : errno;
  ok = object.Close() && ok;
  if (!ok && failure == 0) failure = errno;
  if (!ok) {
    if (error) {
      *error = "cannot write the CAN description \"" + TextFromDesktopName(DesktopName(fileName)) + "\"";
      if (failure != 0) *error += std::string(": ") + std::strerror(failure);
    }
    return false;
  }
  if (!replacement.Commit()) {
    if (error) *error = replacement.error();
    return false;
  }
  return true;
}

bool ReadCanDataFile(const std::string& fileName, tCanData& data, TffInfo* header, uint32_t element,
                     uint32_t entry, std::string* error, bool* has_header, bool* ended_early) {
  TffObject object;
  if (!object.Open(fileName)) {
    if (error) *error = "cannot open the CAN description \"" + TextFromDesktopName(DesktopName(fileName)) + "\"";
    return false;
  }
  tCanData read;
  TffInfo info;
  bool found_header = false, cut = false;
  if (const char* why = ReadCanFileBody(object, read, info, found_header, element, entry, cut)) {
    if (error)
      *error = "cannot read the CAN description \"" + TextFromDesktopName(DesktopName(fileName)) + "\": " + why;
    return false;
  }
  data = std::move(read);
  if (header) *header = std::move(info);
  if (has_header) *has_header = found_header;
  if (ended_early) *ended_early = cut;
  return true;
}

std::string CanFileEndsEarlyText(const std::string& fileName) {
  return "The CAN description \"" + TextFromDesktopName(DesktopName(fileName)) +
         "\" is incomplete: the file ends early. Everything it holds up to there has been opened.";
}

namespace {

// The logger takes signals of 1 to 16 bits only.
void DropUnusableSignals(tCanDataFrame& frame) {
  size_t usable = 0;
  for (const tCanDataChan& signal : frame.Signals) usable += signal.BitLength >= 1 && signal.BitLength <= 16;
  if (usable == frame.Signals.size()) return;
  SimpleVector<tCanDataChan> kept;
  kept.SetSize(usable);
  size_t next = 0;
  for (const tCanDataChan& signal : frame.Signals) {
    if (signal.BitLength >= 1 && signal.BitLength <= 16) kept[next++] = signal;
  }
  frame.Signals = std::move(kept);
}

}  // namespace

bool LoadCanDataDescription(tCanData& data, const std::string& fileName, uint32_t element, uint32_t entry,
                            std::string* error, bool* ended_early) {
  data.Frames.SetSize(0);
  tCanData read;
  static_cast<tCanDataDescription&>(read) = data;
  TffInfo header;
  bool has_header = false;
  if (!ReadCanDataFile(fileName, read, &header, element, entry, error, &has_header, ended_early)) return false;
  // A file without a header passes; one with a header must name this program.
  if (has_header && !CheckDocumentHeader(header)) {
    if (error)
      *error =
          "the CAN description \"" + TextFromDesktopName(DesktopName(fileName)) + "\" was not written by this program";
    return false;
  }
  for (tCanDataFrame& frame : read.Frames) DropUnusableSignals(frame);
  static_cast<tCanDataDescription&>(data) = read;
  data.Frames = std::move(read.Frames);
  return true;
}

}  // namespace qv
