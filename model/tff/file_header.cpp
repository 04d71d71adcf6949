/*
 * Accepts a file header by its creator and version numbers.
 */
#include "model/tff/file_header.h"

namespace qv {

bool CheckDocumentHeader(const TffInfo& info) {
  return info.creator == kDocumentCreator && info.Major() <= 1 && info.Minor() == 0 && info.Build() != 0;
}

}  // namespace qv
