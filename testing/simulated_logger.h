// Test support: a simulated F6 logger. The core is one state machine that takes the bytes a host
// sends and gives the answer to each, whatever carries them: the pseudo-terminal front end serves it
// to code that opens a real tty, other front ends (USB storage, parallel port) reuse the same core.
//
// What the device does with a byte, by state:
// - idle: 0x20 to 0x5F start a command line and are echoed; 0x0D is echoed and ends the line (an
//   empty line too), which is then executed and its answer made ready; 0xF6 polls the next answer
//   character (after the answer a carriage return, and carriage returns while nothing is pending);
//   0xF7 starts the identity exchange; any other byte is a value address, answered with the value's
//   first byte, and the following 0xF6 bytes of the same frame (up to the device frame size) with
//   the next ones; a value longer than a frame goes on in the next frame to the same address. All
//   bytes of one reading come from the value as it was at its first byte.
// - identity: with an accepted poll byte P the device answers '6', 'B', the frame length L, the L
//   frame bytes and the trailing byte, one per P; L = 0 ends after L. 0xF7 starts it again; any
//   other byte ends it with the answer 0.
// - block read ("BR n" plain, "BG n" CRC): the next n + 2 bytes are answered with n memory bytes
//   from the block address and a little-endian check value (sum modulo 65536, or CRC-16/MODBUS).
// - block write ("BW n", "BP n"): the next n bytes are echoed and stored at the block address.
// - 0xF9, the byte that clocks out the last answer on a nibble-mode parallel port, is answered with
//   itself and changes nothing, in every state but the data phase of a block transfer, where it is
//   data like any other byte.
// - streaming (StreamCounter): the two-byte value of the counter address counts the sample periods
//   that have passed on the clock since streaming was set up (modulo 65536), as a logger's sample
//   counter does, however often the host reads it; 0xFA, the byte that
//   ends an asynchronous sample request, is answered with the check byte that makes the exclusive or
//   of the request and all its answers zero. The commands "A<n> <word>" fill the channel list four
//   bytes at a time (byte 0 the channel count N, bytes 1 .. N - 1 the value addresses) and "AZ" ends
//   it. 0xFB switches to synchronous streaming: the logger then samples by itself and each frame
//   request (0xFC and 0xF6 bytes) is answered with its newest sample, the counter as the clock has it
//   and two bytes of each listed value; the request's closing 0xFA gets the check byte.
// An older device (SetLegacyAnswers) instead answers every byte from a fixed table.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv::testing {

// The fields of an identity frame; BuildIdentityFrame lays them out with their length and check byte.
struct SimulatedIdentity {
  uint8_t frame_size = 4;
  uint32_t device_word = 0;
  std::string name = "MX40";
  uint16_t version = 100;
  uint32_t date = 20260101;
  std::array<uint8_t, 12> device_bytes{};
  std::string second_text;
  uint8_t trailing_byte = 0x0D;
};

// 'F', '6', 'B', L, the L checked frame bytes (their exclusive or is zero) and the trailing byte.
std::string BuildIdentityFrame(const SimulatedIdentity& identity);
// The frame of an older device that answers the length byte with 0.
std::string ZeroLengthIdentityFrame();

// An older device's answer table that answers every byte b with b ^ mask, so the order of answers
// shows (for SetLegacyAnswers).
std::array<int, 256> XorAnswers(uint8_t mask);

uint16_t Crc16Modbus(const uint8_t* data, size_t size);
uint16_t Sum16(const uint8_t* data, size_t size);

// A fault applied to one answer.
struct Fault {
  enum class Action { Drop, Corrupt, Delay };
  Action action = Action::Drop;
  // Without a command: the answer to received byte number at_byte (0 = the first byte received).
  // With a command: the answer to byte number offset after the carriage return of the occurrence-th
  // command line that begins with command (offset 0 = the first byte after the line).
  uint64_t at_byte = 0;
  std::string command;
  int occurrence = 1;
  size_t offset = 0;
  uint8_t corrupt_mask = 0xFF;
  std::chrono::milliseconds delay{0};
};

// The device's reaction to one byte: an answer (none when dropped), sent after delay.
struct SimulatedAnswer {
  std::optional<uint8_t> byte;
  std::chrono::milliseconds delay{0};
};

// Thread-safe: a front end's thread feeds bytes while the test configures and inspects.
class SimulatedLogger {
 public:
  SimulatedLogger();

  SimulatedAnswer Exchange(uint8_t byte);

  // Configuration.
  // The identity frame (BuildIdentityFrame); also sets the device frame size from it (4 for L = 0).
  void SetIdentityFrame(const std::string& frame);
  void SetPollBytes(bool answers_f8, bool answers_f6);
  void SetFrameSize(uint8_t frame_size);
  void SetValue(uint8_t address, const std::string& bytes);
  void SetDword(const std::string& key, uint32_t value);
  // A fixed answer to one exact command line (without its carriage return).
  void SetLineAnswer(const std::string& line, const std::string& answer);
  // Lines beginning with prefix are answered "E" and do nothing; times < 0 means always.
  void RefuseCommand(const std::string& prefix, int times = -1);
  void SetSupportsCrc(bool supports);
  void SetMemory(const std::string& bytes);
  // An older device: each byte is answered with table[byte], or not at all where it is -1.
  void SetLegacyAnswers(const std::array<int, 256>& table);
  void SetSilent(bool silent);
  // Every answer comes this long after its byte (a slow logger, or a slow line).
  void SetAnswerDelay(std::chrono::milliseconds delay);
  // Streams samples: the counter at address advances by one every period of the clock (see above).
  void StreamCounter(uint8_t address, std::chrono::nanoseconds period);
  // Whether the host switched to synchronous streaming, and the channel list it sent.
  bool Synchronous() const;
  std::array<uint8_t, 64> ChannelList() const;
  void AddFault(const Fault& fault);

  // Observation.
  std::string Received() const;
  std::vector<std::string> Lines() const;
  std::optional<uint32_t> Dword(const std::string& key) const;
  std::string Memory() const;
  // count bytes of memory from address; 0xFF beyond its end.
  std::string MemoryAt(uint64_t address, size_t count) const;
  bool CrcMode() const;
  uint32_t BlockSpeedDivisor() const;
  void ClearLog();

 private:
  enum class State { Idle, Line, Value, Identity, BlockRead, BlockWrite, SyncFrame };

  std::optional<uint8_t> Step(uint8_t byte);
  std::optional<uint8_t> Idle(uint8_t byte);
  std::optional<uint8_t> IdentityStep(uint8_t byte);
  void ExecuteLine();
  std::string NextSyncFrame();
  // Sets the counter value to the periods passed since StreamCounter.
  void UpdateCounter();
  std::string AnswerLine(const std::string& line);
  bool StartBlock(const std::string& line);
  void ApplyFaults(SimulatedAnswer& answer);
  bool IsPoll(uint8_t byte) const;
  // The next byte of the current value reading (0 for a value that has no bytes).
  uint8_t NextValueByte();

  mutable std::mutex mutex_;
  State state_ = State::Idle;

  std::string identity_frame_;
  bool answers_f8_ = true;
  bool answers_f6_ = true;
  uint8_t frame_size_ = 4;
  std::map<uint8_t, std::string> values_;
  std::map<std::string, uint32_t> dwords_;
  std::map<std::string, std::string> line_answers_;
  std::map<std::string, int> refused_;
  bool supports_crc_ = true;
  bool crc_mode_ = false;
  std::string memory_;
  std::optional<std::array<int, 256>> legacy_;
  bool silent_ = false;
  std::chrono::milliseconds answer_delay_{0};
  std::optional<uint8_t> counter_address_;
  std::chrono::nanoseconds counter_period_{0};
  std::chrono::steady_clock::time_point counter_start_;
  uint8_t frame_xor_ = 0;  // received and answered bytes since the last request's end
  bool synchronous_ = false;
  std::array<uint8_t, 64> channel_list_{};
  std::string sync_frame_;
  size_t sync_pos_ = 0;

  struct ArmedFault {
    Fault fault;
    int seen = 0;
    bool armed = false;
    bool done = false;
  };
  std::vector<ArmedFault> faults_;

  // Protocol state.
  std::string line_;
  std::string answer_;
  size_t answer_pos_ = 0;
  bool answer_pending_ = false;
  uint8_t value_address_ = 0;
  bool value_address_valid_ = false;
  // The reading of the value at value_address_ being answered, and the position of its next byte.
  std::string value_reading_;
  size_t value_pos_ = 0;
  size_t frame_left_ = 0;
  uint8_t identity_poll_ = 0;
  size_t identity_pos_ = 0;
  std::string block_answer_;
  size_t block_pos_ = 0;
  size_t block_left_ = 0;
  uint32_t block_address_ = 0;
  uint32_t block_speed_divisor_ = 0;

  // Log.
  std::string received_;
  std::vector<std::string> lines_;
  uint64_t bytes_seen_ = 0;
  uint64_t since_line_ = 0;
};

}  // namespace qv::testing
