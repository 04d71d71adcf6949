// The editor's document in ".can" files: the same layout and records that the main program reads
// and writes (model/can), under a header naming the editor, without the placeholders. Reading puts
// a file's messages into the tree behind those already there, which is how Open (into a new
// document) and Append (into the present one) both work.
#pragma once

#include <string>

#include "candesc/core/can_tree.h"

namespace qv::candesc {

// The creating-program text of the files the editor writes.
std::string CanFileCreatedByEditor();

// The node, its messages and their signals, each list without its last entry (the placeholder).
tCanData CanDataOfTree(const CanTree& tree);

// Writes the tree as a ".can" file through a temporary file renamed over the target, so that a
// failed write keeps the previous file. error (when given) says what failed.
bool WriteCanTree(const CanTree& tree, const std::string& file_name, std::string* error = nullptr);

// Reads a ".can" file into the tree, which holds the CAN node with its messages and the placeholder
// message. The file's node fields replace those of the CAN node; its messages, each with its
// signals and a placeholder signal, follow the messages already there. When the tree had messages
// besides the placeholder (appending), a message repeating the name, or the identifier and frame
// type, of a named message already in the tree is left out. A header, when present, must name the
// creator "KORAX" with version 1.0, build at least 1. On failure the tree keeps what was read in
// whole messages. A file cut short is read as far as its messages are whole and counts as read,
// with ended_early set; one damaged anywhere else is refused, and reason (when given) says why in a
// sentence. Either way the tree ends with the placeholder message and the CAN node is expanded.
bool ReadCanTree(CanTree& tree, const std::string& file_name, bool* ended_early = nullptr,
                 std::string* reason = nullptr);

}  // namespace qv::candesc
