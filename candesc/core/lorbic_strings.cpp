/*
 * Maps a number to its fixed text through a switch and returns a new string each time, so callers
 * may join or edit it freely.
 */
#include "candesc/core/lorbic_strings.h"

namespace qv::candesc {

std::string LorbicString(int number) {
  switch (number) {
    case kStrCannotOpen: return "Cannot open ";
    case kStrError: return "Error";
    case kStrCaption: return "CAN Editor";
    case kStrNewMessage: return "<New Message>";
    case kStrNoname: return "Noname";
    case kStrSaveModifications: return "Save modifications of ";
    case kStrQuestionEnd: return "?";
    case kStrConfirmation: return "Confirmation";
    case kStrCannotImport: return "Cannot import ";
    case kStrCannotAppend: return "Cannot append ";
    case kStrCannotExport: return "Cannot export ";
    case kStrNewSignal: return "<New Signal>";
    case kStrCannotCreate: return "Cannot create ";
    // LorbicCore::MissingScriptText replaces the "%s" wherever find locates it; without that
    // marker its replace would throw std::out_of_range.
    case kStrScriptMissing: return "Cannot find script file \"%s\"!";
    default: return {};
  }
}

}  // namespace qv::candesc
