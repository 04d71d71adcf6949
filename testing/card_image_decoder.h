// Test support: a card file in memory (MemoryCardFile, which records the reserve and can refuse
// writes) and the decoder of a card configuration image as the logger reads it: sector 0, the
// embedded document, the logger settings block, the recording parameters block and the pointer
// sector. Header only.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "deviceops/card/card_file.h"
#include "deviceops/card/card_image.h"
#include "platform/safe_file.h"
#include "platform/byte_order.h"

namespace qv::testing {

class MemoryCardFile : public VOXL1_File {
 public:
  bool SetPosition(uint32_t offset) override { position_ = offset; return true; }
  bool Read(void* buffer, uint32_t length) override {
    if (uint64_t(position_) + length > bytes.size()) return false;
    std::memcpy(buffer, bytes.data() + position_, length);
    position_ += length;
    return true;
  }
  bool Write(const void* buffer, uint32_t length) override {
    if (writes_left == 0) return false;
    if (writes_left > 0) --writes_left;
    if (bytes.size() < uint64_t(position_) + length) bytes.resize(position_ + length);
    std::memcpy(bytes.data() + position_, buffer, length);
    position_ += length;
    return true;
  }
  bool GetPosition(uint32_t& offset) override { offset = position_; return true; }
  bool GetSize(uint32_t& size) override { size = static_cast<uint32_t>(bytes.size()); return true; }
  bool Reserve(uint32_t size) override {
    reserved = size;
    position_ = 0;
    return reserve_succeeds;
  }

  std::string bytes;
  int writes_left = -1;  // writes until they fail; -1 for never
  bool reserve_succeeds = true;
  std::optional<uint32_t> reserved;

 private:
  uint32_t position_ = 0;
};

struct DecodedCardImage {
  uint32_t magic = 0;
  uint16_t version = 0;
  uint64_t file_time = 0;
  std::array<uint8_t, 16> guid{};
  uint32_t document_offset = 0, document_length = 0;
  uint32_t settings_offset = 0, settings_length = 0;
  uint32_t recording_offset = 0, recording_length = 0;
  uint32_t pointer_offset = 0;
  uint8_t recording_flags = 0;
  uint16_t block_words = 0;
  uint32_t segment_setting = 0, ring_size = 0;
  // The embedded document: its header's magic, file name and device index, and the document's bytes.
  uint32_t document_magic = 0;
  std::string document_name;
  uint32_t device_index = 0;
  std::string document;
  std::string settings, recording, pointer;

  uint16_t Settings16(size_t offset) const { return LoadLE16(settings.data() + offset); }
  uint32_t Settings32(size_t offset) const { return LoadLE32(settings.data() + offset); }
  uint16_t Recording16(size_t offset) const { return LoadLE16(recording.data() + offset); }
  uint32_t Recording32(size_t offset) const { return LoadLE32(recording.data() + offset); }
  uint8_t Recording8(size_t offset) const { return static_cast<uint8_t>(recording[offset]); }
  // The program area's four parts.
  std::string Program() const { return recording.substr(972, Recording16(964)); }
  std::string Tables() const { return recording.substr(972 + Recording16(964), Recording16(966)); }
  std::string Constants() const {
    return recording.substr(972 + Recording16(964) + Recording16(966) + Recording16(968), Recording16(970));
  }
};

// False when the bytes are too short for what sector 0 names.
inline bool DecodeCardImage(const std::string& bytes, DecodedCardImage& image) {
  if (bytes.size() < 512) return false;
  const char* s = bytes.data();
  image.magic = LoadLE32(s + 256);
  image.version = LoadLE16(s + 264);
  image.file_time = LoadLE64(s + 272);
  std::memcpy(image.guid.data(), s + 288, 16);
  image.document_offset = LoadLE32(s + 392);
  image.document_length = LoadLE32(s + 396);
  image.settings_offset = LoadLE32(s + 400);
  image.settings_length = LoadLE32(s + 404);
  image.recording_offset = LoadLE32(s + 408);
  image.recording_length = LoadLE32(s + 412);
  image.pointer_offset = LoadLE32(s + 448);
  image.recording_flags = static_cast<uint8_t>(s[452]);
  image.block_words = LoadLE16(s + 454);
  image.segment_setting = LoadLE32(s + 460);
  image.ring_size = LoadLE32(s + 464);
  auto part = [&](uint32_t offset, uint32_t length, std::string& out) {
    if (uint64_t(offset) + length > bytes.size()) return false;
    out = bytes.substr(offset, length);
    return true;
  };
  if (image.document_length != 0) {
    std::string header;
    if (image.document_length < 512 || !part(image.document_offset, 512, header) ||
        !part(image.document_offset + 512, image.document_length - 512, image.document))
      return false;
    image.document_magic = LoadLE32(header.data());
    image.document_name = std::string(header.c_str() + 4);
    image.device_index = LoadLE32(header.data() + 264);
  }
  return part(image.settings_offset, image.settings_length, image.settings) &&
         part(image.recording_offset, image.recording_length, image.recording) &&
         part(image.pointer_offset, 512, image.pointer);
}

// Builds the image of a parameter text (written to path) into card and decodes it; false when the
// build does not return expected, or when the image cannot be decoded.
inline bool BuildCardImageFromText(const std::string& path, const std::string& text, int expected,
                                   MemoryCardFile& card, DecodedCardImage& image) {
  if (!ReplaceFileContents(path, text)) return false;
  card = MemoryCardFile();
  if (BuildCardConfiguration(card, path) != expected) return false;
  return expected == 0 || DecodeCardImage(card.bytes, image);
}

}  // namespace qv::testing
