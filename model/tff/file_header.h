// The identity this program writes into the header of its tagged files (documents and CAN
// description files), and the check that a file's header names a version this program reads.
#pragma once

#include "model/tff/tagged_file.h"

namespace qv {

inline constexpr char kDocumentCreator[] = "KORAX";
inline constexpr char kDocumentCompany[] = "Quorvik Davidizizu GmbH";
// Major 1, minor 0, build 1.
inline constexpr unsigned char kDocumentVersion[4] = {1, 0, 1, 0};

// True for a header this program reads: creator exactly "KORAX", major version at most 1, minor
// version 0, build at least 1.
bool CheckDocumentHeader(const TffInfo& info);

}  // namespace qv
