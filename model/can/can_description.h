// CAN descriptions: a node (bus), its messages (frames) and their signals, as stored in documents and
// in ".can" files. The same record readers and writers serve both.
#pragma once

#include <cstdint>
#include <string>

#include "model/base/simple_vector.h"
#include "tool/simple_string.h"

namespace qv {

class TffObject;
struct TffInfo;

struct tCanDataVersion {
  uint8_t Major = 0;
  uint8_t Minor = 0;
  uint16_t Revision = 0;

  friend bool operator==(const tCanDataVersion&, const tCanDataVersion&) = default;
};

// One CAN node.
struct tCanDataDescription {
  tSimpleString Name;
  tSimpleString Manufacturer;
  tSimpleString Id;
  tSimpleString Comment;
  tCanDataVersion Version;
  uint32_t Baudrate = 0;  // bit/s
  uint8_t Flags = 0;      // carried unchanged
};

// One message.
struct tCanDataFrameDescription {
  tSimpleString Name;
  tSimpleString Text2;  // carried unchanged
  tSimpleString Comment;
  uint8_t Type = 0;  // 0 standard identifier, 1 extended identifier
  uint32_t Identifier = 0;
  uint8_t Length = 0;  // data bytes, 0 to 8
  uint8_t Access = 0;  // bit 0 reception enabled, bit 1 transmission enabled
};

// One signal of a message: physical value = Factor x raw value + Offset.
struct tCanDataChan {
  tSimpleString Name;
  tSimpleString Text2;  // carried unchanged
  tSimpleString Comment;
  tSimpleString Unit;
  tSimpleString MpxName;  // non-empty: multiplexed by the signal of this name
  uint8_t StartBit = 0;
  uint8_t BitLength = 0;
  uint8_t ByteOrder = 0;  // 0 Intel, 1 Motorola
  uint8_t Format = 0;     // 0 unsigned, 1 signed; other values are carried as stored
  double Factor = 0.0;
  double Offset = 0.0;
  double Min = 0.0;
  double Max = 0.0;
  uint32_t MpxId = 0;  // the multiplexer value at which this signal is sent

  // Two points (raw 0, value 0, raw 1, value 1) of the signal's scaling, chosen by its format: raw
  // values of the signed formats 1 to 3 are seen with an offset of 32768.
  void GetScalePoints(double& raw0, double& value0, double& raw1, double& value1) const;
  // The layout code the logger takes: byte order plus twice the value type (0 Intel unsigned,
  // 1 Motorola unsigned, 2 Intel signed, 3 Motorola signed, ...).
  uint32_t GetFormatCode() const { return uint32_t{ByteOrder} + 2u * uint32_t{Format}; }
};

struct tCanDataFrame : tCanDataFrameDescription {
  SimpleVector<tCanDataChan> Signals;
};

struct tCanData : tCanDataDescription {
  SimpleVector<tCanDataFrame> Frames;
};

// Lookups in a loaded description. Names compare exactly, with case; an empty name never matches.
// The first frame of that name, or null.
const tCanDataFrame* FindCanDataFrame(const tCanData& data, const tSimpleString& name);
// The first signal of the frame with that name, or null.
const tCanDataChan* FindCanDataChan(const tCanDataFrame& frame, const tSimpleString& name);
// The frame that stands for a frame description: the first of the same name, else the first with
// the same identifier, identifier type and length; null when none does.
const tCanDataFrame* MatchCanDataFrame(const tCanData& data, const tCanDataFrameDescription& frame);
// The signal that stands for a signal description: the first of the same name, else the first with
// the same start bit, length, byte order, value type and multiplexer value; null when none does.
const tCanDataChan* MatchCanDataChan(const tCanDataFrame& frame, const tCanDataChan& signal);
// The signal of the frame that multiplexes the described signal (named by its multiplexer name),
// or null.
const tCanDataChan* FindMultiplexerChan(const tCanDataFrame& frame, const tCanDataChan& signal);

// The most data bytes a message holds.
inline constexpr uint8_t kCanFrameMaxLength = 8;

// Whether a signal's bits lie within its message's data bytes: a message of no more than 8 data
// bytes, and start bit plus bit length no more than eight times its data length, whatever the byte
// order. The logger takes each signal's place from a window of its message's bytes; a damaged ".can"
// file or a document made from one may hold a signal beyond it. Every program that reads, edits or
// writes a signal's place keeps this one rule; the numbers are taken whole, as typed on a page before
// they are stored in bytes.
bool CanSignalFitsMessage(uint32_t start_bit, uint32_t bit_length, uint32_t data_bytes);
bool CanDataChanFitsFrame(const tCanDataChan& signal, const tCanDataFrameDescription& frame);
// The sentence that names such a signal, its frame, the frame's data bytes, the start bit and the
// bit length; the caller adds what was not done.
std::string CanSignalOutsideFrameText(const tCanDataChan& signal, const tCanDataFrameDescription& frame);

// Writers: the record's fields and its closing 0. The caller writes the field number the record
// stands under first (nothing for an element of a record array). False when a write failed.
bool WriteCanDataDescription(TffObject& object, const tCanDataDescription& description);
bool WriteCanDataFrameDescription(TffObject& object, const tCanDataFrameDescription& description);
bool WriteCanDataChan(TffObject& object, const tCanDataChan& description);

// Readers: the caller has entered the record; the fields present are taken, absent ones keep their
// value or get the record's default. The caller skips the rest of the record and leaves it. False
// when the file turned out damaged.
bool ReadCanDataDescription(TffObject& object, tCanDataDescription& description);
bool ReadCanDataFrameDescription(TffObject& object, tCanDataFrameDescription& description);
// The same, counting in fields the fields it took whole: a reader of a file cut inside the record
// tells by it a message that holds something read whole from one that holds nothing.
bool ReadCanDataFrameDescription(TffObject& object, tCanDataFrameDescription& description, int& fields);
bool ReadCanDataChan(TffObject& object, tCanDataChan& description);

// The creating-program text of a ".can" file written by the main program.
std::string CanFileCreatedByMainProgram(const std::string& versionText);

// Writes a ".can" file holding one node with its messages and signals, under a header naming the
// creating program. The file is written beside the target and renamed over it, so a failure keeps
// the old file. error (when given) says what failed.
bool WriteCanDataFile(const std::string& fileName, const tCanData& data, const std::string& createdBy,
                      std::string* error = nullptr);

// Reads the description at element and entry index of a ".can" file (the writers always use 0 and
// 0). header (when given) receives the file's creator and version, has_header whether the file has
// a header at all. On failure data is left unchanged and error says why. A file cut short is read as
// far as its records are whole (a message cut off is left out) and ended_early is set: the caller
// says so with CanFileEndsEarlyText.
bool ReadCanDataFile(const std::string& fileName, tCanData& data, TffInfo* header = nullptr,
                     uint32_t element = 0, uint32_t entry = 0, std::string* error = nullptr,
                     bool* has_header = nullptr, bool* ended_early = nullptr);

// What the user is told of a ".can" file cut short that was read as far as it goes.
std::string CanFileEndsEarlyText(const std::string& fileName);

// The CAN library's reader: the description at element and entry index of a ".can" file, accepted
// from a file without a header, or from one whose header names "KORAX" as its creator with version
// 1.0 or 0.0 and a revision of at least 1. Signals of no bits or of more than 16 bits are left out (their frames stay). On
// failure the data keep their node description and lose their frames, and error says why. A file
// cut short loads as far as it goes, with ended_early set (ReadCanDataFile).
bool LoadCanDataDescription(tCanData& data, const std::string& fileName, uint32_t element = 0, uint32_t entry = 0,
                            std::string* error = nullptr, bool* ended_early = nullptr);

}  // namespace qv
