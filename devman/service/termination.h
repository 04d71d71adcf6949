// Whether a termination signal (SIGTERM, SIGINT, SIGHUP) has come: the handler notes it at once,
// while the manager ends its session only when its event loop takes the signal up, after the method
// it is serving.
#pragma once

namespace qv {

// Async-signal-safe: called from the signal handler.
void NoteTerminationSignal();
bool TerminationSignalled();

}  // namespace qv
