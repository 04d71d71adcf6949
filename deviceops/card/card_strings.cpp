/*
 * Maps a string-table number to its English text with one switch; the result points to a string
 * literal, so it stays valid for the whole run and must not be freed.
 */
#include "deviceops/card/card_strings.h"

namespace qv {

const char* CardString(int id) {
  namespace S = CardStringId;
  switch (id) {
    case S::kError: return "Error";
    case S::kFast: return "Fast";
    case S::kSlow: return "Slow";
    case S::kSeconds: return "s";
    case S::kTime: return "t";
    case S::kSegmentInfo: return "SegmentInfo";
    case S::kCannotOverwriteFile: return "Cannot overwrite file!";
    case S::kCannotSaveMeasurement: return "Cannot save measurement!";
    case S::kCannotCreateParameterFile: return "ERROR: Cannot create parameter file!";
    case S::kOverwriteUnsaved: return "Overwrite a not yet saved measurement?";
    // The leading comma and space belong to the text, so it can be appended directly to another
    // one.
    case S::kAlreadySaved: return ", already saved";
    case S::kDeleteUnsaved: return "Do you really want to delete a not yet saved measurement?";
    case S::kDeleteSaved: return "Do you really want to delete the (already saved) measurement?";
    case S::kCannotWriteConfiguration: return "Cannot write configuration on CF card!";
    case S::kCannotMarkSaved: return "Cannot mark measurement on CF card as already being saved!";
    case S::kCannotDeleteMeasurement: return "Cannot delete measurement on CF card!";
    case S::kCannotEject: return "Cannot eject CF card!";
    case S::kTransferMeasurement: return "Transfer Measurement";
    case S::kMegabytesPerSecond: return "MB/s";
  }
  // Numbers without a case end here, 1164 between kSlow and kSeconds for instance, and yield an
  // empty text instead of null.
  return "";
}

}  // namespace qv
