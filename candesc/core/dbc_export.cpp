#include "candesc/core/dbc_export.h"

#include "candesc/core/page_numbers.h"
#include "model/can/can_description.h"
#include "platform/c_numbers.h"

namespace qv::candesc {
namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The start bit a signal line names: Intel signals their own; Motorola signals the bit of their
// most significant bit as the database counts it, from the end of the message.
int DbcStartBit(const tSignalNode& signal, int message_length) {
  if (signal.ByteOrder == 0) return signal.StartBit;
  const int last = signal.StartBit + signal.BitLength - 1;
  return last % 8 + 8 * (message_length - 1 - last / 8);
}

// The unit is written as stored; a quote, which would end the unit's text early, becomes an
// apostrophe.
std::string DbcUnit(const tSimpleString& unit) {
  std::string text = TextOf(unit);
  for (char& c : text)
    if (c == '"') c = '\'';
  return text;
}

// The signal lines of a message: each named signal with its multiplex indicator. The first
// multiplexer named by a signal is the message's multiplexer; signals multiplexed by another one
// are left out.
struct SignalLine {
  CanTreeNode* node;
  std::string indicator;
};
std::vector<SignalLine> SignalLines(const CanTreeNode& message) {
  std::string multiplexer;
  for (size_t i = 0; i < message.ChildCount() && multiplexer.empty(); ++i)
    if (const tSignalNode* signal = message.Child(i)->Signal()) multiplexer = TextOf(signal->MpxName);
  std::vector<SignalLine> lines;
  for (size_t i = 0; i < message.ChildCount(); ++i) {
    CanTreeNode& node = *message.Child(i);
    const tSignalNode* signal = node.Signal();
    if (!signal || node.Unnamed()) continue;
    const std::string mpx_name = TextOf(signal->MpxName);
    std::string indicator;
    if (!multiplexer.empty()) {
      if (!mpx_name.empty() && mpx_name != multiplexer) continue;
      if (mpx_name == multiplexer) {
        indicator = FormatC("m%d", static_cast<int>(signal->MpxId));
      } else if (node.Name() == multiplexer) {
        indicator = "M ";
      }
    }
    lines.push_back({&node, std::move(indicator)});
  }
  return lines;
}

// A Motorola signal of no bits at the very start of a message of one byte or none lies within its
// message, but its line would name a start bit below 0.
bool NegativeDbcStartBit(const tSignalNode& signal, const tFrameNode& frame) {
  return DbcStartBit(signal, frame.Length) < 0;
}

void AppendMessage(std::string& out, const CanTreeNode& message) {
  const tFrameNode& frame = *message.Frame();
  const uint32_t identifier = frame.Type == 0 ? frame.Identifier : frame.Identifier + 0x80000000u;
  out += FormatC("\nBO_ %u %s: %d unknown\n", identifier, MakeDbcName(message.Name()).c_str(), frame.Length);
  for (const auto& [node_pointer, indicator] : SignalLines(message)) {
    const CanTreeNode& node = *node_pointer;
    const tSignalNode* signal = node.Signal();
    // The numbers with 15 significant digits (17 where 15 would round beyond the double range).
    out += FormatC(" SG_ %s %s: %d|%d@%c%c (%s,%s) [%s|%s] \"%s\" unknown\n", MakeDbcName(node.Name()).c_str(),
                   indicator.c_str(), DbcStartBit(*signal, frame.Length), signal->BitLength,
                   signal->ByteOrder == 0 ? '1' : '0', signal->Format == 0 ? '+' : '-',
                   FormatGeneral(signal->Factor).c_str(), FormatGeneral(signal->Offset).c_str(),
                   FormatGeneral(signal->Min).c_str(), FormatGeneral(signal->Max).c_str(),
                   DbcUnit(signal->Unit).c_str());
  }
}

}  // namespace

std::string MakeDbcName(std::string_view text) {
  std::string name;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    const bool next_upper = i + 1 < text.size() && IsUpper(text[i + 1]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
      name += c;
    } else if (c >= '0' && c <= '9') {
      if (i == 0) name += '_';
      name += c;
    } else if (byte == 0xC4) {
      name += next_upper ? "AE" : "Ae";
    } else if (byte == 0xD6) {
      name += next_upper ? "OE" : "Oe";
    } else if (byte == 0xDC) {
      name += next_upper ? "UE" : "Ue";
    } else if (byte == 0xDF) {
      name += i > 0 && IsUpper(text[i - 1]) ? "SS" : "ss";
    } else if (byte >= 0xC0 && byte <= 0xC2) {
      name += 'A';
    } else if (byte >= 0xC8 && byte <= 0xCA) {
      name += 'E';
    } else if (byte >= 0xE0 && byte <= 0xE2) {
      name += 'a';
    } else if (byte >= 0xE8 && byte <= 0xEA) {
      name += 'e';
    } else {
      name += '_';
    }
  }
  return name;
}

CanTreeNode* FirstSignalOutsideItsMessage(const CanTree& tree) {
  const CanTreeNode* root = tree.Root();
  for (size_t i = 0; root && i < root->ChildCount(); ++i) {
    const CanTreeNode& message = *root->Child(i);
    if (!message.Frame() || message.Unnamed()) continue;
    for (const SignalLine& line : SignalLines(message)) {
      const tSignalNode& signal = *line.node->Signal();
      if (!CanDataChanFitsFrame(signal, *message.Frame()) || NegativeDbcStartBit(signal, *message.Frame()))
        return line.node;
    }
  }
  return nullptr;
}

std::string SignalOutsideItsMessageText(const CanTreeNode& signal_node) {
  const tSignalNode& signal = *signal_node.Signal();
  const CanTreeNode* message = signal_node.Parent();
  const tFrameNode* frame = message ? message->Frame() : nullptr;
  if (!frame) return {};
  const std::string why =
      CanDataChanFitsFrame(signal, *frame)
          ? FormatC("The signal \"%s\" of the message \"%s\" has no bits and Motorola byte order at the start "
                    "of a message of %d data bytes: the database cannot give its place.",
                    signal_node.Name().c_str(), message->Name().c_str(), int{frame->Length})
          : CanSignalOutsideFrameText(signal, *frame);
  return why + " Nothing was exported: correct the signal's start bit and bit length or the message's data length, "
               "then export again.";
}

std::string DbcText(const CanTree& tree) {
  std::string text = "BS_:\n\nBU_:\n";
  if (const CanTreeNode* root = tree.Root()) {
    for (size_t i = 0; i < root->ChildCount(); ++i)
      if (root->Child(i)->Frame() && !root->Child(i)->Unnamed()) AppendMessage(text, *root->Child(i));
  }
  // Text mode: every line ends in CR LF.
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

}  // namespace qv::candesc
