#include "model/can/can_description.h"

#include <cstring>
#include <utility>

#include "model/tff/file_header.h"
#include "model/tff/tagged_file.h"
#include "model/tff/typed_fields.h"
#include "platform/byte_order.h"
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

void ReadText(TffObject& object, tSimpleString& text) {
  object.buffer.size = 0;
  if (object.ReadValue()) text.Assign(reinterpret_cast<const char*>(object.buffer.data.get()), object.buffer.size);
}

// Reads a value of exactly n bytes; a value of another size leaves the member as it was.
bool ReadExact(TffObject& object, unsigned char* bytes, uint32_t n) {
  object.buffer.size = 0;
  if (!object.ReadValue() || object.buffer.size != n) return false;
  std::memcpy(bytes, object.buffer.data.get(), n);
  return true;
}

void ReadU8(TffObject& object, uint8_t& value) {
  unsigned char byte;
  if (ReadExact(object, &byte, 1)) value = byte;
}

void ReadU32(TffObject& object, uint32_t& value) {
  unsigned char bytes[4];
  if (ReadExact(object, bytes, 4)) value = LoadLE32(bytes);
}

void ReadTwoDoubles(TffObject& object, double& first, double& second) {
  unsigned char bytes[16];
  if (ReadExact(object, bytes, 16)) {
    first = LoadLEDouble(bytes);
    second = LoadLEDouble(bytes + 8);
  }
}

void ReadVersion(TffObject& object, tCanDataVersion& version) {
  unsigned char bytes[4];
  if (ReadExact(object, bytes, 4)) {
    version.Major = bytes[0];
    version.Minor = bytes[1];
    version.Revision = LoadLE16(bytes + 2);
  }
}

bool Intact(const TffObject& object) { return object.error != kTffErrorDamaged; }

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

// Steps over the first `index` elements of the record array at the cursor, which has been entered.
void SkipElements(TffObject& object, uint32_t index) {
  for (uint32_t i = 0; i < index && Intact(object); ++i) object.SkipFields();
}

bool ReadFrames(TffObject& object, tCanData& data) {
  const uint32_t frameCount = object.GetElementCount();
  if (!Intact(object) || !object.Enter()) return false;
  data.Frames.SetSize(frameCount);
  for (tCanDataFrame& frame : data.Frames) {
    if (object.FindField(1)) {
      if (!object.Enter()) return false;
      ReadCanDataFrameDescription(object, frame);
      object.SkipFields();
      object.Leave();
    }
    if (object.FindField(2)) {
      const uint32_t signalCount = object.GetElementCount();
      if (!Intact(object) || !object.Enter()) return false;
      frame.Signals.SetSize(signalCount);
      for (tCanDataChan& signal : frame.Signals) {
        ReadCanDataChan(object, signal);
        object.SkipFields();
        if (!Intact(object)) return false;
      }
      object.Leave();
    }
    object.SkipFields();
    if (!Intact(object)) return false;
  }
  object.Leave();
  return true;
}

const char* ReadCanFileBody(TffObject& object, tCanData& data, TffInfo& header, uint32_t element,
                            uint32_t entry) {
  if (!object.CheckMagic()) return "not a tagged file";
  if (!object.ReadFormat()) return "its format block is damaged";
  if (!object.Enter()) return "it has an unexpected layout";
  if (object.FindField(1) && !header.Read(object)) return "its header is damaged";
  if (!object.FindField(2)) return "it holds no CAN description";
  if (object.GetElementCount() <= element || !object.Enter()) return "it holds no CAN description";
  SkipElements(object, element);
  if (!object.FindField(6)) return "it holds no CAN description";
  if (object.GetElementCount() <= entry || !object.Enter()) return "it holds no CAN description";
  SkipElements(object, entry);
  if (object.FindField(1)) {
    if (!object.Enter()) return "it has an unexpected layout";
    ReadCanDataDescription(object, data);
    object.SkipFields();
    object.Leave();
  }
  if (object.FindField(2) && !ReadFrames(object, data)) return "it is damaged";
  return Intact(object) ? nullptr : "it is damaged";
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

bool ReadCanDataDescription(TffObject& object, tCanDataDescription& d) {
  if (object.FindField(1)) ReadText(object, d.Name);
  if (object.FindField(2)) ReadText(object, d.Id);
  if (object.FindField(3)) ReadVersion(object, d.Version);
  if (object.FindField(4)) ReadText(object, d.Comment);
  if (object.FindField(5)) ReadText(object, d.Manufacturer);
  if (object.FindField(6)) ReadU32(object, d.Baudrate);
  if (object.FindField(7)) ReadU8(object, d.Flags);
  return Intact(object);
}

bool ReadCanDataFrameDescription(TffObject& object, tCanDataFrameDescription& d) {
  if (object.FindField(1)) ReadText(object, d.Name);
  if (object.FindField(2)) ReadText(object, d.Text2);
  if (object.FindField(3)) ReadText(object, d.Comment);
  if (object.FindField(4)) ReadU8(object, d.Type);
  if (object.FindField(5)) ReadU32(object, d.Identifier);
  if (object.FindField(6)) ReadU8(object, d.Length);
  // Older files lack the access field: such messages could be received and transmitted.
  if (object.FindField(7)) {
    ReadU8(object, d.Access);
  } else {
    d.Access = 3;
  }
  return Intact(object);
}

bool ReadCanDataChan(TffObject& object, tCanDataChan& d) {
  if (object.FindField(1)) ReadText(object, d.Name);
  if (object.FindField(2)) ReadText(object, d.Text2);
  if (object.FindField(3)) ReadText(object, d.Comment);
  if (object.FindField(4)) ReadU8(object, d.StartBit);
  if (object.FindField(5)) ReadU8(object, d.BitLength);
  if (object.FindField(6)) ReadU8(object, d.ByteOrder);
  if (object.FindField(7)) ReadU8(object, d.Format);
  if (object.FindField(8)) ReadTwoDoubles(object, d.Factor, d.Offset);
  if (object.FindField(9)) ReadText(object, d.Unit);
  if (object.FindField(10)) ReadTwoDoubles(object, d.Min, d.Max);
  // A signal without multiplexer is stored without these two fields.
  if (object.FindField(11)) {
    ReadText(object, d.MpxName);
  } else {
    d.MpxName = tSimpleString();
  }
  if (object.FindField(12)) {
    ReadU32(object, d.MpxId);
  } else {
    d.MpxId = 0;
  }
  return Intact(object);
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
  bool ok = object.Create(replacement.temporary_path());
  ok = ok && WriteCanFileBody(object, data, createdBy);
  ok = object.Close() && ok;
  if (!ok) {
    if (error) *error = "cannot write the CAN description \"" + fileName + "\"";
    return false;
  }
  if (!replacement.Commit()) {
    if (error) *error = replacement.error();
    return false;
  }
  return true;
}

bool ReadCanDataFile(const std::string& fileName, tCanData& data, TffInfo* header, uint32_t element,
                     uint32_t entry, std::string* error) {
  TffObject object;
  if (!object.Open(fileName)) {
    if (error) *error = "cannot open the CAN description \"" + fileName + "\"";
    return false;
  }
  tCanData read;
  TffInfo info;
  if (const char* why = ReadCanFileBody(object, read, info, element, entry)) {
    if (error) *error = "cannot read the CAN description \"" + fileName + "\": " + why;
    return false;
  }
  data = std::move(read);
  if (header) *header = std::move(info);
  return true;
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
                            std::string* error) {
  data.Frames.SetSize(0);
  tCanData read;
  static_cast<tCanDataDescription&>(read) = data;
  TffInfo header;
  if (!ReadCanDataFile(fileName, read, &header, element, entry, error)) return false;
  if (!CheckDocumentHeader(header)) {
    if (error) *error = "the CAN description \"" + fileName + "\" was not written by this program";
    return false;
  }
  for (tCanDataFrame& frame : read.Frames) DropUnusableSignals(frame);
  static_cast<tCanDataDescription&>(data) = read;
  data.Frames = std::move(read.Frames);
  return true;
}

}  // namespace qv
