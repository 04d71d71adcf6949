// A simulated F6B logger on a pseudo-terminal, for trying KORAX and the device manager by hand as a
// normal user: the manager reaches it as a COM port whose "InternalName" in the machine hive names
// the printed tty. The logger reports the given type text, answers live values and counts on its
// clock timer; "record" puts a recording into its memory, as a run under a document leaves it, for
// Hardware > Save Measurement to read out.
//   serial_logger_desk <type text> [clock timer channel]
// Commands on standard input, one a line:
//   live <channel> <value>        the channel's live value (raw, 0 to 65535)
//   record <document> <fast> <slow> [mpx <channels>]
//                                 a recording made under the saved document: the fast cycle records
//                                 the comma-separated channels <fast>, the slow cycle <slow> ("-" for
//                                 none); each channel a ramp of its own, except the channels named
//                                 after "mpx", whose samples carry a multiplexer channel 0 to 15 in
//                                 their low 4 bits (in turn) and 100 x (channel + 1) + cycle in their
//                                 upper 12 bits
//   lines                         the last command lines the logger received
//   quit
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/pty_front_end.h"
#include "testing/simulated_logger.h"
#include "testing/simulated_logger_memory.h"

namespace {

using qv::testing::SimulatedLoggerMemory;

void Say(const std::string& text) { std::cout << text << std::endl; }

std::vector<uint8_t> Channels(const std::string& list) {
  std::vector<uint8_t> channels;
  if (list == "-") return channels;
  std::istringstream in(list);
  std::string one;
  while (std::getline(in, one, ',')) channels.push_back(static_cast<uint8_t>(std::strtoul(one.c_str(), nullptr, 0)));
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
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: serial_logger_desk <type text> [clock timer channel]\n";
    return 2;
  }
  const std::string type = argv[1];
  const uint8_t clock_timer = static_cast<uint8_t>(argc == 3 ? std::strtoul(argv[2], nullptr, 0) : 225);
  qv::testing::SimulatedLogger logger;
  SimulatedLoggerMemory live;
  live.SetIdentity(type, 300);
  live.SetDword("BR", 1);  // 115200 bits per second
  live.LoadInto(logger);
  logger.StreamCounter(clock_timer, std::chrono::milliseconds(10));
  qv::testing::PtyFrontEnd pty(logger);
  if (!pty.ok()) {
    std::cerr << "serial_logger_desk: no pseudo-terminal\n";
    return 1;
  }
  Say("logger " + type + " on " + pty.path());

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "live") {
      unsigned channel = 0, value = 0;
      if (!(words >> channel >> value)) {
        Say("live <channel> <value>");
        continue;
      }
      live.SetLiveValue(static_cast<uint8_t>(channel), static_cast<uint16_t>(value));
      live.LoadInto(logger);
      Say("live value set");
    } else if (command == "record") {
      std::string document, fast_list, slow_list, mpx_word, mpx_list;
      if (!(words >> document >> fast_list >> slow_list)) {
        Say("record <document> <fast channels> <slow channels> [mpx <channels>]");
        continue;
      }
      words >> mpx_word >> mpx_list;
      std::ifstream in(document, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      if (bytes.empty()) {
        Say("cannot read " + document);
        continue;
      }
      const std::vector<uint8_t> fast = Channels(fast_list), slow = Channels(slow_list);
      std::set<uint8_t> multiplexed;
      if (mpx_word == "mpx")
        for (uint8_t c : Channels(mpx_list)) multiplexed.insert(c);
      SimulatedLoggerMemory memory = live;
      memory.SetConfiguration({0x1000, 0x9000, 0x9000, 0xB000, 0, fast, slow});
      const uint32_t fast_write = FillCycle(memory, 0x1000, 0x3000, fast, multiplexed);
      const uint32_t slow_write = FillCycle(memory, 0x9000, 0x9400, slow, multiplexed);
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
      Say("recorded " + std::to_string((fast_write - 0x1000) / (fast.empty() ? 1 : 2 * fast.size())) +
          " fast frames, " + std::to_string((slow_write - 0x9000) / (slow.empty() ? 1 : 2 * slow.size())) +
          " slow frames");
    } else if (command == "lines") {
      std::vector<std::string> lines = logger.Lines();
      if (lines.size() > 20) lines.erase(lines.begin(), lines.end() - 20);
      for (const std::string& one : lines) Say("  " + one);
    } else if (command == "quit") {
      break;
    } else if (!command.empty()) {
      Say("unknown command: " + command);
    }
  }
  return 0;
}
