// The fuzz entry point of card files and their record streams: the input is the card file
// "00000001.ZMF" of a card logger, held in memory. Its state is read. When it holds a measurement,
// its record stream is decoded once in one piece and once a block at a time, which must agree; the
// measurement is converted into a document, which must leave the card as it was and, when it
// succeeds, must read back; marking the measurement saved and deleting it must leave the states
// they promise. Shared by the libFuzzer program (deviceops/card/fuzz) and the replay test, which run
// it with the settings and the temporary files in a scratch folder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "deviceops/card/card_conversion.h"
#include "deviceops/card/card_file.h"
#include "deviceops/card/card_image.h"
#include "deviceops/card/card_record_stream.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/files/binary_file.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "platform/safe_file.h"
#include "testing/card_device_document.h"
#include "testing/card_image_decoder.h"

namespace qv::fuzz {

namespace card_file_detail {

// A card holds this much at most here: the conversion writes what the card's data can hold.
constexpr size_t kLargestCard = 1 << 20;

// What one decoding of the record stream gave.
struct Decoding {
  bool ok = false;
  std::string fast, slow;
  std::vector<TSampleTime> times;
  std::vector<uint32_t> segments;
  uint32_t samples = 0;
  bool operator==(const Decoding&) const = default;
};

// The recording parameters the conversion takes from the card: the fast and the slow channel lists,
// each ended by 0, and the ratio R; false when the card does not have them.
inline bool ChannelCounts(const std::string& card, uint32_t& n_fast, uint32_t& n_slow, uint32_t& ratio) {
  namespace F = CardFrame;
  namespace I = CardImage;
  if (card.size() < F::kSector) return false;
  const uint32_t offset = LoadLE32(card.data() + F::kRecordingBlockOffset);
  const uint32_t length = LoadLE32(card.data() + F::kRecordingBlockOffset + 4);
  if (length > I::kRecordingBlockLength || offset > card.size() || card.size() - offset < length) return false;
  const auto* block = reinterpret_cast<const uint8_t*>(card.data() + offset);
  uint32_t at = I::kChannelListOffset;
  auto count = [&](uint32_t& n) {
    for (n = 0; at + 2 <= length; at += 2, ++n)
      if (LoadLE16(block + at) == 0) {
        at += 2;
        return true;
      }
    return false;
  };
  if (!count(n_fast) || !count(n_slow)) return false;
  ratio = n_slow != 0 && I::kRateRatioOffset + 2 <= length ? LoadLE16(block + I::kRateRatioOffset) : 0;
  return true;
}

inline Decoding Decode(const std::string& card, uint32_t end_of_data, uint32_t io_chunk, const std::string& folder) {
  Decoding decoding;
  uint32_t n_fast = 0, n_slow = 0, ratio = 0;
  const uint32_t a = LoadLE32(card.data() + CardFrame::kPointerSectorOffset);
  if (!ChannelCounts(card, n_fast, n_slow, ratio) || uint64_t(a) + CardFrame::kSector > card.size()) return decoding;
  testing::MemoryCardFile file;
  file.bytes = card;
  file.writes_left = 0;
  tBinaryFile fast, slow;
  if (!fast.OpenWrite(folder + "/fast") || !slow.OpenWrite(folder + "/slow")) return decoding;
  CardStreamInput input;
  input.file = &file;
  input.pointer_sector = reinterpret_cast<const uint8_t*>(card.data() + a);
  input.end_of_data = end_of_data;
  input.block_size = 2u * LoadLE16(card.data() + CardFrame::kBlockWordsOffset);
  input.n_fast = n_fast, input.n_slow = n_slow, input.rate_ratio = ratio;
  input.fast = &fast, input.slow = &slow;
  input.io_chunk = io_chunk;
  file.SetPosition(a + CardFrame::kSector);
  CardStreamResult result = DecodeCardRecordStream(input);
  fast.Close(), slow.Close();
  decoding.ok = result.ok;
  if (!result.ok) return decoding;
  ReadWholeFile(folder + "/fast", decoding.fast);
  ReadWholeFile(folder + "/slow", decoding.slow);
  decoding.times = std::move(result.times);
  decoding.segments = std::move(result.segments);
  decoding.samples = result.samples;
  return decoding;
}

inline CardMeasurementState StateOf(const std::string& card) {
  testing::MemoryCardFile file;
  file.bytes = card;
  return GetCardMeasurementState(file);
}

}  // namespace card_file_detail

inline void RunCardFileInput(const uint8_t* data, size_t size) {
  using namespace card_file_detail;
  if (size > kLargestCard) return;
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv_card_file_fuzz_" + std::to_string(::getpid());
    std::filesystem::create_directories(path);
    return path;
  }();
  // The embedded documents name the card logger, whose description the drivers hold.
  static testing::CardLoggerDrivers drivers;
  ScriptedUserInterface ui;
  UserInterfaceScope scope(ui);

  const std::string card(reinterpret_cast<const char*>(data), size);
  testing::MemoryCardFile file;
  file.bytes = card;
  file.writes_left = 0;
  uint32_t end_of_data = 0;
  const CardMeasurementState state = GetCardMeasurementState(file, &end_of_data);
  if (!HasMeasurement(state)) return;

  // In one piece: the whole card.
  const Decoding whole = Decode(card, end_of_data, static_cast<uint32_t>(size), folder);
  const uint32_t block = 2u * LoadLE16(card.data() + CardFrame::kBlockWordsOffset);
  if (block != 0) {
    // A block at a time: the pieces end inside blocks and start at segment headers.
    const Decoding pieces = Decode(card, end_of_data, 1, folder);
    if (!(pieces == whole)) std::abort();
  }

  const std::string target = folder + "/converted.krx";
  std::error_code ignored;
  std::filesystem::remove(target, ignored);
  const bool converted = ConvertCardMeasurement(file, target, "fuzz");
  if (file.bytes != card) std::abort();  // the card is only read
  if (converted) {
    Document document;
    if (!LoadKrxFile(document, target)) std::abort();
  }

  testing::MemoryCardFile saved;
  saved.bytes = card;
  if (MarkCardMeasurementSaved(saved) && StateOf(saved.bytes) != CardMeasurementState::CardMeasurementSaved)
    std::abort();
  testing::MemoryCardFile deleted;
  deleted.bytes = card;
  if (DeleteCardMeasurement(deleted) && HasMeasurement(StateOf(deleted.bytes))) std::abort();
}

}  // namespace qv::fuzz
