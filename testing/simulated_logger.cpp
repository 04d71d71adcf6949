/*
 * Answers a host's bytes one at a time as an F6 logger would, so that code talking to such a
 * device can be tested without one. Exchange is the way in: it counts and logs the byte, has Step
 * work out the answer from the current state, then lays silence, delay and armed faults over that
 * answer, so the protocol moves on even when the host hears nothing. A carriage return hands the
 * collected line to ExecuteLine, which either leaves text to be polled or opens a block transfer.
 * Setters and observers work on the same members under the same mutex, which the private steps
 * expect to be held already.
 */
#include "testing/simulated_logger.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace qv::testing {
namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kPollAnswer = 0xF6;
constexpr uint8_t kIdentityStart = 0xF7;
constexpr uint8_t kPollF8 = 0xF8;
constexpr uint8_t kClockOut = 0xF9;
constexpr uint8_t kRequestEnd = 0xFA;
constexpr uint8_t kSyncStart = 0xFB;
constexpr uint8_t kSyncFrame = 0xFC;

// Takes in the blank, digits, capitals and the question mark but no lower-case letters, so a
// lower-case letter abandons a line instead of joining it.
bool IsCommandCharacter(uint8_t byte) { return byte >= 0x20 && byte <= 0x5F; }

// A text shorter than the prefix compares unequal, so after a match on a three-character prefix a
// substr(3) is in range.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// One to eight hexadecimal digits (the host sends capitals, lower case is taken too).
std::optional<uint32_t> ParseHex(const std::string& text) {
  // Eight digits fill 32 bits exactly, so the loop below cannot overflow; an empty text is refused
  // rather than read as zero.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

std::string Hex(uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Digits come lowest first and go in at the front. The body runs before the test, so 0 gives "0"
  // and not an empty answer.
  do {
    text.insert(text.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value);
  return text;
}

}  // namespace

// Builds the checked part separately because L is its size. For the default identity that is 1 + 4
// + 1 + 4 + 2 + 4 + 12 + 1 + 0 + 1 = 30 bytes, so L is 30 and the whole frame 35. L is a single
// byte, so the name and the second text together may take at most 229 bytes.
std::string BuildIdentityFrame(const SimulatedIdentity& identity) {
  std::string frame = "F6B";
  frame.push_back('\0');  // L, set below
  std::string checked;
  checked.push_back(static_cast<char>(identity.frame_size));
  char word[4];
  StoreLE32(word, identity.device_word);
  checked.append(word, 4);
  checked.push_back(static_cast<char>(identity.name.size()));
  checked += identity.name;
  char version[2];
  StoreLE16(version, identity.version);
  checked.append(version, 2);
  char date[4];
  StoreLE32(date, identity.date);
  checked.append(date, 4);
  checked.append(reinterpret_cast<const char*>(identity.device_bytes.data()), identity.device_bytes.size());
  checked.push_back(static_cast<char>(identity.second_text.size()));
  checked += identity.second_text;
  uint8_t check = 0;
  for (char c : checked) check ^= static_cast<uint8_t>(c);
  checked.push_back(static_cast<char>(check));
  frame[3] = static_cast<char>(checked.size());
  frame += checked;
  frame.push_back(static_cast<char>(identity.trailing_byte));
  return frame;
}

// The length is passed because a plain C string would end at the zero byte and lose L.
std::string ZeroLengthIdentityFrame() { return std::string("F6B\0", 4); }

// Entries lie between 0 and 255, never below, so a device with this table leaves no byte
// unanswered.
std::array<int, 256> XorAnswers(uint8_t mask) {
  std::array<int, 256> table;
  for (int b = 0; b < 256; ++b) table[b] = b ^ mask;
  return table;
}

// Goes through each byte from its low bit, hence the bit-reversed polynomial 0xA001; no data gives
// the start value 0xFFFF.
uint16_t Crc16Modbus(const uint8_t* data, size_t size) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

// Keeps the low 16 bits of the sum: 300 bytes of 0xFF add up to 76500, which comes out as 10964.
uint16_t Sum16(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum += data[i];
  return static_cast<uint16_t>(sum);
}

SimulatedLogger::SimulatedLogger() { identity_frame_ = BuildIdentityFrame(SimulatedIdentity{}); }

// Holds the lock for the whole byte, so a setter takes effect between two bytes and not within
// one. The mutex is not recursive: the steps called from here must not call the public methods.
SimulatedAnswer SimulatedLogger::Exchange(uint8_t byte) {
  std::lock_guard lock(mutex_);
  uint64_t index = bytes_seen_++;
  // Taken before Step, because ExecuteLine sets the counter back to 0; the byte after a carriage
  // return thus has offset 0.
  uint64_t since_line = since_line_++;
  received_.push_back(static_cast<char>(byte));
  // Faults armed by the line this byte may end count from the byte after it.
  std::vector<bool> armed_before;
  for (const auto& f : faults_) armed_before.push_back(f.armed);

  SimulatedAnswer answer;
  // In the other states 0xFA is left to Step: a block transfer, for one, must take it as data.
  // Example: a request 0x10 answered 0x05 leaves 0x15, so 0xFA is answered 0xEF, and the four
  // bytes together give zero.
  if (counter_address_ && byte == kRequestEnd && !legacy_ &&
      (state_ == State::Idle || state_ == State::Value || state_ == State::SyncFrame)) {
    // The check byte of a streamed sample.
    answer.byte = static_cast<uint8_t>(frame_xor_ ^ byte);
    frame_xor_ = 0;
    state_ = State::Idle;
  } else {
    // The sum takes the answer before silence and faults touch it, so a corrupted answer no longer
    // agrees with the check byte the host gets. An echoed byte cancels itself out.
    answer.byte = Step(byte);
    if (counter_address_) frame_xor_ ^= static_cast<uint8_t>(byte ^ answer.byte.value_or(0));
  }
  // Only the answer is withheld: the byte has been logged and the state has moved, so a logger
  // made to speak again goes on from there.
  if (silent_) answer.byte.reset();
  if (answer.byte) answer.delay = answer_delay_;

  for (size_t i = 0; i < faults_.size(); ++i) {
    ArmedFault& f = faults_[i];
    if (f.done) continue;
    // The earlier snapshot matters here: the carriage return of "BR 4", sent right after another
    // line, is itself byte 4 since that line, and a fault with offset 4 would otherwise strike its
    // echo. Each fault strikes once; several may strike the same answer, in the order they were
    // added.
    bool hit = f.fault.command.empty() ? index == f.fault.at_byte : armed_before[i] && since_line == f.fault.offset;
    if (!hit) continue;
    f.done = true;
    switch (f.fault.action) {
      case Fault::Action::Drop:
        answer.byte.reset();
        break;
      case Fault::Action::Corrupt:
        if (answer.byte) answer.byte = static_cast<uint8_t>(*answer.byte ^ f.fault.corrupt_mask);
        break;
      case Fault::Action::Delay:
        answer.delay += f.fault.delay;
        break;
    }
  }
  return answer;
}

std::optional<uint8_t> SimulatedLogger::Step(uint8_t byte) {
  // The table bypasses the state machine, so no line is ever executed: Lines stays as it was and
  // faults tied to a command do not arm.
  if (legacy_) {
    int answer = (*legacy_)[byte];
    if (answer < 0) return std::nullopt;
    return static_cast<uint8_t>(answer);
  }
  if (byte == kClockOut && state_ != State::BlockRead && state_ != State::BlockWrite) return byte;
  switch (state_) {
    case State::Line:
      if (IsCommandCharacter(byte)) {
        line_.push_back(static_cast<char>(byte));
        return byte;
      }
      if (byte == kCarriageReturn) {
        ExecuteLine();
        return byte;
      }
      // Anything else abandons the line.
      line_.clear();
      state_ = State::Idle;
      return Idle(byte);
    case State::Value:
      // The address byte had the frame's first answer, so with a frame size of 4 three polls are
      // served here; a fourth goes to Idle as a poll for command answers.
      if (byte == kPollAnswer && frame_left_ > 0) {
        const uint8_t answer = NextValueByte();
        if (--frame_left_ == 0) state_ = State::Idle;
        return answer;
      }
      state_ = State::Idle;
      return Idle(byte);
    case State::SyncFrame:
      if (byte == kPollAnswer && sync_pos_ < sync_frame_.size()) return static_cast<uint8_t>(sync_frame_[sync_pos_++]);
      state_ = State::Idle;
      return Idle(byte);
    case State::Identity:
      return IdentityStep(byte);
    case State::BlockRead: {
      // Whatever byte arrives clocks out the next one. Nothing breaks the transfer off, so a host
      // must send n + 2 bytes before commands work again.
      uint8_t answer = static_cast<uint8_t>(block_answer_[block_pos_++]);
      if (block_pos_ == block_answer_.size()) state_ = State::Idle;
      return answer;
    }
    case State::BlockWrite: {
      // 64-bit, so an address near the top of the 32-bit range does not wrap round to the start of
      // memory. Bytes past the end are echoed but not kept.
      uint64_t address = uint64_t(block_address_) + block_pos_++;
      if (address < memory_.size()) memory_[address] = static_cast<char>(byte);
      if (--block_left_ == 0) {
        // The address moves on only when the block is complete: after "BA 100" and "BW 4" the next
        // block starts at 0x104.
        block_address_ += static_cast<uint32_t>(block_pos_);
        state_ = State::Idle;
      }
      return byte;
    }
    case State::Idle:
      break;
  }
  return Idle(byte);
}

// The order of the tests decides what a byte means: command characters, carriage return, poll and
// identity start come before value addresses. A byte other than a poll also gives up what is left
// of the last command's answer.
std::optional<uint8_t> SimulatedLogger::Idle(uint8_t byte) {
  if (IsCommandCharacter(byte)) {
    answer_pending_ = false;
    line_.assign(1, static_cast<char>(byte));
    state_ = State::Line;
    return byte;
  }
  if (byte == kCarriageReturn) {
    line_.clear();
    ExecuteLine();
    return byte;
  }
  if (byte == kPollAnswer) {
    if (answer_pending_ && answer_pos_ < answer_.size()) return static_cast<uint8_t>(answer_[answer_pos_++]);
    answer_pending_ = false;
    return kCarriageReturn;
  }
  answer_pending_ = false;
  if (byte == kIdentityStart) {
    // With an empty frame set, the device answers 0 and stays idle.
    if (identity_frame_.empty()) return 0;
    identity_poll_ = 0;
    identity_pos_ = 1;
    state_ = State::Identity;
    return static_cast<uint8_t>(identity_frame_[0]);
  }
  if (counter_address_ && byte == kSyncStart) {
    // From now on the logger samples by itself; each frame request takes the newest sample.
    synchronous_ = true;
    return byte;
  }
  if (counter_address_ && synchronous_ && byte == kSyncFrame) {
    sync_frame_ = NextSyncFrame();
    sync_pos_ = 1;
    state_ = State::SyncFrame;
    return static_cast<uint8_t>(sync_frame_[0]);
  }
  // A value address.
  if (!value_address_valid_ || value_address_ != byte) value_pos_ = 0;
  value_address_ = byte;
  value_address_valid_ = true;
  // With a six-byte value and full frames of four, the first frame gives bytes 0 to 3 and the
  // second bytes 4, 5, 0 and 1 of the same reading. The third starts at byte 2 and ends the value,
  // so the fourth is the first to take a new reading.
  if (value_pos_ == 0) {
    // A new reading: its bytes, in this frame and the frames that follow, all come from this one
    // sample, whatever the value becomes meanwhile, and the next reading starts at its low byte.
    if (counter_address_ == byte) UpdateCounter();
    value_reading_ = values_[byte];
  }
  const uint8_t answer = NextValueByte();
  // The answer just taken counts towards the frame; a frame size of 0 still gives this one byte.
  frame_left_ = frame_size_ > 0 ? frame_size_ - 1u : 0u;
  state_ = frame_left_ > 0 ? State::Value : State::Idle;
  return answer;
}

uint8_t SimulatedLogger::NextValueByte() {
  if (value_reading_.empty()) return 0;
  const auto answer = static_cast<uint8_t>(value_reading_[value_pos_]);
  value_pos_ = (value_pos_ + 1) % value_reading_.size();
  return answer;
}

bool SimulatedLogger::IsPoll(uint8_t byte) const {
  return (byte == kPollF8 && answers_f8_) || (byte == kPollAnswer && answers_f6_);
}

std::optional<uint8_t> SimulatedLogger::IdentityStep(uint8_t byte) {
  if (byte == kIdentityStart) {
    // A host that gave up on the exchange starts it again.
    state_ = State::Idle;
    return Idle(byte);
  }
  // The first poll settles which poll byte this exchange uses; changing from 0xF8 to 0xF6 midway
  // ends it. The byte that ends it is used up, not looked at again as the start of a command.
  if (identity_pos_ == 1) {
    if (!IsPoll(byte)) {
      state_ = State::Idle;
      return 0;
    }
    identity_poll_ = byte;
  } else if (byte != identity_poll_) {
    state_ = State::Idle;
    return 0;
  }
  uint8_t answer = static_cast<uint8_t>(identity_frame_[identity_pos_]);
  ++identity_pos_;
  // With L = 0 the exchange ends after the length byte.
  bool zero_length = identity_pos_ == 4 && answer == 0;
  if (zero_length || identity_pos_ >= identity_frame_.size()) state_ = State::Idle;
  return answer;
}

void SimulatedLogger::UpdateCounter() {
  const auto passed = std::chrono::steady_clock::now() - counter_start_;
  const auto periods = counter_period_.count() > 0 ? passed / counter_period_ : 0;
  // The cast gives the wrap: after 70000 periods the count is 4464, sent as 0x70, 0x11. A period
  // of 0 holds the count at 0.
  const auto count = static_cast<uint16_t>(periods);
  values_[*counter_address_] = {static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
}

std::string SimulatedLogger::NextSyncFrame() {
  UpdateCounter();
  std::string frame = values_[*counter_address_];
  // The count byte comes from the host and may be up to 255, so it is held to the size of the
  // list. A count of 0 or 1 gives a frame with the counter alone.
  const size_t count = std::min<size_t>(channel_list_[0], channel_list_.size());
  for (size_t i = 1; i < count; ++i) {
    std::string value = values_[channel_list_[i]];
    // Keeps the frame's layout fixed: a missing or short value is filled with zeros, a longer one
    // cut to its first two bytes.
    value.resize(2, '\0');
    frame += value;
  }
  return frame;
}

void SimulatedLogger::ExecuteLine() {
  std::string line = line_;
  line_.clear();
  // Must come before AnswerLine, since StartBlock may set a block state there that has to last.
  state_ = State::Idle;
  lines_.push_back(line);
  since_line_ = 0;
  for (auto& f : faults_) {
    if (f.done || f.fault.command.empty() || !StartsWith(line, f.fault.command)) continue;
    // Equality arms the fault at that one occurrence; later lines with the same beginning do not
    // arm it again.
    if (++f.seen == f.fault.occurrence) f.armed = true;
  }
  answer_ = AnswerLine(line);
  answer_pos_ = 0;
  // A line that opened a block has no text to poll; the bytes that follow belong to the block.
  answer_pending_ = state_ == State::Idle;
}

// The order is the precedence: a fixed answer wins over a refusal, and both win over the command
// itself, so a "BR" line treated so starts no block. The built-in commands in turn come before
// dword keys.
std::string SimulatedLogger::AnswerLine(const std::string& line) {
  if (auto it = line_answers_.find(line); it != line_answers_.end()) return it->second;
  for (auto& [prefix, times] : refused_) {
    if (times == 0 || !StartsWith(line, prefix)) continue;
    // A limited refusal counts down to 0 and then lets lines through: with 2, the first two
    // matching lines get "E" and the third is carried out. A negative count is left as it is.
    if (times > 0) --times;
    return "E";
  }
  if (StartBlock(line)) return {};
  if (StartsWith(line, "BS ")) {
    auto v = ParseHex(line.substr(3));
    if (!v) return "E";
    block_speed_divisor_ = *v;
    return "R";
  }
  if (StartsWith(line, "BA ")) {
    auto v = ParseHex(line.substr(3));
    if (!v) return "E";
    block_address_ = *v;
    return "R";
  }
  if (StartsWith(line, "BC")) {
    auto v = ParseHex(line.substr(2));
    if (!v || !supports_crc_) return "E";
    // The digit follows "BC" directly, as in "BC1"; a blank there makes the number unreadable.
    // Numbers other than 1 switch the mode off and are still answered "R".
    crc_mode_ = *v == 1;
    return "R";
  }
  if (counter_address_ && line == "AZ") return "R";
  if (counter_address_ && line.size() > 1 && line[0] == 'A') {
    // "A<word number> <word>": four bytes of the channel list, little-endian, counted from 1.
    const size_t blank = line.find(' ');
    const auto number = blank == std::string::npos ? std::nullopt : ParseHex(line.substr(1, blank - 1));
    const auto word = blank == std::string::npos ? std::nullopt : ParseHex(line.substr(blank + 1));
    // Example: "A1 828103" stores 03 81 82 00, a count of 3 and the addresses 0x81 and 0x82. The
    // word number is hexadecimal too, so "A10" is the sixteenth and last word.
    if (number && word && *number >= 1 && *number <= channel_list_.size() / 4) {
      StoreLE32(reinterpret_cast<char*>(channel_list_.data()) + 4 * (*number - 1), *word);
      return "R";
    }
  }
  // A dword: the longest known key that begins the line, then "?" or the new value.
  const std::string* key = nullptr;
  for (const auto& [k, v] : dwords_)
    if (StartsWith(line, k) && (!key || k.size() > key->size())) key = &k;
  // Taking the longest key keeps "PX?" from being read as key "P" with the value "X?" when both
  // "P" and "PX" are known. Keys become known only through SetDword; a host cannot add one.
  if (key) {
    std::string rest = line.substr(key->size());
    if (rest == "?") return Hex(dwords_[*key]);
    auto v = ParseHex(rest);
    if (!v) return "E";
    dwords_[*key] = *v;
    return "R";
  }
  if (line.empty()) return {};
  return "E";
}

// Returns false for a block command it cannot carry out, such as a CRC block outside CRC mode or a
// length of 0, leaving the state idle so that AnswerLine goes on with the line.
bool SimulatedLogger::StartBlock(const std::string& line) {
  bool read = StartsWith(line, "BR ") || StartsWith(line, "BG ");
  bool write = StartsWith(line, "BW ") || StartsWith(line, "BP ");
  if (!read && !write) return false;
  bool crc = line[1] == 'G' || line[1] == 'P';
  if (crc && !crc_mode_) return false;
  auto n = ParseHex(line.substr(3));
  if (!n || *n == 0 || *n > 0x10000) return false;
  block_pos_ = 0;
  if (write) {
    block_left_ = *n;
    state_ = State::BlockWrite;
    return true;
  }
  std::string data;
  // The block is copied when the command arrives, so a later SetMemory does not change a transfer
  // under way. The length is hexadecimal: "BR 10" gives 16 bytes and two check bytes.
  for (uint32_t i = 0; i < *n; ++i) {
    uint64_t address = uint64_t(block_address_) + i;
    data.push_back(address < memory_.size() ? memory_[address] : '\xFF');
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  uint16_t check = crc ? Crc16Modbus(bytes, data.size()) : Sum16(bytes, data.size());
  char check_bytes[2];
  StoreLE16(check_bytes, check);
  block_answer_ = data + std::string(check_bytes, 2);
  // Unlike a write, a read moves the address on at once, before the host has fetched a byte.
  block_address_ += *n;
  state_ = State::BlockRead;
  return true;
}

void SimulatedLogger::SetIdentityFrame(const std::string& frame) {
  std::lock_guard lock(mutex_);
  identity_frame_ = frame;
  // The frame size is the first checked byte, right after L. A frame too short to hold it leaves
  // the size unchanged.
  if (frame.size() >= 4 && frame[3] == 0) frame_size_ = 4;
  else if (frame.size() >= 5) frame_size_ = static_cast<uint8_t>(frame[4]);
}

void SimulatedLogger::SetPollBytes(bool answers_f8, bool answers_f6) {
  std::lock_guard lock(mutex_);
  answers_f8_ = answers_f8;
  answers_f6_ = answers_f6;
}

// Counts from the next value address on; a frame under way keeps its length. A later
// SetIdentityFrame may replace it.
void SimulatedLogger::SetFrameSize(uint8_t frame_size) {
  std::lock_guard lock(mutex_);
  frame_size_ = frame_size;
}

// Idle takes 0x20 to 0x5F, 0x0D, 0xF6 and 0xF7 for other uses, and Step answers 0xF9 itself, so a
// value at one of these shows only in a synchronous frame.
void SimulatedLogger::SetValue(uint8_t address, const std::string& bytes) {
  std::lock_guard lock(mutex_);
  values_[address] = bytes;
}

void SimulatedLogger::SetDword(const std::string& key, uint32_t value) {
  std::lock_guard lock(mutex_);
  dwords_[key] = value;
}

void SimulatedLogger::SetLineAnswer(const std::string& line, const std::string& answer) {
  std::lock_guard lock(mutex_);
  line_answers_[line] = answer;
}

void SimulatedLogger::RefuseCommand(const std::string& prefix, int times) {
  std::lock_guard lock(mutex_);
  refused_[prefix] = times;
}

void SimulatedLogger::SetSupportsCrc(bool supports) {
  std::lock_guard lock(mutex_);
  supports_crc_ = supports;
}

// Also fixes the size of the memory, since block writes never extend it.
void SimulatedLogger::SetMemory(const std::string& bytes) {
  std::lock_guard lock(mutex_);
  memory_ = bytes;
}

void SimulatedLogger::SetLegacyAnswers(const std::array<int, 256>& table) {
  std::lock_guard lock(mutex_);
  legacy_ = table;
}

void SimulatedLogger::SetAnswerDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  answer_delay_ = delay;
}

void SimulatedLogger::SetSilent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}

// Calling it again restarts the count at 0 but keeps the channel list and the synchronous mode.
// From then on the counter overwrites what SetValue put at this address.
void SimulatedLogger::StreamCounter(uint8_t address, std::chrono::nanoseconds period) {
  std::lock_guard lock(mutex_);
  counter_address_ = address;
  counter_period_ = period;
  counter_start_ = std::chrono::steady_clock::now();
  frame_xor_ = 0;
}

bool SimulatedLogger::Synchronous() const {
  std::lock_guard lock(mutex_);
  return synchronous_;
}

std::array<uint8_t, 64> SimulatedLogger::ChannelList() const {
  std::lock_guard lock(mutex_);
  return channel_list_;
}

void SimulatedLogger::AddFault(const Fault& fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(ArmedFault{fault});
}

std::string SimulatedLogger::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::string> SimulatedLogger::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

// Looks the key up without creating it, so asking for an unknown key does not make it known to the
// command parser.
std::optional<uint32_t> SimulatedLogger::Dword(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = dwords_.find(key);
  if (it == dwords_.end()) return std::nullopt;
  return it->second;
}

std::string SimulatedLogger::Memory() const {
  std::lock_guard lock(mutex_);
  return memory_;
}

std::string SimulatedLogger::MemoryAt(uint64_t address, size_t count) const {
  std::lock_guard lock(mutex_);
  std::string bytes(count, '\xFF');
  if (address < memory_.size()) {
    // With 10 bytes of memory, 4 bytes from address 8 are two real ones followed by two of 0xFF.
    const size_t available = std::min<uint64_t>(count, memory_.size() - address);
    bytes.replace(0, available, memory_, address, available);
  }
  return bytes;
}

bool SimulatedLogger::CrcMode() const {
  std::lock_guard lock(mutex_);
  return crc_mode_;
}

uint32_t SimulatedLogger::BlockSpeedDivisor() const {
  std::lock_guard lock(mutex_);
  return block_speed_divisor_;
}

// The byte count goes on, so a fault's at_byte still counts from the first byte ever received, not
// from the clearing.
void SimulatedLogger::ClearLog() {
  std::lock_guard lock(mutex_);
  received_.clear();
  lines_.clear();
}

}  // namespace qv::testing
