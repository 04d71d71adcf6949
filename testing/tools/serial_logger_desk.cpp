// A simulated F6B logger on a pseudo-terminal, for trying KORAX and the device manager by hand as a
// normal user: the manager reaches it as a COM port whose "InternalName" in the machine hive names
// the printed tty. The logger reports the given type text, the name the manager looks for in its
// "drivers.ini" ("MX40R" for the example description mx40r.DAT; another text needs a line of its
// own there, or KORAX cannot list the logger), answers live values and counts on its clock timer; "record" puts a recording into its memory, as a run under a document leaves it, for
// Hardware > Save Measurement to read out.
//   serial_logger_desk [--answer-delay <ms>] <type text> [clock timer channel]
// --answer-delay holds each answer byte that long after its request byte or after the answer before
// it, whichever is later: bytes sent together are answered one by one at that pace (40 ms: 25 bytes a
// second, so that a block read of 243 bytes takes about 10 s), a slow logger or line. The logger
// stays until "quit" or a signal ends the tool: the end of standard input does not end it, so that
// it may run with its commands from a file or in the background.
// Commands on standard input, one a line; a command the logger cannot carry out is refused with a
// line that says why:
//   live <channel> <value>        the channel's live value (channel 0 to 255, raw value 0 to 65535)
//   record <document> <fast> <slow> [mpx <channels>]
//                                 a recording made under the saved document: the fast cycle records
//                                 the comma-separated channels <fast>, the slow cycle <slow> ("-" for
//                                 none); each channel a ramp of its own, except the channels named
//                                 after "mpx", whose samples carry a multiplexer channel 0 to 15 in
//                                 their low 4 bits (in turn) and 100 x (channel + 1) + cycle in their
//                                 upper 12 bits; channels 0 to 255
//   lines                         the last command lines the logger received
//   freed                         the tty freed as the close of a real device's last descriptor frees
//                                 it: after the device manager was killed with the port open, its
//                                 exclusive hold goes, and the next manager can open the port
//   quit
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "testing/pty_front_end.h"
#include "testing/simulated_logger.h"
#include "testing/simulated_logger_memory.h"

namespace {

using qv::testing::SimulatedLoggerMemory;

void Say(const std::string& text) { std::cout << text << std::endl; }

std::string Hex(uint32_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << std::uppercase << value;
  return text.str();
}

// Where the recording lies in the logger's memory: the fast cycle, the slow cycle.
constexpr uint32_t kFastBegin = 0x1000, kFastEnd = 0x3000, kSlowBegin = 0x9000, kSlowEnd = 0x9400;

// A whole decimal (or 0x hexadecimal) number from 0 to max; nothing for anything else.
std::optional<uint32_t> Number(const std::string& text, uint32_t max) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* begin = text.data() + (hex ? 2 : 0);
  const char* end = text.data() + text.size();
  uint64_t value = 0;
  const auto [at, error] = std::from_chars(begin, end, value, hex ? 16 : 10);
  if (begin == end || error != std::errc() || at != end || value > max) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// The comma-separated channels ("-": none); nothing, with why set, when one is no channel.
std::optional<std::vector<uint8_t>> Channels(const std::string& list, std::string& why) {
  std::vector<uint8_t> channels;
  if (list == "-") return channels;
  std::istringstream in(list);
  std::string one;
  while (std::getline(in, one, ',')) {
    const std::optional<uint32_t> channel = Number(one, 255);
    if (!channel) {
      why = "\"" + one + "\" is no channel: channels are numbers from 0 to 255";
      return std::nullopt;
    }
    channels.push_back(static_cast<uint8_t>(*channel));
  }
  if (channels.empty()) why = "no channel given (\"-\" for none)";
  if (channels.empty()) return std::nullopt;
  return channels;
}

uint16_t Sample(uint32_t i, size_t index, bool multiplexed) {
  if (!multiplexed) return static_cast<uint16_t>(1000 + 997 * index + 13 * i);
  const uint32_t mpx = i % 16, cycle = i / 16;
  return static_cast<uint16_t>((((100 * (mpx + 1) + cycle) & 0xFFF) << 4) | mpx);
}

// Fills [begin, end) with frames of the channels, as many whole frames as fit; returns the write
// pointer behind the last frame.
uint32_t FillCycle(SimulatedLoggerMemory& memory, uint32_t begin, uint32_t end, const std::vector<uint8_t>& channels,
                   const std::set<uint8_t>& multiplexed) {
  if (channels.empty()) return begin;
  const uint32_t frame = 2 * static_cast<uint32_t>(channels.size());
  const uint32_t frames = (end - begin) / frame;
  for (uint32_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < channels.size(); ++c)
      memory.WriteU16(begin + i * frame + 2 * static_cast<uint32_t>(c),
                      Sample(i, c, multiplexed.count(channels[c]) != 0));
  return begin + frames * frame;
}

}  // namespace

int main(int argc, char* argv[]) {
  const char* usage = "usage: serial_logger_desk [--answer-delay <ms>] <type text> [clock timer channel]\n";
  std::vector<std::string> arguments(argv + 1, argv + argc);
  uint32_t answer_delay_ms = 0;
  if (!arguments.empty() && arguments[0] == "--answer-delay") {
    const std::optional<uint32_t> ms = arguments.size() > 1 ? Number(arguments[1], 60000) : std::nullopt;
    if (!ms) {
      std::cerr << "serial_logger_desk: --answer-delay takes milliseconds from 0 to 60000\n" << usage;
      return 2;
    }
    answer_delay_ms = *ms;
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  if (arguments.empty() || arguments.size() > 2) {
    std::cerr << usage;
    return 2;
  }
  const std::string type = arguments[0];
  const std::optional<uint32_t> timer = arguments.size() == 2 ? Number(arguments[1], 255) : 225u;
  if (!timer) {
    std::cerr << "serial_logger_desk: the clock timer channel is a number from 0 to 255\n" << usage;
    return 2;
  }
  const uint8_t clock_timer = static_cast<uint8_t>(*timer);
  qv::testing::SimulatedLogger logger;
  SimulatedLoggerMemory live;
  live.SetIdentity(type, 300);
  live.SetDword("BR", 1);  // 115200 bits per second
  live.LoadInto(logger);
  logger.StreamCounter(clock_timer, std::chrono::milliseconds(10));
  logger.SetAnswerDelay(std::chrono::milliseconds(answer_delay_ms));
  qv::testing::PtyFrontEnd pty(logger);
  if (!pty.ok()) {
    std::cerr << "serial_logger_desk: no pseudo-terminal\n";
    return 1;
  }
  Say("logger " + type + " on " + pty.path());
  Say("  clock timer on channel " + std::to_string(clock_timer) + ", counting every 10 ms; answers " +
      (answer_delay_ms ? "each byte " + std::to_string(answer_delay_ms) + " ms after its request or the answer before it"
                       : "at once"));
  Say("  a recording lies at " + Hex(kFastBegin) + " to " + Hex(kFastEnd) + " (fast cycle) and " + Hex(kSlowBegin) +
      " to " + Hex(kSlowEnd) + " (slow cycle)");

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "live") {
      std::string channel_text, value_text;
      if (!(words >> channel_text >> value_text)) {
        Say("live <channel> <value>");
        continue;
      }
      const std::optional<uint32_t> channel = Number(channel_text, 255), value = Number(value_text, 65535);
      if (!channel) {
        Say("refused: channel \"" + channel_text + "\" is not a number from 0 to 255");
        continue;
      }
      if (!value) {
        Say("refused: value \"" + value_text + "\" is not a raw value from 0 to 65535");
        continue;
      }
      live.SetLiveValue(static_cast<uint8_t>(*channel), static_cast<uint16_t>(*value));
      live.LoadInto(logger);
      Say("live value of channel " + std::to_string(*channel) + " set to " + std::to_string(*value));
    } else if (command == "record") {
      std::string document, fast_list, slow_list, mpx_word, mpx_list;
      if (!(words >> document >> fast_list >> slow_list)) {
        Say("record <document> <fast channels> <slow channels> [mpx <channels>]");
        continue;
      }
      words >> mpx_word >> mpx_list;
      std::string why;
      const std::optional<std::vector<uint8_t>> fast = Channels(fast_list, why), slow = Channels(slow_list, why);
      std::optional<std::vector<uint8_t>> mpx = std::vector<uint8_t>{};
      if (!mpx_word.empty() && mpx_word != "mpx") why = "\"" + mpx_word + "\" is unknown here: \"mpx <channels>\" may follow";
      else if (mpx_word == "mpx") mpx = Channels(mpx_list.empty() ? std::string(",") : mpx_list, why);
      if (!fast || !slow || !mpx || !why.empty()) {
        Say("refused: " + why);
        continue;
      }
      if (fast->empty() && slow->empty()) {
        Say("refused: neither cycle records a channel");
        continue;
      }
      std::ifstream in(document, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      if (bytes.empty()) {
        Say("refused: cannot read " + document);
        continue;
      }
      const std::set<uint8_t> multiplexed(mpx->begin(), mpx->end());
      SimulatedLoggerMemory memory = live;
      memory.SetConfiguration({kFastBegin, kSlowBegin, kSlowBegin, 0xB000, 0, *fast, *slow});
      const uint32_t fast_write = FillCycle(memory, kFastBegin, kFastEnd, *fast, multiplexed);
      const uint32_t slow_write = FillCycle(memory, kSlowBegin, kSlowEnd, *slow, multiplexed);
      memory.SetWritePointers(fast_write, slow_write);
      memory.SetMeasurementIdentity("recid001");
      SimulatedLoggerMemory::Header header;
      header.document = bytes;
      header.identity_copy = "recid001";
      header.file_name = document;
      memory.SetHeader(header);
      memory.SetSampling(4, 40);
      memory.SetDword("SY", 0);
      memory.LoadInto(logger);
      Say("recorded " + std::to_string((fast_write - kFastBegin) / (fast->empty() ? 1 : 2 * fast->size())) +
          " fast frames (" + Hex(kFastBegin) + " to " + Hex(fast_write) + "), " +
          std::to_string((slow_write - kSlowBegin) / (slow->empty() ? 1 : 2 * slow->size())) + " slow frames (" +
          Hex(kSlowBegin) + " to " + Hex(slow_write) + ")");
    } else if (command == "lines") {
      std::vector<std::string> lines = logger.Lines();
      if (lines.size() > 20) lines.erase(lines.begin(), lines.end() - 20);
      for (const std::string& one : lines) Say("  " + one);
    } else if (command == "freed") {
      pty.OpenerKilled();
      Say("the tty is free again");
    } else if (command == "quit") {
      break;
    } else if (!command.empty()) {
      Say("refused: unknown command \"" + command + "\" (live, record, lines, freed, quit)");
    }
  }
  if (std::cin.eof()) {
    // The commands have ended, the logger has not: it stays until the tool is ended.
    Say("end of the commands: the logger stays on " + pty.path() + " until this tool is ended (Ctrl+C, kill)");
    for (;;) pause();
  }
  return 0;
}
