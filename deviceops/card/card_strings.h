// The texts of the card transfers in the program's string table, by number.
#pragma once

namespace qv {

namespace CardStringId {
constexpr int kError = 1142;
constexpr int kFast = 1162;
constexpr int kSlow = 1163;
constexpr int kSeconds = 1165;
constexpr int kTime = 1166;
constexpr int kSegmentInfo = 1186;
constexpr int kCannotOverwriteFile = 1191;
constexpr int kCannotSaveMeasurement = 1192;
constexpr int kCannotCreateParameterFile = 1225;
constexpr int kOverwriteUnsaved = 1440;
constexpr int kAlreadySaved = 1441;
constexpr int kDeleteUnsaved = 1442;
constexpr int kDeleteSaved = 1443;
constexpr int kCannotWriteConfiguration = 1444;
constexpr int kCannotMarkSaved = 1445;
constexpr int kCannotDeleteMeasurement = 1446;
constexpr int kCannotEject = 1447;
constexpr int kTransferMeasurement = 1448;
constexpr int kMegabytesPerSecond = 1449;
}  // namespace CardStringId

// The text of a string-table entry; "" for a number that is not one of the card texts.
const char* CardString(int id);

}  // namespace qv
