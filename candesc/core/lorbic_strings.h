// Lorbic's string table: its texts keyed by the numbers they have always had.
#pragma once

#include <string>

namespace qv::candesc {

inline constexpr int kStrCannotOpen = 1000;         // "Cannot open " + file name
inline constexpr int kStrError = 1001;              // title of the failure boxes
inline constexpr int kStrCaption = 1002;            // "CAN Editor"
inline constexpr int kStrNewMessage = 1003;         // the placeholder message
inline constexpr int kStrNoname = 1004;             // an untitled document in the save question
inline constexpr int kStrSaveModifications = 1005;  // the save question: 1005 + name + 1006
inline constexpr int kStrQuestionEnd = 1006;
inline constexpr int kStrConfirmation = 1007;       // title of the save question
inline constexpr int kStrCannotImport = 1008;
inline constexpr int kStrCannotAppend = 1009;
inline constexpr int kStrCannotExport = 1010;
inline constexpr int kStrNewSignal = 1020;          // the placeholder signal
inline constexpr int kStrCannotCreate = 1030;       // "Cannot create " + file name
inline constexpr int kStrScriptMissing = 1040;      // the conversion script's path in place of "%s"

// The text of a number; empty for a number the table does not hold.
std::string LorbicString(int number);

}  // namespace qv::candesc
