#include "devman/service/termination.h"

#include <csignal>

namespace qv {
namespace {

volatile std::sig_atomic_t signalled = 0;

}  // namespace

void NoteTerminationSignal() { signalled = 1; }

bool TerminationSignalled() { return signalled != 0; }

}  // namespace qv
