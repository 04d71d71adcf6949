// The document as a CAN database text (".dbc"): the empty bit-timing and node sections, one message
// line per named message and one signal line per named signal, lines ended by CR LF.
#pragma once

#include <string>
#include <string_view>

#include "candesc/core/can_tree.h"

namespace qv::candesc {

// A name as a database identifier: letters, digits and underscores, German umlauts and sharp s
// spelled out, a few accented capitals and small letters without their accents, everything else an
// underscore; a leading digit gets an underscore in front. The text is Windows-1252.
std::string MakeDbcName(std::string_view text);

// The first signal the export would write that has no place a database line can name, or null: one
// that does not lie within its message (CanDataChanFitsFrame, the rule KORAX keeps; a damaged file
// may hold one), or a Motorola one of no bits at the start of a message of one byte or none.
CanTreeNode* FirstSignalOutsideItsMessage(const CanTree& tree);
// What the export says of that signal.
std::string SignalOutsideItsMessageText(const CanTreeNode& signal);

// The whole database text of the tree. Every signal is expected to lie within its message.
std::string DbcText(const CanTree& tree);

}  // namespace qv::candesc
