// Test support: a list of events that the test link libraries and the tests both reach, kept in a
// shared library of its own so that every loaded copy of a test library writes to the same list.
#pragma once

#include <string>

#define QV_JOURNAL_API __attribute__((visibility("default")))

namespace qv::script::testing {

QV_JOURNAL_API void JournalAdd(const std::string& event);
// The events since the last call, one per line.
QV_JOURNAL_API std::string JournalTake();

}  // namespace qv::script::testing
