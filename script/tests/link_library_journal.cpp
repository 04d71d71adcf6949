/*
 * Collects events in one string, a line each, and empties it when it is read.
 */
#include "script/tests/link_library_journal.h"

#include <utility>

namespace qv::script::testing {
namespace {
std::string gEvents;
}

void JournalAdd(const std::string& event) { gEvents += event + "\n"; }

std::string JournalTake() { return std::exchange(gEvents, std::string()); }

}  // namespace qv::script::testing
